// The error queue and the message string tables.
//
// The queue holds the last 8 posted errors (entry 0 the oldest); a post to
// a full queue drops the oldest. Argument strings are copied into a 2040
// byte pool whose byte 0 is always an empty string; the pool starts again
// when an error is posted to an empty queue, so arguments live only as
// long as the errors queued with them. Showing takes the newest entry and
// drops the rest.
//
// String tables (resource type 502) are NUL-terminated strings ended by a
// byte 0xFF or by the end of the resource; string n is the n-th, from 0.
// Loaded tables are reference counted; the text block and its offset index
// live in the second heap.
#include "shell/error_queue.h"

#include "shell/debug_trace.h"
#include "shell/fixed_services.h"
#include "shell/memory_manager.h"
#include "shell/string_utils.h"

#include <cstdio>
#include <cstring>

namespace {

struct StrTable {
    WORD count = 0;       // strings readable through the index
    WORD stored = 0;      // strings the block holds
    WORD references = 0;
    char* text = nullptr;
    WORD* index = nullptr;
};

constexpr WORD kMaxTable = 600;
constexpr int kWorkSize = 4097;
constexpr int kMessageSize = 4096;

struct ShowBuffers {
    char work[3][kWorkSize] = {};
    char caption[kWorkSize] = {};
};

struct State {
    ErrEntry queue[ERR_QUEUE_SIZE] = {};
    WORD count = 0;
    char pool[ERR_POOL_SIZE] = {};
    WORD fill = 1;
    StrTable tables[kMaxTable + 1];
    // Kept for the whole run; module buffers rather than heap blocks, so
    // that they outlive any heap and a show never fails for want of them.
    // The second set is for an error posted while a box is up.
    ShowBuffers shows[2];
    int showing = 0;
    HMODULE resources = nullptr;
    HMODULE program = nullptr;
    HWND mainWindow = nullptr;
    ErrBoxProc box = nullptr;
    ErrTopDialogProc topDialog = nullptr;
};
State g;

struct CodeRange {
    WORD first, last, table, count;
};
constexpr CodeRange kRanges[] = {
    {9401, 9441, 4, 41},    {9442, 9481, 5, 40},    {9482, 9521, 6, 40},
    {9522, 9548, 7, 27},    {9549, 9571, 8, 23},    {9572, 9601, 24, 29},
    {9602, 9666, 9, 64},    {9667, 9687, 10, 21},   {9688, 9717, 11, 29},
    {9718, 9748, 12, 30},   {9749, 9774, 13, 25},   {9775, 9800, 14, 25},
    {9801, 9826, 15, 25},   {9827, 9877, 16, 50},   {9878, 9903, 17, 25},
    {9904, 9929, 18, 25},   {9930, 10030, 19, 100}, {10031, 10041, 20, 10},
    {10042, 10067, 21, 25}, {10068, 10093, 22, 25}, {10094, 10124, 25, 30},
    {10125, 10155, 43, 30},
};

// File and record-stream failures get the text of 9570 appended.
bool wantsFileHint(WORD code) {
    switch (code) {
    case 9472: case 9602: case 9613: case 9667: case 9668: case 9669: case 9670:
    case 9671: case 9675: case 9677: case 9678: case 9679: case 9683: case 9685:
    case 9686: case 9687: case 9689: case 9719: case 9720: case 9721:
        return true;
    default:
        return false;
    }
}

void resetPool() {
    g.fill = 1;
    g.pool[0] = '\0';
}

const char* copyArgument(const char* s) {
    if (s == nullptr)
        return g.pool;
    int left = ERR_POOL_SIZE - 1 - int(g.fill);
    size_t len = left > 0 ? strnlen(s, size_t(left)) : 0;
    if (len == 0)
        return g.pool;
    char* at = g.pool + g.fill;
    memcpy(at, s, len);
    at[len] = '\0';
    g.fill = WORD(g.fill + len + 1);
    return at;
}

int defaultBox(HWND owner, const char* text, const char* caption, UINT style, DWORD) {
    if (caption[0] == '\1')
        ++caption;
    return DbgShowBox(owner, text, caption, style | MB_OK);
}

int showMessage(HWND owner, const char* message, WORD flags, WORD code, ShowBuffers& b,
                ErrBoxProc box) {
    UINT captionId = 9019, style = MB_ICONEXCLAMATION;
    if (flags & ERR_STOP) {
        captionId = 9020;
        style = MB_ICONSTOP;
    } else if (flags & ERR_PLAIN) {
        captionId = 9021;
        style = 0;
    } else if (flags & ERR_PLAIN2) {
        captionId = 9100;
        style = 0;
    }
    if (LoadStringA(g.resources, captionId, b.caption, kWorkSize - 1) == 0)
        strcpy(b.caption, " ");
    b.caption[0] = '\1';
    AppBoxHook(0);
    int result = box(owner, message, b.caption, style | MB_OK, 0x30000u + code);
    AppBoxHook(1);
    return result;
}

bool tableNumberValid(WORD table) {
    return table <= kMaxTable;
}

} // namespace

