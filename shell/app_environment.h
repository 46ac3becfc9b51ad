// The environment the player runs in: language code and id, code page,
// program and personal directories, display metrics, the floating-point
// mask, drive and directory helpers, the millisecond counter and the
// optional help-bridge variant.
#pragma once

#include "platform/win32.h"

struct UIMetrics {
    INT aspectX, aspectY;
    INT pixelsPerInchX, pixelsPerInchY;
    INT pixelsPerMetreX, pixelsPerMetreY;
    INT screenWidth, screenHeight;
    INT planes, bitsPerPixel;
    INT dialogBaseX, dialogBaseY, dialogBaseX2;
    INT captionHeight, menuHeight;
    INT vScrollWidth, hScrollHeight;
    INT borderWidth, borderHeight;
    INT squareScrollWidth, squareScrollHeight;
    INT scaledCaptionHeight;
};
extern UIMetrics g_uiMetrics;

char* IntlGetLangCode();
// Sets the two-letter code (start-up, from the registry or the command line).
void IntlSetLangCode(const char* code);
char* IntlSubstLangCode(char* fileName, const char* code);
WORD IntlGetLanguageId();
// The id of a three-letter language code ("" and unknown codes give 1).
WORD IntlLanguageIdFromCode(const char* code);
UINT IntlGetCodePage();
UINT UtilMaskFPExceptions();
int AppSetExtLibPath(const char* text);
int PathGetProgramDir(char* buffer);
void PathGetPersonalDir(char* buffer);
void UIMeasureDisplay();
int UtilDriveReady(const char* path);
int UtilSetCurrentDir(const char* path);
BOOL UIGetOpenFileName(OPENFILENAMEA* request);
BOOL UIGetSaveFileName(OPENFILENAMEA* request);
DWORD UIFileDlgError(DWORD value);
DWORD UtilTickCount();
LONG_PTR AppSetPaletteNotify(LONG_PTR value);
LRESULT AppPaletteNotify();
int AppMoveDlgForHelp(const RECT* rect);
int AppLoadHelpVariant(LONG_PTR a, LONG_PTR b);
void AppFreeHelpVariant();
int AppScaledCaption(int flag);
// The window that receives message 783 and owns the shell's boxes.
void AppSetMainWindow(HWND window);
HWND AppMainWindow();

// Native helpers carried without a caller in the player.
// The country information record: 44 bytes, country and code page first.
struct AppCountryInfo {
    ULONG country;
    ULONG codePage;
    ULONG dateFormat;
    char currency[5];
    char thousands[2];
    char decimal[2];
    char dateSeparator[2];
    char timeSeparator[2];
    BYTE currencyFormat;
    BYTE currencyDecimals;
    BYTE timeFormat;
    USHORT reserved1[2];
    char dataSeparator[2];
    USHORT reserved2[5];
};
static_assert(sizeof(AppCountryInfo) == 44);
int AppQueryCountryInfo();
const AppCountryInfo* AppCountryInfoRecord();
ULONG AppGetCountryCodePage();
ULONG AppGetCountryCode();
void* AppGiveSharedMem(HWND window);
int AppFreeMem(void* address);
void AppPatchSysMenuTabs(HWND frame);
// Spin buttons of the native toolkit: a control of this class answers the
// native messages below. SPBM_QUERYVALUE takes a LONG* in wParam and, in
// lParam, the storage size (0: numeric) and an update flag, and answers
// nonzero on success; SPBM_SETLIMITS takes upper, lower; SPBM_SETCURRENTVALUE
// the value.
inline constexpr char APP_SPINBUTTON_CLASS[] = "SpinButton";
constexpr UINT SPBM_QUERYVALUE = 0x0205;
constexpr UINT SPBM_SETLIMITS = 0x0207;
constexpr UINT SPBM_SETCURRENTVALUE = 0x0208;
constexpr WORD SPBQ_UPDATEIFVALID = 0;
constexpr WORD SPBQ_ALWAYSUPDATE = 1;
constexpr WORD SPBQ_DONOTUPDATE = 3;
void AppSpinSetValue(HWND dialog, int item, LONG value);
LONG AppSpinQueryValue(HWND dialog, int item);
void AppSpinSetLimits(HWND dialog, int item, LONG upper, LONG lower);
int AppSetMaxFiles(int count);
void AppClearSyncPaint(HWND window);
void AppSetOwner(HWND window, HWND owner);
int AppLogoEnabled();
