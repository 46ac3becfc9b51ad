/*
 * Moves text and other data between the player and the clipboard through OLE data objects. A copy
 * offers markup as private data and promises plain text, which ClipRenderText produces when asked;
 * a paste prefers the markup and falls back to plain text. Longer exchanges run as transactions:
 * ClipBeginCopy or ClipBeginPaste sets a global object, the query functions answer from it, and
 * ClipEnd publishes the copy or releases the paste. Converted text comes from MMAlloc, while data
 * for the clipboard lives in global memory.
 */
#include "exchange/clipboard.h"

#include "exchange/clip_formats.h"
#include "libs/oledlg/oledlg.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "text/objects/clip_text.h"

#include "platform/win32/kernel.h"
#include "platform/win32/memory.h"

#include <cstring>
#include <string>

// ---------------------------------------------------------------------------
// Global memory

namespace {

// Hands out the locked pointer instead of the handle; ClipMemHandle recovers the handle from it.
// The block stays locked until the caller unlocks it.
void* lockNew(UINT flags, SIZE_T size) {
    HGLOBAL h = GlobalAlloc(flags, size);
    if (!h)
        return nullptr;
    void* p = GlobalLock(h);
    if (!p)
        GlobalFree(h);
    return p;
}

} // namespace

void* ClipMemAlloc(SIZE_T size, int zero) {
    return lockNew(GMEM_MOVEABLE | (zero ? GMEM_ZEROINIT : 0), size);
}

void* ClipMemAllocShared(SIZE_T size, int zero) {
    return lockNew(GMEM_MOVEABLE | GMEM_DDESHARE | (zero ? GMEM_ZEROINIT : 0), size);
}

// On success the old pointer is no longer valid and the returned one must be used. On null the
// caller still owns the old block. With zero set, only the bytes gained by growing are cleared.
void* ClipMemReAlloc(void* pointer, SIZE_T size, int zero) {
    HGLOBAL h = GlobalHandle(pointer);
    if (!h)
        return nullptr;
    // A locked block cannot be moved, so the caller's lock is given up before resizing.
    GlobalUnlock(h);
    HGLOBAL moved = GlobalReAlloc(h, size, GMEM_MOVEABLE | (zero ? GMEM_ZEROINIT : 0));
    // A failed move leaves the old block as it was: locked again for the caller.
    void* p = GlobalLock(moved ? moved : h);
    return moved ? p : nullptr;
}

void* ClipMemLock(HGLOBAL handle) {
    return GlobalLock(handle);
}
// As with GlobalUnlock, FALSE is also the normal answer when the last lock goes.
BOOL ClipMemUnlock(void* pointer) {
    return GlobalUnlock(GlobalHandle(pointer));
}
HGLOBAL ClipMemHandle(void* pointer) {
    return GlobalHandle(pointer);
}
// As with GlobalFree, null means success, and a failure returns the handle.
HGLOBAL ClipMemFree(HGLOBAL handle) {
    return GlobalFree(handle);
}

// ---------------------------------------------------------------------------
// Text conversion

