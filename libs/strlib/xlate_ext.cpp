// The full-featured conversion: an options block describes the job, a
// result record reports it. On top of the engine it grows or allocates the
// target, reads the source from a file and writes the target to one,
// installs a caller's fallback for the call, and converts through UCS-2 when
// no translation table covers the pair of sets.
#include "strlib_internal.h"

#include <sys/stat.h>

#include <cstdio>

namespace strlib {
namespace {

// Runs one conversion in stages: load the tables, fetch the source, prepare the target, install
// the fallback, call XlateText, then write out or hand back the target. If the tables can't be set
// up, twoStep calls qxSTRCpyXlateExt twice through UCS-2, with kNoTwoStep set so that the
// recursion stops there. From the point where finish is defined, every return goes through it, as
// it frees what the call owns and removes the fallback. It also turns QXSTR_E_TOO_SMALL into 0, so
// a short target must be looked for in res->flags.
constexpr uint32_t kNoTerminator = 0x0001, kPad = 0x0008, kFallback = 0x0010,
                   kExactCount = 0x0020, kMaySubstitute = 0x0040, kNoTwoStep = 0x0080,
                   kGrow = 0x0200, kTrim = 0x0400, kFromFile = 0x0800, kToFile = 0x1000,
                   kCharacters = 0x2000, kStepBytes = 0x4000;

// These go into res->flags together with the engine's own resultFlags, so new bits must stay clear
// of the engine's, such as 0x1 and 0x4.
constexpr uint32_t kReturned = 0x10, kNoRoom = 0x20, kWriteFailed = 0x40, kReadFailed = 0x80,
                   kFallbackFailed = 0x100;

// The size limit keeps the length within the int32_t count and leaves room for the extra bytes. On
// a failed read data is already allocated, so the caller must free it on error as well.
uint32_t readWhole(const char* name, uint8_t*& data, uint32_t& size, uint32_t& flags) {
    struct stat st {};
    if (!name || ::stat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFF0) {
        flags |= kReadFailed;
        return QXSTR_E_FILE;
    }
    size = uint32_t(st.st_size);
    // The zeroed tail ends the text. An empty file gives a count of 0, which the caller turns into
    // a run to the null, and that null is found here.
    data = static_cast<uint8_t*>(std::calloc(1, size_t(size) + 8));
    if (!data) {
        flags |= kReadFailed | kNoRoom;
        return QXSTR_E_NO_MEMORY;
    }
    std::FILE* f = std::fopen(name, "rb");
    // The file may have shrunk since stat; a short read is an error, not a shorter text.
    bool whole = f && std::fread(data, 1, size, f) == size;
    if (f)
        std::fclose(f);
    if (!whole) {
        flags |= kReadFailed;
        return QXSTR_E_FILE;
    }
    return 0;
}

uint32_t twoStep(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t dstSize,
                 void* src, int32_t* count, const qxSTRXlateExtOptions* opt,
                 qxSTRFallbackEntry fallback, qxSTRXlateExtResult* res) {
    qxSTRSession* ucs = nullptr;
    if (uint32_t e = openSession(&ucs, QXSTR_CSID_UCS2))
        return e;
    qxSTRXlateExtOptions first = *opt;
    // The first leg only makes an intermediate text, so it must not pad it, trim it or write the
    // caller's output file. kGrow with a null target makes it allocate the buffer.
    first.options = (opt->options & ~(kPad | 0x0100 | kTrim | kToFile)) | kNoTwoStep | kGrow;
    qxSTRXlateExtResult step1{};
    uint32_t e = qxSTRCpyXlateExt(ucs, source, nullptr, 0, src, count, &first, fallback, &step1);
    if (e == 0) {
        qxSTRXlateExtOptions second = *opt;
        // The source file was read by the first leg; leaving kFromFile set would read it again in
        // place of step1.buffer.
        second.options = (opt->options & ~(0x0100 | kFromFile)) | kNoTwoStep;
        int32_t n = int32_t(opt->options & kStepBytes ? step1.dstBytes : step1.convChars);
        e = qxSTRCpyXlateExt(target, ucs, dst, dstSize, step1.buffer, &n, &second, fallback, res);
        // This has to come after the second call, which clears res and then counts the UCS-2 text
        // as its source. The caller wants the counts of the original.
        res->srcBytes = step1.srcBytes;
        res->srcChars = step1.srcChars;
    }
    qxSTRMemFree(step1.buffer);
    qxSTRCloseStrSession(ucs);
    return e;
}

} // namespace
} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t qxSTRCpyXlateExt(qxSTRSession* target, qxSTRSession* source, void* dst,
                                       uint32_t dstSize, void* src, int32_t* count,
                                       const qxSTRXlateExtOptions* opt,
                                       qxSTRFallbackEntry fallback, qxSTRXlateExtResult* res) {
    if (!target || !source || !count || !opt || !res)
        return QXSTR_E_BADARG;
    std::memset(res, 0, sizeof *res);
    const uint32_t o = opt->options;
    // With kNoTwoStep the table error goes straight back to the caller; otherwise any setup error
    // leads to the route through UCS-2.
    if (uint32_t e = setupXlateTables(source, target, true)) {
        if (o & kNoTwoStep)
            return e;
        e = twoStep(target, source, dst, dstSize, src, count, opt, fallback, res);
        return e == QXSTR_E_TOO_SMALL ? 0 : e;
    }

    uint8_t* fileSource = nullptr;
    uint8_t* temporary = nullptr; // a target the library made and still owns
    uint32_t result = 0;
    bool installed = false;
    // Whatever is still in temporary here gets freed, so a buffer meant for the caller must be
    // taken out of it first.
    auto finish = [&](uint32_t r) {
        if (installed && target->converter)
            target->converter->userFallback = nullptr;
        std::free(fileSource);
        std::free(temporary);
        return r == QXSTR_E_TOO_SMALL ? 0u : r;
    };

    if (o & kFromFile) {
        uint32_t size = 0;
        if (uint32_t e = readWhole(opt->srcFile, fileSource, size, res->flags))
            return finish(e);
        src = fileSource;
        *count = int32_t(size);
    }
    // An exact count of zero is a finished job. It is answered before the null check, so src may
    // be null.
    if ((o & kExactCount) && *count == 0)
        return finish(0);
    if (!src && *count != 0)
        return finish(QXSTR_E_BADARG);

    const bool ucs2Src = isUcs2(source), ucs2Dst = isUcs2(target);
    uint8_t* out = static_cast<uint8_t*>(dst);
    uint32_t size = dstSize;
    bool enlarged = false;
    if ((o & kToFile) || ((o & kGrow) && size == 0)) {
        if (size == 0) {
            uint64_t n = *count > 0 ? uint64_t(*count) : 0;
            // Only a first guess. Four bytes going to UCS-2 get 2 * (4 + 2) = 12, enough for 8
            // plus the terminator. A count of 0 says nothing about the length, and the retry below
            // makes up the difference.
            uint64_t est = ucs2Src ? n + 2 + (n & 1) : ucs2Dst ? 2 * (n + 2) : 2 * (n + 2) + 16;
            size = uint32_t(std::min<uint64_t>(est, 0x7FFFFFF0));
        }
        // Output to a file is built in a library buffer even when the caller passed a target,
        // which is then left untouched.
        if ((o & kToFile) || !out) {
            temporary = static_cast<uint8_t*>(std::calloc(1, size));
            out = temporary;
        } else {
            // With kGrow the caller's buffer goes to realloc, so it must come from the malloc
            // family. It may move, after which only res->buffer is valid.
            auto* grown = static_cast<uint8_t*>(std::realloc(out, size));
            if (grown) {
                out = grown;
                enlarged = true;
            } else {
                out = nullptr;
            }
        }
        if (!out) {
            res->flags |= kNoRoom | ((o & kToFile) ? kWriteFailed : 0);
            return finish(QXSTR_E_NO_MEMORY);
        }
    }

    if ((o & kFallback) && fallback) {
        uint32_t e = moduleInstall(target, 264, reinterpret_cast<const void*>(fallback), 0);
        if (e) {
            res->flags |= kFallbackFailed;
            return finish(e == QXSTR_E_NO_MEMORY ? e : QXSTR_E_BADARG);
        }
        // Set only after a successful install, so a failed one leaves the converter alone in
        // finish.
        installed = true;
    }

    uint32_t flags = 0;
    int32_t n = *count;
    bool terminate = false;
    if (!(o & kExactCount)) {
        // Without kExactCount a count of 0 means text that runs to its null. kNoTerminator is
        // tested first and so wins over kPad.
        if (n == 0)
            n = -1;
        if (o & kNoTerminator) {
        } else if (o & kPad) {
            flags |= XLATE_PAD;
        } else {
            flags |= XLATE_TERMINATE;
            terminate = true;
        }
    }
    if (!(o & kMaySubstitute))
        flags |= XLATE_NO_SUBST;

    const int32_t mode = (o & kCharacters) ? 0 : 1;
    const bool viaModule = target->converter && target->converter->convert;
    qxSTRXlateStats st{};
    // XlateText reports the full size even when it runs short, so one regrowth is enough. A
    // null-ended text of 300 characters going to UCS-2 starts with 4 bytes, learns that it needs
    // 600, and runs again with 604.
    for (int attempt = 0; attempt < 2; ++attempt) {
        st = qxSTRXlateStats{};
        result = XlateText(target, source, out, size, src, n, mode, flags, &st);
        if (result != QXSTR_E_TOO_SMALL || attempt == 1 || !(temporary || (o & kGrow)))
            break;
        // The size reported leaves out the terminator; the four spare bytes cover it.
        uint32_t want = st.dstBytes + 4;
        auto* grown = static_cast<uint8_t*>(std::realloc(out, want));
        if (!grown) {
            res->flags |= kNoRoom;
            // A caller's buffer stays the caller's, wherever it now is.
            if (out != temporary)
                res->buffer = out;
            return finish(QXSTR_E_NO_MEMORY);
        }
        if (out == temporary)
            temporary = grown;
        else
            enlarged = true;
        out = grown;
        size = want;
    }
    // A converter module's short result is let through and keeps its counts; for the engine's own
    // they stay zero.
    if (result == QXSTR_E_TOO_SMALL && !viaModule) {
        // Too small and not allowed to grow: what fitted stays, no counts.
        res->flags |= kNoRoom;
        if ((o & kGrow) && out != temporary)
            res->buffer = out;
        return finish(result);
    }
    res->flags |= st.resultFlags;
    res->srcBytes = st.srcBytes;
    res->dstBytes = st.dstBytes;
    res->srcChars = st.srcChars;
    res->convChars = st.convChars;
    if (terminate)
        res->dstBytes += ucs2Dst ? 2 : 1;

    if (o & kToFile) {
        std::FILE* f = opt->dstFile ? std::fopen(opt->dstFile, "wb") : nullptr;
        size_t bytes = std::min<size_t>(res->dstBytes, size);
        bool whole = f && std::fwrite(out, 1, bytes, f) == bytes;
        // Buffered data may reach the disk only on close, so a failed close counts as a failed
        // write.
        if (f && std::fclose(f) != 0)
            whole = false;
        if (!whole) {
            res->flags |= kWriteFailed;
            result = QXSTR_E_FILE_WRITE;
        }
    } else if (o & kGrow) {
        // Only a caller's buffer that was enlarged is trimmed, and never below the size it came
        // with: one grown from 4 to 604 bytes for a 602-byte result shrinks to 602.
        uint32_t keep = (o & kTrim) ? std::max(res->dstBytes, dstSize) : size;
        if (enlarged && size > keep && keep > 0) {
            auto* trimmed = static_cast<uint8_t*>(std::realloc(out, keep));
            if (!trimmed) {
                res->flags |= kNoRoom;
                result = QXSTR_E_NO_MEMORY;
            } else {
                out = trimmed;
            }
        }
        if (!(res->flags & kNoRoom))
            res->flags |= kReturned;
        res->buffer = out;
        if (out == temporary)
            temporary = nullptr; // the caller's now
    }
    return finish(result);
}
