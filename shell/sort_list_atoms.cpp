// Sort, circular list, atom name table and file <-> global memory.
//
// The atom table keeps one entry per global atom with the program's own
// copy of the first spelling; names differing only in case share an entry.
// A failed growth keeps the table as it was (the entries stay valid) and
// only the new name is refused.
#include "shell/sort_list_atoms.h"

#include "platform/kernel/atom_table.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/string_utils.h"

#include <cstring>

namespace {

struct SortState {
    char* array = nullptr;
    int width = 0;
    UtilCompareProc compare = nullptr;
    char* pivot = nullptr;
};
SortState g_sort;

char* element(int i) {
    return g_sort.array + size_t(i) * size_t(g_sort.width);
}

int partition(int lo, int hi) {
    memcpy(g_sort.pivot, element(lo), size_t(g_sort.width));
    for (;;) {
        while (lo < hi && g_sort.compare(element(hi), g_sort.pivot) >= 0)
            --hi;
        if (lo == hi)
            break;
        memcpy(element(lo), element(hi), size_t(g_sort.width));
        while (lo < hi && g_sort.compare(element(lo), g_sort.pivot) <= 0)
            ++lo;
        if (lo == hi)
            break;
        memcpy(element(hi), element(lo), size_t(g_sort.width));
    }
    memcpy(element(lo), g_sort.pivot, size_t(g_sort.width));
    return lo;
}

void sortRange(int lo, int hi) {
    while (lo < hi) {
        int p = partition(lo, hi);
        sortRange(lo, p - 1);
        lo = p + 1;
    }
}

struct AtomEntry {
    ATOM atom;
    char* name;
};
AtomEntry* g_atoms = nullptr;
WORD g_atomCount = 0;
WORD g_atomCapacity = 0;

} // namespace

void* UtilQSort(void* array, int count, int width, UtilCompareProc compare) {
    if (array == nullptr || count < 2 || width <= 0 || compare == nullptr)
        return nullptr;
    g_sort.array = static_cast<char*>(array);
    g_sort.width = width;
    g_sort.compare = compare;
    g_sort.pivot = static_cast<char*>(MMAllocTemp(size_t(width), 0));
    if (g_sort.pivot == nullptr)
        return nullptr;
    sortRange(0, count - 1);
    MMFreeTemp(g_sort.pivot);
    g_sort.pivot = nullptr;
    return nullptr;
}

UtilCListNode* UtilCListInit(UtilCListNode* node) {
    node->next = node;
    node->previous = node;
    return node;
}

WORD UtilCListCount(const UtilCListNode* head) {
    if (head == nullptr)
        return 0;
    WORD n = 0;
    for (const UtilCListNode* p = head->next; p != nullptr && p != head; p = p->next)
        ++n;
    return n;
}

WORD UtilCListIndex(const UtilCListNode* head, const UtilCListNode* node) {
    if (head == nullptr)
        return 0;
    WORD i = 0;
    for (const UtilCListNode* p = head->next; p != nullptr && p != head; p = p->next) {
        ++i;
        if (p == node)
            return i;
    }
    return 0;
}

UtilCListNode* UtilCListNth(UtilCListNode* head, int n) {
    if (head == nullptr)
        return nullptr;
    UtilCListNode* p = head;
    int steps = n < 0 ? -n : n;
    while (steps > 0) {
        UtilCListNode* step = n > 0 ? p->next : p->previous;
        if (step == nullptr || step == head)
            return nullptr;
        p = step;
        --steps;
    }
    return p;
}

UtilCListNode* UtilCListRemove(UtilCListNode* head, int n) {
    if (n == 0)
        return nullptr;
    UtilCListNode* node = UtilCListNth(head, n);
    if (node == nullptr)
        return nullptr;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    return node;
}

int UtilCListInsert(UtilCListNode* head, UtilCListNode* node, int n) {
    if (head == nullptr || node == nullptr)
        return 0;
    // -1 appends, also to an empty list (whose last member is the head).
    UtilCListNode* anchor = n == -1 ? head->previous : UtilCListNth(head, n > 0 ? n - 1 : n);
    if (anchor == nullptr)
        return 0;
    node->next = anchor->next;
    node->previous = anchor;
    if (anchor->next)
        anchor->next->previous = node;
    anchor->next = node;
    return 1;
}

int UtilCListMove(UtilCListNode* head, int from, int to) {
    UtilCListNode* node = UtilCListRemove(head, from);
    if (node == nullptr)
        return 0;
    if (UtilCListInsert(head, node, to))
        return 1;
    // Put it back where it was rather than lose it.
    UtilCListInsert(head, node, from > 0 ? from : -1);
    return 0;
}

LONG_PTR UtilCListForEach(UtilCListNode* head, UtilCListNode* first, UtilCListProc proc,
                          LONG_PTR data) {
    if (first == nullptr || first == head || proc == nullptr)
        return 0;
    LONG_PTR result = 0;
    for (UtilCListNode* p = first; p != nullptr && p != head;) {
        UtilCListNode* next = p->next; // the procedure may unlink p
        result = proc(p, data);
        p = next;
    }
    return result;
}

