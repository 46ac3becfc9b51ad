// This module owns the name table of a presentation (PrsNameTable): the
// author names objects refer to by index through property 23. Invariants:
// entry 0 never has a name; count - 1 is the highest index in use; the
// array holds capacity entries, zero past count; indices never move.
//
// Record 114, one per name: u16 index, then the name's bytes without a
// terminator (record length - 2). Reading trusts neither: an index far past
// the table grows it only by what the record's index needs, and a name is
// copied with the record's own length.
#include "presentation/name_table.h"

#include "objects/core/object_core.h"
#include "objects/core/property_lists.h"
#include "shell/error_queue.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

PrsNameTableOfProc g_lookup = nullptr;

char* copyString(MMHeap heap, const char* text, size_t length) {
    auto* s = static_cast<char*>(MMHeapAlloc(heap, length + 1, 0));
    if (!s)
        return nullptr;
    std::memcpy(s, text, length);
    s[length] = '\0';
    return s;
}

bool sameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(BYTE(*a)) != std::toupper(BYTE(*b)))
            return false;
    return *a == *b;
}

// Makes room for index `index`: capacity becomes index + 5 when it is too
// small (or + 5 when asked to grow a full table).
bool growTo(PrsNameTable* t, unsigned needed) {
    if (needed <= t->capacity)
        return true;
    if (needed + PRS_NAME_STEP > 0xFFFF)
        return false;
    WORD capacity = WORD(needed - 1 + PRS_NAME_STEP);
    auto* entries =
        static_cast<PrsNameEntry*>(MMHeapAlloc(t->heap, sizeof(PrsNameEntry) * capacity, 1));
    if (!entries)
        return false;
    if (t->entries) {
        std::memcpy(entries, t->entries, sizeof(PrsNameEntry) * t->capacity);
        MMHeapFree(t->entries);
    }
    t->entries = entries;
    t->capacity = capacity;
    return true;
}

} // namespace

PrsNameTable* PrsNameTableCreate(MMHeap heap) {
    auto* t = static_cast<PrsNameTable*>(MMHeapAlloc(heap, sizeof(PrsNameTable), 1));
    if (!t)
        return nullptr;
    t->heap = heap;
    t->entries =
        static_cast<PrsNameEntry*>(MMHeapAlloc(heap, sizeof(PrsNameEntry) * PRS_NAME_STEP, 1));
    if (!t->entries) {
        MMHeapFree(t);
        return nullptr;
    }
    t->capacity = PRS_NAME_STEP;
    t->count = 1;
    return t;
}

void PrsNameTableFree(PrsNameTable** table) {
    if (!table || !*table)
        return;
    PrsNameTable* t = *table;
    for (WORD i = 1; i < t->count && i < t->capacity; ++i)
        if (t->entries[i].name)
            MMHeapFree(t->entries[i].name);
    if (t->entries && t->entries[0].name)
        MMHeapFree(t->entries[0].name);
    if (t->entries)
        MMHeapFree(t->entries);
    MMHeapFree(t);
    *table = nullptr;
}

WORD PrsNameCount(const PrsNameTable* t) {
    return t ? t->count : 0;
}

const char* PrsNameGet(const PrsNameTable* t, int index) {
    if (!t || index < 0 || index >= t->count || index >= t->capacity)
        return nullptr;
    return t->entries[index].name;
}

int PrsNameFind(const PrsNameTable* t, const char* name) {
    if (!t || !name)
        return -1;
    for (WORD i = 1; i < t->count; ++i)
        if (t->entries[i].name && sameNoCase(t->entries[i].name, name))
            return i;
    return -1;
}

int PrsNameAdd(PrsNameTable* t, const char* name) {
    if (!t || !name)
        return -1;
    unsigned index = t->count;
    char* copy = copyString(t->heap, name, std::strlen(name));
    if (!copy || !growTo(t, index + 1)) {
        if (copy)
            MMHeapFree(copy);
        ErrPost(0, PRS_ERR_NO_MEMORY);
        return -1;
    }
    PrsNameEntry& e = t->entries[index];
    e.name = copy;
    e.flags = 0;
    e.added = 1;
    t->count = WORD(index + 1);
    return int(index);
}

int PrsNameFindOrAdd(PrsNameTable* t, const char* name) {
    int index = PrsNameFind(t, name);
    return index >= 0 ? index : PrsNameAdd(t, name);
}

const char** PrsNameList(const PrsNameTable* t) {
    WORD count = PrsNameCount(t);
    auto** list = static_cast<const char**>(MMAllocTemp(sizeof(char*) * (count + 1u), 1));
    if (!list)
        return nullptr;
    for (WORD i = 1; i < count; ++i)
        list[i] = t->entries[i].name;
    return list;
}

int PrsCopyNameTable(PrsNameTable** target, MMHeap heap, const PrsNameTable* source) {
    if (!target)
        return -1;
    PrsNameTableFree(target);
    *target = PrsNameTableCreate(heap);
    if (!*target)
        return -1;
    for (WORD i = 1; source && i < source->count; ++i)
        if (source->entries[i].name)
            PrsNameFindOrAdd(*target, source->entries[i].name);
    return 0;
}