namespace {

size_t wideLength(const WCHAR* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The caller owns the result and frees it with MMFree.
WCHAR* newWide(const std::u16string& s) {
    auto* out = static_cast<WCHAR*>(MMAlloc((s.size() + 1) * sizeof(WCHAR), 0));
    if (!out)
        return nullptr;
    std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
    return out;
}

// Markup to plain text, one unit (or byte) at a time. `whole` tells how
// many units the character at p takes (double-byte characters pass whole).
template <class Char, class Whole>
std::basic_string<Char> strip(const Char* p, Whole whole) {
    std::basic_string<Char> out;
    // For example "a<=b" becomes a, CR, LF, b; "<<b>" becomes "<b>", because the doubled sign is
    // consumed as a pair and the rest is ordinary text; "<b>x" becomes "x".
    while (*p) {
        if (*p != Char('<')) {
            size_t n = whole(p);
            out.append(p, n);
            p += n;
            continue;
        }
        Char next = p[1];
        if (next == Char('=') || next == Char('-')) {
            out += Char('\r');
            out += Char('\n');
            p += 2;
        } else if (next == Char('|')) {
            out += Char('\t');
            p += 2;
        } else if (next == Char('<')) {
            out += Char('<');
            p += 2;
        } else if (next == Char('>')) {
            // This pair yields no output, so it must be caught before the tag branch, which would
            // search on for a later '>'.
            p += 2;
        } else {
            // A tag; one left open runs to the end.
            ++p;
            while (*p && *p != Char('>'))
                ++p;
            if (*p)
                ++p;
        }
    }
    return out;
}

} // namespace

WCHAR* ClipWidePlainToRichText(const WCHAR* text, int length) {
    if (!text)
        return nullptr;
    return newWide(ClipEscapePlain(text, length));
}

WCHAR* ClipRichTextToWidePlain(const WCHAR* markup) {
    if (!markup)
        return nullptr;
    // One unit at a time is enough for UTF-16: neither half of a surrogate pair equals '<', so
    // pairs pass through intact.
    return newWide(strip(markup, [](const WCHAR*) { return size_t(1); }));
}

char* ClipRichTextToPlain(const WCHAR* markup) {
    if (!markup)
        return nullptr;
    // Room for four bytes per unit and the terminator: 10 units get 41 bytes.
    size_t size = wideLength(markup) * 4 + 1;
    auto* native = static_cast<char*>(MMAlloc(size, 1));
    if (!native)
        return nullptr;
    if (IntlTextToNative(native, size, markup) != 0) {
        MMFree(native);
        return nullptr;
    }
    // The text is already in the native code page here, so a lead byte takes its trail byte along
    // unexamined. The test of p[1] keeps a lead byte at the very end from stepping over the
    // terminator.
    std::string plain = strip(native, [](const char* p) {
        return IsDBCSLeadByte(BYTE(*p)) && p[1] ? size_t(2) : size_t(1);
    });
    MMFree(native);
    auto* out = static_cast<char*>(MMAlloc(plain.size() + 1, 0));
    if (!out)
        return nullptr;
    std::memcpy(out, plain.c_str(), plain.size() + 1);
    return out;
}

HGLOBAL ClipRichTextToGlobal(const WCHAR* markup) {
    WCHAR* plain = ClipRichTextToWidePlain(markup);
    if (!plain)
        return nullptr;
    // The terminator is copied too: "abc" takes 4 units, 8 bytes.
    size_t bytes = (wideLength(plain) + 1) * sizeof(WCHAR);
    void* p = ClipMemAllocShared(bytes, 0);
    HGLOBAL h = nullptr;
    if (p) {
        std::memcpy(p, plain, bytes);
        h = ClipMemHandle(p);
        // The block goes out as a handle, so the lock from the allocation is dropped first.
        GlobalUnlock(h);
    }
    MMFree(plain);
    return h;
}

// ---------------------------------------------------------------------------
// Delayed rendering

namespace {

// String table 2: the type and source names given to the object descriptor.
constexpr WORD kStrTable = 2;
constexpr WORD kStrTypeName = 33;
constexpr WORD kStrSourceName = 526;

// All zero in the player: no class, extent or position of its own.
struct DescriptorData {
    CLSID clsid;
    SIZE extent;
    POINT position;
} g_descriptor{};

} // namespace

// Called when a promised format is requested; markup is the user data given to OleDataCreate.
// Formats other than the object descriptor are rendered as native plain text, without checking
// which one was asked for.
HANDLE ClipRenderText(void* markup, UINT format) {
    if (format == ClipFormatId(CLIP_OBJECT_DESCRIPTOR))
        return OleStdGetObjectDescriptorData(g_descriptor.clsid, DVASPECT_CONTENT,
                                             g_descriptor.extent, g_descriptor.position, 0,
                                             ErrGetTableStr(kStrTable, kStrTypeName),
                                             ErrGetTableStr(kStrTable, kStrSourceName));
    char* plain = ClipRichTextToPlain(static_cast<const WCHAR*>(markup));
    if (!plain)
        return nullptr;
    size_t size = std::strlen(plain) + 1;
    HGLOBAL h = nullptr;
    if (void* p = ClipMemAllocShared(size, 0)) {
        std::memcpy(p, plain, size);
        h = ClipMemHandle(p);
        GlobalUnlock(h);
    }
    MMFree(plain);
    return h;
}

// Frees the private data and ignores the user data. In ClipCopyText both are the same pointer, so
// freeing both would release it twice. Markup offered with this procedure must come from MMAlloc.
void ClipFreeText(void*, void* data, UINT) {
    MMFree(data);
}

OleDataRenderProc ClipGetRenderProc() {
    return ClipRenderText;
}
OleDataFreeProc ClipGetFreeProc() {
    return ClipFreeText;
}

// ---------------------------------------------------------------------------
// Text exchange

HRESULT ClipOfferText(OleDataObj* object, WCHAR* markup, DWORD flags) {
    if (!object)
        return E_FAIL;
    // Each flag withholds one of the two formats. A failure at the plain text step leaves the
    // markup already set on the object.
    if (!(flags & CLIP_TEXT_NO_MARKUP) && OleDataSetPrivate(object, markup, CF_KYM_TEXT) != S_OK)
        return E_FAIL;
    // Only a promise: no data is passed, and the text is rendered on request.
    if (!(flags & CLIP_TEXT_NO_PLAIN) && !OleDataAddFormat(object, CF_TEXT))
        return E_FAIL;
    return S_OK;
}

int ClipCopyText(WCHAR* markup, DWORD flags) {
    OleDataObj* object = OleDataCreate(markup, ClipFreeText, ClipRenderText);
    if (!object) {
        // No object exists to take the markup over, so it is freed here; the caller must not use
        // it after the call in either case.
        MMFree(markup);
        return 1;
    }
    OleDataOwnUserData(object);
    ClipOfferText(object, markup, flags);
    if (OleSetClipboardData(object) != S_OK)
        OleDataDestroyOwn(object);
    return 1;
}

WCHAR* ClipGetText(OleDataObj* object, void*, UINT* format, DWORD flags) {
    if (format)
        *format = 0;
    if (!object)
        return nullptr;
    if (!(flags & CLIP_TEXT_NO_MARKUP) && OleDataHasFormat(object, CF_KYM_TEXT)) {
        if (auto* markup = static_cast<const WCHAR*>(OleDataGetPrivate(object, CF_KYM_TEXT))) {
            // The pointer belongs to the data object, so the caller gets a copy that outlives it.
            std::u16string copy(markup, wideLength(markup));
            if (format)
                *format = CF_KYM_TEXT;
            return newWide(copy);
        }
    }
    if (flags & CLIP_TEXT_NO_PLAIN)
        return nullptr;
    auto h = HGLOBAL(OleDataGetHandle(object, CF_TEXT));
    if (!h)
        return nullptr;
    WCHAR* markup = nullptr;
    SIZE_T size = GlobalSize(h);
    // Larger blocks are freed unread, and the result is null with the format left at 0.
    if (size <= CLIP_MAX_TEXT)
        if (auto* p = static_cast<const char*>(GlobalLock(h))) {
            // Another program's block may lack a terminator, so the search for it stops at the
            // block's size.
            std::string text(p, strnlen(p, size));
            GlobalUnlock(h);
            markup = ClipPlainToRichText(text.c_str(), 1, 0);
        }
    GlobalFree(h);
    if (markup && format)
        *format = CF_TEXT;
    return markup;
}

WCHAR* ClipPasteText(void* ignored, UINT* format, DWORD flags) {
    OleDataObj* object = OleGetClipboardData();
    WCHAR* markup = ClipGetText(object, ignored, format, flags);
    // Possible before the return because the markup found in the object was copied.
    OleDataRelease(object);
    return markup;
}

// ---------------------------------------------------------------------------
// Transactions

namespace {

// At most one of the two is set: beginning a copy releases the paste, and beginning a paste does
// nothing while a copy is open.
OleDataObj* g_paste = nullptr;
OleDataObj* g_copy = nullptr;

OleDataObj* asked() {
    return g_paste ? g_paste : g_copy;
}

} // namespace

int ClipBeginCopy(void* userData, OleDataFreeProc freeProc, OleDataRenderProc renderProc) {
    // A copy already open stays as it is, and the new arguments are not used.
    if (g_copy)
        return 0;
    if (g_paste) {
        OleDataRelease(g_paste);
        g_paste = nullptr;
    }
    g_copy = OleDataCreate(userData, freeProc, renderProc);
    return 0;
}

// Writes to g_copy directly, not through asked(), so it belongs between ClipBeginCopy and ClipEnd.
HRESULT ClipSetPrivate(void* data, UINT format) {
    return OleDataSetPrivate(g_copy, data, format);
}

int ClipAddFormat(void*, UINT format) {
    return OleDataAddFormat(g_copy, format);
}

int ClipBeginPaste() {
    // With a copy open, the query functions keep answering from that copy, not from the clipboard.
    if (g_copy)
        return 0;
    // Beginning again drops the earlier object and takes the clipboard's present contents.
    if (g_paste)
        OleDataRelease(g_paste);
    g_paste = OleGetClipboardData();
    return 0;
}

int ClipHasFormat(UINT format) {
    OleDataObj* o = asked();
    return o ? OleDataHasFormat(o, format) : 0;
}
HANDLE ClipGetHandle(UINT format) {
    OleDataObj* o = asked();
    return o ? OleDataGetHandle(o, format) : nullptr;
}
void* ClipGetPrivate(UINT format) {
    OleDataObj* o = asked();
    return o ? OleDataGetPrivate(o, format) : nullptr;
}
UINT ClipNextFormat(UINT format) {
    OleDataObj* o = asked();
    return o ? OleDataNextFormat(o, format) : 0;
}

HRESULT ClipEnd() {
    if (g_paste && g_copy)
        return 0;
    if (g_paste) {
        OleDataRelease(g_paste);
        g_paste = nullptr;
        return 0;
    }
    if (!g_copy)
        return 0;
    OleDataObj* copy = g_copy;
    // Cleared before the hand-over, so the transaction is closed whether or not it succeeds.
    g_copy = nullptr;
    HRESULT hr = OleSetClipboardData(copy);
    // Nothing reaches a copy that did not get on the clipboard.
    if (hr != S_OK)
        OleDataDestroyOwn(copy);
    return hr;
}

WORD ClipFormatIdByIndex(int index) {
    return ClipFormatId(index);
}
int ClipFormatNameOf(UINT id, char* buffer, int size) {
    return ClipFormatName(id, buffer, size);
}
int ClipIsOurs() {
    return OleClipIsOurs();
}

int ClipHasBitmap() {
    // Without this test, ClipEnd below would publish the unfinished copy. An open paste, by
    // contrast, is replaced and closed by this call, so its caller must begin again.
    if (g_copy)
        return 0;
    ClipBeginPaste();
    int has = ClipHasFormat(CF_BITMAP);
    ClipEnd();
    return has;
}
