// The icon button and icon group window classes (see icon_controls.h).
//
// A group keeps its items in one block held by window word 0; the press
// being tracked is module state, shared by every window of both classes,
// because the mouse can only press one of them at a time.
#include "show/icon_controls.h"

#include "show/show.h"

#include "shell/misc_utils.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kShadow = RGB(128, 128, 128);
// Offset in the group's extra window bytes of its GroupData pointer.
constexpr int kItemsWord = 0;
// Bit 0 of this word turns on hover notifications; see IconGrpSetTracking.
constexpr int kFlagsWord = 12;

// Owned by the group window: allocated in WM_CREATE, deleted in WM_DESTROY.
struct GroupData {
    // Sized once at creation and not grown later, so pointers to items hold until IconGrpFreeItems
    // clears it.
    std::vector<IconGrpItem> items;
    // Receives the group's messages and may differ from the parent window; null silences the
    // group.
    HWND notify = nullptr;
};

// Carries the creation arguments to WM_CREATE. It lives on the stack of IconGrpCreateEx, so the
// handler copies what it needs.
struct GroupCreateData {
    WORD count = 0;
    HWND notify = nullptr;
};

// The one press the mouse can make, on a group or on a button.
struct PressState {
    HWND window = nullptr;
    // Stays -1 for a press on an icon button.
    int item = -1; // group item index
    // The item or button is drawn sunk at the moment.
    bool pressed = false;
    // The coming button release still counts. A button keeps this set while the mouse is dragged
    // outside; a group can set it without pressed, for ICON_NOTIFY_UNTRACKED.
    bool tracked = false;
    // The right button is held on a group item, which reports hovering even if tracking is off.
    bool rightCapture = false;
    // Index of the item the mouse was last seen over, so that hovering is reported once per entry
    // and not on every move.
    int hover = -1;
};
PressState g_press;

GroupData* DataOf(HWND group) {
    return reinterpret_cast<GroupData*>(GetWindowLongPtrA(group, kItemsWord));
}

// Gives null for a null group, an index out of range or an unused slot, so callers can pass the -1
// of a failed search straight on.
IconGrpItem* ItemAt(HWND group, int index) {
    GroupData* d = group ? DataOf(group) : nullptr;
    if (!d || index < 0 || index >= int(d->items.size()) || !d->items[size_t(index)].used)
        return nullptr;
    return &d->items[size_t(index)];
}

// Ids are not checked for duplicates: the first used slot with the id wins and hides later ones.
int IndexOf(HWND group, WORD id) {
    GroupData* d = group ? DataOf(group) : nullptr;
    if (!d)
        return -1;
    for (size_t i = 0; i < d->items.size(); i++)
        if (d->items[i].used && d->items[i].id == id)
            return int(i);
    return -1;
}

// No background erase is asked for, because IconBoxPaintFace fills the whole face itself.
void RepaintItem(HWND group, const IconGrpItem* item) {
    if (group && item)
        InvalidateRect(group, &item->rect, FALSE);
}

// Sends synchronously: the receiver's handler has run, and may have changed the group, by the time
// this returns.
LRESULT Notify(HWND group, UINT msg, WPARAM id, LPARAM what) {
    GroupData* d = DataOf(group);
    return d && d->notify ? SendMessageA(d->notify, msg, id, what) : 0;
}

