// Desktop objects in a temporary home: the launcher on the XDG desktop, the
// recently-used entry beside other programs' entries, and saves through the
// document container.
#include "presentation/desktop_objects.h"

#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// HOME and the XDG variables pointed into a temporary directory.
class DesktopObjects : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", m_home.str().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        for (auto& [name, value] : m_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        DocSetDesktopProcs(nullptr, nullptr);
    }
    std::string recent() const { return readAll(m_home.path() / ".local/share/recently-used.xbel"); }

    testkit::TempDir m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(DesktopObjects, LauncherGoesWhereTheUserDirsSay) {
    EXPECT_EQ(FDlgDesktopDir(), m_home.str() + "/Desktop");
    fs::create_directories(m_home.path() / ".config");
    std::ofstream(m_home.path() / ".config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    EXPECT_EQ(FDlgDesktopDir(), m_home.str() + "/Schreibtisch");

    const std::string dir = m_home.str() + "/talks $now";
    ASSERT_EQ(FDlgCreateDesktopObject(dir.c_str(), "Say \"hi\" 100%.prs"), 1);
    const fs::path launcher = m_home.path() / "Schreibtisch/Say \"hi\" 100%.prs.desktop";
    const std::string entry = readAll(launcher);
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=Say \"hi\" 100%.prs\n"), std::string::npos);
    // Quoted for the Exec key, then escaped as a string.
    EXPECT_NE(entry.find(" \"" + m_home.str() + "/talks \\\\$now/Say \\\\\"hi\\\\\" 100%%.prs\"\n"),
              std::string::npos)
        << entry;
    EXPECT_TRUE((fs::status(launcher).permissions() & fs::perms::owner_exec) != fs::perms::none);

    // And the file is in the recently-used list, its name percent-encoded.
    const std::string list = recent();
    EXPECT_NE(list.find("<bookmark href=\"file://" + m_home.str() +
                        "/talks%20%24now/Say%20%22hi%22%20100%25.prs\""),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("application/x-pgtview-presentation"), std::string::npos);
}

TEST_F(DesktopObjects, RecentListKeepsOtherEntriesAndOneOfOurs) {
    const fs::path list = m_home.path() / ".local/share/recently-used.xbel";
    fs::create_directories(list.parent_path());
    const std::string other =
        "<bookmark href=\"file:///home/else/notes.txt\" added=\"2020-01-01T00:00:00Z\" "
        "modified=\"2020-01-01T00:00:00Z\" visited=\"2020-01-01T00:00:00Z\"></bookmark>";
    std::ofstream(list) << "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n  " << other
                        << "\n</xbel>\n";
    const std::string dir = m_home.str();
    ASSERT_EQ(FDlgCreateDesktopObject(dir.c_str(), "a.prs"), 1);
    ASSERT_EQ(FDlgCreateDesktopObject(dir.c_str(), "a.prs"), 1); // replaced, not added twice
    std::string now = recent();
    EXPECT_NE(now.find(other), std::string::npos);
    EXPECT_EQ(count(now, "file://" + dir + "/a.prs\""), 1u);

    // A save refreshes a file that has a desktop object; others stay out.
    const std::string path = dir + "/a.prs", stranger = dir + "/b.prs";
    EXPECT_EQ(FDlgMarkDesktopSaved(path.c_str()), 1);
    EXPECT_EQ(FDlgMarkDesktopSaved(stranger.c_str()), 0);
    EXPECT_EQ(recent().find("b.prs"), std::string::npos);

    // A list that does not look like one is left as it is.
    std::ofstream(list, std::ios::trunc) << "garbage";
    EXPECT_EQ(FDlgMarkDesktopSaved(path.c_str()), 0);
    EXPECT_EQ(recent(), "garbage");
}

TEST_F(DesktopObjects, SavesThroughTheDocumentContainer) {
    if (!MMIsReady()) {
        ASSERT_EQ(MMInit(nullptr), 0);
    }
    FDlgInstallDesktopObjects();
    DocFile* doc = nullptr;
    ASSERT_EQ(DocNew(FALSE, &doc), 0);
    const std::string target = m_home.str() + "/saved.prs";
    ASSERT_EQ(DocSaveAs(doc, target.c_str(), FALSE), 0);
    EXPECT_TRUE(fs::exists(m_home.path() / "Desktop/saved.prs.desktop"));
    const std::string before = recent();
    EXPECT_NE(before.find("/saved.prs\""), std::string::npos);
    EXPECT_EQ(DocBeginSave(doc, FALSE), 0);
    EXPECT_EQ(count(recent(), "/saved.prs\""), 1u);
    DocFree(doc);
    ErrClearQueue();
}

} // namespace
