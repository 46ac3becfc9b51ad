// What the two halves of the help bridge share: the settings read at load
// time, the help-instance records, and the message boxes. The few marked
// HX_EXPORT are exported for the tests as well.
#pragma once

#include "libs/helpbridge/helpbridge.h"

#include <cstdint>
#include <functional>
#include <string>

#define HX_EXPORT __attribute__((visibility("default")))

struct HelpInstanceData {
    uint16_t size = sizeof(HelpInstanceData);
    HWND hwndHelpInstance = nullptr;
    HWND prevObjcom = nullptr;
    HWND hwndCoverClient = nullptr;
    HWND hwndCoverpage = nullptr;
    uint32_t informCount = 0;
    uint32_t informCommand = 0;
    uint16_t informWords[256] = {}; // 1-based: words 1 to 255
    uint32_t cxScreen = 0, cyScreen = 0;
    uint32_t coverX = 0, coverY = 0, coverWidth = 0, coverHeight = 0;
    uint32_t tocX = 0, tocY = 0, tocWidth = 0, tocHeight = 0;
    WNDPROC oldCoverProc = nullptr;
    WNDPROC oldInstanceProc = nullptr;
    uint32_t closeGroup = 0;
    int floatingCover = 0;
    int keepVisible = 1;
    int firstAdjust = 0;
    int32_t cascade[16] = {};
    uint32_t informTotal = 0; // values announced by the current request
};

struct HxSettings {
    int debugMode = 0;
    int fileInPanelName = 1;
};

HX_EXPORT HxSettings& HxGetSettings();
// Reads the "VRHELPCO" environment variable (at load; tests again).
HX_EXPORT void HxReadSettings();

HX_EXPORT HelpInstanceData* HxFindInstanceData(HWND helpInstance);
HelpInstanceData* HxFindCoverData(HWND coverPage);
void HxAppendInstanceData(HelpInstanceData* data);
void HxFreeInstanceData(HelpInstanceData* data);
// The record attached to a communication window of ours, else null.
HX_EXPORT HelpInstanceData* HxObjcomData(HWND window);

HWND HxCreateHelpInstance(HWND window, const char* libraryNames, const char* title);
void HxMessage(const std::string& text);
void HxAssertFailed(const char* condition, const char* source, unsigned line);
void HxPostCommand(const std::string& className, uint16_t commandId, uint32_t parameter);
// Where HxMessage goes instead of a message box (tests); empty: the box.
HX_EXPORT void HxSetMessageSink(std::function<void(const std::string&)> sink);

// The option string of a help file's object reference, applied to a record.
HX_EXPORT void HxReadOptions(HelpInstanceData& data, HWND helpInstance, const char* options);

LRESULT OnlineInfoControlProc(HWND window, UINT message, WPARAM p1, LPARAM p2);
LRESULT coverpagesubclassproc(HWND window, UINT message, WPARAM p1, LPARAM p2);
LRESULT helpinstancesubclassproc(HWND window, UINT message, WPARAM p1, LPARAM p2);

#define HX_ASSERT(condition)                                                                       \
    ((condition) ? (void)0 : HxAssertFailed(#condition, "vrhelpdir\\vrhelpco", __LINE__))
