// A converter library for the tests: its convert entry writes the source
// bytes upper-cased, and its init counts how often it ran. Exported by name
// (upper-case suffixes) and by entry number (7 to 10).
#include "strlib/strlib.h"

#include <cctype>
#include <cstring>

namespace {

int g_inits = 0;

uint32_t convert(qxSTRSession*, qxSTRSession*, void* dst, uint32_t dstSize, void* src, int32_t,
                 int32_t, uint32_t, qxSTRXlateStats* stats, uint32_t arg) {
    const char* s = static_cast<const char*>(src);
    size_t n = std::strlen(s);
    if (n + 1 > dstSize)
        return QXSTR_E_TOO_SMALL;
    char* d = static_cast<char*>(dst);
    for (size_t i = 0; i < n; ++i)
        d[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
    d[n] = 0;
    if (stats)
        stats->dstBytes = uint32_t(n) + arg;
    return 0;
}

uint32_t init(qxSTRSession*, uint32_t, qxSTRConverter*) {
    ++g_inits;
    return 0;
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) uint32_t UPCASE(qxSTRSession* t, qxSTRSession* s, void* d,
                                                       uint32_t n, void* src, int32_t l, int32_t m,
                                                       uint32_t f, qxSTRXlateStats* st,
                                                       uint32_t a) {
    return convert(t, s, d, n, src, l, m, f, st, a);
}
__attribute__((visibility("default"))) uint32_t UPCASEINIT(qxSTRSession* s, uint32_t a,
                                                           qxSTRConverter* c) {
    return init(s, a, c);
}
__attribute__((visibility("default"))) uint32_t qxSTROrdinal7(qxSTRSession* t, qxSTRSession* s,
                                                              void* d, uint32_t n, void* src,
                                                              int32_t l, int32_t m, uint32_t f,
                                                              qxSTRXlateStats* st, uint32_t a) {
    return convert(t, s, d, n, src, l, m, f, st, a);
}
__attribute__((visibility("default"))) uint32_t qxSTROrdinal8(qxSTRSession* s, uint32_t a,
                                                              qxSTRConverter* c) {
    return init(s, a, c);
}
__attribute__((visibility("default"))) int strtestcvInitCount() {
    return g_inits;
}
}
