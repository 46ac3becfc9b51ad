// Connection managers of the networked show: libraries loaded by name at run
// time, each carrying one transport behind the same fourteen entry points.
// A set of them belongs to the networked-show session; the wrappers check
// each manager's state and answer numeric codes.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

struct ShowObj;
struct TeamSession;
struct TeamConnSet;

// The callback a manager calls with each received message (handle, session,
// size, data), and with size -1 and no data when the connection broke.
using TeamConnEventProc = int (*)(void* handle, void* session, int size, const void* data);
// The session's role callback: (session, show, type, code, payload).
using TeamRoleProc = void (*)(TeamSession* session, ShowObj* show, uint32_t type, uint32_t code,
                              const uint8_t* payload, size_t payloadSize);

// A setup page a manager adds to the wizard, as its resource call fills it.
struct TeamConnPage {
    HMODULE module = nullptr; // preset with the manager's own module
    uint32_t templateId = 0;
    uint8_t reserved[128] = {};
    DLGPROC proc = nullptr;
    uint32_t flags = 0;
};
// TeamConnPage::flags: the first and last pages of each role.
enum : uint32_t {
    TEAMCONN_PAGE_PRESENTER_FIRST = 1,
    TEAMCONN_PAGE_PRESENTER_LAST = 2,
    TEAMCONN_PAGE_AUDIENCE_FIRST = 4,
    TEAMCONN_PAGE_AUDIENCE_LAST = 8,
};

// Codes of the wrappers.
enum : int {
    TEAMCONN_OK = 0,
    TEAMCONN_NOMEM = 1,
    TEAMCONN_NOTBOUND = 3,
    TEAMCONN_NOSET = 5,
    TEAMCONN_NOOUT = 6,
    TEAMCONN_NOTINIT = 7,
    TEAMCONN_NOTCONNECTED = 8,
    TEAMCONN_BADINDEX = 9,
    TEAMCONN_BUSY = 10,
    TEAMCONN_NOENTRY = 11,
    TEAMCONN_RANGE = 12,
};

// Manager states of vcmQueryStatus.
inline constexpr int TEAMCONN_STATUS_CONNECTED = -4;
inline constexpr int TEAMCONN_STATUS_WAITING = -6;

inline constexpr char TEAM_CONN_KEY[] = "Connection Managers";

class TeamConnMgr {
public:
    using InitProc = int (*)(void* set, void* session, void** handle);
    using HandleProc = int (*)(void* handle);
    using ConnectProc = int (*)(void* handle, TeamConnEventProc callback, HWND owner);
    using SendProc = int (*)(void* handle, int size, const void* data);
    using SendAckProc = int (*)(void* handle, int size, const void* data, int ackSize,
                                const void* ackData);
    using ResourceProc = int (*)(void* handle, int panel, void* record);
    using WindowProc = int (*)(void* handle, HWND window);
    using CountProc = int (*)(void* handle, int* count);
    using FrameProc = int (*)(void* handle, int before, int after);
    using IntProc = int (*)(void* handle, int value);

    TeamConnMgr(TeamConnSet* set, int type, TeamSession* session) :
        owner(set), type(type), session(session) {}
    virtual ~TeamConnMgr();
    TeamConnMgr(const TeamConnMgr&) = delete;
    TeamConnMgr& operator=(const TeamConnMgr&) = delete;

    // Writes the library name; true when there is one.
    virtual bool GetDllName(char* buffer, int size);

    InitProc vcmInit = nullptr;
    HandleProc vcmUninit = nullptr;
    ConnectProc vcmConnect = nullptr;
    ConnectProc vcmListen = nullptr;
    SendProc vcmSend = nullptr;
    SendAckProc vcmSendWithAck = nullptr;
    ResourceProc vcmGetResource = nullptr;
    WindowProc vcmShowStatus = nullptr;
    HandleProc vcmDisconnect = nullptr;
    HandleProc vcmQueryStatus = nullptr;
    CountProc vcmGetNumPanels = nullptr;
    FrameProc vcmSetPanelFrame = nullptr;
    IntProc vcmSetUserType = nullptr;
    HandleProc vcmSubclassRtn = nullptr;

