// The TCP/IP connection manager (VCMTCPEN, libvcmtcpen.so): the entry
// points the networked show binds by name, and the options the manager's
// own setup sets.
//
// The presenter listens for audiences; each audience connects to the
// presenter. Every connection runs TLS 1.3 keyed by the session passphrase
// alone (an external pre-shared key), so a peer without the passphrase
// cannot join. Messages travel as frames of a 32-bit little-endian length
// and that many bytes.
#pragma once

#include <cstdint>

#include "platform/win32.h"

extern "C" {

// (handle, session, size, data): one received message, or size -1 and no
// data when the connection broke.
using VcmEventProc = int (*)(void* handle, void* session, int size, const void* data);

// Result codes of the entry points besides 0.
enum : int {
    VCM_ERR_MEMORY = 1,
    VCM_ERR_ARGUMENT = 2,
    VCM_ERR_STATE = 3,
    VCM_ERR_NETWORK = 4,
    VCM_ERR_SECURITY = 5,
    VCM_ERR_NOT_CONNECTED = 8,
};

// vcmQueryStatus answers.
enum : int {
    VCM_STATUS_IDLE = 0,
    VCM_STATUS_CONNECTED = -4,
    VCM_STATUS_WAITING = -6,
};

struct VcmTcpOptions {
    const char* host;            // audience: the presenter's address
    uint16_t port;               // presenter: 0 picks a free port
    const char* passphrase;      // at least kVcmMinPassphrase characters
    uint32_t ackTimeoutMs;       // 0: 10 s
    uint32_t handshakeTimeoutMs; // 0: 10 s
};
inline constexpr int kVcmMinPassphrase = 8;

// A setup page the manager offers the wizard (vcmGetResource): the module
// holding its template, preset by the player, and its dialog procedure.
struct VcmPageRecord {
    HMODULE module;
    uint32_t templateId;
    uint8_t reserved[128];
    DLGPROC proc;
    uint32_t flags; // 1, 2: first, last page of the presenter; 4, 8: of the audience
};

// The manager's setup pages and their fields.
inline constexpr uint32_t kVcmPagePresenter = 3101;
inline constexpr uint32_t kVcmPageAudience = 3102;
inline constexpr int kVcmCtlHost = 3110;
inline constexpr int kVcmCtlPort = 3111;
inline constexpr int kVcmCtlAudiences = 3112;
inline constexpr int kVcmCtlPassphrase = 3113;
inline constexpr int kVcmCtlProblem = 3114;
inline constexpr uint16_t kVcmDefaultPort = 5170;

int vcmInit(void* set, void* session, void** handle);
int vcmUninit(void* handle);
int vcmConnect(void* handle, VcmEventProc callback, HWND owner);
int vcmListen(void* handle, VcmEventProc callback, HWND owner);
int vcmSend(void* handle, int size, const void* data);
int vcmSendWithAck(void* handle, int size, const void* data, int ackSize, const void* ackData);
int vcmGetResource(void* handle, int panel, void* record);
int vcmShowStatus(void* handle, HWND window);
int vcmDisconnect(void* handle);
int vcmQueryStatus(void* handle);
int vcmGetNumPanels(void* handle, int* count);
int vcmSetPanelFrame(void* handle, int before, int after);
int vcmSetUserType(void* handle, int role);
int vcmSubclassRtn(void* handle);

// The manager's own settings; the passphrase is turned into the key at once
// and not kept.
int vcmTcpSetOptions(void* handle, const VcmTcpOptions* options);
// The presenter's listening port once it listens, else 0.
int vcmTcpGetPort(void* handle);
// The presenter's count of audiences to wait for, from its setup page.
int vcmTcpExpectedAudiences(void* handle);
// Audiences whose connection is up.
int vcmTcpAudienceCount(void* handle);
// Why the last connection failed or broke; never holds the passphrase.
int vcmTcpLastError(void* handle, char* buffer, int size);

} // extern "C"
