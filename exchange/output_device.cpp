// This module owns the output device record of a presentation (PrsDevice):
// the device its pages are laid out on, the paper and its unprintable
// bands, the margins and the device mapping. Invariant: the device's
// context is the printer's information context or the one display
// information context shared by every presentation, which lives while any
// device counts itself among its users.
//
// The presentation is reached only through its PrnPresFields block; where
// its pages must follow the device (the first geometry, a refit, the text
// measuring context) the block's hooks are called.
#include "exchange/output_device.h"

#include "exchange/printer_state.h"
#include "shell/gdi_window_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Measures the printer or the display and keeps the result for page layout. PrintInit makes the
// record and runs PrnSetupDevice, which chooses a context, has PrnGetDeviceMetrics measure it and
// passes a text mapping on; PrnResetDevice runs the same setup with a refit. Margin and print
// rectangles are worked out on request from the stored bands and margins. Paper sizes, bands and
// converted margins are in tenths of a millimetre, while page rectangles are in logical units with
// y growing upward.
HDC g_displayDC = nullptr;
// Counts records made by PrintInit, including those laid out on a printer, so the display context
// can outlast the last record that draws on it.
int g_displayUsers = 0;

constexpr BYTE kDefaultPrintOptions[16] = {11, 13, 12, 14, 9,  10, 11, 13,
                                           12, 14, 9,  10, 15, 15, 15, 16};

// Created at first need. A failure leaves the handle null, so the next call tries again.
HDC displayDC() {
    if (!g_displayDC)
        g_displayDC = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    return g_displayDC;
}

// A setting other than the two named ones counts as portrait.
WORD resolveOrientation(WORD setting) {
    if (setting == PRN_AS_PAPER)
        return PrnPaperIsPortrait() ? PRN_PORTRAIT : PRN_LANDSCAPE;
    return setting == PRN_LANDSCAPE ? PRN_LANDSCAPE : PRN_PORTRAIT;
}

// A device that reports a zero size yields 0 instead of a division fault. Callers multiply in 64
// bits, and the quotient is cut towards zero.
int32_t safeDiv(long long a, long long b) {
    return b == 0 ? 0 : int32_t(a / b);
}

// A device shows colour when it lists more than 2 colours, or has a
// true-colour surface (which lists none: -1).
bool showsColour(HDC dc) {
    int colours = GetDeviceCaps(dc, NUMCOLORS);
    if (colours > 2)
        return true;
    return colours < 0 && GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) > 1;
}

// The page width is in tenths of a millimetre, 254 to the inch: a page rectangle 5760 units wide
// on 2540 gives 576 units per inch. With no page width the result is 0, and insetRect then leaves
// the rectangle as it is.
int32_t logicalUnitsPerInch(const PrnPresFields* pres) {
    if (pres->pageWidth <= 0)
        return 0;
    double width = double(pres->pageRect.right - pres->pageRect.left);
    return int32_t(width / double(pres->pageWidth) * 254.0);
}

// `m` runs left, top, right, bottom in tenths of a millimetre. At 576 units per inch a margin of
// 127 moves its edge by 127 * 576 / 254 = 288 units; the top moves down by subtraction because y
// grows upward.
GRRect* insetRect(const PrnPresFields* pres, const int32_t m[4], GRRect* out) {
    int32_t k = logicalUnitsPerInch(pres);
    GRRect r = pres->pageRect;
    r.left += m[0] * k / 254;
    r.top -= m[1] * k / 254;
    r.right -= m[2] * k / 254;
    r.bottom += m[3] * k / 254;
    *out = r;
    return out;
}

} // namespace

// The record is linked to the presentation before setup, so hooks can already find it. The display
// flag must also be set first, since PrnSetupDevice reads it, and the geometry hook comes after
// because it follows the device. A record is returned even when no context was found; its `dc` is
// then null.
PrsDevice* PrintInit(PrnPresFields* pres, int layoutForDisplay) {
    if (!pres)
        return nullptr;
    auto* dev = static_cast<PrsDevice*>(MMHeapAlloc(pres->pool, sizeof(PrsDevice), 1));
    if (!dev)
        return nullptr;
    pres->device = dev;
    dev->presentation = pres;
    dev->numberingKind = 0;
    dev->printFormat = 1;
    dev->flag = 1;
    dev->orientationSetting = PRN_LANDSCAPE;
    // Margins are kept in inches.
    for (double& m : dev->margins)
        m = 0.5;
    dev->rangeStartMark = 1;
    dev->firstPage = 1;
    dev->lastPage = 999;
    std::memcpy(dev->printOptions, kDefaultPrintOptions, sizeof dev->printOptions);
    dev->printOptionsTail = 0x1010;
    pres->layoutForDisplay = layoutForDisplay ? 1 : 0;
    PrnSetupDevice(dev, 0);
    if (pres->setupPageGeometry)
        pres->setupPageGeometry(pres->owner);
    ++g_displayUsers;
    return dev;
}

