// What the presentation fuzz targets share: the library set up once with
// message boxes and debug output silenced, the object class the reader
// seeds use, and a presentation opened from the fuzzer's bytes the way the
// player opens a file.
#pragma once

#include "presentation/colour_library.h"
#include "presentation/presentation.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_core.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace prsfuzz {

// The seeds' object class: record 1045 carries one 32-bit value.
inline constexpr WORD kValueClass = 45;

inline GRParam valueObjectProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_READ) {
        auto* s = reinterpret_cast<IOStream*>(p1);
        DWORD length = 0;
        IOGetRecLen(s, &length);
        if (length != 4)
            return 0;
        BYTE b[4];
        IOReadData(s, 4, b);
        return reinterpret_cast<GRParam>(o);
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

inline bool setUp() {
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return false;
    ErrSetBoxProc([](HWND, const char*, const char*, UINT, DWORD) { return 1; });
    DbgSetBoxProc([](HWND, const char*, const char*, UINT) { return 1; });
    DbgSetOutputProc([](const char*) {});
    ClrInstallBuiltinNames();
    PrsInitLibrary();
    GRRegisterClass(kValueClass, valueObjectProc, 0, 4);
    return true;
}

// One file per process, so parallel fuzzing jobs keep apart.
inline const std::string& inputPath() {
    static const std::string path =
        "/tmp/pgt_presentation_fuzz_" + std::to_string(getpid()) + ".prs";
    return path;
}

// The fuzzer's bytes as a file; false when it cannot be written.
inline bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    if (size)
        std::fwrite(data, 1, size, f);
    return std::fclose(f) == 0;
}

// The bytes as a file, opened as the player opens one; null when the
// document cannot be opened at all.
inline PrsDoc* open(const uint8_t* data, size_t size) {
    if (!writeInput(inputPath(), data, size))
        return nullptr;
    PrsDoc* doc = PrsOpenFile(inputPath().c_str(), nullptr, nullptr);
    if (!doc) {
        std::remove(inputPath().c_str());
        ErrClearQueue();
    }
    return doc;
}

inline void close(PrsDoc* doc) {
    PrsDestroy(doc);
    std::remove(inputPath().c_str());
    ErrClearQueue();
}

} // namespace prsfuzz
