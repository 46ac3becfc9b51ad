// The networked show's conversation: what the presenter sends as its show
// plays, what the audience does with it, and what each reports back.
#include "show/team/team_session.h"

#include "show/show_session.h"

#include "media/media_playback.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/path_utils.h"

#include <cstring>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {


std::vector<uint8_t> Message(uint32_t type, uint32_t code) {
    std::vector<uint8_t> m;
    TeamPutU32(m, type);
    TeamPutU32(m, code);
    return m;
}

bool Send(TeamSession* s, const std::vector<uint8_t>& m) {
    if (!s || !s->set)
        return false;
    s->lastResult = TeamConnSend(s->set, int(m.size()), m.data());
    return s->lastResult == 0;
}

bool SendAck(TeamSession* s, const std::vector<uint8_t>& m, const std::vector<uint8_t>& ack) {
    if (!s || !s->set)
        return false;
    s->lastResult = TeamConnSendAck(s->set, int(m.size()), m.data(), int(ack.size()), ack.data());
    return s->lastResult == 0;
}

bool SendCommand(TeamSession* s, uint32_t code) {
    return Send(s, Message(TEAM_MSG_COMMAND, code));
}

HWND ShowWindowOf(TeamSession* s) {
    return s && s->show ? ShowGetWindow(s->show) : nullptr;
}

void CloseDialog(HWND dialog, WPARAM command) {
    if (dialog && IsWindow(dialog))
        PostMessageA(dialog, WM_COMMAND, command, 0);
}

// A stop from the other side, or a lost connection while a show runs.
void StopShow(TeamSession* s, bool presenter) {
    s->stopped = 1;
    ReleaseCapture();
    HWND window = ShowWindowOf(s);
    if (!window)
        return;
    if (presenter) {
        HWND active = GetActiveWindow();
        char caption[128] = "";
        if (active && active != window && GetWindowTextA(active, caption, sizeof caption) &&
            std::strcmp(caption, TeamText(301, "Networked Show")) == 0)
            PostMessageA(active, WM_COMMAND, IDCANCEL, 0);
    }
    s->show->flags |= SHOW_STOP;
    MediaStopAll(1);
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
}

void SetStatus(TeamSession* s, int which) {
    s->status = s->statusTexts[which];
    if (s->show && s->show->presenterPanel)
        InvalidateRect(s->show->presenterPanel, nullptr, TRUE);
}

void ConnectionLost(TeamSession* s, bool presenter) {
    s->ended = 1;
    CloseDialog(s->waitDialog, IDCANCEL);
    CloseDialog(s->progressDialog, IDOK);
    if (ShowWindowOf(s))
        StopShow(s, presenter);
    if (presenter)
        ErrPost(1024, 9416);
}

// Show hooks: the show calls these in its role.

void HookStarted(ShowObj* show, WORD first) {
    TeamSession* s = ShowGetSession(show);
    HWND w = ShowGetWindow(show);
    if (!s || !w)
        return;
    s->show = show;
    WNDPROC proc = s->role == 0 ? TeamPresenterSubclass : TeamAudienceSubclass;
    s->savedProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
    if (s->role == 0) {
        TeamWaitPage(s, first);
        TeamSendStart(s);
    }
}

void HookEnding(ShowObj* show) {
    TeamSession* s = ShowGetSession(show);
    if (!s)
        return;
    if (s->role == 0)
        TeamSendEnd(s);
    TeamSessionEnd(s);
    TeamSessionDelete(s);
}

void HookPageChanged(ShowObj* show, WORD page) {
    TeamSession* s = ShowGetSession(show);
    TeamSendGotoPage(s, page);
    TeamWaitPage(s, page);
}

void HookPageShown(ShowObj* show, WORD page) {
    TeamSendPageShown(ShowGetSession(show), page);
}

void HookClick(ShowObj* show, POINT p) {
    TeamSendClick(ShowGetSession(show), p);
}

void HookAdvance(ShowObj* show) {
    TeamSendAdvance(ShowGetSession(show));
}

