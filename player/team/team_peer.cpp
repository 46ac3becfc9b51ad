// A networked-show peer for the loopback tests: the player in remote mode
// on the headless display, driven by a timer. The presenter steps through
// every page and clicks through every build, each once its audience has
// caught up; every side writes the pages it showed, each as a hash of its
// screen copy, so the test can compare what each screen held.
//
// With --wizard the choices go through the setup wizard, page by page, as
// a user would make them; otherwise they are installed as pgtteam does.
// Message boxes (the end of the show) are answered Yes, others OK.
// With --idle-on-first-page an audience's timer does nothing while its
// first page is up, as on a machine too loaded to run it before the next
// page arrives.
//
//   team_peer --log FILE [--port-file FILE] [--wizard] [--idle-on-first-page]
//             present|join ... (pgtteam's arguments)
#include "player/app_main.h"
#include "player/team/team_tool.h"
#include "show/team/prop_sheet.h"
#include "show/team/team_session.h"

#include "libs/vcmtcpen/vcmtcpen.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace headless = platform::user::headless;

namespace {

struct Peer {
    bool presenter = false;
    std::string log;
    std::string portFile;
    bool portWritten = false;
    HHOOK recorder = nullptr;
    int lastPage = -1;   // the last page written
    int actedAtWait = 0; // presenter: the session's wait count at the last step
    bool wizard = false;
    bool idleOnFirstPage = false;
    TeamToolArgs* args = nullptr;
    HWND wizardPage = nullptr; // the page last acted on, and for how many ticks
    int wizardTicks = 0;
    HWND answeredBox = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
} g_peer;

TeamSession* Session() {
    HWND main = AppGlobalsGet()->mainWindow;
    return main ? static_cast<TeamSession*>(GetPropA(main, MAKEINTATOM(216))) : nullptr;
}

void WritePage(ShowObj* show) {
    if (!show || !show->imageDC || int(show->currentPage) == g_peer.lastPage)
        return;
    auto image = testkit::snapshotDC(show->imageDC);
    if (!image)
        return;
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : image->pixels)
        h = (h ^ (p & 0xFFFFFF)) * 1099511628211ull;
    g_peer.lastPage = show->currentPage;
    if (FILE* f = std::fopen(g_peer.log.c_str(), "a")) {
        std::fprintf(f, "page %u %016llx\n", unsigned(show->currentPage), (unsigned long long)h);
        std::fclose(f);
    }
    testkit::writePng(g_peer.log + ".page" + std::to_string(show->currentPage) + ".png", *image);
}

// Audience: the page on the screen is written before the next one comes,
// and when the show is told to end. A hook on the queue from the start,
// not something the timer sets up once the show is seen: a page can come
// and go before the timer next runs.
LRESULT Recorder(int code, WPARAM removed, LPARAM lParam) {
    auto* msg = reinterpret_cast<const MSG*>(lParam);
    TeamSession* s = code == HC_ACTION && removed == PM_REMOVE ? Session() : nullptr;
    ShowObj* show = s ? s->show : nullptr;
    if (show && show->window && msg->hwnd == show->window &&
        ((msg->message == WMU_COMMAND && msg->wParam == TEAMCMD_GOTOPAGE) ||
         (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE)))
        WritePage(show);
    return CallNextHookEx(g_peer.recorder, code, removed, lParam);
}

// A message box up: answered Yes (or OK when it asks nothing), once, and
// its text written to the error output.
bool AnswerBox() {
    HWND box = GetActiveWindow();
    HWND text = box ? GetDlgItem(box, 1001) : nullptr;
    HWND yes = box ? GetDlgItem(box, 1003) : nullptr;
    HWND ok = box ? GetDlgItem(box, IDOK) : nullptr;
    bool asks = yes && IsWindowVisible(yes);
    if (!text || (!asks && !(ok && IsWindowVisible(ok))))
        return false;
    if (box != g_peer.answeredBox) {
        g_peer.answeredBox = box;
        char said[300] = "";
        GetWindowTextA(text, said, sizeof said);
        std::fprintf(stderr, "team_peer: answered %s to \"%s\"\n", asks ? "Yes" : "OK", said);
        PostMessageA(box, WM_COMMAND, asks ? 1003 : IDOK, 0);
    }
    return true;
}

