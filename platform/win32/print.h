// Print jobs on printer device contexts, the device-mode block, and the
// print queues behind them.
//
// A printer DC draws each page into its raster page at the printer's
// resolution; EndPage places that page on a cairo PDF or PostScript
// surface. A document whose output is a file name is written there (".ps"
// or ".eps" gives PostScript, anything else PDF); without an output the
// document is sent as PDF to the DC's print queue through CUPS at EndDoc.
#pragma once

#include "platform/win32/gdi.h"

#include <string>
#include <vector>

inline constexpr int CCHDEVICENAME = 32;
inline constexpr int CCHFORMNAME = 32;

// The Win32 device-mode header (128 bytes); driver data may follow it.
#pragma pack(push, 2)
struct DEVMODEA {
    char dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    int16_t dmOrientation;
    int16_t dmPaperSize;
    int16_t dmPaperLength;
    int16_t dmPaperWidth;
    int16_t dmScale;
    int16_t dmCopies;
    int16_t dmDefaultSource;
    int16_t dmPrintQuality;
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
    int16_t dmCollate;
    char dmFormName[CCHFORMNAME];
    BYTE dmReserved[26];
};
#pragma pack(pop)
static_assert(sizeof(DEVMODEA) == 128);

inline constexpr DWORD DM_ORIENTATION = 0x1;
inline constexpr DWORD DM_PAPERSIZE = 0x2;
inline constexpr DWORD DM_SCALE = 0x10;
inline constexpr DWORD DM_COPIES = 0x100;
inline constexpr DWORD DM_DEFAULTSOURCE = 0x200;
inline constexpr DWORD DM_PRINTQUALITY = 0x400;
inline constexpr DWORD DM_COLOR = 0x800;
inline constexpr DWORD DM_DUPLEX = 0x1000;
inline constexpr DWORD DM_YRESOLUTION = 0x2000;
inline constexpr DWORD DM_COLLATE = 0x8000;
inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMPAPER_LETTER = 1;
inline constexpr int16_t DMPAPER_LEGAL = 5;
inline constexpr int16_t DMPAPER_A4 = 9;

struct DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput; // a file name, or null for the DC's queue
    LPCSTR lpszDatatype;
    DWORD fwType;
};

using ABORTPROC = BOOL (*)(HDC dc, int error);
inline constexpr int SP_ERROR = -1;
inline constexpr int SP_APPABORT = -2;

int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
int SetAbortProc(HDC dc, ABORTPROC proc);

// The Win32 level-2 printer description.
struct PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    DEVMODEA* pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x2;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x4;
inline constexpr DWORD PRINTER_STATUS_PAUSED = 0x1;
inline constexpr DWORD PRINTER_STATUS_ERROR = 0x2;
inline constexpr DWORD PRINTER_STATUS_PRINTING = 0x400;
inline constexpr DWORD PRINTER_STATUS_IDLE = 0x4000;

namespace platform::print {

// A print queue as CUPS describes it.
struct Queue {
    std::string name;
    std::string uri;       // device or printer URI
    std::string makeModel; // "printer-make-and-model", the driver name
    std::string info;      // "printer-info", the comment
    std::string location;  // "printer-location"
    int state = 3;         // IPP printer-state: 3 idle, 4 processing, 5 stopped
    int jobs = 0;
    bool isDefault = false;
};

// The queues the user profile names by URI (application "PM_SPOOLER_QUEUE":
// key queue name, value an ipp:// or ipps:// printer URI), then those CUPS
// lists: the scheduler's queues and printers announced over DNS-SD.
std::vector<Queue> Queues();
bool FindQueue(const std::string& name, Queue* out);
// The CUPS default queue's name, or "".
std::string DefaultQueueName();

// Sends a finished PDF or PostScript file to a queue as one job; false
// with `error` set when the queue is unknown or refuses it.
bool SubmitFile(const std::string& queue, const std::string& path, const std::string& title,
                bool postscript, std::string* error);

// The last error text of the print path on this thread (StartDoc, EndDoc).
const std::string& LastError();

} // namespace platform::print
