/*
 * Drives a colour library through its public calls and checks stored colours, drawn colours, owner
 * notices and written bytes. The fixture builds a library on its own heap with a fixed display
 * class, and the notification procedure appends each notice to a vector that tests clear just
 * before the step they measure. Reading tests assemble record bytes by hand, open them as a
 * stream, set the stream's version and pass the pending record to ClrReadEntry; the version
 * decides which layout is expected. Writing tests go the other way and parse or reread the file.
 * Several tests edit library fields directly, then recompute or switch mode so that the derived
 * colours follow.
 */
#include "presentation/colour_library.h"
#include "presentation/presentation_test_builder.h"

#include "shell/error_queue.h"
#include "shell/record_stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace streamtest;

// One call of the notification procedure. The map pointer is kept only to tell null from non-null;
// the entries are copied during the call, so tests never read through the pointer later.
struct Notice {
    DWORD flags;
    const WORD* map;
    // Drawn colour 16, with red in the low byte, or 0 when the call passed no colours.
    DWORD colour16;
    std::vector<WORD> entries; // the map's entries, when there is one
};

// Owner callback given to ClrCreate; data must point to a std::vector<Notice> that outlives the
// library.
LONG recordNotice(void* data, const DWORD* colours, const WORD* map, DWORD flags) {
    std::vector<WORD> entries;
    // A map is counted: map[0] is the number of entries and the entries start at map[1], so a map
    // of 384 colours occupies 385 words.
    if (map)
        entries.assign(map + 1, map + 1 + map[0]);
    static_cast<std::vector<Notice>*>(data)->push_back(
        {flags, map, colours ? colours[16] : 0, std::move(entries)});
    return 0;
}

std::string le32s(uint32_t v) {
    std::string s;
    le32(s, v);
    return s;
}

