/*
 * Keeps the set of connection managers for a team session and forwards calls to the libraries
 * behind them. Slots 0 and 1 are the built-in managers, and slots from 2 on follow the values of a
 * registry key. A manager goes through three stages: created, bound (library loaded and its entry
 * points looked up) and initialised (handle set). Connecting or listening chooses the set's
 * current manager, which sending, status and ending then use. The set's busy callback blocks a
 * second start until a failure, TeamConnEnd or the release of the current manager clears it.
 */
#include "show/team/team_conn.h"

#include "shell/app_environment.h"
#include "shell/registry_paths.h"
#include "show/team/team_session.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr int kNameSize = 255;
constexpr DWORD kDataSize = 64;

// Copies nothing unless the name and its terminator both fit.
bool CopyName(char* buffer, int size, const char* name) {
    int n = int(std::strlen(name));
    if (size < n + 1)
        return false;
    std::memcpy(buffer, name, size_t(n) + 1);
    return true;
}

// The registry value of the managers' key, into a buffer of at least 255.
bool ReadRegistryName(const char* value, char* buffer, int size) {
    if (size < kNameSize) {
        if (size > 0)
            buffer[0] = '\0';
        return false;
    }
    PrefReadPlayerString(TEAM_CONN_KEY, value, "", buffer, WORD(kNameSize));
    return buffer[0] != '\0';
}

// Returns null only when memory runs out. A key that cannot be opened gives an empty list, which
// TeamConnCount then keeps like any other.
TeamConnRegList* ReadRegList() {
    auto* list = new (std::nothrow) TeamConnRegList;
    if (!list)
        return nullptr;
    // Reading is all the list needs.
    HKEY key = PrefOpenPlayerKey(TEAM_CONN_KEY, KEY_READ);
    if (!key)
        return list;
    for (DWORD i = 0;; ++i) {
        // Both buffers have one byte more than the sizes passed to the call, which leaves room for
        // a terminator. Registry data need not end in a zero, so one is added before it is read as
        // a string.
        char name[kNameSize + 1] = "";
        BYTE data[kDataSize + 1] = {};
        DWORD nameLen = kNameSize, dataLen = kDataSize, type = 0;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS)
            break;
        if (nameLen > kNameSize || dataLen > kDataSize)
            break;
        // These two values override the library names of the built-in managers, so listing them
        // would show the same managers twice.
        if (std::strcmp(name, "Network") == 0 || std::strcmp(name, "TCPIP") == 0)
            continue;
        data[dataLen] = 0;
        list->entries.push_back({std::string(name, nameLen),
                                 std::string(reinterpret_cast<char*>(data))});
    }
    RegCloseKey(key);
    return list;
}

// The manager at the index, or null unless its library is loaded and exports vcmInit.
TeamConnMgr* Bound(TeamConnSet* set, int index) {
    TeamConnMgr* m = TeamConnAt(set, index);
    return m && m->vcmInit ? m : nullptr;
}

// Index 2 maps to the first registry entry, 3 to the second, and so on. Only the built-in managers
// are bound here; a named one is bound when StartConnection first needs it.
TeamConnMgr* Create(TeamConnSet* set, int index) {
    TeamConnMgr* m = nullptr;
    if (index == 0)
        m = new (std::nothrow) TeamConnMgrNetBios(set, set->session);
    else if (index == 1)
        m = new (std::nothrow) TeamConnMgrTcpip(set, set->session);
    else if (set->regList && size_t(index - 2) < set->regList->entries.size())
        m = new (std::nothrow) TeamConnMgrNamed(set, set->session,
                                                 set->regList->entries[size_t(index - 2)].data);
    if (m && index < 2)
        TeamConnBind(m);
    return m;
}

