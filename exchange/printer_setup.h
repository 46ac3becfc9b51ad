// Printer selection and the printer's driver settings. The print queues are
// CUPS's; each queue's driver data (its job properties) is kept in the user
// profile ("VarloPrint", key queue + "." + driver name) and turned into a
// Win32-style device-mode block for the device-context calls.
#pragma once

#include "platform/win32.h"

#include <cstdint>

// The driver data that follows a device-mode block: byte count, version,
// device name, then the job properties.
struct PrnDriverData {
    int32_t cb;
    int32_t version;
    char deviceName[32];
    // Job property values by property id (index 0 unused).
    int32_t values[18];
    char formName[32];
};
inline constexpr int32_t PRN_DRIVER_VERSION = 0x0200;

// Job property ids.
enum PrnJobProperty : int {
    PRN_PROP_ORIENTATION = 1,
    PRN_PROP_RESOLUTION = 2,
    PRN_PROP_COLOR = 4,
    PRN_PROP_QUALITY = 5,
    PRN_PROP_PAPER = 6,
    PRN_PROP_SOURCE = 7,
    PRN_PROP_MEDIA_TYPE = 8,
    PRN_PROP_FORM = 10,
    PRN_PROP_DUPLEX = 13,
    PRN_PROP_COLLATE = 14,
    PRN_PROP_COPIES = 16,
    PRN_PROP_SCALE = 17,
};

// Modes of the device-mode calls.
inline constexpr int PRN_DM_SIZE = 0;
inline constexpr int PRN_DM_UPDATE = 1;
inline constexpr int PRN_DM_COPY = 2;
inline constexpr int PRN_DM_PROMPT = 4;
inline constexpr int PRN_DM_MODIFY = 8;

// Applies one answered job property to a device-mode block.
void PrnApplyJobProperty(DEVMODEA* dm, int property, int32_t value, const char* formName);

int PrnQueueDeviceMode(HWND window, DEVMODEA* out, const DEVMODEA* in, const char* queue, int mode);
using PrnDeviceModeEntry = int (*)(HWND window, HMODULE module, DEVMODEA* out, LPCSTR device,
                                   LPCSTR port, const DEVMODEA* in, LPCSTR profile, int mode);
int PrnExtDeviceMode(HWND window, HMODULE module, DEVMODEA* out, LPCSTR device, LPCSTR port,
                     const DEVMODEA* in, LPCSTR profile, int mode);
PrnDeviceModeEntry PrnBindDriverSetup(int* hasEntry, int* isExt);
DEVMODEA* PrnGetDevMode(PrnDeviceModeEntry* entry, int* hasExt, int* isExt);

// The printer chosen in a printer dialog.
struct PrnPrinterRecord {
    char queue[33];
    char driver[36];
    char port[32];
};
int PrnSelectPrinter(const PrnPrinterRecord* record);
// Change flags: 1 queue, 2 driver, 4 port.
int PrnSetPrinter(int kind, const char* queue, const char* port, const char* driver,
                  const char* name, int* changed);
int PrnSetupDialog(HWND owner);

int PrnEnumPrinters(DWORD flags, const char* server, DWORD level, BYTE* buffer, DWORD size,
                    DWORD* needed, DWORD* count);
int PrnGetDriverFile(char* buffer, int size);
void PrnGetPrinterTitle(char* buffer, int size);
void PrnGetPrinterDescription(char* buffer, int size);
void PrnTraceDevice(const char* colorLibrary);
int PrnGetDevTechnology(HDC dc);
