// The text service functions other modules call instead of sending text
// messages themselves, and the live-link property (18) of a text block.
//
// Every function checks that the object is text and answers 0 otherwise.
// The link service of this system never hands out a link, so a link
// record is made and freed again at once; the messages keep the shape the
// callers rely on.
#include "text/objects/text_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"

#include "text/objects/clip_text.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/memory_manager.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Turns plain calls into the messages or engine calls that act on a text block. The text setters
// and getters send messages; the level inserters and the copy functions work on the engine
// directly, so they have to count the change and report it themselves. A link is a heap record
// held by a property: TBLinkMsg creates and queries it, TBLinkPropProc frees or clones it along
// with its object, and TBLinkCallback takes data and closing events. g_savedViewState is the tool
// state that TBSuppressText replaced, one value shared by all contexts.
WORD g_savedViewState = 0;
constexpr int kMessageSize = 4096;

bool isText(GRObject* object) {
    return object && GRIsText(object);
}

// Wider than isText: an object of a kind derived from the text block passes too. Its callers
// address their message to GR_CLASS_TEXTBLOCK explicitly rather than to the object's own class.
bool isClass14(GRObject* object) {
    return object && (isText(object) || GRIsKindOf(object, GR_CLASS_TEXTBLOCK));
}

// The whole length of the text with its markup: TBGetTextLength answers
// only 16 bits of it, but GRM_GETTEXT and GRM_GETTEXTW copy all of it.
uint32_t fullTextLength(GRObject* object) {
    // Mode 1 has to match the mode the copy functions pass to TBGetText and TBGetTextW, or the
    // buffer would be sized for a different form of the text.
    return static_cast<uint32_t>(GRSendToClass(GRM_GETTEXTLEN, object, GR_CLASS_TEXTBLOCK, 1, 0));
}

// Common body of the four level functions, which differ only in `append` and in the engine call
// passed as `insert`. It answers 0 without an engine and 1 after the insertion. A level outside 1
// to 5 is handed back with the text untouched, so level 7 answers 7; callers must compare with 1
// rather than test for nonzero.
int insertLevel(GRObject* object, int level, bool append,
                const std::function<void(TEText*)>& insert) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    if (level < 1 || level > 5)
        return level;
    // Appending first moves the caret to the end of the text; otherwise the insertion goes to the
    // selection as it stands.
    if (append)
        TEMoveCaret(tb->text, 7, 1, 1);
    insert(tb->text);
    // Levels count from 1 but the styles are indexed from 0, so level 3 uses index 2. The style is
    // applied after the insertion so that it covers the new text.
    TEStyle* style = TBEnsureLevelStyle(tb, level - 1);
    if (style)
        TEApplyStyle(tb->text, style, 5);
    ++tb->changes;
    tb->modified = 1;
    GRSetChanged(object->context, object, 1);
    return 1;
}

TBLinkRec* linkOf(GRObject* object) {
    return reinterpret_cast<TBLinkRec*>(GRPropGet(object, TB_PROP_LINK));
}

// The record comes from the heap of the object's context and must go back through MMHeapFree. The
// caller owns it until TBLinkSetProp stores it. The owner is filled in here because TBLinkCallback
// receives just the record and finds the object through it.
TBLinkRec* newLink(GRObject* object) {
    auto* rec = static_cast<TBLinkRec*>(MMHeapAlloc(object->context->heap, sizeof(TBLinkRec), 1));
    if (rec)
        rec->owner = object;
    return rec;
}

// Tells the user that a link could not be brought up to date.
void reportStaleLink() {
    // The buffer starts zeroed, so it is still a terminated, empty string if no message could be
    // loaded.
    std::vector<char> text(kMessageSize, '\0');
    ErrLoadMessage(ErrResourceModule(), TB_ERR_LINK_UPDATE, text.data(), kMessageSize);
    MessageBoxA(AppMainWindow(), text.data(), nullptr, 0);
}

} // namespace

int TBTextSuppressed(const GRContext* context) {
    return context && context->view && context->view->toolState == TB_VIEW_SUPPRESS ? 1 : 0;
}

