// Text block attributes by id and the five paragraph levels.
//
// Paragraph attributes live in named styles of the text's story: Level1 is
// the story's default style, Level2-Level5 are based each on the one
// before. An id from 300 to 599 whose last digit is d addresses level d + 1
// of its base attribute (id - d); a base id acts on the styles the current
// level chooses (0 the selection's styles, 1-5 one level, 6 every style).
#include "text/objects/text_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/port_text_state.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_window.h"
#include "shell/sort_list_atoms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One row ties a base id to the engine slot that stores it. Setters and getters, whether they work
// on styles or on the runs of the selection, find their slot through this table. TBLevelAttrId
// first splits a level digit off the id, and setSlot and readSlot then use the slot number to
// learn how wide the stored value is.
struct LevelAttr {
    WORD base;
    int slot;
};

// The ids here are bases only, so 313 is not found until its digit is split off. Base 520 has a
// row, but TBAttrIds stops at 510, so tab stops can be set through TBSetAttr and are skipped by
// the list calls that ask TBAttrSupported.
constexpr LevelAttr kLevelAttrs[] = {
    {300, kTEFontName},          {310, kTEFontSize},          {320, kTEBulletString},
    {330, kTEFirstIndent},       {340, kTEParaIndent},        {350, kTEFontColor},
    {360, kTEBulletColor},       {370, kTEFontEmphasis},      {380, kTEParaRindent},
    {390, kTEParaLead},          {400, kTELineLead},          {410, kTEBulletLead},
    {420, kTEQuadmode},          {430, kTEBulletSize},        {440, kTEFontEffect},
    {450, kTETextShadowDir},     {460, kTETextShadowWidth},   {470, kTETextShadowColor},
    {480, kTEBulletShadowDir},   {490, kTEBulletShadowWidth}, {500, kTEBulletShadowColor},
    {510, kTEBulletStartNumber}, {520, kTETabSpec},
};

// Returns null for an id with no row. setAttr and TBGetAttr depend on that to go on to their
// switch for ids that are not style attributes.
const LevelAttr* levelAttr(WORD base) {
    for (const LevelAttr& a : kLevelAttrs)
        if (a.base == base)
            return &a;
    return nullptr;
}

constexpr WORD kOtherIds[] = {49, 50, 608, 609, 610, 108, 1, 5, 2, 9, 10, 13};
// These ids may be passed on to GRShapeProc when the text block does not take them. Each one must
// also stand in kOtherIds, because the list calls drop unsupported ids before they look here.
constexpr WORD kShapeIds[] = {1, 2, 5, 9, 10, 13, 108};

bool isShapeId(WORD id) {
    for (WORD s : kShapeIds)
        if (s == id)
            return true;
    return false;
}

// Object alignment 0-3 to the engine's Quadmode and back.
int32_t quadFromAlign(int32_t v) {
    // Values 1 and 2 swap and 3 becomes 4, so this table and the switch in alignFromQuad must
    // change together. Alignment 1 is stored as 2 and read back as 1. Anything outside 0-3 is
    // stored as 0.
    static const int32_t k[4] = {0, 2, 1, 4};
    return v >= 0 && v < 4 ? k[v] : 0;
}

int32_t alignFromQuad(int32_t q) {
    switch (q) {
    case 1:
        return 2;
    case 2:
        return 1;
    case 4:
        return 3;
    default:
        return 0;
    }
}

// Numbers 17 to 22 get the prefix N1N, others a backslash: 18 gives N1N18 and 65 gives \65.
// TBBulletNumber undoes both forms, so a new prefix has to be taught to both functions.
std::string bulletString(int32_t n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, (n >= 17 && n <= 22) ? "N1N%d" : "\\%d", n);
    return buffer;
}

// The styles an attribute acts on under the current level.
std::vector<TEStyle*> targetStyles(GRClassTextBlock* tb) {
    // The styles are gathered before any is changed, so the caller can loop over them while it
    // alters attributes. Levels 1-5 define their style if it is missing; level 6 walks the
    // engine's style list from the default style on.
    std::vector<TEStyle*> out;
    if (tb->level >= 1 && tb->level <= 5) {
        if (TEStyle* s = TBEnsureLevelStyle(tb, tb->level - 1))
            out.push_back(s);
    } else if (tb->level == 6) {
        for (TEStyle* s = TEFindStyleMb(tb->text, nullptr, 0); s; s = TENextStyle(s))
            out.push_back(s);
    } else {
        int count = 0;
        if (TEStyle* s = TEGetSelStyle(tb->text, &count)) {
            // The first style comes from TEGetSelStyle itself, so the loop over the further ones
            // starts at 1.
            out.push_back(s);
            for (int i = 1; i < count; ++i)
                if (TEStyle* n = TEGetSelNthStyle(tb->text, i))
                    out.push_back(n);
        }
    }
    return out;
}

// The style the getter reads.
TEStyle* sourceStyle(GRClassTextBlock* tb) {
    // Unlike targetStyles this yields a single style. Levels 0 and 6 both read the first style of
    // the selection, and the cached Level1 stands in when the selection has none.
    if (tb->level >= 1 && tb->level <= 5)
        return TBEnsureLevelStyle(tb, tb->level - 1);
    int count = 0;
    TEStyle* s = TEGetSelStyle(tb->text, &count);
    return s ? s : tb->levels[0];
}

// Sets one slot of a style (kind 3 with a value of the slot's own width, or
// kind 4 to fall back to the base style).
void setSlot(TEStyle* style, int slot, int32_t value, const char* string, bool reset) {
    TEAttrList list{};
    // The engine gets the address of a value, not the value, so these copies and the string below
    // are declared at function level. They must stay alive until TESetStyleAttrs has returned.
    int16_t v16 = static_cast<int16_t>(value);
    uint8_t v8 = static_cast<uint8_t>(value);
    int32_t v32 = value;
    std::u16string units;
    TEAttrSlot& s = list.slot[slot];
    // On a reset only the kind is filled in; the value stays zero and neither value nor string is
    // looked at.
    s.kind = reset ? kTEKindReset : kTEKindSet;
    if (!reset) {
        switch (TEAttrDescribe(slot).form) {
        case TEAttrForm::String:
            // Font name and bullet string go in as byte strings. Other string slots, such as the
            // tab stops, are widened byte by byte to 16-bit units, through unsigned char so that
            // bytes from 0x80 up do not turn negative.
            if (slot == kTEFontName || slot == kTEBulletString) {
                s.value = reinterpret_cast<intptr_t>(string ? string : "");
            } else {
                for (const char* p = string ? string : ""; *p; ++p)
                    units += static_cast<char16_t>(static_cast<unsigned char>(*p));
                s.value = reinterpret_cast<intptr_t>(units.c_str());
            }
            break;
        case TEAttrForm::I16:
        case TEAttrForm::U16:
            s.value = reinterpret_cast<intptr_t>(&v16);
            break;
        case TEAttrForm::U8:
            s.value = reinterpret_cast<intptr_t>(&v8);
            break;
        case TEAttrForm::I32:
            s.value = reinterpret_cast<intptr_t>(&v32);
            break;
        }
    }
    TESetStyleAttrs(style, &list);
}

