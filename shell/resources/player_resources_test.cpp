// The English library holds what the player looks up by id.
#include "platform/kernel/module_loader.h"
#include "platform/win32/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// Loads the English resource library once for the whole suite and checks its raw contents against
// the ids, counts and sizes the player relies on. Dialog templates are walked by hand: rd16 reads
// a word, skipSz steps over a variable-length field, and controlIds and controlClass move one
// offset through header and items with them. String tables are scanned byte by byte up to their
// 0xFF end mark. If the library did not load, SetUp fails and the test body is not run.
class PlayerResources : public ::testing::Test {
protected:
    // The installation root: PGT_ROOT, else beside the tests folder.
    static std::string root() {
        const char* r = std::getenv("PGT_ROOT");
        return r ? r : platform::programDirectory() + "/../root";
    }
    static void SetUpTestSuite() { s_module = LoadLibraryA((root() + "/VWRESEN.DLL").c_str()); }
    static void TearDownTestSuite() {
        if (s_module)
            FreeLibrary(s_module);
    }
    void SetUp() override { ASSERT_NE(s_module, nullptr) << "libvwresen.so in " << root(); }
    static HMODULE s_module;
};
HMODULE PlayerResources::s_module = nullptr;

// Puts the low byte first, whatever the host's byte order or the alignment of the data. It does
// not check the range: at + 1 must lie inside d.
uint16_t rd16(std::span<const BYTE> d, size_t at) {
    return uint16_t(d[at] | (d[at + 1] << 8));
}
// Moves past a field that is either an ordinal, 0xFFFF and one more word (4 bytes), or a
// zero-ended UTF-16 string. "OK" takes 6 bytes and an empty string 2.
void skipSz(std::span<const BYTE> d, size_t& at) {
    if (rd16(d, at) == 0xFFFF) {
        at += 4;
        return;
    }
    while (rd16(d, at))
        at += 2;
    at += 2;
}

// The control ids of a dialog template.
std::set<int> controlIds(std::span<const BYTE> d) {
    std::set<int> ids;
    uint32_t style = rd16(d, 0) | (uint32_t(rd16(d, 2)) << 16);
    // The fixed header is 18 bytes: style and extended style (8), the item count (2) and the
    // position and size (8). The variable fields start right after it.
    size_t count = rd16(d, 8), at = 18;
    skipSz(d, at); // menu
    skipSz(d, at); // class
    skipSz(d, at); // title
    // 0x40 is DS_SETFONT: only then do a point size word and the font's face name follow the
    // title.
    if (style & 0x40) {
        at += 2;
        skipSz(d, at);
    }
    for (size_t i = 0; i < count; ++i) {
        // Items start on 4-byte boundaries counted from the start of the template, so an offset of
        // 46 becomes 48.
        at = (at + 3) & ~size_t(3);
        // The id is the last word of the 18-byte item header. The signed cast turns 0xFFFF, the
        // usual id of a plain label, into -1.
        ids.insert(int16_t(rd16(d, at + 16)));
        at += 18;
        skipSz(d, at);
        skipSz(d, at);
        // Creation data follows the class and title: a length word and then that many bytes.
        at += 2 + rd16(d, at);
    }
    // Ending exactly at the last byte shows that the walk stayed in step; a misread field would
    // leave the offset elsewhere.
    EXPECT_EQ(at, d.size());
    return ids;
}

// The class name of control `id` of a dialog template; empty when it is
// an ordinal class or the control is not there.
std::string controlClass(std::span<const BYTE> d, int id) {
    uint32_t style = rd16(d, 0) | (uint32_t(rd16(d, 2)) << 16);
    size_t count = rd16(d, 8), at = 18;
    skipSz(d, at);
    skipSz(d, at);
    skipSz(d, at);
    if (style & 0x40) {
        at += 2;
        skipSz(d, at);
    }
    for (size_t i = 0; i < count; ++i) {
        at = (at + 3) & ~size_t(3);
        // Read before the offset moves past the item header; the class name follows directly after
        // it.
        bool wanted = int16_t(rd16(d, at + 16)) == id;
        at += 18;
        std::string cls;
        if (rd16(d, at) != 0xFFFF)
            for (size_t c = at; rd16(d, c); c += 2)
                cls += char(rd16(d, c));
        if (wanted)
            return cls;
        skipSz(d, at);
        skipSz(d, at);
        at += 2 + rd16(d, at);
    }
    return {};
}

