// Sessions: every character set the player opens, the country and language
// that choose tables, code pages and CSIDs, and the table list.
#include "strlib_internal.h"
#include "strlib_test_support.h"

namespace {

using namespace strlib_test;

// Opens sessions against the built table file and checks what each one ends up holding: its set,
// its country and language letters and its table slots. The fixture sets the tables up before
// every test. Sessions from open close themselves, while those opened through the raw call are
// closed by hand. Table library state outlives a session, so the one test that runs without tables
// uses no fixture and resets that state both before and after.
class Sessions : public ::testing::Test {
protected:
    void SetUp() override { useBuiltTables(); }
};

TEST_F(Sessions, EverySetThePlayerUsesOpensWithItsTables) {
    const uint16_t ids[] = {0,    8,  9, 2, 11, 13, 14, 256, 18, 26, 24, 27,
                            3073, 38, 4, 7, 15, 87, 80, 81,  82, 83, 84, 160};
    Session ucs = open(QXSTR_CSID_UCS2);
    for (uint16_t id : ids) {
        // Starts as a failure value, so an open that never writes its status cannot pass.
        uint32_t e = 1;
        Session s = open(id, &e);
        ASSERT_EQ(e, 0u) << id;
        EXPECT_EQ(s->csid, id);
        EXPECT_EQ(s->defaultGroup, id == 256 ? 1 : 0);
        EXPECT_EQ(strlib::slotTable(s.get(), 1), nullptr)
            << "translation tables come with conversions";
        // Type 2 is present only for double-byte sets and for the multi-byte set.
        EXPECT_EQ(strlib::slotTable(s.get(), 2) != nullptr, strlib::isDbcsCsid(id) || id == 256)
            << id;
        // Each converts into UCS-2.
        if (id != 160) {
            char text[] = "Az";
            uint8_t out[8] = {};
            EXPECT_EQ(qxSTRCpyXlate(ucs.get(), s.get(), out, sizeof out, text, 0), 0u) << id;
            EXPECT_EQ(strlib::rd16(out), 'A');
        }
    }
    EXPECT_NE(strlib::slotTable(ucs.get(), 13), nullptr);
    EXPECT_NE(strlib::slotTable(ucs.get(), 4), nullptr);
    // Compared as two bytes, because the wide form contains a zero byte that would end a string
    // comparison.
    EXPECT_EQ(std::memcmp(ucs->substitute, "?\0", 2), 0) << "a wide question mark";
}

TEST_F(Sessions, CountryAndLanguageComeFromLanguageIdsAndCountryNumbers) {
    // The rows cover each fallback: 0x0809 splits into primary 9 and sub 2, an exact match; 0x0828
    // has primary 40, which has no row; 0x0037 is primary 55, past the limit; 0x2009 has sub 8,
    // which is read as 0.
    struct ById {
        uint16_t id;
        const char* place;
    } byId[] = {{0x0809, "GBen"}, {0x0C07, "ATde"}, {0x0416, "PTpt"}, {0x0816, "BRpt"},
                {0x0828, "USen"}, {0x0037, "USen"}, {0x2009, "USen"}};
    for (const ById& c : byId) {
        qxSTRSession* s = nullptr;
        ASSERT_EQ(qxSTROpenStrSession(&s, QXSTR_COUNTRY_FROM_LANGID,
                                      reinterpret_cast<const void*>(uintptr_t(c.id)), 9),
                  0u);
        EXPECT_EQ(std::string(s->country, 2) + std::string(s->language, 2), c.place)
            << std::hex << c.id;
        qxSTRCloseStrSession(s);
    }
    // A listed country can still have no letters, as 20 does, and an unlisted one such as 999 also
    // ends as "**" without failing the open. For 82 and 86 the country decides the language,
    // whatever was asked for.
    struct ByNumber {
        uint32_t country;
        const char* language;
        const char* place;
    } byNumber[] = {{886, "**", "TWzh"}, {44, "en", "GBen"}, {82, "**", "KRko"},
                    {86, "en", "CNzh"},  {20, "ar", "**ar"}, {999, "de", "**de"}};
    for (const ByNumber& c : byNumber) {
        qxSTRSession* s = nullptr;
        ASSERT_EQ(qxSTROpenStrSession(&s, &c.country, c.language, 9), 0u);
        EXPECT_EQ(std::string(s->country, 2) + std::string(s->language, 2), c.place) << c.country;
        qxSTRCloseStrSession(s);
    }
}

TEST_F(Sessions, CodePagesAndCsidsConvertBothWays) {
    // The last two rows fail differently: 9999 is not in the map, while 1255 is listed but no
    // table serves its set. Both hand back CSID 31.
    struct Case {
        uint16_t cp;
        uint32_t result;
        uint16_t csid;
    } cases[] = {{1386, 0, 27},
                 {1200, 0, 160},
                 {437, 0, 8},
                 {1257, 0, 87},
                 {9999, QXSTR_E_UNKNOWN_CSID, 31},
                 {1255, QXSTR_E_NOT_FOUND, 31}};
    for (const Case& c : cases) {
        uint16_t csid = 0, cp = c.cp;
        EXPECT_EQ(qxSTRCsidConv(&csid, &cp, 1), c.result) << c.cp;
        EXPECT_EQ(csid, c.csid) << c.cp;
    }
    // Three code pages share CSID 27, and the way back picks the first in the map, 936.
    uint16_t csid = 27, cp = 0;
    ASSERT_EQ(qxSTRCsidConv(&csid, &cp, 2), 0u);
    EXPECT_EQ(cp, 936);
    csid = 18;
    ASSERT_EQ(qxSTRCsidConv(&csid, &cp, 2), 0u);
    EXPECT_EQ(cp, 932);
    csid = 12345;
    EXPECT_EQ(qxSTRCsidConv(&csid, &cp, 2), QXSTR_E_UNKNOWN_CSID);
}

TEST_F(Sessions, Csid3272OpensAs27) {
    Session s = open(3272);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->csid, 27);
}

