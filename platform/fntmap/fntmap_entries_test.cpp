// The font mapper through its seven entries, loaded at run time as the
// player loads it: likeness from the installed faces' data, lists and
// sessions, and calls with bad handles or arguments.
#include "platform/fntmap/fntmap.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each test runs in a session of its own: SetUp opens it and TearDown closes it with flags 18,
// which also frees lists that a test left behind.
class FontMapper : public ::testing::Test {
protected:
    // Shared by the tests of one process: the first SetUp loads the library and later ones find it
    // set. Only the session is made anew for each test.
    static HMODULE s_module;
    FNTMAPOpenProc open = nullptr;
    FNTMAPCloseProc close = nullptr;
    FNTMAPSetPrefsProc setPrefs = nullptr;
    FNTMAPPackProc pack = nullptr;
    FNTMAPFreeProc freeList = nullptr;
    FNTMAPMapProc map = nullptr;
    FNTMAPUnpackProc unpack = nullptr;
    // 0 means that no session is open. A test that closes the session itself must set this back to
    // 0.
    uint32_t session = 0;

    // T comes from the header's Proc aliases, and nothing checks it against the entry found. A
    // missing name gives null, which SetUp's check of all seven pointers catches.
    template <typename T> T entry(const char* name) {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(s_module, name)));
    }
    // A failed ASSERT leaves SetUp and skips the test's body, but TearDown still runs, hence its
    // check for session 0.
    void SetUp() override {
        if (!s_module) {
            const char* root = std::getenv("PGT_ROOT");
            ASSERT_NE(root, nullptr);
            s_module = LoadLibraryA((std::string(root) + "/player/FNTMAP.DLL").c_str());
        }
        ASSERT_NE(s_module, nullptr);
        open = entry<FNTMAPOpenProc>("rcFNTMAPOpenMappingSession");
        close = entry<FNTMAPCloseProc>("rcFNTMAPCloseMappingSession");
        setPrefs = entry<FNTMAPSetPrefsProc>("rcFNTMAPSetPreferences");
        pack = entry<FNTMAPPackProc>("rcFNTMAPPackList");
        freeList = entry<FNTMAPFreeProc>("rcFNTMAPFreeList");
        map = entry<FNTMAPMapProc>("hFNTMAPMapRequest");
        unpack = entry<FNTMAPUnpackProc>("wFNTMAPUnpackList");
        ASSERT_TRUE(open && close && setPrefs && pack && freeList && map && unpack);
        ASSERT_EQ(open(&session, 0, 0, "DejaVu Sans", 0, 0), FNTMAP_OK);
        ASSERT_NE(session, 0u);
        EXPECT_EQ(setPrefs(session, 8, "DejaVu Sans", 254), FNTMAP_OK);
    }
    void TearDown() override {
        if (session) {
            EXPECT_EQ(close(session, 18), FNTMAP_OK);
        }
    }
    // Starting from handle 0 makes the first pack create the list and store its handle; later
    // packs add to that list. The caller frees the result, which stays 0 if names is empty.
    uint32_t listOf(const std::vector<std::string>& names) {
        uint32_t list = 0;
        for (const std::string& n : names) {
            EXPECT_EQ(pack(session, &list, 1, n.c_str(), 254), FNTMAP_OK) << n;
        }
        return list;
    }
    // The ranked names of a map request, best first; empty for no match.
    std::vector<std::string> ranked(const std::string& face,
                                    const std::vector<std::string>& offered) {
        uint32_t req = listOf({face});
        uint32_t avail = listOf(offered);
        // A match gives a third list, which has to be freed apart from the two passed in.
        uint32_t result = map(session, avail, req, 2, 2, 0);
        std::vector<std::string> out;
        char buffer[FNTMAP_NAME_MAX];
        // Testing result first keeps handle 0 from being unpacked. The loop ends at the first code
        // other than FNTMAP_OK: with three matches, i = 0, 1 and 2 give names and i = 3 is past
        // the end.
        for (uint32_t i = 0; result && unpack(session, result, i, 1, buffer, 254) == FNTMAP_OK; ++i)
            out.push_back(buffer);
        EXPECT_EQ(freeList(session, req), FNTMAP_OK);
        EXPECT_EQ(freeList(session, avail), FNTMAP_OK);
        if (result) {
            EXPECT_EQ(freeList(session, result), FNTMAP_OK);
        }
        return out;
    }
};
HMODULE FontMapper::s_module = nullptr;

TEST_F(FontMapper, NamesTheMostAlikeOfferedFace) {
    struct Case {
        const char* face;
        std::vector<std::string> offered;
        const char* best;
    } cases[] = {
        // Installed faces that are not offered: PANOSE / OS/2 likeness.
        {"Nimbus Roman", {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}, "DejaVu Serif"},
        {"Nimbus Mono PS",
         {"Liberation Serif", "Liberation Sans", "Liberation Mono"},
         "Liberation Mono"},
        {"Nimbus Sans",
         {"Liberation Mono", "Liberation Serif", "Liberation Sans"},
         "Liberation Sans"},
        // Faces that are not installed but that fontconfig knows an alias of.
        {"Courier New", {"DejaVu Serif", "DejaVu Sans", "Liberation Mono"}, "Liberation Mono"},
        {"Times New Roman",
         {"DejaVu Sans Mono", "DejaVu Sans", "Liberation Serif"},
         "Liberation Serif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        std::vector<std::string> r = ranked(c.face, c.offered);
        // Must stop here on an empty result, since front() on an empty vector is undefined.
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.front(), c.best);
        // With a minimum likeness of 0, the less alike faces are ranked too, not dropped: three
        // offered, three returned.
        EXPECT_EQ(r.size(), c.offered.size());
    }
}

