// Test support for the OLE dialogs: a fresh library and headless screen per
// test, a script of steps the idle handler plays into the running dialogs,
// a fake link container (with its link-information site) that logs what
// the dialogs ask of it, and the fake data object.
#pragma once

#include "libs/oledlg/dialog_common.h"
#include "libs/oledlg/fake_data_object.h"

#include "platform/testkit/temp_registry.h"
#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace oledlg::testing {

namespace headless = platform::user::headless;

// Lets a test drive the real modal dialogs with no user present. A test queues closures with
// then() before opening a dialog; the idle handler installed in SetUp plays one at each idle
// moment, so the steps run inside the blocking dialog call. The static helpers click and read
// whatever window is active at that moment. FakeLinks answers the link dialogs from a vector of
// FakeLink records and logs the requests that change something in calls, so a test can check both
// the resulting state and the order. Strings it hands out are copies made by Dup.
inline LPSTR Dup(const std::string& s) {
    return TaskCopy(s);
}

// ---------------------------------------------------------------------------
// Driving dialogs

class OleDlgTest : public ::testing::Test {
protected:
    // The assertions come before the idle handler is installed, so when the library fails to load
    // no step can run.
    void SetUp() override {
        headless::UseHeadlessScreen(1024, 768);
        // A library still loaded from earlier would carry its state into this test, so it is
        // dropped first.
        if (state().resLib != kResNone)
            OleUIUnInitialize();
        ASSERT_EQ(OleUIInitialize("en"), 0u) << "the resource library is not installed";
        ASSERT_EQ(ResLibLoad(), 1u);
        headless::SetIdleHandler([this] { return next(); });
    }
    // The idle handler captures this, so it is removed before the fixture goes away. Leftover
    // steps are reported with EXPECT rather than ASSERT so that the library is still unloaded
    // afterwards.
    void TearDown() override {
        headless::SetIdleHandler(nullptr);
        EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " steps were not played";
        OleUIUnInitialize();
    }

    // Steps run one per idle moment of the dialogs' loops, in order.
    void then(std::function<void()> step) { m_steps.push_back(std::move(step)); }

    // Looked up on each call, so a step played while a nested dialog is open addresses that nested
    // dialog.
    static HWND Active() { return GetActiveWindow(); }
    static POINT CentreOf(HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The ASSERT returns from this helper only; the calling step carries on after a missing
    // control.
    static void ClickItem(int id) {
        HWND item = GetDlgItem(Active(), id);
        ASSERT_NE(item, nullptr) << "no control " << id;
        // Moving the input clock on keeps two clicks in a row from being paired into a double
        // click.
        headless::AdvanceInputClock(1000);
        headless::Click(CentreOf(item));
    }
    // A click on line i of a list; with Ctrl the selection grows.
    static void ClickLine(int listId, int line, bool control = false) {
        HWND list = GetDlgItem(Active(), listId);
        RECT r{};
        ASSERT_NE(SendMessageA(list, LB_GETITEMRECT, WPARAM(line), reinterpret_cast<LPARAM>(&r)),
                  LB_ERR);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // LB_GETITEMRECT answers in list client coordinates, while Click takes screen points like
        // those CentreOf returns.
        ClientToScreen(list, &p);
        headless::AdvanceInputClock(1000);
        if (control)
            headless::KeyDown(VK_CONTROL);
        headless::Click(p);
        // Ctrl has to be released again, or it would still be down for the clicks of later steps.
        if (control)
            headless::KeyUp(VK_CONTROL);
    }
    // Without dlg it reads from the active window. Text beyond 511 characters is cut off.
    static std::string Text(int id, HWND dlg = nullptr) {
        char buf[512] = {};
        GetDlgItemTextA(dlg ? dlg : Active(), id, buf, sizeof buf);
        return buf;
    }
    static std::string Caption(HWND w) {
        char buf[256] = {};
        GetWindowTextA(w, buf, sizeof buf);
        return buf;
    }
    // A control that does not exist also reads as disabled, and likewise as not visible in
    // Visible.
    static bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(Active(), id)); }
    static bool Visible(int id) { return IsWindowVisible(GetDlgItem(Active(), id)); }
    static bool Checked(int id) { return IsDlgButtonChecked(Active(), id) == BST_CHECKED; }
    static std::vector<int> SelectedLines(int listId) {
        std::vector<int> out;
        HWND list = GetDlgItem(Active(), listId);
        int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
        // LB_GETSEL gives a positive value for a selected line, 0 for an unselected one and
        // LB_ERR, which is negative, on failure, hence the test for > 0.
        for (int i = 0; i < n; ++i)
            if (SendMessageA(list, LB_GETSEL, WPARAM(i), 0) > 0)
                out.push_back(i);
        return out;
    }
    static std::vector<std::string> ListTexts(int listId) {
        std::vector<std::string> out;
        HWND list = GetDlgItem(Active(), listId);
        int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            // LB_GETTEXT takes no buffer size, so lines read here must be shorter than 512
            // characters.
            char buf[512] = {};
            SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }

    // As a member it exists before SetUp and outlives TearDown, so loading and unloading the
    // library both happen while it is in place.
    testkit::TempRegistry registry;

