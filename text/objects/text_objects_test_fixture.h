// A page context with the shape and text block classes registered over an
// engine environment that measures with fixed metrics (10 units a
// character, lines 10 high), and builders of text block record bytes.
#pragma once

#include "text/objects/text_objects.h"

#include "objects/classes/classes_test_fixture.h"
#include "objects/core/object_api.h"

#include "platform/user/headless_display.h"
#include "platform/win32/gdi.h"
#include "shell/record_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace textobjtest {

using classtest::colourBlock;
using classtest::le16;
using classtest::le32;
using classtest::lineBlock;
using classtest::pt;
using classtest::shortRec;

inline const COLORREF kPalette[16] = {
    RGB(0, 0, 0), 0, 0, 0, 0, 0, 0, RGB(0, 0, 0), 0, 0, 0, 0, 0, 0, 0, RGB(255, 255, 255)};

// The data of a text block record: the frame (0,40)-(100,0), anchor at the
// top left, text and style sheet as given.
inline std::string blockData(bool v10, const std::string& text, uint16_t count,
                             const std::string& sheet, uint8_t layoutFlags = 0,
                             int16_t rotation = 0) {
    std::string d;
    if (!v10)
        d += std::string("\x03\x0e\x00", 3);
    d += lineBlock(1, 1, 8);
    d += colourBlock(15, 15, 16);
    le16(d, 0);   // shape flags
    le16(d, 0);   // top
    le16(d, 1);   // left
    le32(d, 100); // wrap width
    le16(d, uint16_t(rotation));
    d += char(layoutFlags);
    le16(d, count);
    le16(d, uint16_t(sheet.size()));
    pt(d, 0, 0);
    pt(d, 100, 0);
    pt(d, 100, 40);
    pt(d, 0, 40);
    pt(d, 0, 40);
    d += text;
    d += sheet;
    return d;
}

// A plain visible window on a 640 x 480 headless screen, for the tests
// that scroll, invalidate or warp the pointer in one.
inline HWND headlessWindow(const char* className, int x, int y, int width, int height) {
    platform::user::headless::UseHeadlessScreen(640, 480);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    return CreateWindowExA(0, className, "", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

inline std::string units(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        le16(out, c);
    return out;
}

class TextBlock : public classtest::ClassesTest {
protected:
    void SetUp() override {
        ClassesTest::SetUp();
        m_dc = CreateCompatibleDC(nullptr);
        m_port.primaryDC = m_dc;
        m_port.colours = kPalette;
        m_port.colourCount = 16;
        m_port.fixed = &m_fixed;
        TEPlatformInfo info;
        info.heap = m_heap;
        info.port = &m_port;
        m_env = TECreateEnv(info, nullptr);
        ASSERT_NE(m_env, nullptr);
        m_teHeap = m_heap;
        m_te = TECreateContext(m_env, &m_teHeap);
        ASSERT_NE(m_te, nullptr);
        m_ctx.textContext = m_te;
        ASSERT_EQ(TBRegister(), 1);
    }
    void TearDown() override {
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        TEDestroyEnv(m_env);
        TEPortRelease(&m_port);
        DeleteDC(m_dc);
        ClassesTest::TearDown();
    }
    static std::u16string plain(GRObject* o) {
        std::u16string s(size_t(GRObjSendMsg(GRM_GETTEXTLEN, o, 0, 0)), u'\0');
        s.resize(size_t(GRObjSendMsg(GRM_GETTEXTW, o, reinterpret_cast<GRParam>(s.data()), 0)));
        return s;
    }
    int32_t attr(GRObject* o, WORD id) {
        int32_t v = -12345;
        EXPECT_EQ(GRObjSendMsg(GRM_GETATTR, o, id, reinterpret_cast<GRParam>(&v)), 1) << id;
        return v;
    }
    HDC m_dc = nullptr;
    TEFixedMetrics m_fixed;
    TEPort m_port;
    TEEnv* m_env = nullptr;
    MMHeap m_teHeap = nullptr;
    TEContext* m_te = nullptr;
};

} // namespace textobjtest
