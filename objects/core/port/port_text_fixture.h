// A graphics port with a text state for the text tests: a private registry
// and install root (the string library for text conversion, the font mapper
// under the "player" component directory), the font set-up of the display,
// a white canvas mapped at 1200 logical units per inch with y growing
// upward, and a display information context as the 600-dpi text DC.
#pragma once

#include "objects/core/port/font_matching.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/text_output.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

inline constexpr int32_t kLogicalPerInch = 1200;
inline constexpr uint32_t kTextColours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};

// Maps a DC at kLogicalPerInch with y upward and the origin `height`
// device pixels down (the bottom of a canvas).
inline void mapLogical(HDC dc, int dpi, int height) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, kLogicalPerInch, kLogicalPerInch, nullptr);
    SetViewportExtEx(dc, dpi, -dpi, nullptr);
    SetViewportOrgEx(dc, 0, height, nullptr);
}

// Points the components at `install`, filled with links to the build's
// install root, so the string library and the font mapper load from
// there. Needs a fresh preference record on a private registry.
inline void useInstallRootCopy(const testkit::TempDir& install) {
    const char* root = std::getenv("PGT_ROOT");
    ASSERT_NE(root, nullptr);
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::directory_iterator(root))
        fs::create_symlink(e.path(), install.path() / e.path().filename());
    HKEY k = nullptr;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, &k));
    RegCloseKey(k);
    ASSERT_TRUE(
        PrefRegSetString(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, "LocalPath", install.str().c_str()));
}

class TextPortTest : public ::testing::Test {
protected:
    testkit::TempRegistry m_registry;
    testkit::TempDir m_install;

    static void setValue(const std::string& key, const char* name, const std::string& value) {
        HKEY k = nullptr;
        ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, key.c_str(), &k));
        RegCloseKey(k);
        ASSERT_TRUE(PrefRegSetString(HKEY_LOCAL_MACHINE, key.c_str(), name, value.c_str()));
    }
    static void setFontMapping(const char* face, const char* substitute) {
        setValue(std::string(PREF_PLAYER_KEY) + "\\Font Mapping", face, substitute);
    }

    // Preference 150 ("Constant Underline") is read, never set: write the
    // registry value and read the preferences again.
    static void setConstantUnderline(DWORD value) {
        HKEY k = nullptr;
        ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, &k));
        RegCloseKey(k);
        ASSERT_TRUE(
            PrefRegSetDword(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, "Constant Underline", value));
        ASSERT_EQ(PrefLoad(), 1);
        ASSERT_EQ(PrefGetLong(PREF_CONSTANT_UNDERLINE), value);
    }

    void SetUp() override {
        PrefResetRegistryCaches();
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ErrClearQueue();
        ASSERT_EQ(PrefCreateRecord(), 1);
        // The install root: the build's root, whose "player" component
        // directory holds the font mapper.
        ASSERT_NO_FATAL_FAILURE(useInstallRootCopy(m_install));
        ASSERT_EQ(IntlCreateFor(850), 1);

        m_heap = MMHeapCreate("TextPortTest", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        HDC screen = GetDC(nullptr);
        m_fontInit = FontInit(nullptr, m_heap, screen);
        ReleaseDC(nullptr, screen);
        m_canvas = std::make_unique<gditest::Canvas>(m_width, m_height);
        m_dpi = GetDeviceCaps(m_canvas->dc(), LOGPIXELSX);
        mapLogical(m_canvas->dc(), m_dpi, m_height);
        m_textDC = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
        ASSERT_NE(m_textDC, nullptr);
        m_xform = FontDefaultTextXform(kLogicalPerInch);
        m_port = GPCreate(m_heap, dc(), dc(), kTextColours, 5, nullptr, m_textDC, &m_xform);
        ASSERT_NE(m_port, nullptr);
        ASSERT_NE(m_port->textState, nullptr);
        GPSetDC(m_port, dc());
    }
    void TearDown() override {
        GPDestroy(m_port);
        FontTerm();
        DeleteDC(m_textDC);
        m_canvas.reset();
        MMHeapDestroy(m_heap);
        IntlCloseSessions();
        ErrClearQueue();
        AppSetLibraryLoader(nullptr);
        PrefFreeRecord();
        PrefResetRegistryCaches();
    }

    HDC dc() const { return m_canvas->dc(); }
    FontTextState* ts() const { return m_port->textState; }
    bool painted(int x, int y) const { return m_canvas->at(x, y) != RGB(255, 255, 255); }
    // Device pixels of a logical length on the canvas.
    int px(int32_t logical) const { return int(int64_t(logical) * m_dpi / kLogicalPerInch); }

    // The bounding box of non-white pixels (device), empty when none.
    RECT ink() const {
        RECT r{m_width, m_height, -1, -1};
        testkit::Image img = m_canvas->image();
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if ((img.at(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x);
                    r.bottom = std::max<LONG>(r.bottom, y);
                }
        return r;
    }

    int m_width = 480;
    int m_height = 160;
    int m_dpi = 96;
    int m_fontInit = 0;
    MMHeap m_heap = nullptr;
    std::unique_ptr<gditest::Canvas> m_canvas;
    HDC m_textDC = nullptr;
    GPTextXform m_xform{};
    GPPort* m_port = nullptr;
};
