// Debug flags, trace switches, trace lines and the timing log.
//
// The flags and switches are read once from the environment, before the
// memory manager exists. Trace lines go to the debugger output (standard
// error); only a timing report sets the write flag that also sends them to
// "DB.OUT" in the program directory (or the user's state directory when
// the program directory cannot be written). Each failure to open or write
// that file is reported once and turns file output off.
#include "shell/debug_trace.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/memory_manager.h"
#include "shell/string_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLineSize = 320;
constexpr int kLabelSize = 40;

struct Switch {
    const char* name;
    const char* description;
    DWORD value;
};

Switch g_switches[DBG_SWITCH_COUNT] = {
    {"PGDB_MENU_CMD", "Command id display.", 0},
    {"PGDB_COLORLIB", "Output printer color library.", 0},
    {"PGDB_FONTMATCH", "Font matching (Panose or INI file).", 0},
    {"PGDB_FORMATS", "Available clipboard formats.", 0},
    {"PGDB_LINKS", "OLE link information.", 0},
    {"PGDB_BMPCOMPRESSION", "Bitmap compression info.", 0},
    {"PGDB_FILEFORMAT", "Info about file format.", 0},
    {"PGDB_PAINTOBJECTS", "Show all objects when painted.", 0},
    {"PGDB_OLESERVER", "Info about OLE server activity.", 0},
    {"PGDB_SETPROPERTY", "Property Set commands (info box).", 0},
    {"PGDB_PALETTE", "Palette operations.", 0},
    {"PGDB_AUTOSAVE", "Autosave attempts and status.", 0},
    {"PGDB_SCRIPT", "Trace of VarloScript operations.", 0},
    {"PGDB_AUTHOR", "TeamView author name.", 0},
};

// One timing mark, as the log keeps it.
struct Mark {
    uint32_t sinceStart;
    uint32_t sincePrevious;
    char label[kLabelSize];
};
static_assert(sizeof(Mark) == 48);

struct State {
    FILE* file = nullptr;
    WORD writeFlag = 0;
    std::string filePath;
    DbgOutputProc output = nullptr;
    DbgBoxProc box = nullptr;
    int openCount = 0;
    HGLOBAL logMemory = nullptr;
    Mark* marks = nullptr;
    int markCount = 0;
    DWORD startTick = 0;
    DWORD previousMark = 0;
    SYSTEMTIME startTime = {};
};
State g;

} // namespace

DWORD dbg_detail::flags = 0;

namespace {

bool tracing() {
    return (dbg_detail::flags & DBG_TRACE_MASK) != 0;
}

bool directoryWritable(const std::string& dir) {
    return access(dir.c_str(), W_OK) == 0;
}

std::string stateDirectory() {
    std::string base;
    if (const char* x = getenv("XDG_STATE_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = getenv("HOME"); h && *h == '/')
        base = std::string(h) + "/.local/state";
    else
        return {};
    mkdir(base.c_str(), 0700);
    std::string dir = base + "/pgtview";
    mkdir(dir.c_str(), 0700);
    return dir;
}

std::string traceFilePath() {
    std::string dir = platform::programDirectory();
    if (!directoryWritable(dir))
        dir = stateDirectory();
    return dir.empty() ? std::string() : dir + "/DB.OUT";
}

void writeToFile(const char* text) {
    if (!g.writeFlag)
        return;
    if (g.file == nullptr && MMIsReady()) {
        g.writeFlag = 0;
        g.filePath = traceFilePath();
        g.file = g.filePath.empty() ? nullptr : fopen(g.filePath.c_str(), "w+b");
        if (g.file == nullptr)
            DbgMessage("Can't open %s", g.filePath.c_str());
        else
            g.writeFlag = 1;
    }
    if (g.file == nullptr)
        return;
    size_t len = strlen(text);
    if (fwrite(text, 1, len, g.file) < len || fflush(g.file) != 0) {
        DbgMessage("Failure writing to %s", g.filePath.c_str());
        fclose(g.file);
        g.file = nullptr;
        g.writeFlag = 0;
    }
}

int traceV(const char* format, va_list args) {
    if (!tracing())
        return 0;
    char line[kLineSize];
    vsnprintf(line, sizeof line, format, args);
    DbgOutput(line);
    writeToFile(line);
    return 1;
}

int traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
int traceLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = traceV(format, args);
    va_end(args);
    return r;
}

} // namespace

WORD DbgInit() {
    dbg_detail::flags = 0;
    if (const char* v = getenv("KYMDEBUG"))
        dbg_detail::flags = StrHexToUl(v, nullptr);
    for (Switch& s : g_switches) {
        const char* v = getenv(s.name);
        s.value = (v != nullptr && *v != '\0') ? 1 : 0;
    }
    return IntlGetLanguageId();
}

void DbgSetFlags(DWORD flags) {
    dbg_detail::flags = flags;
}

DWORD DbgGetSwitch(const char* name) {
    if (!tracing() || name == nullptr)
        return 0;
    for (const Switch& s : g_switches)
        if (strcmp(s.name, name) == 0)
            return s.value;
    return 0;
}

const char* DbgSwitchName(int i) {
    return (i >= 0 && i < DBG_SWITCH_COUNT) ? g_switches[i].name : nullptr;
}

const char* DbgSwitchDescription(int i) {
    return (i >= 0 && i < DBG_SWITCH_COUNT) ? g_switches[i].description : nullptr;
}

int DbgTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = traceV(format, args);
    va_end(args);
    return r;
}