class ColourLibraryTest : public StreamTest {
protected:
    // The order matters. The display class decides which default palette a new library gets, and
    // the default names come from string table 1, so both are settled before ClrCreate. Creation
    // already notifies, so m_notices holds one notice when a test body starts.
    void SetUp() override {
        StreamTest::SetUp();
        ClrSetDisplayClassOverride(0);
        ASSERT_EQ(ClrInstallBuiltinNames(), 1);
        m_heap = MMHeapCreate("Pres colours", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        m_lib = ClrCreate(m_heap, recordNotice, &m_notices);
        ASSERT_NE(m_lib, nullptr);
    }
    // Undoes SetUp in reverse: the library lives in m_heap and goes first, and the display class
    // override is process-wide, so it is lifted for whatever runs next.
    void TearDown() override {
        ClrDestroy(m_lib);
        MMHeapDestroy(m_heap);
        ClrSetDisplayClassOverride(-1);
        StreamTest::TearDown();
    }

    // A version-10 record file of the given records, opened for reading.
    IOStream* openRecords(const std::string& records) {
        IOStream* s = openBytes(records);
        if (s)
            IOSetVersion(s, IO_VERSION_10_4);
        return s;
    }
    // Reads the first record of a record file of the given version into
    // the library: 1 when taken, -1 when the file cannot be opened.
    int readOne(const std::string& records, DWORD version) {
        // openRecords sets version 10.4, and the caller's version then replaces it before the
        // first read. ClrReadEntry runs here without IOCatchErrJump, so pass only undamaged
        // records.
        IOStream* s = openRecords(records);
        if (!s)
            return -1;
        IOSetVersion(s, version);
        int taken = ClrReadEntry(m_lib, s, 1, 0);
        IOClose(s, TRUE);
        return taken;
    }
    // Writes the library with the given writer flags and returns the bytes. The stream is closed
    // before the file is read back, and each call reuses the same file name.
    std::string written(DWORD flags) {
        IOStream* s = open("w.pgt", 24);
        EXPECT_NE(s, nullptr);
        IOSetVersion(s, IO_VERSION_10_4);
        EXPECT_EQ(ClrWrite(m_lib, s, flags), 0);
        EXPECT_EQ(IOClose(s, FALSE), 0);
        return readFile(path("w.pgt"));
    }
    // The record types of a record file, in order (short headers, chains
    // counted once).
    static std::vector<int> recordTypes(const std::string& bytes) {
        std::vector<int> types;
        size_t at = 0;
        while (at + 4 <= bytes.size()) {
            // A header is two little-endian words, type and data length. A 273-byte scheme record
            // therefore advances the position by 277.
            WORD type = WORD(BYTE(bytes[at]) | BYTE(bytes[at + 1]) << 8);
            WORD len = WORD(BYTE(bytes[at + 2]) | BYTE(bytes[at + 3]) << 8);
            // Pieces of a chain carry the high bit in their type except for one, so counting only
            // types without it gives one entry per chain.
            if (!(type & 0x8000))
                types.push_back(type);
            at += 4 + len;
        }
        return types;
    }
    // Builds the data of a version-10 palette record: 256 x 4 colour bytes and a names word make
    // 1026 bytes, and 256 names of 29 bytes bring it to 8450. Colours are in file order, so the
    // 0x000000FF in odd entries is red and reads back as 0xFF0000.
    std::string paletteRecord(uint32_t fileColour16, bool names = false) {
        std::string d;
        for (int i = 0; i < 256; ++i)
            d += le32s(i == 16 ? fileColour16 : 0x000000FFu * (i & 1)); // red in odd entries
        le16(d, names ? 1 : 0);
        if (names) {
            for (int n = 0; n < 256; ++n) {
                std::string name = n == 20 ? "Sea green" : "Colour " + std::to_string(n);
                if (n < 16)
                    name = "Custom " + std::to_string(n + 1);
                // Names are fixed 29-byte fields, padded with zeros; without the padding the names
                // that follow would shift.
                name.resize(29, '\0');
                d += name;
            }
        }
        return d;
    }

    MMHeap m_heap = nullptr;
    ClrLib* m_lib = nullptr;
    // Passed to the main library as its owner data. Tests that create a second library give it a
    // vector of its own, so the two sets of notices stay apart.
    std::vector<Notice> m_notices;
};

TEST_F(ColourLibraryTest, NewLibraryHasTheDefaultsAndAnnouncesThem) {
    ASSERT_EQ(m_notices.size(), 1u);
    // 3 is CLR_NOTIFY_REDRAW with CLR_NOTIFY_COLOURS.
    EXPECT_EQ(m_notices[0].flags, 3u);
    EXPECT_EQ(m_notices[0].map, nullptr);
    // Entries 0-15 are the custom slots, white until a colour is put there.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ClrGetColor(m_lib, i), 0xFFFFFFu) << i;
    EXPECT_EQ(ClrGetColor(m_lib, 16), 0x4F607Fu);
    EXPECT_EQ(ClrGetColor(m_lib, CLR_BACKGROUND), 0xFFFFFFu); // A1
    EXPECT_EQ(ClrGetColor(m_lib, 293), 0x000000u);            // A2, the text colour
    EXPECT_STREQ(ClrGetNames(m_lib) + 16 * CLR_NAME_SIZE, ErrGetTableStr(CLR_NAME_TABLE, 16));
    EXPECT_EQ(m_lib->namesFlag, 0);
    EXPECT_EQ(ClrIsGrayMode(m_lib), 0);
    int count = 0;
    // The palette handed out is the start of the drawn colours, not the stored ones, and the count
    // covers the 256 palette entries without the 128 roles.
    EXPECT_EQ(ClrGetPalette(m_lib, &count), m_lib->drawn);
    EXPECT_EQ(count, 256);
}

// Role colours, 256-383, can be read but not set, because they are derived from the palette
// through the scheme. Indices outside 0-383 read as 0.
TEST_F(ColourLibraryTest, IndicesOutsideTheLibraryAreRefusedOrBlack) {
    struct Case {
        int index;
        bool settable;
        bool readable;
    } cases[] = {{-1, false, false}, {0, true, true},    {255, true, true},
                 {256, false, true}, {383, false, true}, {384, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClrSetColor(m_lib, c.index, 0x123456), c.settable ? 0 : -1) << c.index;
        if (!c.readable) {
            EXPECT_EQ(ClrGetColor(m_lib, c.index), 0u) << c.index;
            EXPECT_EQ(ClrGetDrawColor(m_lib, c.index), 0u) << c.index;
        }
    }
    // The last role colour is index 383 and follows its palette entry.
    WORD palette = m_lib->schemes[0].roles[127];
    // Writes to the palette entry behind the role, since index 383 itself refuses to be set; the
    // recompute then carries the colour over to the role.
    ClrSetColor(m_lib, palette, 0x0A0B0C);
    ClrRecompute(m_lib);
    EXPECT_EQ(ClrGetColor(m_lib, 383), 0x0A0B0Cu);
}

TEST_F(ColourLibraryTest, RoleEntriesPastThePaletteStandForEntryZero) {
    ClrSetColor(m_lib, 0, 0x00FF00);
    // The bad value goes straight into the scheme and stays there; only the lookup treats 300 as
    // entry 0, for the colour and for the role name alike.
    m_lib->schemes[0].roles[5] = 300;
    ClrRecompute(m_lib);
    EXPECT_EQ(ClrGetColor(m_lib, 256 + 5), 0x00FF00u);
    EXPECT_STREQ(m_lib->roleNames[5], m_lib->paletteNames[0]);
}

TEST_F(ColourLibraryTest, GrayModeDrawsLuminanceAndNotifiesOnlyOnChange) {
    ClrSetColor(m_lib, 5, 0xFF0000);
    ClrSetColor(m_lib, 6, 0x00FF00);
    ClrRecompute(m_lib);
    // Drops the notices of creation and setup, so the counts below cover the mode switches alone.
    m_notices.clear();
    EXPECT_EQ(ClrSetGrayMode(m_lib, 1, 1), 1);
    EXPECT_EQ(ClrGetDrawColor(m_lib, 5), 0x4C4C4Cu); // 255 x 30 / 100 = 76
    EXPECT_EQ(ClrGetDrawColor(m_lib, 6), 0x969696u); // 255 x 59 / 100 = 150
    EXPECT_EQ(ClrGetColor(m_lib, 5), 0xFF0000u);     // the stored colour stays
    // Roles now come from the gray scheme.
    EXPECT_EQ(ClrGetColor(m_lib, 256), ClrGetColor(m_lib, m_lib->schemes[1].roles[0]));
    // Any non-zero argument means on, and the result is the mode in force, 1 and not 7. As the
    // mode does not change, no notice is sent.
    EXPECT_EQ(ClrSetGrayMode(m_lib, 7, 1), 1); // already on
    EXPECT_EQ(ClrSetGrayMode(m_lib, 0, 0), 0);
    // Leaving gray mode recomputes the drawn colour from the stored one: stored red 0xFF0000 has
    // its red byte moved to the low end, 0x0000FF.
    EXPECT_EQ(ClrGetDrawColor(m_lib, 5), 0x0000FFu); // drawn in the device's order
    // Three calls give two notices. The first asked for a full redraw and carries 1 + 2; the
    // second passed full as 0 and carries only 2.
    ASSERT_EQ(m_notices.size(), 2u);
    EXPECT_EQ(m_notices[0].flags, 3u);
    EXPECT_EQ(m_notices[1].flags, 2u);
}

TEST_F(ColourLibraryTest, NearestColourSkipsTheWhiteCustomSlotsForWhite) {
    // All 16 custom slots are white here, so a plain first match would return 0. An object bound
    // to such a slot would change colour once the user's colour was stored there.
    int white = ClrFindNearest(m_lib, 0xFFFFFF);
    EXPECT_GE(white, 16);
    EXPECT_EQ(ClrGetDrawColor(m_lib, white), 0xFFFFFFu);
    ClrSetColor(m_lib, 3, 0x123456);
    ClrRecompute(m_lib);
    // A custom slot that holds a colour other than white does take part in the search.
    EXPECT_EQ(ClrFindNearest(m_lib, 0x123456), 3);
    // A colour near the cube's pure blue finds it (red and blue kept apart).
    int blue = ClrFindNearest(m_lib, 0x0000F0);
    EXPECT_EQ(ClrGetColor(m_lib, blue), 0x0000FFu);
    EXPECT_EQ(ClrGetDrawColor(m_lib, blue), 0xFF0000u);
}

TEST_F(ColourLibraryTest, CopiesOfTheWrongSizeAreRefused) {
    DWORD size = 0;
    // Taken before colour 20 is changed, so the copy holds the old value while the library holds
    // 0x010203. That difference shows whether a refused load left the library alone.
    void* copy = ClrMakeCopy(m_lib, &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, sizeof(ClrLib));
    ClrSetColor(m_lib, 20, 0x010203);
    EXPECT_EQ(ClrLoadCopy(m_lib, 14835, copy), 0);
    EXPECT_EQ(ClrLoadCopy(m_lib, size - 1, copy), 0);
    EXPECT_EQ(ClrGetColor(m_lib, 20), 0x010203u);

    // A copy of another library keeps this library's owner.
    std::vector<Notice> other;
    ClrLib* second = ClrCreate(m_heap, recordNotice, &other);
    ASSERT_NE(second, nullptr);
    m_notices.clear();
    EXPECT_EQ(ClrLoadCopy(second, size, copy), 1);
    // The copy is the whole record and so contains the first library's callback and owner pointer.
    // Loading must keep the target's own, or later notices would go to the wrong owner.
    EXPECT_EQ(second->notifyData, &other);
    EXPECT_EQ(ClrGetColor(second, 20), static_cast<const ClrLib*>(copy)->stored[20]);
    EXPECT_TRUE(m_notices.empty());
    EXPECT_EQ(other.back().flags, 3u);
    ClrDestroy(second);
    // The copy was allocated from the library's heap, and whoever asked for it frees it.
    MMHeapFree(copy);
}

TEST_F(ColourLibraryTest, BlackenedLibraryIsRestoredWhole) {
    DWORD before = ClrGetColor(m_lib, CLR_BACKGROUND);
    void* saved = ClrSaveAndBlacken(m_lib);
    ASSERT_NE(saved, nullptr);
    // Samples a custom slot, fixed palette entries and role colours, including the background and
    // the last index, so that all three ranges are seen to turn black.
    for (int i : {0, 16, 200, 255, 292, 383})
        EXPECT_EQ(ClrGetDrawColor(m_lib, i), 0u) << i;
    ClrRestore(m_lib, saved);
    EXPECT_EQ(ClrGetColor(m_lib, CLR_BACKGROUND), before);
    EXPECT_EQ(ClrGetColor(m_lib, 16), 0x4F607Fu);
}

// Indices 256-303 form four rows of twelve in the order D, C, B, A. For 303 the offset is 47: 47 /
// 12 = 3 gives row A, and the remainder 11 gives number 12. Roles from 304 on have no short name.
TEST_F(ColourLibraryTest, RoleShortNames) {
    struct Case {
        int index;
        const char* name;
    } cases[] = {{256, "D1"}, {267, "D12"}, {268, "C1"},    {280, "B1"},
                 {292, "A1"}, {303, "A12"}, {304, nullptr}, {255, nullptr}};
    for (const auto& c : cases) {
        char buffer[8];
        const char* got = ClrGetRoleShortName(c.index, buffer, sizeof buffer);
        if (c.name)
            EXPECT_STREQ(got, c.name) << c.index;
        else
            EXPECT_EQ(got, nullptr) << c.index;
    }
}

// Scheme records come before the palette record. With the current-scheme flag only the scheme of
// the active mode is written, so the same flags give type 87 in colour mode and 88 in gray mode.
TEST_F(ColourLibraryTest, WritingChoosesSchemeRecordsByFlags) {
    struct Case {
        DWORD flags;
        int gray;
        std::vector<int> types;
    } cases[] = {
        {0, 0, {87, 88, 6}},
        {CLR_WRITE_CURRENT_SCHEME, 0, {87, 6}},
        {CLR_WRITE_CURRENT_SCHEME, 1, {88, 6}},
        {CLR_WRITE_NO_SCHEMES | CLR_WRITE_NO_MAPS, 0, {6}},
    };
    for (const auto& c : cases) {
        ClrSetGrayMode(m_lib, c.gray, 0);
        EXPECT_EQ(recordTypes(written(c.flags)), c.types) << c.flags << " gray " << c.gray;
    }
}

// Without the no-maps flag the owner is handed, for the objects written
// after the library, a map of all 384 colours into the fixed table of the
// older forms: the 120 colours with the no-schemes flag, else the 256.
TEST_F(ColourLibraryTest, WritingHandsMapsIntoTheFixedTablesUnlessTold) {
    // Colour 0 becomes one that neither fixed table holds, to exercise the nearest match; colour 1
    // is white in a custom slot, to exercise the exact match.
    ClrSetColor(m_lib, 0, 0x123456);
    ClrSetColor(m_lib, 1, 0xFFFFFF);
    ClrRecompute(m_lib);
    struct Case {
        DWORD flags;
        int tableSize; // 0: no map
    } cases[] = {
        {0, 256},
        {CLR_WRITE_NO_SCHEMES, 120},
        {CLR_WRITE_NO_MAPS, 0},
        {CLR_WRITE_NO_SCHEMES | CLR_WRITE_NO_MAPS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        m_notices.clear();
        written(c.flags);
        // The file map is cleared first in every case.
        ASSERT_FALSE(m_notices.empty());
        // A null map with this flag clears the owner's file map, so a map left by an earlier read
        // or write cannot be applied to the objects of this file.
        EXPECT_EQ(m_notices[0].flags, CLR_NOTIFY_FILE_MAP);
        EXPECT_EQ(m_notices[0].map, nullptr);
        if (c.tableSize == 0) {
            EXPECT_EQ(m_notices.size(), 1u);
            continue;
        }
        ASSERT_EQ(m_notices.size(), 2u);
        const Notice& n = m_notices[1];
        // One call sets both owner maps, with the same entries.
        EXPECT_EQ(n.flags, CLR_NOTIFY_FILE_MAP | CLR_NOTIFY_COLOUR_MAP);
        ASSERT_EQ(n.entries.size(), size_t(CLR_COLOUR_COUNT));
        const DWORD* table = ClrGetReferenceTable(c.tableSize);
        const DWORD* tableEnd = table + c.tableSize;
        for (int i = 0; i < CLR_COLOUR_COUNT; ++i) {
            // An entry at or past the table size would name a colour the older form does not have.
            ASSERT_LT(n.entries[size_t(i)], c.tableSize) << i;
            // A colour the table holds maps to itself there.
            const DWORD colour = ClrGetColor(m_lib, i);
            // Compares colours and not indices, because a table may hold the same colour more than
            // once.
            if (std::find(table, tableEnd, colour) != tableEnd) {
                ASSERT_EQ(table[n.entries[size_t(i)]], colour) << i;
            }
        }
        // White past the custom slots; a colour of the file's own to its
        // nearest hue.
        EXPECT_GE(n.entries[1], 16);
        // For 0x123456 the 120-colour table gives 0x004055, whose channels differ by 18, 12 and 1;
        // the 256-colour table gives 0x003366, with differences of 18, 1 and 16.
        EXPECT_EQ(table[n.entries[0]], c.tableSize == 120 ? 0x004055u : 0x003366u);
        EXPECT_EQ(table[n.entries[CLR_BACKGROUND]], ClrGetColor(m_lib, CLR_BACKGROUND));
    }
}

TEST_F(ColourLibraryTest, WrittenLibraryReadsBackTheSame) {
    ClrSetColor(m_lib, 3, 0x112233);
    ClrSetColor(m_lib, 200, 0xABCDEF);
    // The name is written into the record directly, so namesFlag has to be set by hand; it is what
    // marks the names as differing from the defaults.
    std::strcpy(m_lib->paletteNames[200], "Midnight");
    m_lib->namesFlag = 1;
    // Points a gray role at custom slot 3. The mode switch on the next line then recomputes the
    // roles from the gray scheme, so role 256 depends on both edits and on the saved mode.
    m_lib->schemes[1].roles[0] = 3;
    ClrSetGrayMode(m_lib, 1, 1);
    std::string bytes = written(0);
    // Record 6 with names is 8450 bytes: written as a chain.
    EXPECT_EQ(recordTypes(bytes), (std::vector<int>{87, 88, 6}));

    std::vector<Notice> notices;
    ClrLib* back = ClrCreate(m_heap, recordNotice, &notices);
    ASSERT_NE(back, nullptr);
    IOStream* s = openRecords(bytes);
    ASSERT_NE(s, nullptr);
    int taken = 0;
    WORD type = 0;
    // Looks at the type of the pending record without consuming it; ClrReadEntry does the reading.
    // The loop ends at the end of the records or after the palette, which the writer puts last.
    while (IOGetRecType(s, &type) == 0 && type != IO_TYPE_NONE) {
        // A damaged stream leaves ClrReadEntry by a jump; the catch turns that into a return
        // value, so the test fails instead of being unwound.
        int rc = IOCatchErrJump(s, [&] { return ClrReadEntry(back, s, 1, 0); });
        EXPECT_EQ(rc, 1) << type;
        taken += rc;
        if (type == CLR_REC_PALETTE)
            break;
    }
    IOClose(s, TRUE);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(std::memcmp(back->stored, m_lib->stored, sizeof back->stored), 0);
    EXPECT_EQ(std::memcmp(back->schemes, m_lib->schemes, sizeof back->schemes), 0);
    EXPECT_EQ(ClrIsGrayMode(back), 1);
    EXPECT_EQ(ClrGetDrawColor(back, 256), ClrGetDrawColor(m_lib, 256));
    EXPECT_STREQ(back->paletteNames[200], "Midnight");
    EXPECT_EQ(back->namesFlag, 1);
    // The palette record clears both owner maps, then announces the colours.
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[notices.size() - 3].flags, CLR_NOTIFY_FILE_MAP);
    EXPECT_EQ(notices[notices.size() - 2].flags, CLR_NOTIFY_COLOUR_MAP);
    EXPECT_EQ(notices.back().flags, 3u);
    ClrDestroy(back);
}

// Each form is read into a fresh library, so index 16 starts as 0x4F607F and index 1 as white.
// Those values in the expectations mean that the record's colour was not taken.
TEST_F(ColourLibraryTest, PaletteRecordFormsAsRead) {
    struct Case {
        const char* what;
        std::string data;
        int keepFirst16;
        DWORD expect16;
        DWORD expect1;
        int namesFlag;
        bool changes;
    } cases[] = {
        // File order: red in the low byte.
        {"plain", paletteRecord(0x00332211), 0, 0x112233, 0xFF0000, 0, true},
        {"first 16 kept", paletteRecord(0x00332211), 1, 0x112233, 0xFFFFFF, 0, true},
        // The other display class's default stands for this class's one.
        {"other class default", paletteRecord(0x00996633), 0, 0x4F607F, 0xFF0000, 0, true},
        {"names that differ", paletteRecord(0x00332211, true), 0, 0x112233, 0xFF0000, 1, true},
        {"names flag, record cut before the names",
         paletteRecord(0x00332211).substr(0, 1024) + std::string("\1\0", 2), 0, 0x112233, 0xFF0000,
         0, true},
        {"shorter than 1026 bytes", paletteRecord(0x00332211).substr(0, 1025), 0, 0x4F607F,
         0xFFFFFF, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<Notice> notices;
        ClrLib* lib = ClrCreate(m_heap, recordNotice, &notices);
        ASSERT_NE(lib, nullptr);
        notices.clear();
        IOStream* s = openRecords(longRec(CLR_REC_PALETTE, c.data));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(IOCatchErrJump(s, [&] { return ClrReadEntry(lib, s, 1, c.keepFirst16); }), 1)
            << c.what;
        IOClose(s, TRUE);
        EXPECT_EQ(ClrGetColor(lib, 16), c.expect16) << c.what;
        EXPECT_EQ(ClrGetColor(lib, 1), c.expect1) << c.what;
        EXPECT_EQ(lib->namesFlag, c.namesFlag) << c.what;
        // A record that is too short still counts as taken, but the owner must not be told of a
        // change that did not happen.
        EXPECT_EQ(notices.empty(), !c.changes) << c.what;
        ClrDestroy(lib);
    }
}

TEST_F(ColourLibraryTest, SchemeRecordReplacesOneSchemeAndTheMode) {
    // A version-10 scheme record: a mode word, one byte, a 14-byte name and 128 role words, 2 + 1
    // + 14 + 256 = 273 bytes.
    std::string d;
    le16(d, 1); // gray mode
    d += '\2';
    std::string name = "Evening";
    name.resize(14, '\0');
    d += name;
    // Role 10 gets 400 and role 70 gets 500, both beyond the 384 colours, to show that the reader
    // treats the first 64 roles and the rest differently.
    for (int i = 0; i < 128; ++i)
        le16(d, WORD(i == 0 ? 40 : i == 70 ? 500 : i == 10 ? 400 : 17));
    // The second record is cut to 100 bytes. It also shows that the first was consumed to its end,
    // since otherwise the next type read would not be 87.
    std::string records =
        shortRec(CLR_REC_GRAY_SCHEME, d) + shortRec(CLR_REC_SCHEME, d.substr(0, 100));
    IOStream* s = openRecords(records);
    ASSERT_NE(s, nullptr);
    ClrScheme colourBefore = m_lib->schemes[0];
    EXPECT_EQ(ClrReadEntry(m_lib, s, 1, 0), 1);
    EXPECT_STREQ(m_lib->schemes[1].name, "Evening");
    EXPECT_EQ(m_lib->schemes[1].roles[0], 40);
    EXPECT_EQ(m_lib->schemes[1].roles[10], 400); // below 64: kept, drawn as entry 0
    EXPECT_EQ(m_lib->schemes[1].roles[70], 0);   // 64-127 of 384 or more: 0
    EXPECT_EQ(ClrIsGrayMode(m_lib), 1);
    // A scheme record too short to hold a scheme is passed over.
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    EXPECT_EQ(type, CLR_REC_SCHEME);
    EXPECT_EQ(ClrReadEntry(m_lib, s, 1, 0), 1);
    EXPECT_EQ(std::memcmp(&m_lib->schemes[0], &colourBefore, sizeof colourBefore), 0);
    IOClose(s, TRUE);
}

TEST_F(ColourLibraryTest, OtherRecordsAreLeftToTheCaller) {
    IOStream* s = openRecords(shortRec(5, "abc") + shortRec(CLR_REC_PALETTE, paletteRecord(1)));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ClrReadEntry(m_lib, s, 1, 0), 0);
    // A refused record is still pending, so the caller has to skip it before the palette record
    // can be reached.
    IOSkipRec(s);
    // A version-10 palette record is too short for the colours of a 9.4 one:
    // taken, nothing changes.
    IOSetVersion(s, IO_VERSION_9_4);
    m_notices.clear();
    EXPECT_EQ(ClrReadEntry(m_lib, s, 1, 0), 1);
    EXPECT_EQ(ClrGetColor(m_lib, 16), 0x4F607Fu);
    EXPECT_TRUE(m_notices.empty());
    IOClose(s, TRUE);
}

// Older scheme records list the A row first and the D row last; roles past
// the 64th are not stored.
TEST_F(ColourLibraryTest, OldSchemeRecordsTakeTheOlderRoleOrder) {
    // Role r holds 100 + r, so the value found at a new position tells which old position it came
    // from.
    std::vector<uint16_t> oldRoles;
    for (uint16_t r = 0; r < 64; ++r)
        oldRoles.push_back(uint16_t(100 + r));
    struct Case {
        DWORD version;
        WORD type;
        uint16_t gray;
        size_t notices; // 9.3 and later wait for the palette record
    };
    // The third case puts the gray word into a type 87 record: the type picks the scheme that is
    // filled, while the word alone sets the mode.
    const Case cases[] = {
        {IO_VERSION_9_1, CLR_REC_SCHEME, 0, 1},
        {IO_VERSION_9_4, CLR_REC_GRAY_SCHEME, 1, 0},
        {IO_VERSION_8_0, CLR_REC_SCHEME, 1, 1},
    };
    // The ends of each row of twelve. Old A, 0-11, goes to 36-47, old B to 24-35, old C to 12-23
    // and old D to 0-11; 48-63 keep their places.
    const std::pair<int, int> oldToNew[] = {{0, 36}, {11, 47}, {12, 24}, {23, 35}, {24, 12},
                                            {36, 0}, {47, 11}, {48, 48}, {63, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.version << " " << c.type);
        IOStream* s = openRecords(
            shortRec(c.type, prstest::oldSchemeRecord(c.gray, oldRoles, "Old colours")));
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, c.version);
        m_notices.clear();
        ASSERT_EQ(ClrReadEntry(m_lib, s, 1, 0), 1);
        const ClrScheme& scheme = m_lib->schemes[c.type == CLR_REC_SCHEME ? 0 : 1];
        EXPECT_STREQ(scheme.name, "Old colours");
        for (auto [from, to] : oldToNew)
            EXPECT_EQ(scheme.roles[to], 100 + from) << from;
        for (int i = 64; i < CLR_ROLE_COUNT; ++i)
            EXPECT_EQ(scheme.roles[i], 0) << i;
        EXPECT_EQ(ClrIsGrayMode(m_lib), c.gray);
        EXPECT_EQ(m_notices.size(), c.notices);
        IOClose(s, TRUE);
    }
    // One byte short: passed over.
    ClrScheme before = m_lib->schemes[0];
    IOStream* s =
        openRecords(shortRec(CLR_REC_SCHEME, prstest::oldSchemeRecord(0, {7}).substr(0, 149)));
    ASSERT_NE(s, nullptr);
    IOSetVersion(s, IO_VERSION_9_1);
    EXPECT_EQ(ClrReadEntry(m_lib, s, 1, 0), 1);
    EXPECT_EQ(std::memcmp(&m_lib->schemes[0], &before, sizeof before), 0);
    IOClose(s, TRUE);
}

