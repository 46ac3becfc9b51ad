// The interface entries: each checks its handle, enters the handle's
// environment for the time of the call and turns whatever the engine throws
// into the failure value (memory exhaustion also reaches the error callback).
#include "rich_text.h"

#include "shell/code_page_record.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

int32_t gDragState = 0;

// The native strings of attribute lists handed out (slots 0 and 12).
char gFontNameMb[80];
char gBulletMb[40];

TEEnv* EnvOfText(const TEText* text) {
    return text && text->story && text->story->context ? text->story->context->env : nullptr;
}

template <typename R, typename F> R Guard(TEEnv& env, R fail, F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        TEReportError(env, kTEErrorMemory);
    } catch (...) {
    }
    return fail;
}

template <typename R, typename F> R WithText(TEText* text, R fail, F f) {
    TEEnv* env = EnvOfText(text);
    if (!env)
        return fail;
    TEEntryScope scope(env);
    TEEnterText(*env, *text);
    return Guard(*env, fail, [&] { return f(*env, *text); });
}

template <typename F> int DoText(TEText* text, F f) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        f(env, t);
        return 1;
    });
}

// A style belongs to the sheet of one story, and the story to its text
// object; the sheet is a member of the story.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
TEStory* StoryOfStyle(TEStyle* style) {
    if (!style || !style->sheet)
        return nullptr;
    return reinterpret_cast<TEStory*>(reinterpret_cast<char*>(style->sheet) -
                                      offsetof(TEStory, sheet));
}
#pragma GCC diagnostic pop

template <typename R, typename F> R WithStyle(TEStyle* style, R fail, F f) {
    TEStory* story = StoryOfStyle(style);
    TEEnv* env = story && story->context ? story->context->env : nullptr;
    if (!env)
        return fail;
    TEEntryScope scope(env);
    env->currentContext = story->context;
    env->currentStory = story;
    return Guard(*env, fail, [&] { return f(*env, *story, *style); });
}

template <typename R, typename F> R WithEnv(TEEnv* env, R fail, F f) {
    if (!env)
        return fail;
    TEEntryScope scope(env);
    return Guard(*env, fail, [&] { return f(*env); });
}

// Native bytes to 16-bit units: through the code page when the library
// converts them, else byte for byte. Counts above a unit count are refused.
std::u16string ToUnits(const char* bytes, uint32_t count) {
    std::u16string out;
    if (!bytes || !count)
        return out;
    count = static_cast<uint32_t>(strnlen(bytes, count));
    if (count > 0xFFFF)
        throw std::length_error("native text longer than a conversion takes");
    out.resize(count + 1);
    if (IntlNativeToTextN(reinterpret_cast<WCHAR*>(out.data()), out.size(), bytes,
                          static_cast<WORD>(count)) == 0) {
        out.resize(std::char_traits<char16_t>::length(out.data()));
    } else {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(bytes[i]);
        out.resize(count);
    }
    return out;
}

uint32_t ToNative(char* buffer, uint32_t size, std::u16string_view units) {
    if (!buffer || !size)
        return 0;
    return static_cast<uint32_t>(TEToNative(buffer, size, units.data(), units.size()));
}

// Slots 0 and 12 of a list going out point at native copies.
void ListToNative(TEAttrList& list) {
    auto convert = [&](int n, char* buffer, uint32_t size) {
        TEAttrSlot& slot = list.slot[n];
        if (!slot.value) {
            buffer[0] = 0;
        } else {
            auto* s = reinterpret_cast<const char16_t*>(slot.value);
            ToNative(buffer, size, std::u16string_view(s, std::char_traits<char16_t>::length(s)));
        }
        slot.value = reinterpret_cast<intptr_t>(buffer);
    };
    convert(kTEFontName, gFontNameMb, sizeof gFontNameMb);
    convert(kTEBulletString, gBulletMb, sizeof gBulletMb);
}

// A list coming in, with its native strings held as 16-bit units of 40.
struct InList {
    TEAttrList list;
    char16_t font[40] = {};
    char16_t bullet[40] = {};