TEST_F(Sessions, TableListNamesAndReferencesLoadIntoASession) {
    Session cp850 = open(9);
    qxSTRTableListEntry* list = nullptr;
    ASSERT_EQ(qxSTRGetTableList(cp850.get(), 1, &list), 0u);
    ASSERT_NE(list[0].reference, nullptr);
    EXPECT_STREQ(list[0].name, "IBM-850 -> UCS-2");
    // Just one table matches, and the entry after it is the end marker.
    EXPECT_EQ(list[1].reference, nullptr);
    qxSTRTableInfo info{};
    // Any address inside the record names it.
    ASSERT_EQ(qxSTRGetTableInfo(nullptr, static_cast<const uint8_t*>(list[0].reference) + 7, &info),
              0u);
    EXPECT_EQ(info.charset, 9);
    EXPECT_EQ(info.charset2, 160);
    EXPECT_STREQ(info.country, "**");
    Session ucs = open(QXSTR_CSID_UCS2);
    ASSERT_EQ(qxSTRSetTable(ucs.get(), list[0].reference), 0u);
    EXPECT_EQ(strlib::setupXlateTables(cp850.get(), ucs.get(), false), 0u);
    qxSTRFreeTableList(list);
    EXPECT_EQ(qxSTRGetTableList(cp850.get(), 7, &list), QXSTR_E_BAD_TABLE);
    // The address of a local structure lies in no table record, so it is refused as a reference.
    EXPECT_EQ(qxSTRGetTableInfo(nullptr, &info, &info), QXSTR_E_BADARG);
}

TEST_F(Sessions, InfoTableSlotsCheckTheirType) {
    Session s = open(9);
    // A non-null dummy that is never dereferenced; it shows that the failing call really writes
    // null.
    const uint8_t* t = reinterpret_cast<const uint8_t*>(1);
    EXPECT_EQ(VNL_get_info_table(s.get(), 19, &t), QXSTR_E_BADARG);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(VNL_get_info_table(s.get(), 1, &t), 0u);
    EXPECT_EQ(qxSTRCloseStrSession(nullptr), 0u);
}

TEST_F(Sessions, ASetNoTableServesIsRefusedAtOpen) {
    // Being known elsewhere is not enough: 3 is in the code page map and 61446 has a double-byte
    // group, yet both are refused like the unknown 1234.
    for (uint16_t csid : {uint16_t(3), uint16_t(1234), uint16_t(61446)}) {
        uint32_t e = 0;
        Session s = open(csid, &e);
        EXPECT_FALSE(s) << csid;
        EXPECT_EQ(e, QXSTR_E_UNKNOWN_CSID) << csid;
    }
}

TEST(SessionsWithoutTables, OpeningFailsWithTheLibrarysCode) {
    strlib::resetTableLibrary();
    const char* paths[] = {"/nonexistent/vrstrlib.tlb", nullptr};
    // Setting a path succeeds even though the file does not exist; the failure appears only when a
    // session needs the tables.
    ASSERT_EQ(qxSTRSetTLBPath(paths, 3), 0u);
    uint32_t e = 0;
    EXPECT_FALSE(open(9, &e));
    EXPECT_EQ(e, QXSTR_E_NOT_FOUND);
    // Drops the bad path, so that tests run later in the same process do not inherit it.
    strlib::resetTableLibrary();
}

} // namespace
