// Pens and brushes as GDI objects.
//
// Colours stay COLORREFs until drawing time, because a PALETTEINDEX value
// means whatever the DC's palette holds then. Pattern brushes keep their own
// copy of the bitmap's pixels, so deleting the bitmap afterwards is safe.
#pragma once

#include "platform/gdi/gdi_object.h"

#include <memory>
#include <vector>

namespace platform::gdi {

class Pen : public GdiObject {
public:
    static constexpr ObjectKind Kind = ObjectKind::Pen;
    // Drawing makes and deletes a pen and a brush per object: their
    // storage is kept for the next one.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    explicit Pen(ObjectKind kind = Kind) : GdiObject(kind) {}
    int describe(int size, void* out) const override;

    UINT style() const { return m_style & PS_STYLE_MASK; }
    bool isNull() const { return style() == PS_NULL; }

    DWORD m_style = PS_SOLID; // full style word, with end cap, join and type
    int m_width = 0;          // logical units; 0 draws one device pixel
    COLORREF m_color = 0;
    bool m_extended = false; // made by ExtCreatePen
    bool m_dcPen = false;    // the DC_PEN stock object: colour from the DC
    std::vector<DWORD> m_userStyle;
};

// Pens are one C++ class; an extended pen only differs in its kind tag, so
// lookups accept both.
inline Pen* lookupPen(HGDIOBJ h) {
    GdiObject* o = lookupObject(h);
    return o && (o->kind() == ObjectKind::Pen || o->kind() == ObjectKind::ExtPen)
               ? static_cast<Pen*>(o)
               : nullptr;
}

class Brush : public GdiObject {
public:
    static constexpr ObjectKind Kind = ObjectKind::Brush;
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    Brush() : GdiObject(Kind) {}
    int describe(int size, void* out) const override;

    UINT m_style = BS_SOLID;
    COLORREF m_color = 0;
    int m_hatch = 0;
    bool m_dcBrush = false; // the DC_BRUSH stock object
    // Patterns, in device pixels 0x00RRGGBB. A monochrome pattern holds 0
    // and 0xFFFFFF and is drawn in the DC's text and background colours.
    int m_patWidth = 0;
    int m_patHeight = 0;
    bool m_patMono = false;
    std::vector<uint32_t> m_pattern;
    HBITMAP m_sourceBitmap = nullptr; // reported by GetObject
};

} // namespace platform::gdi