    explicit InList(const TEAttrList& source) : list(source) {
        Take(kTEFontName, font);
        Take(kTEBulletString, bullet);
    }
    void Take(int n, char16_t* units) {
        TEAttrSlot& slot = list.slot[n];
        if (slot.kind != kTEKindSet)
            return;
        const char* s = reinterpret_cast<const char*>(slot.value);
        std::u16string u = ToUnits(s, s ? static_cast<uint32_t>(strnlen(s, 39)) : 0);
        size_t k = std::min<size_t>(u.size(), 39);
        std::copy_n(u.data(), k, units);
        units[k] = 0;
        slot.value = reinterpret_cast<intptr_t>(units);
    }
};

void Relayout(TEEnv& env, TEText& text) {
    TETextInvalidateLines(text);
    text.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
    if (text.flags & kTETextActive) {
        TETextLayout(env, text);
        TETextPaintLines(env, text, false);
    }
}

TESpan SelSpan(TEText& text) {
    TESpan span;
    TESel& sel = TETextSelection(text);
    TESpanFromPositions(text.story->text, span, sel.caret, sel.anchor);
    return span;
}

struct SelSpanScope {
    explicit SelSpanScope(TEText& t) : text(t), span(SelSpan(t)) {}
    ~SelSpanScope() { TESpanFree(text.story->text, span); }
    TEText& text;
    TESpan span;
};

} // namespace

// ---- Environment ------------------------------------------------------------------

void TESetRedrawHook(TEEnv* env, TERedrawProc proc) {
    WithEnv(env, 0, [&](TEEnv& e) {
        e.redraw = proc;
        return 1;
    });
}

void TESetEraseHook(TEEnv* env, TEEraseProc proc) {
    WithEnv(env, 0, [&](TEEnv& e) {
        e.erase = proc;
        return 1;
    });
}

void TESetHostValue(TEEnv* env, intptr_t value) {
    WithEnv(env, 0, [&](TEEnv& e) {
        e.hostValue = value;
        return 1;
    });
}

void TESetDefaultAttrs(TEEnv* env, const TEAttrList* list) {
    if (!list)
        return;
    WithEnv(env, 0, [&](TEEnv& e) {
        InList in(*list);
        TEAttrSet set = e.defaultSet->set;
        TEAttrListApply(set, in.list, nullptr);
        set.hash = 0;
        e.defaultSet = e.sets.Replace(e.defaultSet, set);
        return 1;
    });
}

void TEGetDefaultAttrs(TEEnv* env, TEAttrList* list) {
    if (!list)
        return;
    WithEnv(env, 0, [&](TEEnv& e) {
        TEAttrListFill(e.defaultSet->set, *list, kTEKindFromStyle);
        ListToNative(*list);
        return 1;
    });
}

void TEGetPlatform(TEEnv* env, TEPlatformInfo* out) {
    if (!out)
        return;
    WithEnv(env, 0, [&](TEEnv& e) {
        if (e.platform)
            *out = *e.platform;
        return 1;
    });
}

void TESetPlatform(TEEnv* env, const TEPlatformInfo* info) {
    if (!info)
        return;
    WithEnv(env, 0, [&](TEEnv& e) {
        TEPlatformInfo* copy = TEPlatformCopy(*info);
        if (!copy) {
            TEReportError(e, kTEErrorMemory);
            return 0;
        }
        TEPlatformFree(e.platform);
        e.platform = copy;
        e.metrics.valid = false;
        return 1;
    });
}

// ---- Context ----------------------------------------------------------------------------

