// Media tests: record bytes built by hand, files in a temporary directory
// that is also the temporary directory of the embedded media files.
#pragma once

#include "media/media_embed.h"
#include "media/media_item.h"

#include "media/media_item_classes.h"

#include "shell/record_stream_test_support.h"
#include "shell/registry_paths.h"

#include "platform/win32/kernel.h"

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mediatest {

using streamtest::le16;
using streamtest::le32;

// The players load from the build's root; the movie kit is the stand-in
// unless a test names its own.
inline std::string& kitPath() {
    static std::string path;
    return path;
}
inline HMODULE rootLoader(const char* path) {
    std::string base = std::filesystem::path(path).filename().string();
    const char* root = std::getenv("PGT_ROOT");
    std::string dir = std::string(root ? root : ".") + "/player/";
    if (strcasecmp(base.c_str(), "gdmpos2.dll") == 0 && !kitPath().empty())
        return LoadLibraryA(kitPath().c_str());
    return LoadLibraryA((dir + base).c_str());
}

// Record 707's data: type, name, embedded flag; the rest zero up to `size`.
inline std::string item707(int type, const std::string& name, int embedded = 0,
                           size_t size = MEDIA_RECORD_SIZE) {
    std::string d(MEDIA_RECORD_SIZE, '\0');
    d[0] = char(type);
    d.replace(2, name.size(), name);
    d[263] = char(embedded);
    d[265] = 1; // play count
    d[269] = 1; // start phase
    d.resize(size);
    return d;
}

class MediaTest : public streamtest::StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        m_temp = m_dir.path() / "tmp";
        std::filesystem::create_directories(m_temp);
        const char* old = std::getenv("TMPDIR");
        m_oldTemp = old ? old : "";
        m_hadTemp = old != nullptr;
        setenv("TMPDIR", m_temp.c_str(), 1);
        // Sounds are heard by a sink that keeps time but needs no sound card.
        setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
        AppSetLibraryLoader(&rootLoader);
        MediaResetWaveProbe();
    }
    void TearDown() override {
        AppSetLibraryLoader(nullptr);
        kitPath().clear();
        if (m_hadTemp)
            setenv("TMPDIR", m_oldTemp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        StreamTest::TearDown();
    }
    int tempFiles() const {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(m_temp))
            ++n;
        return n;
    }
    IOStream* reader(const std::string& bytes, const std::string& name = "in.bin") {
        write(name, bytes);
        IOStream* s = open(name, IO_READ | IO_RECORD_FILE);
        if (s)
            IOSetVersion(s, IO_VERSION_10_4);
        return s;
    }
    IOStream* writer(DWORD version = IO_VERSION_10_4, const std::string& name = "out.bin") {
        IOStream* s = open(name, IO_READWRITE | IO_EMPTY_OR_CREATE | IO_RECORD_FILE);
        if (s)
            IOSetVersion(s, version);
        return s;
    }
    std::string closeAndRead(IOStream* s, const std::string& name = "out.bin") {
        IOClose(s, FALSE);
        return streamtest::readFile(path(name));
    }

    std::filesystem::path m_temp;
    std::string m_oldTemp;
    bool m_hadTemp = false;
};

} // namespace mediatest
