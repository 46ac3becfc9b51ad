// GDI objects: one table for pens, brushes, fonts, bitmaps, palettes and
// regions, so that SelectObject, DeleteObject and GetObject can dispatch on
// the kind an object records.
//
// Invariants: stock objects are never deleted (DeleteObject answers TRUE and
// keeps them); an object selected into a DC is not freed until it is
// deselected (DeleteObject on it fails, as on Win32), so a DC never holds a
// dangling handle.
#pragma once

#include "platform/kernel/handle_table.h"
#include "platform/win32/gdi.h"

#include <memory>

namespace platform::gdi {

enum class ObjectKind : uint8_t { Pen = 1, ExtPen, Brush, Font, Bitmap, Palette, Region };

class GdiObject {
public:
    explicit GdiObject(ObjectKind kind) : m_kind(kind) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    ObjectKind kind() const { return m_kind; }

    // GetObject: copies the object's description into `out` (null asks for
    // the size) and answers the bytes written, 0 on failure.
    virtual int describe(int size, void* out) const = 0;

    bool isStock() const { return m_stock; }
    void markStock() { m_stock = true; }

    // DCs (current and saved states) that hold this object.
    int selections() const { return m_selections; }
    void addSelection() { ++m_selections; }
    void dropSelection() { --m_selections; }

    // DeleteObject on a selected object: freed once the last DC lets go.
    bool deletePending() const { return m_deletePending; }
    void markDeletePending() { m_deletePending = true; }

private:
    ObjectKind m_kind;
    bool m_stock = false;
    int m_selections = 0;
    bool m_deletePending = false;
};

HandleTable<GdiObject>& objectTable();

// Adds an object to the table and answers its handle.
HGDIOBJ addObject(std::unique_ptr<GdiObject> object);

// The object behind a handle when it has the given kind; null otherwise.
GdiObject* lookupObject(HGDIOBJ handle);
template <typename T> T* lookupAs(HGDIOBJ handle) {
    GdiObject* o = lookupObject(handle);
    return o && o->kind() == T::Kind ? static_cast<T*>(o) : nullptr;
}

// A DC lets go of an object (deselected, state dropped, DC deleted); frees
// it when its deletion was pending.
void releaseSelection(HGDIOBJ handle);
void retainSelection(HGDIOBJ handle);

// The 1x1 monochrome bitmap every fresh memory DC holds.
HBITMAP stockBitmap();

// Stock fonts come from the text side of the library: it defines this
// function (index SYSTEM_FONT, ANSI_VAR_FONT, ...) and answers a font marked
// stock, or null. Without it the stock font entries are null.
HGDIOBJ createStockFont(int index) __attribute__((weak));

} // namespace platform::gdi