void DbgPrint(const char* format, ...) {
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DbgOutput(line);
}

int DbgMessage(const char* format, ...) {
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return DbgShowBox(GetActiveWindow(), line, "", MB_OK | MB_SYSTEMMODAL);
}

void DbgTraceMs(const char* label, LONG milliseconds) {
    traceLine("%s %ld ms\r\n", label, long(milliseconds));
}

void DbgTraceElapsed(const char* label) {
    DbgTraceMs(label, LONG(DbgElapsed()));
}

DWORD DbgElapsed() {
    return GetTickCount() - g.startTick;
}

DWORD DbgTimeMark(const char* label) {
    DWORD now = DbgElapsed();
    DWORD difference = now - g.previousMark;
    if (g.marks != nullptr && g.markCount < DBG_MAX_MARKS) {
        Mark& m = g.marks[g.markCount++];
        m.sinceStart = now;
        m.sincePrevious = difference;
        StrCopyN(m.label, label ? label : "", kLabelSize - 1);
    } else {
        traceLine("%5ld / %5ld ms %s\r\n", long(difference), long(now), label ? label : "");
    }
    g.previousMark = now;
    return now;
}

DWORD DbgTimingBegin() {
    if (g.marks == nullptr) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Mark) * DBG_MAX_MARKS);
        Mark* marks = memory ? static_cast<Mark*>(GlobalLock(memory)) : nullptr;
        if (marks == nullptr) {
            if (memory)
                GlobalFree(memory);
            return 0;
        }
        g.logMemory = memory;
        g.marks = marks;
        GetLocalTime(&g.startTime);
        g.startTick = GetTickCount();
        g.previousMark = 0;
        g.markCount = 0;
    }
    ++g.openCount;
    return g.startTick;
}

void DbgTimingEnd() {
    if (g.marks == nullptr)
        return;
    --g.openCount;
    g.writeFlag = 1;
    traceLine("Timing started at %02d:%02d:%02d.%03d\r\n", g.startTime.wHour, g.startTime.wMinute,
              g.startTime.wSecond, g.startTime.wMilliseconds);
    for (int i = 0; i < g.markCount; ++i) {
        const Mark& m = g.marks[i];
        traceLine("%5ld / %5ld ms %.*s\r\n", long(m.sincePrevious), long(m.sinceStart),
                  kLabelSize, m.label);
    }
    DbgCloseFile();
    GlobalUnlock(g.logMemory);
    GlobalFree(g.logMemory);
    g.logMemory = nullptr;
    g.marks = nullptr;
    g.markCount = 0;
    g.openCount = 0;
}

void DbgPrintTime(const char* text) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char line[kLineSize];
    snprintf(line, sizeof line, "%s: %02d:%02d:%02d.%03d\r\n", text, t.wHour, t.wMinute, t.wSecond,
             t.wMilliseconds);
    DbgOutput(line);
}

int DbgAssert(const char* path, int line) {
    char text[kLineSize];
    snprintf(text, sizeof text, "File %s, Line %d", path ? path : "", line);
    traceLine("%s -> Assertion Failed!\n\r", text);
    int result = DbgShowBox(nullptr, text, "Assertion Failed!",
                            MB_ABORTRETRYIGNORE | MB_ICONSTOP | MB_SYSTEMMODAL);
    if (result == IDABORT)
        std::exit(3);
    if (result == IDRETRY)
        AppDebugBreak();
    return result;
}

