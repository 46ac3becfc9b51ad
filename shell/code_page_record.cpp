// The code-page record over the string library.
//
// The record holds the library module and its sessions: internal text
// (CSID 160), the process code page, the country code page, and one slot per
// further code page, opened on first use and kept until shut-down. The
// library is bound by name; all 54 names are looked up, and the binding
// fails (message 9437, library freed) unless every entry the player calls is
// there, so a call never goes through a null entry. Until a binding
// succeeds each conversion tries again and fails with its failure value.
//
// Conversions go to the caller's buffer directly when it does not overlap
// the source; otherwise (in place) through a temporary of the target's size
// from the second heap. Counted byte sources are copied into a terminated
// temporary first: the library counts multi-byte sources in characters and
// would read past the count's bytes.
#include "shell/code_page_record.h"

#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"
#include "shell/scoped_handles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

constexpr const char* kEntryNames[] = {
    "qxSTROpenStrSession",
    "qxSTRCloseStrSession",
    "qxSTRGetTableList",
    "qxSTRSetTable",
    "qxSTRFreeTableList",
    "qxSTRCsidConv",
    "qxSTRSprintf",
    "qxSTRCat",
    "qxSTRnCat",
    "qxSTRCpy",
    "qxSTRnCpy",
    "qxSTRTerm",
    "qxSTRCpyXlate",
    "qxSTRnCpyXlate",
    "qxSTRHalf",
    "qxSTRFull",
    "qxSTRConv",
    "qxSTRAtoi",
    "qxSTRAtol",
    "qxSTRAtof",
    "qxSTRChr",
    "qxSTRrChr",
    "qxSTRcSpn",
    "qxSTRSpn",
    "qxSTRStr",
    "qxSTRLineBrk",
    "qxSTRNextWord",
    "qxSTRPrevWord",
    "qxSTRNext",
    "qxSTRPrev",
    "qxSTRPbrk",
    "qxSTRTok",
    "qxSTRCmp",
    "qxSTRnCmp",
    "qxSTREqual",
    "qxSTRLen",
    "qxSTRLenBytes",
    "qxSTRnLenBytes",
    "qxSTRSizeofNull",
    "qxSTRIsalpha",
    "qxSTRIsalnum",
    "qxSTRIsascii",
    "qxSTRIscntrl",
    "qxSTRIsdigit",
    "qxSTRIslower",
    "qxSTRIspunct",
    "qxSTRIsspace",
    "qxSTRIsforcebrk",
    "qxSTRIsupper",
    "qxSTRIsxdigit",
    "qxSTRIsleadbyte",
    "qxSTRRunLenDecode",
    "qxSTRRunLenEncode",
    "qxSTRSetTLBPath",
};
constexpr int kEntryCount = int(std::size(kEntryNames));
static_assert(kEntryCount == 54);

constexpr int entryIndex(std::string_view name) {
    for (int i = 0; i < kEntryCount; ++i)
        if (name == kEntryNames[i])
            return i;
    return -1;
}
constexpr int kOpen = entryIndex("qxSTROpenStrSession");
constexpr int kClose = entryIndex("qxSTRCloseStrSession");
constexpr int kCsidConv = entryIndex("qxSTRCsidConv");
constexpr int kCpyXlate = entryIndex("qxSTRCpyXlate");
constexpr int kNCpyXlate = entryIndex("qxSTRnCpyXlate");
constexpr int kLen = entryIndex("qxSTRLen");
constexpr int kLenBytes = entryIndex("qxSTRLenBytes");
constexpr int kSetTlbPath = entryIndex("qxSTRSetTLBPath");
constexpr int kCalled[] = {kOpen,      kClose, kCsidConv, kCpyXlate,
                           kNCpyXlate, kLen,   kLenBytes, kSetTlbPath};

// The name the message carries is the library's other file name, whatever
// was tried.
constexpr char kLibraryFile[] = "vrstrlib.dll";
constexpr char kMessageName[] = "vrstrnt.dll";
constexpr char kTableKey[] = "SOFTWARE\\Varlo\\Components\\qxSTR\\5.5";

struct State {
    IntlSession* record = nullptr;
    FARPROC entries[kEntryCount] = {};
    bool initialising = false;
    uint32_t profileCountry = 0;
    char profileLanguage[33] = "";
};
State g;

