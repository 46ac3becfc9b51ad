// One side of a networked show: the presenter driving audiences, or an
// audience following its presenter.
#pragma once

#include "show/team/team_conn.h"
#include "show/show.h"

#include <cstdint>
#include <string>
#include <vector>

// The remote-mode window's show callback: (entry, code, window or path, data).
using TeamOwnerProc = LONG_PTR (*)(void* entry, UINT command, LONG_PTR windowOrPath, LONG_PTR data);

// Owner callback codes the session uses.
enum : UINT {
    TEAM_OWNER_OPEN_FIRST = 6,
    TEAM_OWNER_OPEN = 7,  // path -> ShowObj*, or null
    TEAM_OWNER_PLAY = 9,  // play the show that was opened
    TEAM_OWNER_CLOSE = 10, // close the remote-mode window
    TEAM_OWNER_LOCATE = 17, // the file dialog: owner window, path buffer
};

// Message types and codes between presenter and audience.
enum : uint32_t {
    TEAM_MSG_COMMAND = 0,
    TEAM_MSG_STATUS = 1,
    TEAM_MSG_DATA = 4,
};
enum : uint32_t {
    TEAMCMD_START = 100,
    TEAMCMD_END = 101,
    TEAMCMD_GOTOPAGE = 102,
    TEAMCMD_CLICK = 103,
    TEAMCMD_PRESENTATION = 106,
    TEAMCMD_ADVANCE = 107,
    TEAMCMD_STOP = 108,
    TEAMCMD_FILEDATA = 109,
    TEAMCMD_FILEDONE = 110,
    TEAMCMD_BUILDSTEP = 111,
    TEAMCMD_STOPMEDIA = 112,
};
enum : uint32_t {
    TEAMST_LOST = 0,
    TEAMST_PAGE = 1,
    TEAMST_PROGRESS = 2,
    TEAMST_CONNECTED = 3,
    TEAMST_READY = 4,
    TEAMST_BUILD = 5,
    TEAMST_OPENED = 6,
};
inline constexpr uint32_t TEAM_MAX_CHUNK = 32000;
// A click carries 24 reserved bytes after its point.
inline constexpr size_t TEAM_CLICK_PAYLOAD = 32;

// Dialogs and their controls.
inline constexpr WORD TEAM_DLG_WAIT_AUDIENCE = 886;
inline constexpr WORD TEAM_DLG_WAIT_PRESENTER = 887;
inline constexpr WORD TEAM_DLG_PROGRESS = 888;
inline constexpr int TEAM_CTL_PROGRESS = 1034;
inline constexpr int TEAM_CTL_TEXT1 = 1043;
inline constexpr int TEAM_CTL_TEXT2 = 1044;
inline constexpr WPARAM TEAM_DLGCMD_NEXT_CHUNK = 256;

// The setup wizard's pages.
enum : WORD {
    TEAM_PAGE_PRESENTATION = 881,
    TEAM_PAGE_TRANSPORT = 882,
    TEAM_PAGE_ROLE = 883,
    TEAM_PAGE_FINAL_PRESENTER = 884,
    TEAM_PAGE_DISTRIBUTION = 885,
    TEAM_PAGE_OTHER_MANAGERS = 893,
    TEAM_PAGE_FINAL_AUDIENCE = 898,
    TEAM_PAGE_INTRO_PRESENTER = 899,
    TEAM_PAGE_INTRO_AUDIENCE = 900,
    TEAM_PAGE_NET_PATH = 901,
};

// Setup results besides the wrapper codes.
inline constexpr int TEAM_NO_MANAGERS = -3;
inline constexpr int TEAM_CANCELLED = -5;

struct GRObject;