void DbgFatal(const char* title, int line) {
    char text[32];
    snprintf(text, sizeof text, "Line %d", line);
    DbgShowBox(nullptr, text, title ? title : "", MB_OK | MB_SYSTEMMODAL);
    std::exit(3);
}

void DbgCloseFile() {
    if (g.file != nullptr)
        fclose(g.file);
    g.file = nullptr;
    g.writeFlag = 0;
}

void DbgSetOutputProc(DbgOutputProc proc) {
    g.output = proc;
}

void DbgSetBoxProc(DbgBoxProc proc) {
    g.box = proc;
}

void DbgOutput(const char* text) {
    if (g.output) {
        g.output(text);
        return;
    }
    fputs(text, stderr);
}

int DbgShowBox(HWND owner, const char* text, const char* caption, UINT style) {
    if (g.box)
        return g.box(owner, text, caption, style);
    return MessageBoxA(owner, text, caption, style);
}

const char* DbgTraceFilePath() {
    return g.filePath.c_str();
}

DWORD DbgGetSwitchValue(int i) {
    return (i >= 0 && i < DBG_SWITCH_COUNT) ? g_switches[i].value : 0;
}

namespace {

// Check boxes of the flags dialog and the bits each stands for.
constexpr struct {
    int id;
    DWORD bits;
} kFlagBoxes[] = {{101, 0x08},   {102, 0x10},    {103, 0x20},    {104, 0x40},
                  {105, 0x80},   {106, 0xFF00},  {107, 0x200},   {108, 0x4000},
                  {109, 0x10000}, {110, 0x20000}, {111, 0x40000}};

DWORD g_savedFlags = 0;

void showFlags(HWND dialog) {
    char text[16];
    snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(dbg_detail::flags));
    SetDlgItemTextA(dialog, 100, text);
}

} // namespace

INT_PTR DbgSwitchesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < DBG_SWITCH_COUNT; ++i) {
            SendDlgItemMessageA(dialog, 100, LB_ADDSTRING, 0, LPARAM(g_switches[i].name));
            if (g_switches[i].value == 1)
                SendDlgItemMessageA(dialog, 100, LB_SETSEL, TRUE, i);
        }
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1:
            for (int i = 0; i < DBG_SWITCH_COUNT; ++i)
                g_switches[i].value =
                    SendDlgItemMessageA(dialog, 100, LB_GETSEL, WPARAM(i), 0) > 0 ? 1 : 0;
            EndDialog(dialog, 1);
            return TRUE;
        case 2:
            EndDialog(dialog, 0);
            return TRUE;
        case 100:
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                LRESULT caret = SendDlgItemMessageA(dialog, 100, LB_GETCARETINDEX, 0, 0);
                if (caret >= 0 && caret < DBG_SWITCH_COUNT)
                    SetDlgItemTextA(dialog, 103, g_switches[caret].description);
            }
            return TRUE;
        case 101:
        case 102:
            SendDlgItemMessageA(dialog, 100, LB_SETSEL, LOWORD(wParam) == 101, -1);
            return TRUE;
        case 105:
            DialogBoxParamA(ErrResourceModule(), MAKEINTRESOURCEA(640), dialog, DbgFlagsDlgProc, 0);
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

INT_PTR DbgFlagsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        g_savedFlags = dbg_detail::flags;
        showFlags(dialog);
        for (const auto& box : kFlagBoxes)
            CheckDlgButton(dialog, box.id, (dbg_detail::flags & box.bits) ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == 1) {
            char text[33] = "";
            GetDlgItemTextA(dialog, 100, text, sizeof text);
            dbg_detail::flags = StrHexToUl(text, nullptr);
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (id == 2) {
            dbg_detail::flags = g_savedFlags;
            EndDialog(dialog, 0);
            return TRUE;
        }
        for (const auto& box : kFlagBoxes) {
            if (box.id == id && HIWORD(wParam) == BN_CLICKED) {
                if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
                    dbg_detail::flags |= box.bits;
                else
                    dbg_detail::flags &= ~box.bits;
                showFlags(dialog);
                return TRUE;
            }
        }
        break;
    }
    default:
        break;
    }
    return FALSE;
}

INT_PTR DbgSwitchesDialog(HWND owner) {
    return DialogBoxParamA(ErrResourceModule(), MAKEINTRESOURCEA(639), owner ? owner : AppMainWindow(),
                           DbgSwitchesDlgProc, 0);
}

INT_PTR DbgFlagsDialog(HWND owner) {
    return DialogBoxParamA(ErrResourceModule(), MAKEINTRESOURCEA(640), owner, DbgFlagsDlgProc, 0);
}
