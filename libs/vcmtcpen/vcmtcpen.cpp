// The manager's entry points: thin checks over one Connection per handle.
#include "libs/vcmtcpen/vcmtcpen.h"

#include "libs/vcmtcpen/connection.h"

#include <cstring>
#include <new>
#include <string>
#include <algorithm>

// C linkage keeps the names plain for lookup by GetProcAddress, and default visibility exports
// them even from a build that hides its symbols.
#define VCM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

vcmtcp::Connection* Of(void* handle) {
    return static_cast<vcmtcp::Connection*>(handle);
}

} // namespace

// The session pointer goes to the Connection, and the event callback gets it back. A failed
// allocation becomes an error code, and *handle is then left untouched.
VCM_EXPORT int vcmInit(void* /*set*/, void* session, void** handle) {
    if (!handle)
        return VCM_ERR_ARGUMENT;
    auto* c = new (std::nothrow) vcmtcp::Connection(session);
    if (!c)
        return VCM_ERR_MEMORY;
    *handle = c;
    return 0;
}

// A null handle does nothing, since delete ignores it. The handle is dead afterwards, so the
// caller must drop its copy.
VCM_EXPORT int vcmUninit(void* handle) {
    delete Of(handle);
    return 0;
}

VCM_EXPORT int vcmConnect(void* handle, VcmEventProc callback, HWND /*owner*/) {
    return handle && callback ? Of(handle)->connect(callback) : VCM_ERR_ARGUMENT;
}

VCM_EXPORT int vcmListen(void* handle, VcmEventProc callback, HWND /*owner*/) {
    return handle && callback ? Of(handle)->listen(callback) : VCM_ERR_ARGUMENT;
}

// The size is checked while still signed: -1 cast to size_t would become an enormous length.
VCM_EXPORT int vcmSend(void* handle, int size, const void* data) {
    if (!handle || size <= 0)
        return VCM_ERR_ARGUMENT;
    return Of(handle)->send(data, size_t(size));
}

// An empty acknowledgement passes this check, an empty message does not.
VCM_EXPORT int vcmSendWithAck(void* handle, int size, const void* data, int ackSize,
                              const void* ackData) {
    if (!handle || size <= 0 || ackSize < 0)
        return VCM_ERR_ARGUMENT;
    return Of(handle)->sendWithAck(data, size_t(size), ackData, size_t(ackSize));
}

VCM_EXPORT int vcmShowStatus(void* handle, HWND window) {
    if (!handle || !window)
        return VCM_ERR_ARGUMENT;
    vcmtcp::Connection* c = Of(handle);
    std::string text;
    switch (c->status()) {
    case VCM_STATUS_CONNECTED:
        // A count above zero marks the presenter's side; a connected handle with no audiences is
        // described as an audience.
        text = c->audienceCount() ? std::to_string(c->audienceCount()) + " audience(s) connected."
                                  : "Connected to the presenter.";
        break;
    case VCM_STATUS_WAITING:
        text = "Waiting for the connection.";
        break;
    default:
        text = c->lastError().empty() ? "Not connected." : c->lastError();
    }
    SetWindowTextA(window, text.c_str());
    return 0;
}

VCM_EXPORT int vcmDisconnect(void* handle) {
    return handle ? Of(handle)->disconnect() : VCM_ERR_ARGUMENT;
}

// The result is a status and not an error code, so a null handle reads as idle.
VCM_EXPORT int vcmQueryStatus(void* handle) {
    return handle ? Of(handle)->status() : VCM_STATUS_IDLE;
}

VCM_EXPORT int vcmSetUserType(void* handle, int role) {
    return handle ? Of(handle)->setRole(role) : VCM_ERR_ARGUMENT;
}

// Checks the handle and does nothing else.
VCM_EXPORT int vcmSubclassRtn(void* handle) {
    return handle ? 0 : VCM_ERR_ARGUMENT;
}

VCM_EXPORT int vcmTcpSetOptions(void* handle, const VcmTcpOptions* options) {
    return handle && options ? Of(handle)->setOptions(*options) : VCM_ERR_ARGUMENT;
}

// Returns 0 for a null handle, because an error code could be taken for a port number.
VCM_EXPORT int vcmTcpGetPort(void* handle) {
    return handle ? Of(handle)->port() : 0;
}

VCM_EXPORT int vcmTcpAudienceCount(void* handle) {
    return handle ? Of(handle)->audienceCount() : 0;
}

VCM_EXPORT int vcmTcpLastError(void* handle, char* buffer, int size) {
    if (!handle || !buffer || size <= 0)
        return VCM_ERR_ARGUMENT;
    const std::string& e = Of(handle)->lastError();
    // Leaves room for the terminator: a 256-byte buffer gets at most 255 characters, and size 1
    // gives an empty string. Longer text is cut and the call still returns 0.
    size_t n = std::min(e.size(), size_t(size - 1));
    std::memcpy(buffer, e.data(), n);
    buffer[n] = '\0';
    return 0;
}