// Each older palette form: the file's own colours take the custom slots of
// the display's default palette, and the owner's map sends the file's
// indices (role colours, palette colours, roles) to the new ones.
TEST_F(ColourLibraryTest, OldPalettesConvertAndMapTheFilesIndices) {
    struct Case {
        const char* form;
        DWORD version;
        DWORD mapFlag;
        size_t mapCount;
        int paletteBase; // where the file's palette begins among its indices
        std::vector<std::pair<int, int>> roleEntries; // file index -> map entry
    };
    // Up to 9.1 the file numbers its 18 role colours first, giving 18 + 120 = 138 or 18 + 256 =
    // 274 entries, and old role 12, C1, maps to 268. In 9.4 the palette comes first and 64 roles
    // follow, 320 entries, and the map goes out under the other flag.
    const Case cases[] = {
        {"8.0", IO_VERSION_8_0, CLR_NOTIFY_FILE_MAP, 138, 18, {{0, 292}, {1, 293}, {17, 273}}},
        {"9.0", 0x90000, CLR_NOTIFY_FILE_MAP, 274, 18, {{0, 292}, {1, 293}, {12, 268}}},
        {"9.1", IO_VERSION_9_1, CLR_NOTIFY_FILE_MAP, 274, 18, {{0, 292}, {13, 269}}},
        {"9.4",
         IO_VERSION_9_4,
         CLR_NOTIFY_COLOUR_MAP,
         320,
         0,
         {{256, 292}, {257, 293}, {256 + 12, 256 + 24}, {256 + 39, 256 + 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const bool v80 = c.version == IO_VERSION_8_0;
        const int count = v80 ? 120 : 256;
        const DWORD* reference = ClrGetReferenceTable(count);
        std::vector<uint32_t> colours(reference, reference + count);
        // Colours 5, 7 and 9 are the file's own. Custom slots are handed out in order of
        // appearance: 5 takes slot 0, 7 takes slot 1, and 9 shares slot 0 with 5.
        colours[5] = 0x123456; // red and blue must not change places
        colours[7] = 0x010203;
        colours[9] = 0x123456; // one slot for a colour that comes twice
        // Searched after the edits above, so the indices are valid in the file's palette. They
        // serve as the first two roles, background and text, which is why 292 must come out white
        // and 293 black.
        const uint16_t white =
            uint16_t(std::find(colours.begin() + 16, colours.end(), 0xFFFFFFu) - colours.begin());
        const uint16_t black =
            uint16_t(std::find(colours.begin(), colours.end(), 0u) - colours.begin());
        std::string records;
        // In 9.4 the roles travel in the scheme records, which must come before the palette record
        // because the conversion of their indices waits for it.
        if (c.version == IO_VERSION_9_4) {
            records += shortRec(CLR_REC_SCHEME, prstest::oldSchemeRecord(0, {white, black}));
            records += shortRec(CLR_REC_GRAY_SCHEME, prstest::oldSchemeRecord(0, {white, black}));
        }
        records +=
            longRec(CLR_REC_PALETTE, prstest::oldPaletteRecord(v80, {white, black}, colours));
        IOStream* s = openRecords(records);
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, c.version);
        m_notices.clear();
        // The loop has no step expression: each ClrReadEntry consumes a record and so moves the
        // stream on.
        for (WORD type = 0; IOGetRecType(s, &type) == 0 && type != IO_TYPE_NONE;)
            ASSERT_EQ(ClrReadEntry(m_lib, s, 1, 0), 1);
        IOClose(s, TRUE);

        EXPECT_EQ(ClrIsGrayMode(m_lib), 0);
        EXPECT_EQ(ClrGetColor(m_lib, 0), 0x123456u);
        EXPECT_EQ(ClrGetColor(m_lib, 1), 0x010203u);
        EXPECT_EQ(ClrGetColor(m_lib, 2), 0xFFFFFFu); // an unused custom slot stays white
        for (int i = 16; i < 256; ++i)
            ASSERT_EQ(ClrGetColor(m_lib, i), ClrGetDefaultPalette()[i]) << i;
        EXPECT_EQ(ClrGetColor(m_lib, CLR_BACKGROUND), 0xFFFFFFu);
        EXPECT_EQ(ClrGetColor(m_lib, CLR_BACKGROUND + 1), 0u);

        ASSERT_FALSE(m_notices.empty());
        // The map comes in the last notice, after the palette has been converted, so its entries
        // refer to the new indices.
        const Notice& last = m_notices.back();
        EXPECT_EQ(last.flags, c.mapFlag);
        ASSERT_EQ(last.entries.size(), c.mapCount);
        EXPECT_EQ(last.entries[size_t(c.paletteBase + 5)], 0);
        EXPECT_EQ(last.entries[size_t(c.paletteBase + 7)], 1);
        EXPECT_EQ(last.entries[size_t(c.paletteBase + 9)], 0);
        EXPECT_EQ(ClrGetColor(m_lib, last.entries[size_t(c.paletteBase + white)]), 0xFFFFFFu);
        for (auto [from, to] : c.roleEntries)
            EXPECT_EQ(last.entries[size_t(from)], to) << from;
    }
}

// 9.0-9.2 palettes choose their scheme by the colours and repair two roles.
TEST_F(ColourLibraryTest, NinePalettesChooseTheSchemeByTheirColours) {
    const DWORD* reference = ClrGetReferenceTable(256);
    struct Case {
        const char* form;
        std::vector<uint32_t> colours;
        int gray;
    };
    // Equal red, green and blue in every entry, from black to white.
    std::vector<uint32_t> grays(256);
    for (int i = 0; i < 256; ++i)
        grays[size_t(i)] = uint32_t(i) * 0x10101;
    // Fifteen of the 256 entries are a pure hue, yet the palette still counts as gray: a few
    // colours do not switch the library to colour mode.
    std::vector<uint32_t> fifteen = grays;
    for (int i = 0; i < 15; ++i)
        fifteen[size_t(i)] = 0x0000FF;
    const Case cases[] = {
        {"reference colours", std::vector<uint32_t>(reference, reference + 256), 0},
        {"grays only", grays, 1},
        {"fifteen hues", fifteen, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        ASSERT_EQ(readOne(longRec(CLR_REC_PALETTE,
                                  prstest::oldPaletteRecord(false, {}, c.colours, "Named")),
                          IO_VERSION_9_1),
                  1);
        EXPECT_EQ(ClrIsGrayMode(m_lib), c.gray);
        // For this form the name goes to the scheme just chosen, unlike 8.0 palettes.
        EXPECT_STREQ(m_lib->schemes[c.gray].name, "Named");
        if (c.gray == 0) {
            // Roles 41 and 13 point at palette colours 111 and 31.
            EXPECT_EQ(ClrGetColor(m_lib, 256 + 41), reference[111]);
            EXPECT_EQ(ClrGetColor(m_lib, 256 + 13), reference[31]);
        }
    }
}

// An 8.0 palette names the scheme of the mode the library was in, then its
// colours choose the scheme that takes its role colours.
TEST_F(ColourLibraryTest, EightPalettesNameTheSchemeOfTheModeBeforeChoosing) {
    const DWORD* reference = ClrGetReferenceTable(120);
    std::vector<uint32_t> grays(120);
    // 120 grays in steps of two, from 0 to 238.
    for (int i = 0; i < 120; ++i)
        grays[size_t(i)] = uint32_t(i * 2) * 0x10101;
    // Colour 7, the background role's, is one of the file's own: it keeps
    // its value in a custom slot.
    std::vector<uint32_t> hues(reference, reference + 120);
    hues[7] = 0x123456;
    struct Case {
        const char* form;
        int modeBefore;
        std::vector<uint32_t> colours;
        int chosen;
    };
    const Case cases[] = {
        {"colours, in colour mode", 0, hues, 0},
        {"grays, in colour mode", 0, grays, 1},
        {"colours, in gray mode", 1, hues, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // The previous case may have changed the mode and the names, so all three are set again
        // for each case.
        ClrSetGrayMode(m_lib, c.modeBefore, 0);
        std::strcpy(m_lib->schemes[0].name, "Colour");
        std::strcpy(m_lib->schemes[1].name, "Gray");
        ASSERT_EQ(readOne(longRec(CLR_REC_PALETTE,
                                  prstest::oldPaletteRecord(true, {7}, c.colours, "Named")),
                          IO_VERSION_8_0),
                  1);
        EXPECT_EQ(ClrIsGrayMode(m_lib), c.chosen);
        // With grays read in colour mode, scheme 0 receives the name although the library ends in
        // gray mode and scheme 1 receives the roles.
        EXPECT_STREQ(m_lib->schemes[c.modeBefore].name, "Named");
        EXPECT_STREQ(m_lib->schemes[1 - c.modeBefore].name, c.modeBefore ? "Colour" : "Gray");
        // The chosen scheme takes the role colours.
        EXPECT_EQ(ClrGetColor(m_lib, CLR_BACKGROUND), c.colours[7]);
    }
}

TEST_F(ColourLibraryTest, TruncatedFileUnwindsWithoutChangingTheLibrary) {
    // The cut of 3000 bytes falls among the names, well past the 1024 colour bytes. The colours
    // could thus have been read already, and the test requires that nothing is applied until the
    // whole record is in.
    std::string rec = longRec(CLR_REC_PALETTE, paletteRecord(0x00332211, true));
    // The header promises more than the file holds.
    IOStream* s = openRecords(rec.substr(0, rec.size() - 3000));
    // Opening may already refuse the cut file; in that case there is no read to check.
    if (s) {
        m_notices.clear();
        int rc = IOCatchErrJump(s, [&] { return ClrReadEntry(m_lib, s, 1, 0); });
        EXPECT_NE(rc, 1);
        EXPECT_EQ(ClrGetColor(m_lib, 16), 0x4F607Fu);
        EXPECT_TRUE(m_notices.empty());
        IOClose(s, TRUE);
    }
    // Removes the errors that the failed open or read may have queued, so they do not carry over
    // into later tests.
    ErrClearQueue();
}

} // namespace