TEText* TECreateTextMb(TEContext* context, const char* bytes, uint32_t count, intptr_t owner) {
    if (!context || !context->env)
        return nullptr;
    TEEnv& env = *context->env;
    std::u16string units;
    {
        TEEntryScope scope(&env);
        bool ok = Guard(env, false, [&] {
            units = ToUnits(bytes, count);
            return true;
        });
        if (!ok)
            return nullptr;
    }
    TEText* text = TECreateText(context, nullptr, 0, owner);
    if (!text || units.empty())
        return text;
    int read = WithText(text, 0, [&](TEEnv&, TEText& t) {
        TEStoryText& story = t.story->text;
        TEScopedTrackPos at(story, TEStoryStart(story));
        TEMarkupRead(*t.story, *at, units, kTEMarkupStyles, false);
        t.flags &= static_cast<uint8_t>(~kTETextLayoutValid);
        return 1;
    });
    if (!read) {
        TETextEditFree(*text);
        TEDestroyText(text);
        return nullptr;
    }
    return text;
}

// ---- Text content -------------------------------------------------------------------------

int TEReplaceText(TEText* text, int mode, const char16_t* units, uint32_t count) {
    if (count && !units)
        return 0;
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextReplace(env, t, mode, std::u16string_view(units ? units : u"", count));
    });
}

int TEReplaceTextMb(TEText* text, int mode, const char* bytes, uint32_t count) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        std::u16string units = ToUnits(bytes, count);
        TETextReplace(env, t, mode, units);
    });
}

int TETypeChar(TEText* text, uint8_t byte) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextTypeChar(env, t, byte); });
}

int TEInsertBreak(TEText* text, int kind) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextInsertBreak(env, t, kind); });
}

int TEDelete(TEText* text, int kind, int forward) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextDelete(env, t, kind, forward != 0); });
}

int TEClear(TEText* text) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextClear(env, t); });
}

uint32_t TEGetSelTextLength(TEText* text, int mode) {
    return WithText(text, 0u, [&](TEEnv& env, TEText& t) {
        t.lastOp = kTEOpMeasureSel;
        return static_cast<uint32_t>(TETextSelString(env, t, mode).size());
    });
}

uint32_t TEGetSelText(TEText* text, int mode, char16_t* buffer, uint32_t capacity) {
    if (!buffer)
        return 0;
    return WithText(text, 0u, [&](TEEnv& env, TEText& t) {
        std::u16string s = TETextSelString(env, t, mode);
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), capacity));
        std::copy_n(s.data(), n, buffer);
        t.lastOp = kTEOpCopySel;
        return n;
    });
}

uint32_t TEGetSelTextMb(TEText* text, int mode, char* buffer, uint32_t size, uint32_t n) {
    if (!buffer || !size)
        return 0;
    return WithText(text, 0u, [&](TEEnv& env, TEText& t) {
        std::u16string s = TETextSelString(env, t, mode);
        s.resize(std::min<size_t>(s.size(), n));
        t.lastOp = kTEOpCopySel;
        return ToNative(buffer, size, s);
    });
}

uint32_t TEGetTextLength(TEText* text) {
    return WithText(text, 0u, [&](TEEnv& env, TEText& t) {
        return static_cast<uint32_t>(TETextString(env, t).size());
    });
}

uint32_t TEGetText(TEText* text, char16_t* buffer, uint32_t capacity) {
    if (!buffer)
        return 0;
    return WithText(text, 0u, [&](TEEnv& env, TEText& t) {
        std::u16string s = TETextString(env, t);
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), capacity));
        std::copy_n(s.data(), n, buffer);
        return n;
    });
}

// ---- Selection and caret ----------------------------------------------------------------------

int TESelectUnit(TEText* text, int kind, int which, int mode) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        return TETextSelectUnit(env, t, kind, which, mode);
    });
}

int TEExtendSel(TEText* text, int kind, int forward) {
    return DoText(text,
                  [&](TEEnv& env, TEText& t) { TETextExtendSel(env, t, kind, forward != 0); });
}

int TEOrientSel(TEText* text, int how) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextOrientSel(env, t, how); });
}

int TEMoveCaret(TEText* text, int kind, int forward, int collapse) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        return TETextMoveCaret(env, t, kind, forward != 0, collapse != 0);
    });
}

int TEMoveCaretToPoint(TEText* text, int kind, POINT point) {
    return DoText(text,
                  [&](TEEnv& env, TEText& t) { TETextMoveCaretToPoint(env, t, kind, point); });
}

