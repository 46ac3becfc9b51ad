// Converter modules and the attachment list of a session.
//
// A translation (kind 1) or collation (kind 4) table names its module in two
// header words: number 0 none, 0xFFFF a converter library described by a
// kind-4 record of its lookup section, else an entry of the built-in table.
// Binding stores the module's entries in the session's converter record and
// runs its init; unbinding runs its cleanup and clears them.
//
// Converter libraries are loaded only from the library's own directory and
// only by a bare file name; whatever else a table names is refused.
//
// The attachment list keeps what modules own per session: memory blocks
// (bit 0x8000), library handles (0x2000 range) and auxiliary sessions
// (0x4000 range), each released with the node.
#include "strlib_internal.h"

// The low 15 bits of the kind are the key that the lookups compare, and their upper part says how
// the value is released. Bit 0x8000 marks a value from the heap and is not part of the key.
struct qxSTRAttachment {
    qxSTRAttachment* next;
    uint32_t kind;
    void* value;
};

namespace strlib {
namespace {

using Attachment = qxSTRAttachment;

// Frees the value but not the node. The heap bit is tested first, so a memory block may use a key
// from the other ranges. A value of any other kind is left alone and stays with whoever attached
// it.
void release(Attachment* n) {
    if (n->kind & 0x8000)
        std::free(n->value);
    else if ((n->kind & 0xF000) == 0x2000)
        moduleFree(n->value);
    else if ((n->kind & 0xF000) == 0x4000)
        qxSTRCloseStrSession(static_cast<qxSTRSession*>(n->value));
}

// Returns a reference, so callers can relink the list through it. The cast lets lookups take a
// const session.
Attachment*& head(const qxSTRSession* s) {
    return const_cast<qxSTRSession*>(s)->loadedModules;
}

// Added to an entry number in a table header: 0x100 names entry 0 and 0x10E names entry 14, just
// as plain 14 does.
constexpr uint16_t kExplicitEntry = 0x100;

// Walks the records of the lookup section, which starts at 148 in class 1 tables and at 108 in
// others. Each record holds the step to the next one. The kind is tested before the zero step that
// ends the chain, so the last record is found too.
const uint8_t* externalRecord(const uint8_t* t) {
    size_t sec = tableClass(t) == 1 ? 148 : 108;
    uint16_t first = rd16(t + sec + 2);
    if (first == 0)
        return nullptr;
    for (const uint8_t* r = t + sec + first;; r += rd16(r + 2)) {
        if (r[0] == 4)
            return r;
        if (rd16(r + 2) == 0)
            return nullptr;
    }
}

} // namespace

// Entries 8 and 9 are empty. Module 7 is module 3's fallback alone.
const ModuleEntry kTranslationModules[20] = {
    {taggedVmbcsInit, taggedVmbcsConvert, nullptr, taggedVmbcsCleanup},
    {nullptr, nullptr, accentToVmbcsFallback, nullptr},
    {cjkGroupsInit, nullptr, cjkGroupsFallback, cjkGroupsCleanup},
    {traditionalInit, nullptr, traditionalFallback, traditionalCleanup},
    {nullptr, nullptr, accentToUcs2Fallback, nullptr},
    {taggedUcs2Init, taggedUcs2Convert, nullptr, taggedUcs2Cleanup},
    {simplifiedInit, nullptr, simplifiedFallback, simplifiedCleanup},
    {nullptr, nullptr, traditionalFallback, nullptr},
    {},
    {},
    {jisUcs2Init, jisUcs2Convert, nullptr, jisUcs2Cleanup},
    {eucUcs2Init, eucUcs2Convert, nullptr, eucUcs2Cleanup},
    {jisVmbcsInit, jisVmbcsConvert, nullptr, jisVmbcsCleanup},
    {eucVmbcsInit, eucVmbcsConvert, nullptr, eucVmbcsCleanup},
    {nullptr, utf7Convert, nullptr, nullptr},
    {nullptr, utf8Convert, nullptr, nullptr},
    {taiwanUcs2Init, taiwanUcs2Convert, nullptr, taiwanUcs2Cleanup},
    {taiwanVmbcsInit, taiwanVmbcsConvert, nullptr, taiwanVmbcsCleanup},
    {koreanUcs2Init, koreanUcs2Convert, nullptr, koreanUcs2Cleanup},
    {koreanVmbcsInit, koreanVmbcsConvert, nullptr, koreanVmbcsCleanup},
};

// If the caller passes a value, it is stored as it is and the size is ignored. If the value is
// null and a size is given, a zeroed block is made, owned by the node and handed back through the
// pointer. On failure nothing is attached and the caller keeps what it passed.
uint32_t attachAdd(qxSTRSession* s, uint32_t kind, uint32_t size, void** value) {
    auto* n = static_cast<Attachment*>(std::calloc(1, sizeof(Attachment)));
    if (!n)
        return QXSTR_E_NO_MEMORY;
    void* v = value ? *value : nullptr;
    if (!v && size) {
        v = std::calloc(1, size);
        if (!v) {
            std::free(n);
            return QXSTR_E_NO_MEMORY;
        }
        kind |= 0x8000;
        if (value)
            *value = v;
    }
    n->kind = kind;
    n->value = v;
    // New nodes go to the end, so among nodes with the same key the lookups find the oldest one.
    Attachment** p = &head(s);
    while (*p)
        p = &(*p)->next;
    *p = n;
    return 0;
}

// The key must not have bit 0x8000 set, or it matches nothing. On failure the output is left
// untouched.
uint32_t attachFind(const qxSTRSession* s, uint32_t key, void** value) {
    for (Attachment* n = head(s); n; n = n->next)
        if ((n->kind & 0x7FFF) == key) {
            *value = n->value;
            return 0;
        }
    return QXSTR_E_UNKNOWN_CSID;
}

uint32_t attachRemove(qxSTRSession* s, uint32_t key) {
    for (Attachment** p = &head(s); *p; p = &(*p)->next)
        if (((*p)->kind & 0x7FFF) == key) {
            // The node leaves the list before its value is released, so no lookup can reach a
            // value that is being torn down.
            Attachment* n = *p;
            *p = n->next;
            release(n);
            std::free(n);
            return 0;
        }
    return 1;
}

// If a later session cannot be opened, the earlier ones stay attached and go when the owner's list
// is released. Only a session that was opened but could not be attached is closed here.
uint32_t attachSessions(qxSTRSession* s,
                        std::initializer_list<std::pair<uint32_t, uint16_t>> keysAndCsids) {
    for (auto [key, csid] : keysAndCsids) {
        qxSTRSession* aux = nullptr;
        if (uint32_t e = openSession(&aux, csid))
            return e;
        void* v = aux;
        if (uint32_t e = attachAdd(s, key, 4, &v)) {
            qxSTRCloseStrSession(aux);
            return e;
        }
    }
    return 0;
}

// The pointer is borrowed: the owner's list closes the session, so the caller must not.
qxSTRSession* auxSession(const qxSTRSession* owner, uint32_t key) {
    void* v = nullptr;
    return attachFind(owner, key, &v) == 0 ? static_cast<qxSTRSession*>(v) : nullptr;
}

void attachReleaseAll(qxSTRSession* s) {
    Attachment* n = head(s);
    // The list is emptied before anything is released, so a lookup made during a release finds no
    // half-freed node.
    head(s) = nullptr;
    while (n) {
        Attachment* next = n->next;
        release(n);
        std::free(n);
        n = next;
    }
}

// The plain codes store a single entry and run nothing. Codes 0x8001 and 0x8004 take a whole
// module entry, fill several places of the record and then run its init.
uint32_t moduleInstall(qxSTRSession* s, uint32_t code, const void* entries, uint32_t arg) {
    bool created = false;
    if (!s->converter) {
        s->converter = static_cast<qxSTRConverter*>(std::calloc(1, sizeof(qxSTRConverter)));
        if (!s->converter)
            return QXSTR_E_NO_MEMORY;
        created = true;
    }
    qxSTRConverter* c = s->converter;
    // Undoes only what this call did: a record that was already there may hold other entries and
    // must survive the error.
    auto fail = [&](uint32_t e) {
        if (created) {
            std::free(s->converter);
            s->converter = nullptr;
        }
        return e;
    };
    switch (code) {
    case 1:
        c->convert = reinterpret_cast<qxSTRConvertEntry>(const_cast<void*>(entries));
        c->convertArg = arg;
        return 0;
    case 4:
        c->compare = const_cast<void*>(entries);
        c->compareArg = arg;
        return 0;
    case 257:
        c->fallback = reinterpret_cast<qxSTRFallbackEntry>(const_cast<void*>(entries));
        c->fallbackArg = arg;
        return 0;
    case 258:
        // This entry is separate from the cleanup of a bound module, and moduleUnbind leaves it in
        // place.
        c->onClose = reinterpret_cast<qxSTRCleanupEntry>(const_cast<void*>(entries));
        c->onCloseArg = arg;
        return 0;
    case 260:
        c->weight = const_cast<void*>(entries);
        c->weightArg = arg;
        return 0;
    case 264:
        c->userFallback = reinterpret_cast<qxSTRFallbackEntry>(const_cast<void*>(entries));
        c->userFallbackArg = arg;
        return 0;
    case 0x8001:
    case 0x8004: {
        const auto* m = static_cast<const ModuleEntry*>(entries);
        if (code == 0x8001) {
            c->convert = m->convert;
            c->convertArg = arg;
            c->convertCleanup = m->cleanup;
            c->fallback = m->fallback;
            c->fallbackArg = arg;
        } else {
            // A collation module reuses the module entry's layout: its comparison comes in the
            // convert place and its weight function in the fallback place.
            c->compare = reinterpret_cast<void*>(m->convert);
            c->compareArg = arg;
            c->collCleanup = m->cleanup;
            c->weight = reinterpret_cast<void*>(m->fallback);
            c->weightArg = arg;
        }
        // The entries are stored first because init gets the record and may look at it. If init
        // fails on an existing record, unbinding runs the module's cleanup, which must therefore
        // cope with an init that stopped halfway.
        if (m->init)
            if (uint32_t e = m->init(s, arg, c)) {
                if (!created)
                    moduleUnbind(s, int(code & 0xFF));
                return fail(e);
            }
        return 0;
    }
    default:
        return fail(1);
    }
}

uint32_t moduleBind(qxSTRSession* s, const uint8_t* t, int kind) {
    // A missing table or module number 0 is success with nothing bound, and both are tested before
    // the kind.
    if (!t)
        return 0;
    uint16_t number = rd16(t + 104);
    uint32_t arg = rd16(t + 106);
    if (number == 0)
        return 0;
    if (kind != 1 && kind != 4)
        return 1;
    ModuleEntry entry{};
    if (number == 0xFFFF) {
        const uint8_t* r = externalRecord(t);
        if (!r)
            return QXSTR_E_BAD_TABLE;
        uint32_t ordinal = rd32(r + 16);
        // The array is one byte longer than the copy and starts zeroed, so the name ends in a null
        // even if it fills all 50 bytes.
        char name[51] = {};
        std::memcpy(name, r + 20, 50);
        std::string file(reinterpret_cast<const char*>(r + 52));
        void* module = moduleLoad(libraryDirectory(), file);
        if (!module)
            return QXSTR_E_NOT_FOUND;
        void* value = module;
        // The handle is attached under key 0x2001 or 0x2004 before any symbol is looked up, and
        // moduleUnbind later finds it by that key. Until this succeeds nobody else owns it, so a
        // failure must free it here.
        if (uint32_t e = attachAdd(s, uint32_t(kind) + 0x2000, 0, &value)) {
            moduleFree(module);
            return e;
        }
        // With an ordinal the four entries are numbered in a row: 10 gives convert 10, init 11,
        // cleanup 12 and fallback 13. Without one they are found by the name and a suffix.
        auto sym = [&](const char* suffix, uint32_t offset) -> void* {
            if (ordinal)
                return moduleSymbol(module, nullptr, ordinal + offset);
            return moduleSymbol(module, (std::string(name) + suffix).c_str(), 0);
        };
        // The suffixes follow the spelling of the file name: one byte above "Z", such as a small
        // letter, selects "Init" over "INIT".
        bool lower = false;
        for (unsigned char c : file)
            lower |= c > 'Z';
        entry.convert = reinterpret_cast<qxSTRConvertEntry>(sym("", 0));
        entry.init = reinterpret_cast<qxSTRInitEntry>(sym(lower ? "Init" : "INIT", 1));
        entry.cleanup = reinterpret_cast<qxSTRCleanupEntry>(sym(lower ? "Cleanup" : "CLEANUP", 2));
        entry.fallback =
            reinterpret_cast<qxSTRFallbackEntry>(sym(lower ? "Fallback" : "FALLBACK", 3));
    } else if (kind == 1) {
        // Number 0 means no module, so a table names entry n also as
        // kExplicitEntry + n; that is the only way to reach entry 0.
        if (number >= kExplicitEntry)
            number = uint16_t(number - kExplicitEntry);
        // Numbers past the built-in table name nothing we have.
        if (number >= std::size(kTranslationModules))
            return QXSTR_E_BAD_TABLE;
        entry = kTranslationModules[number];
    } else {
        // Collation modules: 0 (named as kExplicitEntry) ideograph weights,
        // 1 Thai comparison.
        if (number >= kExplicitEntry)
            number = uint16_t(number - kExplicitEntry);
        // Reached only through 0x100, because a plain 0 has already returned as no module.
        if (number == 0) {
            entry.init = ideographInit;
            entry.cleanup = ideographCleanup;
            // The record keeps the weight and compare entries in the
            // fallback and convert places of a module entry.
            entry.fallback = reinterpret_cast<qxSTRFallbackEntry>(
                reinterpret_cast<void (*)()>(ideographWeight));
        } else if (number == 1) {
            entry.convert =
                reinterpret_cast<qxSTRConvertEntry>(reinterpret_cast<void (*)()>(thaiCompare));
        } else {
            return QXSTR_E_BAD_TABLE;
        }
    }
    // The entry is a local variable; moduleInstall copies its pointers into the record, so it need
    // not outlive the call.
    return moduleInstall(s, 0x8000 + uint32_t(kind), &entry, arg);
}

// The order matters for a loaded library. The cleanup is code inside it, so it must run before
// attachRemove unloads the library, and the entries are cleared so that no call goes there
// afterwards.
void moduleUnbind(qxSTRSession* s, int kind) {
    qxSTRConverter* c = s->converter;
    if (!c)
        return;
    if (kind == 1) {
        if (c->convertCleanup)
            c->convertCleanup(s, 1);
        c->convert = nullptr;
        c->fallback = nullptr;
        c->convertCleanup = nullptr;
    } else if (kind == 4) {
        if (c->collCleanup)
            c->collCleanup(s, 4);
        c->compare = nullptr;
        c->weight = nullptr;
        c->collCleanup = nullptr;
    }
    // A built-in module has no handle node; the removal then finds nothing and its result is
    // ignored.
    attachRemove(s, uint32_t(kind) + 0x2000);
}

} // namespace strlib

QXSTR_EXPORT uint32_t qxSTRILogInterface() {
    return 0;
}