void HookBuildStep(ShowObj* show) {
    TeamSendBuildStep(ShowGetSession(show));
}

void HookBuildDone(ShowObj* show) {
    TeamSendBuildDone(ShowGetSession(show));
}

void HookStopMedia(ShowObj* show) {
    TeamSendStopMedia(ShowGetSession(show));
}

// Escape: once the session is stopped or over, the show ends; otherwise the
// presenter stops its audience too, and the audience asks first.
int HookEscape(ShowObj* show) {
    TeamSession* s = ShowGetSession(show);
    if (!s)
        return 0;
    bool leave = s->stopped || s->ended || s->role == 0;
    if (!leave) {
        leave = UIMessageBox(ShowGetWindow(show),
                             TeamText(0, "Leave the networked show?"), TeamText(11, " Networked Show"),
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, 0) == IDYES;
    }
    if (!leave)
        return 1;
    if (!s->stopped && !s->ended)
        TeamSendStop(s);
    s->stopped = 1;
    show->flags |= SHOW_QUIT;
    PostMessageA(ShowGetWindow(show), WM_QUIT, 0, 0);
    return 1;
}

const ShowSessionHooks kHooks = {
    HookStarted,   HookEnding,    HookPageChanged, HookPageShown, HookClick,       HookAdvance,
    HookBuildStep, HookBuildDone, HookStopMedia,   HookEscape,    TeamPanelCreate, TeamPanelDestroy,
    TeamPanelSpeakerState,
};

} // namespace

LPARAM TeamCopyPayload(const uint8_t* payload, size_t size) {
    void* block = ::operator new(sizeof(TeamPayload) + size, std::nothrow);
    if (!block)
        return 0;
    auto* p = static_cast<TeamPayload*>(block);
    p->size = size;
    if (size)
        std::memcpy(p->bytes, payload, size);
    p->bytes[size] = 0;
    return reinterpret_cast<LPARAM>(p);
}

void TeamFreePayload(LPARAM p) {
    ::operator delete(reinterpret_cast<void*>(p));
}

const char* TeamText(WORD n, const char* fallback) {
    const char* text = ErrGetTableStr(23, n);
    return text && *text ? text : fallback;
}

// ---- Session life -------------------------------------------------------------------

TeamSession* TeamSessionInit(HWND owner, TeamOwnerProc ownerCallback) {
    auto* s = new (std::nothrow) TeamSession;
    if (!s)
        return nullptr;
    s->owner = owner;
    s->ownerCallback = ownerCallback;
    s->resources = ErrResourceModule();
    static const WORD ids[4] = {235, 232, 234, 233};
    static const char* const fallbacks[4] = {"Connected", "Waiting for the audience",
                                             "Audience ready", "Audience caught up"};
    for (int i = 0; i < 4; i++) {
        char text[256] = "";
        if (s->resources && LoadStringA(s->resources, ids[i], text, sizeof text) > 0)
            s->statusTexts[i] = text;
        else
            s->statusTexts[i] = fallbacks[i];
    }
    s->status = s->statusTexts[0];
    s->constructed = TeamConnSetCreate(s, &s->set) == 0;
    if (!s->constructed) {
        delete s;
        return nullptr;
    }
    if (owner)
        SetPropA(owner, MAKEINTATOM(216), s);
    ShowSetSessionHooks(&kHooks);
    return s;
}

void TeamSessionSetShow(TeamSession* s, ShowObj* show) {
    if (!s)
        return;
    if (s->show && s->show != show)
        ShowAttachSession(s->show, nullptr, 0);
    s->show = show;
    if (show)
        ShowAttachSession(show, s, s->role == 0 ? SHOW_PRESENTER : SHOW_AUDIENCE);
}

void TeamSessionEnd(TeamSession* s) {
    if (!s || !s->set)
        return;
    TeamConnEnd(s->set);
    TeamConnSetDestroy(s->set);
    s->set = nullptr;
    if (s->ownerCallback)
        s->ownerCallback(nullptr, TEAM_OWNER_CLOSE, 0, 0);
}

