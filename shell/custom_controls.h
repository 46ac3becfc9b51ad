// Three small controls of the player's interface: the tip box (a light
// yellow framed window with a drop shadow, and its text child), the drag
// list (a list box reordered by dragging) and the visible list (a list box
// whose selection follows its scroll bar). The two lists are ordinary list
// boxes with a replaced window procedure and a record kept as a window
// property.
#pragma once

#include "platform/win32.h"

struct DragListRecord {
    WNDPROC previous;
    WNDPROC replacing;
    HWND listBox;
    HCURSOR cursor;
    LONG dragged;
};

struct VisibleListRecord {
    HWND listBox;
    WNDPROC previous;
};

// Tip-box text styles.
inline constexpr DWORD TBS_BOLD = 0x02;
inline constexpr DWORD TBS_CENTER = 0x08;
inline constexpr DWORD TBS_RIGHT = 0x10;

int UIRegisterTipBox(HINSTANCE program);
LRESULT TipBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TipBoxTextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

int UIMakeDragList(HWND dialog, int controlId, HCURSOR cursor);
LRESULT DragListProc(HWND listBox, UINT message, WPARAM wParam, LPARAM lParam);
int DragListMoveItem(DragListRecord* record, LONG to, LONG from);
int DragListRelease(DragListRecord* record);

int UIMakeVisibleListBox(HWND listBox);
LRESULT VisibleListProc(HWND listBox, UINT message, WPARAM wParam, LPARAM lParam);
int VisibleListScroll(int controlId, HWND dialog, int scrollCode, int position = 0);
int VisibleListRelease(VisibleListRecord* record);