void TBSuppressText(GRContext* context, int on) {
    if (context == nullptr || context->view == nullptr)
        return;
    if (on) {
        // The state is saved only on the way into suppression. A second call with `on` would
        // otherwise save TB_VIEW_SUPPRESS itself, and switching off would restore that. Calls do
        // not nest: one call to switch off undoes any number of calls to switch on.
        if (context->view->toolState != TB_VIEW_SUPPRESS)
            g_savedViewState = context->view->toolState;
        context->view->toolState = TB_VIEW_SUPPRESS;
    } else if (context->view->toolState == TB_VIEW_SUPPRESS) {
        context->view->toolState = g_savedViewState;
    }
}

int TBSetText(GRObject* object, const char* text, uint32_t length) {
    if (!isClass14(object))
        return 0;
    GRSetChanged(object->context, object, 1);
    return static_cast<int>(GRSendToClass(GRM_SETTEXT, object, GR_CLASS_TEXTBLOCK,
                                          reinterpret_cast<GRParam>(text), length));
}

// The length shares its message parameter with flags in the upper half, so it must not exceed
// 0xFFFF; TBLinkCallback cuts its count for this reason.
int TBSetTextW(GRObject* object, const char16_t* text, uint32_t length) {
    if (!isText(object))
        return 0;
    GRSetChanged(object->context, object, 1);
    return static_cast<int>(
        GRObjSendMsg(GRM_SETTEXTW, object, reinterpret_cast<GRParam>(text), length));
}

// No buffer size goes along with the message, so the caller must size the buffer from the text
// length in the same mode.
uint32_t TBGetText(GRObject* object, char* buffer, int mode) {
    if (!isClass14(object))
        return 0;
    return static_cast<uint32_t>(GRSendToClass(GRM_GETTEXT, object, GR_CLASS_TEXTBLOCK,
                                               reinterpret_cast<GRParam>(buffer), mode));
}

WORD TBGetTextLength(GRObject* object, int mode) {
    if (!isClass14(object))
        return 0;
    // The cast keeps the low 16 bits: a length of 70000 comes back as 4464.
    return static_cast<WORD>(GRSendToClass(GRM_GETTEXTLEN, object, GR_CLASS_TEXTBLOCK, mode, 0));
}

uint32_t TBGetTextW(GRObject* object, char16_t* buffer, int mode) {
    if (!isClass14(object))
        return 0;
    return static_cast<uint32_t>(GRSendToClass(GRM_GETTEXTW, object, GR_CLASS_TEXTBLOCK,
                                               reinterpret_cast<GRParam>(buffer), mode));
}

int TBCopyText(GRObject* source, GRObject* target) {
    TEText* to = TBGetEngine(target);
    if (!isText(source) || !isText(target) || to == nullptr)
        return 0;
    uint32_t n = fullTextLength(source);
    // Two bytes per unit leave room for double-byte native characters, and two more for the end: a
    // length of 10 gets 22 bytes. The zero fill also ends the string for strlen below.
    std::vector<char> buffer(size_t(n) * 2 + 2, '\0');
    TBGetText(source, buffer.data(), 1);
    // Selecting the whole text makes the replacement swap out everything instead of inserting at
    // the caret.
    TESelectUnit(to, 7, 1, 0);
    // The engine refuses native text longer than it converts at once; the
    // target then keeps its text.
    if (!TEReplaceTextMb(to, 0, buffer.data(), static_cast<uint32_t>(std::strlen(buffer.data()))))
        return 0;
    TEMoveCaret(to, 7, 1, 1);
    if (GRClassTextBlock* tb = TBOf(target))
        ++tb->changes;
    GRSetChanged(target->context, target, 0);
    return 1;
}

int TBCopyTextW(GRObject* source, GRObject* target) {
    TEText* to = TBGetEngine(target);
    if (!isText(source) || !isText(target) || to == nullptr)
        return 0;
    uint32_t n = fullTextLength(source);
    std::u16string buffer(n, u'\0');
    // The buffer is cut to the number of units actually written, so no trailing zeros reach the
    // target as text.
    buffer.resize(TBGetTextW(source, buffer.data(), 1));
    TESelectUnit(to, 7, 1, 0);
    if (!TEReplaceText(to, 0, buffer.data(), static_cast<uint32_t>(buffer.size())))
        return 0;
    TEMoveCaret(to, 7, 1, 1);
    if (GRClassTextBlock* tb = TBOf(target))
        ++tb->changes;
    GRSetChanged(target->context, target, 0);
    return 1;
}