void TeamSessionDelete(TeamSession* s) {
    if (!s)
        return;
    if (s->transferFd >= 0)
        close(s->transferFd);
    if (!s->partPath.empty())
        unlink(s->partPath.c_str());
    if (s->owner && GetPropA(s->owner, MAKEINTATOM(216)) == s)
        RemovePropA(s->owner, MAKEINTATOM(216));
    delete s;
}

// The show is played once the waiting dialog is gone (TeamRunSession), so
// that it never runs inside the dialog's loop.
void TeamSessionStart(TeamSession* s) {
    if (s->waitDialog)
        CloseDialog(s->waitDialog, s->show ? IDOK : IDCANCEL);
    else if (s->ownerCallback && s->show)
        s->ownerCallback(nullptr, TEAM_OWNER_PLAY, 0, 0);
}

void TeamReportError(TeamSession* s) {
    static const struct {
        int code;
        WORD message;
    } map[] = {{1, 9483},  {2, 9484},  {3, 9485},  {4, 9489},  {5, 9490},  {6, 9491},
               {7, 9492},  {8, 9493},  {9, 9494},  {10, 9495}, {11, 9499}, {12, 9501},
               {14, 9503}, {15, 9507}, {16, 9510}, {17, 9511}};
    if (!s || s->lastResult == TEAM_CANCELLED)
        return;
    WORD message = 9502;
    for (const auto& m : map)
        if (m.code == s->lastResult)
            message = m.message;
    char text[512] = "";
    if (ErrLoadMessage(s->resources, message, text, sizeof text) <= 0)
        std::snprintf(text, sizeof text, "The networked show could not go on (%d).", s->lastResult);
    char caption[128];
    std::snprintf(caption, sizeof caption, TeamText(1, " Networked Show - Error %d"), s->lastResult);
    UIMessageBox(s->owner, text, caption, MB_OK, 0);
}

// ---- Sends ----------------------------------------------------------------------------

// Each audience answers the start with the first page its show opens on,
// the same page as ours: a show whose first pages are hidden opens later.
bool TeamSendStart(TeamSession* s) {
    std::vector<uint8_t> ack = Message(TEAM_MSG_STATUS, TEAMST_PAGE);
    TeamPutU32(ack, s && s->show && s->show->firstPage ? s->show->firstPage : 1);
    return SendAck(s, Message(TEAM_MSG_COMMAND, TEAMCMD_START), ack);
}

bool TeamSendGotoPage(TeamSession* s, int page) {
    std::vector<uint8_t> m = Message(TEAM_MSG_COMMAND, TEAMCMD_GOTOPAGE);
    TeamPutU32(m, uint32_t(page));
    std::vector<uint8_t> ack = Message(TEAM_MSG_STATUS, TEAMST_PAGE);
    TeamPutU32(ack, uint32_t(page));
    return SendAck(s, m, ack);
}

void TeamSetWaiting(TeamSession* s, int waiting) {
    if (!s)
        return;
    s->waits += waiting && !s->waiting;
    s->waiting = waiting;
    if (s->show && s->show->presenterPanel)
        InvalidateRect(s->show->presenterPanel, nullptr, TRUE);
    if (!waiting && s->deferredTimer) {
        if (HWND w = ShowWindowOf(s))
            PostMessageA(w, WM_TIMER, s->deferredTimer, 0);
        s->deferredTimer = 0;
    }
}

void TeamWaitPage(TeamSession* s, int page) {
    if (!s)
        return;
    if (s->awaitedPage == page && page != 0) {
        s->awaitedPage = 0;
        return;
    }
    s->awaitedPage = page;
    SetStatus(s, 1);
    TeamSetWaiting(s, 1);
}

bool TeamSendClick(TeamSession* s, POINT p) {
    std::vector<uint8_t> m = Message(TEAM_MSG_COMMAND, TEAMCMD_CLICK);
    TeamPutU32(m, uint32_t(p.x));
    TeamPutU32(m, uint32_t(p.y));
    m.resize(m.size() + 24, 0);
    return Send(s, m);
}