// Binds and initialises the manager on demand, then calls its listen or connect entry. Returns a
// TEAMCONN code if a check fails, otherwise what the library returned.
int StartConnection(TeamConnSet* set, TeamConnEventProc callback, int index, HWND owner,
                    bool listen) {
    if (!set)
        return TEAMCONN_NOSET;
    TeamConnMgr* m = TeamConnAt(set, index);
    if (m && !m->vcmInit)
        TeamConnBind(m);
    if (!Bound(set, index))
        return TEAMCONN_BADINDEX;
    if (set->busy)
        return TEAMCONN_BUSY;
    if (TeamConnInit(m) != 0)
        return TEAMCONN_NOTINIT;
    auto entry = listen ? m->vcmListen : m->vcmConnect;
    if (!entry)
        return TEAMCONN_NOENTRY;
    // Set before the library is called and taken back if the call fails, so a failed start does
    // not block the next one.
    set->busy = callback;
    // A listening manager becomes current before its entry runs, a connecting one only after
    // success, so a failed connect leaves the earlier choice in place.
    if (listen)
        set->current = index;
    int r = entry(m->handle, callback, owner);
    if (!listen && r == 0)
        set->current = index;
    if (r != 0)
        set->busy = nullptr;
    return r;
}

// Checks shared by the sends: the current manager, initialised, connected.
int SendCheck(TeamConnSet* set, TeamConnMgr** out) {
    // Without a current manager the index is -1, which TeamConnAt turns into null, so the caller
    // gets TEAMCONN_BADINDEX.
    TeamConnMgr* m = set ? Bound(set, set->current) : nullptr;
    if (!m)
        return TEAMCONN_BADINDEX;
    if (!m->handle)
        return TEAMCONN_NOTINIT;
    if (!TeamConnIsConnected(m))
        return TEAMCONN_NOTCONNECTED;
    *out = m;
    return 0;
}

} // namespace

// Deleting a manager is enough to shut its library down, since the unbinding disconnects,
// uninitialises and frees it.
TeamConnMgr::~TeamConnMgr() {
    TeamConnUnbind(this);
}

bool TeamConnMgr::GetDllName(char* buffer, int size) {
    if (size > 0)
        buffer[0] = '\0';
    return false;
}

bool TeamConnMgrNetBios::GetDllName(char* buffer, int size) {
    if (ReadRegistryName("Network", buffer, size))
        return true;
    // The registry read needs a buffer of 255, but the default name fits in 8: seven letters and
    // the terminator. A smaller buffer therefore still gets the default.
    return size >= 8 && CopyName(buffer, size, "VCMNBEN");
}

bool TeamConnMgrTcpip::GetDllName(char* buffer, int size) {
    if (ReadRegistryName("TCPIP", buffer, size))
        return true;
    return size >= 9 && CopyName(buffer, size, "VCMTCPEN");
}

// A value of the managers' key named as this manager's data names its
// library by that same string.
bool TeamConnMgrNamed::GetDllName(char* buffer, int size) {
    if (size > 0)
        buffer[0] = '\0';
    if (name.empty() || size < kNameSize)
        return false;
    char probe[kNameSize] = "";
    DWORD probeSize = sizeof probe;
    // Only the value's existence matters here; the text read into the probe is discarded.
    if (!PrefPlayerKeyGetString(TEAM_CONN_KEY, name.c_str(), probe, &probeSize))
        return false;
    return CopyName(buffer, size, name.c_str());
}