// An object that is not text also answers 0, so 0 alone does not prove that there are characters;
// the queries below share this.
int TBIsEmpty(GRObject* object) {
    return isText(object) ? static_cast<int>(GRObjSendMsg(GRM_ISEMPTY, object, 0, 0)) : 0;
}

int TBSelState(GRObject* object) {
    return isText(object) ? static_cast<int>(GRObjSendMsg(GRM_SELSTATE, object, 0, 0)) : 0;
}

int TBIsSelEmptyMsg(GRObject* object) {
    return isText(object) ? static_cast<int>(GRObjSendMsg(GRM_SELEMPTY, object, 0, 0)) : 0;
}

int TBCaretLevel(GRObject* object) {
    return isText(object) ? static_cast<int>(GRObjSendMsg(GRM_CARETLEVEL, object, 0, 0)) : 0;
}

int TBGetEngine(GRObject* object, TEText** out, DWORD flags) {
    if (!isText(object))
        return 0;
    // The flags travel in the upper half of the last parameter: flags of 1 are sent as 0x10000.
    // The answer is narrowed to a signed 16-bit value.
    return static_cast<int16_t>(GRObjSendMsg(GRM_GETENGINE, object, reinterpret_cast<GRParam>(out),
                                             static_cast<GRParam>(flags) << 16));
}

int TBInsertLevelText(GRObject* object, const char* text, uint32_t count, int level) {
    if (!isText(object))
        return 0;
    return insertLevel(object, level, false,
                       [&](TEText* t) { TEReplaceTextMb(t, kTEReplacePlain, text, count); });
}

int TBInsertLevelTextW(GRObject* object, const char16_t* text, uint32_t count, int level) {
    if (!isText(object))
        return 0;
    return insertLevel(object, level, false,
                       [&](TEText* t) { TEReplaceText(t, kTEReplacePlain, text, count); });
}

int TBAppendLevelText(GRObject* object, const char* text, uint32_t count, int level) {
    if (!isText(object))
        return 0;
    return insertLevel(object, level, true,
                       [&](TEText* t) { TEReplaceTextMb(t, kTEReplacePlain, text, count); });
}

int TBAppendLevelTextW(GRObject* object, const char16_t* text, uint32_t count, int level) {
    if (!isText(object))
        return 0;
    return insertLevel(object, level, true,
                       [&](TEText* t) { TEReplaceText(t, kTEReplacePlain, text, count); });
}

int TBSetModified(GRObject* object, int value) {
    GRClassTextBlock* tb = isText(object) ? TBOf(object) : nullptr;
    if (tb == nullptr)
        return 0;
    // The answer tells whether the value was stored; it is not the previous value.
    tb->modified = value;
    return 1;
}

int TBIsModified(GRObject* object) {
    GRClassTextBlock* tb = isText(object) ? TBOf(object) : nullptr;
    return tb ? tb->modified : 0;
}

int TBRefreshLevelStyles(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr)
        return 0;
    TBFindLevelStyles(tb);
    return 1;
}

// The address points into the object's own data and is valid only while that data lives. Entries
// can be null, so check each before use.
TEStyle** TBLevelStylesAddr(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    return tb ? tb->levels : nullptr;
}

int TBHasSelection(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    // A selection counts only during editing; one left in the engine of a block that is not being
    // edited answers 0.
    return tb && tb->text && (tb->state & TB_STATE_EDITING) && !TEIsSelEmpty(tb->text) ? 1 : 0;
}

int TBSetWrapMode(GRObject* object, int value) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    // The frame is collapsed and refitted while the old wrap mode is still in force. The bounds
    // are measured only afterwards, because they become the new wrap width.
    TBCollapseFrame(object);
    TBFitFrame(object->context, object);
    tb->wrapMode = value;
    ++tb->changes;
    RECT r{};
    TEGetBounds(tb->text, &r);
    tb->wrapWidth = r.right - r.left;
    // The engine takes a 16-bit width: 40000 is passed as 32767, while wrapWidth keeps the full
    // 40000.
    TESetMinWidth(tb->text, static_cast<int16_t>(std::clamp<LONG>(tb->wrapWidth, 0, 0x7FFF)));
    return 1;
}

