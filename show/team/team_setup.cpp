// The networked run from its start in the remote-mode window: the setup,
// the connection, the waits for the other side, and the hand-over to the
// show.
#include "show/team/team_session.h"

#include "show/show_session.h"

#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <sys/stat.h>

namespace {

std::optional<TeamPreset> g_preset;

// Dispatches what is queued; a WM_QUIT among it is posted again for the
// loop that waits for it.
void DrainQueue() {
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (quit)
        PostQuitMessage(0);
}

// The manager's count of audiences to wait for, when it keeps one.
int ExpectedAudiences(TeamSession* s) {
    TeamConnMgr* m = TeamConnAt(s->set, s->managerIndex);
    if (!m || !m->module || !m->handle)
        return 1;
    using Proc = int (*)(void*);
    auto proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(
        GetProcAddress(m->module, "vcmTcpExpectedAudiences")));
    return proc ? std::max(1, proc(m->handle)) : 1;
}

int ConnectUnderBusyCursor(TeamSession* s) {
    UIBeginWait(0);
    int r = TeamSetupConnect(s);
    UIEndWait(0);
    return r;
}

} // namespace

bool TeamOpenPresenterShow(TeamSession* s) {
    if (!s->ownerCallback || s->path.empty())
        return false;
    auto path = reinterpret_cast<LONG_PTR>(s->path.c_str());
    s->ownerCallback(nullptr, TEAM_OWNER_OPEN_FIRST, path, 0);
    auto* show = reinterpret_cast<ShowObj*>(s->ownerCallback(nullptr, TEAM_OWNER_OPEN, path, 0));
    if (!show)
        return false;
    TeamSessionSetShow(s, show);
    return true;
}

void TeamChooseSendName(TeamSession* s) {
    const char* slash = std::strrchr(s->path.c_str(), '/');
    s->sendName = s->mode == 0 ? s->path : slash ? slash + 1 : s->path;
    struct stat st{};
    if (s->mode == 1 && stat(s->path.c_str(), &st) == 0) {
        uint64_t t = uint64_t(st.st_mtime);
        s->fileTime[0] = uint32_t(t);
        s->fileTime[1] = uint32_t(t >> 32);
    }
}

void TeamSetPreset(const TeamPreset* preset) {
    if (preset)
        g_preset = *preset;
    else
        g_preset.reset();
}

int TeamSetupConnect(TeamSession* s) {
    if (s->role == 0) {
        s->roleCallback = TeamPresenterEvent;
        return TeamConnConnect(s->set, TeamConnEvent, s->managerIndex, s->owner);
    }
    s->roleCallback = TeamAudienceEvent;
    return TeamConnListen(s->set, TeamConnEvent, s->managerIndex, s->owner);
}

int TeamSetup(TeamSession* s, int role, int managerIndex, int mode, const char* path) {
    int count = 0;
    if (TeamConnCount(s->set, &count) != 0 || count == 0)
        return TEAM_NO_MANAGERS;
    if (!g_preset) {
        if (int r = TeamRunWizard(s, role, managerIndex, mode, path))
            return r;
        if (s->role == 0 && !s->show)
            return 16;
        s->expectedAudiences = s->role == 0 ? ExpectedAudiences(s) : 1;
        s->receiveDir = TeamDefaultReceiveDir();
        return ConnectUnderBusyCursor(s);
    }
    const TeamPreset& p = *g_preset;
    s->role = p.role == 0 ? 0 : 1;
    s->managerIndex = p.managerIndex;
    s->mode = p.mode;
    s->path = p.path;
    s->expectedAudiences = std::max(1, p.expectedAudiences);
    s->receiveDir = p.receiveDir.empty() ? TeamDefaultReceiveDir() : p.receiveDir;
    if (int r = TeamConnEnsure(s->set, s->managerIndex))
        return r;
    TeamConnMgr* m = TeamConnAt(s->set, s->managerIndex);
    if (int r = TeamConnInit(m))
        return r == TEAMCONN_BADINDEX ? r : TEAMCONN_NOTINIT;
    if (int r = TeamConnSetUserType(s->set, s->managerIndex, s->role == 0 ? 1 : 2))
        return r;
    if (p.configure)
        if (int r = p.configure(m, p.data))
            return r;
    if (s->role == 0) {
        if (!TeamOpenPresenterShow(s))
            return 16;
        TeamChooseSendName(s);
    }
    return ConnectUnderBusyCursor(s);
}

void TeamRunSession(HWND owner, TeamOwnerProc ownerCallback) {
    TeamSession* s = TeamSessionInit(owner, ownerCallback);
    if (!s)
        return;
    UIBeginModal();
    int r = TeamSetup(s, -1, -1, -1, nullptr);
    INT_PTR waited = 2;
    if (r == 0) {
        WORD dialog = s->role == 0 ? TEAM_DLG_WAIT_PRESENTER : TEAM_DLG_WAIT_AUDIENCE;
        waited = UIRunDialog(dialog, &TeamWaitDlgProc, reinterpret_cast<LPARAM>(s), owner);
    } else {
        s->lastResult = r;
        TeamReportError(s);
    }
    if (waited == 1 && s->show && !s->ended) {
        TeamOwnerProc owner = s->ownerCallback;
        UIEndModal();
        if (owner) {
            // The show plays from here, outside every dialog, and ends the
            // session (which is gone afterwards). Remote mode has no loop of
            // its own: what the play leaves queued is handled here too.
            owner(nullptr, TEAM_OWNER_PLAY, 0, 0);
            DrainQueue();
        }
        return;
    }
    if (s->show)
        ShowAttachSession(s->show, nullptr, 0);
    s->show = nullptr;
    // With an error queued the remote window shows it and then closes
    // itself: closing it first would take the message with it.
    if (ErrPeekQueue(0, nullptr, nullptr))
        s->ownerCallback = nullptr;
    TeamSessionEnd(s);
    TeamSessionDelete(s);
    UIEndModal();
}