// Reads the number behind the slot's address with the width the engine describes for it. A missing
// value and a string slot both give 0, so a caller can't tell these from a stored 0.
int32_t readSlot(const TEAttrList& list, int slot) {
    const void* p = reinterpret_cast<const void*>(list.slot[slot].value);
    if (p == nullptr)
        return 0;
    switch (TEAttrDescribe(slot).form) {
    case TEAttrForm::I16:
        return *static_cast<const int16_t*>(p);
    case TEAttrForm::U16:
        return *static_cast<const uint16_t*>(p);
    case TEAttrForm::U8:
        return *static_cast<const uint8_t*>(p);
    case TEAttrForm::I32:
        return *static_cast<const int32_t*>(p);
    case TEAttrForm::String:
        return 0;
    }
    return 0;
}

// Applies a base id's value to one style.
void applyToStyle(TEStyle* style, const LevelAttr& a, GRParam value) {
    int32_t v = static_cast<int32_t>(value);
    // Bases with a special value or a second slot have their own case; the default stores the
    // number as it is. For 300 and 520 the value is the address of a string, and a null or empty
    // one makes the style fall back to its base style.
    switch (a.base) {
    case 300:
    case 520: {
        const char* name = reinterpret_cast<const char*>(value);
        setSlot(style, a.slot, 0, name, name == nullptr || *name == 0);
        break;
    }
    case 310:
        // Size 0 means no size of its own: the slot is reset, and the style takes the size of the
        // style it is based on.
        setSlot(style, a.slot, v, nullptr, v == 0);
        break;
    case 320: {
        std::string s = bulletString(v);
        setSlot(style, kTEBulletString, 0, s.c_str(), false);
        // The bullet string and kTEBindentStyle are written as a pair: bullet 0 sets the latter to
        // 1, any other number to 0. TBSetRunAttr keeps the same pairing for runs.
        setSlot(style, kTEBindentStyle, v == 0 ? 1 : 0, nullptr, false);
        break;
    }
    case 370:
        // Values up to 51 are stored; 52 and above reset the slot to the base style.
        setSlot(style, a.slot, v, nullptr, v > 51);
        break;
    case 420:
        setSlot(style, a.slot, quadFromAlign(v), nullptr, false);
        break;
    default:
        setSlot(style, a.slot, v, nullptr, false);
        break;
    }
}

// Call this after the styles have been altered. With wrapMode 0 the frame follows the text, so it
// is collapsed and the wrap width set again to fit the new attributes.
void changed(GRContext* context, GRObject* object, GRClassTextBlock* tb) {
    ++tb->changes;
    tb->modified = 1;
    if (tb->wrapMode == 0) {
        TBCollapseFrame(object);
        TBSetWrapWidth(context, object, 0);
    }
}

} // namespace

int TBBulletNumber(const char* s) {
    if (s == nullptr || *s == 0)
        return 0;
    // Skips three characters after a leading N and one otherwise, so N1N18 gives 18 and \65 gives
    // 65. An N string shorter than three characters points at its own end, which atoi reads as 0.
    const char* digits = s[0] == 'N' ? (std::strlen(s) >= 3 ? s + 3 : s + std::strlen(s)) : s + 1;
    return std::atoi(digits);
}

// With a null out it only counts. It yields 21 bases with five levels each, five ids for 320 and
// the 12 other ids, 122 in all, and a caller's array needs room for that many.
int TBAttrIds(WORD* out) {
    int n = 0;
    for (WORD base = 300; base <= 510; base += 10) {
        if (base == 320)
            continue;
        for (WORD d = 0; d < 5; ++d)
            out ? (void)(out[n++] = static_cast<WORD>(base + d)) : (void)++n;
    }
    for (WORD d = 0; d < 5; ++d)
        out ? (void)(out[n++] = static_cast<WORD>(320 + d)) : (void)++n;
    for (WORD id : kOtherIds)
        out ? (void)(out[n++] = id) : (void)++n;
    return n;
}

int TBAttrSupported(WORD id) {
    // TBGetAttrs writes 1000 over ids it can't answer, so a list that has been through it can be
    // handed on and those entries are skipped.
    if (id == 1000)
        return 0;
    WORD ids[TB_ATTR_ID_COUNT];
    int n = TBAttrIds(ids);
    for (int i = 0; i < n; ++i)
        if (ids[i] == id)
            return 1;
    return 0;
}

// Has a side effect: it makes the addressed level the current one. Id 313 sets level 4 and returns
// 310. Id 310 has digit 0 and so selects level 1 here, whereas TBSetAttr given 310 directly acts
// on the current level. Ids it doesn't split come back unchanged and leave the level alone.
WORD TBLevelAttrId(GRObject* object, WORD id) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || id < 300 || id > 599 || id % 10 > 4)
        return id;
    WORD d = id % 10;
    TBSetAttr(object->context, object, 64, d + 1);
    return static_cast<WORD>(id - d);
}

// Here the level is an argument and the id is a base id. The block stays on the given level
// afterwards, so a caller that needs the old one must save and restore tb->level.
int TBGetLevelAttr(GRObject* object, int level, WORD id, int32_t* out) {
    if (level > 6 || TBOf(object) == nullptr)
        return 0;
    TBSetAttr(object->context, object, 64, level);
    return TBGetAttr(object->context, object, id, out);
}

namespace {

bool isLevelAddressed(WORD id) {
    return id >= 300 && id <= 599 && id % 10 <= 4;
}

} // namespace

// Takes the value in its 32-bit list form, where a font name is an atom. The level addressed by
// the id stays current after the call.
int TBSetLevelAttrId(GRObject* object, WORD id, int32_t value) {
    if (TBOf(object) == nullptr || !isLevelAddressed(id) || !TBAttrSupported(id))
        return 0;
    // This must come before the set below, since it chooses the level that the returned base id
    // then acts on.
    WORD base = TBLevelAttrId(object, id);
    return TBSetAttr(object->context, object, base, TBAttrFromList(base, value));
}

// Returns 0 for an unsupported id as well as for a stored 0. Like the setter it leaves the
// addressed level current.
int32_t TBGetLevelAttrId(GRObject* object, WORD id) {
    int32_t v = 0;
    if (TBOf(object) == nullptr || !isLevelAddressed(id) || !TBAttrSupported(id))
        return 0;
    TBGetListAttr(object->context, object, TBLevelAttrId(object, id), &v);
    return v;
}