// A build step goes on everywhere before the presenter's next one: the
// manager gathers every audience's report into one.
static bool SendBuildCommand(TeamSession* s, uint32_t code) {
    if (!SendAck(s, Message(TEAM_MSG_COMMAND, code), Message(TEAM_MSG_STATUS, TEAMST_BUILD)))
        return false;
    SetStatus(s, 1);
    TeamSetWaiting(s, 1);
    return true;
}

bool TeamSendAdvance(TeamSession* s) {
    return SendBuildCommand(s, TEAMCMD_ADVANCE);
}
bool TeamSendBuildStep(TeamSession* s) {
    return SendBuildCommand(s, TEAMCMD_BUILDSTEP);
}
bool TeamSendStop(TeamSession* s) {
    if (s)
        s->stopped = 1;
    return SendCommand(s, TEAMCMD_STOP);
}
bool TeamSendEnd(TeamSession* s) {
    return SendCommand(s, TEAMCMD_END);
}
bool TeamSendStopMedia(TeamSession* s) {
    return SendCommand(s, TEAMCMD_STOPMEDIA);
}

bool TeamSendPresentation(TeamSession* s) {
    std::vector<uint8_t> m = Message(TEAM_MSG_COMMAND, TEAMCMD_PRESENTATION);
    const std::string& name = s->sendName.empty() ? s->path : s->sendName;
    m.insert(m.end(), name.begin(), name.end());
    m.push_back(0);
    if (s->mode == 1) {
        TeamPutU32(m, s->fileTime[0]);
        TeamPutU32(m, s->fileTime[1]);
    }
    return SendAck(s, m, Message(TEAM_MSG_STATUS, TEAMST_OPENED));
}

bool TeamSendStatus(TeamSession* s, uint32_t code) {
    return Send(s, Message(TEAM_MSG_STATUS, code));
}

bool TeamSendPageShown(TeamSession* s, int page) {
    std::vector<uint8_t> m = Message(TEAM_MSG_STATUS, TEAMST_PAGE);
    TeamPutU32(m, uint32_t(page));
    return Send(s, m);
}

bool TeamSendBuildDone(TeamSession* s) {
    return TeamSendStatus(s, TEAMST_BUILD);
}

// ---- Role callbacks ------------------------------------------------------------------

void TeamPresenterEvent(TeamSession* s, ShowObj* /*show*/, uint32_t type, uint32_t code,
                        const uint8_t* payload, size_t size) {
    if (type == TEAM_MSG_STATUS) {
        switch (code) {
        case TEAMST_LOST:
            ConnectionLost(s, true);
            return;
        case TEAMST_CONNECTED:
            // The presentation goes out once every expected audience is in.
            if (++s->audiencesConnected == s->expectedAudiences && s->waitDialog)
                PostMessageA(s->waitDialog, WM_COMMAND, 3, 0);
            return;
        case TEAMST_OPENED:
            TeamSessionStart(s);
            return;
        case TEAMST_PAGE: {
            if (size < 4)
                return;
            int page = int(TeamGetU32(payload));
            if (page == s->awaitedPage || s->awaitedPage == 0) {
                SetStatus(s, 3);
                TeamSetWaiting(s, 0);
                s->awaitedPage = s->awaitedPage == 0 ? page : 0;
            }
            return;
        }
        case TEAMST_BUILD:
            SetStatus(s, 3);
            TeamSetWaiting(s, 0);
            return;
        case TEAMST_PROGRESS:
            if (size >= 4)
                TeamOnProgress(s, TeamGetU32(payload));
            return;
        default:
            return;
        }
    }
    if (type == TEAM_MSG_COMMAND) {
        if (code == TEAMCMD_START)
            TeamSessionStart(s);
        else if (code == TEAMCMD_STOP && ShowWindowOf(s) && s->expectedAudiences <= 1)
            StopShow(s, true); // one of several audiences leaving ends only its own show
    }
}