WORD ErrPostV(WORD flags, WORD code, int count, const char* const* strings) {
    if (g.count == ERR_QUEUE_SIZE) {
        memmove(&g.queue[0], &g.queue[1], sizeof(ErrEntry) * (ERR_QUEUE_SIZE - 1));
        g.count = ERR_QUEUE_SIZE - 1;
    }
    if (g.count == 0)
        resetPool();
    ErrEntry& e = g.queue[g.count++];
    if (count < 0)
        count = 0;
    if (count > ERR_MAX_ARGS)
        count = ERR_MAX_ARGS;
    e.code = code;
    e.flags = WORD(flags & 0xFF00);
    e.count = BYTE(count);
    for (int i = 0; i < ERR_MAX_ARGS; ++i)
        e.args[i] = i < count ? copyArgument(strings ? strings[i] : nullptr) : g.pool;
    return code;
}

WORD ErrPost(WORD flags, WORD code) {
    return ErrPostV(flags, code, 0, nullptr);
}

WORD ErrPostStr(WORD flags, WORD code, const char* s1) {
    const char* a[] = {s1};
    return ErrPostV(flags, code, 1, a);
}

WORD ErrPostStr2(WORD flags, WORD code, const char* s1, const char* s2) {
    const char* a[] = {s1, s2};
    return ErrPostV(flags, code, 2, a);
}

WORD ErrPostStr3(WORD flags, WORD code, const char* s1, const char* s2, const char* s3) {
    const char* a[] = {s1, s2, s3};
    return ErrPostV(flags, code, 3, a);
}

WORD ErrPostStr4(WORD flags, WORD code, const char* s1, const char* s2, const char* s3,
                 const char* s4) {
    const char* a[] = {s1, s2, s3, s4};
    return ErrPostV(flags, code, 4, a);
}

int ErrPeekQueue(int index, WORD* code, WORD* flags) {
    if (index >= 0 && index < g.count) {
        if (code)
            *code = g.queue[index].code;
        if (flags)
            *flags = g.queue[index].flags;
    }
    return g.count;
}

const ErrEntry* ErrQueueEntry(int index) {
    return (index >= 0 && index < g.count) ? &g.queue[index] : nullptr;
}

void ErrClearQueue() {
    g.count = 0;
}

int ErrShowLast() {
    return ErrShowLastEx(g.mainWindow);
}

int ErrShowLastFor(HWND owner) {
    return ErrShowLastEx(owner);
}

int ErrShowLastOwned() {
    HWND top = g.topDialog ? g.topDialog() : nullptr;
    return ErrShowLastEx(top ? top : g.mainWindow);
}

int ErrFormat(char* out, int size, const char* text, int count, const char* const* args) {
    if (size <= 0)
        return 0;
    int o = 0, next = 0;
    auto put = [&](char c) {
        if (o < size - 1)
            out[o++] = c;
    };
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* a = next < count && args[next] ? args[next] : "";
            ++next;
            while (*a)
                put(*a++);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else {
            put(*p);
        }
    }
    out[o] = '\0';
    return o;
}

namespace {
int showEntry(HWND owner, const ErrEntry& entry, ShowBuffers& b, ErrBoxProc box) {
    WORD code = entry.code == 10030 ? 9967 : entry.code;
    char* text = b.work[0];
    text[0] = '\0';
    if (!ErrLoadMessage(g.resources, code, text, kMessageSize)) {
        char unknown[48];
        snprintf(unknown, sizeof unknown, "Unknown error code: %u", unsigned(code));
        if (DbgShowBox(g.mainWindow, unknown, "Internal Error", MB_ICONEXCLAMATION) == 0)
            MessageBeep(0);
        return 1;
    }
    char* message = b.work[1];
    ErrFormat(message, kMessageSize, text, entry.count, entry.args);
    if (wantsFileHint(code)) {
        int used = int(strlen(message));
        int room = kMessageSize - used;
        if (room > 1) {
            b.work[2][0] = '\0';
            ErrLoadMessage(g.resources, 9570, b.work[2], room);
            StrCopyN(message + used, b.work[2], WORD(room - 1));
        }
    }
    int result = showMessage(owner, message, entry.flags, code, b, box);
    if (result == 0) {
        char oom[256] = "", warning[256] = "";
        LoadStringA(g.program, 2, oom, sizeof oom);
        LoadStringA(g.program, 1, warning, sizeof warning);
        if (DbgShowBox(g.mainWindow, oom[0] ? oom : "Out of Memory",
                       warning[0] ? warning : "Warning", MB_ICONEXCLAMATION) == 0)
            MessageBeep(0);
    }
    g.count = 0;
    return result;
}
} // namespace

int ErrShowLastEx(HWND owner) {
    if (g.count == 0)
        return 0;
    ErrEntry entry = g.queue[g.count - 1];
    g.count = 0;
    // A box that fails while it is up (its dialog cannot be made) posts an
    // error of its own; shown through the same box it would fail again,
    // without end. That one goes to the plain box instead.
    if (g.showing >= 2)
        return 0;
    ShowBuffers& b = g.shows[g.showing];
    const ErrBoxProc box = g.box && g.showing == 0 ? g.box : defaultBox;
    ++g.showing;
    const int result = showEntry(owner, entry, b, box);
    --g.showing;
    return result;
}

