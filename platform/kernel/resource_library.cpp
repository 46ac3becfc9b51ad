// Resource lookup (see resource_library.h).
//
// Names and types match as Win32 matches them: ids exactly, "#123" as the
// id 123, other names without regard to ASCII case (the compiler stores
// them upper case). Among the languages of one resource the one asked for
// wins, then the neutral one, then the first.
#include "platform/kernel/resource_library.h"

#include "platform/kernel/code_page.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/module_loader.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace platform::resources {
namespace {

struct ResourceRef {
    HMODULE module;
    const PgtResourceEntry* entry;
};

struct State {
    std::mutex mutex;
    HandleTable<ResourceRef> handles{HandleKind::Resource};
    std::unordered_map<const PgtResourceEntry*, HRSRC> byEntry;
    std::unordered_set<const void*> loaded; // data pointers LoadResource gave out
};

State& state() {
    static State* s = new State;
    return *s;
}

// A type or name argument: an id, or an upper-cased name.
struct Key {
    bool valid = false;
    uint16_t id = 0;
    std::string text;
};

Key keyOf(LPCSTR value) {
    Key k;
    if (IS_INTRESOURCE(value)) {
        k.id = uint16_t(reinterpret_cast<UINT_PTR>(value));
        k.valid = k.id != 0;
        return k;
    }
    std::string_view s(value);
    if (s.size() > 1 && s[0] == '#' && s.size() <= 6 &&
        s.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        unsigned long n = std::stoul(std::string(s.substr(1)));
        k.id = uint16_t(n);
        k.valid = n > 0 && n <= 0xFFFF;
        return k;
    }
    k.text.assign(s);
    for (char& c : k.text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    k.valid = !k.text.empty();
    return k;
}

bool matches(const PgtResourceKey& entry, const Key& k) {
    if (k.text.empty())
        return !entry.text && entry.id == k.id;
    return entry.text && k.text == entry.text;
}

bool entryBelongs(const PgtResourceDirectory* d, const PgtResourceEntry* e) {
    return d && e >= d->entries && e < d->entries + d->count;
}

const PgtResourceEntry* findEntry(HMODULE module, LPCSTR type, LPCSTR name, WORD language,
                                  bool anyLanguage) {
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const PgtResourceDirectory* d = directoryOf(module);
    if (!d)
        return nullptr;
    Key t = keyOf(type), n = keyOf(name);
    if (!t.valid || !n.valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool typeSeen = false;
    const PgtResourceEntry* neutral = nullptr;
    const PgtResourceEntry* first = nullptr;
    for (uint32_t i = 0; i < d->count; ++i) {
        const PgtResourceEntry& e = d->entries[i];
        if (!matches(e.type, t))
            continue;
        typeSeen = true;
        if (!matches(e.name, n))
            continue;
        if (e.language == language)
            return &e;
        if (e.language == LANG_NEUTRAL && !neutral)
            neutral = &e;
        if (!first)
            first = &e;
    }
    if (neutral)
        return neutral;
    if (first && anyLanguage)
        return first;
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HRSRC handleFor(HMODULE module, const PgtResourceEntry* e) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.byEntry.find(e);
    if (it != s.byEntry.end()) {
        ResourceRef* ref = s.handles.get(it->second);
        if (ref && ref->module == module)
            return it->second;
        s.handles.remove(it->second);
        s.byEntry.erase(it);
    }
    HRSRC h =
        static_cast<HRSRC>(s.handles.add(std::make_unique<ResourceRef>(ResourceRef{module, e})));
    s.byEntry.emplace(e, h);
    return h;
}

// The entry of a live handle whose module still holds it.
const PgtResourceEntry* entryOf(HMODULE module, HRSRC resource) {
    ResourceRef ref{};
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        ResourceRef* r = s.handles.get(resource);
        if (!r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        ref = *r;
    }
    if (module && module != ref.module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!entryBelongs(directoryOf(ref.module), ref.entry)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return ref.entry;
}

const PgtResourceEntry* findString(HMODULE module, UINT id) {
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return findEntry(module, RT_STRING, MAKEINTRESOURCEA((id >> 4) + 1), LANG_NEUTRAL, true);
}

} // namespace

std::optional<std::u16string_view> stringFromBlock(std::span<const BYTE> block, unsigned index) {
    static thread_local std::u16string t_text; // the units, aligned for the caller
    size_t at = 0;
    for (unsigned i = 0; i <= index && index < 16; ++i) {
        if (at + 2 > block.size())
            return std::nullopt;
        size_t units = size_t(block[at]) | (size_t(block[at + 1]) << 8);
        at += 2;
        if (at + units * 2 > block.size())
            return std::nullopt;
        if (i == index) {
            t_text.resize(units);
            for (size_t u = 0; u < units; ++u)
                t_text[u] = char16_t(block[at + 2 * u] | (block[at + 2 * u + 1] << 8));
            return std::u16string_view(t_text);
        }
        at += units * 2;
    }
    return std::nullopt;
}

bool directoryIsSound(const PgtResourceDirectory* d) {
    if (!d || d->magic != PGT_RESOURCE_MAGIC || d->version != PGT_RESOURCE_VERSION ||
        (d->count && !d->entries))
        return false;
    for (uint32_t i = 0; i < d->count; ++i) {
        const PgtResourceEntry& e = d->entries[i];
        if ((e.size && !e.data) || (!e.type.text && !e.type.id) || (!e.name.text && !e.name.id))
            return false;
    }
    return true;
}

const PgtResourceDirectory* directoryOf(HMODULE module) {
    if (module && !moduleNativeHandle(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* d = reinterpret_cast<const PgtResourceDirectory*>(
        GetProcAddress(module, PGT_RESOURCE_DIRECTORY_SYMBOL));
    if (!directoryIsSound(d)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return d;
}

std::span<const BYTE> bytes(HMODULE module, LPCSTR type, LPCSTR name) {
    const PgtResourceEntry* e = findEntry(module, type, name, LANG_NEUTRAL, true);
    if (!e)
        return {};
    return {e->data, e->size};
}

} // namespace platform::resources

using namespace platform::resources;

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    const PgtResourceEntry* e = findEntry(module, type, name, LANG_NEUTRAL, true);
    return e ? handleFor(module, e) : nullptr;
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    // Win32 falls back to the neutral language, then to any other, only for
    // a neutral request; an explicit language gets its own or the neutral one.
    const PgtResourceEntry* e = findEntry(module, type, name, language, language == LANG_NEUTRAL);
    return e ? handleFor(module, e) : nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const PgtResourceEntry* e = entryOf(module, resource);
    if (!e)
        return nullptr;
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.loaded.insert(e->data);
    return const_cast<uint8_t*>(e->data);
}

LPVOID LockResource(HGLOBAL resourceData) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!resourceData || !s.loaded.count(resourceData)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return resourceData;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const PgtResourceEntry* e = entryOf(module, resource);
    return e ? e->size : 0;
}

BOOL FreeResource(HGLOBAL) {
    return FALSE;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const PgtResourceEntry* e = findString(module, id);
    std::optional<std::u16string_view> text;
    if (e)
        text = stringFromBlock({e->data, e->size}, id & 15);
    if (size == 0) {
        // The caller gets the stored text itself; it is not terminated.
        if (!text || text->empty())
            return 0;
        size_t at = 0;
        for (unsigned i = 0; i < (id & 15); ++i)
            at += 2 + 2 * (size_t(e->data[at]) | (size_t(e->data[at + 1]) << 8));
        *reinterpret_cast<LPCWSTR*>(buffer) = reinterpret_cast<LPCWSTR>(e->data + at + 2);
        return int(text->size());
    }
    if (size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    if (!text) {
        if (e)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    size_t n = std::min(text->size(), size_t(size - 1));
    // Never end on the first half of a surrogate pair.
    if (n > 0 && n < text->size() && (*text)[n - 1] >= 0xD800 && (*text)[n - 1] < 0xDC00)
        --n;
    std::memcpy(buffer, text->data(), n * 2);
    buffer[n] = 0;
    return int(n);
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const PgtResourceEntry* e = findString(module, id);
    if (!e)
        return 0;
    std::optional<std::u16string_view> text = stringFromBlock({e->data, e->size}, id & 15);
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::string bytes = platform::fromUtf16(*text);
    // Cut to size - 1 bytes without splitting a double-byte character.
    UINT cp = platform::processCodePage();
    size_t limit = std::min(bytes.size(), size_t(size - 1));
    size_t n = 0;
    while (n < limit) {
        size_t step = platform::isLeadByte(cp, BYTE(bytes[n])) && n + 1 < bytes.size() ? 2 : 1;
        if (n + step > limit)
            break;
        n += step;
    }
    std::memcpy(buffer, bytes.data(), n);
    buffer[n] = 0;
    return int(n);
}

BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG_PTR param) {
    if (!type || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const PgtResourceDirectory* d = directoryOf(module);
    if (!d)
        return FALSE;
    Key t = keyOf(type);
    bool any = false;
    const PgtResourceEntry* previous = nullptr;
    for (uint32_t i = 0; i < d->count; ++i) {
        const PgtResourceEntry& e = d->entries[i];
        if (!matches(e.type, t))
            continue;
        // Languages of one name sit side by side: report the name once.
        if (previous && previous->name.id == e.name.id &&
            ((!previous->name.text && !e.name.text) ||
             (previous->name.text && e.name.text &&
              !std::strcmp(previous->name.text, e.name.text))))
            continue;
        previous = &e;
        any = true;
        LPSTR name = e.name.text ? const_cast<LPSTR>(e.name.text) : MAKEINTRESOURCEA(e.name.id);
        if (!proc(module, type, name, param))
            return TRUE;
    }
    if (!any)
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return any;
}
