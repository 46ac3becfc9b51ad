// Environments, contexts and text objects: lifetimes, shared attribute
// sets across pages, the numbering of sets for the file, colour maps and
// the defaults of a new text object.
#include "layout_test_support.h"

#include <cstring>
#include <string>

namespace {

using layouttest::Engine;
using layouttest::gErrors;

// Exercises the engine's creation, set sharing, numbering, allocation, font and entry calls,
// checking both what they return and the fields they leave behind. The fixture provides the
// environment, one page context and the port that records font selections. Error codes gather in
// gErrors, which is shared, so a test clears it before a step whose code matters. Tests that call
// below the interface open an entry scope themselves and, where a current story is needed, enter
// the text after it. The lifetime test at the end makes its own environments because it follows
// their count from zero.
class Environment : public Engine {};

TEST_F(Environment, ANewTextObjectHasItsDefaults) {
    TEText* t = Make(u"ab\rc", 0);
    ASSERT_NE(t, nullptr);
    // The member initialiser in TEText leaves these at 0, so the 1s must come from the creation
    // call.
    for (int32_t s : t->switches)
        EXPECT_EQ(s, 1);
    EXPECT_EQ(t->layoutWord, 1);
    EXPECT_EQ(t->wordWrap, 0);
    EXPECT_EQ(t->minWidth, 0);
    EXPECT_EQ(t->flags, 0);
    EXPECT_EQ(t->typing, nullptr);
    EXPECT_TRUE(TESpanIsEmpty(t->selection));
    EXPECT_TRUE(t->selection.start == TEStoryStart(t->story->text));
    // The return is stored as unit 2 and the story ends with unit 1. The literal is split because
    // "c" is a hex digit and would otherwise join the escape before it.
    EXPECT_EQ(TEStoryUnits(t->story->text), std::u16string(u"ab\x02"
                                                           u"c\x01"));
    // One line box at the start, linked into the context.
    EXPECT_EQ(TELineCount(*t), 1);
    EXPECT_EQ(context->texts.next, t);
    EXPECT_EQ(t->frame.hAnchor, kTEHAnchorLeft);
    EXPECT_EQ(t->frame.vAnchor, kTEVAnchorTop);
}

TEST_F(Environment, EqualStylesShareOneSetAcrossPages) {
    TEContext* other = TECreateContext(env, &pageHeap);
    TEText* a = Make(u"one", 0);
    TEText* b = TECreateText(other, u"two", 3, 0);
    ASSERT_NE(b, nullptr);
    TEEntryScope scope(env);
    TEStyle* sa = a->story->sheet.Define(u"Title", nullptr);
    TEStyle* sb = b->story->sheet.Define(u"Title", nullptr);
    a->story->sheet.SetAttr(sa, 480, kTEFontSize);
    b->story->sheet.SetAttr(sb, 480, kTEFontSize);
    ASSERT_EQ(sa->set, sb->set);
    TEAttrNode* shared = sa->set;
    // Both sheets hold the set by now, so the count taken here includes the other page's
    // reference, which must go when that page is destroyed.
    uint16_t refs = shared->refs;
    TEDestroyContext(other, 0);
    EXPECT_EQ(shared->refs, refs - 1);
    EXPECT_EQ(a->story->sheet.GetAttr(sa, kTEFontSize), 480);
    EXPECT_EQ(context->env->contexts.next, static_cast<TEContextLinks*>(context));
}

TEST_F(Environment, ContextReferencesCountPerSet) {
    TEAttrSet values;
    TEAttrSetDefaults(values);
    values.fontSize = 360;
    TEAttrNode* set = TEFindOrAddSet(*env, values);
    uint16_t refs = set->refs;
    TEContextRefSet(*context, set);
    TEContextRefSet(*context, set);
    // The context counts its two uses in its own record, so the set sees a single reference from
    // it.
    EXPECT_EQ(set->refs, refs + 1) << "one reference per context";
    values.fontSize = 120;
    // Replacing gives up one of the two uses of the old set. One is left, and the release below
    // ends it and brings the count back to the starting value.
    TEAttrNode* replaced = TEContextReplaceSet(*context, set, values);
    EXPECT_NE(replaced, set);
    EXPECT_EQ(replaced->refs, 1);
    TEContextReleaseSet(*context, set);
    EXPECT_EQ(set->refs, refs);
    // Gives back the reference that TEFindOrAddSet handed to this test, separate from those the
    // context held.
    env->sets.Release(set);
    TEContextReleaseSet(*context, replaced);
}

TEST_F(Environment, NumberingOfSetsForWritingAndReading) {
    uint16_t count = TEBeginAttrSetWrite(env);
    EXPECT_EQ(count, env->sets.Count());
    EXPECT_EQ(TEBeginAttrSetWrite(env), 0) << "twice without an end";
    EXPECT_EQ(gErrors.back(), kTEErrorNumbering);
    uint32_t length = TEGetAttrSetTextLength(env, 0);
    EXPECT_GT(length, 29u);
    // The reported length leaves out the terminator, so the buffer needs one byte more, while the
    // write still returns the bare length.
    std::string text(length + 1, '\0');
    EXPECT_EQ(TEGetAttrSetTextMb(env, 0, text.data(), length + 1), length);
    EXPECT_EQ(text.substr(0, 3), "fn=");
    gErrors.clear();
    // Valid numbers run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(TEGetAttrSetTextLength(env, count), 0u);
    EXPECT_EQ(gErrors.back(), kTEErrorNumbering);
    TEEndAttrSetWrite(env);

    ASSERT_EQ(TEBeginAttrSetRead(env, 2), 1);
    gErrors.clear();
    EXPECT_EQ(TESetAttrSetTextMb(env, 2, 5, "fs=96"), 0) << "n equal to the count";
    EXPECT_EQ(gErrors.back(), kTEErrorNumbering);
    EXPECT_EQ(TESetAttrSetTextMb(env, 1, 5, "fs=96"), 1);
    TEAttrNode* read = TELookupAttrSet(*env, 1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->set.fontSize, 96);
    EXPECT_EQ(TELookupAttrSet(*env, 0), nullptr) << "a slot never given";
    gErrors.clear();
    // A number out of range falls back to slot 0, which was never filled here, hence null along
    // with the error.
    EXPECT_EQ(TELookupAttrSet(*env, 9), nullptr) << "beyond the count: the first entry";
    EXPECT_EQ(gErrors.back(), kTEErrorNumbering);
    size_t before = env->sets.Count();
    TEEndAttrSetRead(env);
    EXPECT_EQ(env->sets.Count(), before - 1) << "the index's reference was the only one";
    gErrors.clear();
    // With no numbering in progress the fallback is the first shared set of the environment, and
    // the error is still reported.
    EXPECT_EQ(TELookupAttrSet(*env, 0), env->sets.First());
    EXPECT_EQ(gErrors.back(), kTEErrorNumbering);
}

TEST_F(Environment, ColourMapsMapUpToTheirHighestIndex) {
    // The first element is the highest index, not a colour: 3 means four entries follow, for
    // indexes 0 to 3. Index 0 gives 10, index 3 gives 13, and 4 comes back unchanged.
    const uint16_t map[] = {3, 10, 11, 12, 13};
    EXPECT_EQ(TEMapColor(*env, 2, 0), 2) << "no maps";
    TESetColorMap(env, map);
    TESetColorMap2(env, map);
    EXPECT_EQ(TEMapColor(*env, 0, 0), 10);
    EXPECT_EQ(TEMapColor(*env, 3, 0), 13) << "the highest index";
    EXPECT_EQ(TEMapColor(*env, 4, 0), 4) << "above it";
    EXPECT_EQ(TEMapColorIn(*env, 1), 11);
}

TEST_F(Environment, ScratchSlotsGrowInSixteensAndAreReused) {
    void* a = TEGetScratch(*env, 2, 20);
    ASSERT_NE(a, nullptr);
    // 20 bytes round up to 32, so a request for 32 keeps the block, while 33 needs the next step,
    // 48.
    EXPECT_EQ(env->scratch[2].capacity, 32u);
    EXPECT_EQ(TEGetScratch(*env, 2, 32), a);
    EXPECT_NE(TEGetScratch(*env, 2, 33), nullptr);
    EXPECT_EQ(env->scratch[2].capacity, 48u);
    // There are four slots, 0 to 3, so slot 4 is refused.
    EXPECT_EQ(TEGetScratch(*env, 4, 1), nullptr);
}

// An operation deeper on the stack than the entry, holding a position.
[[gnu::noinline]] bool AllocWithPositionOnStack(TEEnv& env, TEStoryText& story) {
    // Being kept out of line gives this variable a stack frame of its own, below the one that
    // holds the caller's entry scope.
    TETrackPos onStack;
    TETrackPosInit(story, onStack, TEStoryStart(story));
    EXPECT_EQ(TEEnvAlloc(env, 16), nullptr);
    bool listed = false;
    // Compares addresses only, to see whether the failed allocation took the position off the
    // story's list.
    for (TETrackPos* p = story.tracked; p; p = p->next)
        listed |= p == &onStack;
    TETrackPosFree(story, onStack); // not listed: nothing to do
    return listed;
}

TEST_F(Environment, FailedAllocationsAreReportedAndDropStackPositions) {
    TEText* t = Make(u"abc", 0);
    TEEntryScope scope(env);
    // TEEnvAlloc is given no story, so the text is entered first to make its story the current
    // one.
    TEEnterText(*env, *t);
    TEStoryText& story = t->story->text;
    MMHeap saved = env->platform->heap;
    // Taking the heap away forces the failure. It is put back before the checks, as later work on
    // this environment allocates from it.
    env->platform->heap = nullptr;
    gErrors.clear();
    bool listed = AllocWithPositionOnStack(*env, story);
    env->platform->heap = saved;
    EXPECT_FALSE(listed) << "a position of an unwound frame stays listed";
    EXPECT_EQ(gErrors, (std::vector<int32_t>{kTEErrorMemory}));
    // Positions that live in the heap (the selection) stay.
    bool found = false;
    for (TETrackPos* p = story.tracked; p; p = p->next)
        found |= p == &t->selection.start;
    EXPECT_TRUE(found);
}

TEST_F(Environment, FontSelectionUsesTheSwitchesAndHalvesScriptSizes) {
    TEText* t = Make(u"abc", 0);
    TEEntryScope scope(env);
    TEEnterText(*env, *t);
    TERangeAttrs attrs;
    attrs.style = t->story->sheet.Default();
    attrs.localSet = std::make_unique<TEAttrSet>();
    TEAttrSetDefaults(*attrs.localSet);
    attrs.localSet->fontSize = 100;
    attrs.localSet->fontEffect = 1;
    // A local value counts only where its flag is set; other attributes come from the style.
    attrs.local[kTEFontSize] = 1;
    attrs.local[kTEFontEffect] = 1;
    ASSERT_EQ(TEFontSelect(*env, attrs), 1);
    // Script effect 1 halves the local size, 100 to 50. With both switches at 0 the local values
    // are passed over, and the default style's 240 without script is selected.
    EXPECT_EQ(port.size, 50);
    EXPECT_EQ(port.script, 1u);
    // Must come after TEEnterText, which loads the environment's switches from the text object and
    // would overwrite these.
    env->switches[kTEFontSize] = 0; // local sizes switched off: the style's
    env->switches[kTEFontEffect] = 0;
    TEFontSelect(*env, attrs);
    EXPECT_EQ(port.size, 240);
    EXPECT_EQ(port.script, 0u);
}

// Measuring and drawing a segment select its font again: the metrics of the
// font the port keeps stay, and any other font brings its own.
TEST_F(Environment, MetricsFollowTheSelectedFontAndSurviveReselectingIt) {
    TEText* t = Make(u"abc", 0);
    port.fixed = nullptr; // real fonts: the ascent follows the size
    TEEntryScope scope(env);
    TEEnterText(*env, *t);
    auto sized = [&](int16_t size) {
        TERangeAttrs attrs;
        attrs.style = t->story->sheet.Default();
        attrs.localSet = std::make_unique<TEAttrSet>();
        TEAttrSetDefaults(*attrs.localSet);
        attrs.localSet->fontSize = size;
        attrs.local[kTEFontSize] = 1;
        return attrs;
    };
    const TERangeAttrs small = sized(100), large = sized(300);
    TEFontSelect(*env, small);
    const int16_t ascent = TEEnvMetrics(*env).ascent;
    ASSERT_GT(ascent, 0);
    TEFontSelect(*env, small);
    // Checked before metrics are asked for again, since that call would fill the cache and hide a
    // needless invalidation.
    EXPECT_TRUE(env->metrics.valid);
    EXPECT_EQ(TEEnvMetrics(*env).ascent, ascent);
    TEFontSelect(*env, large);
    EXPECT_GT(TEEnvMetrics(*env).ascent, ascent);
    // Going back to the first size must measure anew, or the larger font's ascent would remain.
    TEFontSelect(*env, small);
    EXPECT_EQ(TEEnvMetrics(*env).ascent, ascent);
    port.fixed = &fixed;
}

TEST_F(Environment, NestedEntriesGiveBackTheOuterState) {
    TEText* t = Make(u"abc", 0);
    TEEntryScope outer(env);
    TEEnterText(*env, *t);
    void* mark = env->entryMark;
    env->switches[3] = 0;
    {
        TEEntryScope inner(env);
        EXPECT_NE(env->entryMark, mark);
        // Spoils the state that the inner scope saved; its destructor has to put back the story,
        // the switches and the mark.
        env->currentStory = nullptr;
        env->switches[3] = 1;
    }
    EXPECT_EQ(gTECurrentEnv, env);
    EXPECT_EQ(env->entryMark, mark);
    EXPECT_EQ(env->currentStory, t->story);
    EXPECT_EQ(env->switches[3], 0);
}

TEST(EnvironmentLifetime, KinsokuSetsLiveFromTheFirstRecordToTheLast) {
    ASSERT_EQ(MMInit(nullptr), 0);
    MMHeap heap = MMHeapCreate("text", 0, 0, MM_HEAP_NOT_DEFAULT);
    TEPlatformInfo info;
    info.heap = heap;
    // Holds only while no other environment is alive, which is why this test does without the
    // fixture.
    EXPECT_FALSE(TEKinsokuLoaded());
    TEEnv* a = TECreateEnv(info, nullptr);
    const char16_t* begin = TEGetKinsokuBegin();
    EXPECT_TRUE(TEKinsokuLoaded());
    TEEnv* b = TECreateEnv(info, nullptr);
    // The same pointer shows that the second environment shares the loaded sets.
    EXPECT_EQ(TEGetKinsokuBegin(), begin) << "not read again";
    EXPECT_EQ(TEPlatformRecordCount(), 2);
    TEDestroyEnv(a);
    EXPECT_TRUE(TEKinsokuLoaded());
    TEDestroyEnv(b);
    EXPECT_FALSE(TEKinsokuLoaded());
    EXPECT_EQ(TEPlatformRecordCount(), 0);
    // Without a heap the environment cannot be made; nothing stays counted.
    info.heap = nullptr;
    EXPECT_EQ(TECreateEnv(info, nullptr), nullptr);
    EXPECT_EQ(TEPlatformRecordCount(), 0);
    EXPECT_FALSE(TEKinsokuLoaded());
    // The heap goes only after both environments, whose records were allocated from it, and before
    // the memory library is shut down.
    MMHeapDestroy(heap);
    MMTerminate();
}

} // namespace
