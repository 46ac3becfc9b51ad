// Recording DCs. A metafile DC is an information context whose drawing
// calls go to its recorder instead of to pixels: each drawing entry asks
// DcRecorder::of first and hands the call over. State calls (colours,
// modes, objects, mapping) change the DC's state as on any DC; the
// recorder writes what changed before the next drawing record, so queries
// on the DC answer as usual. Clipping and saved states are recorded as
// they are called, since they depend on the mapping of their moment.
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/win32/gdi_text.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::gdi {

class DcRecorder {
public:
    enum class Format : uint8_t { Wmf, Emf };
    DcRecorder(DeviceContext& dc, Format format);
    ~DcRecorder();

    // The recorder of a recording DC; null for every other DC (and while
    // the DC builds a path, which stays the path code's).
    static DcRecorder* of(HDC dc) {
        return s_live.load(std::memory_order_relaxed) ? lookup(dc) : nullptr;
    }

    Format format() const { return m_format; }

    // Drawing (logical units of the recording DC).
    BOOL lineTo(int x, int y);
    BOOL poly(bool closed, const POINT* points, int count);
    BOOL polylineTo(const POINT* points, int count);
    BOOL polyPolygon(const POINT* points, const INT* counts, int polygons);
    BOOL polyPolyline(const POINT* points, const DWORD* counts, DWORD lines);
    BOOL polyBezier(const POINT* points, DWORD count, bool fromCurrent);
    enum class Shape : uint8_t { Rect, RoundRect, Ellipse };
    BOOL shape(Shape kind, int l, int t, int r, int b, int w, int h);
    enum class Arc : uint8_t { Arc, ArcTo, Chord, Pie };
    BOOL arc(Arc kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
    BOOL fillRect(const RECT* rect, HBRUSH brush);
    BOOL frameRect(const RECT* rect, HBRUSH brush);
    BOOL setPixel(int x, int y, COLORREF color);
    BOOL patBlt(int x, int y, int w, int h, DWORD rop);
    BOOL blt(int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop);
    BOOL dibits(int x, int y, int w, int h, int xs, int ys, int ws, int hs, const void* bits,
                const BITMAPINFO* info, UINT usage, DWORD rop);
    BOOL textOut(int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx);
    enum class RgnPaint : uint8_t { Fill, Paint, Frame, Invert };
    BOOL region(RgnPaint kind, HRGN rgn, HBRUSH brush, int w, int h);

    // Recorded as called; the DC then does its own part.
    void saveDC();
    void restoreDC(int level);
    void intersectClip(int l, int t, int r, int b, bool exclude);
    void selectClip(HRGN rgn, int mode);
    void offsetClip(int dx, int dy);

    // Ends the recording: the finished bits (a memory metafile's layout).
    std::vector<uint8_t> finish();
    std::string m_file; // written at close when set
    RECT m_frame{0, 0, 0, 0};
    bool m_hasFrame = false;
    std::string m_description;

    // What the metafile's reader has been told, so only changes are written.
    struct Emitted {
        int mapMode = MM_TEXT;
        POINT windowOrg{0, 0};
        SIZE windowExt{1, 1};
        POINT viewportOrg{0, 0};
        SIZE viewportExt{1, 1};
        COLORREF text = 0, bk = 0xFFFFFF;
        int bkMode = OPAQUE;
        UINT align = 0;
        int extra = 0;
        int rop2 = R2_COPYPEN;
        int fillMode = ALTERNATE;
        int stretch = BLACKONWHITE;
        POINT pos{0, 0};
        std::vector<uint8_t> pen, brush, font, palette; // descriptions
        int penSlot = -1, brushSlot = -1, fontSlot = -1, paletteSlot = -1;
    };

private:
    static DcRecorder* lookup(HDC dc);
    static std::atomic<int> s_live;

    void flush();
    void flushObjects();
    void selectSlot(int kind, int slot);
    int createPen();
    int createBrush(HBRUSH brush);
    int createFont();
    int createPalette();
    int newSlot();
    void dropSlot(int slot);
    bool referenced(int slot) const;
    void bound(int x, int y);
    void boundPoints(const POINT* p, int n);
    void emitMoveTo(POINT p);
    void emitPatRects(const std::vector<RECT>& deviceRects, DWORD rop);
    BOOL withBrush(HBRUSH brush, const std::vector<RECT>& logicalRects, DWORD rop);

    // Writers.
    void wmf(WORD function, std::initializer_list<int> params);
    void wmfRaw(WORD function, const std::vector<uint16_t>& params);
    void emf(DWORD type, std::initializer_list<int32_t> params);
    void emfRaw(DWORD type, const std::vector<uint8_t>& body);

    DeviceContext& m_dc;
    Format m_format;
    std::vector<uint8_t> m_bits;
    DWORD m_records = 0;
    DWORD m_maxRecord = 0;
    std::vector<bool> m_slots; // live object slots
    int m_maxSlots = 0;
    RECT m_bounds{0, 0, -1, -1}; // device units, empty while right < left
    std::vector<Emitted> m_saved;
    Emitted m_now;
};

} // namespace platform::gdi
