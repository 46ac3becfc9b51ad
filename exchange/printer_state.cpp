// This module owns the program-wide printing state: the chosen print queue
// and the two information contexts opened on it (portrait and landscape).
// A context whose paper lies the other way gets its horizontal and vertical
// metrics exchanged by PrnGetDeviceCaps and the two escapes below, so the
// layout code never asks the driver to rotate.
//
// Queue names come from the user profile ("PM_SPOOLER", "QUEUE") or from
// PrnSetPrinterName; the platform makes a printer context for any name
// that is not "DISPLAY". Without a queue no context exists.
#include "exchange/printer_state.h"
#include "exchange/printer_state_record.h"

#include "shell/error_queue.h"

#include "platform/kernel/profile_store.h"

#include <algorithm>

#include <cstring>
#include <utility>

namespace {

constexpr int kQueueSize = PRN_QUEUE_SIZE;
// Bound through the function, whose static is built on its first call, so the reference is valid
// whatever order the modules are initialized in.
PrnState& g_state = PrnStateRecord();

// Only the two cached contexts can be swapped; another context, such as a job's own, gets its
// metrics unchanged.
bool swapped(HDC dc) {
    if (!dc)
        return false;
    return (dc == g_state.portrait && g_state.portraitSwaps) ||
           (dc == g_state.landscape && g_state.landscapeSwaps);
}

// Gives the partner of a paired index, in either direction: HORZRES becomes VERTRES and the
// reverse. An index outside the pairs, such as TECHNOLOGY, comes back as it is.
int swappedIndex(int index) {
    static constexpr std::pair<int, int> kPairs[] = {{HORZSIZE, VERTSIZE},
                                                     {HORZRES, VERTRES},
                                                     {LOGPIXELSX, LOGPIXELSY},
                                                     {PHYSICALWIDTH, PHYSICALHEIGHT},
                                                     {PHYSICALOFFSETX, PHYSICALOFFSETY}};
    for (auto [a, b] : kPairs) {
        if (index == a)
            return b;
        if (index == b)
            return a;
    }
    return index;
}

bool escapeSupported(HDC dc, int escape) {
    int query = escape;
    return Escape(dc, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), nullptr) > 0;
}

} // namespace

