// The OleStd helpers: object descriptors, format records, target devices,
// paste-entry marking, clipboard data, item names and interface tables.
#include "libs/oledlg/oledlg_test_support.h"

#include "platform/win32/registry.h"

namespace oledlg::testing {
namespace {

// Feeds the OleStd helpers hand-built format records, memory blocks and fake data objects, and
// compares what comes back by value. Tests of source data offer formats on a FakeData, call the
// helper, then check both the result and who owns the memory afterwards. Descriptor blocks are
// decoded by a shared reader that leaves the block to the test. Handles, media and target devices
// are released in the test that obtained them, with the release function that fits each.
class OleStd : public OleDlgTest {
protected:
    FakeData data;
};

// Keeps the raw offsets beside the decoded strings, so that tests can check the layout of the
// block as well as its content.
struct Descriptor {
    DWORD size;
    DWORD typeOffset, sourceOffset;
    std::string type, source;
    DWORD aspect;
    LONG cx, cy;
};

// Leaves the block allocated: the caller still owns h and frees it. The strings are copied while
// the block is locked, so the result stays valid after that.
Descriptor Read(HGLOBAL h) {
    Descriptor d{};
    auto* p = static_cast<const BYTE*>(GlobalLock(h));
    auto dword = [&](size_t at) {
        DWORD v;
        // Copying the bytes reads the value without assuming anything about the alignment or type
        // of the memory at that offset.
        std::memcpy(&v, p + at, 4);
        return v;
    };
    d.size = dword(0);
    d.aspect = dword(20);
    d.cx = LONG(dword(24));
    d.cy = LONG(dword(28));
    d.typeOffset = dword(44);
    d.sourceOffset = dword(48);
    if (d.typeOffset)
        d.type = reinterpret_cast<const char*>(p + d.typeOffset);
    if (d.sourceOffset)
        d.source = reinterpret_cast<const char*>(p + d.sourceOffset);
    // The block must be exactly as large as its own size field says.
    EXPECT_EQ(GlobalSize(h), d.size);
    GlobalUnlock(h);
    return d;
}

TEST_F(OleStd, ObjectDescriptorsHoldTheTypeAndTheSourceAfterTheFixedPart) {
    struct Case {
        const char* type;
        const char* source;
        // The strings follow a fixed part of 52 bytes, each with its terminator. "Sheet" takes 6,
        // so the source starts at 58; "/data/q1.rdx" takes 13, which makes 71 in all. Without a
        // type the source moves up to 52, and an absent string has offset 0.
        DWORD size, typeOffset, sourceOffset;
        const char* readSource;
    } cases[] = {
        {nullptr, nullptr, 52, 0, 0, ""},
        {"Sheet", nullptr, 52 + 6 + 6, 52, 58, "Sheet"}, // the type stands in for the source
        {"Sheet", "/data/q1.rdx", 52 + 6 + 13, 52, 58, "/data/q1.rdx"},
        {nullptr, "/data/q1.rdx", 52 + 13, 0, 52, "/data/q1.rdx"},
    };
    for (const Case& c : cases) {
        HGLOBAL h = OleStdGetObjectDescriptorData(CLSID_NULL, DVASPECT_ICON, SIZE{2540, 1270},
                                                  POINT{5, 6}, 0, c.type, c.source);
        ASSERT_NE(h, nullptr);
        Descriptor d = Read(h);
        EXPECT_EQ(d.size, c.size);
        EXPECT_EQ(d.typeOffset, c.typeOffset);
        EXPECT_EQ(d.sourceOffset, c.sourceOffset);
        EXPECT_EQ(d.source, c.readSource);
        EXPECT_EQ(d.aspect, DWORD(DVASPECT_ICON));
        EXPECT_EQ(d.cx, 2540);
        GlobalFree(h);
    }
}

TEST_F(OleStd, FormatRecordsCompareByFormatDeviceAspectAndMedium) {
    BYTE deviceA[16] = {16, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 'l', 'p', 0, 0};
    // Differs from deviceA in a single letter, so a comparison by size alone would wrongly find
    // the two equal.
    BYTE deviceB[16] = {16, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 'l', 'q', 0, 0};
    auto* a = reinterpret_cast<DVTARGETDEVICE*>(deviceA);
    auto* b = reinterpret_cast<DVTARGETDEVICE*>(deviceB);
    struct Case {
        FORMATETC left, right;
        // 0 is a match, -1 means the right side covers the left and more, and 1 is any other
        // difference. Aspect 5 holds the bits 1 and 4, so 1 against 5 gives -1, while 5 against 1
        // gives 1.
        int result;
    } cases[] = {
        {{1, nullptr, 1, -1, 1}, {1, nullptr, 1, 7, 1}, 0},   // the index is not compared
        {{1, nullptr, 1, -1, 1}, {1, nullptr, 5, -1, 1}, -1}, // covered by more aspects
        {{1, nullptr, 5, -1, 1}, {1, nullptr, 1, -1, 1}, 1},  // the other way round
        {{1, nullptr, 1, -1, 1}, {1, nullptr, 1, -1, 5}, -1}, // covered by more media
        {{1, nullptr, 1, -1, 5}, {1, nullptr, 1, -1, 1}, 1},
        {{1, nullptr, 1, -1, 1}, {2, nullptr, 1, -1, 1}, 1},
        {{1, a, 1, -1, 1}, {1, a, 1, -1, 1}, 0},
        {{1, a, 1, -1, 1}, {1, b, 1, -1, 1}, 1},
        {{1, a, 1, -1, 1}, {1, nullptr, 1, -1, 1}, 1},
    };
    for (Case& c : cases)
        EXPECT_EQ(OleStdCompareFormatEtc(&c.left, &c.right), c.result)
            << c.left.dwAspect << "/" << c.right.dwAspect << " " << c.left.tymed << "/"
            << c.right.tymed;
    FORMATETC copy{};
    FORMATETC source{7, a, 1, -1, 1};
    ASSERT_TRUE(OleStdCopyFormatEtc(&copy, &source));
    // The device is duplicated, not shared. That is why the next comparison must go by content,
    // and why the copy's device is deleted separately below.
    EXPECT_NE(copy.ptd, a);
    EXPECT_EQ(OleStdCompareFormatEtc(&copy, &source), 0);
    EXPECT_TRUE(OleStdIsDuplicateFormat(&source, &copy, 1));
    OleStdDeleteTargetDevice(copy.ptd);
    EXPECT_FALSE(OleStdCopyFormatEtc(nullptr, &source));
}

TEST_F(OleStd, PasteEntriesAreMarkedByWhatTheDataOffersAndTheFirstPasteableWins) {
    const ModuleState& s = state();
    // Text is offered in two media although the entry below asks for one of them; an overlap is
    // enough for a match.
    data.offer(CF_TEXT, TYMED_HGLOBAL | TYMED_ISTREAM);
    data.offer(s.cfLinkSource, TYMED_ISTREAM);
    // The first entry starts with a stale mark of 7 to show that marks are overwritten, not merely
    // set.
    std::vector<PasteEntry> entries = {
        {{2, nullptr, 1, -1, TYMED_GDI}, "Bitmap", "", OLEUIPASTE_PASTE, 7},
        {{CLIPFORMAT(s.cfLinkSource), nullptr, 1, -1, TYMED_ISTREAM}, "Link", "", 1, 0},
        {{CLIPFORMAT(s.cfEmbedSource), nullptr, 1, -1, TYMED_ISTORAGE},
         "Object",
         "",
         OLEUIPASTE_PASTE,
         0},
        {{CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL}, "Text", "", OLEUIPASTE_PASTE, 0},
        {{0, nullptr, 1, -1, 0}, "Anything", "", 1, 0},
    };
    // Index 3 wins: entry 0 and entry 2 are not offered, and entry 1 is offered but lacks the
    // paste flag. Entry 4 is marked as well, so marking does not stop at the winner.
    EXPECT_EQ(OleStdGetPriorityClipboardFormat(&data, entries.data(), int(entries.size())), 3);
    std::vector<DWORD> marks;
    for (const PasteEntry& e : entries)
        marks.push_back(e.available);
    EXPECT_EQ(marks, (std::vector<DWORD>{0, 1, 0, 1, 1}));
    // Marked but only linkable: nothing to paste.
    EXPECT_EQ(OleStdGetPriorityClipboardFormat(&data, entries.data() + 1, 1), -1);
}

TEST_F(OleStd, DescriptorsAreMadeFromOwnerLinkAndFileNameData) {
    HKEY key;
    // The key's default value is the readable type name, which the helper must look up from the
    // class name in the owner-link data.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Sheet.Doc", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char type[] = "Sheet Document";
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(type), sizeof type);
    RegCloseKey(key);
    const ModuleState& s = state();
    FakeData owner;
    // The data is three terminated strings in a row: class, file and item. The length is given
    // explicitly because a string built from the bare literal would end at the first null; 10 + 13
    // + 10 and a closing null make 34.
    owner.offerBytes(s.cfOwnerLink, std::string("Sheet.Doc\0/data/q1.rdx\0R1C1:R4C4\0", 34));
    STGMEDIUM medium{};
    CLIPFORMAT format = 0;
    HGLOBAL h = OleStdFillObjectDescriptorFromData(&owner, &medium, &format);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(format, s.cfOwnerLink);
    Descriptor d = Read(h);
    EXPECT_EQ(d.type, "Sheet Document");
    // The source text is put together from the registered type name, the file and the item,
    // separated by spaces.
    EXPECT_EQ(d.source, "Sheet Document /data/q1.rdx R1C1:R4C4");
    // The descriptor is a block of its own, apart from the data in the medium, so both have to be
    // released.
    GlobalFree(h);
    ReleaseStgMedium(&medium);