// Returns 1 once a device has been measured, 0 without a record or any context. The bands are
// cleared first, so none from an earlier device survive a failure.
int PrnSetupDevice(PrsDevice* dev, int refit) {
    if (!dev || !dev->presentation)
        return 0;
    PrnPresFields* pres = dev->presentation;
    std::fill(std::begin(dev->bands), std::end(dev->bands), 0);
    int32_t pageSize[2] = {PRN_DEFAULT_WIDTH, PRN_DEFAULT_HEIGHT};
    pres->colorDevice = 0;
    dev->orientation = resolveOrientation(dev->orientationSetting);

    HDC dc = nullptr;
    if (!pres->layoutForDisplay)
        dc = PrnOpenInfoDC(dev->orientation);
    // With no opened printer the wanted orientation gives way to that of the paper, and the stored
    // setting changes with it.
    if (!(PrnGetCapsFlags() & PRN_CAP_OPENED)) {
        dev->orientationSetting = PRN_AS_PAPER;
        dev->orientation = resolveOrientation(dev->orientationSetting);
    }
    if (pres->layoutForDisplay || !dc) {
        // The fallback is remembered: while this flag stays 1, later setups go straight to the
        // display.
        pres->layoutForDisplay = 1;
        dc = displayDC();
        if (!dc) {
            dev->dc = nullptr;
            return 0;
        }
    }
    dev->dc = dc;
    PrnGetDeviceMetrics(dc, pageSize, dev->bands, dev->resolution, dev->devicePage);
    pres->colorDevice = showsColour(dc) ? 1 : 0;
    if (pres->deviceText) {
        XfMapping mapping{};
        if (PrnSetDeviceMapping(dev, &mapping) && pres->setTextDC)
            pres->setTextDC(pres->owner, dc, &mapping);
    }
    pres->pageWidth = pageSize[0];
    pres->pageHeight = pageSize[1];
    // The hook runs after the new page size is stored, so it can fit the pages to it. PrintInit
    // passes 0 and calls its own geometry hook instead.
    if (refit && pres->fitPagesToDevice)
        pres->fitPagesToDevice(pres->owner);
    return 1;
}

int PrnResetDevice(PrnPresFields* pres) {
    return pres ? PrnSetupDevice(pres->device, 1) : 0;
}

// The record's memory is not released here; it came from the presentation's pool. A printer
// context is only forgotten, while the shared display context is deleted with its last user.
void PrnFreeDevice(PrsDevice* dev) {
    if (!dev)
        return;
    if (g_displayUsers > 0 && --g_displayUsers == 0 && g_displayDC) {
        DeleteDC(g_displayDC);
        g_displayDC = nullptr;
    }
    // Clears the link only if it still points here, so a newer device stays attached.
    if (dev->presentation && dev->presentation->device == dev)
        dev->presentation->device = nullptr;
    dev->dc = nullptr;
}

int PrnDisplayDCUsers() {
    return g_displayUsers;
}

HDC PrnGetDeviceDC(const PrsDevice* dev) {
    return dev ? dev->dc : nullptr;
}