// Returns the cached style, or finds or defines it. The recursion makes sure the base exists
// first: asking for index 3 when only Level1 is cached defines Level2, then Level3, then Level4,
// each based on the one before.
TEStyle* TBEnsureLevelStyle(GRClassTextBlock* tb, int index) {
    if (tb == nullptr || tb->text == nullptr || index < 0 || index > 4)
        return nullptr;
    if (tb->levels[index])
        return tb->levels[index];
    if (index == 0) {
        // A null name asks for the story's default style, which serves as Level1 and is therefore
        // looked up and not defined.
        tb->levels[0] = TEFindStyleMb(tb->text, nullptr, 0);
        return tb->levels[0];
    }
    TEStyle* base = TBEnsureLevelStyle(tb, index - 1);
    char name[16];
    std::snprintf(name, sizeof name, "Level%d", index + 1);
    tb->levels[index] = TEDefineStyle(tb->text, name, base);
    return tb->levels[index];
}

// Refreshes the cache from the text itself, so earlier pointers are overwritten and not trusted.
// It goes upward, so that a missing level finds its base already in place.
void TBFindLevelStyles(GRClassTextBlock* tb) {
    if (tb == nullptr || tb->text == nullptr)
        return;
    tb->levels[0] = TEFindStyleMb(tb->text, nullptr, 0);
    for (int i = 1; i < 5; ++i) {
        // The digit is counted up from 1, so i = 1 builds Level2. The length of 6 passed on leaves
        // out the closing zero.
        char16_t name[7] = {u'L', u'e', u'v', u'e', u'l', static_cast<char16_t>(u'1' + i), 0};
        tb->levels[i] = TEFindStyle(tb->text, name, 6);
        if (tb->levels[i] == nullptr)
            TBEnsureLevelStyle(tb, i);
    }
}

// Applies the level's style to the selection but does not touch tb->level; id 96 in setAttr does
// both.
int TBSetLevel(GRClassTextBlock* tb, int level) {
    if (tb == nullptr || level < 1 || level > 5)
        return 0;
    TEStyle* s = TBEnsureLevelStyle(tb, level - 1);
    return s ? TEApplyStyle(tb->text, s, 5) : 0;
}

// Compares pointers with the cache, so it only knows levels that TBEnsureLevelStyle or
// TBFindLevelStyles has filled in. Returns 1-5, or 0 for a style that is none of them.
int TBLevelOfStyle(const GRClassTextBlock* tb, const TEStyle* style) {
    if (tb == nullptr || style == nullptr)
        return 0;
    for (int i = 0; i < 5; ++i)
        if (tb->levels[i] == style)
            return i + 1;
    return 0;
}

