// A quicksort over fixed-size elements, the circular doubly linked list
// that links pages, the atom name table giving names small 1-based indexes,
// and moving whole files to and from global memory.
#pragma once

#include "platform/win32.h"

using UtilCompareProc = int (*)(const void* a, const void* b);
void* UtilQSort(void* array, int count, int width, UtilCompareProc compare);

// The link at the start of every list member. A list is a head node with
// its members; positions count from 1 forward, negative ones backward from
// the head, and 0 is the head.
struct UtilCListNode {
    UtilCListNode* next;
    UtilCListNode* previous;
};
using UtilCListProc = LONG_PTR (*)(UtilCListNode* node, LONG_PTR data);

UtilCListNode* UtilCListInit(UtilCListNode* node);
WORD UtilCListCount(const UtilCListNode* head);
WORD UtilCListIndex(const UtilCListNode* head, const UtilCListNode* node);
UtilCListNode* UtilCListNth(UtilCListNode* head, int n);
UtilCListNode* UtilCListRemove(UtilCListNode* head, int n);
int UtilCListInsert(UtilCListNode* head, UtilCListNode* node, int n);
int UtilCListMove(UtilCListNode* head, int from, int to);
LONG_PTR UtilCListForEach(UtilCListNode* head, UtilCListNode* first, UtilCListProc proc,
                          LONG_PTR data);

WORD UtilAtomAdd(const char* name);
const char* UtilAtomName(WORD index);
int UtilAtomCopyName(WORD index, char* buffer);
const char* UtilAtomLookup(const char* name);
void UtilAtomDeleteAll();
WORD UtilAtomCount();

int UtilGlobalToFile(HGLOBAL memory, const char* path);
HGLOBAL UtilFileToGlobal(const char* path);
int UtilCheckPath(const char* path, int noDirectory, int noSpecial);