int PrsNameTableRead(PrsNameTable* t, IOStream* s) {
    if (!t || !s)
        return 0;
    WORD type = 0;
    BOOL continued = FALSE;
    // The end of the file after the last name ends the names, not the read.
    while (IOPeekRecType(s, &type, &continued) == 0 && IOGetRecType(s, &type) == 0 &&
           type == PRS_REC_NAME) {
        WORD length = 0;
        BYTE* rec = nullptr;
        if (IOReadRec(s, &length, &rec) != 0 || !rec)
            return 0;
        if (length <= 2)
            continue; // no name (a record shorter than its index counts as empty too)
        WORD index = WORD(rec[0] | (rec[1] << 8));
        if (index == 0)
            continue; // entry 0 is reserved
        if (index > PRS_NAME_MAX_INDEX) {
            // No table holds such an index: the file is damaged, not the
            // memory short.
            ErrPost(0, PRS_ERR_DAMAGED_FILE);
            return PRS_ERR_DAMAGED_FILE;
        }
        char* name = copyString(t->heap, reinterpret_cast<const char*>(rec + 2), length - 2u);
        if (!name || !growTo(t, unsigned(index) + 1)) {
            if (name)
                MMHeapFree(name);
            ErrPost(0, PRS_ERR_NO_MEMORY);
            return PRS_ERR_NO_MEMORY;
        }
        PrsNameEntry& e = t->entries[index];
        if (e.name)
            MMHeapFree(e.name); // a repeated index: the later record counts
        e.name = name;
        e.flags = 0;
        if (index + 1u > t->count)
            t->count = WORD(index + 1);
    }
    return 0;
}

int PrsNameTableWrite(const PrsNameTable* t, IOStream* s) {
    int rc = 0;
    if (!t || !s)
        return rc;
    for (WORD i = 1; i < t->count; ++i) {
        const char* name = t->entries[i].name;
        if (!name)
            continue;
        size_t len = std::strlen(name);
        if (len > IO_PIECE_SIZE - 2)
            len = IO_PIECE_SIZE - 2;
        BYTE rec[IO_PIECE_SIZE];
        rec[0] = BYTE(i);
        rec[1] = BYTE(i >> 8);
        std::memcpy(rec + 2, name, len);
        rc = IOWriteRec(s, PRS_REC_NAME, WORD(len + 2), rec);
        if (rc)
            return rc;
    }
    return rc;
}

BYTE PrsNameGetFlags(const PrsNameTable* t, int index) {
    if (!t || index < 0 || index >= t->count)
        return 0;
    return t->entries[index].flags;
}

void PrsNameClearAdded(PrsNameTable* t) {
    for (WORD i = 0; t && i < t->count; ++i)
        t->entries[i].added = 0;
}

int PrsGetAuthorIndex(GRObject* object) {
    return int(GRPropGet(object, PRS_PROP_AUTHOR));
}

void PrsSetAuthorIndex(int index, GRObject* object) {
    GRPropSet(object, PRS_PROP_AUTHOR, GRParam(index));
}

void PrsSetNameTableLookup(PrsNameTableOfProc proc) {
    g_lookup = proc;
}

GRParam PrsAuthorPropProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam) {
    switch (message & 0xFFFF) {
    case GRM_READ: {
        BYTE data[4] = {};
        int rc = IOReadData(reinterpret_cast<IOStream*>(p1), 4, data);
        if (rc == 0)
            GRPropSet(object, PRS_PROP_AUTHOR, GRParam(WORD(data[0] | (data[1] << 8))));
        return rc;
    }
    case GRM_COPYPROP: {
        auto* copy = reinterpret_cast<GRObject*>(p1);
        if (!copy || !g_lookup)
            return 0;
        const char* name =
            PrsNameGet(g_lookup(GRGetContext(object)), GRPropGetLow(object, PRS_PROP_AUTHOR));
        PrsNameTable* target = g_lookup(context);
        if (name && target) {
            int index = PrsNameFindOrAdd(target, name);
            if (index >= 0)
                GRPropSet(copy, PRS_PROP_AUTHOR, GRParam(index));
        }
        return 0;
    }
    default:
        return 0;
    }
}

int PrsNameTableRegister() {
    GRRegisterProperty(PRS_PROP_AUTHOR, PrsAuthorPropProc);
    return 1;
}

int PrsMakeUniqueNameWith(char* buffer, int (*isUnique)(void* data, const char* name), void* data,
                          const char* defaultWord) {
    constexpr size_t kMax = 79; // the buffer holds at least 80 bytes
    buffer[kMax] = '\0';
    if (buffer[0] && isUnique(data, buffer))
        return 1;
    char name[kMax + 1];
    std::strncpy(name, buffer, kMax);
    name[kMax] = '\0';
    size_t len = std::strlen(name), pos = len;
    while (pos > 0 && std::isdigit(BYTE(name[pos - 1])))
        --pos;
    if (len == 0 || pos == 0) {
        std::snprintf(name, sizeof name, "%.63s ", defaultWord ? defaultWord : "");
        pos = std::strlen(name);
    }
    // Numbers that do not fit the buffer stop the search.
    for (unsigned n = 1; n < 100000; ++n) {
        std::snprintf(name + pos, sizeof name - pos, "%u", n);
        if (isUnique(data, name))
            break;
    }
    std::strcpy(buffer, name);
    return int(std::strlen(buffer)) + 1;
}