namespace {

int setAttr(GRContext* context, GRObject* object, GRClassTextBlock* tb, WORD id, GRParam value) {
    if (id == 74)
        id = 300;
    else if (id == 80)
        id = 310;
    else if (id == 75)
        id = 370;
    // Ids 170 and 171 are rewritten to 300 below, but 171 needs an extra pass over the runs later,
    // so the id is remembered here.
    WORD origId = id;
    if (id == 170 || id == 171) {
        // Asking for the last level defines the missing ones below it too, so that the walk over
        // every style at level 6 reaches all five.
        TBEnsureLevelStyle(tb, 4);
        tb->level = 6;
        id = 300;
    }
    if (id == 116) {
        // A null value copies nothing and is still reported as taken. The source must hold as many
        // bytes as hostData.
        if (const void* p = reinterpret_cast<const void*>(value))
            std::memcpy(tb->hostData, p, sizeof tb->hostData);
        return 1;
    }
    // A digit of 1-4 switches the current level and reduces the id to its base. A digit of 0 keeps
    // the current level, and is refused here if the table has no row for it, as with 530.
    if (id >= 300 && id <= 599 && id % 10 <= 4 && id % 10 != 0) {
        id = TBLevelAttrId(object, id);
    } else if (id >= 300 && id <= 599 && id % 10 == 0 && levelAttr(id) == nullptr) {
        return 0;
    }
    int32_t v = static_cast<int32_t>(value);
    if (const LevelAttr* a = levelAttr(id)) {
        std::vector<TEStyle*> styles = targetStyles(tb);
        for (TEStyle* s : styles) {
            // Starts again from the given value for each style, so a size reduced for one style
            // does not carry over to the next. Size 0 is left out of the rescaling because it
            // means a reset.
            GRParam styleValue = value;
            // A path block's text must stay within the engine's 16 bits.
            if (a->base == 310 && tb->pathText && v) {
                int32_t size = v;
                TBPathRescale(object, &size, s);
                styleValue = size;
            }
            applyToStyle(s, *a, styleValue);
        }
        // Level1's alignment moves the anchoring of a frame that follows
        // the text, so that the text grows away from the aligned side.
        bool level1 = std::find(styles.begin(), styles.end(), tb->levels[0]) != styles.end();
        if (a->base == 420 && level1 && tb->wrapMode == 0) {
            int32_t quad = quadFromAlign(v);
            // Alignments 0 and 3 give anchor 1, alignment 1 gives 2 and alignment 2 gives 0.
            // Alignment 2, for example, becomes quad 1 and then anchor 0.
            tb->hAnchor = (quad == 0 || quad == 4) ? 1 : quad == 1 ? 0 : 2;
            GRClassShape* shape = GRShapeOf(object);
            RECT t{};
            TEGetBounds(tb->text, &t);
            // The frame's corners are taken from the text's present bounds, so the new anchor
            // starts from where the text now stands.
            GRRect r{t.left, t.top, t.right, t.bottom};
            bool editing = tb->state & TB_STATE_EDITING;
            // The engine is inactive while corners, frame and anchor change, and is activated
            // again only if the block was being edited. The view is then told of the edit state.
            TEDeactivate(tb->text);
            DrawRectToPoints(&r, shape->corners);
            TBUpdateFrame(context, object);
            TESetHAnchor(tb->text, tb->hAnchor);
            if (editing) {
                TEActivate(tb->text);
                if (context && context->view)
                    ViewNotify(context->view, context, TB_NOTIFY_EDIT_STATE, 0,
                               context->view->editObject);
            }
        }
        if (origId == 171) {
            // Local font names give way to the one just set.
            TEPushSel(tb->text);
            for (int ok = TESelectUnit(tb->text, 6, 1, 0); ok;
                 ok = TESelectUnit(tb->text, 6, 4, 0)) {
                TEAttrList list{};
                TEGetSelAttrs(tb->text, 0, &list);
                if (list.slot[kTEFontName].kind == kTEKindLocal) {
                    TEAttrList reset{};
                    reset.slot[kTEFontName].kind = kTEKindReset;
                    TESetSelAttrs(tb->text, 0, &reset);
                }
            }
            TEPopSel(tb->text);
        }
        // The path is fitted after all styles have their new size. While the block is being edited
        // this step is left out.
        if (a->base == 310 && tb->pathText && !(tb->state & TB_STATE_EDITING))
            TBFitPathToText(object);
        changed(context, object, tb);
        return 1;
    }
    switch (id) {
    case 9:
        // Returns 0 although the colour was set. TBSetAttrs takes that as not handled and, unless
        // its mode is 2, passes id 9 on to GRShapeProc as well; TBGetAttr reads the colour back
        // from the shape's fill.
        TESetBackColor(tb->text, static_cast<uint32_t>(v));
        changed(context, object, tb);
        return 0;
    case 22:
        if (!TBSetPathFromRecord(object, reinterpret_cast<const TBPathText*>(value)))
            return 0;
        break;
    case 25:
        tb->hostWord = static_cast<WORD>(v);
        if (context && context->view && context->view->port)
            GPBindText(context->view->port, tb->hostWord);
        break;
    case 31: {
        GRRect b{};
        GRObjBounds(context, object, &b);
        // The centre is half the height above bottom, so bottom counts as the smaller y. Left 100,
        // right 300, bottom 50 and top 150 give (200, 100).
        GRPoint centre{b.left + (b.right - b.left) / 2, b.bottom + std::abs(b.top - b.bottom) / 2};
        tb->rotation = 0;
        // The value is in tenths of a degree and 57.29... is the number of degrees in a radian, so
        // 900 gives about 1.571. The stored rotation was cleared above, so TBRotate does not start
        // from the old angle.
        double angle = v / 57.2957795128 / 10;
        TBRotate(context, object, GRM_ROTATE, &centre, angle);
        break;
    }
    case 49:
        tb->vAnchor = v;
        TBUpdateFrame(context, object);
        TESetVAnchor(tb->text, v);
        break;
    case 50:
        tb->hAnchor = v;
        TBUpdateFrame(context, object);
        TESetHAnchor(tb->text, v);
        break;
    case 56:
        tb->layoutFlags = static_cast<BYTE>(v);
        break;
    case 64:
        if (v >= 1 && v <= 5)
            TBEnsureLevelStyle(tb, v - 1);
        tb->level = static_cast<WORD>(v);
        // Choosing a level is no edit of the text, so this returns before the change count and the
        // modified mark are touched.
        return 1;
    case 96:
        if (v >= 1 && v <= 5) {
            // Id 96 restyles the selection and makes the level current, where id 64 only makes it
            // current. Values outside 1-5 are ignored.
            TBSetLevel(tb, v);
            tb->level = static_cast<WORD>(v);
            TBReportCaretLevel(context);
        }
        break;
    case 103:
    case 105:
    case 106:
    case 107:
    case 104: {
        static const BYTE kBit[5] = {TB_STATE_EDIT_MARGIN, TB_STATE_GROWS_FREELY,
                                     TB_STATE_KEEPS_WIDTH, TB_STATE_KEEPS_HEIGHT,
                                     TB_STATE_HOST_FLAG};
        // The table is in id order, 103 first, whatever the order of the case labels. Only the
        // lowest bit of the value counts, and the other state bits are kept.
        BYTE bit = kBit[id - 103];
        tb->state = static_cast<BYTE>((v & 1) ? (tb->state | bit) : (tb->state & ~bit));
        break;
    }
    case 130:
        tb->state2 = static_cast<BYTE>((v & 1) ? (tb->state2 | 1) : (tb->state2 & ~1));
        break;
    case 164:
        tb->fitWord = static_cast<int16_t>(v);
        TESetHostWord(tb->text, tb->fitWord);
        break;
    case 608:
        tb->value608 = static_cast<int16_t>(v);
        break;
    case 609:
        tb->hostInt = static_cast<int16_t>(v);
        TESetHostInt(tb->text, tb->hostInt);
        break;
    case 610:
        if (v == 0) {
            // Value 0 lets the frame follow the text again. Another value sets a wrap width only
            // if the block has no path text.
            TBCollapseFrame(object);
            TBSetWrapWidth(context, object, 0);
        } else if (tb->pathText == nullptr) {
            TBSetWrapWidth(context, object, -2);
        }
        break;
    default:
        return 0;
    }
    ++tb->changes;
    tb->modified = 1;
    return 1;
}

// Ids whose change can resize the frame, so that shown handles move.
bool movesHandles(WORD id) {
    switch (id) {
    case 74:
    case 80:
    case 170:
    case 171:
    case 300:
    case 310:
    case 320:
    case 520:
    case 610:
        return true;
    default:
        return false;
    }
}

} // namespace

// The outer shell around setAttr: it takes caret and handles off the screen, lets setAttr do the
// work and puts them back. The result tells whether the id was taken, which TBSetAttrs uses to
// decide on passing it to the shape.
int TBSetAttr(GRContext* context, GRObject* object, WORD id, GRParam value) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || id == 1000)
        return 0;
    // Host data changes nothing that is drawn, so it goes straight through without hiding caret or
    // handles.
    if (id == 116)
        return setAttr(context, object, tb, id, value);
    // Both conditions are read once before the change, so that each hide below is matched by
    // exactly one show, even if setAttr alters the state on the way.
    bool editing = tb->state & TB_STATE_EDITING;
    bool handles = movesHandles(id) && (object->state & GR_STATE_HANDLES) &&
                   GRIsInActiveView(object);
    if (editing)
        TEShowCaret(tb->text, 0);
    // The handles have to go while the frame still has its old size, since the change may move the
    // places where they were drawn.
    if (handles)
        SelHideMarks(context, object, GR_MARK_HANDLES);
    int taken = setAttr(context, object, tb, id, value);
    if (editing)
        TEShowCaret(tb->text, 1);
    if (handles)
        SelShowMarks(context, object, GR_MARK_HANDLES);
    return taken;
}