    FakeData unregistered;
    // This class has no registry key, so no type name can be found and no descriptor is made.
    unregistered.offerBytes(s.cfOwnerLink, std::string("Nobody.Class\0a\0b\0", 17));
    EXPECT_EQ(OleStdFillObjectDescriptorFromData(&unregistered, &medium, &format), nullptr);
    ReleaseStgMedium(&medium);

    FakeData file;
    file.offerBytes(s.cfFileName, std::string("/data/notes.txt", 16));
    h = OleStdFillObjectDescriptorFromData(&file, &medium, &format);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(format, s.cfFileName);
    d = Read(h);
    // A bare file name says nothing about a class, so the type stays empty and the source is the
    // path itself.
    EXPECT_EQ(d.type, "");
    EXPECT_EQ(d.source, "/data/notes.txt");
    GlobalFree(h);
    ReleaseStgMedium(&medium);

    FakeData none;
    // Plain text names no source, so it cannot yield a descriptor.
    none.offerBytes(CF_TEXT, "hello");
    EXPECT_EQ(OleStdFillObjectDescriptorFromData(&none, &medium, &format), nullptr);
}

TEST_F(OleStd, DataHeldByTheSourceIsCopiedAndTheMediumOwnsTheCopy) {
    FakeData source;
    // Makes the source keep its handle, so the helper has to copy the data before it lets the
    // source's medium go.
    source.ownsMedium = true;
    source.offerBytes(CF_TEXT, std::string("copy me", 8));
    STGMEDIUM medium{};
    HGLOBAL h = OleStdGetData(&source, CF_TEXT, nullptr, DVASPECT_CONTENT, &medium);
    ASSERT_NE(h, nullptr);
    // A null release pointer means the medium owns its handle, so ReleaseStgMedium below frees the
    // copy and h must not be freed separately.
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    EXPECT_EQ(medium.hGlobal, h);
    EXPECT_NE(h, source.held.front());
    EXPECT_EQ(source.refs, 1u); // the source's medium was released
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "copy me");
    GlobalUnlock(h);
    ReleaseStgMedium(&medium);
    // A format the source does not offer gives null.
    EXPECT_EQ(OleStdGetData(&source, 3, nullptr, DVASPECT_CONTENT, &medium), nullptr);
}