// LineTo leaves out the end point, so callers must pass one pixel beyond the last one they want
// drawn.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Draws the picture centred in r, then its overlays over the same pixels. A bitmap that cannot be
// queried draws nothing.
void PaintBitmap(HDC dc, uint32_t style, bool sunk, HBITMAP bitmap, const IconOverlay* overlays,
                 const RECT& r) {
    BITMAP bm{};
    if (!GetObjectA(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0)
        return;
    int bw = bm.bmWidth, bh = std::abs(bm.bmHeight);
    int rw = r.right - r.left, rh = r.bottom - r.top;
    // Pictures are enlarged by whole factors only, and only if both directions have room for
    // double size. A 16 x 16 picture in a 50 x 40 face gets min(3, 2) = 2 and is drawn 32 x 32.
    int factor = 1;
    if (rw >= 2 * bw && rh >= 2 * bh)
        factor = std::min(rw / bw, rh / bh);
    int w = bw * factor, h = bh * factor;
    int x = r.left + (rw - w) / 2 + (sunk ? 1 : 0);
    int y = r.top + (rh - h) / 2 + (sunk ? 1 : 0);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    HBRUSH grey = CreateSolidBrush(kFace);
    HGDIOBJ oldBrush = SelectObject(dc, grey);
    DWORD rop = SRCCOPY;
    // When GDI copies a monochrome bitmap to a colour DC, its 0 bits take the text colour and its
    // 1 bits the background colour, so both are set before the copy.
    if (!(style & ICON_COPY_BITMAP)) {
        SetBkColor(dc, RGB(0, 0, 0));
        SetTextColor(dc, kFace);
        rop = 0x30032A;
    }
    StretchBlt(dc, x, y, w, h, mem, 0, 0, bw, bh, rop);
    // Overlays are drawn in list order, later ones on top. Each mask is read with the size of the
    // main picture, so it should have the same dimensions.
    for (const IconOverlay* o = overlays; o; o = o->next) {
        if (!o->mask)
            continue;
        HBRUSH b = CreateSolidBrush(o->colour);
        SelectObject(dc, b);
        SelectObject(mem, o->mask);
        StretchBlt(dc, x, y, w, h, mem, 0, 0, bw, bh, 0xA60706);
        // The grey brush goes back in before the overlay's brush is deleted, since a selected
        // brush must not be deleted.
        SelectObject(dc, grey);
        DeleteObject(b);
    }
    SelectObject(dc, oldBrush);
    DeleteObject(grey);
    // Frees the picture from the memory DC, so that PaintGroup can delete a bitmap it loaded for
    // this paint.
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
}

// Beside a picture the text is a single line in its own band, aligned left or right; without one
// it is centred in the face, and textRect and ICON_TEXT_RIGHT have no effect.
void PaintText(HDC dc, uint32_t style, bool sunk, const char* text, bool besideBitmap,
               const RECT* textRect, const RECT& r) {
    if (!text || !*text)
        return;
    HFONT font = UICreateDefaultFont();
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    int shift = sunk ? 1 : 0;
    if (besideBitmap) {
        // A missing or empty text rectangle means the whole face.
        RECT band = textRect && !IsRectEmpty(textRect) ? *textRect : r;
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        RECT measure = band;
        DrawTextA(dc, text, -1, &measure, DT_CALCRECT | DT_SINGLELINE);
        int th = measure.bottom - measure.top;
        // The measured height centres the line: in a band from 0 to 30 a text 13 high starts at 8
        // and ends at 21. One average character width is kept free at each side, and a sunk face
        // moves it all by a pixel.
        RECT out{band.left + tm.tmAveCharWidth + shift,
                 band.top + (band.bottom - band.top - th) / 2 + shift,
                 band.right - tm.tmAveCharWidth + shift, 0};
        out.bottom = out.top + th;
        DrawTextA(dc, text, -1, &out,
                  DT_SINGLELINE | ((style & ICON_TEXT_RIGHT) ? UINT(DT_RIGHT) : 0u));
    } else {
        RECT out = r;
        OffsetRect(&out, shift, shift);
        DrawTextA(dc, text, -1, &out, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (font) {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

} // namespace

// Draws a complete face for both window classes. The order matters: the grey fill covers the old
// content, then come picture and text, and the bevel goes on top.
void IconBoxPaintFace(HDC dc, uint32_t style, int checked, int pressed, int edge, const char* text,
                      HBITMAP bitmap, const IconOverlay* overlays, const RECT* textRect,
                      const RECT* rect) {
    if (!dc || !rect)
        return;
    const RECT& r = *rect;
    // The helpers leave text colour, background colour and mode changed; the RestoreDC at the end
    // undoes that for the next item.
    int saved = SaveDC(dc);
    HBRUSH grey = CreateSolidBrush(kFace);
    HGDIOBJ old = SelectObject(dc, grey);
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
    SelectObject(dc, old);
    DeleteObject(grey);
    // A checked face looks just like a pressed one.
    bool sunk = pressed || checked;
    bool hasBitmap = (style & ICON_BITMAP_FACE) && bitmap;
    if (hasBitmap)
        PaintBitmap(dc, style, sunk, bitmap, overlays, r);
    if (style & (ICON_TEXT_FACE | ICON_TEXT_RIGHT))
        PaintText(dc, style, sunk, text, hasBitmap, textRect, r);
    if (!(style & ICON_FLAT)) {
        // An inverted edge swaps the roles of the two sides and uses black and white instead of
        // white and grey.
        COLORREF light = edge ? RGB(0, 0, 0) : RGB(255, 255, 255);
        COLORREF dark = edge ? RGB(255, 255, 255) : kShadow;
        COLORREF topLeft = sunk ? dark : light, bottomRight = sunk ? light : dark;
        // Each line stops one pixel short of the corner where the next one begins. The last runs
        // to r.left - 1, so the bottom left corner takes the bottom colour.
        Line(dc, r.left, r.bottom - 1, r.left, r.top, topLeft);
        Line(dc, r.left, r.top, r.right - 1, r.top, topLeft);
        Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
        Line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1, bottomRight);
    }
    RestoreDC(dc, saved);
}

void IconBoxDrawFocus(HDC dc, const RECT* rect) {
    static const WORD rows[8] = {0x55, 0xFF, 0xAA, 0xFF, 0x55, 0xFF, 0xAA, 0xFF};
    if (!dc || !rect)
        return;
    // CreateBitmap wants rows aligned to a WORD, so each 8-pixel row occupies a whole WORD of the
    // table.
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
    if (!brush) {
        if (pattern)
            DeleteObject(pattern);
        return;
    }
    // Ties the pattern to the DC's origin and not to the rectangle, so it does not shift with the
    // rectangle's position.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    // The pattern's set bits take the background colour: black leaves the
    // picture under them as it is, whatever colour the DC had before.
    COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255));
    COLORREF oldBack = SetBkColor(dc, RGB(0, 0, 0));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, 0xFA0089);
    SelectObject(dc, old);
    SetBkMode(dc, oldMode);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    DeleteObject(brush);
    DeleteObject(pattern);
}