// Accepts 1 to 64 letters, digits, underscores, hyphens and dots, with no leading dot and no
// double dot. Slashes and colons are refused, so the name cannot carry a directory or a drive:
// VCMTCPEN passes, lib\VCMTCPEN does not.
bool TeamConnIsBareName(const char* name) {
    if (!name || !name[0] || name[0] == '.' || std::strlen(name) > 64)
        return false;
    if (std::strstr(name, ".."))
        return false;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool TeamConnBind(TeamConnMgr* mgr) {
    // A library that loaded but lacks vcmInit stays loaded, and later calls return false here
    // without loading it again.
    if (mgr->module)
        return mgr->vcmInit != nullptr;
    char name[kNameSize] = "";
    if (!mgr->GetDllName(name, sizeof name) || !TeamConnIsBareName(name))
        return false;
    // From the installation's own library directory, nowhere else.
    HMODULE m = AppLoadComponentLibrary("Player", name);
    UtilMaskFPExceptions();
    if (!m)
        return false;
    mgr->module = m;
    // An entry the library does not export becomes null. Apart from vcmInit these are optional,
    // and callers check for null before they use one.
    auto bind = [m](const char* entry, auto* out) {
        *out = reinterpret_cast<std::remove_pointer_t<decltype(out)>>(
            reinterpret_cast<void*>(GetProcAddress(m, entry)));
    };
    bind("vcmInit", &mgr->vcmInit);
    bind("vcmUninit", &mgr->vcmUninit);
    bind("vcmConnect", &mgr->vcmConnect);
    bind("vcmListen", &mgr->vcmListen);
    bind("vcmSend", &mgr->vcmSend);
    bind("vcmSendWithAck", &mgr->vcmSendWithAck);
    bind("vcmGetResource", &mgr->vcmGetResource);
    bind("vcmShowStatus", &mgr->vcmShowStatus);
    bind("vcmDisconnect", &mgr->vcmDisconnect);
    bind("vcmQueryStatus", &mgr->vcmQueryStatus);
    bind("vcmGetNumPanels", &mgr->vcmGetNumPanels);
    bind("vcmSetPanelFrame", &mgr->vcmSetPanelFrame);
    bind("vcmSetUserType", &mgr->vcmSetUserType);
    bind("vcmSubclassRtn", &mgr->vcmSubclassRtn);
    return mgr->vcmInit != nullptr;
}

int TeamConnInit(TeamConnMgr* mgr) {
    if (!mgr->vcmInit)
        return TEAMCONN_BADINDEX;
    // A non-null handle marks the manager as initialised, so callers may ask for this repeatedly
    // and vcmInit runs once.
    if (mgr->handle)
        return 0;
    // The handle goes in holding the main window, and vcmInit may overwrite it through the
    // pointer. On failure it is cleared, or the manager would pass for initialised.
    mgr->handle = AppMainWindow();
    int r = mgr->vcmInit(mgr->owner, mgr->session, &mgr->handle);
    if (r != 0)
        mgr->handle = nullptr;
    return r;
}

// The order matters: disconnect, uninitialise, then free the library, because the first two run
// code inside it. Calling it again does nothing, as the handle and module are null by then.
void TeamConnUnbind(TeamConnMgr* mgr) {
    if (mgr->vcmInit && mgr->handle) {
        if (TeamConnIsConnected(mgr))
            TeamConnDisconnect(mgr);
        if (mgr->vcmUninit)
            mgr->vcmUninit(mgr->handle);
        mgr->handle = nullptr;
    }
    if (mgr->module)
        FreeLibrary(mgr->module);
    mgr->module = nullptr;
    // Bound tests this pointer, so clearing it takes the manager out of use. The other entry
    // pointers keep their old values until the next bind.
    mgr->vcmInit = nullptr;
}

int TeamConnDisconnect(TeamConnMgr* mgr) {
    if (!mgr->vcmInit)
        return TEAMCONN_BADINDEX;
    if (!mgr->handle)
        return TEAMCONN_NOTINIT;
    // A manager that is still waiting may be disconnected too, which ends a listen that nobody has
    // answered.
    if (!TeamConnIsConnected(mgr) && !TeamConnIsWaiting(mgr))
        return TEAMCONN_NOTCONNECTED;
    if (!mgr->vcmDisconnect)
        return TEAMCONN_NOENTRY;
    return mgr->vcmDisconnect(mgr->handle);
}

bool TeamConnIsConnected(TeamConnMgr* mgr) {
    return mgr && mgr->handle && mgr->vcmQueryStatus &&
           mgr->vcmQueryStatus(mgr->handle) == TEAMCONN_STATUS_CONNECTED;
}

bool TeamConnIsWaiting(TeamConnMgr* mgr) {
    return mgr && mgr->handle && mgr->vcmQueryStatus &&
           mgr->vcmQueryStatus(mgr->handle) == TEAMCONN_STATUS_WAITING;
}

TeamConnMgr* TeamConnAt(TeamConnSet* set, int index) {
    if (!set || index < 0 || size_t(index) >= set->managers.size())
        return nullptr;
    return set->managers[size_t(index)];
}

int TeamConnSetCreate(TeamSession* session, TeamConnSet** out) {
    if (!out)
        return TEAMCONN_NOOUT;
    auto* set = new (std::nothrow) TeamConnSet;
    if (!set)
        return TEAMCONN_NOMEM;
    set->session = session;
    // Both built-in slots exist from the start but stay empty until TeamConnEnsure fills them.
    set->managers.assign(2, nullptr);
    *out = set;
    return 0;
}

void TeamConnSetDestroy(TeamConnSet* set) {
    if (!set)
        return;
    // TeamConnRelease sets its slot to null, so the loop below does not delete the same manager
    // twice. The session is not the set's to delete.
    for (int i : {0, 1})
        if (TeamConnIsBound(set, i))
            TeamConnRelease(set, i);
    for (TeamConnMgr* m : set->managers)
        delete m;
    delete set->regList;
    delete set;
}

int TeamConnCount(TeamConnSet* set, int* count) {
    if (!count)
        return TEAMCONN_NOOUT;
    if (!set)
        return TEAMCONN_NOSET;
    // Read on first use and then kept, so registry values added later do not change the count or
    // shift the indexes.
    if (!set->regList)
        set->regList = ReadRegList();
    *count = 2 + (set->regList ? int(set->regList->entries.size()) : 0);
    return 0;
}

// Makes sure that a slot holds a manager. TEAMCONN_NOTBOUND still leaves the manager in place,
// which is the normal result for a named one that has not been started yet.
int TeamConnEnsure(TeamConnSet* set, int index) {
    int count = 0;
    if (int r = TeamConnCount(set, &count))
        return r;
    if (index < 0 || index >= count)
        return TEAMCONN_RANGE;
    if (size_t(index) >= set->managers.size())
        set->managers.resize(size_t(index) + 1, nullptr);
    // The reference is taken after the resize, which may move the vector's storage.
    TeamConnMgr*& slot = set->managers[size_t(index)];
    if (!slot) {
        slot = Create(set, index);
        if (!slot)
            return TEAMCONN_NOMEM;
    }
    return slot->vcmInit ? 0 : TEAMCONN_NOTBOUND;
}

bool TeamConnIsBound(TeamConnSet* set, int index) {
    return set && set->regList && Bound(set, index) != nullptr;
}

int TeamConnRelease(TeamConnSet* set, int index) {
    if (index != 0 && index != 1)
        return TEAMCONN_RANGE;
    TeamConnMgr* m = Bound(set, index);
    if (!m)
        return TEAMCONN_BADINDEX;
    delete m;
    set->managers[size_t(index)] = nullptr;
    // Releasing the current manager also drops the pending callback, so another connection can
    // start.
    if (set->current == index) {
        set->current = -1;
        set->busy = nullptr;
    }
    return 0;
}

// Null for the built-in managers, which have no registry entry. The text belongs to the set's list
// and must not be used after the set is destroyed.
const char* TeamConnName(TeamConnSet* set, int index) {
    if (!set || !set->regList || index < 2 || size_t(index - 2) >= set->regList->entries.size())
        return nullptr;
    return set->regList->entries[size_t(index - 2)].name.c_str();
}

// Declares m in the calling function and may return from it, so it has to stand at function level,
// once per function.
#define TEAM_MGR_OR_FAIL(set, index)                                                               \
    if (!(set))                                                                                    \
        return TEAMCONN_NOSET;                                                                     \
    TeamConnMgr* m = Bound(set, index);                                                            \
    if (!m)                                                                                        \
        return TEAMCONN_BADINDEX;

int TeamConnSetUserType(TeamConnSet* set, int index, int role) {
    TEAM_MGR_OR_FAIL(set, index)
    if (int r = TeamConnInit(m))
        return r;
    return m->vcmSetUserType ? m->vcmSetUserType(m->handle, role) : TEAMCONN_NOENTRY;
}

int TeamConnGetNumPanels(TeamConnSet* set, int index, int* count) {
    TEAM_MGR_OR_FAIL(set, index)
    if (!count)
        return TEAMCONN_NOOUT;
    if (int r = TeamConnInit(m))
        return r;
    return m->vcmGetNumPanels ? m->vcmGetNumPanels(m->handle, count) : TEAMCONN_NOENTRY;
}

// The record must begin with an HMODULE field: the library's module is written there before the
// library is called with the same record.
int TeamConnGetResource(TeamConnSet* set, int index, int panel, void* record) {
    TEAM_MGR_OR_FAIL(set, index)
    if (!record)
        return TEAMCONN_NOOUT;
    if (int r = TeamConnInit(m))
        return r;
    *static_cast<HMODULE*>(record) = m->module;
    return m->vcmGetResource ? m->vcmGetResource(m->handle, panel, record) : TEAMCONN_NOENTRY;
}

int TeamConnSetPanelFrame(TeamConnSet* set, int index, int before, int after) {
    TEAM_MGR_OR_FAIL(set, index)
    if (int r = TeamConnInit(m))
        return r;
    return m->vcmSetPanelFrame ? m->vcmSetPanelFrame(m->handle, before, after) : TEAMCONN_NOENTRY;
}

// Checks for the entry before initialising, unlike its neighbours, so a library without it is not
// started just to report TEAMCONN_NOENTRY.
int TeamConnSubclass(TeamConnSet* set, int index) {
    TEAM_MGR_OR_FAIL(set, index)
    if (!m->vcmSubclassRtn)
        return TEAMCONN_NOENTRY;
    if (int r = TeamConnInit(m))
        return r;
    return m->vcmSubclassRtn(m->handle);
}

int TeamConnConnect(TeamConnSet* set, TeamConnEventProc callback, int index, HWND owner) {
    return StartConnection(set, callback, index, owner, false);
}

int TeamConnListen(TeamConnSet* set, TeamConnEventProc callback, int index, HWND owner) {
    return StartConnection(set, callback, index, owner, true);
}

int TeamConnSend(TeamConnSet* set, int size, const void* data) {
    TeamConnMgr* m = nullptr;
    if (int r = SendCheck(set, &m))
        return r;
    return m->vcmSend ? m->vcmSend(m->handle, size, data) : TEAMCONN_NOENTRY;
}

int TeamConnSendAck(TeamConnSet* set, int size, const void* data, int ackSize,
                    const void* ackData) {
    TeamConnMgr* m = nullptr;
    if (int r = SendCheck(set, &m))
        return r;
    // Without an acknowledging entry the data goes out as a plain send, and the acknowledgement
    // data is dropped.
    if (m->vcmSendWithAck)
        return m->vcmSendWithAck(m->handle, size, data, ackSize, ackData);
    return m->vcmSend ? m->vcmSend(m->handle, size, data) : TEAMCONN_NOENTRY;
}

int TeamConnShowStatus(TeamConnSet* set, HWND window) {
    TeamConnMgr* m = set ? Bound(set, set->current) : nullptr;
    if (!m)
        return TEAMCONN_BADINDEX;
    if (!m->handle)
        return TEAMCONN_NOTINIT;
    return m->vcmShowStatus ? m->vcmShowStatus(m->handle, window) : TEAMCONN_NOENTRY;
}

int TeamConnEnd(TeamConnSet* set) {
    if (!set)
        return TEAMCONN_NOSET;
    TeamConnMgr* m = Bound(set, set->current);
    if (!m)
        return TEAMCONN_BADINDEX;
    int r = TeamConnDisconnect(m);
    // Cleared whatever the disconnect returned, so a new connection can be started even after an
    // error. The current index stays as it was.
    set->busy = nullptr;
    return r;
}

// Passes a library event to the session's role callback and returns 0 in every case. Data shorter
// than 8 bytes is ignored.
int TeamConnEvent(void* /*ignored*/, void* session, int size, const void* data) {
    auto* s = static_cast<TeamSession*>(session);
    if (!s || !s->roleCallback)
        return 0;
    if (data && size > 7) {
        auto* bytes = static_cast<const uint8_t*>(data);
        auto u32 = [bytes](int at) {
            return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 |
                   uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
        };
        // A message starts with two 32-bit numbers, low byte first, and the rest is payload.
        // Twelve bytes beginning 01 00 00 00 02 01 00 00 give 1, 258 and a payload of 4 bytes;
        // exactly 8 bytes give an empty payload.
        s->roleCallback(s, s->show, u32(0), u32(4), bytes + 8, size_t(size - 8));
    } else if (!data && size == -1) {
        // No data with size -1 is passed on as the numbers 1 and 0 without a payload.
        s->roleCallback(s, s->show, 1, 0, nullptr, 0);
    }
    return 0;
}