TEST_F(FontMapper, UnknownFacesMatchNothing) {
    // Neither the request nor the offered faces resolve to a face of their
    // own: no likeness, no result list.
    EXPECT_TRUE(ranked("Qwzx Nonexistent Face", {"DejaVu Sans", "Liberation Serif"}).empty());
    // An offered face that does not resolve is left out, not ranked last: two offered, one
    // returned.
    std::vector<std::string> r = ranked("DejaVu Sans", {"Qwzx Nonexistent Face", "DejaVu Serif"});
    EXPECT_EQ(r, (std::vector<std::string>{"DejaVu Serif"}));
}

TEST_F(FontMapper, PreferredFaceWinsATie) {
    // Without PANOSE on the request only the OS/2 data and the generic class
    // count: two sans faces of normal weight and width are equally alike.
    EXPECT_EQ(ranked("Nimbus Sans", {"Liberation Sans", "DejaVu Sans"}).front(), "DejaVu Sans");
    // Replaces the preference set in SetUp. In both requests the preferred face is offered second,
    // so list order alone cannot make it win.
    ASSERT_EQ(setPrefs(session, 8, "Liberation Sans", 254), FNTMAP_OK);
    EXPECT_EQ(ranked("Nimbus Sans", {"DejaVu Sans", "Liberation Sans"}).front(), "Liberation Sans");
}

TEST_F(FontMapper, RefusesBadHandlesAndArguments) {
    uint32_t list = 0;
    EXPECT_NE(pack(session + 1000, &list, 1, "DejaVu Sans", 254), FNTMAP_OK);
    EXPECT_NE(pack(session, nullptr, 1, "DejaVu Sans", 254), FNTMAP_OK);
    EXPECT_NE(pack(session, &list, 1, "", 254), FNTMAP_OK);
    EXPECT_NE(pack(session, &list, 1, nullptr, 254), FNTMAP_OK);
    std::string huge(300, 'x');
    EXPECT_NE(pack(session, &list, 1, huge.c_str(), 254), FNTMAP_OK);
    // None of the refused calls above may have created a list or stored a handle.
    EXPECT_EQ(list, 0u);
    // A handle other than 0 must name an existing list; pack does not take an unknown one as a
    // request for a new list.
    list = 12345;
    EXPECT_EQ(pack(session, &list, 1, "DejaVu Sans", 254), FNTMAP_E_LIST);

    uint32_t good = listOf({"DejaVu Sans"});
    // The map request returns a list handle, not a code, so 0 is its only sign of failure.
    EXPECT_EQ(map(session, good, 999999, 2, 2, 0), 0u);
    EXPECT_EQ(map(session + 1000, good, good, 2, 2, 0), 0u);
    char buffer[FNTMAP_NAME_MAX] = "junk";
    // The list holds one name, so index 1 is just past its end. The junk put in beforehand shows
    // that a failed unpack empties the buffer.
    EXPECT_EQ(unpack(session, good, 1, 1, buffer, 254), FNTMAP_E_INDEX);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(unpack(session, good, 0, 1, buffer, 254), FNTMAP_OK);
    EXPECT_STREQ(buffer, "DejaVu Sans");
    EXPECT_EQ(freeList(session, good), FNTMAP_OK);
    EXPECT_EQ(freeList(session, good), FNTMAP_E_LIST);
    EXPECT_EQ(unpack(session, good, 0, 1, buffer, 254), FNTMAP_E_LIST);
    EXPECT_NE(setPrefs(session, 7, "x", 254), FNTMAP_OK);
    EXPECT_NE(open(nullptr, 0, 0, "x", 0, 0), FNTMAP_OK);

    // A closed session answers nothing.
    EXPECT_EQ(close(session, 18), FNTMAP_OK);
    // list was last set to 12345, which pack refused above with FNTMAP_E_LIST; the code expected
    // here shows that the session is checked first.
    EXPECT_EQ(pack(session, &list, 1, "DejaVu Sans", 254), FNTMAP_E_SESSION);
    EXPECT_EQ(close(session, 18), FNTMAP_E_SESSION);
    // Keeps TearDown from closing the session again, which would fail its check.
    session = 0;
}

TEST_F(FontMapper, SessionsKeepTheirListsApart) {
    uint32_t other = 0;
    ASSERT_EQ(open(&other, 0, 0, "DejaVu Serif", 0, 0), FNTMAP_OK);
    EXPECT_NE(other, session);
    uint32_t mine = listOf({"DejaVu Sans"});
    char buffer[FNTMAP_NAME_MAX];
    // The other session may refuse the handle or hold a different list under that number; it just
    // must not give this name. The buffer is read only after a successful unpack, as it starts
    // uninitialised.
    EXPECT_EQ(unpack(other, mine, 0, 1, buffer, 254) == FNTMAP_OK &&
                  std::string(buffer) == "DejaVu Sans",
              false);
    // Flags 18 free the lists of the closed session alone, so mine must still be readable below.
    EXPECT_EQ(close(other, 18), FNTMAP_OK);
    EXPECT_EQ(unpack(session, mine, 0, 1, buffer, 254), FNTMAP_OK);
    EXPECT_STREQ(buffer, "DejaVu Sans");
}

} // namespace