// ---- The live-link property ----

void TBLinkSetProp(GRObject* object, TBLinkRec* rec) {
    GRPropSet(object, TB_PROP_LINK, reinterpret_cast<GRParam>(rec));
    // The handler ties the record to the object's life: without it, freeing the object would not
    // free the record, and a copied object would get no link of its own.
    GRPropSetHandler(object, TB_PROP_LINK, TBLinkPropProc);
}

// `remove` is 0 when the object's data is being freed and the property goes with it, and 1 when
// the object lives on and must lose the property too.
void TBLinkClose(GRObject* object, int remove) {
    TBLinkRec* rec = linkOf(object);
    if (rec) {
        // The handle is closed before the record is freed, since the service may hold the record
        // as its callback argument.
        if (rec->handle)
            AppLinkClose(rec->handle);
        MMHeapFree(rec);
    }
    if (remove) {
        // The record is gone: the handler must not see it again.
        GRPropSetHandler(object, TB_PROP_LINK, nullptr);
        GRPropRemove(object, TB_PROP_LINK);
    }
}

GRParam TBLinkPropProc(UINT message, GRContext*, GRObject* object, GRParam p1, GRParam) {
    switch (message & 0xFFFF) {
    case GRM_FREEDATA:
        TBLinkClose(object, 0);
        return 0;
    case GRM_COPYPROP: {
        auto* clone = reinterpret_cast<GRObject*>(p1);
        TBLinkRec* rec = linkOf(object);
        // A clone that already has a link keeps it; overwriting the property would lose track of
        // its record.
        if (clone == nullptr || rec == nullptr || GRPropHas(clone, TB_PROP_LINK))
            return 0;
        TBLinkRec* copy = newLink(clone);
        if (copy == nullptr)
            return 0;
        // The clone gets a duplicated handle, because each record closes its own handle in
        // TBLinkClose.
        copy->handle = AppLinkDuplicate(rec->handle);
        copy->status = rec->status;
        TBLinkSetProp(clone, copy);
        return 1;
    }
    default:
        return 0;
    }
}

// The record is looked up once, before the switch, and is null when the object has no link. The
// meaning of p1 and p2, and of the answer, changes with the message.
GRParam TBLinkMsg(UINT message, GRObject* object, GRParam p1, GRParam p2) {
    TBLinkRec* rec = linkOf(object);
    switch (message) {
    case 68:
        if (rec) {
            // A nonzero p1 becomes the handle of the existing record; zero drops the link
            // altogether.
            if (p1)
                rec->handle = reinterpret_cast<void*>(p1);
            else
                TBLinkClose(object, 1);
        }
        return 0;
    case 69:
        // p1 selects the question: 1 asks whether there is a link record, 2 asks for its handle.
        if (rec && p1 == 1)
            return 1;
        if (rec && p1 == 2)
            return reinterpret_cast<GRParam>(rec->handle);
        return 0;
    case 70: {
        TBLinkRec* fresh = newLink(object);
        if (fresh == nullptr)
            return 1;
        // The status starts at 1 and drops to 0 once TBLinkCallback has put received data into the
        // text.
        fresh->status = 1;
        fresh->handle =
            AppLinkCreateSource(fresh, reinterpret_cast<void*>(&TBLinkCallback), nullptr);
        if (fresh->handle)
            TBLinkSetProp(object, fresh);
        else
            MMHeapFree(fresh);
        // The answer is 1 even if no link was made; message 69 tells whether there is one.
        return 1;
    }
    case 71: {
        if (rec == nullptr || p1 == 0)
            return 0;
        // An upper half of 10 or more in p2 asks for the four-byte token, anything lower for the
        // name: 0xA0000 gets the token, 0x90000 the name. The answer is the number of bytes put
        // into the caller's buffer.
        if (static_cast<DWORD>(p2) > 0x9FFFF) {
            DWORD token = AppLinkGetToken(rec->handle);
            if (token == 0)
                return 0;
            std::memcpy(reinterpret_cast<void*>(p1), &token, 4);
            return 4;
        }
        char a[256] = {}, b[256] = {}, c[256] = {};
        if (!AppLinkGetNames(rec->handle, a, b, c))
            return 0;
        char* out = reinterpret_cast<char*>(p1);
        // The caller's buffer must hold 257 bytes, the exact length that message 72 accepts when
        // the name is handed back.
        std::memset(out, 0, 257);
        if (!AppLinkFormatName(out, a, b, c))
            return 0;
        out[255] = '\0';
        return 257;
    }
    case 72: {
        const char* block = reinterpret_cast<const char*>(p1);
        WORD length = static_cast<WORD>(p2 & 0xFFFF);
        if (block == nullptr || (p2 >> 16) != 0 || length != 257 || block[0] == 0)
            return 0;
        // The block need not be terminated, so at most 255 characters are taken, the same limit
        // message 71 sets by ending the name at index 255.
        std::string name(block, strnlen(block, 255));
        std::vector<char> a(256), b(256), c(256);
        if (!AppLinkParseName(name.c_str(), a.data(), b.data(), c.data()))
            return 0;
        TBLinkRec* fresh = newLink(object);
        if (fresh == nullptr)
            return 0;
        // AppLinkConnect only reports success, so the record's own address serves as the nonzero
        // handle that marks a connection.
        fresh->handle = AppLinkConnect(fresh, a.data(), b.data(), c.data()) ? fresh : nullptr;
        if (fresh->handle)
            TBLinkSetProp(object, fresh);
        else
            MMHeapFree(fresh);
        return 0;
    }
    case 145:
        return rec && rec->handle && AppLinkQueryState(rec->handle) ? 1 : 0;
    case 146:
        return rec && AppLinkQueryKind(rec->handle, static_cast<int>(p1)) ? 1 : 0;
    case 1003:
        if (rec == nullptr || rec->handle == nullptr)
            return 0;
        // The update is tried only on a connected link. If either step fails, the user gets a
        // message box; without a record or handle the message answers 0 silently.
        if (AppLinkIsConnected(rec->handle) && AppLinkUpdateNow(rec->handle))
            return 1;
        reportStaleLink();
        return 0;
    default: // 127: no link has a handle to list
        return 0;
    }
}

