// Text array labels drawn through a graphics port with a text state: each
// string at its item's point, aligned and turned as the array says.
#include "objects/classes/classes_test_fixture.h"
#include "objects/classes/prim_arrays.h"

#include "objects/core/object_api.h"
#include "objects/core/port/port_text_fixture.h"
#include "objects/core/view_device.h"
#include "platform/testkit/reference_picture.h"

#include <vector>

namespace {

// Gives the text port fixture a view and an object context, so that text arrays can be painted and
// hit through the port. The view borrows the heap and port from the base fixture.
class TextArrayPaint : public TextPortTest {
protected:
    // The base setup must come first, since it supplies the heap and port stored below.
    void SetUp() override {
        TextPortTest::SetUp();
        m_view = ViewContext{};
        m_view.ghostHeap = m_heap;
        m_view.presHeap = m_heap;
        m_view.lineUnit = 1;
        m_view.handleLogSize = {40, 40};
        m_view.deviceTech = 1;
        m_view.port = m_port;
        ViewSetDC(&m_view, dc());
        m_ctx = GRContext{};
        m_ctx.view = &m_view;
        m_ctx.heap = m_heap;
        GRInitHeader(&m_ctx.selGroup, GR_CLASS_SELGROUP, &m_ctx, nullptr);
        GRInitHeader(&m_view.dragGroup, GR_CLASS_SELGROUP, &m_ctx, nullptr);
        ASSERT_EQ(GRPRegister(), 1);
    }
    // The objects go first, while their view and heap still exist, then the view lets go of the DC
    // before the base fixture is torn down.
    void TearDown() override {
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        ViewSetDC(&m_view, nullptr);
        TextPortTest::TearDown();
    }
    // Three items lie at 600, 1600 and 2600, each with a box 500 wide. The vector and the value
    // are locals, which is enough because the create function copies them.
    GRObject* labels(BYTE align, int16_t angle, int16_t value) {
        std::vector<int16_t> widths(3, 500);
        GRPTextData d{};
        d.count = 3;
        d.first = 600;
        d.last = 2600;
        d.values = &value;
        d.widths = widths.data();
        d.fontSize = 160;
        d.align = align;
        d.angle = angle;
        GRPTextStyle s{GR_DEFAULT_FLAG_WORD, 1, "Arial", 0, 0};
        GRObject* o = GRPTextCreate(&m_ctx, &d, &s);
        for (const char* t : {"North", "East", "South"})
            GRPTextAddString(o, t);
        return o;
    }
    ViewContext m_view{};
    GRContext m_ctx{};
};

TEST_F(TextArrayPaint, LabelsMatchTheirReferencePicture) {
    GRObject* left = labels(8 | 2, 0, 1700);
    GRObject* centred = labels(12 | 2, 0, 1100);
    // The angle is in tenths of a degree, so 300 turns these labels by 30 degrees.
    GRObject* turned = labels(8 | 2, 300, 300);
    for (GRObject* o : {left, centred, turned}) {
        ASSERT_NE(o, nullptr);
        GRPaint(&m_ctx, o, 0);
    }
    RECT r = ink();
    EXPECT_LT(r.left, r.right) << "the labels left ink";
    // A label is hit where its box lies, and nowhere between the labels.
    m_view.mouseLog = {700, 1750};
    GRRect pick{690, 1760, 710, 1740};
    EXPECT_NE(GRSendMsg(GRM_HITTEST, &m_ctx, left, reinterpret_cast<GRParam>(&pick), 0), 0);
    m_view.mouseLog = {1400, 1750};
    GRRect gap{1390, 1760, 1410, 1740};
    EXPECT_EQ(GRSendMsg(GRM_HITTEST, &m_ctx, left, reinterpret_cast<GRParam>(&gap), 0), 0);
    auto image = testkit::snapshotDC(dc());
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(testkit::matchesReference(*image, __FILE__, "arrays_labels_reference.png",
                                          testkit::ReferenceTolerance{8, 40}));
}

} // namespace
