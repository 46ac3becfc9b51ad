// Services the player does not offer, present as entries with a fixed
// result so that every caller gets the same answer: live links, attached
// modules, input-method text, glyph outlines and a few hooks.
#pragma once

#include "platform/win32.h"

DWORD UIGetGlyphOutline(HDC dc, UINT ch, UINT format, void* metrics, DWORD size, void* buffer,
                        const void* matrix);
int AppTextInitHook();
int AppShowClassPrologue();
int AppShowClassEpilogue();
int AppSendIMEMessage(HWND window, LPARAM request);
int AppQueryInsertText(HWND window, char* buffer);
int AppInsertTextToWindow(HWND window, const char* text);
int AppLinkListAdd(void* link, const char* description);
int AppLinkQueryKind(void* link, int kind);
int AppLinkRunUpdate(HWND owner);
void* AppLinkGetUpdateList();
LONG_PTR AppLinkGetInstance();
int AppLinkQueryState(void* link);
int AppLinkParseName(const char* name, char* part1, char* part2, char* part3);
int AppLinkFormatName(char* name, const char* part1, const char* part2, const char* part3);
void* AppLinkCreateSource(void* textBlock, void* dataProc, void* closeProc);
int AppLinkClose(void* link);
int AppLinkIsConnected(void* link);
DWORD AppLinkGetToken(void* link);
void* AppLinkDuplicate(void* link);
int AppLinkGetNames(void* link, char* part1, char* part2, char* part3);
int AppLinkConnect(void* link, const char* part1, const char* part2, const char* part3);
int AppLinkUpdateNow(void* link);
int AppDocSavedHook(void* document);
int AppAttachFree(void* presentation);
HGLOBAL AppAttachGetBlock(void* presentation);
int AppAttachLoadBlock(void* presentation, HGLOBAL block);
int AppAttachDetach(void* button, const char* message);
int AppAttachWrite(void* stream, void* owner);
// Skips the records of an attached module (701-706) that come next; the
// module itself is never set.
struct IOStream;
int AppAttachRead(IOStream* stream, void* owner);
int AppTermHook();
int AppDebugBreak();
void AppBoxHook(int after);
void PathSplitHook(const char* path, char* drive, char* dir, char* name, char* ext);
