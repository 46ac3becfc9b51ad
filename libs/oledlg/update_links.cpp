// Updating every automatic link behind a progress dialog, and the prompt
// dialogs that show one message with one value.
#include "libs/oledlg/dialog_common.h"

#include <cstring>

namespace oledlg {

namespace {

constexpr int kBar = 905, kPercent = 906;
constexpr UINT kStepMessage = 1536;
constexpr UINT_PTR kTimer = 1;

// Lives on the stack of OleUIUpdateLinks, and the dialog only holds a pointer to it, which stays
// valid because the dialog is modal. The expected count serves only as the divisor of the
// percentage; the walk ends when the container returns link 0, which is also the value it starts
// from.
struct UpdateLinksState {
    IOleUILinkContainer* container;
    int expected;
    int updated;
    DWORD current;
    BOOL failed;
    std::string caption;
};

// One per process: two progress dialogs at once share it.
bool g_stop = false;

// The window property holds the address of a small locked global block, and that block holds the
// state pointer. The result is null once the end message has removed the property.
UpdateLinksState* StateOf(HWND dlg) {
    auto* block = static_cast<UpdateLinksState**>(GetPropA(dlg, "Structure"));
    return block ? *block : nullptr;
}

// Empties the queue in the middle of a step so the dialog keeps reacting while links are updated.
// A dispatched message can end the dialog, so callers must check for that afterwards.
void DispatchPending(HWND dlg) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // The quit message was meant for an outer loop, so it is put back and the draining
            // stops.
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (!IsDialogMessageA(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
}

void ShowProgress(HWND dlg, const UpdateLinksState* s) {
    if (s->expected <= 0)
        return;
    // With 3 expected links the updates show 33, 66 and 100. A fourth would give 133 and is
    // dropped, leaving the text and bar at 100. The test for zero above also keeps this division
    // valid.
    int percent = s->updated * 100 / s->expected;
    if (percent > 100)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    SetDlgItemTextA(dlg, kPercent, text);
    HWND bar = GetDlgItem(dlg, kBar);
    if (!bar)
        return;
    RECT r;
    GetClientRect(bar, &r);
    InflateRect(&r, -1, -1);
    // The bar grows from the left inside a one-pixel margin: a client width of 102 leaves 100, and
    // 33 percent fills 33 pixels.
    r.right = r.left + (r.right - r.left) * percent / 100;
    HDC dc = GetDC(bar);
    // The brush belongs to the system and must not be deleted.
    FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    ReleaseDC(bar, dc);
}

// Handles one link and then posts the message for the next, so each link is its own turn of the
// message loop.
void Step(HWND dlg, UpdateLinksState* s) {
    s->current = s->container->GetNextLink(s->current);
    DispatchPending(dlg);
    // EndDialog only marks a dialog for closing, so the window can still exist after Stop was
    // pressed. The flag catches that case, and IsWindow a window that is really gone.
    if (g_stop || !IsWindow(dlg))
        return;
    if (!s->current) {
        SendMessageA(dlg, state().msgEndDialog, OLEUI_OK, 0);
        return;
    }
    DWORD option = 0;
    // A manual link, or one whose options cannot be read, is passed over without counting towards
    // the percentage.
    if (SUCCEEDED(s->container->GetLinkUpdateOptions(s->current, &option)) &&
        option == OLEUPDATE_ALWAYS) {
        if (FAILED(s->container->UpdateLink(s->current, FALSE, FALSE)))
            s->failed = TRUE;
        // Failed updates count as well, so the percentage measures attempts. The failure is
        // remembered and the walk goes on.
        ++s->updated;
        ShowProgress(dlg, s);
    }
    DispatchPending(dlg);
    // Posted after the queue is drained. Posted earlier, the message would be dispatched inside
    // this call and the steps would nest, one level per link.
    if (!g_stop && IsWindow(dlg))
        PostMessageA(dlg, kStepMessage, 0, reinterpret_cast<LPARAM>(s));
}

struct PromptState {
    const char* const* arguments; // caption, then the value
    WORD dialogId;
    HWND owner;
};

} // namespace

// Returns the id of the button that ended the prompt, or an error code. The owner, if there is
// one, hears about the entry and the exit, the latter even when the dialog could not be created.
INT_PTR DlgPromptUser(UINT dialogId, HWND owner, const char* caption, const char* value) {
    if (UINT loaded = EnsureResLib(); loaded != 1)
        return INT_PTR(loaded);
    const char* arguments[2] = {caption, value};
    PromptState prompt{arguments, WORD(dialogId), owner};
    if (owner)
        SendMessageA(owner, state().msgDialogEntry, dialogId, helpPathParam());
    INT_PTR result = DialogBoxParamA(resModule(), MAKEINTRESOURCEA(dialogId), owner,
                                     PromptUserDlgProc, reinterpret_cast<LPARAM>(&prompt));
    if (owner)
        SendMessageA(owner, state().msgDialogExit, dialogId, 0);
    // DialogBoxParamA gives -1 when the template cannot be found or the window not made.
    return result == -1 ? INT_PTR(OLEUI_ERR_DIALOGFAILURE) : result;
}

} // namespace oledlg

using namespace oledlg;

extern "C" INT_PTR PromptUserDlgProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* prompt = reinterpret_cast<PromptState*>(l);
        if (!prompt) {
            EndDialog(dlg, -1);
            return TRUE;
        }
        const char* caption = prompt->arguments[0] ? prompt->arguments[0] : "";
        // At most 255 characters are read from the caption, so a longer one is cut here.
        SetWindowTextA(dlg, std::string(caption, strnlen(caption, 255)).c_str());
        char format[256] = {};
        // The message template is the control's own text in the dialog resource. It is read first
        // and then replaced by the filled-in text.
        GetDlgItemTextA(dlg, 901, format, sizeof format);
        std::string text = FormatOne(format, prompt->arguments[1] ? prompt->arguments[1] : "");
        if (text.size() > 255)
            text.resize(255);
        SetDlgItemTextA(dlg, 901, text.c_str());
        // Id and owner are kept as window properties for the command handler, which gets no
        // pointer to the prompt state.
        SetPropA(dlg, "PROMPUSERDIALOGID", reinterpret_cast<HANDLE>(UINT_PTR(prompt->dialogId)));
        SetPropA(dlg, "PROMPTUSERHWNDOWNER", prompt->owner);
        DlgCenterOnOwner(dlg, prompt->owner);
        return TRUE;
    }
    case WM_COMMAND: {
        auto id = UINT(UINT_PTR(GetPropA(dlg, "PROMPUSERDIALOGID")));
        auto owner = static_cast<HWND>(GetPropA(dlg, "PROMPTUSERHWNDOWNER"));
        if (LOWORD(w) == 99) {
            // The owner is asked first. Only when there is none, or it answers 0, is the help file
            // opened directly; either way the prompt stays open.
            if (!owner || !SendMessageA(owner, state().msgHelp, id, helpPathParam()))
                CallHelpBridge(dlg, state().helpPath.c_str(), 1, id);
            return TRUE;
        }
        // Properties have to be removed before their window is destroyed.
        RemovePropA(dlg, "PROMPUSERDIALOGID");
        RemovePropA(dlg, "PROMPTUSERHWNDOWNER");
        EndDialog(dlg, LOWORD(w));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

extern "C" INT_PTR UpdateLinksDlgProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    // The end message has its number only at run time, so it cannot be a case label. A number of 0
    // would match WM_NULL and is ruled out.
    if (msg == state().msgEndDialog && msg != 0) {
        // Removing the property and freeing the block go together, so a second end message finds
        // nothing and frees nothing.
        if (HANDLE block = RemovePropA(dlg, "Structure")) {
            HGLOBAL h = GlobalHandle(block);
            GlobalUnlock(h);
            GlobalFree(h);
        }
        EndDialog(dlg, INT_PTR(w));
        return TRUE;
    }
    switch (msg) {
    case WM_INITDIALOG: {
        HGLOBAL h = GlobalAlloc(GHND, sizeof(UpdateLinksState*));
        auto* block = h ? static_cast<UpdateLinksState**>(GlobalLock(h)) : nullptr;
        if (!block) {
            if (h)
                GlobalFree(h);
            PostEnd(dlg, OLEUI_ERR_GLOBALMEMALLOC);
            return TRUE;
        }
        auto* s = reinterpret_cast<UpdateLinksState*>(l);
        *block = s;
        SetPropA(dlg, "Structure", block);
        // Clears a stop left by an earlier run; otherwise the timer would cancel this one at once.
        g_stop = false;
        if (s)
            SetWindowTextA(dlg, s->caption.substr(0, 260).c_str());
        // The first link waits two seconds, during which the user can still stop everything.
        SetTimer(dlg, kTimer, 2000, nullptr);
        return TRUE;
    }
    case WM_TIMER: {
        // Windows timers repeat, and this one is only meant to start the walk.
        KillTimer(dlg, kTimer);
        UpdateLinksState* s = StateOf(dlg);
        if (!g_stop && s)
            PostMessageA(dlg, kStepMessage, 0, reinterpret_cast<LPARAM>(s));
        else
            PostEnd(dlg, OLEUI_CANCEL);
        return TRUE;
    }
    case kStepMessage:
        // A step message still queued when Stop was pressed is dropped here.
        if (!g_stop && l)
            Step(dlg, reinterpret_cast<UpdateLinksState*>(l));
        return TRUE;
    case WM_COMMAND:
        // The flag is set before the end message so that a step further up the call stack sees it
        // and does not carry on.
        g_stop = true;
        SendMessageA(dlg, state().msgEndDialog, OLEUI_OK, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

extern "C" BOOL OleUIUpdateLinks(IOleUILinkContainer* container, HWND owner, LPSTR caption,
                                 int links) {
    if (UINT loaded = EnsureResLib(); loaded != 1)
        return BOOL(loaded);
    UpdateLinksState s{container, links, 0, 0, FALSE, caption ? caption : ""};
    DialogBoxParamA(resModule(), MAKEINTRESOURCEA(IDD_UPDATE_LINKS), owner, UpdateLinksDlgProc,
                    reinterpret_cast<LPARAM>(&s));
    // Only a failed update gives FALSE. Stopping early leaves the flag clear and gives TRUE.
    return s.failed ? FALSE : TRUE;
}