// ---- The icon group --------------------------------------------------------------

namespace {

// Paints the used items in slot order, so a later item covers an earlier one where they overlap.
void PaintGroup(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    GroupData* d = DataOf(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    for (size_t i = 0; d && i < d->items.size(); i++) {
        IconGrpItem& item = d->items[i];
        if (!item.used)
            continue;
        // The face is one pixel smaller on each side to leave room for the black frame drawn after
        // it.
        RECT r = item.rect;
        r.left += 1;
        r.top += 1;
        // An item reaching past the client area gives up one more pixel, or its bevel would be cut
        // off. A bordered group 80 wide has a client width of 78; its last item, from 60 to 80,
        // gets a face ending at 78, with the bevel still visible at 77.
        r.right -= item.rect.right > client.right ? 2 : 1;
        r.bottom -= item.rect.bottom > client.bottom ? 2 : 1;
        HBITMAP loaded = nullptr;
        HBITMAP bitmap = item.bitmap;
        // A handle in the item takes precedence over a resource id. Bitmaps loaded by id live for
        // this paint only, while a handle supplied by the caller is not deleted here.
        if (!bitmap && item.bitmapId) {
            loaded = LoadBitmapA(item.module, reinterpret_cast<LPCSTR>(uintptr_t(item.bitmapId)));
            bitmap = loaded;
        }
        bool pressed = g_press.window == hwnd && g_press.item == int(i) && g_press.pressed;
        IconBoxPaintFace(dc, item.style, item.checked, pressed, item.style & ICON_EDGE_INVERTED,
                         item.text.c_str(), bitmap, item.overlays, &item.overlayRect, &r);
        if (loaded)
            DeleteObject(loaded);
        if (!(item.style & ICON_FLAT))
            FrameRect(dc, &item.rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    EndPaint(hwnd, &ps);
}

// Ends a press when the mouse leaves the pressed item. With tracked cleared, the later button
// release sends no command, and moving back does not sink the item again. The notify window hears
// of it through WM_USER.
void CancelTrackedPress(HWND hwnd) {
    IconGrpItem* item = ItemAt(hwnd, g_press.item);
    g_press.pressed = false;
    g_press.tracked = false;
    ReleaseCapture();
    RepaintItem(hwnd, item);
    if (item)
        Notify(hwnd, WM_USER, item->id, ICON_NOTIFY_LEFT_ITEM);
}

LRESULT GroupMouse(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Coordinates are signed: with the mouse captured, a point left of the group can arrive as
    // 0xFFFB, which must read as -5 and not 65531.
    POINT p{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
    int index = IconGrpItemFromPoint(hwnd, p);
    IconGrpItem* item = ItemAt(hwnd, index);
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (!item || !item->enabled)
            return 0;
        g_press = PressState{hwnd, index};
        // A toggle item flips and reports at once, on the press. A sticky item that is already
        // checked does not sink. Other items sink and capture the mouse, so the release arrives
        // wherever it happens.
        if (item->style & ICON_TOGGLE) {
            item->checked = !item->checked;
            RepaintItem(hwnd, item);
            Notify(hwnd, WMU_COMMAND, item->id, ICON_NOTIFY_TOGGLE);
        } else if (!((item->style & ICON_STICKY) && item->checked)) {
            g_press.pressed = g_press.tracked = true;
            SetCapture(hwnd);
            RepaintItem(hwnd, item);
        }
        // Lets the release be reported even if the item did not sink, as for a sticky item already
        // checked.
        if (item->style & ICON_NOTIFY_UNTRACKED)
            g_press.tracked = true;
        return 0;
    case WM_MOUSEMOVE: {
        auto flags = GetWindowLongPtrA(hwnd, kFlagsWord);
        // Leaving all items sets hover to -1 without a message, so coming back to the same item is
        // reported again.
        if (((flags & 1) || g_press.rightCapture) && index != g_press.hover) {
            g_press.hover = index;
            if (item)
                Notify(hwnd, WMU_COMMAND, item->id, ICON_NOTIFY_HOVER);
        }
        if (g_press.window == hwnd && g_press.pressed && index != g_press.item)
            CancelTrackedPress(hwnd);
        return 0;
    }
    case WM_LBUTTONUP: {
        if (g_press.window != hwnd || !g_press.tracked)
            return 0;
        IconGrpItem* pressedItem = ItemAt(hwnd, g_press.item);
        // Saved before the state is cleared, since the decisions below depend on it.
        bool wasPressed = g_press.pressed;
        ReleaseCapture();
        g_press.pressed = g_press.tracked = false;
        if (!pressedItem)
            return 0;
        // Sticky items change on release, before the command goes out, so the receiver already
        // reads the new state.
        if ((pressedItem->style & ICON_STICKY) && wasPressed)
            pressedItem->checked = !pressedItem->checked;
        RepaintItem(hwnd, pressedItem);
        // Toggle items have reported on the press. A message with both parameters zero ends the
        // press without sending a command.
        if ((wasPressed || (pressedItem->style & ICON_NOTIFY_UNTRACKED)) &&
            !(pressedItem->style & ICON_TOGGLE) && (wParam || lParam)) {
            // The id is copied because the handler of the first message may change or free the
            // items; pressedItem is not used after that.
            WORD id = pressedItem->id;
            Notify(hwnd, ICON_BEFORE_CLICK, id, ICON_NOTIFY_CLICK);
            Notify(hwnd, WMU_COMMAND, id, ICON_NOTIFY_CLICK);
        }
        return 0;
    }
    // The second press of a quick pair arrives as this message instead of WM_LBUTTONDOWN, so it
    // does not sink the item or start a press.
    case WM_LBUTTONDBLCLK:
        if (item && item->enabled)
            Notify(hwnd, WMU_COMMAND, item->id, ICON_NOTIFY_DOUBLE);
        return 0;
    case WM_RBUTTONDOWN:
        // Only items with ICON_RIGHT_BUTTON react. The capture keeps hover reports and the release
        // coming to this group while the button is held.
        if (item && item->enabled && (item->style & ICON_RIGHT_BUTTON)) {
            g_press = PressState{hwnd, index};
            g_press.rightCapture = true;
            SetCapture(hwnd);
            Notify(hwnd, WMU_COMMAND, item->id, ICON_NOTIFY_RIGHT_DOWN);
        }
        return 0;
    case WM_RBUTTONUP:
        if (g_press.window == hwnd && g_press.rightCapture) {
            g_press.rightCapture = false;
            // The release reports 65535 instead of an item's id, whichever item the mouse is over.
            Notify(hwnd, WMU_COMMAND, WPARAM(WORD(-1)), ICON_NOTIFY_RIGHT_UP);
            ReleaseCapture();
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace

LRESULT IconGrpProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* init = static_cast<const GroupCreateData*>(cs->lpCreateParams);
        auto* d = new (std::nothrow) GroupData;
        // Returning -1 makes CreateWindowExA destroy the window and return null.
        if (!d || !init)
            return -1;
        // All slots exist from here on; IconGrpAddItem only fills them.
        d->items.resize(init->count);
        d->notify = init->notify;
        SetWindowLongPtrA(hwnd, kItemsWord, reinterpret_cast<LONG_PTR>(d));
        SetWindowLongPtrA(hwnd, kFlagsWord, 0);
        return 0;
    }
    case WM_PAINT:
        PaintGroup(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return GroupMouse(hwnd, msg, wParam, lParam);
    case WMU_ICONSTATE:
        IconGrpSetItemChecked(hwnd, WORD(wParam), int(lParam));
        return 0;
    case WMU_ICONTEXT:
        IconGrpSetItemText(hwnd, WORD(wParam), reinterpret_cast<const char*>(lParam));
        return 0;
    // Drops the press without releasing the capture or repainting, unlike ICON_CANCEL_PRESS.
    case ICON_FORGET_PRESS:
        if (g_press.window == hwnd)
            g_press = PressState{};
        return 0;
    // Ends the press without a command and also unchecks the item.
    case ICON_CANCEL_PRESS:
        if (g_press.window == hwnd) {
            ReleaseCapture();
            if (IconGrpItem* item = ItemAt(hwnd, g_press.item)) {
                item->checked = 0;
                RepaintItem(hwnd, item);
            }
            g_press.pressed = g_press.tracked = false;
        }
        return 0;
    // Here wParam is a slot index, not an id. The whole item is assigned, text included, so lParam
    // must point to a constructed IconGrpItem.
    case ICON_DESCRIBE_ITEM: {
        IconGrpItem* item = ItemAt(hwnd, int(wParam));
        auto* out = reinterpret_cast<IconGrpItem*>(lParam);
        if (!item || !out)
            return 0;
        *out = *item;
        return 1;
    }
    // Commands from windows inside the group are passed on unchanged to the notify window.
    case WM_COMMAND:
    case WMU_COMMAND:
        return Notify(hwnd, msg, wParam, lParam);
    case WM_DESTROY: {
        GroupData* d = DataOf(hwnd);
        // The notify window is told first, while the items can still be queried. Only then are the
        // press and the data dropped.
        if (d && d->notify)
            SendMessageA(d->notify, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, ICON_GROUP_CONTROL_ID),
                         reinterpret_cast<LPARAM>(hwnd));
        if (g_press.window == hwnd)
            g_press = PressState{};
        IconGrpFreeItems(hwnd);
        delete d;
        // Later messages during destruction now find null in DataOf and not a deleted block.
        SetWindowLongPtrA(hwnd, kItemsWord, 0);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

HWND IconGrpCreate(HWND notify, HINSTANCE instance, int count, int x, int y, int width,
                   int height) {
    return IconGrpCreateEx(notify, notify, instance, WS_BORDER, count, x, y, width, height);
}

HWND IconGrpCreateEx(HWND parent, HWND notify, HINSTANCE instance, uint32_t style, int count, int x,
                     int y, int width, int height) {
    // The count travels as a WORD, so larger values are refused rather than cut off.
    if (count <= 0 || count > 0xFFFF)
        return nullptr;
    DWORD ws = (style & WS_POPUP) ? style | WS_VISIBLE | WS_CLIPSIBLINGS
                                  : style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    GroupCreateData init{WORD(count), notify};
    return CreateWindowExA(0, ICON_GROUP_CLASS, "", ws, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(uintptr_t(ICON_GROUP_CONTROL_ID)), instance,
                           &init);
}

// Takes the first unused slot and returns 0 if none is left. The bitmap argument is a handle with
// ICON_BITMAP_HANDLE and a resource id otherwise.
int IconGrpAddItem(HWND group, HMODULE module, uint32_t style, uintptr_t bitmap, WORD id, int x,
                   int y, int width, int height) {
    GroupData* d = group ? DataOf(group) : nullptr;
    if (!d)
        return 0;
    for (IconGrpItem& item : d->items) {
        if (item.used)
            continue;
        // Starts from default values, so nothing left in the slot shows through.
        item = IconGrpItem{};
        item.style = style;
        // Items count as pictures unless the caller asks for a text face.
        if (!(style & ICON_TEXT_FACE))
            item.style |= ICON_BITMAP_FACE;
        item.id = id;
        item.rect = RECT{x, y, x + width, y + height};
        item.module = module;
        if (style & ICON_BITMAP_HANDLE)
            item.bitmap = reinterpret_cast<HBITMAP>(bitmap);
        else
            item.bitmapId = WORD(bitmap);
        item.checked = (style & ICON_CHECKED) ? 1 : 0;
        item.used = 1;
        RepaintItem(group, &item);
        return 1;
    }
    return 0;
}

// The pointer leads into the group's own storage, so it dies with the items, and changes made
// through it are not repainted.
IconGrpItem* IconGrpFindItem(HWND group, WORD id) {
    return ItemAt(group, IndexOf(group, id));
}

void IconGrpSetItemText(HWND group, WORD id, const char* text) {
    IconGrpItem* item = IconGrpFindItem(group, id);
    if (!item)
        return;
    // Null counts as an empty text. Comparing first avoids a repaint, and so flicker, if the text
    // is unchanged.
    std::string now = text ? text : "";
    if (now == item->text)
        return;
    item->text = std::move(now);
    RepaintItem(group, item);
}

// The new picture shows only if the item has no bitmap handle, because painting prefers the
// handle.
void IconGrpSetItemBitmapId(HWND group, WORD id, WORD bitmapId) {
    IconGrpItem* item = IconGrpFindItem(group, id);
    if (!item || item->bitmapId == bitmapId)
        return;
    item->bitmapId = bitmapId;
    RepaintItem(group, item);
}

WORD IconGrpGetItemBitmapId(HWND group, WORD id) {
    IconGrpItem* item = IconGrpFindItem(group, id);
    return item ? item->bitmapId : 0;
}

// Null for an item that uses a resource id, as its loaded bitmap is not kept.
HBITMAP IconGrpGetItemBitmap(HWND group, WORD id) {
    IconGrpItem* item = IconGrpFindItem(group, id);
    return item ? item->bitmap : nullptr;
}

// Sets the state without notifying anyone. Any nonzero value is stored as 1.
void IconGrpSetItemChecked(HWND group, WORD id, int checked) {
    if (IconGrpItem* item = IconGrpFindItem(group, id)) {
        item->checked = checked ? 1 : 0;
        RepaintItem(group, item);
    }
}

void IconGrpToggleItemChecked(HWND group, WORD id) {
    if (IconGrpItem* item = IconGrpFindItem(group, id))
        IconGrpSetItemChecked(group, id, !item->checked);
}

// An unknown id reads the same as an unchecked item.
int IconGrpGetItemChecked(HWND group, WORD id) {
    IconGrpItem* item = IconGrpFindItem(group, id);
    return item ? item->checked : 0;
}

// Disabling blocks clicks but not hover reports. Painting does not look at this flag, so the
// item's appearance stays the same.
void IconGrpSetItemEnabled(HWND group, WORD id, int enabled) {
    if (IconGrpItem* item = IconGrpFindItem(group, id)) {
        item->enabled = enabled ? 1 : 0;
        RepaintItem(group, item);
    }
}

void IconGrpSetItemRect(HWND group, WORD id, const RECT* rect) {
    IconGrpItem* item = IconGrpFindItem(group, id);
    if (!item || !rect)
        return;
    // Both the old and the new place are invalidated, so other items lying under the old one are
    // redrawn too.
    RepaintItem(group, item);
    item->rect = *rect;
    RepaintItem(group, item);
}

RECT IconGrpGetItemRect(HWND group, WORD id) {
    IconGrpItem* item = IconGrpFindItem(group, id);
    return item ? item->rect : RECT{};
}

// Stores the pointer, not a copy: the list must stay alive until it is replaced or the item is
// gone, as every paint walks it.
void IconGrpSetItemData(HWND group, WORD id, const IconOverlay* overlays) {
    if (IconGrpItem* item = IconGrpFindItem(group, id)) {
        item->overlays = overlays;
        RepaintItem(group, item);
    }
}

// A null rectangle becomes an empty one, for which the text uses the whole face. The style bits
// added here stay set afterwards.
void IconGrpSetItemOverlay(HWND group, WORD id, const RECT* textRect) {
    if (IconGrpItem* item = IconGrpFindItem(group, id)) {
        item->overlayRect = textRect ? *textRect : RECT{};
        item->style |= 0x30;
        RepaintItem(group, item);
    }
}

WORD IconGrpGetItemIdAt(HWND group, int index) {
    IconGrpItem* item = ItemAt(group, index);
    return item ? item->id : 0;
}

void IconGrpSetItemIdAt(HWND group, int index, WORD id) {
    // No repaint is needed, since the id is not drawn.
    if (IconGrpItem* item = ItemAt(group, index))
        item->id = id;
}

// PtInRect leaves out the right and bottom edges, so of two items meeting at x = 20 only the right
// one matches there. Where items overlap, the lowest index wins, though painting puts the highest
// on top.
int IconGrpItemFromPoint(HWND group, POINT p) {
    GroupData* d = group ? DataOf(group) : nullptr;
    for (size_t i = 0; d && i < d->items.size(); i++)
        if (d->items[i].used && PtInRect(&d->items[i].rect, p))
            return int(i);
    return -1;
}

void IconGrpSetTracking(HWND group, int on) {
    auto flags = GetWindowLongPtrA(group, kFlagsWord);
    SetWindowLongPtrA(group, kFlagsWord, on ? (flags | 1) : (flags & ~LONG_PTR(1)));
}

// Removes the slots themselves, so IconGrpAddItem fails on this group afterwards.
void IconGrpFreeItems(HWND group) {
    GroupData* d = group ? DataOf(group) : nullptr;
    if (d)
        d->items.clear();
}

// ---- The icon button -----------------------------------------------------------------
//
// Word 0 holds the content (a bitmap, or the text of a ICON_TEXT_FACE
// button), word 4 the checked state.

namespace {

constexpr int kContentWord = 0;
constexpr int kStateWord = 4;

// The ICON_ flags of a button live in the low 16 bits of its window style; the high bits belong to
// Windows.
uint32_t BoxStyle(HWND box) {
    return uint32_t(GetWindowLongA(box, GWL_STYLE)) & 0xFFFF;
}

// The content word is a string only for a text face; otherwise it holds a bitmap, and this returns
// null.
std::string* BoxText(HWND box) {
    if (!(BoxStyle(box) & ICON_TEXT_FACE))
        return nullptr;
    return reinterpret_cast<std::string*>(GetWindowLongPtrA(box, kContentWord));
}

// The parent gets 0 in lParam for a click and 1 for a double click.
void BoxNotify(HWND box, LPARAM what) {
    HWND parent = GetParent(box);
    if (parent)
        SendMessageA(parent, WMU_COMMAND, WPARAM(GetDlgCtrlID(box)), what);
}

// Ends a press and reports a click if the button was still sunk and the mouse inside. The shared
// state is cleared before the parent is told, so its handler can start another press or destroy
// the button.
void BoxRelease(HWND box, bool inside) {
    bool was = g_press.window == box && g_press.pressed;
    bool tracked = g_press.window == box && g_press.tracked;
    if (g_press.window == box)
        g_press = PressState{};
    ReleaseCapture();
    InvalidateRect(box, nullptr, FALSE);
    if (tracked && was && inside) {
        // Toggled before the message, so the parent reads the new state.
        if (BoxStyle(box) & ICON_STICKY)
            IconBoxToggle(box);
        BoxNotify(box, 0);
    }
}

} // namespace

LRESULT IconBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{};
        GetClientRect(hwnd, &r);
        uint32_t style = BoxStyle(hwnd);
        std::string* text = BoxText(hwnd);
        HBITMAP bitmap =
            text ? nullptr : reinterpret_cast<HBITMAP>(GetWindowLongPtrA(hwnd, kContentWord));
        bool pressed = g_press.window == hwnd && g_press.pressed;
        // A button without text is always painted as a picture face, whatever its style says.
        IconBoxPaintFace(dc, text ? style : style | ICON_BITMAP_FACE,
                         int(GetWindowLongPtrA(hwnd, kStateWord)), pressed,
                         style & ICON_EDGE_INVERTED, text ? text->c_str() : nullptr, bitmap,
                         nullptr, nullptr, &r);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased: WM_PAINT fills the whole client area, and erasing first
        // would flicker.
        return 1;
    case WM_LBUTTONDOWN: {
        uint32_t style = BoxStyle(hwnd);
        // A toggle button changes and reports on the press, with no capture or tracking.
        if (style & ICON_TOGGLE) {
            IconBoxToggle(hwnd);
            BoxNotify(hwnd, 0);
            return 0;
        }
        // A sticky button that is already on cannot be switched off by clicking.
        if ((style & ICON_STICKY) && IconBoxGetState(hwnd))
            return 0;
        g_press = PressState{hwnd};
        g_press.pressed = g_press.tracked = true;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (g_press.window == hwnd && g_press.tracked) {
            RECT r{};
            GetClientRect(hwnd, &r);
            POINT p{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
            bool inside = PtInRect(&r, p) != 0;
            // Dragging out raises the button and dragging back sinks it again, while the press
            // stays tracked. In a group, leaving the item ends the press for good.
            if (inside != g_press.pressed) {
                g_press.pressed = inside;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        RECT r{};
        GetClientRect(hwnd, &r);
        POINT p{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
        BoxRelease(hwnd, PtInRect(&r, p) != 0);
        return 0;
    }
    case ICON_CANCEL_PRESS:
        // Handled like a release inside: a button still sunk toggles if sticky and notifies its
        // parent.
        BoxRelease(hwnd, true);
        return 0;
    case WM_LBUTTONDBLCLK:
        BoxNotify(hwnd, 1);
        return 0;
    case WMU_ICONSTATE:
        // Sets the state without telling the parent; wParam is ignored.
        SetWindowLongPtrA(hwnd, kStateWord, lParam ? 1 : 0);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WMU_ICONTEXT:
        if (std::string* text = BoxText(hwnd)) {
            *text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_DESTROY:
        if (g_press.window == hwnd)
            g_press = PressState{};
        // The button owns its content, so the string or bitmap is freed here. A bitmap handle
        // placed in the content word must not be shared.
        if (std::string* text = BoxText(hwnd))
            delete text;
        else if (auto bmp = reinterpret_cast<HBITMAP>(GetWindowLongPtrA(hwnd, kContentWord)))
            DeleteObject(bmp);
        SetWindowLongPtrA(hwnd, kContentWord, 0);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

HWND IconBoxCreate(HWND parent, HINSTANCE instance, HMODULE module, uint32_t style, WORD bitmapId,
                   WORD id, int x, int y, int width, int height) {
    // Only the low 16 bits of the style reach the window, so any flag above them is lost to the
    // painting code.
    HWND box = CreateWindowExA(
        WS_EX_NOPARENTNOTIFY, ICON_BOX_CLASS, "",
        (style & 0xFFFF) | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER, x, y, width, height,
        parent, reinterpret_cast<HMENU>(uintptr_t(id)), instance, nullptr);
    if (!box)
        return nullptr;
    // The content is attached after creation, so WM_CREATE cannot use it. If the bitmap fails to
    // load, the button still exists and shows an empty face.
    if (style & ICON_TEXT_FACE) {
        auto* text = new (std::nothrow) std::string;
        SetWindowLongPtrA(box, kContentWord, reinterpret_cast<LONG_PTR>(text));
    } else if (bitmapId) {
        HBITMAP bmp = LoadBitmapA(module, reinterpret_cast<LPCSTR>(uintptr_t(bitmapId)));
        SetWindowLongPtrA(box, kContentWord, reinterpret_cast<LONG_PTR>(bmp));
    }
    SetWindowLongPtrA(box, kStateWord, (style & ICON_CHECKED) ? 1 : 0);
    return box;
}

int IconBoxGetState(HWND box) {
    return box ? int(GetWindowLongPtrA(box, kStateWord)) : 0;
}

void IconBoxSetState(HWND box, int state) {
    // Compares the states as on or off, so 1 and 5 count as equal and cause no repaint.
    if (box && (IconBoxGetState(box) != 0) != (state != 0))
        IconBoxToggle(box);
}

void IconBoxToggle(HWND box) {
    if (!box)
        return;
    SetWindowLongPtrA(box, kStateWord, IconBoxGetState(box) ? 0 : 1);
    InvalidateRect(box, nullptr, FALSE);
}

// Must succeed before either kind of window is created. Classes already registered for the
// instance are skipped, so repeated calls do no harm.
int IconBoxRegisterClasses(HINSTANCE instance) {
    WNDCLASSA existing{};
    if (!GetClassInfoA(instance, ICON_BOX_CLASS, &existing)) {
        WNDCLASSA wc{};
        // CS_DBLCLKS is what makes double clicks arrive. The redraw flags repaint the whole button
        // on resizing, as its bevel and centring depend on the size.
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &IconBoxProc;
        wc.cbWndExtra = 8;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = ICON_BOX_CLASS;
        if (!RegisterClassA(&wc))
            return 0;
    }
    if (!GetClassInfoA(instance, ICON_GROUP_CLASS, &existing)) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &IconGrpProc;
        wc.cbWndExtra = 16;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        // Items need not cover the whole group, so the class has a brush for the gaps. Windows
        // expects a system colour here as its index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1));
        wc.lpszClassName = ICON_GROUP_CLASS;
        if (!RegisterClassA(&wc))
            return 0;
    }
    return 1;
}