int ErrMapCode(WORD* code, WORD* table, WORD* count) {
    for (const CodeRange& r : kRanges) {
        if (*code >= r.first && *code <= r.last) {
            *code = WORD(*code - r.first);
            if (table)
                *table = r.table;
            if (count)
                *count = r.count;
            return 1;
        }
    }
    return 0;
}

int ErrLoadMessage(HMODULE module, WORD code, char* buffer, int size) {
    if (size <= 0)
        return 0;
    WORD index = code, table = 0, count = 0;
    if (ErrMapCode(&index, &table, &count)) {
        int loaded = ErrLoadStrTable(module, table, count);
        ErrCopyTableStr(table, index, size, buffer);
        if (loaded)
            ErrReleaseStrTable(table);
        return 1;
    }
    buffer[0] = '\0';
    return LoadStringA(module, code, buffer, size);
}

int ErrLoadStrTable(HMODULE module, WORD table, WORD count) {
    if (!tableNumberValid(table))
        return 0;
    StrTable& t = g.tables[table];
    if (t.text != nullptr) {
        ++t.references;
        // Never more than the block holds: the index has only that many.
        t.count = count < t.stored ? count : t.stored;
        return 1;
    }
    const BYTE* data = nullptr;
    DWORD size = 0;
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(table), pgtResourceType(RT_STRTABLE_ID));
    if (res == nullptr) {
        DbgMessage("Couldn't find table %d", int(table));
    } else {
        size = SizeofResource(module, res);
        data = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
        if (data == nullptr)
            size = 0;
    }
    return ErrInstallStrTable(table, data, size);
}

int ErrInstallStrTable(WORD table, const BYTE* data, DWORD size) {
    if (!tableNumberValid(table))
        return 0;
    StrTable& t = g.tables[table];
    if (t.text != nullptr)
        return 0;
    // One byte more than the resource, so that a last string without its
    // NUL still ends inside the block.
    char* block = static_cast<char*>(MMAllocTemp(size + 1, 1));
    if (block == nullptr)
        return 0;
    if (size)
        memcpy(block, data, size);
    // Offsets are 16-bit: strings past 64 KB are not reachable.
    DWORD limit = size < 0xFFFF ? size : 0xFFFF;
    DWORD end = 0;
    WORD strings = 0;
    for (; end < limit && BYTE(block[end]) != 0xFF; ++end)
        if (block[end] == '\0' && strings < 0xFFFF)
            ++strings;
    WORD* index = strings ? static_cast<WORD*>(MMAllocTemp(sizeof(WORD) * strings, 1)) : nullptr;
    if (index == nullptr) {
        MMFreeTemp(block);
        return 0;
    }
    WORD n = 0;
    index[n++] = 0;
    for (DWORD i = 0; i < end && n < strings; ++i)
        if (block[i] == '\0')
            index[n++] = WORD(i + 1);
    t.text = block;
    t.index = index;
    t.stored = t.count = strings;
    t.references = 1;
    return 1;
}

void ErrReleaseStrTable(WORD table) {
    if (!tableNumberValid(table))
        return;
    StrTable& t = g.tables[table];
    if (t.references == 0)
        return;
    if (--t.references == 0) {
        MMFreeTemp(t.text);
        MMFreeTemp(t.index);
        t.text = nullptr;
        t.index = nullptr;
        t.count = t.stored = 0;
    }
}

const char* ErrGetTableStr(WORD table, WORD n) {
    if (!tableNumberValid(table))
        return "";
    const StrTable& t = g.tables[table];
    if (t.text == nullptr || n >= t.count)
        return "";
    return t.text + t.index[n];
}

char* ErrCopyTableStr(WORD table, WORD n, int size, char* buffer) {
    if (size <= 0)
        return buffer;
    StrCopyN(buffer, ErrGetTableStr(table, n), WORD(size - 1));
    return buffer;
}

char* ErrAllocTableStr(WORD table, WORD n) {
    char* block = static_cast<char*>(MMAllocTemp(255, 1));
    return block ? ErrCopyTableStr(table, n, 255, block) : nullptr;
}

char* ErrAllocString(UINT id) {
    char* block = static_cast<char*>(MMAllocTemp(255, 1));
    if (block)
        LoadStringA(g.resources, id, block, 255);
    return block;
}

char* ErrAllocMessage(WORD code) {
    char* block = static_cast<char*>(MMAllocTemp(kMessageSize, 1));
    if (block)
        ErrLoadMessage(g.resources, code, block, kMessageSize);
    return block;
}

void ErrFreeString(char* block) {
    MMFreeTemp(block);
}

void ErrSetModules(HMODULE resources, HMODULE program) {
    g.resources = resources;
    g.program = program;
}

HMODULE ErrResourceModule() {
    return g.resources;
}

void ErrSetMainWindow(HWND window) {
    g.mainWindow = window;
}

void ErrSetBoxProc(ErrBoxProc proc) {
    g.box = proc;
}

void ErrSetTopDialogProc(ErrTopDialogProc proc) {
    g.topDialog = proc;
}
