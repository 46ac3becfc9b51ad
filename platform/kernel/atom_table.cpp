// The process's global atom table (see atom_table.h).
//
// Slot i holds string atom 0xC000 + i; a slot whose reference count drops
// to zero is freed and its number used again for a later name.
#include "platform/kernel/atom_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kMaxName = 255;
constexpr size_t kMaxAtoms = 0x10000 - MAXINTATOM;

struct Entry {
    std::string name; // the first spelling
    uint32_t refs = 0;
};

struct Table {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<uint16_t> freeSlots;
    std::unordered_map<std::string, uint16_t> byKey; // folded name -> slot
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

std::string fold(const char* name, size_t length) {
    std::string key(name, length);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return key;
}

enum class Parsed { IntAtom, String, Invalid };

// Integer atoms: MAKEINTATOM values and "#" followed by decimal digits.
Parsed parse(LPCSTR name, ATOM& value, size_t& length) {
    if (IS_INTRESOURCE(name)) {
        value = ATOM(reinterpret_cast<UINT_PTR>(name));
        return value && value < MAXINTATOM ? Parsed::IntAtom : Parsed::Invalid;
    }
    length = strnlen(name, kMaxName + 1);
    if (length == 0 || length > kMaxName)
        return Parsed::Invalid;
    if (name[0] == '#' && length > 1 && strspn(name + 1, "0123456789") == length - 1) {
        unsigned long n = length - 1 > 6 ? MAXINTATOM : strtoul(name + 1, nullptr, 10);
        if (n == 0 || n >= MAXINTATOM)
            return Parsed::Invalid;
        value = ATOM(n);
        return Parsed::IntAtom;
    }
    return Parsed::String;
}

Entry* lookup(Table& t, ATOM atom) {
    if (atom < MAXINTATOM)
        return nullptr;
    size_t slot = atom - MAXINTATOM;
    if (slot >= t.entries.size() || t.entries[slot].refs == 0)
        return nullptr;
    return &t.entries[slot];
}

} // namespace

ATOM GlobalAddAtomA(LPCSTR name) {
    ATOM value = 0;
    size_t length = 0;
    switch (name ? parse(name, value, length) : Parsed::Invalid) {
    case Parsed::Invalid:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    case Parsed::IntAtom:
        return value;
    case Parsed::String:
        break;
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::string key = fold(name, length);
    auto it = t.byKey.find(key);
    if (it != t.byKey.end()) {
        ++t.entries[it->second].refs;
        return ATOM(MAXINTATOM + it->second);
    }
    uint16_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else if (t.entries.size() < kMaxAtoms) {
        slot = uint16_t(t.entries.size());
        t.entries.emplace_back();
    } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    t.entries[slot] = Entry{std::string(name, length), 1};
    t.byKey.emplace(std::move(key), slot);
    return ATOM(MAXINTATOM + slot);
}

ATOM GlobalFindAtomA(LPCSTR name) {
    ATOM value = 0;
    size_t length = 0;
    switch (name ? parse(name, value, length) : Parsed::Invalid) {
    case Parsed::Invalid:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    case Parsed::IntAtom:
        return value;
    case Parsed::String:
        break;
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.byKey.find(fold(name, length));
    if (it == t.byKey.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return ATOM(MAXINTATOM + it->second);
}

ATOM GlobalDeleteAtom(ATOM atom) {
    if (atom && atom < MAXINTATOM)
        return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Entry* e = lookup(t, atom);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return atom;
    }
    if (--e->refs == 0) {
        t.byKey.erase(fold(e->name.data(), e->name.size()));
        e->name.clear();
        t.freeSlots.push_back(uint16_t(atom - MAXINTATOM));
    }
    return 0;
}

UINT GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string name;
    if (atom && atom < MAXINTATOM) {
        name = "#" + std::to_string(atom);
    } else {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        Entry* e = lookup(t, atom);
        if (!e) {
            SetLastError(ERROR_INVALID_HANDLE);
            buffer[0] = 0;
            return 0;
        }
        name = e->name;
    }
    size_t n = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return UINT(n);
}