private:
    bool next() {
        if (m_steps.empty())
            return false;
        // The step leaves the queue before it runs. It may open a nested modal dialog whose idle
        // moments call next() again, and a step still at the front would then be played twice.
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
        return true;
    }
    std::deque<std::function<void()>> m_steps;
};

// ---------------------------------------------------------------------------
// A link container with its site

struct FakeLink {
    // Must not be 0, because GetNextLink uses 0 both to start and to end the enumeration.
    DWORD id;
    std::string displayName;
    // Length of the leading file part of displayName: 8 for "C:\a.xls!Sheet1".
    ULONG lenFileName;
    std::string fullType = "Worksheet";
    std::string shortType = "Sheet";
    BOOL available = TRUE;
    BOOL selected = FALSE;
    DWORD option = OLEUPDATE_ALWAYS;
    bool updateFails = false;
    bool cancelFails = false;
    std::string linkName = "";
    BOOL hasNested = FALSE;
    DWORD capabilities = LINKCAP_ALL;
    std::string nestedCaption = "";
    DWORD nestedKind = 0;
};

class FakeLinks final : public IOleUILinkContainer, public LinkInfoSite {
public:
    // The vector order is the order in which GetNextLink enumerates.
    std::vector<FakeLink> links;
    // One line per changing request, a verb followed by the link id and any arguments, such as
    // "option 5 1". Plain queries are not logged.
    std::vector<std::string> calls;
    DWORD currentDocument = 0;
    // Fails only calls that ask for validation, so storing the same source again without
    // validation succeeds.
    bool setSourceFails = false;
    std::function<void(DWORD)> onUpdate; // called before each update

    // The pointer goes into the vector and is invalid once links grows or loses an element.
    FakeLink* find(DWORD id) {
        for (FakeLink& l : links)
            if (l.id == id)
                return &l;
        return nullptr;
    }

