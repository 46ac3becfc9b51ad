// The entries that only return their fixed result.
#include "libs/oledlg/fixed_entries.h"

extern "C" {

// Parameters stay unnamed throughout because no body reads one; a null handle or pointer gets the
// same answer as a good one.
HWND CreateHatchWindow(HWND, HINSTANCE) {
    return nullptr;
}

UINT GetHatchWidth(HWND) {
    return 0;
}

int OleDbgGetDbgLevel() {
    return 0;
}

// No storage is made, so the caller has no interface to release, and null is the whole report: no
// error code goes with it.
IStorage* OleStdCreateRootStorage(LPSTR, DWORD) {
    return nullptr;
}

IStorage* OleStdCreateStorageOnHGlobal(HANDLE, BOOL, DWORD) {
    return nullptr;
}

IStorage* OleStdCreateTempStorage(BOOL, DWORD) {
    return nullptr;
}

UINT OleStdGetAuxUserType(REFCLSID, WORD, LPSTR, int, HKEY) {
    return 0;
}

CLIPFORMAT OleStdGetDefaultFileFormatOfClass(REFCLSID) {
    return 0;
}

UINT OleStdGetUserTypeOfClass(REFCLSID, LPSTR, UINT, HKEY) {
    return 0;
}

IStorage* OleStdOpenOrCreateRootStorage(LPSTR, DWORD) {
    return nullptr;
}

IStorage* OleStdOpenRootStorage(LPSTR, DWORD) {
    return nullptr;
}

UINT OleUIBusy(void*) {
    return 0;
}

BOOL OleUICanConvertOrActivateAs(REFCLSID, BOOL, WORD) {
    return 0;
}

// As an HRESULT, 0 is S_OK, so a caller testing with SUCCEEDED reads this as a yes, unlike the
// E_NOTIMPL entries at the end.
HRESULT OleUICanUnloadNow() {
    return 0;
}

// No dialog opens and the request is not read, so its size field is not checked the way
// DlgValidateRequest checks one.
UINT OleUIChangeIcon(void*) {
    return 0;
}

UINT OleUIConvert(void*) {
    return 0;
}

UINT OleUIInsertObject(void*) {
    return 0;
}

HICON OleUIMetafilePictExtractIcon(HGLOBAL) {
    return nullptr;
}

BOOL OleUIMetafilePictExtractIconSource(HGLOBAL, LPSTR, UINT*) {
    return 0;
}

UINT OleUIMetafilePictExtractLabel(HGLOBAL, LPSTR, UINT, DWORD*) {
    return 0;
}

BOOL OleUIMetafilePictIconDraw(HDC, LPRECT, HGLOBAL, BOOL) {
    return 0;
}

BOOL RegisterHatchWindowClass(HINSTANCE) {
    return 0;
}

int ResetOrigDC(HDC, int) {
    return 0;
}

// The mapping mode stays as it was and the old window and viewport are not reported, which leaves
// ResetOrigDC nothing to undo.
int SetDCToAnisotropic(HDC, LPRECT, LPRECT, LPRECT, LPRECT) {
    return 0;
}

int SetDCToDrawInHimetricRect(HDC, LPRECT, LPRECT, LPRECT, LPRECT) {
    return 0;
}

// The answer does not depend on the height: 2540 gives 0 just as 96 does. A caller that divides by
// the result has to test it first.
int XformHeightInHimetricToPixels(HDC, int) {
    return 0;
}

int XformHeightInPixelsToHimetric(HDC, int) {
    return 0;
}

int XformWidthInHimetricToPixels(HDC, int) {
    return 0;
}

int XformWidthInPixelsToHimetric(HDC, int) {
    return 0;
}

void GetHatchRect(HWND, LPRECT) {}

void OleDbgIndent(int) {}

void OleDbgPrint(int, LPSTR, LPSTR, int) {}

void OleDbgPrintAlways(LPSTR, LPSTR, int) {}

void OleDbgPrintRect(int, LPSTR, LPSTR, LPRECT) {}

void OleDbgPrintRectAlways(LPSTR, LPSTR, LPRECT) {}

void OleDbgPrintRefCnt(int, LPSTR, LPSTR, LPVOID, ULONG) {}

void OleDbgPrintRefCntAlways(LPSTR, LPSTR, LPVOID, ULONG) {}

void OleDbgPrintScodeAlways(LPSTR, LPSTR, HRESULT) {}

void OleDbgSetDbgLevel(int) {}

void OleUIDrawHandles(LPRECT, HDC, DWORD, UINT, BOOL) {}

void OleUIDrawShading(LPRECT, HDC, DWORD, UINT) {}

// The handle is not freed; the picture still belongs to the caller afterwards.
void OleUIMetafilePictIconFree(HGLOBAL) {}

void OleUIShowObject(LPCRECT, HDC, BOOL) {}

void ParseCmdLine(LPSTR, BOOL*, LPSTR) {}

void SetHatchRect(HWND, LPRECT) {}

void SetHatchWindowSize(HWND, LPRECT, LPRECT, LPPOINT) {}

void XformRectInHimetricToPixels(HDC, LPRECT, LPRECT) {}

void XformRectInPixelsToHimetric(HDC, LPRECT, LPRECT) {}

void XformSizeInHimetricToPixels(HDC, LPSIZE, LPSIZE) {}

void XformSizeInPixelsToHimetric(HDC, LPSIZE, LPSIZE) {}

// The output pointer is not even set to null, so the caller has to look at the HRESULT before
// using it.
HRESULT OleStdCreateDbAlloc(ULONG, void**) {
    return E_NOTIMPL;
}

HRESULT OleUILockLibrary(BOOL) {
    return E_NOTIMPL;
}

} // extern "C"
