// The manager's own pages in the networked show's setup wizard. A page
// takes its connection from its creation parameter; Next checks the fields
// and hands them to the connection, which turns the passphrase into the
// key at once. The passphrase field is emptied then, and the key kept when
// the page is passed again with it empty.
#include "libs/vcmtcpen/vcmtcpen.h"

#include "libs/vcmtcpen/connection.h"

#include <cstdlib>
#include <cstring>
#include <string>

#define VCM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What the wizard frame sends its pages, and what a page sends its frame.
constexpr UINT kNotify = 1028;
constexpr UINT kSetButtons = 1136;
constexpr int kSetActive = -200;
constexpr int kBack = -206;
constexpr int kNext = -207;
struct Notify {
    HWND frame;
    HWND page;
    int code;
};

vcmtcp::Connection* ConnectionOf(HWND page) {
    return reinterpret_cast<vcmtcp::Connection*>(GetWindowLongPtrA(page, DWLP_USER));
}

// Accepts a field only when it is a number to its last character: "80a" stops at the a and fails,
// as does an empty field. *out is written on success alone.
bool Number(HWND page, int id, long low, long high, long* out) {
    char text[16] = "";
    GetDlgItemTextA(page, id, text, sizeof text);
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// The fields, checked and given to the connection; a reason when they do not do.
const char* Apply(HWND page, vcmtcp::Connection* c) {
    // Both pages share this code; the presenter's is the one that has an audiences field.
    const bool presenter = GetDlgItem(page, kVcmCtlAudiences) != nullptr;
    char host[256] = "";
    long port = 0, audiences = 1;
    if (!presenter) {
        GetDlgItemTextA(page, kVcmCtlHost, host, sizeof host);
        if (!host[0])
            return "Type the name or address of the presenter's machine.";
    }
    // Port 0 is for a presenter, who can be given a free port. An audience has to name the port it
    // wants to reach.
    if (!Number(page, kVcmCtlPort, presenter ? 0 : 1, 65535, &port))
        return presenter ? "The port is a number from 0 to 65535." : "The port is a number from 1 to 65535.";
    if (presenter && !Number(page, kVcmCtlAudiences, 1, 1000, &audiences))
        return "The audiences to wait for are a number from 1 to 1000.";
    char pass[1025] = "";
    GetDlgItemTextA(page, kVcmCtlPassphrase, pass, sizeof pass);
    int r = 0;
    // An empty field with no key held falls through to the length check and is refused there.
    if (!pass[0] && c->hasKey()) {
        r = c->setEndpoint(presenter ? nullptr : host, uint16_t(port));
    } else if (std::strlen(pass) < size_t(kVcmMinPassphrase)) {
        r = VCM_ERR_ARGUMENT;
    } else {
        VcmTcpOptions o{};
        o.host = presenter ? nullptr : host;
        o.port = uint16_t(port);
        o.passphrase = pass;
        r = c->setOptions(o);
    }
    // The options point into this buffer, so it is wiped after the call that reads them and before
    // the returns below. A plain memset on a buffer nobody reads again could be optimised away.
    explicit_bzero(pass, sizeof pass);
    if (r == VCM_ERR_ARGUMENT)
        return "The session passphrase needs at least 8 characters.";
    if (r != 0)
        return "The connection could not take these settings.";
    SetDlgItemTextA(page, kVcmCtlPassphrase, "");
    // Stored last, so a refused page leaves the earlier count in place. The audience page stores
    // 1.
    c->expectedAudiences = int(audiences);
    return nullptr;
}

INT_PTR SetupPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Must come first: the notifications below find their connection through this slot.
        SetWindowLongPtrA(page, DWLP_USER, lParam);
        SetDlgItemInt(page, kVcmCtlPort, kVcmDefaultPort, FALSE);
        SetDlgItemInt(page, kVcmCtlAudiences, 1, FALSE);
        // Matches the 1025-byte buffer in Apply, which holds 1024 characters and the terminator.
        SendDlgItemMessageA(page, kVcmCtlPassphrase, EM_LIMITTEXT, 1024, 0);
        return TRUE;
    }
    if (message != kNotify || !lParam)
        return FALSE;
    vcmtcp::Connection* c = ConnectionOf(page);
    LONG_PTR result = 0;
    switch (reinterpret_cast<Notify*>(lParam)->code) {
    case kSetActive:
        SendMessageA(GetParent(page), kSetButtons, 0, 1 | 2);
        break;
    case kBack:
        result = c ? c->pageBefore : 0;
        break;
    case kNext:
        // A null problem means that Apply has already handed over the settings.
        if (const char* problem = c ? Apply(page, c) : "The connection is not set up.") {
            SetDlgItemTextA(page, kVcmCtlProblem, problem);
            // Holds the wizard on this page while the reason is shown.
            result = -1;
        } else {
            SetDlgItemTextA(page, kVcmCtlProblem, "");
            result = c->pageAfter;
        }
        break;
    default:
        break;
    }
    // A dialog procedure returns just whether it handled the message; the answer itself travels in
    // this slot.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
    return TRUE;
}

} // namespace

// The count goes with the panel numbers 0 and 1 that vcmGetResource accepts, so the two must
// change together.
VCM_EXPORT int vcmGetNumPanels(void* handle, int* count) {
    if (!handle || !count)
        return VCM_ERR_ARGUMENT;
    *count = 2;
    return 0;
}

// Fills a record the caller owns: panel 0 is the presenter's page, panel 1 the audience's. Both
// use one procedure, which tells them apart by their controls.
VCM_EXPORT int vcmGetResource(void* handle, int panel, void* record) {
    if (!handle || !record || panel < 0 || panel > 1)
        return VCM_ERR_ARGUMENT;
    auto* r = static_cast<VcmPageRecord*>(record);
    r->templateId = panel == 0 ? kVcmPagePresenter : kVcmPageAudience;
    r->proc = SetupPageProc;
    r->flags = panel == 0 ? 1 | 2 : 4 | 8;
    return 0;
}

// Keeps the values that SetupPageProc answers with on Back and Next, so they have to be set before
// the user leaves a page.
VCM_EXPORT int vcmSetPanelFrame(void* handle, int before, int after) {
    if (!handle)
        return VCM_ERR_ARGUMENT;
    auto* c = static_cast<vcmtcp::Connection*>(handle);
    c->pageBefore = before;
    c->pageAfter = after;
    return 0;
}

// Reads what Apply stored from the presenter's page; a null handle gives 0.
VCM_EXPORT int vcmTcpExpectedAudiences(void* handle) {
    return handle ? static_cast<vcmtcp::Connection*>(handle)->expectedAudiences : 0;
}