template <typename Fn> Fn bound(int index) {
    // Through void (*)(): the one function type every other casts from.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(g.entries[index]));
}
auto openEntry() {
    return bound<decltype(&qxSTROpenStrSession)>(kOpen);
}
auto closeEntry() {
    return bound<decltype(&qxSTRCloseStrSession)>(kClose);
}
auto csidConvEntry() {
    return bound<decltype(&qxSTRCsidConv)>(kCsidConv);
}
auto cpyXlateEntry() {
    return bound<decltype(&qxSTRCpyXlate)>(kCpyXlate);
}
auto nCpyXlateEntry() {
    return bound<decltype(&qxSTRnCpyXlate)>(kNCpyXlate);
}
auto lenEntry() {
    return bound<decltype(&qxSTRLen)>(kLen);
}
auto lenBytesEntry() {
    return bound<decltype(&qxSTRLenBytes)>(kLenBytes);
}
auto setTlbPathEntry() {
    return bound<decltype(&qxSTRSetTLBPath)>(kSetTlbPath);
}

// Slot order of the per-code-page sessions; 31 stands for the multi-byte
// set, whose ids 1 and 31 share a slot.
constexpr WORD kSlotIds[INTL_CP_SLOTS] = {101, 437, 850,  852,  860,  863,  865,  31,
                                          932, 950, 949,  936,  1004, 813,  857,  866,
                                          869, 921, 1250, 1251, 1252, 1253, 1254, 1257};

struct CpCsid {
    WORD id;
    WORD slotId;
    WORD csid;
};
constexpr CpCsid kCpTable[] = {
    {1, 31, 256},     {31, 31, 256},    {16, 932, 18},      {932, 932, 18},   {17, 949, 24},
    {949, 949, 24},   {18, 950, 26},    {950, 950, 26},     {19, 936, 27},    {936, 936, 27},
    {101, 101, 0},    {437, 437, 8},    {813, 813, 38},     {850, 850, 9},    {852, 852, 2},
    {857, 857, 4},    {860, 860, 11},   {863, 863, 13},     {865, 865, 14},   {866, 866, 7},
    {869, 869, 15},   {921, 921, 87},   {1004, 1004, 3073}, {1250, 1250, 80}, {1251, 1251, 81},
    {1252, 1252, 82}, {1253, 1253, 83}, {1254, 1254, 84},   {1257, 1257, 87},
};

constexpr UINT kGroupCps[12] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 932, 949, 950, 936};
constexpr DWORD kGroups[12] = {6, 5, 1, 2, 8, 3, 4, 6, 16, 17, 18, 19};

bool recordComplete() {
    const IntlSession* r = g.record;
    return r && r->library && r->internal && r->native && r->country;
}

void clearEntries() {
    for (FARPROC& e : g.entries)
        e = nullptr;
}

// Units before the terminator, looking at no more than `limit` of them.
size_t wideLength(const WCHAR* s, size_t limit) {
    size_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

bool overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

void terminate(void* out, size_t outBytes, unsigned termBytes) {
    if (outBytes >= termBytes)
        std::memset(out, 0, termBytes);
}

// Converts `in` (terminated, or `count` units of a 16-bit source) from
// `source` into `out` of `outBytes` bytes, terminated. Byte sources that are
// counted are copied into a terminated temporary first.
int translate(qxSTRSession* target, qxSTRSession* source, void* out, size_t outBytes,
              const void* in, int32_t count) {
    const bool wideOut = target->csid == QXSTR_CSID_UCS2;
    const bool wideIn = source->csid == QXSTR_CSID_UCS2;
    const unsigned term = wideOut ? 2 : 1;
    if (outBytes < term)
        return int(QXSTR_E_TOO_SMALL);
    if (!in) {
        terminate(out, outBytes, term);
        return 0;
    }
    void* src = const_cast<void*>(in);
    void* copy = nullptr;
    size_t inBytes;
    if (count >= 0 && !wideIn) {
        const auto* bytes = static_cast<const char*>(in);
        size_t n = strnlen(bytes, size_t(count));
        copy = MMAllocTemp(n + 1, 1);
        if (!copy)
            return 1;
        std::memcpy(copy, bytes, n);
        src = copy;
        count = -1;
        inBytes = n + 1;
    } else if (wideIn) {
        size_t limit = count >= 0 ? size_t(count) : SIZE_MAX;
        inBytes = 2 * wideLength(static_cast<const WCHAR*>(in), limit) + 2;
    } else {
        inBytes = std::strlen(static_cast<const char*>(in)) + 1;
    }

    void* dst = out;
    void* temp = nullptr;
    if (overlaps(out, outBytes, src, inBytes)) {
        temp = MMAllocTemp(outBytes, 1);
        if (!temp) {
            MMFreeTemp(copy);
            return 1;
        }
        dst = temp;
    }
    uint32_t r;
    WORD options = g.record->options;
    // 0xFFFFFFFF would tell the library the target has no end.
    const auto room = uint32_t(std::min<size_t>(outBytes, 0xFFFFFFFEu));
    if (count < 0) {
        r = cpyXlateEntry()(target, source, dst, room, src, options);
    } else {
        // The counted form writes no terminator: a zero-filled target keeps
        // one behind whatever it writes.
        if (!temp)
            std::memset(dst, 0, outBytes);
        r = nCpyXlateEntry()(target, source, dst, room - term, src, count, options);
    }
    if (temp) {
        std::memcpy(out, temp, outBytes);
        MMFreeTemp(temp);
    }
    MMFreeTemp(copy);
    return int(r);
}

qxSTRSession* sessionFor(WORD id) {
    if (id == INTL_CP_INTERNAL)
        return nullptr;
    return IntlGetCpSession(id);
}

} // namespace

