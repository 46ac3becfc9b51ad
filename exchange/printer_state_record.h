// The program-wide printing state record, shared by the modules of the
// printing code (printer state, driver settings, print jobs).
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>

inline constexpr int PRN_QUEUE_SIZE = 33;

struct PrnState {
    char queue[PRN_QUEUE_SIZE] = {};
    char driver[36] = {};
    char port[32] = {};
    char driverFile[36] = {};
    int useDefault = 1;
    int resolved = 0;
    char documentTitle[81] = {};
    char outputName[255] = {};
    int driverModule = 0; // 1 while the set-up entry is bound
    DEVMODEA* devMode = nullptr;
    int devModeSize = 0;
    int16_t orientation = 0;
    int setupKind = 0;
    WORD caps = 0;
    int cancelled = 0;
    HDC portrait = nullptr;
    HDC landscape = nullptr;
    HDC printDC = nullptr;
    int landscapeSwaps = 0;
    int portraitSwaps = 0;
};

PrnState& PrnStateRecord();
// Frees the cached device-mode block.
void PrnDropDevMode();

// Copies `text` into `out` (at most `size` bytes with the ending 0).
void PrnCopyText(char* out, size_t size, const std::string& text);
// Resource string `id` of the language library, or `fallback` without one.
std::string PrnLoadText(UINT id, const char* fallback);