WORD UtilAtomAdd(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    AppShowClassPrologue();
    ATOM existing = GlobalFindAtomA(name);
    AppShowClassEpilogue();
    if (existing != 0)
        for (WORD i = 0; i < g_atomCount; ++i)
            if (g_atoms[i].atom == existing)
                return WORD(i + 1);
    ATOM atom = GlobalAddAtomA(name);
    if (atom == 0)
        return 0;
    if (g_atomCount == g_atomCapacity) {
        WORD capacity = WORD(g_atomCapacity + 5);
        void* grown = g_atoms ? MMReAlloc(g_atoms, sizeof(AtomEntry) * capacity, 1)
                              : MMAlloc(sizeof(AtomEntry) * capacity, 1);
        if (grown == nullptr) {
            GlobalDeleteAtom(atom);
            return 0;
        }
        g_atoms = static_cast<AtomEntry*>(grown);
        g_atomCapacity = capacity;
    }
    size_t len = strlen(name);
    char* copy = static_cast<char*>(MMAlloc(len + 1, 0));
    if (copy == nullptr) {
        GlobalDeleteAtom(atom);
        return 0;
    }
    memcpy(copy, name, len + 1);
    g_atoms[g_atomCount] = {atom, copy};
    return ++g_atomCount;
}

const char* UtilAtomName(WORD index) {
    if (index == 0 || index > g_atomCount)
        return "";
    return g_atoms[index - 1].name;
}

int UtilAtomCopyName(WORD index, char* buffer) {
    if (index == 0 || index > g_atomCount) {
        buffer[0] = '\0';
        return 0;
    }
    char* name = g_atoms[index - 1].name;
    if (strlen(name) > 254)
        name[254] = '\0';
    size_t len = strlen(name);
    memcpy(buffer, name, len + 1);
    return int(len);
}

const char* UtilAtomLookup(const char* name) {
    WORD index = UtilAtomAdd(name);
    return index ? UtilAtomName(index) : nullptr;
}

void UtilAtomDeleteAll() {
    for (WORD i = 0; i < g_atomCount; ++i) {
        GlobalDeleteAtom(g_atoms[i].atom);
        MMFree(g_atoms[i].name);
    }
    MMFree(g_atoms);
    g_atoms = nullptr;
    g_atomCount = g_atomCapacity = 0;
}

WORD UtilAtomCount() {
    return g_atomCount;
}

int UtilGlobalToFile(HGLOBAL memory, const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    SIZE_T size = GlobalSize(memory);
    const BYTE* data = static_cast<const BYTE*>(GlobalLock(memory));
    bool ok = data != nullptr || size == 0;
    for (SIZE_T at = 0; ok && at < size;) {
        // Pieces of at most 32 KB that never cross a 64 KB unit.
        SIZE_T inUnit = at & 0xFFFF;
        SIZE_T piece = inUnit >= 0x8000 ? 0x10000 - inUnit : 0x8000;
        if (piece > size - at)
            piece = size - at;
        DWORD written = 0;
        ok = WriteFile(file, data + at, DWORD(piece), &written, nullptr) && written == piece;
        at += piece;
    }
    CloseHandle(file);
    if (data)
        GlobalUnlock(memory);
    return ok ? 1 : 0;
}

HGLOBAL UtilFileToGlobal(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD size = SetFilePointer(file, 0, nullptr, FILE_END);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (size == INVALID_SET_FILE_POINTER) {
        CloseHandle(file);
        return nullptr;
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size);
    BYTE* data = memory ? static_cast<BYTE*>(GlobalLock(memory)) : nullptr;
    if (data == nullptr) {
        if (memory)
            GlobalFree(memory);
        CloseHandle(file);
        return nullptr;
    }
    DWORD at = 0;
    while (at < size) {
        DWORD piece = size - at < 32767 ? size - at : 32767, got = 0;
        if (!ReadFile(file, data + at, piece, &got, nullptr)) {
            GlobalUnlock(memory);
            GlobalFree(memory);
            CloseHandle(file);
            return nullptr;
        }
        if (got == 0)
            break; // the file shrank: the rest stays cleared
        at += got;
    }
    memset(data + at, 0, size - at);
    CloseHandle(file);
    GlobalUnlock(memory);
    return memory;
}

int UtilCheckPath(const char* path, int noDirectory, int noSpecial) {
    int kind = 0;
    WORD code = PathGetKind(path, &kind);
    if (code != 0) {
        ErrPostStr(0, 9440, path);
        return 0;
    }
    if (kind == PATH_KIND_DIRECTORY && noDirectory) {
        ErrPostStr(0, 9435, path);
        return 0;
    }
    if ((kind == 3 && noSpecial) || kind == 4) {
        ErrPostStr(0, 9458, path);
        return 0;
    }
    return 1;
}
