// Text that arrives from outside: plain text turned into markup, a live
// link's data replacing a block's text, the link closing, and a link that
// cannot be updated.
#include "text_objects_test_fixture.h"

#include "text/objects/clip_text.h"

#include "objects/core/port/port_text_fixture.h"
#include "objects/core/property_lists.h"
#include "platform/user/headless_display.h"
#include "shell/code_page_record.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"

#include <string>
#include <utility>

namespace {

using namespace textobjtest;

// The string library converts the code pages.
class TextFromOutside : public TextBlock {
protected:
    // The caches are dropped before the record is created, so that preferences are read afresh
    // from this fixture's registry. The code page sessions come last, after the install root is in
    // place.
    void SetUp() override {
        TextBlock::SetUp();
        PrefResetRegistryCaches();
        ASSERT_EQ(PrefCreateRecord(), 1);
        // A fatal assertion inside a helper returns from the helper alone; the wrapper makes it
        // end SetUp too.
        ASSERT_NO_FATAL_FAILURE(useInstallRootCopy(m_install));
        ASSERT_EQ(IntlCreateFor(850), 1);
    }
    // Closes the sessions before freeing the record that was created ahead of them, then drops the
    // caches so that no value reaches the next test.
    void TearDown() override {
        TextBlock::TearDown();
        IntlCloseSessions();
        PrefFreeRecord();
        PrefResetRegistryCaches();
    }
    // Ties block and record both ways: the record names its owner, and the block carries the
    // record as a property. When no block can be made, it returns null and leaves *out unwritten,
    // so callers start with a null record and check the block first.
    GRObject* makeLinked(TBLinkRec** out) {
        GRRect r{0, 40, 200, 0};
        GRObject* o = TBCreate(&m_ctx, &r, nullptr);
        if (o == nullptr)
            return nullptr;
        TBSetTextW(o, u"old", 3);
        auto* rec = static_cast<TBLinkRec*>(MMHeapAlloc(m_ctx.heap, sizeof(TBLinkRec), 1));
        rec->owner = o;
        // Starts at 1 so that a test can see accepted data bring it to 0.
        rec->status = 1;
        // Stands for an open link: what counts here is that it is not null.
        rec->handle = reinterpret_cast<void*>(0x10);
        TBLinkSetProp(o, rec);
        *out = rec;
        return o;
    }
    // Counts the host's link-data notifications about the object in hostData.
    static GRParam countLinkData(void* hostData, GRContext*, UINT code, GRParam, GRObject* o) {
        auto* seen = static_cast<std::pair<GRObject*, int>*>(hostData);
        if (code == TB_NOTIFY_LINK_DATA && o == seen->first)
            ++seen->second;
        return 0;
    }
    testkit::TempRegistry m_registry;
    testkit::TempDir m_install;
};

TEST_F(TextFromOutside, PlainTextBecomesMarkup) {
    // A CR LF pair gives one "<=", even at the end, while a lone LF is dropped. Each "<" is
    // doubled and ">" stays, so "x<y> <<" gives "x<<y> <<<<". Bytes 0xE9 in 1252 and 0x82 in 850
    // both give U+00E9.
    struct Case {
        const char* plain;
        UINT codePage;
        std::u16string markup;
    } cases[] = {
        {"One\r\nTwo\r\n", 1252, u"One<=Two<="}, {"a\tb\nc", 1252, u"a<|bc"},
        {"x<y> <<", 1252, u"x<<y> <<<<"},        {"caf\xe9", 1252, u"caf\u00e9"},
        {"caf\x82", 850, u"caf\u00e9"},          {"", 1252, u""},
    };
    for (const Case& c : cases) {
        WCHAR* m = ClipPlainToRichText(c.plain, 0, c.codePage);
        ASSERT_NE(m, nullptr) << c.plain;
        EXPECT_EQ(std::u16string(m), c.markup) << c.plain;
        // The caller owns the returned buffer, even for empty text; null input gives no buffer at
        // all.
        MMFree(m);
    }
    EXPECT_EQ(ClipPlainToRichText(nullptr, 1, 0), nullptr);
}

TEST_F(TextFromOutside, LinkDataReplacesTheTextAndAClosedLinkGoes) {
    TBLinkRec* rec = nullptr;
    GRObject* o = makeLinked(&rec);
    ASSERT_NE(o, nullptr);
    std::pair<GRObject*, int> seen{o, 0};
    m_view.hostProc = countLinkData;
    m_view.hostData = &seen;
    // Data of another kind, or another event, leaves the text alone.
    EXPECT_EQ(TBLinkCallback(TB_LINK_EVENT_DATA, 0, rec, 2, "no"), 0);
    EXPECT_EQ(TBLinkCallback(2, 0, rec, 1, "no"), 0);
    EXPECT_EQ(plain(o), u"old");
    EXPECT_EQ(rec->status, 1);

    EXPECT_EQ(TBLinkCallback(TB_LINK_EVENT_DATA, 0, rec, 1, "First\r\nA<B\tC"), 0);
    // Escapes make markup longer than the plain text, hence the doubled room. The cut to the
    // returned count keeps padding out of the search.
    std::u16string markup(2 * TBGetTextLength(o, 1) + 2, u'\0');
    markup.resize(TBGetTextW(o, markup.data(), 1));
    EXPECT_NE(markup.find(u"First<=A<<B<|C"), std::u16string::npos)
        << std::string(markup.begin(), markup.end());
    EXPECT_EQ(rec->status, 0);
    // The two ignored calls above added nothing to the count.
    EXPECT_EQ(seen.second, 1);
    EXPECT_EQ(GRPropHas(o, TB_PROP_LINK), 1);

    EXPECT_EQ(TBLinkCallback(TB_LINK_EVENT_CLOSED, 0, rec, 0, nullptr), 0);
    // Closing takes the link off but keeps the text it delivered, and sends no further data
    // notification.
    EXPECT_EQ(GRPropHas(o, TB_PROP_LINK), 0);
    EXPECT_EQ(plain(o).substr(0, 5), u"First");
    EXPECT_EQ(seen.second, 1);
    m_view.hostProc = nullptr;
}

TEST_F(TextFromOutside, ALinkThatCannotBeUpdatedIsReported) {
    namespace headless = platform::user::headless;
    headless::UseHeadlessScreen();
    TBLinkRec* rec = nullptr;
    GRObject* o = makeLinked(&rec);
    ASSERT_NE(o, nullptr);
    // The box waits for the user: the idle handler answers it.
    int waits = 0;
    // The handler holds a reference to the local count, so it must be removed before the test
    // returns.
    headless::SetIdleHandler([&] {
        ++waits;
        headless::PressKey(VK_RETURN);
        return true;
    });
    EXPECT_EQ(GRObjSendMsg(1003, o, 0, 0), 0);
    // One box may go idle more than once, so the count has a lower limit and no exact value.
    EXPECT_GE(waits, 1) << "no box was shown";
    const int shown = waits;
    rec->handle = nullptr;
    // The answer is 0 with or without a box; an unchanged count is what shows that none appeared.
    EXPECT_EQ(GRObjSendMsg(1003, o, 0, 0), 0);
    EXPECT_EQ(waits, shown) << "a link without a handle has nothing to report";
    headless::SetIdleHandler(nullptr);
}

// A cached rectangle reaching beyond the given one is replaced by it, and the edit rectangle
// follows. The minimum is held against the cached height: 60 passes a minimum of 60 and fails 61,
// though the new height is 40.
TEST_F(TextFromOutside, EditedBoundsGoBackToTheRectangle) {
    GRRect r{0, 40, 200, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    struct Case {
        GRRect cache;
        int flag;
        int32_t minHeight;
        bool taken;
    } cases[] = {
        {{0, 60, 200, 0}, 1, 0, true},   // taller than the rectangle
        {{-5, 40, 200, 0}, 1, 0, true},  // wider on the left
        {{0, 40, 200, 0}, 1, 0, false},  // inside
        {{0, 60, 200, 0}, 0, 0, false},  // not asked
        {{0, 60, 200, 0}, 1, 61, false}, // shorter than the minimum
        {{0, 60, 200, 0}, 1, 60, true},
    };
    const GRRect to{0, 40, 200, 0};
    GRClassTextBlock* tb = TBOf(o);
    for (const Case& c : cases) {
        tb->boundsCache = c.cache;
        // Values unlike any expected result: a top still at 2 proves a refused call left the edit
        // rectangle's top alone, while a taken one makes it 40.
        tb->editRect = GRRect{1, 2, 3, 4};
        EXPECT_EQ(TBGrowBoundsCache(o, &to, c.flag, c.minHeight), c.taken ? 1 : 0);
        const GRRect want = c.taken ? to : c.cache;
        EXPECT_EQ(tb->boundsCache.top, want.top);
        // The second case shows only here, where left goes from -5 to 0; its top is 40 either way.
        EXPECT_EQ(tb->boundsCache.left, want.left);
        EXPECT_EQ(tb->editRect.top, c.taken ? to.top : 2);
    }
}

} // namespace
