// A page's extra record: a text and two attached-module values, read from
// records 109 and 107 of the page body and written after the page's header
// records. The record is made on first use and freed with the page.
//
// Record 109: the text in the Windows code page with its terminator.
// Record 107: two flags, 16-bit (4 bytes) or 32-bit (8 bytes); a set flag
// means that slot's attachment follows.
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct PrsPage;
struct IOStream;

struct PrsPageExtra {
    char* text;
    int32_t value1;
    int32_t value2;
};

inline constexpr WORD PRS_REC_PAGE_EXTRA_FLAGS = 107;
inline constexpr WORD PRS_REC_PAGE_EXTRA_TEXT = 109;

int PrsPageExtraEnsure(PrsPage* page);
void PrsPageExtraFree(PrsPage* page);
int PrsPageExtraSetValue(PrsPage* page, int32_t value, int slot);
int32_t PrsPageExtraGetValue(const PrsPage* page, int slot);
int PrsPageExtraSetText(PrsPage* page, const char* text);
const char* PrsPageExtraGetText(const PrsPage* page);
int PrsPageExtraCopy(const PrsPage* page, PrsPage* target);
int PrsPageExtraRead(IOStream* stream, PrsPage* page, WORD type);
int PrsPageExtraWrite(IOStream* stream, PrsPage* page);
WORD PrsPageGetWord(const PrsPage* page);
void PrsPageSetWord(PrsPage* page, WORD word);