// What out must hold depends on the id: a pointer for 22, 300 and 520, the whole of hostData for
// 116, and a 32-bit number for the others. A level digit in the id changes the current level, even
// though this is a getter.
int TBGetAttr(GRContext*, GRObject* object, WORD id, void* out) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || out == nullptr || id == 1000)
        return 0;
    auto* o = static_cast<int32_t*>(out);
    if (id == 74)
        id = 300;
    else if (id == 80)
        id = 310;
    else if (id == 75)
        id = 370;
    if (id == 116) {
        std::memcpy(out, tb->hostData, sizeof tb->hostData);
        return 1;
    }
    if (id >= 300 && id <= 599 && id % 10 <= 4 && id % 10 != 0)
        id = TBLevelAttrId(object, id);
    if (const LevelAttr* a = levelAttr(id)) {
        static TEAttrList list;
        TEStyle* s = sourceStyle(tb);
        if (s == nullptr || !TEGetStyleAttrs(s, &list))
            return 0;
        // The two text ids hand out the engine's own pointer, not a copy. A later read can
        // overwrite the text, so copy it first if it has to last.
        if (id == 300 || id == 520) {
            *reinterpret_cast<const char**>(out) =
                reinterpret_cast<const char*>(list.slot[a->slot].value);
        } else if (id == 320) {
            *o = TBBulletNumber(reinterpret_cast<const char*>(list.slot[kTEBulletString].value));
        } else if (id == 420) {
            *o = alignFromQuad(readSlot(list, a->slot));
        } else {
            *o = readSlot(list, a->slot);
        }
        return 1;
    }
    switch (id) {
    case 9:
        if (GRClassShape* s = GRShapeOf(object))
            *o = s->style.fill.colour1;
        return 1;
    case 22:
        *reinterpret_cast<const void**>(out) = tb->pathText;
        return 1;
    case 25:
        *o = tb->hostWord;
        return 1;
    case 31:
        *o = tb->rotation;
        return 1;
    case 49:
        *o = tb->vAnchor;
        return 1;
    case 50:
        *o = tb->hAnchor;
        return 1;
    case 54: {
        intptr_t v = 0;
        TEStyle* s = sourceStyle(tb);
        TEGetStyleAttr(s, &v, kTEHyphenation);
        *o = static_cast<int32_t>(v);
        return 1;
    }
    case 56:
        *o = tb->layoutFlags;
        return 1;
    case 64: {
        int count = 0;
        // The level of the selection's style comes first; the stored level is the answer only when
        // that style is not a level style.
        int level = TBLevelOfStyle(tb, TEGetSelStyle(tb->text, &count));
        *o = level ? level : tb->level;
        return 1;
    }
    case 164:
        *o = tb->fitWord;
        return 1;
    case 608:
        *o = tb->value608;
        return 1;
    case 609:
        *o = tb->hostInt;
        return 1;
    case 610:
        *o = tb->wrapMode;
        return 1;
    default:
        return 0;
    }
}

// Lists carry 32-bit values, which can't hold the address of a font name, so base 300 travels as
// an atom. TBGetListAttr does the opposite step.
GRParam TBAttrFromList(WORD base, int32_t value) {
    if (base == 300)
        return reinterpret_cast<GRParam>(UtilAtomName(static_cast<WORD>(value)));
    return value;
}

int TBGetListAttr(GRContext* context, GRObject* object, WORD base, int32_t* out) {
    if (base == 520)
        return 0; // tab stops are text with no 32-bit form
    if (base == 300) {
        // TBGetAttr writes a full pointer for base 300, so it gets a local one to fill. The 32-bit
        // out would be too small for it where pointers have 64 bits.
        const char* name = nullptr;
        if (!TBGetAttr(context, object, base, &name))
            return 0;
        *out = name ? UtilAtomAdd(name) : 0;
        return 1;
    }
    return TBGetAttr(context, object, base, out);
}

int TBSetAttrs(GRContext* context, GRObject* object, WORD mode, WORD count, const WORD* ids,
               const int32_t* values) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || ids == nullptr || values == nullptr)
        return 0;
    // The handles are erased once; the view repaints them with the object.
    bool handles = (object->state & GR_STATE_HANDLES) && GRIsInActiveView(object);
    if (handles)
        SelHideMarks(context, object, GR_MARK_HANDLES);
    // TBLevelAttrId changes the level for each addressed id, so the caller's level is saved here
    // and put back after the loop.
    WORD saved = tb->level;
    for (WORD i = 0; i < count; ++i) {
        WORD id = ids[i];
        if (!TBAttrSupported(id))
            continue;
        // In a list the digit always names the level, so 310 means level 1 whatever level was
        // current. Ids outside 300-599 pass through unchanged.
        WORD base = TBLevelAttrId(object, id);
        if (TBSetAttr(context, object, base, TBAttrFromList(base, values[i])))
            continue;
        // Reached only when the text block did not take the id. Mode 2 keeps such ids from the
        // shape.
        if (mode != 2 && isShapeId(id))
            GRShapeProc(GRM_SETATTR, context, object, id, values[i]);
    }
    tb->level = saved;
    if (handles)
        SelSetMarks(context, object, GR_MARK_HANDLES);
    return 1;
}

int TBGetAttrs(GRContext* context, GRObject* object, WORD mode, WORD count, WORD* ids,
               int32_t* values) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || ids == nullptr || values == nullptr)
        return 0;
    WORD saved = tb->level;
    for (WORD i = 0; i < count; ++i) {
        WORD id = ids[i];
        // Zeroed first, so that an id that can't be answered leaves 0 and not what the caller had
        // there.
        values[i] = 0;
        if (!TBAttrSupported(id) || (mode == 1 && id == 610)) {
            ids[i] = 1000;
            continue;
        }
        if (TBGetListAttr(context, object, TBLevelAttrId(object, id), &values[i]))
            continue;
        if (mode != 2 && isShapeId(id))
            GRShapeProc(GRM_GETATTR, context, object, id, reinterpret_cast<GRParam>(&values[i]));
        else
            ids[i] = 1000;
    }
    tb->level = saved;
    return 1;
}

// Copies the attributes of Level3 to Level4 and Level5. The numbers are stored as set values, so
// these two levels no longer follow their base style for them.
void TBSpreadLevel3(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    TEStyle* l3 = TBEnsureLevelStyle(tb, 2);
    TEAttrList from{};
    if (l3 == nullptr || !TEGetStyleAttrs(l3, &from))
        return;
    int32_t size3 = readSlot(from, kTEFontSize), bullet3 = readSlot(from, kTEBulletSize);
    int32_t effect3 = readSlot(from, kTEFontEffect);
    // Names and numbers are copied out before the loop, because reading and writing the target
    // styles may overwrite the engine buffers that the list points into.
    std::string name3 = from.slot[kTEFontName].value
                            ? reinterpret_cast<const char*>(from.slot[kTEFontName].value)
                            : "";
    std::vector<std::pair<int, int32_t>> numbers;
    for (const LevelAttr& a : kLevelAttrs)
        if (TEAttrDescribe(a.slot).form != TEAttrForm::String)
            numbers.emplace_back(a.slot, readSlot(from, a.slot));
    for (int index = 3; index <= 4; ++index) {
        TEStyle* target = TBEnsureLevelStyle(tb, index);
        TEAttrList to{};
        if (target == nullptr || !TEGetStyleAttrs(target, &to))
            continue;
        bool hasName = to.slot[kTEFontName].value &&
                       *reinterpret_cast<const char*>(to.slot[kTEFontName].value);
        int32_t targetEffect = readSlot(to, kTEFontEffect);
        for (auto [slot, v] : numbers) {
            // These two are combined with other values instead of being copied as they are, so
            // they are written separately below.
            if (slot == kTEBulletSize || slot == kTEFontEffect)
                continue;
            setSlot(target, slot, v, nullptr, false);
        }
        // The low half of the effect holds switches, the high half which of
        // them the level-3 value really sets.
        uint32_t mask = static_cast<uint32_t>(effect3) >> 16;
        uint32_t low = (static_cast<uint32_t>(effect3) & 0xFFFF & ~mask) |
                       (static_cast<uint32_t>(targetEffect) & 0xFFFF & mask);
        setSlot(target, kTEFontEffect,
                static_cast<int32_t>((static_cast<uint32_t>(targetEffect) & 0xFFFF0000u) | low),
                nullptr, false);
        // The percentage goes through the absolute size in whole numbers, and each division cuts
        // off the fraction: 75 at size 33 gives 24 and then 72. Size 0 is skipped because it would
        // divide by zero.
        if (size3)
            setSlot(target, kTEBulletSize, bullet3 * size3 / 100 * 100 / size3, nullptr, false);
        // The name is passed on only if the target already answers with a name and Level3 has one
        // to give.
        if (hasName && !name3.empty())
            setSlot(target, kTEFontName, 0, name3.c_str(), false);
    }
}