void TeamAudienceEvent(TeamSession* s, ShowObj* /*show*/, uint32_t type, uint32_t code,
                       const uint8_t* payload, size_t size) {
    HWND window = ShowWindowOf(s);
    if (type == TEAM_MSG_STATUS) {
        if (code == TEAMST_LOST) {
            s->ended = 1;
            CloseDialog(s->waitDialog, IDCANCEL);
            CloseDialog(s->progressDialog, IDCANCEL);
            if (window)
                StopShow(s, false);
        } else if (code == TEAMST_CONNECTED) {
            TeamSendStatus(s, TEAMST_CONNECTED);
        }
        return;
    }
    if (type == TEAM_MSG_DATA) {
        if (code == 1)
            TeamReceiveChunk(s, payload, size);
        return;
    }
    if (type != TEAM_MSG_COMMAND)
        return;
    switch (code) {
    case TEAMCMD_START:
        TeamSessionStart(s);
        break;
    case TEAMCMD_END:
        s->ended = 1;
        if (window)
            StopShow(s, false);
        break;
    case TEAMCMD_GOTOPAGE:
        if (window && size >= 4)
            PostMessageA(window, WMU_COMMAND, code, LPARAM(TeamGetU32(payload)));
        break;
    case TEAMCMD_ADVANCE:
    case TEAMCMD_BUILDSTEP:
    case TEAMCMD_STOPMEDIA:
        if (window)
            PostMessageA(window, WMU_COMMAND, code, 0);
        break;
    case TEAMCMD_CLICK:
        if (window && size >= 8)
            if (LPARAM copy = TeamCopyPayload(payload, 8))
                if (!PostMessageA(window, WM_COMMAND, code, copy))
                    TeamFreePayload(copy);
        break;
    case TEAMCMD_PRESENTATION:
        if (s->waitDialog) {
            ShowWindow(s->waitDialog, SW_SHOW);
            SetWindowTextA(s->waitDialog, TeamText(177, " Networked Show"));
            SetDlgItemTextA(s->waitDialog, TEAM_CTL_TEXT1, TeamText(178, "Opening the presentation."));
            SetDlgItemTextA(s->waitDialog, TEAM_CTL_TEXT2, TeamText(179, "Please wait."));
            if (LPARAM copy = TeamCopyPayload(payload, size))
                if (!PostMessageA(s->waitDialog, WMU_COMMAND, code, copy))
                    TeamFreePayload(copy);
        }
        break;
    case TEAMCMD_STOP:
        s->stopped = 1;
        if (window)
            StopShow(s, false);
        break;
    case TEAMCMD_FILEDATA:
        TeamOnFileInfo(s, payload, size);
        break;
    case TEAMCMD_FILEDONE:
        if (s->waitDialog)
            PostMessageA(s->waitDialog, WMU_COMMAND, code, 0);
        break;
    default:
        break;
    }
}

// ---- Opening the presentation on the audience ----------------------------------------

bool TeamOpenPresentation(TeamSession* s, const uint8_t* payload, size_t size) {
    const void* nul = std::memchr(payload, 0, size);
    if (!nul)
        return false;
    std::string path(reinterpret_cast<const char*>(payload));
    // A file that came with the session is opened from where it was received.
    const char* slash = std::strrchr(path.c_str(), '/');
    std::string base = slash ? slash + 1 : path;
    if (!s->receivedPath.empty() && base == s->receiveName) {
        path = s->receivedPath;
    } else {
        char full[MAX_PATH] = "";
        if (path.size() < MAX_PATH && PathFullName(path.c_str(), full) == 0 && full[0])
            path = full;
    }
    struct stat st{};
    while (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        char question[600];
        std::snprintf(question, sizeof question,
                      TeamText(131, "The presentation %s was not found. Do you want to look for it?"),
                      base.c_str());
        if (UIMessageBox(s->waitDialog, question, TeamText(12, " Networked Show"),
                         MB_YESNO | MB_ICONQUESTION, 0) != IDYES || !s->ownerCallback)
            return false;
        char located[MAX_PATH] = "";
        if (!s->ownerCallback(nullptr, TEAM_OWNER_LOCATE, reinterpret_cast<LONG_PTR>(s->waitDialog),
                              reinterpret_cast<LONG_PTR>(located)) ||
            !located[0])
            return false;
        path = located;
    }
    ShowObj* show = nullptr;
    if (s->ownerCallback) {
        s->ownerCallback(nullptr, TEAM_OWNER_OPEN_FIRST, reinterpret_cast<LONG_PTR>(path.c_str()), 0);
        show = reinterpret_cast<ShowObj*>(s->ownerCallback(
            nullptr, TEAM_OWNER_OPEN, reinterpret_cast<LONG_PTR>(path.c_str()),
            reinterpret_cast<LONG_PTR>(s->waitDialog)));
    }
    if (!show)
        return false;
    TeamSessionSetShow(s, show);
    return TeamSendStatus(s, TEAMST_OPENED);
}