int TESelectAtPoint(TEText* text, int kind, POINT point, int start) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        return TETextSelectAtPoint(env, t, kind, point, start);
    });
}

int TEHitBullet(TEText* text, POINT point) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) { return TETextHitBullet(env, t, point); });
}

int TEIsSelEmpty(TEText* text) {
    return WithText(text, 0,
                    [&](TEEnv&, TEText& t) { return TESelIsEmpty(TETextSelection(t)) ? 1 : 0; });
}

int TESelUnitCount(TEText* text, int kind) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        TETextLayout(env, t);
        return TESelCountUnits(TETextSelection(t), kind);
    });
}

int TEGetSelAtUnitStart(TEText* text, int kind) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        TETextLayout(env, t);
        return TESelAtUnitStart(TETextSelection(t), kind);
    });
}

int TEGetSelAtUnitEnd(TEText* text, int kind, int nextStart) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        TETextLayout(env, t);
        return TESelAtUnitEnd(TETextSelection(t), kind, nextStart != 0);
    });
}

int TEPushSel(TEText* text) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextPushSel(env, t); });
}

int TEPopSel(TEText* text) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextPopSel(env, t); });
}

int TESwapSel(TEText* text) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) { return TETextSwapSel(env, t); });
}

int TEGetInsertMode(TEText* text) {
    return WithText(text, 0, [&](TEEnv&, TEText& t) { return TETextSelection(t).insertMode; });
}

int TESetInsertMode(TEText* text, int mode) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextSetInsertMode(env, t, mode ? 1 : 0); });
}

int TEShowCaret(TEText* text, int flag) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextShowCaret(env, t, flag); });
}

int TEActivate(TEText* text) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextActivate(env, t); });
}

int TEDeactivate(TEText* text) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextDeactivate(env, t); });
}

int TEIsActive(TEText* text) {
    return WithText(text, 0, [&](TEEnv&, TEText& t) { return (t.flags & kTETextActive) ? 1 : 0; });
}

int TEGetCaretLevel(TEText* text) {
    return WithText(text, 1, [&](TEEnv& env, TEText& t) { return TETextCaretLevel(env, t); });
}

// ---- Attributes and styles
// -----------------------------------------------------------------------

int TEGetSelAttrs(TEText* text, int n, TEAttrList* list) {
    if (!list)
        return 0;
    return WithText(text, 0, [&](TEEnv&, TEText& t) {
        SelSpanScope s(t);
        TESpanGetAttrs(s.span, n, *list);
        ListToNative(*list);
        return 1;
    });
}

int TESetSelAttrs(TEText* text, int kind, const TEAttrList* list) {
    if (!list)
        return 0;
    return DoText(text, [&](TEEnv& env, TEText& t) {
        InList in(*list);
        TETextSetSelAttrs(env, t, kind, in.list);
    });
}

int TEScaleFontSize(TEText* text, const TEAttrList* list, int32_t percent, int up) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TEAttrList none{};
        InList in(list ? *list : none);
        TEStoryText& story = t.story->text;
        TESel& sel = TETextSelection(t);
        // A caret scales every run of the text.
        TEPos from = TESelIsEmpty(sel) ? TEStoryStart(story) : TESelEarlier(sel);
        TEPos to = TESelIsEmpty(sel) ? TEPos(story.end) : TESelLater(sel);
        if (TEScaleRangeAttrs(story, from, to, &in.list, percent, up != 0))
            Relayout(env, t);
        t.lastOp = kTEOpSetAttrs;
    });
}

int TEGetTypingAttrs(TEText* text, TEAttrList* list) {
    if (!list)
        return 0;
    return WithText(text, 0, [&](TEEnv&, TEText& t) {
        if (!t.typing)
            return 0;
        *list = t.typing->list;
        ListToNative(*list);
        return 1;
    });
}