// ---- Attributes of the runs of the selection ----

namespace {

const LevelAttr* runAttr(WORD id) {
    return levelAttr(id);
}

// A slot's value as the getter answers it: numbers widened, strings as
// their address, 320 as its bullet number, 420 mapped back.
GRParam slotValue(const TEAttrList& list, const LevelAttr& a) {
    if (a.base == 320)
        return TBBulletNumber(reinterpret_cast<const char*>(list.slot[kTEBulletString].value));
    if (a.base == 300 || a.base == 520)
        return list.slot[a.slot].value;
    int32_t v = readSlot(list, a.slot);
    return a.base == 420 ? alignFromQuad(v) : v;
}

bool sameValue(const LevelAttr& a, GRParam x, GRParam y) {
    // Texts are compared by content, since equal names may lie at different addresses. A null
    // pointer counts as the empty string.
    if (a.base == 300 || a.base == 520) {
        const char* s = reinterpret_cast<const char*>(x);
        const char* t = reinterpret_cast<const char*>(y);
        return std::strcmp(s ? s : "", t ? t : "") == 0;
    }
    return x == y;
}

} // namespace

// Returns the value shared by the ranges read before the first difference: sizes 12, 12, 18 return
// 12 with uniform 0. The walk ends at that difference, so local covers the ranges up to and
// including it. With no text or an unknown id it returns 0 with uniform 1 and local 0.
GRParam TBGetRunAttr(GRObject* object, WORD id, int* uniform, int* local) {
    GRClassTextBlock* tb = TBOf(object);
    const LevelAttr* a = runAttr(id);
    if (uniform)
        *uniform = 1;
    if (local)
        *local = 0;
    if (tb == nullptr || tb->text == nullptr || a == nullptr)
        return 0;
    TEText* text = tb->text;
    // An empty selection reads the character before the caret, unless typing
    // there would take the attributes of what follows.
    bool stepped = false;
    // Remembers whether the caret really moved. At the very start of the text it may not, and the
    // step forward at the end must then be left out.
    if (TEIsSelEmpty(text) && !TBGetTypedFlag() && !TETypingTakesNextAttrs(text))
        stepped = TEMoveCaret(text, 0, 0, 0) != 0;
    // String values live in engine buffers the next read overwrites.
    static std::string lastString;
    GRParam value = 0;
    bool first = true;
    int count = TEGetSelRangeCount(text);
    // The ranges are those between the count's attribute boundaries.
    for (int n = 0; n <= count; ++n) {
        TEAttrList list{};
        if (!TEGetSelAttrs(text, n, &list))
            break;
        GRParam v = slotValue(list, *a);
        int32_t kind = list.slot[a->slot].kind;
        if (local && (kind == kTEKindLocal || kind == kTEKindSet))
            *local = 1;
        // The comparison has to come before lastString is refilled, because value points into that
        // string for the text ids.
        if (!first && !sameValue(*a, v, value)) {
            if (uniform)
                *uniform = 0;
            break;
        }
        if (a->base == 300 || a->base == 520) {
            const char* s = reinterpret_cast<const char*>(v);
            lastString = s ? s : "";
            v = reinterpret_cast<GRParam>(lastString.c_str());
        }
        value = v;
        first = false;
    }
    if (stepped)
        TEMoveCaret(text, 0, 1, 0);
    return value;
}

// Has two ways of working. With styleFlag the value goes into the level styles that the selection
// covers; without it, into the selected text itself, where set chooses between setting the value
// and resetting it.
int TBSetRunAttr(GRObject* object, WORD id, GRParam value, int set, int styleFlag) {
    GRClassTextBlock* tb = TBOf(object);
    const LevelAttr* a = runAttr(id);
    if (tb == nullptr || tb->text == nullptr || a == nullptr)
        return 0;
    TEText* text = tb->text;
    bool editing = tb->state & TB_STATE_EDITING;
    tb->modified = 1;
    if (editing)
        TEShowCaret(text, 0);
    // From here on TBGetRunAttr reads an empty selection at the caret itself and no longer steps
    // back to the character before it.
    TBSetTypedFlag(1);
    GRContext* context = object->context;
    if (styleFlag) {
        WORD saved = tb->level;
        // A selection that spans unit 7 from start to end changes all five levels. One that covers
        // whole units of kind 5 changes just the levels of its styles. Any other selection leaves
        // the styles as they are, and the call still returns 1.
        if (TEGetSelAtUnitStart(text, 7) && TEGetSelAtUnitEnd(text, 7, 0)) {
            for (int level = 1; level <= 5; ++level) {
                TBSetAttr(context, object, 64, level);
                TBSetAttr(context, object, id, value);
            }
        } else if (TESelUnitCount(text, 5) && TEGetSelAtUnitStart(text, 5) &&
                   TEGetSelAtUnitEnd(text, 5, 0)) {
            int count = 0;
            TEStyle* s = TEGetSelStyle(text, &count);
            for (int i = 0; i < std::max(count, 1) && s; ++i) {
                // Styles that are not one of the five levels give 0 and are skipped.
                if (int level = TBLevelOfStyle(tb, i ? TEGetSelNthStyle(text, i) : s)) {
                    TBSetAttr(context, object, 64, level);
                    TBSetAttr(context, object, id, value);
                }
            }
        }
        tb->level = saved;
        if (editing)
            TEShowCaret(text, 1);
        return 1;
    }
    TEAttrList list{};
    // The slots hold addresses of these locals and strings, so they are declared here, outside the
    // switch, and live until TESetSelAttrs has used them.
    int32_t v = static_cast<int32_t>(value);
    int16_t v16 = static_cast<int16_t>(v);
    uint8_t v8 = static_cast<uint8_t>(v);
    int32_t v32 = v;
    int32_t bindent = v == 0 ? 1 : 0;
    std::string bullet;
    std::u16string tabs;
    TEAttrSlot& slot = list.slot[a->slot];
    slot.kind = set ? kTEKindSet : kTEKindReset;
    if (set) {
        switch (a->base) {
        case 300:
            // A null name is replaced by an empty string, so the engine is given a readable
            // address in any case.
            slot.value = value ? value : reinterpret_cast<GRParam>("");
            break;
        case 520:
            for (const char* p = reinterpret_cast<const char*>(value); p && *p; ++p)
                tabs += static_cast<char16_t>(static_cast<unsigned char>(*p));
            slot.value = reinterpret_cast<intptr_t>(tabs.c_str());
            break;
        case 320:
            bullet = bulletString(v);
            slot.value = reinterpret_cast<intptr_t>(bullet.c_str());
            // Set together with the bullet, as applyToStyle does for styles: 1 for bullet 0,
            // otherwise 0.
            list.slot[kTEBindentStyle] = {reinterpret_cast<intptr_t>(&bindent), kTEKindSet};
            break;
        case 420:
            v32 = quadFromAlign(v);
            slot.value = reinterpret_cast<intptr_t>(&v32);
            break;
        default:
            switch (TEAttrDescribe(a->slot).form) {
            case TEAttrForm::I16:
            case TEAttrForm::U16:
                slot.value = reinterpret_cast<intptr_t>(&v16);
                break;
            case TEAttrForm::U8:
                slot.value = reinterpret_cast<intptr_t>(&v8);
                break;
            default:
                slot.value = reinterpret_cast<intptr_t>(&v32);
                break;
            }
        }
    }
    // Bullet number, bullet colour, alignment, bullet size and start number are applied to whole
    // units of kind 5, even if only part of one is selected. The rest go to just the selected
    // text.
    bool paragraphs =
        a->base == 320 || a->base == 360 || a->base == 420 || a->base == 430 || a->base == 510;
    TESetSelAttrs(text, paragraphs ? 5 : 0, &list);
    if (editing)
        TEShowCaret(text, 1);
    ++tb->changes;
    return 1;
}