// The wizard up: the current page gets this peer's choices and is passed.
bool DriveWizard() {
    HWND frame = GetActiveWindow();
    uint32_t id = 0;
    HWND page = frame ? UIPropSheetPageWindow(frame, &id) : nullptr;
    if (!page)
        return false;
    if (page == g_peer.wizardPage) {
        if (++g_peer.wizardTicks > 100) {
            char problem[256] = "";
            GetDlgItemTextA(page, kVcmCtlProblem, problem, sizeof problem);
            std::fprintf(stderr, "team_peer: the wizard stays on page %u %s\n", id, problem);
            _exit(4);
        }
        return true;
    }
    g_peer.wizardPage = page;
    g_peer.wizardTicks = 0;
    TeamToolArgs& a = *g_peer.args;
    int press = UIPS_NEXT;
    switch (id) {
    case TEAM_PAGE_ROLE:
        CheckRadioButton(page, 1025, 1026, a.presenter ? 1025 : 1026);
        break;
    case TEAM_PAGE_PRESENTATION:
        SetDlgItemTextA(page, 1040, a.file.c_str());
        break;
    case TEAM_PAGE_DISTRIBUTION:
        CheckRadioButton(page, 1030, 1032, 1030 + a.mode);
        break;
    case TEAM_PAGE_TRANSPORT:
        CheckRadioButton(page, 1027, 1028, 1028);
        break;
    case kVcmPagePresenter:
    case kVcmPageAudience:
        SetDlgItemTextA(page, kVcmCtlHost, a.host.c_str());
        SetDlgItemInt(page, kVcmCtlPort, UINT(a.port), FALSE);
        SetDlgItemInt(page, kVcmCtlAudiences, UINT(a.audiences), FALSE);
        SetDlgItemTextA(page, kVcmCtlPassphrase, a.passphrase.c_str());
        explicit_bzero(a.passphrase.data(), a.passphrase.size());
        a.passphrase.clear();
        break;
    case TEAM_PAGE_FINAL_PRESENTER:
    case TEAM_PAGE_FINAL_AUDIENCE:
        press = UIPS_FINISH;
        break;
    default:
        break;
    }
    PostMessageA(frame, WM_COMMAND, WPARAM(press), 0);
    return true;
}

void Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (std::chrono::steady_clock::now() - g_peer.start > std::chrono::seconds(90)) {
        std::fprintf(stderr, "team_peer: the show did not end in time\n");
        _exit(3);
    }
    if (g_peer.presenter && !g_peer.portWritten && !g_peer.portFile.empty()) {
        if (int port = TeamToolPort()) {
            std::string tmp = g_peer.portFile + ".tmp";
            if (FILE* f = std::fopen(tmp.c_str(), "w")) {
                std::fprintf(f, "%d\n", port);
                std::fclose(f);
                std::rename(tmp.c_str(), g_peer.portFile.c_str());
                g_peer.portWritten = true;
            }
        }
    }
    TeamSession* s = Session();
    ShowObj* show = s ? s->show : nullptr;
    if (g_peer.idleOnFirstPage && !g_peer.presenter && show && show->window &&
        IsWindowVisible(show->window) && show->currentPage == show->firstPage)
        return;
    if (AnswerBox() || (g_peer.wizard && DriveWizard()))
        return;
    if (!show || !show->window || !IsWindowVisible(show->window) || (show->flags & SHOW_QUIT))
        return;
    if (!g_peer.presenter)
        return;
    // Each step is taken once the last one was waited for and the wait is over.
    if (s->waiting || s->waits <= g_peer.actedAtWait)
        return;
    if (show->builds) {
        if (show->stepHold == 1) {
            g_peer.actedAtWait = s->waits;
            headless::Click(POINT{2, 2});
        }
        return;
    }
    WritePage(show);
    g_peer.actedAtWait = s->waits;
    headless::PressKey(VK_NEXT);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> rest;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--log" || a == "--port-file") && i + 1 < argc)
            (a == "--log" ? g_peer.log : g_peer.portFile) = argv[++i];
        else if (a == "--wizard")
            g_peer.wizard = true;
        else if (a == "--idle-on-first-page")
            g_peer.idleOnFirstPage = true;
        else
            rest.push_back(argv[i]);
    }
    TeamToolArgs args;
    std::string error;
    if (g_peer.log.empty() || !TeamToolParse(int(rest.size()), rest.data(), &args, &error)) {
        std::fprintf(stderr, "team_peer: %s\n", error.empty() ? "--log is needed" : error.c_str());
        return 2;
    }
    g_peer.presenter = args.presenter;
    setenv("PGT_DISPLAY", "headless", 1);
    if (!std::getenv("PGT_SCREEN_SIZE"))
        setenv("PGT_SCREEN_SIZE", "320x240", 1);
    g_peer.args = &args;
    // A wizard's audience receives into its data folder: the one given here.
    if (g_peer.wizard && !args.receiveDir.empty())
        setenv("XDG_DATA_HOME", args.receiveDir.c_str(), 1);
    SetTimer(nullptr, 0, 20, Tick);
    if (!g_peer.presenter)
        g_peer.recorder = SetWindowsHookExA(WH_GETMESSAGE, Recorder, nullptr, 0);
    int r = g_peer.wizard ? TeamToolRunRemote() : TeamToolRun(&args);
    if (g_peer.recorder)
        UnhookWindowsHookEx(g_peer.recorder);
    if (FILE* f = std::fopen(g_peer.log.c_str(), "a")) {
        std::fprintf(f, "end %d\n", r);
        std::fclose(f);
    }
    return 0;
}