int TETypingTakesNextAttrs(TEText* text) {
    return WithText(text, 0, [&](TEEnv&, TEText& t) {
        SelSpanScope s(t);
        bool flag = t.lastOp == kTEOpType || t.lastOp == kTEOpBreak || t.lastOp == kTEOpReplace;
        return TESpanTakesNextAttrs(t.story->text, s.span, flag) ? 1 : 0;
    });
}

int TEGetSelRangeCount(TEText* text) {
    return WithText(text, 0, [&](TEEnv&, TEText& t) {
        SelSpanScope s(t);
        return TESpanAttrBoundaries(s.span);
    });
}

TEStyle* TEGetSelStyle(TEText* text, int* count) {
    return WithText(text, static_cast<TEStyle*>(nullptr), [&](TEEnv&, TEText& t) {
        SelSpanScope s(t);
        return TESpanStyleChanges(s.span, count);
    });
}

TEStyle* TEGetSelNthStyle(TEText* text, int n) {
    return WithText(text, static_cast<TEStyle*>(nullptr), [&](TEEnv&, TEText& t) {
        SelSpanScope s(t);
        return TESpanNthStyle(s.span, n);
    });
}

int TEApplyStyle(TEText* text, TEStyle* style, int kind) {
    if (!style)
        return 0;
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextApplyStyle(env, t, style, kind); });
}

int TEShiftLevel(TEText* text, int direction) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextShiftLevel(env, t, direction); });
}

int TEAllLocalAttrsOn(TEText* text) {
    return WithText(text, 1, [&](TEEnv&, TEText& t) {
        return std::all_of(std::begin(t.switches), std::end(t.switches),
                           [](int32_t v) { return v != 0; })
                   ? 1
                   : 0;
    });
}

int TESetLocalAttrSwitches(TEText* text, const int32_t* values) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextSetLocalAttrSwitches(env, t, values); });
}

TEStyle* TEDefineStyle(TEText* text, const char* name, TEStyle* base) {
    return WithText(text, static_cast<TEStyle*>(nullptr), [&](TEEnv&, TEText& t) {
        std::u16string units = ToUnits(name, name ? static_cast<uint32_t>(strnlen(name, 200)) : 0);
        if (units.size() > kTEStyleNameMax)
            units.resize(kTEStyleNameMax);
        return t.story->sheet.Define(units, base);
    });
}

TEStyle* TEFindStyle(TEText* text, const char16_t* name, uint32_t count) {
    return WithText(text, static_cast<TEStyle*>(nullptr), [&](TEEnv&, TEText& t) {
        return t.story->sheet.Find(std::u16string_view(name ? name : u"", name ? count : 0));
    });
}

TEStyle* TEFindStyleMb(TEText* text, const char* name, uint32_t bytes) {
    return WithText(text, static_cast<TEStyle*>(nullptr),
                    [&](TEEnv&, TEText& t) { return t.story->sheet.Find(ToUnits(name, bytes)); });
}

uint32_t TEGetStyleSheetLength(TEText* text) {
    return WithText(text, 0u, [&](TEEnv&, TEText& t) {
        return static_cast<uint32_t>(t.story->sheet.TextLength());
    });
}

uint32_t TEGetStyleSheetMb(TEText* text, char* buffer, uint32_t size) {
    return WithText(text, 0u, [&](TEEnv&, TEText& t) {
        return ToNative(buffer, size, t.story->sheet.Write());
    });
}

int TESetStyleSheetMb(TEText* text, const char* bytes, uint32_t count) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        bool ok = t.story->sheet.Read(ToUnits(bytes, count));
        Relayout(env, t);
        return ok ? 1 : 0;
    });
}

int TECopyStyleSheet(TEText* text, TEText* source) {
    if (!source || !source->story)
        return 0;
    return DoText(text, [&](TEEnv& env, TEText& t) {
        t.story->sheet.CopyFrom(source->story->sheet);
        Relayout(env, t);
    });
}

namespace {

void StyleChanged(TEEnv& env, TEStory& story) {
    if (story.owner) {
        TEEnterText(env, *story.owner);
        Relayout(env, *story.owner);
        story.owner->lastOp = kTEOpChangeStyle;
    }
}

} // namespace