// Walks the whole text, not just the selection, and stops at the first run with a local value. The
// walk moves the selection, so it is pushed before and popped after.
int TBHasLocalAttrs(GRObject* object) {
    TEText* text = TBGetEngine(object);
    if (text == nullptr)
        return 0;
    TEPushSel(text);
    int found = 0;
    for (int ok = TESelectUnit(text, 6, 1, 0); ok && !found; ok = TESelectUnit(text, 6, 4, 0)) {
        TEAttrList list{};
        TEGetSelAttrs(text, 0, &list);
        for (const TEAttrSlot& s : list.slot)
            if (s.kind == kTEKindLocal)
                found = 1;
    }
    TEPopSel(text);
    return found;
}

namespace {

int clearRanges(TEText* text) {
    int cleared = 0;
    int count = TEGetSelRangeCount(text);
    for (int n = 0; n <= count; ++n) {
        TEAttrList list{};
        TEGetSelAttrs(text, n, &list);
        // The list is built afresh for each range and marks only slots that are local there, so
        // attributes that come from the style are not reset.
        TEAttrList reset{};
        bool any = false;
        for (int i = 0; i < kTEAttrCount; ++i)
            if (list.slot[i].kind == kTEKindLocal) {
                reset.slot[i].kind = kTEKindReset;
                any = true;
            }
        if (any) {
            TESetSelAttrs(text, 0, &reset);
            cleared = 1;
        }
    }
    return cleared;
}

} // namespace

// Clears local values in the selection only; TBClearAllLocalAttrs runs the same helper over every
// run of the text. Both return 1 if anything was cleared.
int TBClearSelLocalAttrs(GRObject* object) {
    TEText* text = TBGetEngine(object);
    return text ? clearRanges(text) : 0;
}

int TBClearAllLocalAttrs(GRObject* object) {
    TEText* text = TBGetEngine(object);
    if (text == nullptr)
        return 0;
    TEPushSel(text);
    int cleared = 0;
    // Uses |= so that one cleared run is enough for the result, while the walk still goes on to
    // the end.
    for (int ok = TESelectUnit(text, 6, 1, 0); ok; ok = TESelectUnit(text, 6, 4, 0))
        cleared |= clearRanges(text);
    TEPopSel(text);
    return cleared;
}

// Looks at the selection, where TBHasLocalAttrs looks at the whole text, and only at the ids
// listed here. TBGetRunAttr counts values of kind set as local too.
int TBAnyLocalAttr(GRObject* object) {
    static const WORD kIds[] = {300, 310, 350, 320, 360, 370, 430, 410,
                                440, 450, 460, 470, 480, 490, 500};
    for (WORD id : kIds) {
        int uniform = 0, local = 0;
        TBGetRunAttr(object, id, &uniform, &local);
        if (local)
            return 1;
    }
    return 0;
}

int TBApplyTextAttr(GRObject* object, WORD id, GRParam value, int mode) {
    if (TBOf(object) == nullptr)
        return 0;
    // Id 0 stands for clearing local attributes: mode 2 in the selection, any other mode in the
    // whole text.
    if (id == 0)
        return mode == 2 ? TBClearSelLocalAttrs(object) : TBClearAllLocalAttrs(object);
    // Without this check TBSetRunAttr would turn the null name into an empty one and set that.
    if (id == 300 && value == 0)
        return 0;
    // The 4 only counts as nonzero: TBSetRunAttr tests set for true or false and stores the value
    // as set.
    return TBSetRunAttr(object, id, value, 4, 0);
}

GRParam TBGetTextAttr(GRObject* object, WORD id, int) {
    if (id == 0)
        return TBHasLocalAttrs(object);
    int uniform = 0, local = 0;
    return TBGetRunAttr(object, id, &uniform, &local);
}

// ---- Levels ----

int TBShiftLevel(GRClassTextBlock* tb, int direction) {
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    int count = 0;
    // Starts from the style of the selection and not from tb->level, which may name another level.
    // A selection without a level style is left alone.
    int level = TBLevelOfStyle(tb, TEGetSelStyle(tb->text, &count));
    if (level == 0)
        return 0;
    // Any direction above 0 goes one level up in number, and 0 or less goes one down. Steps beyond
    // 1 or 5 are refused, not clamped.
    int target = level + (direction > 0 ? 1 : -1);
    if (target < 1 || target > 5)
        return 0;
    TEStyle* s = TBEnsureLevelStyle(tb, target - 1);
    if (s == nullptr)
        return 0;
    tb->level = static_cast<WORD>(target);
    TEApplyStyle(tb->text, s, 5);
    return 1;
}