// String n of a string table (type 502): NUL-ended strings, 0xFF after the
// last.
std::string tableString(HMODULE module, WORD table, int n) {
    auto d = platform::resources::bytes(module, RT_STRTABLE_ID, table);
    size_t at = 0;
    // Here n counts from 0. The inner loop also consumes the terminator, so in "A", 0, "B", 0,
    // 0xFF with n = 1 the offset stops at "B". An n past the last string stops at 0xFF and gives
    // an empty text.
    for (int i = 0; i < n && at < d.size() && d[at] != 0xFF; ++i)
        while (at < d.size() && d[at++] != 0) {
        }
    std::string text;
    while (at < d.size() && d[at] != 0 && d[at] != 0xFF)
        text += char(d[at++]);
    return text;
}

TEST_F(PlayerResources, DialogsHoldTheControlsTheirProceduresUse) {
    struct Case {
        WORD id;
        std::set<int> controls;
    };
    const Case cases[] = {{201, {1000, 1001, 1002, 1003, 1004}},
                          {4114, {1}},
                          {69, {1, 2, 1001, 1002, 1003, 1004, 1005, 1006, 1038}},
                          {70, {1, 2, 1001, 1002, 1003, 1004, 1005, 1006, 1038}},
                          {583, {1, 2, 15, 911, 918, 1109, 1110, 2023}}};
    for (const Case& c : cases) {
        auto d = platform::resources::dialogTemplate(s_module, MAKEINTRESOURCEA(c.id));
        // An empty template has to stop the test here, because controlIds reads the header without
        // checking the length.
        ASSERT_FALSE(d.empty()) << c.id;
        std::set<int> ids = controlIds(d);
        // Only missing controls fail; a dialog may hold more than those listed.
        for (int want : c.controls)
            EXPECT_TRUE(ids.count(want)) << "dialog " << c.id << " lacks control " << want;
    }
    // The go-to-page dialog's page preview is the presentation's preview window.
    auto goTo = platform::resources::dialogTemplate(s_module, MAKEINTRESOURCEA(583));
    EXPECT_EQ(controlClass(goTo, 15), "KYMMASTERSAMPLE");
    EXPECT_FALSE(platform::resources::menuTemplate(s_module, MAKEINTRESOURCEA(4113)).empty());
    EXPECT_FALSE(platform::resources::cursorImage(s_module, MAKEINTRESOURCEA(14)).empty());
}

TEST_F(PlayerResources, MessageTablesCoverEveryCode) {
    struct Table {
        WORD id;
        int first, last;
    };
    // The ranges join without a gap from 9401 to 10155, though the table ids are not in order.
    // Both ends are included: table 4 holds 9441 - 9401 + 1 = 41 strings.
    const Table tables[] = {
        {4, 9401, 9441},    {5, 9442, 9481},    {6, 9482, 9521},    {7, 9522, 9548},
        {8, 9549, 9571},    {24, 9572, 9601},   {9, 9602, 9666},    {10, 9667, 9687},
        {11, 9688, 9717},   {12, 9718, 9748},   {13, 9749, 9774},   {14, 9775, 9800},
        {15, 9801, 9826},   {16, 9827, 9877},   {17, 9878, 9903},   {18, 9904, 9929},
        {19, 9930, 10030},  {20, 10031, 10041}, {21, 10042, 10067}, {22, 10068, 10093},
        {25, 10094, 10124}, {43, 10125, 10155}};
    for (const Table& t : tables) {
        auto d = platform::resources::bytes(s_module, RT_STRTABLE_ID, t.id);
        ASSERT_FALSE(d.empty()) << t.id;
        int strings = 0;
        size_t i = 0;
        for (; i < d.size() && d[i] != 0xFF; ++i)
            strings += d[i] == 0;
        // The first 0xFF must be the last byte. A table without one leaves i at d.size(), and one
        // with bytes after it stops too early; both fail.
        EXPECT_EQ(i + 1, d.size()) << "table " << t.id << " ends in 0xFF";
        EXPECT_EQ(strings, t.last - t.first + 1) << "table " << t.id;
    }
}

