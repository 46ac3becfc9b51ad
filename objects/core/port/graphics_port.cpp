// The graphics port (see graphics_port.h): creation, destruction, the DC
// fields and the placeholder for missing content.
//
// DC changes, and who is told:
//   GPSetDCEx   text state lets go of the primary's font; cache released
//               (or detached when the current primary goes for good); the
//               cache and the text state read the new device
//   GPSetAltDC  text state lets go of the alternate's font; cache detached
//               when the alternate goes; the cache reads the new device
//               when the alternate was current
//   GPUseAltDC  nobody: only the current DC changes
//   GPSetRefDC  nobody
#include "objects/core/port/graphics_port.h"

#include "objects/core/port/marker_symbols.h"

#include <cstring>

// Null comes back just when the port record itself cannot be allocated. A failed cache or marker
// state leaves its field null and the port is still returned.
GPPort* GPCreate(MMHeap heap, HDC primaryDC, HDC refDC, const uint32_t* colours, int16_t count,
                 HINSTANCE instance, HDC textDC, const GPTextXform* xform) {
    auto* port = static_cast<GPPort*>(MMHeapAlloc(heap, sizeof(GPPort), 0));
    if (!port)
        return nullptr;
    // The DCs, the heap and the null pointers are in place before the first helper runs, because
    // PBCInit, GPMarkerStateCreate and FontTextStateCreate are handed the port itself.
    port->primaryDC = primaryDC;
    port->currentDC = primaryDC;
    port->refDC = refDC;
    port->altDC = nullptr;
    port->textDC = textDC;
    port->heap = heap;
    port->cache = nullptr;
    port->markers = nullptr;
    port->textState = nullptr;
    port->userData = 0;
    port->cache = PBCInit(port, colours, count);
    port->markers = GPMarkerStateCreate(port);
    if (textDC)
        port->textState = FontTextStateCreate(port, instance, xform);
    return port;
}

GPPort* GPDestroy(GPPort* port) {
    if (!port)
        return nullptr;
    // The parts go first and the record last, since each of these calls still takes the port.
    PBCDestroy(port);
    GPMarkerStateFree(port);
    if (port->textState)
        FontTextStateDestroy(port);
    port->textState = nullptr;
    MMHeapFree(port);
    return nullptr;
}

HDC GPGetDC(GPPort* port) {
    return port ? port->currentDC : nullptr;
}

HDC GPUseAltDC(GPPort* port, int flag) {
    if (!port)
        return nullptr;
    port->currentDC = flag ? port->altDC : port->primaryDC;
    return port->currentDC;
}

HDC GPGetRefDC(GPPort* port) {
    return port ? port->refDC : nullptr;
}

GPPort* GPSetRefDC(GPPort* port, HDC dc) {
    if (port)
        port->refDC = dc;
    return port;
}

HDC GPGetTextDC(GPPort* port) {
    return port ? port->textDC : nullptr;
}

GPPort* GPSetTextDC(GPPort* port, HDC dc, const GPTextXform* xform) {
    // A port created without a text DC has no text state and does not gain one here.
    if (!port || !port->textState)
        return port;
    // The old DC must still be in port->textDC for this call; FontBindTextDC then runs with the
    // new one stored.
    FontRebindTextDC(port);
    port->textDC = dc;
    FontBindTextDC(port, xform);
    return port;
}

GPPort* GPSetAltDC(GPPort* port, HDC dc) {
    if (!port)
        return nullptr;
    // Compared before altDC is overwritten. Two null handles also match, so with both null the DC
    // passed in becomes current at once.
    const bool wasCurrent = port->altDC == port->currentDC;
    if (port->textState)
        FontReleaseAltDC(port);
    if (!dc)
        PBCDetach(port);
    port->altDC = dc;
    if (wasCurrent) {
        port->currentDC = dc;
        PBCSetupDevice(port);
    }
    return port;
}

