// The player's clipboard: global-memory wrappers, text between the text
// engine's markup and plain text, delayed rendering of text and of the
// object descriptor, and copy and paste transactions over the OLE data
// object.
//
// Markup is 16-bit text: "<=" ends a paragraph, "<|" is a tab, "<<" a
// literal "<"; read back, "<-" also ends a paragraph, "<>" is nothing, and
// any other "<" opens a tag that runs to the next ">" and is skipped.
#pragma once

#include "exchange/ole_data.h"

#include "platform/win32.h"

// Flags of the text exchange.
inline constexpr DWORD CLIP_TEXT_NO_MARKUP = 0x04; // leave out "CF_KYM_TEXT"
inline constexpr DWORD CLIP_TEXT_NO_PLAIN = 0x40;  // leave out CF_TEXT
// Clipboard text above this is not taken.
inline constexpr SIZE_T CLIP_MAX_TEXT = 65535;

// Global memory; every allocation comes back locked.
void* ClipMemAlloc(SIZE_T size, int zero);
void* ClipMemAllocShared(SIZE_T size, int zero);
void* ClipMemReAlloc(void* pointer, SIZE_T size, int zero);
void* ClipMemLock(HGLOBAL handle);
BOOL ClipMemUnlock(void* pointer);
HGLOBAL ClipMemHandle(void* pointer);
HGLOBAL ClipMemFree(HGLOBAL handle);

// Conversions; each result is new memory (MMFree) or null.
WCHAR* ClipWidePlainToRichText(const WCHAR* text, int length);
WCHAR* ClipRichTextToWidePlain(const WCHAR* markup);
char* ClipRichTextToPlain(const WCHAR* markup);
// The wide plain text in new global memory (unlocked), or null.
HGLOBAL ClipRichTextToGlobal(const WCHAR* markup);

// The delayed-rendering callbacks of copied text.
HANDLE ClipRenderText(void* markup, UINT format);
void ClipFreeText(void* userData, void* data, UINT format);
OleDataRenderProc ClipGetRenderProc();
OleDataFreeProc ClipGetFreeProc();

// Text exchange. The copied markup belongs to the clipboard from then on.
int ClipCopyText(WCHAR* markup, DWORD flags);
HRESULT ClipOfferText(OleDataObj* object, WCHAR* markup, DWORD flags);
WCHAR* ClipGetText(OleDataObj* object, void* ignored, UINT* format, DWORD flags);
WCHAR* ClipPasteText(void* ignored, UINT* format, DWORD flags);

// Transactions.
int ClipBeginCopy(void* userData, OleDataFreeProc freeProc, OleDataRenderProc renderProc);
HRESULT ClipSetPrivate(void* data, UINT format);
int ClipAddFormat(void* ignored, UINT format);
int ClipBeginPaste();
int ClipHasFormat(UINT format);
HANDLE ClipGetHandle(UINT format);
void* ClipGetPrivate(UINT format);
UINT ClipNextFormat(UINT format);
HRESULT ClipEnd();
WORD ClipFormatIdByIndex(int index);
int ClipFormatNameOf(UINT id, char* buffer, int size);
int ClipIsOurs();
int ClipHasBitmap();
