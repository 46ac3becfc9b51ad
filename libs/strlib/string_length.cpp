// Lengths of terminated text in a session's character set: characters
// (UCS-2 units, multi-byte characters, bytes of single-byte sets) and bytes
// including the terminator.
//
// The walks never step over a terminator: a multi-byte character cut short
// by it counts as one character and ends the text, so damaged text is never
// read past its end.
#include "strlib_internal.h"

namespace strlib {
namespace {

uint32_t unitCount(const uint8_t* p) {
    uint32_t n = 0;
    while (p[0] | p[1]) {
        p += 2;
        ++n;
    }
    return n;
}

} // namespace

uint32_t charSpan(const qxSTRSession* s, const uint8_t* p) {
    uint32_t want = 1;
    if (s->csid == QXSTR_CSID_VMBCS)
        want = VNLINT_char_len(s, p);
    else if (uint8_t g = dbcsGroup(s->csid))
        want = VNLINT_is_leadbyte(p, slotTable(s, 2), g) ? 2 : 1;
    uint32_t span = 1;
    while (span < want && p[span] != 0)
        ++span;
    return span;
}

} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t qxSTRLen(const qxSTRSession* session, const void* text, uint32_t* out) {
    if (!session || !text || !out)
        return QXSTR_E_BADARG;
    const auto* p = static_cast<const uint8_t*>(text);
    if (session->csid == QXSTR_CSID_UCS2) {
        *out = unitCount(p);
        return 0;
    }
    if (session->csid != QXSTR_CSID_VMBCS && !isDbcsCsid(session->csid)) {
        *out = uint32_t(std::strlen(reinterpret_cast<const char*>(p)));
        return 0;
    }
    uint32_t n = 0;
    while (*p) {
        p += charSpan(session, p);
        ++n;
    }
    *out = n;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRLenBytes(const qxSTRSession* session, const void* text, uint32_t* out) {
    if (!session || !text || !out)
        return QXSTR_E_BADARG;
    const auto* p = static_cast<const uint8_t*>(text);
    if (session->csid == QXSTR_CSID_UCS2)
        *out = 2 * unitCount(p) + 2;
    else
        *out = uint32_t(std::strlen(reinterpret_cast<const char*>(p))) + 1;
    return 0;
}