GPPort* GPSetDCEx(GPPort* port, HDC dc, int detach) {
    if (!port)
        return nullptr;
    const bool wasCurrent = port->primaryDC == port->currentDC;
    if (port->textState)
        FontReleasePrimary(port);
    // A detach needs all three: the flag, a primary that is current, and a different DC. Setting
    // the same primary again therefore just releases, which keeps the shared dither brushes.
    // Either call must run while the port still names the old DC.
    if (detach && wasCurrent && dc != port->primaryDC)
        PBCDetach(port);
    else
        PBCRelease(port);
    port->primaryDC = dc;
    // While the alternate is current, the new primary is just stored; the cache keeps its device
    // until it is set up again.
    if (wasCurrent) {
        port->currentDC = dc;
        PBCSetupDevice(port);
    }
    if (port->textState)
        FontReadDeviceFonts(port);
    return port;
}

GPPort* GPSetDC(GPPort* port, HDC dc) {
    return GPSetDCEx(port, dc, 1);
}

// The alternate and text DCs keep their values, and the cache still holds its pen and brush.
// Primary and current are now both null, so the next GPSetDC makes its DC current.
GPPort* GPClearDCs(GPPort* port) {
    if (port) {
        port->primaryDC = nullptr;
        port->refDC = nullptr;
        port->currentDC = nullptr;
    }
    return port;
}

uint32_t GPGetUserData(GPPort* port) {
    return port ? port->userData : 0;
}

GPPort* GPSetUserData(GPPort* port, uint32_t value) {
    if (port)
        port->userData = value;
    return port;
}

const GPTextXform* GPGetTextXform(GPPort* port) {
    return port && port->textState ? &port->textState->xform : nullptr;
}

GPPort* GPSetTextXform(GPPort* port, const GPTextXform* xform) {
    if (port && port->textState && xform)
        FontSetTextXform(port, xform);
    return port;
}

void GPUpdate(GPPort*) {}

void GPDrawPlaceholder(GPPort* port, const char* line1, const char* line2, int diagonals,
                       const GRRect& rect, uint32_t frameColour, uint32_t textColour,
                       int32_t fontSize) {
    if (!port)
        return;
    HDC dc = port->currentDC;
    const int32_t l = rect.left, b = rect.bottom;
    // Rectangles grow upward, so the height is top minus bottom and b is the lower edge.
    const int32_t w = rect.right - l, h = rect.top - b;
    PBCSetPen(port, PBC_LINE_SOLID, 1, frameColour);
    MoveToEx(dc, l, b, nullptr);
    LineTo(dc, l + w, b);
    LineTo(dc, l + w, b + h);
    LineTo(dc, l, b + h);
    LineTo(dc, l, b);
    if (diagonals) {
        // The frame ended at the lower left corner, so the first diagonal starts there without a
        // MoveToEx.
        LineTo(dc, l + w, b + h);
        MoveToEx(dc, l + w, b, nullptr);
        LineTo(dc, l, b + h);
    }
    if (!port->textState)
        return;

    const char* first = line1 ? line1 : "";
    const char* second = line2 ? line2 : "";
    const WORD n1 = WORD(std::strlen(first)), n2 = WORD(std::strlen(second));
    // Length is a byte count, not a width, and on a tie the second line decides the font size.
    const char* longer = n1 > n2 ? first : second;
    const WORD nLonger = n1 > n2 ? n1 : n2;
    GPSetTextShadow(port, 0, 0, 0);

    auto measure = [&](const char* text, WORD count) {
        GPSetTextPos(port, POINT{l, b});
        GPMeasureText(port, text, count);
        return GPGetTextAdvance(port);
    };
    int32_t s = fontSize;
    // Each round cuts the size to three quarters: 40, 30, 22, 16, 12, 9, 6. The next step gives 4
    // and leaves before FontSelect, so the font stays at 6 even if the text is still too wide.
    for (;;) {
        FontSelect(port, "Helv", SHORT(s), 0, textColour);
        if (measure(longer, nLonger) <= w)
            break;
        s = s * 3 / 4;
        if (s <= 4)
            break;
    }
    GPSetTextAngle(port, 0);
    const int32_t w1 = measure(first, n1);
    // With w = 1200 and w1 = 1000 the line starts 100 right of the left edge. A line wider than
    // the frame gets a negative offset and sticks out equally on both sides.
    GPTextOutAt(port, first, n1, POINT{l + (w - w1) / 2, b + h / 3});
    const int32_t w2 = measure(second, n2);
    GPTextOutAt(port, second, n2, POINT{l + (w - w2) / 2, b + h / 6});
}