int IntlCreate() {
    return IntlCreateFor(IntlGetCodePage());
}

int IntlCreateFor(UINT processCodePage) {
    if (g.record)
        return 1;
    auto* r = static_cast<IntlSession*>(MMAlloc(sizeof(IntlSession), 1));
    if (!r)
        return 0;
    r->processCp = processCodePage;
    r->countryCp = 0;
    r->languageGroup = PrefGetLong(PREF_LANGUAGE_GROUP);
    if (r->languageGroup == 0)
        r->languageGroup = IntlLanguageGroup(processCodePage);
    g.record = r;
    return 1;
}

IntlSession* IntlRecord() {
    return g.record;
}

int IntlBindStringLibrary() {
    IntlSession* r = g.record;
    if (!r)
        return 0;
    HMODULE m = AppLoadComponentLibrary("CLS", kLibraryFile);
    if (m) {
        for (int i = 0; i < kEntryCount; ++i)
            g.entries[i] = GetProcAddress(m, kEntryNames[i]);
        for (int i : kCalled)
            if (!g.entries[i]) {
                // A library without the entries we call is no library to us.
                clearEntries();
                FreeLibrary(m);
                UtilMaskFPExceptions();
                m = nullptr;
                break;
            }
    }
    if (!m) {
        r->library = nullptr;
        ErrPostStr(0, INTL_ERR_NO_LIBRARY, kMessageName);
        return 0;
    }
    r->library = m;

    char path[256] = "";
    DWORD size = sizeof path - 1;
    if (PrefRegGetString(HKEY_LOCAL_MACHINE, kTableKey, "Table Library", path, &size)) {
        path[sizeof path - 1] = '\0';
        if (PathExists(path)) {
            const char* list[] = {path, nullptr};
            setTlbPathEntry()(list, 3);
        }
    }
    return 1;
}

int QXStrInitCheck() {
    if (g.initialising)
        return 1;
    IntlSession* r = g.record;
    if (!r)
        return 0;
    if (recordComplete())
        return 1;
    DbgTimeMark("[DB] Start of QXStrInitCheck");
    if (!r->library && !IntlBindStringLibrary())
        return 0;
    g.initialising = true;
    DbgTimeMark("[DB] After LoadLibrary");
    r->options = 0;
    if (!r->internal)
        r->internal = IntlOpenCsid(QXSTR_CSID_UCS2);
    DbgTimeMark("[DB] After 1st UNIOpenCPStrHandle");
    auto openCp = [](DWORD codePage) -> qxSTRSession* {
        uint16_t cp = uint16_t(codePage), csid = 0;
        csidConvEntry()(&csid, &cp, 1);
        return IntlOpenCsid(csid);
    };
    if (!r->native)
        r->native = openCp(r->processCp);
    DbgTimeMark("[DB] After 2nd UNIOpenCPStrHandle");
    if (!r->country)
        r->country = openCp(r->countryCp);
    DbgTimeMark("[DB] After 3rd UNIOpenCPStrHandle");
    g.initialising = false;
    return recordComplete() ? 1 : 0;
}

qxSTRSession* IntlOpenCsid(WORD csid) {
    if (!g.record || !g.record->library)
        return nullptr;
    if (g.profileCountry == 0)
        g.profileCountry = GetProfileIntA("intl", "iCountry", 1) & 0xFFFF;
    if (g.profileLanguage[0] == '\0')
        GetProfileStringA("intl", "sLanguage", "enu", g.profileLanguage, 32);
    // The library reads the country as 32 bits.
    uint32_t country = g.profileCountry;
    qxSTRSession* s = nullptr;
    if (openEntry()(&s, &country, g.profileLanguage, csid) != 0)
        return nullptr;
    return s;
}