int TEGetStyleAttrs(TEStyle* style, TEAttrList* list) {
    if (!list)
        return 0;
    return WithStyle(style, 0, [&](TEEnv&, TEStory& story, TEStyle& s) {
        story.sheet.GetAttrs(&s, *list);
        ListToNative(*list);
        return 1;
    });
}

int TESetStyleAttrs(TEStyle* style, const TEAttrList* list) {
    if (!list)
        return 0;
    return WithStyle(style, 0, [&](TEEnv& env, TEStory& story, TEStyle& s) {
        InList in(*list);
        story.sheet.SetAttrs(&s, in.list);
        StyleChanged(env, story);
        return 1;
    });
}

int TEGetStyleAttr(TEStyle* style, intptr_t* value, int n) {
    if (!value || n < 0 || n >= kTEAttrCount)
        return 0;
    return WithStyle(style, 0, [&](TEEnv&, TEStory& story, TEStyle& s) {
        *value = story.sheet.GetAttr(&s, n);
        return 1;
    });
}

int TESetStyleAttr(TEStyle* style, intptr_t value, int n) {
    if (n < 0 || n >= kTEAttrCount)
        return 0;
    return WithStyle(style, 0, [&](TEEnv& env, TEStory& story, TEStyle& s) {
        story.sheet.SetAttr(&s, value, n);
        StyleChanged(env, story);
        return 1;
    });
}

uint32_t TEGetStyleNameMb(TEStyle* style, char* buffer, uint32_t size) {
    if (buffer && size)
        buffer[0] = 0;
    return WithStyle(style, 0u, [&](TEEnv&, TEStory&, TEStyle& s) {
        if (!s.named)
            return 0u;
        return ToNative(buffer, size, s.name);
    });
}

int TEDeleteStyle(TEStyle* style) {
    return WithStyle(style, 0, [&](TEEnv& env, TEStory& story, TEStyle& s) {
        if (!s.named)
            return 0;
        story.sheet.Delete(&s);
        StyleChanged(env, story);
        return 1;
    });
}

// ---- Frame, layout and drawing -----------------------------------------------------------------

int TEGetBounds(TEText* text, RECT* out) {
    if (!out)
        return 0;
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        *out = TETextBounds(env, t);
        return 1;
    });
}

int TEDraw(TEText* text, int flag) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextDraw(env, t, flag); });
}

int TEEnumLines(TEText* text, int start, int forward, TELineEnumProc proc, void* data) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextEnumLines(env, t, start, forward != 0, proc, data);
    });
}

uint32_t TEGetLayoutInfo(TEText* text, uint8_t* record) {
    if (!record)
        return 0;
    return WithText(text, 0u,
                    [&](TEEnv& env, TEText& t) { return TETextLayoutInfo(env, t, record); });
}

uint32_t TEGetLayoutInfoSize(TEText* text) {
    return WithText(text, 0u,
                    [&](TEEnv& env, TEText& t) { return TETextLayoutInfo(env, t, nullptr); });
}

int TEGetAnchorPoint(TEText* text, POINT* out) {
    if (!out)
        return 0;
    return WithText(text, 0, [&](TEEnv&, TEText& t) {
        *out = TEGetAnchorPoint(t.frame);
        return 1;
    });
}

int TESetAnchorPoint(TEText* text, POINT point) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextSetAnchorPoint(env, t, point);
        t.lastOp = kTEOpAnchorPoint;
    });
}

int32_t TEGetHAnchor(TEText* text) {
    return WithText(text, 1, [&](TEEnv&, TEText& t) { return TEGetHAnchor(t.frame); });
}

int TESetHAnchor(TEText* text, int32_t anchoring) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextSetHAnchor(env, t, anchoring);
        t.lastOp = kTEOpHAnchor;
    });
}

int32_t TEGetVAnchor(TEText* text) {
    return WithText(text, 0, [&](TEEnv&, TEText& t) { return TEGetVAnchor(t.frame); });
}

