// Every dialog of the shipped resource libraries, made as the player makes
// it: each button, box and label shows its whole text inside its control,
// in the dialog's own font ("End Presentatio" once lost its last letter).
#include "platform/kernel/module_loader.h"
#include "platform/user/dialog_template.h"
#include "platform/user/headless_display.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resources.h"
#include "platform/win32/user.h"
#include "platform/win32/user_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Root() {
    const char* r = std::getenv("PGT_ROOT");
    return r ? r : platform::programDirectory() + "/../root";
}

INT_PTR Quiet(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

BOOL CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    auto* ids = reinterpret_cast<std::vector<UINT_PTR>*>(param);
    if (IS_INTRESOURCE(name))
        ids->push_back(reinterpret_cast<UINT_PTR>(name));
    return TRUE;
}

// The text as drawn: without the mnemonic marks.
std::string Shown(const std::string& text, bool prefix) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (prefix && text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

// What of a control's text does not fit; empty when all of it does.
std::string Overflow(HWND control) {
    char cls[32] = "", text[512] = "";
    GetClassNameA(control, cls, sizeof cls);
    GetWindowTextA(control, text, sizeof text);
    if (!*text || !IsWindowVisible(control))
        return {};
    DWORD style = DWORD(GetWindowLongA(control, GWL_STYLE));
    RECT client{};
    GetClientRect(control, &client);
    int w = client.right, h = client.bottom;
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(control, WM_GETFONT, 0, 0)));
    std::string problem;
    auto tooWide = [&](int room) {
        SIZE extent{};
        std::string s = Shown(text, true);
        GetTextExtentPoint32A(dc, s.c_str(), int(s.size()), &extent);
        if (extent.cx > room || extent.cy > h)
            problem = "\"" + s + "\" needs " + std::to_string(extent.cx) + "x" +
                      std::to_string(extent.cy) + ", has " + std::to_string(room) + "x" +
                      std::to_string(h);
    };
    if (strcasecmp(cls, "Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            if (!(style & BS_MULTILINE))
                tooWide(w - 6); // the 3-D edges and the focus frame
            break;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
            if (!(style & BS_MULTILINE))
                tooWide(w - 17); // the 13-pixel box and its gap
            break;
        default:
            break;
        }
    } else if (strcasecmp(cls, "Static") == 0) {
        DWORD type = style & SS_TYPEMASK;
        bool prefix = !(style & SS_NOPREFIX);
        if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
            tooWide(w);
        } else if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
            // Wrapped at words: every line fits across, all lines down.
            std::string s = Shown(text, prefix);
            RECT calc{0, 0, w, 0};
            DrawTextA(dc, text, -1, &calc,
                      DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS |
                          (prefix ? 0u : UINT(DT_NOPREFIX)));
            if (calc.right > w || calc.bottom > h)
                problem = "\"" + s + "\" needs " + std::to_string(calc.right) + "x" +
                          std::to_string(calc.bottom) + ", has " + std::to_string(w) + "x" +
                          std::to_string(h);
        }
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return problem;
}

// Classes of the template that no one registered here (the presentation's
// preview window, say) stand in as plain windows: their texts are not
// checked, but the rest of the dialog is made.
void RegisterStandIns(std::span<const BYTE> data) {
    platform::user::DialogTemplate t;
    if (!platform::user::ParseDialogTemplate(data, t))
        return;
    // A dialog of a class of its own is a plain dialog here.
    WNDCLASSA dialog{};
    if (!t.cls.isOrdinal() && !t.cls.text.empty() &&
        !GetClassInfoA(nullptr, t.cls.text.c_str(), &dialog) &&
        GetClassInfoA(nullptr, "#32770", &dialog)) {
        dialog.lpszClassName = t.cls.text.c_str();
        RegisterClassA(&dialog);
    }
    for (const auto& item : t.items) {
        if (item.cls.isOrdinal() || item.cls.text.empty())
            continue;
        WNDCLASSA wc{};
        if (GetClassInfoA(nullptr, item.cls.text.c_str(), &wc))
            continue;
        wc = WNDCLASSA{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = item.cls.text.c_str();
        RegisterClassA(&wc);
    }
}

TEST(DialogTexts, EveryControlShowsItsWholeText) {
    platform::user::headless::UseHeadlessScreen(1024, 768);
    int dialogs = 0;
    for (const char* name : {"/VWRESEN.DLL", "/VRDLG13EN.DLL"}) {
        HMODULE module = LoadLibraryA((Root() + name).c_str());
        ASSERT_NE(module, nullptr) << Root() + name;
        std::vector<UINT_PTR> ids;
        EnumResourceNamesA(module, RT_DIALOG, &CollectName, reinterpret_cast<LONG_PTR>(&ids));
        EXPECT_FALSE(ids.empty()) << name;
        for (UINT_PTR id : ids) {
            LPCSTR res = MAKEINTRESOURCEA(WORD(id));
            RegisterStandIns(platform::resources::dialogTemplate(module, res));
            // A child template (a part of a bigger dialog) needs its parent.
            platform::user::DialogTemplate t;
            ASSERT_TRUE(platform::user::ParseDialogTemplate(
                platform::resources::dialogTemplate(module, res), t))
                << name << " dialog " << id;
            HWND host = (t.style & WS_CHILD)
                            ? CreateWindowExA(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 1000,
                                              700, nullptr, nullptr, nullptr, nullptr)
                            : nullptr;
            HWND dlg = CreateDialogParamA(module, res, host, &Quiet, 0);
            ASSERT_NE(dlg, nullptr) << name << " dialog " << id;
            ShowWindow(dlg, SW_SHOWNA);
            ++dialogs;
            for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                std::string problem = Overflow(c);
                EXPECT_EQ(problem, "")
                    << name << " dialog " << id << " control " << GetDlgCtrlID(c);
            }
            DestroyWindow(dlg);
            if (host)
                DestroyWindow(host);
        }
        FreeLibrary(module);
    }
    EXPECT_GT(dialogs, 10);
}

} // namespace