int TBLinkCallback(int event, int, void* record, int kind, const void* data) {
    auto* rec = static_cast<TBLinkRec*>(record);
    if (rec == nullptr || rec->owner == nullptr)
        return 0;
    GRObject* owner = rec->owner;
    if (event == TB_LINK_EVENT_DATA && kind == 1 && data) {
        // The received text is plain, so it is turned into markup before it is set. The result is
        // a separate allocation that has to be released with MMFree.
        WCHAR* markup = ClipPlainToRichText(static_cast<const char*>(data), 1, 0);
        if (markup == nullptr)
            return 0;
        // A longer count would reach the flag half of the replace message;
        // the engine keeps no more units than this anyway.
        uint32_t n = static_cast<uint32_t>(std::char_traits<char16_t>::length(markup));
        TBSetTextW(owner, markup, std::min<uint32_t>(n, 0xFFFF));
        MMFree(markup);
        GRObjChanged(owner);
        ViewInvalidate(owner->context, owner);
        GRNotifyView(owner->context, TB_NOTIFY_LINK_DATA, 0, owner);
        rec->status = 0;
    } else if (event == TB_LINK_EVENT_CLOSED) {
        // The service has closed the link already.
        rec->handle = nullptr;
        // With the handle already null, TBLinkClose skips AppLinkClose and only frees the record
        // and removes the property. The record must not be touched after this.
        TBLinkClose(owner, 1);
    }
    return 0;
}

// Replaces both cached rectangles with `rect` when the cached bounds reach past it on some side
// and are at least minHeight tall. With a cache from 50 down to 0 and a rect from 40 down to 0, a
// minHeight of 30 takes the rect, while 60 leaves everything alone. The answer tells whether they
// were replaced.
int TBGrowBoundsCache(GRObject* object, const GRRect* rect, int flag, int32_t minHeight) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || rect == nullptr || !flag)
        return 0;
    const GRRect& c = tb->boundsCache;
    bool outside = c.left < rect->left || c.right > rect->right || c.top > rect->top ||
                   c.bottom < rect->bottom;
    if (!outside || c.top - c.bottom < minHeight)
        return 0;
    // `c` refers to this same field, so its comparisons have to be finished before the assignment.
    tb->boundsCache = *rect;
    tb->editRect = *rect;
    return 1;
}
