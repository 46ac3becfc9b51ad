// Device contexts: the drawing state (DcState, saved and restored as a
// whole by SaveDC/RestoreDC) and the pixel target it draws into.
//
// Kinds: a memory DC draws into its selected bitmap (a fresh one holds the
// stock 1x1 monochrome bitmap); a surface DC draws into a window's part of a
// PixelSurface; the screen DC covers the whole display surface; an
// information context answers questions but has no pixels; a printer DC
// draws into a raster page at the printer's resolution (the printing work
// replaces the page with its own target through setPrinterTarget).
//
// Coordinates: logical -> device through the window/viewport mapping,
// rounded to whole device pixels; device -> target pixels by the target's
// offset. Every pixel written lies inside deviceClip(): the DC's clip region
// (device units) intersected with the target bounds and, for surface DCs,
// the visible and update regions.
#pragma once

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/win32/gdi.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::gdi {

class Bitmap;
class Pen;
class Brush;
class Palette;
class DcRecorder;
class FontInstance;
struct CoverageBlendTable;

struct PrintJob;
struct DeviceDesc;

// Paper size and orientation of a DEVMODEA block (may be null) applied to a
// printer's description (print_job.cpp).
void ApplyPrinterDevMode(DeviceDesc& desc, const void* devmode);

enum class DcKind : uint8_t { Memory, Surface, Screen, Info, Printer };

// What GetDeviceCaps describes: the device a DC was made for (a memory DC
// describes the device it is compatible with).
struct DeviceDesc {
    int technology = DT_RASDISPLAY;
    int width = 1024; // HORZRES, pixels
    int height = 768; // VERTRES
    int dpiX = 96;
    int dpiY = 96;
    int bitsPixel = 32;
    SIZE physical{0, 0}; // printers: PHYSICALWIDTH/HEIGHT
    POINT offset{0, 0};  // printers: PHYSICALOFFSETX/Y
};

struct DcState {
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0};
    SIZE windowExt{1, 1};
    POINT viewportOrg{0, 0};
    SIZE viewportExt{1, 1};

    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr; // read and drawn by the text side
    HPALETTE palette = nullptr;
    HBITMAP bitmap = nullptr; // memory DCs

    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int charExtra = 0;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    POINT brushOrg{0, 0};
    POINT currentPos{0, 0};

    std::optional<RectRegion> clip; // device units; none = whole target
};

// Where pixels go: device point (x, y) is at(x, y); only `bounds` (device
// units) may be written.
struct PixelTarget {
    uint32_t* base = nullptr; // pixel of device (0, 0), may lie outside the buffer
    ptrdiff_t stride = 0;     // in pixels, negative for bottom-up storage
    RECT bounds{0, 0, 0, 0};
    bool mono = false;
    uint32_t* at(int x, int y) const { return base + ptrdiff_t(y) * stride + x; }
    bool valid() const { return base != nullptr; }
};

// A recorded path (BeginPath .. EndPath) in device units.
struct DcPath {
    enum class State : uint8_t { None, Open, Closed };
    State state = State::None;
    std::vector<POINT> points;
    std::vector<BYTE> types; // PT_MOVETO, PT_LINETO, PT_BEZIERTO (| PT_CLOSEFIGURE)
};

class DeviceContext {
public:
    explicit DeviceContext(DcKind kind);
    ~DeviceContext();

    static DeviceContext* fromHandle(HDC dc);

    DcKind kind() const { return m_kind; }
    DcState& state() { return m_state; }
    const DcState& state() const { return m_state; }
    HDC handle() const { return m_handle; }

    // ---- Mapping ----
    POINT toDevice(POINT p) const;
    // The same for an array (`out` may be `in`), the mapping taken once.
    void toDevice(const POINT* in, POINT* out, size_t n) const;
    // Each point mapped as toDevice(double&, double&) maps it, unrounded,
    // into xy (x then y), the mapping taken once.
    void toDevice(const POINT* in, double* xy, size_t n) const;
    POINT toLogical(POINT p) const;
    void toDevice(double& x, double& y) const;
    void toLogical(double& x, double& y) const;
    // Device units per logical unit (signed: negative for a flipped axis).
    double scaleX() const;
    double scaleY() const;
    // Device size of a logical length along x (for pen widths).
    int deviceLengthX(int logical) const;
    // Fixes the viewport extent of MM_ISOTROPIC after a change.
    void adjustIsotropic();

    // ---- Device ----
    int dpiX() const;
    int dpiY() const;
    int deviceWidth() const;  // HORZRES
    int deviceHeight() const; // VERTRES
    bool isMono() const;      // a monochrome memory DC
    int bitsPixel() const;

    // ---- Pixels ----
    // The target, with DIB sections brought up to date; call endDraw after
    // writing.
    PixelTarget beginDraw();
    void endDraw(const RECT& touched);
    // The effective clip in device units (bounds, DC clip, visible and
    // update regions intersected). Recomputed after any of them changes.
    const RectRegion& deviceClip();
    // The same clip as its rectangles, in bands from top to bottom.
    std::span<const RECT> deviceClipRects();
    // Also called whenever the selected bitmap changes.
    void clipChanged() {
        m_clipValid = false;
        m_bitmapKey = nullptr;
    }

