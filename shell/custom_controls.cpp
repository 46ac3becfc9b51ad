// Tip box, drag list and visible list.
//
// The list records live in moveable global memory whose handle is the
// window property; each window procedure locks the record for the length
// of one message and frees it after the list box's WM_DESTROY.
#include "shell/custom_controls.h"

#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/misc_utils.h"
#include "shell/scoped_handles.h"

#include <algorithm>

namespace {

constexpr char kDragProp[] = "DragLB";
constexpr char kVisibleProp[] = "VisibleLB";
constexpr int kTipTextLimit = 2047;

// A subclassed list box keeps its record in moveable memory whose handle is
// a window property. Answers the locked record, or null (nothing kept).
template <class Record> Record* attachRecord(HWND listBox, const char* prop, HGLOBAL* out) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Record));
    if (!memory)
        return nullptr;
    auto* record = static_cast<Record*>(GlobalLock(memory));
    if (!record || !SetPropA(listBox, prop, memory)) {
        if (record)
            GlobalUnlock(memory);
        GlobalFree(memory);
        return nullptr;
    }
    *out = memory;
    return record;
}

WNDPROC subclass(HWND listBox, WNDPROC proc) {
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(listBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

void unsubclass(HWND listBox, WNDPROC previous, const char* prop) {
    SetWindowLongPtrA(listBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropA(listBox, prop);
}

} // namespace

int UIRegisterTipBox(HINSTANCE program) {
    UINT style = CS_HREDRAW | CS_VREDRAW;
    if (ErrResourceModule() && ErrResourceModule() != program)
        style |= CS_GLOBALCLASS;

    WNDCLASSA frame{};
    frame.style = style;
    frame.lpfnWndProc = TipBoxProc;
    frame.cbWndExtra = sizeof(LONG_PTR);
    frame.hInstance = program;
    frame.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    frame.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    frame.lpszClassName = "TipBox";

    WNDCLASSA text{};
    text.style = style;
    text.lpfnWndProc = TipBoxTextProc;
    text.hInstance = program;
    text.lpszClassName = "TipBoxText";

    bool ok = RegisterClassA(&frame) != 0;
    ok = (RegisterClassA(&text) != 0) && ok;
    return ok ? 1 : 0;
}

LRESULT TipBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        SetWindowLongPtrA(window, 0,
                          reinterpret_cast<LONG_PTR>(CreateSolidBrush(RGB(255, 255, 192))));
        return 0;
    case WM_DESTROY:
        DeleteObject(reinterpret_cast<HBRUSH>(GetWindowLongPtrA(window, 0)));
        SetWindowLongPtrA(window, 0, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrA(window, 0));
        RECT inner{client.left + 1, client.top + 1, client.right - 3, client.bottom - 3};
        FillRect(dc, &inner, brush);
        HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        HGDIOBJ oldPen = SelectObject(dc, black);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        Rectangle(dc, client.left, client.top, client.right - 2, client.bottom - 2);
        // The drop shadow: two grey lines along the right and bottom edges.
        HPEN grey = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
        SelectObject(dc, grey);
        for (int i = 0; i < 2; ++i) {
            MoveToEx(dc, client.right - 2 + i, client.top + 2, nullptr);
            LineTo(dc, client.right - 2 + i, client.bottom);
            MoveToEx(dc, client.left + 2, client.bottom - 2 + i, nullptr);
            LineTo(dc, client.right, client.bottom - 2 + i);
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(grey);
        DeleteObject(black);
        EndPaint(window, &paint);
        return 1;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT TipBoxTextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        ScopedTempBlock text(MMAllocTemp(kTipTextLimit + 1, 1));
        if (text) {
            GetWindowTextA(window, text.get<char>(), kTipTextLimit + 1);
            DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
            ScopedGdiObject font((style & TBS_BOLD) ? UICreateBoldDefaultFont()
                                                    : UICreateDefaultFont());
            ScopedSelect select(dc, font.get());
            SetBkMode(dc, TRANSPARENT);
            UINT format = DT_WORDBREAK | DT_NOPREFIX;
            if (style & TBS_CENTER)
                format |= DT_CENTER;
            else if (style & TBS_RIGHT)
                format |= DT_RIGHT;
            RECT client;
            GetClientRect(window, &client);
            DrawTextA(dc, text.get<char>(), -1, &client, format);
        }
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Drag list.

int UIMakeDragList(HWND dialog, int controlId, HCURSOR cursor) {
    HWND listBox = GetDlgItem(dialog, controlId);
    if (!listBox)
        return 0;
    HGLOBAL memory = nullptr;
    auto* record = attachRecord<DragListRecord>(listBox, kDragProp, &memory);
    if (!record)
        return 0;
    record->listBox = listBox;
    record->dragged = 0;
    record->cursor = cursor;
    record->replacing = DragListProc;
    record->previous = subclass(listBox, DragListProc);
    GlobalUnlock(memory);
    return 1;
}

int DragListMoveItem(DragListRecord* record, LONG to, LONG from) {
    if (to == from)
        return 0;
    HWND list = record->listBox;
    char text[256] = {};
    LRESULT length = SendMessageA(list, LB_GETTEXTLEN, from, 0);
    if (length == LB_ERR)
        return 0;
    if (length <= 255) {
        SendMessageA(list, LB_GETTEXT, from, reinterpret_cast<LPARAM>(text));
    } else {
        // Items longer than the move buffer keep their first 255 characters.
        std::string whole(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(list, LB_GETTEXT, from, reinterpret_cast<LPARAM>(whole.data()));
        std::copy_n(whole.data(), 255, text);
    }
    LRESULT data = SendMessageA(list, LB_GETITEMDATA, from, 0);
    SendMessageA(list, LB_DELETESTRING, from, 0);
    LRESULT at = SendMessageA(list, LB_INSERTSTRING, to, reinterpret_cast<LPARAM>(text));
    if (at != LB_ERR && at != LB_ERRSPACE)
        SendMessageA(list, LB_SETITEMDATA, at, data);
    if (GetWindowLongA(list, GWL_STYLE) & LBS_NOTIFY) {
        int id = GetDlgCtrlID(list);
        SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(id, 6),
                     reinterpret_cast<LPARAM>(list));
    }
    return 1;
}

int DragListRelease(DragListRecord* record) {
    unsubclass(record->listBox, record->previous, kDragProp);
    return 1;
}

LRESULT DragListProc(HWND listBox, UINT message, WPARAM wParam, LPARAM lParam) {
    HGLOBAL memory = GetPropA(listBox, kDragProp);
    auto* record = memory ? static_cast<DragListRecord*>(GlobalLock(memory)) : nullptr;
    if (!record)
        return DefWindowProcA(listBox, message, wParam, lParam);
    WNDPROC previous = record->previous;
    LRESULT result = 0;

    if (message == WM_SETCURSOR && record->cursor) {
        SetCursor(record->cursor);
        GlobalUnlock(memory);
        return 0;
    }
    if (message == WM_DESTROY) {
        DragListRelease(record);
        GlobalUnlock(memory);
        GlobalFree(memory);
        return CallWindowProcA(previous, listBox, message, wParam, lParam);
    }

    result = CallWindowProcA(previous, listBox, message, wParam, lParam);
    if (message == WM_LBUTTONDOWN) {
        record->dragged = static_cast<LONG>(SendMessageA(listBox, LB_GETCURSEL, 0, 0));
    } else if (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON)) {
        LONG selection = static_cast<LONG>(SendMessageA(listBox, LB_GETCURSEL, 0, 0));
        if (selection != LB_ERR && selection != record->dragged) {
            DragListMoveItem(record, selection, record->dragged);
            record->dragged = selection;
            SendMessageA(listBox, LB_SETCURSEL, selection, 0);
        }
    }
    GlobalUnlock(memory);
    return result;
}

// Visible list.

int UIMakeVisibleListBox(HWND listBox) {
    HGLOBAL memory = nullptr;
    auto* record = attachRecord<VisibleListRecord>(listBox, kVisibleProp, &memory);
    if (!record)
        return 0;
    record->listBox = listBox;
    record->previous = subclass(listBox, VisibleListProc);
    GlobalUnlock(memory);
    return 1;
}

int VisibleListRelease(VisibleListRecord* record) {
    unsubclass(record->listBox, record->previous, kVisibleProp);
    return 1;
}

int VisibleListScroll(int controlId, HWND dialog, int scrollCode, int position) {
    HWND list = GetDlgItem(dialog, controlId);
    if (!list)
        return 0;
    int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    int s = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
    int itemHeight = std::max(1, static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0)));
    RECT client;
    GetClientRect(list, &client);
    int v = std::max(1, static_cast<int>(client.bottom - client.top) / itemHeight);
    int t = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
    SetScrollRange(list, SB_VERT, 1, std::max(1, count - v), FALSE);
    if (s < 0)
        s = 0;

    // The list has already scrolled; a move it could not make moves the
    // selection instead, and the selection is kept inside the visible lines.
    bool forced = false;
    int moved = s;
    switch (scrollCode) {
    case SB_LINEUP:
        if (t == 0) {
            moved = s - 1;
            forced = true;
        }
        break;
    case SB_LINEDOWN:
        if (t + v >= count) {
            moved = s + 1;
            forced = true;
        }
        break;
    case SB_PAGEUP: moved = s - v; break;
    case SB_PAGEDOWN: moved = s + v; break;
    case SB_THUMBPOSITION:
        moved = position;
        t = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
        forced = true;
        break;
    case SB_THUMBTRACK: return 0;
    case SB_TOP: moved = 0; forced = true; break;
    case SB_BOTTOM: moved = count; forced = true; break;
    default: break;
    }
    int next = moved < t ? t : (moved >= t + v ? moved - 1 : moved);
    next = std::clamp(next, 0, std::max(0, count - 1));
    if (next == s && !forced)
        return 0;
    SendMessageA(list, LB_SETCURSEL, next, 0);
    SetScrollPos(list, SB_VERT, next + 1, TRUE);
    return 1;
}

LRESULT VisibleListProc(HWND listBox, UINT message, WPARAM wParam, LPARAM lParam) {
    HGLOBAL memory = GetPropA(listBox, kVisibleProp);
    auto* record = memory ? static_cast<VisibleListRecord*>(GlobalLock(memory)) : nullptr;
    if (!record)
        return DefWindowProcA(listBox, message, wParam, lParam);
    WNDPROC previous = record->previous;
    if (message == WM_VSCROLL) {
        int id = GetDlgCtrlID(listBox);
        HWND parent = GetParent(listBox);
        LRESULT result = CallWindowProcA(previous, listBox, message, wParam, lParam);
        if (VisibleListScroll(id, parent, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam))))
            SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(listBox));
        GlobalUnlock(memory);
        return result;
    }
    if (message == WM_DESTROY) {
        VisibleListRelease(record);
        GlobalUnlock(memory);
        GlobalFree(memory);
        return CallWindowProcA(previous, listBox, message, wParam, lParam);
    }
    GlobalUnlock(memory);
    return CallWindowProcA(previous, listBox, message, wParam, lParam);
}