qxSTRSession* IntlGetCpSession(WORD id) {
    if (!QXStrInitCheck())
        return nullptr;
    IntlSession* r = g.record;
    if (id == r->processCp || id == INTL_CP_NATIVE)
        return r->native;
    if (id == INTL_CP_INTERNAL)
        return r->internal;
    for (const CpCsid& c : kCpTable) {
        if (c.id != id)
            continue;
        int slot = 0;
        while (kSlotIds[slot] != c.slotId)
            ++slot;
        qxSTRSession*& s = r->cp[slot];
        if (!s) {
            s = IntlOpenCsid(c.csid);
            if (s && c.csid == QXSTR_CSID_VMBCS && r->languageGroup != 0)
                s->defaultGroup = uint8_t(r->languageGroup);
        }
        return s;
    }
    return nullptr;
}

int IntlTextToNative(char* out, size_t outSize, const WCHAR* in) {
    if (!out || outSize == 0)
        return int(QXSTR_E_BADARG);
    if (!in || !in[0]) {
        out[0] = '\0';
        return 0;
    }
    if (!QXStrInitCheck())
        return 1;
    return translate(g.record->native, g.record->internal, out, outSize, in, -1);
}

int IntlTextToNativeN(char* out, size_t outSize, const WCHAR* in, WORD count) {
    if (!out || outSize == 0)
        return int(QXSTR_E_BADARG);
    if (count == 0 || !in) {
        out[0] = '\0';
        return 0;
    }
    if (!QXStrInitCheck())
        return 1;
    return translate(g.record->native, g.record->internal, out, outSize, in, count);
}

namespace {

// Byte text into internal text; `source` picks the session once the library
// is known to be there.
template <typename Pick>
int toText(Pick source, WCHAR* out, size_t outUnits, const char* in, int32_t count) {
    if (!out || outUnits == 0)
        return int(QXSTR_E_BADARG);
    if (count == 0 || !in) {
        out[0] = 0;
        return 0;
    }
    if (!QXStrInitCheck())
        return 1;
    qxSTRSession* s = source();
    if (!s)
        return 1;
    return translate(g.record->internal, s, out, outUnits * 2, in, count);
}

qxSTRSession* nativeSession() {
    return g.record->native;
}
qxSTRSession* countrySession() {
    return g.record->country;
}

} // namespace

int IntlNativeToText(WCHAR* out, size_t outUnits, const char* in) {
    return toText(nativeSession, out, outUnits, in, -1);
}

int IntlNativeToTextN(WCHAR* out, size_t outUnits, const char* in, WORD count) {
    return toText(nativeSession, out, outUnits, in, count);
}

int IntlCountryCpToTextN(WCHAR* out, size_t outUnits, const char* in, WORD count) {
    return toText(countrySession, out, outUnits, in, count);
}

int IntlCpToText(WORD id, WCHAR* out, size_t outUnits, const char* in) {
    qxSTRSession* s = sessionFor(id);
    if (!s)
        return -1;
    return toText([s] { return s; }, out, outUnits, in, -1);
}

int IntlCpToTextN(WORD id, WCHAR* out, size_t outUnits, const char* in, WORD count) {
    qxSTRSession* s = sessionFor(id);
    if (!s)
        return -1;
    return toText([s] { return s; }, out, outUnits, in, count);
}

int IntlTextToCp(WORD id, char* out, size_t outSize, const WCHAR* in) {
    qxSTRSession* s = sessionFor(id);
    if (!s)
        return -1;
    if (!out || outSize == 0)
        return int(QXSTR_E_BADARG);
    if (!in) {
        out[0] = '\0';
        return 0;
    }
    return translate(s, g.record->internal, out, outSize, in, -1);
}

int IntlConvertWinCp(char* text, int direction) {
    if (!text || !g.record)
        return 0;
    UINT os2 = g.record->processCp, win = IntlWinCpOf(os2);
    if (win == 0 || (direction != 1 && direction != 2) || !QXStrInitCheck())
        return 0;
    qxSTRSession* from = IntlGetCpSession(WORD(direction == 1 ? os2 : win));
    qxSTRSession* to = IntlGetCpSession(WORD(direction == 1 ? win : os2));
    if (!from || !to || !g.record->internal)
        return 0;
    size_t length = std::strlen(text);
    ScopedTempBlock wideBlock(MMAllocTemp(2 * length + 2, 1)),
        backBlock(MMAllocTemp(length + 1, 1));
    auto* wide = wideBlock.get<WCHAR>();
    auto* back = backBlock.get<char>();
    // The result replaces the string only when all of it converted and fits.
    if (!wide || !back ||
        translate(g.record->internal, from, wide, 2 * length + 2, text, -1) != 0 ||
        translate(to, g.record->internal, back, length + 1, wide, -1) != 0)
        return 0;
    std::memcpy(text, back, length + 1);
    return 1;
}

