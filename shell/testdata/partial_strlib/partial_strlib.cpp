// A string library that lacks one entry the player calls (qxSTRLenBytes).
// The player must refuse it at binding, so every entry here ends the test
// process when called.
#include "libs/strlib/include/strlib/strlib.h"

#include <cstdlib>

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT uint32_t qxSTROpenStrSession(qxSTRSession**, const void*, const void*, uint16_t) {
    std::abort();
}
PARTIAL_EXPORT uint32_t qxSTRCloseStrSession(qxSTRSession*) {
    std::abort();
}
PARTIAL_EXPORT uint32_t qxSTRCsidConv(uint16_t*, uint16_t*, int32_t) {
    std::abort();
}
PARTIAL_EXPORT uint32_t qxSTRCpyXlate(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*,
                                      uint16_t) {
    std::abort();
}
PARTIAL_EXPORT uint32_t qxSTRnCpyXlate(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*,
                                       int32_t, uint16_t) {
    std::abort();
}
PARTIAL_EXPORT uint32_t qxSTRLen(const qxSTRSession*, const void*, uint32_t*) {
    std::abort();
}
PARTIAL_EXPORT uint32_t qxSTRSetTLBPath(const char* const*, int32_t) {
    std::abort();
}