// ---- Waiting dialogs ------------------------------------------------------------------

namespace {

TeamSession* DialogSession(HWND dialog) {
    return reinterpret_cast<TeamSession*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Presenter: every expected audience is in; the file (when it is sent)
// and then the presentation go out.
void PresenterBegin(HWND dialog, TeamSession* s) {
    if (s->mode == 2) {
        if (!TeamBeginFileSend(s)) {
            EndDialog(dialog, 2);
            return;
        }
        INT_PTR r = UIRunDialog(TEAM_DLG_PROGRESS, &TeamProgressDlgProc, reinterpret_cast<LPARAM>(s),
                                dialog);
        if (s->transferFd >= 0) {
            close(s->transferFd);
            s->transferFd = -1;
        }
        if (r != 1 || s->ended) {
            s->ended = 1;
            EndDialog(dialog, 2);
            return;
        }
        SendCommand(s, TEAMCMD_FILEDONE);
    }
    if (!TeamSendPresentation(s)) {
        TeamReportError(s);
        EndDialog(dialog, 2);
    }
}

} // namespace

INT_PTR TeamWaitDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TeamSession* s = DialogSession(dialog);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        if (auto* session = reinterpret_cast<TeamSession*>(lParam))
            session->waitDialog = dialog;
        return TRUE;
    case WM_DESTROY:
        if (s && s->waitDialog == dialog)
            s->waitDialog = nullptr;
        return FALSE;
    case WM_COMMAND:
        if (!s)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case 3:
            if (s->role == 0)
                PresenterBegin(dialog, s);
            else
                EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
        }
    case WMU_COMMAND:
        if (!s)
            return FALSE;
        if (wParam == TEAMCMD_PRESENTATION) {
            auto* p = reinterpret_cast<TeamPayload*>(lParam);
            bool opened = p && TeamOpenPresentation(s, p->bytes, p->size);
            TeamFreePayload(lParam);
            if (!opened) {
                if (ErrPeekQueue(0, nullptr, nullptr))
                    ErrShowLastFor(dialog);
                EndDialog(dialog, 2);
            }
            return TRUE;
        }
        if (wParam == TEAMCMD_FILEDATA) {
            auto* p = reinterpret_cast<TeamPayload*>(lParam);
            bool ok = p && TeamReceiveBegin(s, p->bytes, p->size);
            TeamFreePayload(lParam);
            if (!ok)
                EndDialog(dialog, 2);
            return TRUE;
        }
        if (wParam == TEAMCMD_FILEDONE) {
            TeamFileDone(s);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR TeamProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TeamSession* s = DialogSession(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        auto* session = reinterpret_cast<TeamSession*>(lParam);
        if (!session)
            return TRUE;
        if (session->waitDialog)
            ShowWindow(session->waitDialog, SW_HIDE);
        session->progressDialog = dialog;
        if (session->role == 0)
            PostMessageA(dialog, WM_COMMAND, TEAM_DLGCMD_NEXT_CHUNK, 0);
        return TRUE;
    }
    case WM_DESTROY:
        if (s) {
            if (s->progressDialog == dialog)
                s->progressDialog = nullptr;
            if (s->waitDialog)
                ShowWindow(s->waitDialog, SW_SHOW);
        }
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case TEAM_DLGCMD_NEXT_CHUNK:
            if (s && !TeamSendFileChunk(s))
                EndDialog(dialog, 2);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