// Cuts the text to fit and always ends it: "Second" into 5 bytes gives "Seco". A zero size writes
// nothing, which also keeps size - 1 from wrapping.
void PrnCopyText(char* out, size_t size, const std::string& text) {
    if (!out || size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string PrnLoadText(UINT id, const char* fallback) {
    char buf[256] = {};
    if (HMODULE m = ErrResourceModule(); m && LoadStringA(m, id, buf, sizeof buf) > 0)
        return buf;
    return fallback;
}

PrnState& PrnStateRecord() {
    static PrnState state;
    return state;
}

// The block is freed as a BYTE array because driver data follows the structure, so code that sets
// devMode must allocate it with new BYTE[].
void PrnDropDevMode() {
    delete[] reinterpret_cast<BYTE*>(g_state.devMode);
    g_state.devMode = nullptr;
    g_state.devModeSize = 0;
    g_state.orientation = 0;
}

int PrnInitLibrary() {
    // Must come before the reset, which would overwrite the only pointer to the block.
    PrnDropDevMode();
    g_state = PrnState{};
    return 0;
}

// Contexts and block are released while the record still holds their handles; the assignment
// afterwards only restores the defaults.
void PrnTermLibrary() {
    PrnReleaseDCs();
    PrnDropDevMode();
    g_state = PrnState{};
}

// Handles given out earlier by PrnGetInfoDC are dead after this. Clearing resolved makes the next
// PrnResolvePrinter read the default queue anew.
void PrnReleaseDCs() {
    g_state.resolved = 0;
    if (g_state.landscape)
        DeleteDC(g_state.landscape);
    if (g_state.portrait)
        DeleteDC(g_state.portrait);
    g_state.landscape = g_state.portrait = nullptr;
    g_state.portraitSwaps = g_state.landscapeSwaps = 0;
    g_state.caps = 0;
}

int PrnGetDefaultQueue(char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    auto value =
        platform::ProfileStore::forFile(platform::ProfileFile::OS2User).get("PM_SPOOLER", "QUEUE");
    if (!value)
        return 0;
    size_t len = 0;
    // The stored value need not end in 0, so its size bounds the scan as well.
    while (len < value->size() && (*value)[len] != 0)
        ++len;
    // The separator goes before the length is cut to the buffer: "Office;" gives "Office" and 6.
    if (len > 0 && (*value)[len - 1] == ';')
        --len;
    if (len >= size_t(size))
        len = size_t(size) - 1;
    std::memcpy(buffer, value->data(), len);
    buffer[len] = '\0';
    return int(len);
}

// Reads the profile once and keeps the answer until PrnReleaseDCs. With no stored default the
// zeroed name leaves the queue empty and the result 0.
int PrnResolvePrinter() {
    if (g_state.useDefault && !g_state.resolved) {
        char name[kQueueSize] = {};
        PrnGetDefaultQueue(name, kQueueSize);
        std::memcpy(g_state.queue, name, kQueueSize);
    }
    g_state.resolved = 1;
    return g_state.queue[0] != '\0' ? 1 : 0;
}

// The contexts and the block describe the old queue, so they go first. Returning to the default
// leaves the name empty until PrnResolvePrinter next runs.
void PrnSetPrinterName(const char* name) {
    PrnReleaseDCs();
    PrnDropDevMode();
    if (!name || !*name) {
        g_state.useDefault = 1;
        g_state.queue[0] = '\0';
        return;
    }
    g_state.useDefault = 0;
    std::strncpy(g_state.queue, name, kQueueSize - 1);
    g_state.queue[kQueueSize - 1] = '\0';
}

// Returns the length with the ending 0, so an empty name gives 1 and 0 means an unusable buffer.
// It does not resolve the default queue itself.
int PrnGetPrinterName(char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    std::strncpy(buffer, g_state.queue, size_t(size) - 1);
    buffer[size - 1] = '\0';
    return int(std::strlen(buffer)) + 1;
}

// Opens on first use; 2 means landscape, other values portrait. A failed open leaves the slot
// null, so the next call tries again.
HDC PrnGetInfoDC(int orientation) {
    bool landscape = orientation == 2;
    HDC& slot = landscape ? g_state.landscape : g_state.portrait;
    if (slot)
        return slot;
    if (!PrnResolvePrinter())
        return nullptr;
    slot = CreateICA(g_state.queue, g_state.queue, "", nullptr);
    if (!slot)
        return nullptr;
    // A4 measures 210 by 297 mm: in the landscape slot v > h sets the swap flag, and
    // PrnGetDeviceCaps then reports a width of 297. Square paper is not swapped.
    int h = GetDeviceCaps(slot, HORZSIZE), v = GetDeviceCaps(slot, VERTSIZE);
    if (landscape)
        g_state.landscapeSwaps = v > h ? 1 : 0;
    else
        g_state.portraitSwaps = h > v ? 1 : 0;
    return slot;
}

int PrnPaperIsPortrait() {
    HDC dc = PrnGetInfoDC(2);
    if (!dc)
        return 0;
    // Asks the driver directly, since PrnGetDeviceCaps would already have turned the metrics of
    // this landscape context.
    return GetDeviceCaps(dc, VERTSIZE) >= GetDeviceCaps(dc, HORZSIZE) ? 1 : 0;
}

// The codes differ from PrnGetInfoDC's: 1 is portrait, 0 landscape, and other values follow the
// paper.
HDC PrnOpenInfoDC(int orientationCode) {
    HDC dc = nullptr;
    if (orientationCode == 1)
        dc = PrnGetInfoDC(1);
    else if (orientationCode == 0)
        dc = PrnGetInfoDC(2);
    else
        dc = PrnGetInfoDC(PrnPaperIsPortrait() ? 1 : 2);
    // The flags describe the latest open only, so a failed one leaves 0.
    g_state.caps = 0;
    if (!dc)
        return nullptr;
    g_state.caps = PRN_CAP_OPENED;
    if (escapeSupported(dc, 17))
        g_state.caps |= 0x2;
    if ((GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING) && GetDeviceCaps(dc, TECHNOLOGY) != DT_PLOTTER)
        g_state.caps |= 0x4;
    if (escapeSupported(dc, 4109))
        g_state.caps |= 0x8;
    if (escapeSupported(dc, 24))
        g_state.caps |= 0x10;
    return dc;
}

WORD PrnGetCapsFlags() {
    return g_state.caps;
}

int PrnGetDeviceCaps(HDC dc, int index) {
    return GetDeviceCaps(dc, swapped(dc) ? swappedIndex(index) : index);
}

int PrnGetPhysPageSize(HDC dc, POINT* out) {
    POINT p{0, 0};
    int rc = Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &p);
    if (swapped(dc))
        std::swap(p.x, p.y);
    if (out)
        *out = p;
    return rc;
}

// A failed escape counts as a zero offset, so callers get 1 and a usable point either way.
int PrnGetPrintingOffset(HDC dc, POINT* out) {
    POINT p{0, 0};
    if (Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &p) <= 0)
        p = POINT{0, 0};
    if (swapped(dc))
        std::swap(p.x, p.y);
    if (out)
        *out = p;
    return 1;
}
