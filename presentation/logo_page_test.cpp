/*
 * Checks the life of the logo page on a freshly created presentation: made on first request,
 * filled with one object and then with a whole page, freed, and made again. Each test object
 * carries a number, so the order of the numbers read from back to front shows both what was copied
 * and how it is stacked.
 */
#include "presentation/logo_page.h"

#include "objects/core/object_lists.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace prstest;

class LogoPageTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
    }
    GRObject* addObject(PrsPage* page, int32_t value) {
        GRObject* o = GRNewObject(page->objects, kTestClass);
        EXPECT_NE(o, nullptr);
        static_cast<TestObjectData*>(o->instance)->value = value;
        return o;
    }
    // Values of the test objects from back to front (a new page holds a
    // background object of its own).
    static std::vector<int32_t> values(PrsPage* page) {
        std::vector<int32_t> out;
        for (GRObject* o = GRBackObject(page->objects); o; o = GRNextObject(o, 1))
            if (o->classId == kTestClass)
                out.push_back(static_cast<TestObjectData*>(o->instance)->value);
        return out;
    }
    PrsDoc* m_doc = nullptr;
};

TEST_F(LogoPageTest, MadeOnFirstUseFilledFromAPageAndFreed) {
    // Asking for the front-most object does not create the page.
    EXPECT_EQ(PrsGetLogoObject(m_doc), nullptr);
    PrsPage* logo = PrsMakeLogoPage(m_doc);
    ASSERT_NE(logo, nullptr);
    EXPECT_STREQ(PrsPageGetName(logo), "Logo");
    EXPECT_EQ(PrsMakeLogoPage(m_doc), logo) << "one logo page";
    EXPECT_EQ(PrsGetLogoPage(m_doc), logo);

    PrsPage* page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    addObject(page, 1);
    GRObject* middle = addObject(page, 2);
    addObject(page, 3);
    PrsSetLogoObjects(m_doc, middle, page);
    EXPECT_EQ(values(logo), (std::vector<int32_t>{2}));
    PrsSetLogoObjects(m_doc, nullptr, page);
    // A second fill adds to the first: the single 2 stays at the back and 1, 2, 3 are stacked in
    // front of it.
    EXPECT_EQ(values(logo), (std::vector<int32_t>{2, 1, 2, 3})) << "all, in their stacking";
    EXPECT_EQ(values(page), (std::vector<int32_t>{1, 2, 3})) << "the page keeps its objects";
    ASSERT_NE(PrsGetLogoObject(m_doc), nullptr);
    // The last object copied is the front-most one, hence 3.
    EXPECT_EQ(static_cast<TestObjectData*>(PrsGetLogoObject(m_doc)->instance)->value, 3);

    PrsFreeLogoPage(m_doc);
    EXPECT_EQ(PrsGetLogoPage(m_doc), nullptr);
    EXPECT_EQ(PrsGetLogoObject(m_doc), nullptr);
    PrsSetLogoObjects(m_doc, nullptr, page);
    ASSERT_NE(PrsGetLogoPage(m_doc), nullptr) << "made again when filled";
    // The new page holds only this fill, so nothing of the freed page has survived.
    EXPECT_EQ(values(PrsGetLogoPage(m_doc)), (std::vector<int32_t>{1, 2, 3}));
    // A null document must be ignored by both calls.
    PrsSetLogoObjects(nullptr, nullptr, page);
    PrsFreeLogoPage(nullptr);
}

} // namespace