TEST_F(PlayerResources, StringsByIdAreThere) {
    for (UINT id :
         {9019u, 9020u, 9021u, 9100u, 8951u, 8952u, 8953u,  8954u,  8955u,  8956u,  8957u,
          9071u, 9072u, 9080u, 9168u, 9174u, 9175u, 44100u, 44300u, 44710u, 44720u, 44912u,
          1206u, 1211u, 1212u, 1213u, 1214u, 1215u, 1216u,  9180u,  9181u}) {
        char buffer[256];
        EXPECT_GT(LoadStringA(s_module, id, buffer, sizeof buffer), 0) << id;
    }
    // The file-type extensions are read into 4 characters.
    for (UINT id : {9180u, 9181u}) {
        // Larger than the 4 characters on purpose: LoadStringA cuts to the buffer, so with 4 bytes
        // a longer extension would come back as 3 and pass.
        char buffer[8];
        EXPECT_LE(LoadStringA(s_module, id, buffer, sizeof buffer), 3) << id;
    }
    // The main dialog's class is the one the player registers.
    char name[64];
    LoadStringA(s_module, 44100, name, sizeof name);
    auto d = platform::resources::dialogTemplate(s_module, MAKEINTRESOURCEA(201));
    // Only the menu field lies between the header and the class, so one skip reaches the class
    // name.
    size_t at = 18;
    skipSz(d, at);
    std::string cls;
    while (rd16(d, at)) {
        cls += char(rd16(d, at));
        at += 2;
    }
    EXPECT_EQ(cls, name);
}

TEST_F(PlayerResources, TableEntriesTheShowReadsAreThere) {
    struct Entry {
        WORD table;
        int n;
    };
    const Entry entries[] = {{2, 96},   {2, 97},   {2, 98},   {2, 99},   {23, 196},
                             {23, 197}, {23, 299}, {23, 300}, {23, 302}, {23, 479}};
    for (const Entry& e : entries)
        EXPECT_FALSE(tableString(s_module, e.table, e.n).empty()) << e.table << ":" << e.n;
    // The print preview's buttons, previous to close.
    EXPECT_EQ(tableString(s_module, 2, 97), "Previous");
    EXPECT_EQ(tableString(s_module, 2, 96), "Next");
}

TEST_F(PlayerResources, TheShowsPicturesAreBitmaps) {
    struct Size {
        int32_t width, height;
    };
    auto sizeOf = [&](WORD id) {
        auto d = platform::resources::bytes(s_module, WORD(2), id); // RT_BITMAP
        Size s{0, 0};
        // A missing or short resource stays 0 by 0 and fails the checks below. Width and height
        // are at offsets 4 and 8 of the 40-byte BITMAPINFOHEADER, copied out because the bytes
        // need not be aligned.
        if (d.size() >= 40) {
            std::memcpy(&s.width, d.data() + 4, 4);
            std::memcpy(&s.height, d.data() + 8, 4);
        }
        return s;
    };
    // Both step marks are the same size; the roller is wider than the 70
    // pixels its columns overlap by.
    Size back = sizeOf(94), forward = sizeOf(95);
    // Without this, two missing bitmaps would compare as equal in size.
    EXPECT_GT(back.width, 0);
    EXPECT_EQ(back.width, forward.width);
    EXPECT_EQ(back.height, forward.height);
    EXPECT_GT(sizeOf(96).height, 0);
    EXPECT_GT(sizeOf(97).width, 70);
    EXPECT_GT(sizeOf(98).height, 0);
}

} // namespace
