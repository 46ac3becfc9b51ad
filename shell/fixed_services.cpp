// Fixed-result entries. Each answers what a service that is never there
// would answer: no outline, no link, nothing attached, nothing inserted.
#include "shell/fixed_services.h"

#include "shell/record_stream.h"

DWORD UIGetGlyphOutline(HDC, UINT, UINT, void*, DWORD, void*, const void*) { return 0; }
int AppTextInitHook() { return 0; }
int AppShowClassPrologue() { return 0; }
int AppShowClassEpilogue() { return 0; }
int AppSendIMEMessage(HWND, LPARAM) { return 0; }
int AppQueryInsertText(HWND, char*) { return 0; }
int AppInsertTextToWindow(HWND, const char*) { return 0; }
int AppLinkListAdd(void*, const char*) { return 0; }
int AppLinkQueryKind(void*, int) { return 0; }
int AppLinkRunUpdate(HWND) { return 0; }
void* AppLinkGetUpdateList() { return nullptr; }
LONG_PTR AppLinkGetInstance() { return 0; }
int AppLinkQueryState(void*) { return 0; }
int AppLinkParseName(const char*, char*, char*, char*) { return 0; }
int AppLinkFormatName(char*, const char*, const char*, const char*) { return 0; }
void* AppLinkCreateSource(void*, void*, void*) { return nullptr; }
int AppLinkClose(void*) { return 0; }
int AppLinkIsConnected(void*) { return 0; }
DWORD AppLinkGetToken(void*) { return 0; }
void* AppLinkDuplicate(void*) { return nullptr; }
int AppLinkGetNames(void*, char*, char*, char*) { return 0; }
int AppLinkConnect(void*, const char*, const char*, const char*) { return 0; }
int AppLinkUpdateNow(void*) { return 0; }
int AppDocSavedHook(void*) { return 0; }
int AppAttachFree(void*) { return 0; }
HGLOBAL AppAttachGetBlock(void*) { return nullptr; }
int AppAttachLoadBlock(void*, HGLOBAL) { return 0; }
int AppAttachDetach(void*, const char*) { return 0; }
int AppAttachWrite(void*, void*) { return 0; }
int AppTermHook() { return 0; }
int AppDebugBreak() { return 0; }
void AppBoxHook(int) {}
void PathSplitHook(const char*, char*, char*, char*, char*) {}

int AppAttachRead(IOStream* stream, void*) {
    for (;;) {
        WORD raw = 0;
        BOOL continued = FALSE;
        if (IOPeekRecType(stream, &raw, &continued) != 0)
            return 0;
        WORD type = WORD(raw & ~(IO_REC_CONTINUED | IO_REC_LONG));
        if (type < 701 || type > 706)
            return 0;
        if (IOGetRecType(stream, &type) != 0 || IOSkipRec(stream) != 0)
            return 0;
    }
}