    // Device pixel value (0x00RRGGBB; 0 or 0xFFFFFF on a monochrome DC) of
    // a COLORREF, PALETTEINDEX and PALETTERGB included.
    // Inline for a plain RGB on a colour target: fills ask for one per band.
    uint32_t devicePixel(COLORREF color) const {
        bool colourTarget = m_kind != DcKind::Memory ||
                            (m_bitmapKey && m_bitmapKey == m_state.bitmap && !m_bitmapMono);
        if ((color >> 24) != 0x01 && colourTarget)
            return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
        return devicePixelSlow(color);
    }
    // The RGB a colour reference stands for (palette indexes resolved).
    COLORREF resolveColor(COLORREF color) const;

    // Blends an 8-bit coverage mask (0 transparent .. 255 opaque) of
    // `width` x `height` with its top-left at device (x, y) in `color`,
    // honouring the clip, and marks the touched area dirty. Used for glyphs.
    void blendCoverage(int x, int y, int width, int height, const uint8_t* coverage,
                       ptrdiff_t coverageStride, COLORREF color);
    // The same into a target begun once for many masks (a run of glyphs):
    // `pixel` is devicePixel(color), `clip` deviceClip(); answers the area
    // written, for the one endDraw. With `onto`, pixels of the ground under
    // the mask's first pixel blend by its table, made for that ground first.
    static RECT blendCoverageInto(const PixelTarget& t, const RectRegion& clip, int x, int y,
                                  int width, int height, const uint8_t* coverage,
                                  ptrdiff_t coverageStride, uint32_t pixel,
                                  CoverageBlendTable* onto = nullptr);
    // Fills a device rectangle with a colour in copy mode, clipped (opaque
    // text backgrounds).
    void fillDeviceRect(const RECT& r, COLORREF color);

    // ---- Saved states ----
    int save();
    bool restore(int level);

    // Selection bookkeeping: object handles in the current and saved states
    // count as selected.
    void retain(HGDIOBJ object);
    void release(HGDIOBJ object);

    // ---- Surface DCs ----
    std::shared_ptr<PixelSurface> m_surface;
    POINT m_origin{0, 0};
    RECT m_visible{0, 0, 0, 0};
    std::optional<RectRegion> m_update; // device units

    // ---- Printer DCs ----
    // The raster page (HORZRES x VERTRES at the printer's resolution,
    // white at creation). Printing attaches its output at each page end:
    // wrap the page's pixels in a cairo RGB24 image surface
    // (cairo_image_surface_create_for_data over row(0), stride * 4), paint
    // it onto a cairo PDF/PostScript surface page scaled by 72 / dpi at the
    // PHYSICALOFFSET margin, show the page, and clear the page to white
    // (or hand in a fresh one with setPrinterTarget).
    std::unique_ptr<Bitmap> m_page;
    void setPrinterTarget(std::unique_ptr<Bitmap> page);
    std::string m_printerName;        // the print queue the DC was made for
    std::shared_ptr<PrintJob> m_job;  // the running document (print_job.cpp)

    DeviceDesc m_device;

    DcPath m_path;
    HDC m_handle = nullptr;

    // The font last realised on this DC (font_object.cpp): text calls
    // reuse it while the font, the mapping and the resolution stay.
    struct RealisedFont {
        uint64_t fontSerial = 0; // 0: none
        double scaleX = 0, scaleY = 0;
        int dpiY = 0;
        std::shared_ptr<FontInstance> instance;
        int angle = 0;
    } m_realised;

    // Recording (metafile) DCs: the drawing entries hand their calls to it
    // (DcRecorder::of, metafile_recorder.h).
    std::shared_ptr<DcRecorder> m_recorder;
    // Windows-metafile DCs have no device: device units are logical units
    // whatever the mapping says, so regions and clips keep their values.
    bool m_logicalDevice = false;

private:
    DcKind m_kind;
    DcState m_state;
    std::vector<DcState> m_saved;
    PixelTarget locate() const;
    // The bitmap of a memory DC, looked up once per selection: a selected
    // bitmap cannot be freed, and selecting another calls clipChanged.
    Bitmap* selectedBitmap() const;
    mutable HBITMAP m_bitmapKey = nullptr;
    mutable Bitmap* m_bitmapObject = nullptr;
    mutable bool m_bitmapMono = false; // of m_bitmapObject
    uint32_t devicePixelSlow(COLORREF color) const;
    RectRegion m_clipCache;
    std::vector<RECT> m_clipRects;
    RECT m_clipBounds{0, 0, 0, 0};
    bool m_clipValid = false;
    bool m_clipRectsValid = false; // m_clipRects holds m_clipCache's rectangles
    bool m_clipPlain = false;      // m_clipCache is m_clipBounds itself
    Bitmap* m_drawing = nullptr;
};

// Creates and registers a DC; answers its handle.
HDC registerDC(std::unique_ptr<DeviceContext> dc);

} // namespace platform::gdi