struct TeamSession {
    int constructed = 0;
    TeamConnSet* set = nullptr;
    int lastResult = 0;
    int role = -1; // 0 presenter, 1 audience
    ShowObj* show = nullptr;
    HWND owner = nullptr;
    HMODULE resources = nullptr;
    TeamRoleProc roleCallback = nullptr;
    int mode = -1; // 0 same path, 1 own copy by name, 2 the presenter sends the file
    int managerIndex = -1;
    std::string path;     // the presentation
    std::string sendName; // as sent to the audience
    uint32_t fileTime[2] = {};
    void* wizard = nullptr;
    int finished = 0;
    WORD managerPages[2][2] = {}; // [role][first, last]
    HWND waitDialog = nullptr;
    HWND progressDialog = nullptr;
    std::string status;
    int waiting = 0;
    int awaitedPage = 0;
    int waits = 0; // times waiting began

    int transferFd = -1;
    uint64_t remaining = 0;
    uint64_t total = 0;
    int ended = 0;
    TeamOwnerProc ownerCallback = nullptr;
    std::string statusTexts[4]; // 235, 232 (waiting for a page), 234, 233 (caught up)
    int stopped = 0;
    int escapeConfirmed = 0;
    UINT_PTR deferredTimer = 0;
    GRObject* buildObject = nullptr;
    RECT buildRect{};

    // Presenter: audiences that reported their connection, and how many
    // it waits for before the presentation goes out.
    int audiencesConnected = 0;
    int expectedAudiences = 1;
    // Audience: received files land only in this directory, under their
    // base name; the transfer is written to a private part file first.
    std::string receiveDir;
    std::string receiveName;
    std::string partPath;
    std::string receivedPath;
    // The show window procedure a subclass replaced.
    WNDPROC savedProc = nullptr;
    int hadMovie = 0;
};

// The whole networked run for the remote-mode window's open command.
void TeamRunSession(HWND owner, TeamOwnerProc ownerCallback);

// Session life.
TeamSession* TeamSessionInit(HWND owner, TeamOwnerProc ownerCallback);
void TeamSessionEnd(TeamSession* session);
void TeamSessionDelete(TeamSession* session);
void TeamSessionStart(TeamSession* session);
void TeamReportError(TeamSession* session);
// Attaches the session to a show in its role (detaching the previous one).
void TeamSessionSetShow(TeamSession* session, ShowObj* show);

// Presenter sends; each answers whether the manager call gave 0.
bool TeamSendStart(TeamSession* session);
bool TeamSendGotoPage(TeamSession* session, int page);
void TeamWaitPage(TeamSession* session, int page);
bool TeamSendClick(TeamSession* session, POINT point);
bool TeamSendAdvance(TeamSession* session);
bool TeamSendBuildStep(TeamSession* session);
bool TeamSendStop(TeamSession* session);
bool TeamSendEnd(TeamSession* session);
bool TeamSendStopMedia(TeamSession* session);
bool TeamSendPresentation(TeamSession* session);
// Audience reports.
bool TeamSendPageShown(TeamSession* session, int page);
bool TeamSendBuildDone(TeamSession* session);
bool TeamSendStatus(TeamSession* session, uint32_t code);

void TeamSetWaiting(TeamSession* session, int waiting);

// Role callbacks (through TeamConnEvent).
void TeamPresenterEvent(TeamSession* session, ShowObj* show, uint32_t type, uint32_t code,
                        const uint8_t* payload, size_t size);
void TeamAudienceEvent(TeamSession* session, ShowObj* show, uint32_t type, uint32_t code,
                       const uint8_t* payload, size_t size);

// File transfer.
bool TeamBeginFileSend(TeamSession* session);
bool TeamSendFileChunk(TeamSession* session);
void TeamOnProgress(TeamSession* session, uint32_t percent);
// The audience's check of an announced file; true when it takes it.
bool TeamOnFileInfo(TeamSession* session, const uint8_t* payload, size_t size);
bool TeamReceiveBegin(TeamSession* session, const uint8_t* payload, size_t size);
void TeamReceiveChunk(TeamSession* session, const uint8_t* payload, size_t size);
void TeamFileDone(TeamSession* session);
// The percent after a chunk: 100 for the last one, else truncated.
uint32_t TeamPercent(uint64_t total, uint64_t remaining);
// A received file name is taken only as a plain base name.
bool TeamIsSafeFileName(const char* name, size_t length);
// The default receive directory (created, private to the user).
std::string TeamDefaultReceiveDir();