int IntlIsDoubleByte(WCHAR c) {
    if (c > 0xFEFF)
        return 1;
    WCHAR one[2] = {c, 0};
    char bytes[4] = {};
    if (IntlTextToNative(bytes, sizeof bytes, one) != 0)
        return 0;
    return IsDBCSLeadByte(BYTE(bytes[0])) ? 1 : 0;
}

DWORD IntlStrLen(WORD id, const void* text) {
    qxSTRSession* s = IntlGetCpSession(id);
    uint32_t n = 0;
    if (!s || !text || lenEntry()(s, text, &n) != 0)
        return 0;
    return n;
}

DWORD IntlStrBytes(WORD id, const void* text, int withTerminator) {
    qxSTRSession* s = IntlGetCpSession(id);
    uint32_t n = 0;
    if (!s || !text || lenBytesEntry()(s, text, &n) != 0)
        return 0;
    if (!withTerminator) {
        uint32_t term = id == INTL_CP_INTERNAL ? 2 : 1;
        n = n >= term ? n - term : 0;
    }
    return n;
}

int StrCopyBounded(const char* in, WORD length, char* out, WORD size, WORD* outLength) {
    WORD n = 0;
    int whole = 0;
    if (out && size > 0) {
        whole = length < size ? 1 : 0;
        n = whole ? length : WORD(size - 1);
        if (n > 0)
            std::memmove(out, in, n);
        out[n] = '\0';
    }
    if (outLength)
        *outLength = n;
    return whole;
}

int IntlConvertCpPair(WORD source, WORD target, const char* in, char* out, WORD size,
                      WORD* outLength) {
    if (outLength)
        *outLength = 0;
    if (!in || !out || size == 0 || source == INTL_CP_INTERNAL || target == INTL_CP_INTERNAL)
        return 0;
    if (source == target && source >= 32)
        return StrCopyBounded(in, WORD(strnlen(in, 0xFFFF)), out, size, outLength);
    if (!QXStrInitCheck())
        return 0;
    qxSTRSession* from = IntlGetCpSession(source);
    qxSTRSession* to = IntlGetCpSession(target);
    if (!from || !to)
        return 0;
    size_t units = size_t(size) + 3;
    auto* wide = static_cast<WCHAR*>(MMAllocTemp(units * 2, 1));
    if (!wide)
        return 0;
    int r = translate(g.record->internal, from, wide, units * 2, in, -1);
    if (r == 0 || r == int(QXSTR_E_TOO_SMALL)) {
        int r2 = translate(to, g.record->internal, out, size, wide, -1);
        if (r == 0)
            r = r2;
    } else {
        out[0] = '\0';
    }
    MMFreeTemp(wide);
    if (outLength)
        *outLength = WORD(strnlen(out, size));
    return r == 0 ? 1 : 0;
}

UINT IntlGetProcessCp() {
    return g.record ? g.record->processCp : 0;
}

UINT IntlWinCpOf(UINT codePage) {
    switch (codePage) {
    case 437:
    case 850:
    case 865:
        return 1252;
    case 813:
    case 869:
        return 1253;
    case 852:
        return 1250;
    case 857:
        return 1254;
    case 866:
        return 1251;
    case 921:
        return 1257;
    default:
        return 0;
    }
}

int IntlWinCpIndex(UINT codePage) {
    for (int i = 0; i < 12; ++i)
        if (kGroupCps[i] == codePage)
            return i + 1;
    return 0;
}

DWORD IntlLanguageGroup(UINT codePage) {
    int i = IntlWinCpIndex(codePage);
    return i ? kGroups[i - 1] : 0;
}

void IntlCloseSessions() {
    IntlSession* r = g.record;
    if (r && r->library) {
        auto close = closeEntry();
        for (qxSTRSession** s : {&r->internal, &r->native, &r->country})
            if (*s)
                close(*s);
        for (qxSTRSession*& s : r->cp)
            if (s)
                close(s);
    }
    IntlFreeLibrary();
}

void IntlFreeLibrary() {
    IntlSession* r = g.record;
    if (r && r->library) {
        FreeLibrary(r->library);
        UtilMaskFPExceptions();
    }
    clearEntries();
    MMFree(r);
    g.record = nullptr;
    g.initialising = false;
    g.profileCountry = 0;
    g.profileLanguage[0] = '\0';
}
