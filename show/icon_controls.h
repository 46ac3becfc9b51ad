// Icon controls: the small button classes the show's panels are made of.
//
// "KYMICONBOX" is one push or toggle button showing a bitmap or a text.
// "KYMICONGRP" is one window holding a row of items that it draws and
// hit-tests itself. Both tell their notify window about clicks with
// WMU_COMMAND (wParam the command id, lParam what happened: ICON_NOTIFY_*).
//
// A press goes through these states, one press at a time for the program:
//   idle --button down on an enabled item--> tracked (captured, drawn sunk)
//   tracked --pointer leaves the item--> idle (WM_USER, id, 1024 to notify)
//   tracked --button up--> idle, and the click is notified
// Toggle items notify on the press and never on the release; a sticky item
// flips on the release and, once checked, takes no presses until it is
// unchecked by WMU_ICONSTATE.
#pragma once

#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

#include <cstdint>
#include <string>

inline constexpr const char* ICON_BOX_CLASS = "KYMICONBOX";
inline constexpr const char* ICON_GROUP_CLASS = "KYMICONGRP";
inline constexpr int ICON_GROUP_CONTROL_ID = 64222;

// Messages the controls understand.
inline constexpr UINT WMU_ICONSTATE = 1025; // item wParam checked = lParam
inline constexpr UINT WMU_ICONTEXT = 1026;  // item wParam text = (const char*) lParam
inline constexpr UINT ICON_FORGET_PRESS = 1028;
inline constexpr UINT ICON_CANCEL_PRESS = 1251;
inline constexpr UINT ICON_DESCRIBE_ITEM = 1280; // fill *(IconGrpItem*) lParam for index wParam
// Sent to the notify window just before a tracked item's click.
inline constexpr UINT ICON_BEFORE_CLICK = 1341;

// What a notification's lParam says.
enum : LPARAM {
    ICON_NOTIFY_CLICK = 0,
    ICON_NOTIFY_HOVER = 512,
    ICON_NOTIFY_TOGGLE = 513,
    ICON_NOTIFY_DOUBLE = 515,
    ICON_NOTIFY_RIGHT_DOWN = 516,
    ICON_NOTIFY_RIGHT_UP = 517,
    ICON_NOTIFY_LEFT_ITEM = 1024, // with WM_USER: the press was cancelled
};

// Item and button styles.
enum : uint32_t {
    ICON_EDGE_INVERTED = 0x0001,
    ICON_TEXT_RIGHT = 0x0002,
    ICON_NOTIFY_UNTRACKED = 0x0004,
    ICON_BITMAP_HANDLE = 0x0008,
    ICON_TOGGLE = 0x0010,
    ICON_RIGHT_BUTTON = 0x0040,
    ICON_COPY_BITMAP = 0x0100,
    ICON_FLAT = 0x0800,
    ICON_BITMAP_FACE = 0x1000,
    ICON_TEXT_FACE = 0x2000,
    ICON_CHECKED = 0x4000,
    ICON_STICKY = 0x8000,
};

// A colour painted through a mask over an item's bitmap; a list ends at
// a null next.
struct IconOverlay {
    HBITMAP mask = nullptr;
    COLORREF colour = 0;
    const IconOverlay* next = nullptr;
};

struct IconGrpItem {
    uint32_t style = 0;
    WORD id = 0;
    std::string text; // text items
    RECT rect{};      // group client coordinates
    WORD bitmapId = 0;
    HMODULE module = nullptr; // where bitmapId is loaded from
    HBITMAP bitmap = nullptr; // given by the caller (ICON_BITMAP_HANDLE)
    const IconOverlay* overlays = nullptr;
    RECT overlayRect{}; // where a bitmap-and-text item's text goes; empty: rect
    int32_t checked = 0;
    int32_t enabled = 1;
    int32_t used = 0;
};

int IconBoxRegisterClasses(HINSTANCE instance);

// Paints one face, shared by both classes: the light grey ground, the
// bitmap (doubled or more when the rectangle has room), the text, the edge.
void IconBoxPaintFace(HDC dc, uint32_t style, int checked, int pressed, int edge, const char* text,
                      HBITMAP bitmap, const IconOverlay* overlays, const RECT* textRect,
                      const RECT* rect);
void IconBoxDrawFocus(HDC dc, const RECT* rect);

HWND IconBoxCreate(HWND parent, HINSTANCE instance, HMODULE module, uint32_t style, WORD bitmapId,
                   WORD id, int x, int y, int width, int height);
int IconBoxGetState(HWND box);
void IconBoxSetState(HWND box, int state);
void IconBoxToggle(HWND box);

HWND IconGrpCreate(HWND notify, HINSTANCE instance, int count, int x, int y, int width, int height);
HWND IconGrpCreateEx(HWND parent, HWND notify, HINSTANCE instance, uint32_t style, int count, int x,
                     int y, int width, int height);
// Fills the first unused slot; `bitmap` is an id, or a handle with
// ICON_BITMAP_HANDLE. 0 when the group is full.
int IconGrpAddItem(HWND group, HMODULE module, uint32_t style, uintptr_t bitmap, WORD id, int x,
                   int y, int width, int height);
IconGrpItem* IconGrpFindItem(HWND group, WORD id);
void IconGrpSetItemText(HWND group, WORD id, const char* text);
void IconGrpSetItemBitmapId(HWND group, WORD id, WORD bitmapId);
WORD IconGrpGetItemBitmapId(HWND group, WORD id);
HBITMAP IconGrpGetItemBitmap(HWND group, WORD id);
void IconGrpSetItemChecked(HWND group, WORD id, int checked);
void IconGrpToggleItemChecked(HWND group, WORD id);
int IconGrpGetItemChecked(HWND group, WORD id);
void IconGrpSetItemEnabled(HWND group, WORD id, int enabled);
void IconGrpSetItemRect(HWND group, WORD id, const RECT* rect);
RECT IconGrpGetItemRect(HWND group, WORD id);
void IconGrpSetItemData(HWND group, WORD id, const IconOverlay* overlays);
void IconGrpSetItemOverlay(HWND group, WORD id, const RECT* textRect);
WORD IconGrpGetItemIdAt(HWND group, int index);
void IconGrpSetItemIdAt(HWND group, int index, WORD id);
// The index of the used item under the point (client coordinates), or -1.
int IconGrpItemFromPoint(HWND group, POINT p);
void IconGrpSetTracking(HWND group, int on);
void IconGrpFreeItems(HWND group);

LRESULT IconBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT IconGrpProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
