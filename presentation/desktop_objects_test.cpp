// Saved presentations on the desktop, in a home of the test's own: the
// launcher lands in the folder user-dirs.dirs names and plays the file with
// its path escaped, the recently-used list gains one entry per file and
// keeps everyone else's, and a list it cannot read is left alone.
#include "presentation/document_summary.h"

#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A home of the test's own whose user-dirs.dirs names "Bureau" as the
// desktop; the environment comes back afterwards.
class TempHome {
public:
    TempHome() {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(v);
            kept.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        std::filesystem::create_directories(dir.path() / ".config");
        std::ofstream(dir.path() / ".config/user-dirs.dirs")
            << "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    }
    ~TempHome() {
        for (auto& [name, value] : kept)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    const std::filesystem::path& path() const { return dir.path(); }
    std::filesystem::path recent() const { return dir.path() / ".local/share/recently-used.xbel"; }

private:
    testkit::TempDir dir;
    std::vector<std::pair<const char*, std::optional<std::string>>> kept;
};

class DesktopObjects : public ::testing::Test {
protected:
    std::filesystem::path recent() const { return home.recent(); }
    TempHome home;
};

TEST_F(DesktopObjects, ALauncherPlaysTheFileAndTheRecentListHasItOnce) {
    std::string dir = (home.path() / "talks").string();
    const char* title = "Q4 \"$best\" 100%.prs";
    ASSERT_EQ(FDlgCreateDesktopObject(dir.c_str(), title), 1);
    std::filesystem::path launcher = home.path() / "Bureau" / (std::string(title) + ".desktop");
    ASSERT_TRUE(std::filesystem::exists(launcher));
    std::string text = slurp(launcher);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    // In Exec the quoted path escapes " and $ (a backslash, itself escaped
    // in the file) and doubles %.
    EXPECT_NE(text.find(" \"" + dir + "/Q4 \\\\\"\\\\$best\\\\\" 100%%.prs\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Name=" + std::string(title) + "\n"), std::string::npos);

    std::string list = slurp(recent());
    EXPECT_EQ(count(list, "<bookmark href="), 1u);
    EXPECT_NE(list.find("href=\"file://" + dir + "/Q4%20%22%24best%22%20100%25.prs\""),
              std::string::npos)
        << list;

    // Again under the same name: replaced, still one entry; a save renews it.
    ASSERT_EQ(FDlgCreateDesktopObject(dir.c_str(), title), 1);
    EXPECT_EQ(FDlgMarkDesktopSaved((dir + "/" + title).c_str()), 1);
    list = slurp(recent());
    EXPECT_EQ(count(list, "<bookmark href="), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / "Bureau"),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST_F(DesktopObjects, OtherEntriesStayAndWhatCannotBeReadIsLeftAlone) {
    std::filesystem::create_directories(recent().parent_path());
    std::string other = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
                        "  <bookmark href=\"file:///home/x/letter.odt\" added=\"2026-01-01T00:00:00Z\">\n"
                        "  </bookmark>\n</xbel>\n";
    std::ofstream(recent()) << other;
    ASSERT_EQ(FDlgCreateDesktopObject("/srv/decks", "plan.prs"), 1);
    std::string list = slurp(recent());
    EXPECT_NE(list.find("file:///home/x/letter.odt"), std::string::npos);
    EXPECT_NE(list.find("file:///srv/decks/plan.prs"), std::string::npos);
    EXPECT_EQ(list.rfind("</xbel>"), list.size() - 8);

    std::ofstream(recent(), std::ios::trunc) << "<xbel version=\"1.0\"> cut short";
    EXPECT_EQ(FDlgMarkDesktopSaved("/srv/decks/plan.prs"), 0);
    EXPECT_EQ(slurp(recent()), "<xbel version=\"1.0\"> cut short");
}

TEST_F(DesktopObjects, OnlyFilesWithALauncherOfOursAreMarkedAndNamesStayInTheirFolder) {
    EXPECT_EQ(FDlgMarkDesktopSaved("/srv/decks/none.prs"), 0) << "no launcher, nothing to mark";
    EXPECT_FALSE(std::filesystem::exists(recent()));
    for (const char* title : {"", ".", "..", "a/b.prs"})
        EXPECT_EQ(FDlgCreateDesktopObject("/srv", title), 0) << title;
    // Without user-dirs.dirs the desktop is ~/Desktop.
    std::filesystem::remove(home.path() / ".config/user-dirs.dirs");
    ASSERT_EQ(FDlgCreateDesktopObject("/srv", "x.prs"), 1);
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Desktop/x.prs.desktop"));
}

// Saves reach the desktop: a presentation saved under a new name gets its
// launcher and recent entry; saved again under its own name, the entry is
// renewed, but only for a file that has a launcher of ours.
class DesktopSaves : public prstest::PresentationTest {
protected:
    void SetUp() override {
        prstest::PresentationTest::SetUp();
        PrsSetSavedNotify(FDlgNoteSave);
    }
    void TearDown() override {
        PrsSetSavedNotify(nullptr);
        prstest::PresentationTest::TearDown();
    }
    TempHome home;
};

TEST_F(DesktopSaves, ANewNameMakesTheLauncherAndASaveUnderItRenewsTheRecentEntry) {
    PrsDoc* doc = create();
    ASSERT_NE(doc, nullptr);
    const std::string file = (home.path() / "talk.prs").string();
    ASSERT_EQ(PrsSaveToFile(doc, file.c_str(), 0, 0), 0);
    const std::filesystem::path launcher = home.path() / "Bureau/talk.prs.desktop";
    ASSERT_TRUE(std::filesystem::exists(launcher));
    EXPECT_NE(slurp(launcher).find("X-Pgtview-File=" + file + "\n"), std::string::npos);
    EXPECT_EQ(count(slurp(home.recent()), "href=\"file://" + file + "\""), 1u);

    // Opened from that file and saved under its own name: no new launcher,
    // the recent entry comes back.
    std::filesystem::remove(home.recent());
    std::filesystem::remove(launcher);
    int rc = -1;
    PrsDoc* opened = loadFile(file, &rc, nullptr, true);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(PrsSaveToFile(opened, file.c_str(), 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(launcher)) << "the same name makes no launcher";
    EXPECT_FALSE(std::filesystem::exists(home.recent())) << "a file without our launcher is left out";

    ASSERT_EQ(FDlgCreateDesktopObject(home.path().c_str(), "talk.prs"), 1);
    std::filesystem::remove(home.recent());
    ASSERT_EQ(PrsSaveToFile(opened, file.c_str(), 0, 0), 0);
    EXPECT_EQ(count(slurp(home.recent()), "href=\"file://" + file + "\""), 1u);
    EXPECT_TRUE(std::filesystem::exists(launcher));
}

} // namespace
