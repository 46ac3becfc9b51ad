// Review comments: the header the class makes (parts in their order, the
// author's colour, the name cut to fit), the file form read back, drawing
// and hit tests, and that a comment is moved but never resized.
#include "presentation/review_comment.h"

#include "presentation/colour_library.h"
#include "presentation/name_table.h"
#include "presentation/page_test_fixture.h"
#include "presentation/presentation_writer.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "text/objects/text_objects.h"


namespace {

// Creates comments on a fixture page through CmtCreate, then checks their child order, bounds,
// drawn pixels and hit results. The file form is tested by saving the document, loading it as a
// second one and comparing the comments found there. This helper supplies the strings for those
// comparisons: the buffer has room for the closing zero, and the result is cut at the first zero
// so that it compares cleanly with literals.
std::string Text(GRObject* o) {
    std::string t(size_t(TBGetTextLength(o, 0)) + 1, '\0');
    TBGetText(o, t.data(), 0);
    t.resize(std::strlen(t.c_str()));
    return t;
}

class ReviewComments : public prstest::PageTest {
protected:
    void SetUp() override {
        prstest::PageTest::SetUp();
        // Fractions of the page: half its width and half its height, leaving the corners free for
        // the hit test that must miss.
        rect = box(0.25, 1.0 / 3, 0.75, 5.0 / 6);
    }
    // Inserts the comment only when its index is 0, so one that creation already put in the list
    // is not inserted twice.
    GRObject* comment(int author, const char* name, const char* body) {
        GRObject* c = CmtCreate(page->objects, author, &rect, name, body);
        if (c && GRObjectIndex(c) == 0)
            GRInsertObject(page->objects, c);
        return c;
    }
    int drawnPixels(uint32_t colour) {
        int n = 0;
        for (uint32_t p : drawPage(200, 150, 0).pixels)
            n += (p & 0xFFFFFF) == colour;
        return n;
    }
    uint32_t libColour(WORD index) {
        DWORD c = ClrGetDrawColor(PrsGetColorLib(doc), index);
        // A COLORREF keeps red in its low byte while the image pixels keep it in bits 16 to 23, so
        // red 0x0000FF becomes 0xFF0000.
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    GRRect rect{};
};

TEST(ReviewCommentNames, AuthorColoursAndShortNames) {
    const struct {
        int author;
        WORD colour;
    } rows[] = {{0, 114}, {1, 126}, {2, 136}, {3, 117}, {4, 139}, {5, 114}, {7, 136}, {-1, 114}};
    for (const auto& r : rows)
        EXPECT_EQ(CmtAuthorColor(r.author), r.colour) << r.author; // -1 is 65535 unsigned
    std::string forty(40, 'x');
    // The dots are added to the limit, so the 40 characters become 35 here and 23 in the next
    // check.
    EXPECT_EQ(CmtShortName(forty.c_str(), 32), std::string(32, 'x') + "...");
    EXPECT_EQ(CmtShortName(forty.c_str(), 20), std::string(20, 'x') + "...");
    EXPECT_EQ(CmtShortName("Ann", 32), "Ann");
}

TEST_F(ReviewComments, HeaderPartsComeInTheirOrderAroundTheBody) {
    GRObject* c = comment(0, nullptr, "Check these figures");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GRGetClass(c), CMT_CLASS);
    // Line, header text, colour box, header band, body text, outline.
    std::vector<bool> texts;
    int n = 0;
    // Records for each child whether it is a text object, which pins down the places of the header
    // and the body that the class finds by position.
    for (GRObject* o = GRGroupFirstChild(c); o; o = o->next, ++n)
        texts.push_back(TBOf(o) != nullptr);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(texts, (std::vector<bool>{false, true, false, false, true, false}));
    EXPECT_EQ(Text(CmtBodyText(c)), "Check these figures");
    std::string header = Text(CmtHeaderText(c));
    const char* label = ErrGetTableStr(2, 62);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(header.rfind(label && *label ? label : "No author", 0), 0u) << header;
    EXPECT_GT(header.size(), 8u) << "a date after the name";
    // The outline lies 660 units above the body's top, the band under it.
    GRRect outline{}, body{};
    GRGetBounds(GRGroupLastChild(c), &outline);
    GRGetBounds(CmtBodyText(c), &body);
    // Allows 60 units of slack against the nominal 660, as the body's bounds are measured from the
    // finished text.
    EXPECT_GE(outline.top, body.top + 600);