// Pixels per metre come from the printable area and then convert the whole paper. Across, 4800
// pixels on 200 mm give 24000; paper 5040 pixels wide is 2100 tenths of a millimetre. A printing
// offset of 120 pixels makes the left band 50, and the right band is the rest: 2100 - 2000 - 50 =
// 50. An output passed as null is skipped.
void PrnGetDeviceMetrics(HDC dc, int32_t* outPageSize, int32_t* outBands, int32_t* outResolution,
                         int32_t* outDevicePage) {
    long long hmm = PrnGetDeviceCaps(dc, HORZSIZE), vmm = PrnGetDeviceCaps(dc, VERTSIZE);
    long long hpx = PrnGetDeviceCaps(dc, HORZRES), vpx = PrnGetDeviceCaps(dc, VERTRES);
    bool display = PrnGetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY;
    if (display) {
        LONG num = 0, den = 0;
        UIGetScreenAspect(&num, &den);
        // On a display the two screen aspect numbers take the place of the reported millimetre
        // sizes.
        hmm = num;
        vmm = den;
    }
    int32_t ppmX = safeDiv(hpx * 1000, hmm), ppmY = safeDiv(vpx * 1000, vmm);
    POINT paper{LONG(hpx), LONG(vpx)};
    // Without a physical paper size the printable area counts as the whole paper.
    if (!display && PrnGetPhysPageSize(dc, &paper) <= 0)
        paper = POINT{LONG(hpx), LONG(vpx)};
    int32_t pageW = safeDiv((long long)paper.x * 10000, ppmX);
    int32_t pageH = safeDiv((long long)paper.y * 10000, ppmY);
    POINT offset{0, 0};
    if (!display)
        PrnGetPrintingOffset(dc, &offset);
    int32_t page[4] = {-offset.x, int32_t(vpx + offset.y - paper.y), paper.x - offset.x,
                       paper.y - offset.y};
    int32_t left = safeDiv(-(long long)page[0] * 10000, ppmX);
    int32_t second = safeDiv(-(long long)page[1] * 10000, ppmY);
    int32_t bands[4] = {left, second, int32_t(pageW - hmm * 10 - left),
                        int32_t(pageH - vmm * 10 - second)};
    if (outPageSize) {
        outPageSize[0] = pageW;
        outPageSize[1] = pageH;
    }
    if (outBands)
        std::copy(bands, bands + 4, outBands);
    if (outResolution) {
        outResolution[0] = ppmX;
        outResolution[1] = ppmY;
    }
    if (outDevicePage)
        std::copy(page, page + 4, outDevicePage);
}

int PrnSetDeviceMapping(PrsDevice* dev, XfMapping* out) {
    if (!dev || !dev->presentation || !dev->dc)
        return 0;
    const PrnPresFields* pres = dev->presentation;
    // Dividing by 39.4 inches to the metre turns pixels per metre into pixels per inch: 24000
    // gives 609.
    XfTransform* xf =
        XfCreate(dev->dc, LONG(dev->resolution[0] / 39.4), LONG(dev->resolution[1] / 39.4));
    if (!xf)
        return 0;
    RECT logical{pres->pageRect.left, pres->pageRect.top, pres->pageRect.right,
                 pres->pageRect.bottom};
    RECT paper{0, pres->pageHeight, pres->pageWidth, 0};
    XfSetRects(xf, &logical, &paper);
    RECT device{dev->devicePage[0], dev->devicePage[1], dev->devicePage[2], dev->devicePage[3]};
    RECT used{};
    XfFitRect(xf, &logical, &device, &used);
    if (out)
        XfGetMapping(xf, out);
    XfDestroy(xf);
    // The context may be the one shared by all presentations, so it goes back to plain pixels with
    // both origins at 0. The mapping lives on only in `out`.
    SetMapMode(dev->dc, MM_TEXT);
    SetWindowOrgEx(dev->dc, 0, 0, nullptr);
    SetViewportOrgEx(dev->dc, 0, 0, nullptr);
    return 1;
}

int32_t* PrnGetMargins(const PrsDevice* dev, int32_t* out, int raise) {
    // The device keeps left, right, top, bottom; the result runs left, top,
    // right, bottom like the bands.
    static constexpr int kFrom[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
        // Margins read from a file may be anything: the sum is bounded
        // before it becomes an integer.
        double units = dev->margins[kFrom[i]] * 254.0 + 0.5;
        // A margin of 0.5 inch becomes 127.5, cut to 127. Infinity and NaN become 0.
        out[i] = std::isfinite(units) ? int32_t(std::clamp(units, -1e9, 1e9)) : 0;
        if (raise)
            out[i] = std::max(out[i], dev->bands[i]);
    }
    return out;
}

// Insets the page by the bare bands, or by the margins raised to at least those bands. The record
// and its presentation must exist; neither is checked.
GRRect* PrnGetMarginRect(const PrsDevice* dev, GRRect* out, int bandsOnly) {
    int32_t m[4];
    if (bandsOnly)
        std::copy(dev->bands, dev->bands + 4, m);
    else
        PrnGetMargins(dev, m, 1);
    return insetRect(dev->presentation, m, out);
}

GRRect* PrnGetPrintRect(const PrsDevice* dev, GRRect* out, int bandsOnly) {
    // A display has no unprintable edge, so asking for the bands alone gives the whole page.
    // Margins still apply there when `bandsOnly` is 0.
    if (bandsOnly && dev->presentation->layoutForDisplay) {
        *out = dev->presentation->pageRect;
        return out;
    }
    return PrnGetMarginRect(dev, out, bandsOnly);
}

int PrnGetColorFlag(const PrnPresFields* pres) {
    return pres ? pres->colorDevice : 0;
}
