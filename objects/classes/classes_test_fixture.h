// A page context over a fresh heap and view with the classes of this
// module registered, and small builders of record bytes.
#pragma once

#include "objects/classes/object_classes.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"

#include "shell/record_stream_test_support.h"

#include <string>
#include <vector>

namespace classtest {

using streamtest::le16;
using streamtest::le32;
using streamtest::shortRec;

inline std::string lineBlock(WORD colour, BYTE width, BYTE style) {
    std::string s;
    s += char(5);
    s += char(width);
    s += char(style);
    le16(s, colour);
    return s;
}

inline std::string colourBlock(WORD c1, WORD c2, BYTE type) {
    std::string s;
    s += char(6);
    le16(s, c1);
    le16(s, c2);
    s += char(type);
    return s;
}

inline void pt(std::string& s, int x, int y) {
    le16(s, uint16_t(int16_t(x)));
    le16(s, uint16_t(int16_t(y)));
}

// The points of a curve: the start, then every stored point.
inline std::vector<GRPoint> curvePoints(GRObject* curve) {
    int32_t n = 0;
    GRGetGeom(curve, 1, &n);
    std::vector<GRPoint> out(static_cast<size_t>(n));
    GRGetGeom(curve, 2, out.data());
    return out;
}

class ClassesTest : public streamtest::StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        m_heap = MMHeapCreate("ClassesTest", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        m_view = ViewContext{};
        m_view.ghostHeap = m_heap;
        m_view.presHeap = m_heap;
        m_view.lineUnit = 1;
        m_view.handleLogSize = {8, 8};
        m_view.defaultLine = GRLineAttr{1, 255, 0, 0};
        m_view.defaultFill = GRFillAttr{2, 3, 16};
        m_view.deviceTech = 1;
        m_ctx = GRContext{};
        m_ctx.view = &m_view;
        m_ctx.heap = m_heap;
        GRInitHeader(&m_ctx.selGroup, GR_CLASS_SELGROUP, &m_ctx, nullptr);
        GRInitHeader(&m_view.dragGroup, GR_CLASS_SELGROUP, &m_ctx, nullptr);
        ASSERT_EQ(GRSelGroupRegister(), 1);
        ASSERT_EQ(GRGroupRegister(), 1);
        ASSERT_EQ(GRShapeRegister(), 1);
        ASSERT_EQ(GRShapeRegisterFrame(), 1);
        ASSERT_EQ(GRShapeRegisterEllipse(), 1);
        ASSERT_EQ(GRCurveRegister(), 1);
        ASSERT_EQ(GRArcRegister(), 1);
    }

    void TearDown() override {
        GRClassForgetView(&m_view);
        MMHeapDestroy(m_heap);
        StreamTest::TearDown();
    }

    int listLength() const {
        int n = 0;
        for (GRObject* o = m_ctx.head; o; o = o->next)
            ++n;
        return n;
    }

    // Reads the first record of bytes as an object of a file of version.
    // `next` receives the type of the record after it.
    GRObject* readRecord(const std::string& bytes, DWORD version, WORD* next = nullptr) {
        IOStream* s = openBytes(bytes);
        if (s == nullptr)
            return nullptr;
        IOSetVersion(s, version);
        WORD type = 0;
        GRObject* object = nullptr;
        if (IOGetRecType(s, &type) == 0)
            object = GRReadObject(&m_ctx, s, type);
        if (next) {
            *next = 0;
            IOGetRecType(s, next);
        }
        IOClose(s, TRUE);
        return object;
    }

    // Reads every object record of bytes (a file of version 10.4); answers
    // how many became objects.
    int readAll(const std::string& bytes) {
        IOStream* s = openBytes(bytes);
        if (s == nullptr)
            return 0;
        IOSetVersion(s, IO_VERSION_10_4);
        int objects = 0;
        for (;;) {
            WORD type = 0;
            if (IOGetRecType(s, &type) != 0 || type == IO_TYPE_NONE || type == IO_TYPE_FAILED)
                break;
            if (GRReadObject(&m_ctx, s, type))
                ++objects;
        }
        IOClose(s, TRUE);
        return objects;
    }
    // The context's objects from the back-most to the front, as a page
    // draws them.
    std::vector<GRObject*> backToFront() const {
        std::vector<GRObject*> out;
        for (GRObject* o = m_ctx.head; o; o = o->next)
            out.insert(out.begin(), o);
        return out;
    }

    void setMouse(int x, int y, int slop = 2) {
        m_view.mouseLog = {x, y};
        m_pick = GRRect{x - slop, y + slop, x + slop, y - slop};
    }

    MMHeap m_heap = nullptr;
    ViewContext m_view{};
    GRContext m_ctx{};
    GRRect m_pick{};
};

} // namespace classtest
