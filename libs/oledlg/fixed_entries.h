// Entries of the library's published surface that do no work: each leaves
// its arguments alone and returns at once with a fixed result, so that
// programs written against the whole surface load and link.
#pragma once

#include "libs/oledlg/oledlg.h"

extern "C" {

// Result 0 (none, nothing done).
HWND CreateHatchWindow(HWND parent, HINSTANCE instance);
// A width of 0 adds nothing when a caller enlarges a rectangle by it.
UINT GetHatchWidth(HWND hatch);
int OleDbgGetDbgLevel();
IStorage* OleStdCreateRootStorage(LPSTR name, DWORD mode);
IStorage* OleStdCreateStorageOnHGlobal(HANDLE memory, BOOL deleteOnRelease, DWORD mode);
IStorage* OleStdCreateTempStorage(BOOL useMemory, DWORD mode);
// The text buffer is not even terminated. Go by the returned length of 0, or put an empty string
// in the buffer before the call.
UINT OleStdGetAuxUserType(REFCLSID clsid, WORD form, LPSTR text, int size, HKEY key);
// 0 is not a valid clipboard format, so the result must not be handed on as one.
CLIPFORMAT OleStdGetDefaultFileFormatOfClass(REFCLSID clsid);
UINT OleStdGetUserTypeOfClass(REFCLSID clsid, LPSTR text, UINT size, HKEY key);
IStorage* OleStdOpenOrCreateRootStorage(LPSTR name, DWORD mode);
IStorage* OleStdOpenRootStorage(LPSTR name, DWORD mode);
UINT OleUIBusy(void* request);
// The answer is FALSE whatever the class, link state or format, so a caller offering conversions
// finds none.
BOOL OleUICanConvertOrActivateAs(REFCLSID clsid, BOOL isLinked, WORD format);
HRESULT OleUICanUnloadNow();
UINT OleUIChangeIcon(void* request);
UINT OleUIConvert(void* request);
UINT OleUIInsertObject(void* request);
HICON OleUIMetafilePictExtractIcon(HGLOBAL picture);
// FALSE is the sign that source and index still hold what the caller had in them; neither is
// cleared.
BOOL OleUIMetafilePictExtractIconSource(HGLOBAL picture, LPSTR source, UINT* index);
UINT OleUIMetafilePictExtractLabel(HGLOBAL picture, LPSTR label, UINT size, DWORD* wrap);
BOOL OleUIMetafilePictIconDraw(HDC dc, LPRECT rect, HGLOBAL picture, BOOL iconOnly);
// FALSE means that no class was registered, so creating a hatch window by class name cannot rely
// on this call.
BOOL RegisterHatchWindowClass(HINSTANCE instance);
int ResetOrigDC(HDC dc, int saved);
int SetDCToAnisotropic(HDC dc, LPRECT physical, LPRECT logical, LPRECT oldWindow,
                       LPRECT oldViewport);
int SetDCToDrawInHimetricRect(HDC dc, LPRECT pixels, LPRECT himetric, LPRECT oldWindow,
                              LPRECT oldViewport);
int XformHeightInHimetricToPixels(HDC dc, int height);
int XformHeightInPixelsToHimetric(HDC dc, int height);
int XformWidthInHimetricToPixels(HDC dc, int width);
int XformWidthInPixelsToHimetric(HDC dc, int width);

// No result.
void GetHatchRect(HWND hatch, LPRECT rect);
// No indent is kept between calls, so steps in and out need not balance.
void OleDbgIndent(int n);
void OleDbgPrint(int level, LPSTR prefix, LPSTR message, int indent);
void OleDbgPrintAlways(LPSTR prefix, LPSTR message, int indent);
void OleDbgPrintRect(int level, LPSTR prefix, LPSTR message, LPRECT rect);
void OleDbgPrintRectAlways(LPSTR prefix, LPSTR message, LPRECT rect);
void OleDbgPrintRefCnt(int level, LPSTR prefix, LPSTR message, LPVOID object, ULONG count);
void OleDbgPrintRefCntAlways(LPSTR prefix, LPSTR message, LPVOID object, ULONG count);
void OleDbgPrintScodeAlways(LPSTR prefix, LPSTR message, HRESULT code);
// The level is not remembered: after setting 3, OleDbgGetDbgLevel still answers 0.
void OleDbgSetDbgLevel(int level);
void OleUIDrawHandles(LPRECT rect, HDC dc, DWORD flags, UINT size, BOOL draw);
void OleUIDrawShading(LPRECT rect, HDC dc, DWORD flags, UINT width);
void OleUIMetafilePictIconFree(HGLOBAL picture);
void OleUIShowObject(LPCRECT rect, HDC dc, BOOL isLink);
// Both outputs keep their earlier values, so set embedding and file to defaults before the call.
void ParseCmdLine(LPSTR line, BOOL* embedding, LPSTR file);
void SetHatchRect(HWND hatch, LPRECT rect);
void SetHatchWindowSize(HWND hatch, LPRECT object, LPRECT clip, LPPOINT offset);
// The second rectangle is not filled. The single-value conversions above at least hand back 0,
// while here the destination keeps its old contents, so initialise it if it is read later.
void XformRectInHimetricToPixels(HDC dc, LPRECT himetric, LPRECT pixels);
void XformRectInPixelsToHimetric(HDC dc, LPRECT pixels, LPRECT himetric);
void XformSizeInHimetricToPixels(HDC dc, LPSIZE himetric, LPSIZE pixels);
void XformSizeInPixelsToHimetric(HDC dc, LPSIZE pixels, LPSIZE himetric);

// Not implemented.
HRESULT OleStdCreateDbAlloc(ULONG reserved, void** allocator);
// No lock count is kept, so a TRUE needs no matching FALSE.
HRESULT OleUILockLibrary(BOOL lock);

} // extern "C"