    // IUnknown (both parts share one; the object lives on the stack)
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The constant count means releasing never destroys the object; it must outlive the dialog
    // that uses it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // With ids 5 and 7, 0 gives 5, 5 gives 7 and 7 gives 0. An unknown id also ends the
    // enumeration.
    DWORD GetNextLink(DWORD link) override {
        if (link == 0)
            return links.empty() ? 0 : links.front().id;
        for (size_t i = 0; i + 1 < links.size(); ++i)
            if (links[i].id == link)
                return links[i + 1].id;
        return 0;
    }
    HRESULT SetLinkUpdateOptions(DWORD link, DWORD option) override {
        // Logged before the lookup, so requests for unknown links show up as well.
        calls.push_back("option " + std::to_string(link) + " " + std::to_string(option));
        FakeLink* l = find(link);
        if (!l)
            return E_FAIL;
        l->option = option;
        return S_OK;
    }
    HRESULT GetLinkUpdateOptions(DWORD link, DWORD* option) override {
        FakeLink* l = find(link);
        if (!l)
            return E_FAIL;
        *option = l->option;
        return S_OK;
    }
    HRESULT SetLinkSource(DWORD link, LPSTR name, ULONG lenFileName, ULONG*,
                          BOOL validate) override {
        calls.push_back("source " + std::to_string(link) + " " + name + " " +
                        std::to_string(lenFileName) + (validate ? " validate" : ""));
        FakeLink* l = find(link);
        // A refused source leaves the link's name and length as they were.
        if (!l || (setSourceFails && validate))
            return E_FAIL;
        l->displayName = name;
        l->lenFileName = lenFileName;
        return S_OK;
    }
    // Each output is optional. The id is checked before anything is copied, so a failing call
    // allocates no strings.
    HRESULT GetLinkSource(DWORD link, LPSTR* name, ULONG* lenFileName, LPSTR* fullType,
                          LPSTR* shortType, BOOL* available, BOOL* selected) override {
        FakeLink* l = find(link);
        if (!l)
            return E_FAIL;
        if (name)
            *name = Dup(l->displayName);
        if (lenFileName)
            *lenFileName = l->lenFileName;
        if (fullType)
            *fullType = Dup(l->fullType);
        if (shortType)
            *shortType = Dup(l->shortType);
        if (available)
            *available = l->available;
        if (selected)
            *selected = l->selected;
        return S_OK;
    }
    HRESULT OpenLinkSource(DWORD) override { return E_NOTIMPL; }
    HRESULT UpdateLink(DWORD link, BOOL, BOOL) override {
        // The callback runs before the lookup, so it can change links or set updateFails for this
        // very update.
        if (onUpdate)
            onUpdate(link);
        calls.push_back("update " + std::to_string(link));
        FakeLink* l = find(link);
        if (l && l->updateFails)
            return E_FAIL;
        return S_OK;
    }
    HRESULT CancelLink(DWORD link) override {
        calls.push_back("cancel " + std::to_string(link));
        FakeLink* l = find(link);
        if (!l || l->cancelFails)
            return E_FAIL;
        // The link disappears from later enumerations, and l must not be used after this.
        std::erase_if(links, [&](const FakeLink& x) { return x.id == link; });
        return S_OK;
    }

    HRESULT GetLinkDetails(DWORD link, LPSTR* linkName, LPSTR* name, ULONG* lenFileName,
                           LPSTR* fullType, LPSTR* shortType, BOOL* available, BOOL* selected,
                           BOOL* hasNested, DWORD* capabilities) override {
        FakeLink* l = find(link);
        if (!l)
            return E_FAIL;
        if (linkName)
            *linkName = Dup(l->linkName);
        if (hasNested)
            *hasNested = l->hasNested;
        if (capabilities)
            *capabilities = l->capabilities;
        // The fields shared with GetLinkSource are filled there, so both calls give the same
        // answers.
        return GetLinkSource(link, name, lenFileName, fullType, shortType, available, selected);
    }
    HRESULT GetNestedDetails(DWORD link, LPSTR* caption, DWORD* kind) override {
        FakeLink* l = find(link);
        if (!l)
            return E_FAIL;
        *caption = Dup(l->nestedCaption);
        *kind = l->nestedKind;
        return S_OK;
    }
    HRESULT EnterDocument(DWORD link) override {
        calls.push_back("enter " + std::to_string(link));
        currentDocument = link;
        return S_OK;
    }
    HRESULT GetCurrentDocument(DWORD* link) override {
        *link = currentDocument ? currentDocument : 1000;
        return S_OK;
    }
};

} // namespace oledlg::testing