    // Drawn: the band's colour shows; hit inside, not far away.
    EXPECT_GT(drawnPixels(libColour(191)), 100);
    int32_t cx = (outline.left + outline.right) / 2, cy = (outline.top + outline.bottom) / 2;
    // Y grows upwards, so the top is the centre plus 5 and the bottom the centre minus 5.
    GRRect inside{cx - 5, cy + 5, cx + 5, cy - 5};
    GRRect away{pageRect.left + 5, pageRect.top - 5, pageRect.left + 15, pageRect.top - 15};
    // A group asks the child under the view's mouse point.
    ASSERT_NE(doc->view, nullptr);
    doc->view->mouseLog = GRPoint{cx, cy};
    EXPECT_NE(GRHitTest(page->objects, c, &inside, 0), 0);
    // The middle of the away rectangle, 10 units in from the page corner; the mouse point has to
    // move along with the tested rectangle.
    doc->view->mouseLog = GRPoint{away.left + 5, away.top - 5};
    EXPECT_EQ(GRHitTest(page->objects, c, &away, 0), 0);

    // Scaling and handle drags change nothing; moving moves every part.
    GRRect before{};
    GRGetBounds(c, &before);
    // The class answers 1 itself and does not pass the message to the group, so the bounds must
    // stay the same.
    EXPECT_EQ(GRObjSendMsg(GRM_SCALE, c, 0, 0), 1);
    EXPECT_EQ(GRObjSendMsg(GRM_DRAGHANDLE, c, 0, 0), 1);
    GRRect after{};
    GRGetBounds(c, &after);
    EXPECT_EQ(std::tie(after.left, after.top, after.right, after.bottom),
              std::tie(before.left, before.top, before.right, before.bottom));
    GRMove(c, 100, -50);
    GRGetBounds(c, &after);
    EXPECT_EQ(after.left, before.left + 100);
    GRRect movedBody{};
    GRGetBounds(CmtBodyText(c), &movedBody);
    // The body is compared with its place before the move, to show that the children follow the
    // group.
    EXPECT_EQ(movedBody.left, body.left + 100);
}

TEST_F(ReviewComments, ReadBackWithTheirAuthorAndHiddenUntilTheAuthorIsShown) {
    ASSERT_NE(doc->names, nullptr);
    // The name is entered before the comment is made, because the comment stores the index. It
    // must be above 0, which means no author.
    int ann = PrsNameFindOrAdd(doc->names, "Ann Example");
    ASSERT_GT(ann, 0);
    GRObject* mine = comment(ann, "Ann Example", "Her note");
    GRObject* anon = comment(0, nullptr, "Nobody's note");
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(anon, nullptr);
    std::string file = path("comments.prs");
    ASSERT_EQ(PrsSaveToFile(doc, file.c_str(), 0, 0), 0);
    int rc = -1;
    PrsDoc* again = loadFile(file, &rc);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(rc, 0);
    std::vector<GRObject*> read;
    // Collects the comments from the loaded document's first page, leaving out objects of other
    // classes.
    for (GRObject* o = PrsPageNthPage(again->lists[0], 1)->objects->head; o; o = o->next)
        if (GRGetClass(o) == CMT_CLASS)
            read.push_back(o);
    ASSERT_EQ(read.size(), 2u);
    int withAuthor = 0;
    // The comments are told apart by author, so the order in which they were read does not matter.
    for (GRObject* o : read) {
        CmtData* d = CmtOf(o);
        ASSERT_NE(d, nullptr);
        std::string body = Text(CmtBodyText(o)), header = Text(CmtHeaderText(o));
        if (d->author == ann) {
            ++withAuthor;
            EXPECT_EQ(body, "Her note");
            // The record holds only the index, so finding the name here shows that it was looked
            // up in the loaded document's table.
            EXPECT_EQ(header.rfind("Ann Example", 0), 0u) << header;
            EXPECT_EQ(o->capability, 0) << "hidden until the author is shown";
        } else {
            EXPECT_EQ(d->author, 0);
            EXPECT_EQ(body, "Nobody's note");
            // Without an author the value 255 from CmtBuild stays, so the comment is not hidden.
            EXPECT_NE(o->capability, 0);
        }
    }
    // With two comments read, this proves that one took each branch.
    EXPECT_EQ(withAuthor, 1);
}

} // namespace
