// The NetBIOS connection manager: present so the player can bind it, with
// no transport behind it on this system.
#define VCM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// No NetBIOS network on this system.
constexpr int kUnavailable = 4;
} // namespace

VCM_EXPORT int vcmInit(void*, void*, void**) {
    return kUnavailable;
}
VCM_EXPORT int vcmUninit(void*) {
    return 0;
}
VCM_EXPORT int vcmConnect(void*, void*, void*) {
    return kUnavailable;
}
VCM_EXPORT int vcmListen(void*, void*, void*) {
    return kUnavailable;
}
VCM_EXPORT int vcmSend(void*, int, const void*) {
    return kUnavailable;
}
VCM_EXPORT int vcmSendWithAck(void*, int, const void*, int, const void*) {
    return kUnavailable;
}
VCM_EXPORT int vcmGetResource(void*, int, void*) {
    return kUnavailable;
}
VCM_EXPORT int vcmShowStatus(void*, void*) {
    return kUnavailable;
}
VCM_EXPORT int vcmDisconnect(void*) {
    return kUnavailable;
}
VCM_EXPORT int vcmQueryStatus(void*) {
    return 0;
}
VCM_EXPORT int vcmGetNumPanels(void*, int* count) {
    if (count)
        *count = 0;
    return 0;
}
VCM_EXPORT int vcmSetPanelFrame(void*, int, int) {
    return 0;
}
VCM_EXPORT int vcmSetUserType(void*, int) {
    return 0;
}
VCM_EXPORT int vcmSubclassRtn(void*) {
    return 0;
}
