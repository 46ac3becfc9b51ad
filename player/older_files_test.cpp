// Older presentations asked for by a running show (a linked presentation):
// the play list refuses versions 9.1 and 9.4 there too, and reads an 8.0
// file whole, with its colours and masters, as its version-10 twin.
#include "player/play_list.h"

#include "presentation/presentation_test_support.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace prstest;

class OlderFilesFromAShow : public PresentationTest {
protected:
    // Null owner data stands for a request that comes from no particular entry. The callback
    // copies the path into a new entry at position 0.
    ShowObj* openByPath(const std::string& file) {
        return reinterpret_cast<ShowObj*>(PlayListShowCallback(
            nullptr, SHOW_OWNER_OPEN_PATH, reinterpret_cast<LONG_PTR>(file.c_str())));
    }
    // The show's owner data is its play list entry. At position 0 the release frees the entry
    // along with the show, so the pointer is dead afterwards.
    static void close(ShowObj* show) {
        PlayListShowCallback(reinterpret_cast<void*>(show->ownerData), SHOW_OWNER_FREE_SHOW, 0);
    }
};

TEST_F(OlderFilesFromAShow, NineOneAndNineFourAreRefusedAndEightIsReadWhole) {
    // Without a current list, entries are opened with a default host, so the test needs no main
    // dialog.
    PlayListSetCurrent(nullptr);
    struct Case {
        const char* form;
        DWORD version;
        bool opens;
    };
    const Case cases[] = {
        {"8.0", IO_VERSION_8_0, true},
        {"9.1", IO_VERSION_9_1, false},
        {"9.4", IO_VERSION_9_4, false},
        {"10.4", IO_VERSION_10_4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const std::string file = smallDeck(c.version).write(path("linked.prs"));
        ASSERT_FALSE(file.empty());
        // Leaves only the codes of this open in the queue, whatever writing the file posted.
        ErrClearQueue();
        ShowObj* show = openByPath(file);
        if (!c.opens) {
            EXPECT_EQ(show, nullptr);
            // Exactly one code: the version check ends the open before the reader can add a
            // message of its own.
            EXPECT_EQ(queuedCodes(), (std::vector<WORD>{PL_TOO_OLD}));
            continue;
        }
        ASSERT_NE(show, nullptr) << ::testing::PrintToString(queuedCodes());
        EXPECT_TRUE(queuedCodes().empty()) << ::testing::PrintToString(queuedCodes());
        PrsDoc* doc = show->presentation;
        ASSERT_NE(doc, nullptr);
        // Page list 0 holds the pages and list 1 the masters.
        EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"One", "Two"}));
        EXPECT_EQ(pageNames(PrsGetPageList(doc, 1)), (std::vector<std::string>{"Body"}));
        PrsPage* one = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
        PrsPage* two = PrsPageNthPage(PrsGetPageList(doc, 0), 2);
        ASSERT_NE(one->master, nullptr);
        EXPECT_STREQ(one->master->name, "Body");
        EXPECT_EQ(objectValues(one), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(objectValues(one->master), (std::vector<int32_t>{50}));
        // The file's own colour came through the palette's conversion.
        EXPECT_EQ(ClrGetColor(doc->colours, two->backColour1), kOwnColour);
        EXPECT_EQ(ClrGetColor(doc->colours, one->backColour1), 0xFFFFFFu);
        // No colour conversion map may remain on the document once it has been read.
        EXPECT_EQ(doc->fileColorMap, nullptr);
        EXPECT_EQ(doc->colorMap, nullptr);
        // Closed within the loop, since the next case writes to the same file name.
        close(show);
    }
}

} // namespace