TEST_F(OleStd, ItemTokensSkipLeadingDelimitersAndStopAtTheNext) {
    struct Case {
        const char* source;
        // -1 stands for the whole 32-byte buffer; other values are passed on as they are.
        int maximum;
        // Counts the leading delimiters and the token, but not the delimiter that ends it:
        // "!Sheet1!R1C1" gives 1 + 6 = 7, and three delimiters before "a" give 3 + 1 = 4.
        ULONG eaten;
        const char* token;
    } cases[] = {
        {"!Sheet1!R1C1", -1, 7, "Sheet1"},
        {"Sheet1", -1, 6, "Sheet1"},
        {"//:a\\b", -1, 4, "a"},
        {"!Sheet1!R1C1", 4, 4, "She"}, // scans 4, keeps 3 and the terminator
        {"", -1, 0, ""},
    };
    for (const Case& c : cases) {
        char token[32];
        // Filling the buffer with letters makes a missing terminator show up in the string
        // comparison.
        std::memset(token, 'x', sizeof token);
        EXPECT_EQ(OleStdGetItemToken(c.source, token, c.maximum < 0 ? 32 : c.maximum), c.eaten)
            << c.source;
        EXPECT_STREQ(token, c.token) << c.source;
    }
    char untouched[4] = "abc";
    EXPECT_EQ(OleStdGetItemToken("!x", untouched, 0), 0u); // nothing scanned, nothing written
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(OleStd, InterfaceTablesAreFilledWithTheNotImplementedMethod) {
    // Method entries sit at every second slot from index 2, so this table has two of them, at 2
    // and 4. The values 1 and 2 are mere markers and are not called.
    void* table[6] = {
        nullptr, nullptr, reinterpret_cast<void*>(1), nullptr, reinterpret_cast<void*>(2), nullptr};
    EXPECT_TRUE(OleStdCheckVtbl(table, sizeof table));
    EXPECT_TRUE(OleStdInitVtbl(table, sizeof table));
    // After filling, the check reports FALSE, because the entries now hold the shared
    // not-implemented method.
    EXPECT_FALSE(OleStdCheckVtbl(table, sizeof table));
    EXPECT_NE(table[2], reinterpret_cast<void*>(1));
    EXPECT_EQ(table[2], table[4]);
    EXPECT_EQ(table[3], nullptr); // adjustment words stay
    void* small[2] = {nullptr, nullptr};
    EXPECT_TRUE(OleStdCheckVtbl(small, sizeof small)); // no method entries at all
}

TEST_F(OleStd, TargetDevicesAreBuiltFromThePrintDialogsNamesAndMode) {
    // Device names: three offsets and the default flag, then the strings.
    const char names[] = "\x08\x00\x0F\x00\x15\x00\x01\x00"
                         "pscrpt\0"
                         "Laser\0"
                         "lpt1:";
    HGLOBAL hNames = GlobalAlloc(GMEM_MOVEABLE, sizeof names);
    std::memcpy(GlobalLock(hNames), names, sizeof names);
    GlobalUnlock(hNames);
    BYTE mode[44] = {};
    std::memcpy(mode, "Laser", 6);
    // Size and extra bytes together give 40 + 4 = 44, the whole array; a copy that went by the
    // size alone would lose the last four.
    mode[36] = 40; // its size
    mode[38] = 4;  // and the driver's extra bytes
    std::memcpy(mode + 40, "XTRA", 4);
    HGLOBAL hMode = GlobalAlloc(GMEM_MOVEABLE, sizeof mode);
    std::memcpy(GlobalLock(hMode), mode, sizeof mode);
    GlobalUnlock(hMode);
    // Mirrors the start of a print dialog record. The helper receives it as an untyped pointer, so
    // the order and types of these members must not change.
    struct {
        DWORD size;
        HWND owner;
        HGLOBAL devMode, devNames;
    } print{0, nullptr, hMode, hNames};
    DVTARGETDEVICE* td = OleStdCreateTargetDevice(&print);
    ASSERT_NE(td, nullptr);
    // The names end at 21 + 5 ("lpt1:"): the mode follows at 26 + 5.
    EXPECT_EQ(td->tdSize, 31u + 44u);
    // The strings start at 8 in the names block but at 12 in the target device, so each offset
    // grows by 4: 8, 15 and 21 become 12, 19 and 25.
    EXPECT_EQ(td->tdDriverNameOffset, 12);
    EXPECT_EQ(td->tdDeviceNameOffset, 19);
    EXPECT_EQ(td->tdPortNameOffset, 25);
    EXPECT_EQ(td->tdExtDevmodeOffset, 31);
    auto* bytes = reinterpret_cast<const char*>(td);
    EXPECT_STREQ(bytes + td->tdDriverNameOffset, "pscrpt");
    EXPECT_STREQ(bytes + td->tdPortNameOffset, "lpt1:");
    // The mode starts at 31 and its extra bytes 40 further on, so finding them at 71 proves that
    // they were copied too.
    EXPECT_EQ(std::memcmp(bytes + 31 + 40, "XTRA", 4), 0);
    EXPECT_STREQ(bytes + td->tdDeviceNameOffset, "Laser");
    // The copy is a separate block equal in content, so both are deleted.
    DVTARGETDEVICE* copy = OleStdCopyTargetDevice(td);
    EXPECT_TRUE(OleStdCompareTargetDevice(td, copy));
    OleStdDeleteTargetDevice(copy);
    OleStdDeleteTargetDevice(td);
    // The mode is still there, but without the names no device can be built.
    print.devNames = nullptr;
    EXPECT_EQ(OleStdCreateTargetDevice(&print), nullptr);
    GlobalFree(hNames);
    GlobalFree(hMode);
    HDC display = OleStdCreateIC(nullptr);
    EXPECT_NE(display, nullptr);
    DeleteDC(display);
}

TEST_F(OleStd, TaskMemoryStringsAndInterfaces) {
    LPSTR copy = OleStdCopyString("budget", nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "budget");
    // Six letters and the terminator; an allocator may round the block up, hence at least 7
    // instead of exactly 7.
    EXPECT_GE(OleStdGetSize(copy), 7u);
    // Allocated with a null allocator, so it is freed with a null one as well.
    OleStdFreeString(copy, nullptr);
    EXPECT_EQ(OleStdCopyString(nullptr, nullptr), nullptr);
    // An interface the object does not support comes back as a null pointer, not as an error code.
    EXPECT_EQ(OleStdQueryInterface(&data, IID_IOleLink), nullptr);
    EXPECT_FALSE(OleStdIsOleLink(&data));
    EXPECT_EQ(OleStdRelease(nullptr), 0u);
}

} // namespace
} // namespace oledlg::testing