// The audience opens the presentation it was told about.
bool TeamOpenPresentation(TeamSession* session, const uint8_t* payload, size_t size);

INT_PTR TeamWaitDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR TeamProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Window subclasses of the show window, by role.
LRESULT TeamPresenterSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TeamAudienceSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The presenter panel at the bottom of the presenter's show.
int TeamPanelCreate(ShowObj* show, WORD page);
void TeamPanelDestroy(ShowObj* show);
// Sets the speaker-text button for the page a step in `direction` lands
// on (0: the current page), before the step is taken.
void TeamPanelSpeakerState(ShowObj* show, int direction);
inline constexpr int TEAM_PANEL_ID = 1001;
enum : WORD {
    TEAM_PANEL_PREV = 101,
    TEAM_PANEL_NEXT = 102,
    TEAM_PANEL_SPEAKER = 104,
    TEAM_PANEL_END = 105,
};
inline constexpr WORD TEAM_ICON_PREV = 761, TEAM_ICON_NEXT = 762;
inline constexpr WORD TEAM_ICON_NOTES = 133, TEAM_ICON_NO_NOTES = 137;

// The panel's parts in panel coordinates; the groups are its child windows.
struct TeamPanel {
    ShowObj* show = nullptr;
    int height = 0;
    RECT statusBox{};
    RECT lamps[2]{};  // upper: red while waiting; lower: green otherwise
    RECT labels[2]{}; // beside the lamps
    std::string labelText[2];
    std::string endText;
    HWND arrows = nullptr;  // 101 and 102
    HWND speaker = nullptr; // 104, left out in a list run
    HWND end = nullptr;     // 105
};
// The record of the show's presenter panel, or null without one.
TeamPanel* TeamPanelOf(const ShowObj* show);

// Setup without the wizard: what a caller already chose. The configure
// call gives the chosen manager its own settings (address, passphrase)
// before it connects or listens.
struct TeamPreset {
    int role = -1;
    int managerIndex = 1;
    int mode = 2;
    std::string path;
    int expectedAudiences = 1;
    std::string receiveDir;
    int (*configure)(TeamConnMgr* manager, void* data) = nullptr;
    void* data = nullptr;
};
// Installs (or with null, removes) the choices TeamRunSession uses in
// place of the wizard.
void TeamSetPreset(const TeamPreset* preset);

// Builds and runs the setup, then connects (presenter) or listens
// (audience); 0 or a code.
int TeamSetup(TeamSession* session, int role, int managerIndex, int mode, const char* path);
// The step after the setup: connect or listen on the chosen manager.
int TeamSetupConnect(TeamSession* session);
// The wizard alone: its pages for what is not chosen yet, run until Finish
// (0) or Cancel (TEAM_CANCELLED); the choices land in the session.
int TeamRunWizard(TeamSession* session, int role, int managerIndex, int mode, const char* path);
// The template ids of the running wizard's pages, in order (for tests).
std::vector<WORD> TeamWizardPages(TeamSession* session);
// The session a wizard page belongs to.
TeamSession* TeamPageSession(HWND page);
// The presenter's presentation, opened through the owner, becomes the
// session's show.
bool TeamOpenPresenterShow(TeamSession* session);
// What the audience is told to open, by distribution mode.
void TeamChooseSendName(TeamSession* session);
// False for a path on a network file system.
bool TeamPathIsLocal(const char* path);

// Little-endian words, as every message carries them.
inline void TeamPutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline uint32_t TeamGetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A payload posted to a window: a copy of its own, as the event's buffer
// is gone by the time the window takes the message. The receiver frees it.
struct TeamPayload {
    size_t size;
    uint8_t bytes[1];
};
LPARAM TeamCopyPayload(const uint8_t* payload, size_t size);
void TeamFreePayload(LPARAM payload);

// The session's status texts and messages of string table 23.
const char* TeamText(WORD n, const char* fallback);