    void* handle = nullptr;
    TeamConnSet* owner;
    int type; // 0 NetBIOS, 1 TCP/IP and registry-listed
    HMODULE module = nullptr;
    TeamSession* session;
    std::string name; // registry-listed managers only
};

class TeamConnMgrNetBios : public TeamConnMgr {
public:
    TeamConnMgrNetBios(TeamConnSet* set, TeamSession* session) : TeamConnMgr(set, 0, session) {}
    bool GetDllName(char* buffer, int size) override;
};

class TeamConnMgrTcpip : public TeamConnMgr {
public:
    TeamConnMgrTcpip(TeamConnSet* set, TeamSession* session) : TeamConnMgr(set, 1, session) {}
    bool GetDllName(char* buffer, int size) override;
};

class TeamConnMgrNamed : public TeamConnMgr {
public:
    TeamConnMgrNamed(TeamConnSet* set, TeamSession* session, std::string data) :
        TeamConnMgr(set, 1, session) {
        name = std::move(data);
    }
    bool GetDllName(char* buffer, int size) override;
};

struct TeamConnRegEntry {
    std::string name;
    std::string data;
};

struct TeamConnRegList {
    std::vector<TeamConnRegEntry> entries;
};

struct TeamConnSet {
    int current = -1;
    TeamConnEventProc busy = nullptr;
    TeamSession* session = nullptr;
    std::vector<TeamConnMgr*> managers; // null slots allowed
    TeamConnRegList* regList = nullptr;
};


int TeamConnSetCreate(TeamSession* session, TeamConnSet** out);
void TeamConnSetDestroy(TeamConnSet* set);
int TeamConnCount(TeamConnSet* set, int* count);
int TeamConnEnsure(TeamConnSet* set, int index);
bool TeamConnIsBound(TeamConnSet* set, int index);
int TeamConnRelease(TeamConnSet* set, int index);
const char* TeamConnName(TeamConnSet* set, int index);

int TeamConnSetUserType(TeamConnSet* set, int index, int role);
int TeamConnGetNumPanels(TeamConnSet* set, int index, int* count);
int TeamConnGetResource(TeamConnSet* set, int index, int panel, void* record);
int TeamConnSetPanelFrame(TeamConnSet* set, int index, int before, int after);
int TeamConnSubclass(TeamConnSet* set, int index);

int TeamConnConnect(TeamConnSet* set, TeamConnEventProc callback, int index, HWND owner);
int TeamConnListen(TeamConnSet* set, TeamConnEventProc callback, int index, HWND owner);
int TeamConnSend(TeamConnSet* set, int size, const void* data);
int TeamConnSendAck(TeamConnSet* set, int size, const void* data, int ackSize, const void* ackData);
int TeamConnShowStatus(TeamConnSet* set, HWND window);
int TeamConnEnd(TeamConnSet* set);
int TeamConnEvent(void* ignored, void* session, int size, const void* data);

bool TeamConnIsConnected(TeamConnMgr* mgr);
bool TeamConnIsWaiting(TeamConnMgr* mgr);
// The manager at an index of the set, or null.
TeamConnMgr* TeamConnAt(TeamConnSet* set, int index);

// Steps of a manager's life; each answers a wrapper code.
bool TeamConnBind(TeamConnMgr* mgr);
int TeamConnInit(TeamConnMgr* mgr);
void TeamConnUnbind(TeamConnMgr* mgr);
int TeamConnDisconnect(TeamConnMgr* mgr);

// A library name the player loads: a bare module name, nothing that could
// lead out of the installation directory.
bool TeamConnIsBareName(const char* name);
