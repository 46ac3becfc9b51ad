// The name table: a presentation's list of author names. Objects refer to
// an author by index through property 23, so the table is saved with the
// presentation (one record 114 per name) and indices are translated when
// objects move between presentations. Entry 0 is reserved and has no name;
// names live at 1 .. count - 1 and never move: names are only added.
//
// The table and its names come from the presentation's "Pres" heap, given
// at creation. The array grows in steps of 5 entries.
#pragma once

#include "objects/core/object_types.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstdint>

inline constexpr WORD PRS_REC_NAME = 114;
inline constexpr WORD PRS_PROP_AUTHOR = 23;
inline constexpr WORD PRS_NAME_STEP = 5;
inline constexpr WORD PRS_ERR_NO_MEMORY = 9467;
inline constexpr WORD PRS_ERR_DAMAGED_FILE = 9433;
// The highest index a table can hold: its capacity, the index plus one
// step, must fit 16 bits.
inline constexpr WORD PRS_NAME_MAX_INDEX = 0xFFFF - PRS_NAME_STEP - 1;

struct PrsNameEntry {
    char* name;
    BYTE flags;      // capability byte for the author's objects
    BYTE savedFlags; // kept by the save/restore of the flag bytes
    int32_t added;   // 1 for a name added since creation or reading
};

struct PrsNameTable {
    MMHeap heap;
    WORD capacity;
    WORD count;
    PrsNameEntry* entries;
};

PrsNameTable* PrsNameTableCreate(MMHeap heap);
// Frees the names, the array and the table; *table becomes null.
void PrsNameTableFree(PrsNameTable** table);
WORD PrsNameCount(const PrsNameTable* table);
const char* PrsNameGet(const PrsNameTable* table, int index);
int PrsNameFind(const PrsNameTable* table, const char* name);
int PrsNameAdd(PrsNameTable* table, const char* name);
int PrsNameFindOrAdd(PrsNameTable* table, const char* name);
// count + 1 pointers indexed like the table, from the temporary heap
// (MMFreeTemp); null when out of memory.
const char** PrsNameList(const PrsNameTable* table);
int PrsCopyNameTable(PrsNameTable** target, MMHeap targetHeap, const PrsNameTable* source);
// Reads every record 114 that follows; 0, or 9467 queued and returned.
// Jumps on a damaged stream.
int PrsNameTableRead(PrsNameTable* table, IOStream* stream);
int PrsNameTableWrite(const PrsNameTable* table, IOStream* stream);
BYTE PrsNameGetFlags(const PrsNameTable* table, int index);
void PrsNameClearAdded(PrsNameTable* table);

// Property 23, the author index of an object.
int PrsGetAuthorIndex(GRObject* object);
void PrsSetAuthorIndex(int index, GRObject* object);
// Where the property handler finds the name table of the presentation that
// owns a context (installed by the presentation).
using PrsNameTableOfProc = PrsNameTable* (*)(GRContext* context);
void PrsSetNameTableLookup(PrsNameTableOfProc proc);
GRParam PrsAuthorPropProc(UINT message, GRContext* context, GRObject* object, GRParam p1,
                          GRParam p2);
int PrsNameTableRegister();

// Page naming: the number position and the "%d" stepping of a unique name.
// isUnique answers whether a candidate is free (compared upper-cased over
// the pages of lists 0, 1 and 2); defaultWord is string 303 (master naming)
// or 18 of string table 2. The buffer holds at least 80 bytes. 1 when the
// name was already unique, else the new length plus 1.
int PrsMakeUniqueNameWith(char* buffer, int (*isUnique)(void* data, const char* name), void* data,
                          const char* defaultWord);
