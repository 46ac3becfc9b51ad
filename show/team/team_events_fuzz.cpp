// Messages from the other side, as the role callbacks take them: the first
// byte picks the role, then type, code and payload as on the wire.
#include "show/team/team_session.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    TeamSession s;
    s.role = data[0] & 1;
    uint32_t type = 0, code = 0;
    std::memcpy(&type, data + 1, 4);
    std::memcpy(&code, data + 5, 4);
    type %= 5;
    code = code % 16 < 8 ? code % 16 : 100 + code % 16;
    const uint8_t* payload = data + 9;
    size_t n = size - 9;
    if (s.role == 0)
        TeamPresenterEvent(&s, nullptr, type, code, payload, n);
    else
        TeamAudienceEvent(&s, nullptr, type, code, payload, n);
    return 0;
}