int TESetVAnchor(TEText* text, int32_t anchoring) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextSetVAnchor(env, t, anchoring);
        t.lastOp = kTEOpVAnchor;
    });
}

int16_t TEGetMinWidth(TEText* text) {
    return WithText(text, static_cast<int16_t>(0), [&](TEEnv&, TEText& t) { return t.minWidth; });
}

int TESetMinWidth(TEText* text, int16_t width) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextSetMinWidth(env, t, width); });
}

int16_t TEGetRotation(TEText* text) {
    return WithText(text, static_cast<int16_t>(0),
                    [&](TEEnv&, TEText& t) { return TETextGetRotation(t); });
}

int TESetRotation(TEText* text, int16_t angle) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextSetRotation(env, t, angle);
        t.lastOp = kTEOpRotation;
    });
}

int32_t TEGetHostLong(TEText* text) {
    return WithText(text, 0, [&](TEEnv&, TEText& t) { return TETextGetHostLong(t); });
}

int TESetHostLong(TEText* text, int32_t value) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextSetHostLong(env, t, value);
        t.lastOp = kTEOpHostLong;
    });
}

void* TEGetPathText(TEText* text) {
    return WithText(text, static_cast<void*>(nullptr),
                    [&](TEEnv&, TEText& t) { return t.pathText; });
}

int TESetPathText(TEText* text, void* pathText) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        TETextSetPathText(env, t, pathText);
        t.lastOp = kTEOpPathText;
    });
}

uint32_t TEGetBackColor(TEText* text) {
    return WithText(text, 0u, [&](TEEnv&, TEText& t) { return TETextGetBackColor(t); });
}

int TESetBackColor(TEText* text, uint32_t colour) {
    return DoText(text, [&](TEEnv&, TEText& t) { TETextSetBackColor(t, colour); });
}

int TESetWordWrap(TEText* text, int on) {
    return DoText(text, [&](TEEnv& env, TEText& t) {
        int32_t value = on ? 1 : 0;
        if (t.wordWrap != value) {
            t.wordWrap = value;
            Relayout(env, t);
        }
    });
}

int TEGetWordWrap(TEText* text) {
    return text ? text->wordWrap : 0;
}

int16_t TEGetLayoutWord(TEText* text) {
    return WithText(text, static_cast<int16_t>(0), [&](TEEnv&, TEText& t) { return t.layoutWord; });
}

int TESetLayoutWord(TEText* text, int16_t value) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextSetLayoutWord(env, t, value); });
}

int16_t TEGetHostWord(TEText* text) {
    return WithText(text, static_cast<int16_t>(0), [&](TEEnv&, TEText& t) { return t.hostWord; });
}

int TESetHostWord(TEText* text, int16_t value) {
    return DoText(text, [&](TEEnv&, TEText& t) { t.hostWord = value; });
}

int32_t TEGetHostInt(TEText* text) {
    return WithText(text, 0, [&](TEEnv&, TEText& t) {
        return static_cast<int32_t>(static_cast<int16_t>(t.hostValue & 0xFFFF));
    });
}

int TESetHostInt(TEText* text, int32_t value) {
    return DoText(text, [&](TEEnv&, TEText& t) { t.hostValue = value; });
}

// ---- Paragraph drag state ----------------------------------------------------------------------

int32_t TEGetDragState() {
    return gDragState;
}

void TESetDragState(TEText*, int32_t state) {
    gDragState = state;
}

int TEBeginParaDrag(TEText* text, POINT point, int mode, TEStyle* firstLevel) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) {
        return TETextBeginParaDrag(env, t, point, mode, firstLevel);
    });
}

int TETrackParaDrag(TEText* text, POINT point) {
    return DoText(text, [&](TEEnv& env, TEText& t) { TETextTrackParaDrag(env, t, point); });
}

int TEDropParaDrag(TEText* text) {
    return WithText(text, 0, [&](TEEnv& env, TEText& t) { return TETextDropParaDrag(env, t); });
}