// Counts from tb->level, unlike TBShiftLevel, and takes 1 for up and 0 for down. Id 96 applies the
// style and stores the level, so the value returned is the level after the step, or the old one at
// either end.
int TBStepLevel(GRObject* object, int direction) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr)
        return 0;
    if (direction == 1 && tb->level < 5)
        TBSetAttr(object->context, object, 96, tb->level + 1);
    else if (direction == 0 && tb->level > 1)
        TBSetAttr(object->context, object, 96, tb->level - 1);
    return tb->level;
}

void TBDeleteExtraLevels(GRClassTextBlock* tb) {
    if (tb == nullptr || tb->text == nullptr)
        return;
    for (const char* name : {"Level6", "Level7"})
        if (TEStyle* s = TEFindStyleMb(tb->text, name, static_cast<uint32_t>(std::strlen(name))))
            TEDeleteStyle(s);
}

int TBCopyLevelStyles(GRObject* source, GRObject* target) {
    GRClassTextBlock* from = TBOf(source);
    GRClassTextBlock* to = TBOf(target);
    if (from == nullptr || to == nullptr)
        return 0;
    for (int i = 0; i < 5; ++i) {
        TEStyle* s = TBEnsureLevelStyle(from, i);
        TEStyle* t = TBEnsureLevelStyle(to, i);
        TEAttrList list{};
        if (s == nullptr || t == nullptr || !TEGetStyleAttrs(s, &list))
            continue;
        // Every slot is marked as set, so values that the source style only inherited become the
        // target style's own, and the target looks the same even if its base styles differ.
        for (TEAttrSlot& slot : list.slot)
            slot.kind = kTEKindSet;
        TESetStyleAttrs(t, &list);
    }
    return 1;
}

// Turns the stored percentage into a size: for 432 it reads level 3, and 80 percent of 24 gives
// 19, rounded down. A value that can't be read counts as 0. The block stays on that level
// afterwards.
int TBGetBulletSizeAbs(GRObject* object, WORD id, int32_t* out) {
    if (id < 430 || id > 434 || out == nullptr)
        return 0;
    int level = id - 430 + 1;
    int32_t bullet = 0, size = 0;
    TBGetLevelAttr(object, level, 430, &bullet);
    TBGetLevelAttr(object, level, 310, &size);
    *out = bullet * size / 100;
    return 1;
}

int TBSetBulletSizeAbs(GRObject* object, WORD id, int32_t size) {
    if (id < 430 || id > 434)
        return 0;
    int level = id - 430 + 1;
    int32_t font = 0;
    TBGetLevelAttr(object, level, 310, &font);
    // Without a font size no percentage can be formed, and the division below would be by zero.
    if (font == 0)
        return 0;
    // Makes the level current so that the bare id 430 acts on that level alone. A size of 12 with
    // a font of 24 is stored as 50 percent.
    TBSetAttr(object->context, object, 64, level);
    return TBSetAttr(object->context, object, 430, size * 100 / font);
}

// ---- Bullet numbers of picture bullets ----

namespace {

// Calls use(number, rebuild) for every bullet number of the level styles
// and of runs that set a bullet locally; rebuild applies a new number.
template <typename Use> void eachBullet(GRClassTextBlock* tb, Use use) {
    for (int i = 0; i < 5; ++i) {
        TEStyle* s = TBEnsureLevelStyle(tb, i);
        TEAttrList list{};
        if (s == nullptr || !TEGetStyleAttrs(s, &list))
            continue;
        int n = TBBulletNumber(reinterpret_cast<const char*>(list.slot[kTEBulletString].value));
        // The function handed to use refers to locals of this pass, so it may be called during use
        // but must not be kept for later.
        use(n, [&](int number) {
            std::string b = bulletString(number);
            setSlot(s, kTEBulletString, 0, b.c_str(), false);
        });
    }
    TEText* text = tb->text;
    TEPushSel(text);
    for (int ok = TESelectUnit(text, 6, 1, 0); ok; ok = TESelectUnit(text, 6, 4, 0)) {
        TEAttrList list{};
        TEGetSelAttrs(text, 0, &list);
        if (list.slot[kTEBulletString].kind != kTEKindLocal)
            continue;
        int n = TBBulletNumber(reinterpret_cast<const char*>(list.slot[kTEBulletString].value));
        use(n, [&](int number) {
            std::string b = bulletString(number);
            TEAttrList one{};
            one.slot[kTEBulletString] = {reinterpret_cast<intptr_t>(b.c_str()), kTEKindSet};
            // Works on the run that the walk has selected at this moment, so a new number has to
            // be applied before the walk moves on.
            TESetSelAttrs(text, 0, &one);
        });
    }
    TEPopSel(text);
}

} // namespace

// Despite its name it replaces bullet numbers, through a table with one entry for each picture
// bullet, the first at index 0. An entry of 0 or of the same number leaves the bullet as it is.
int TBRemapColors(GRObject* object, const WORD table[GR_PICTURE_BULLET_COUNT]) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || table == nullptr)
        return 0;
    eachBullet(tb, [&](int n, auto rebuild) {
        // This check also keeps the table index in range, so it has to come before the lookup.
        if (!GRIsPictureBullet(n))
            return;
        WORD to = table[n - GR_PICTURE_BULLET_FIRST];
        if (to != 0 && to != n)
            rebuild(to);
    });
    return 1;
}

// Writes 1 for each picture bullet in use and leaves other entries untouched. The caller clears
// the table beforehand and can collect the marks of several objects in it.
int TBMarkColors(GRObject* object, int32_t table[GR_PICTURE_BULLET_COUNT]) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || table == nullptr)
        return 0;
    eachBullet(tb, [&](int n, auto) {
        if (GRIsPictureBullet(n))
            table[n - GR_PICTURE_BULLET_FIRST] = 1;
    });
    return 1;
}

int TBGetTypingAttrs(GRClassTextBlock* tb, TEAttrList* list) {
    if (tb == nullptr || tb->text == nullptr || list == nullptr)
        return 0;
    return TEGetTypingAttrs(tb->text, list);
}

// Answers only ids 310, 370 and 440. Other ids, and a slot that the engine marks as keep, give 0,
// which can't be told from a real 0.
int32_t TBGetTypingAttr(GRObject* object, WORD id) {
    TEAttrList list{};
    if (!TBGetTypingAttrs(TBOf(object), &list))
        return 0;
    int slot = id == 310   ? kTEFontSize
               : id == 370 ? kTEFontEmphasis
               : id == 440 ? kTEFontEffect
                           : -1;
    if (slot < 0 || list.slot[slot].kind == kTEKindKeep)
        return 0;
    int32_t v = readSlot(list, slot);
    // For 440 only the low eight bits are returned, so 0x00010003 comes back as 3.
    return id == 440 ? (v & 0xFF) : v;
}
