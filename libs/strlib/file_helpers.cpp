// The file calls the library exports for converter modules and other
// clients. Only the standard fopen modes pass: the C library's extensions
// (close-on-exec, exclusive create, a character-set conversion named in the
// mode) are not part of this interface.
#include "strlib_internal.h"

namespace {

bool standardMode(const char* mode) {
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    bool binary = false, update = false;
    for (const char* p = mode + 1; *p; ++p) {
        bool& seen = *p == 'b' ? binary : update;
        if ((*p != 'b' && *p != '+') || seen)
            return false;
        seen = true;
    }
    return true;
}

} // namespace

QXSTR_EXPORT uint32_t qxFILEOpen(const char* name, const char* mode, std::FILE** out) {
    if (out)
        *out = nullptr;
    if (!name || !out || !standardMode(mode))
        return 1;
    *out = std::fopen(name, mode);
    return *out ? 0 : 1;
}

QXSTR_EXPORT uint32_t qxFILEClose(std::FILE* file) {
    return file && std::fclose(file) == 0 ? 0 : 1;
}
