// A networked show on loopback, each side its own process: a presenter
// and three audiences play the sample through. Every page change, build
// and the end reach every audience, each of which shows the same screen;
// the presentation travels to audiences that lack it; a peer with the
// wrong passphrase and raw TCP clients sending junk are turned away while
// the show goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char kPass[] = "correct horse battery staple";

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Process {
    pid_t pid = -1;
    int status = -1;
};

// Starts the peer with the passphrase on its standard input.
Process Start(const std::vector<std::string>& args, const std::string& passphrase,
              const std::string& output) {
    int in[2];
    if (pipe(in) != 0)
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addopen(&fa, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TEAM_PEER));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Process p;
    if (posix_spawn(&p.pid, TEAM_PEER, &fa, nullptr, argv.data(), environ) != 0)
        p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    std::string line = passphrase + "\n";
    (void)!write(in[1], line.data(), line.size());
    close(in[1]);
    return p;
}

bool Wait(Process* p, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (waitpid(p->pid, &st, WNOHANG) == p->pid) {
            p->status = st;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(p->pid, SIGKILL);
    waitpid(p->pid, &p->status, 0);
    return false;
}

int ReadPort(const fs::path& file, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(file))
            return std::atoi(ReadFile(file).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A plain TCP client that sends these bytes and reports whether the
// presenter then closed the connection on it.
bool RawClientIsDropped(int port, const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return false;
    }
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    timeval tv{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[4096];
    bool closed = false;
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            closed = n == 0 || errno == ECONNRESET;
            break;
        }
    }
    close(fd);
    return closed;
}

std::vector<std::string> Pages(const fs::path& log) {
    std::vector<std::string> pages;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("page ", 0) == 0)
            pages.push_back(line);
    return pages;
}

// A scratch folder holding the presenter's copy of the sample, and the
// presenter started on it: the peer's options first, then its own.
struct Stage {
    fs::path dir, file, portFile;
    explicit Stage(const std::string& name) :
        dir(fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir / "presenter");
        file = dir / "presenter" / "sample.prs";
        fs::copy_file(TEAM_SAMPLE, file);
        portFile = dir / "port";
    }
    Process Present(std::vector<std::string> args, int audiences) const {
        std::vector<std::string> all = {"--log", (dir / "presenter.log").string(), "--port-file",
                                        portFile.string()};
        all.insert(all.end(), args.begin(), args.end());
        for (const char* a : {"present", file.c_str(), "--port", "0", "--audiences"})
            all.push_back(a);
        all.push_back(std::to_string(audiences));
        all.push_back("--passphrase-fd");
        all.push_back("0");
        return Start(all, kPass, (dir / "presenter.err").string());
    }
    // An audience named `name` joining on `port`: the peer's options first.
    Process Join(const std::string& name, int port, const char* pass,
                 std::vector<std::string> args = {}) const {
        fs::create_directories(dir / name);
        args.insert(args.begin(), {"--log", (dir / (name + ".log")).string()});
        args.insert(args.end(), {"join", "127.0.0.1", "--port", std::to_string(port),
                                 "--receive-dir", (dir / name).string(), "--passphrase-fd", "0"});
        return Start(args, pass, (dir / (name + ".err")).string());
    }
};

TEST(TeamShow, APresenterDrivesThreeAudiencesThroughTheWholeShow) {
    const Stage stage("team_show");
    const fs::path& dir = stage.dir;
    const fs::path& file = stage.file;
    const fs::path& portFile = stage.portFile;

    Process presenter = stage.Present({}, 3);
    ASSERT_GT(presenter.pid, 0);
    int port = ReadPort(portFile, 30);
    ASSERT_GT(port, 0) << "the presenter never listened";

    // Junk before anybody joins: none of it becomes an audience.
    std::string oversized = {'\xff', '\xff', '\xff', '\x7f'};
    oversized += std::string(64, 'x');
    EXPECT_TRUE(RawClientIsDropped(port, "GET / HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(RawClientIsDropped(port, oversized));

    Process intruder = stage.Join("intruder", port, "not the passphrase at all");
    ASSERT_TRUE(Wait(&intruder, 60)) << "a peer with the wrong passphrase was not sent away";
    std::vector<Process> audiences;
    for (int i = 0; i < 3; i++)
        audiences.push_back(stage.Join("audience" + std::to_string(i), port, kPass));

    ASSERT_TRUE(Wait(&presenter, 120)) << ReadFile(dir / "presenter.err");
    for (Process& a : audiences)
        EXPECT_TRUE(Wait(&a, 30));
    EXPECT_TRUE(WIFEXITED(presenter.status) && WEXITSTATUS(presenter.status) == 0);

    std::vector<std::string> shown = Pages(dir / "presenter.log");
    ASSERT_GE(shown.size(), 8u) << "the presenter did not play the sample through: "
                                << ReadFile(dir / "presenter.err");
    const std::string original = ReadFile(file);
    for (int i = 0; i < 3; i++) {
        std::string name = "audience" + std::to_string(i);
        EXPECT_TRUE(WIFEXITED(audiences[i].status) && WEXITSTATUS(audiences[i].status) == 0) << name;
        EXPECT_EQ(Pages(dir / (name + ".log")), shown) << name << " showed other pages or screens";
        // The file arrived whole, under its own name, and nothing else stayed.
        EXPECT_EQ(ReadFile(dir / name / "sample.prs"), original) << name;
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir / name))
            files += e.path().extension() != ".log" && e.path().extension() != ".png";
        EXPECT_EQ(files, 1) << name;
    }
    EXPECT_TRUE(Pages(dir / "intruder.log").empty());
    EXPECT_FALSE(fs::exists(dir / "intruder" / "sample.prs"));
    if (!HasFailure())
        fs::remove_all(dir);
}

// The same show set up through the wizard on each side, its pages filled
// in as a user would: the choices reach the session and the show runs.
TEST(TeamShow, AShowSetUpThroughTheWizardReachesEveryAudience) {
    const Stage stage("team_wizard");
    const fs::path& dir = stage.dir;
    const fs::path& file = stage.file;
    Process presenter = stage.Present({"--wizard"}, 2);
    ASSERT_GT(presenter.pid, 0);
    int port = ReadPort(stage.portFile, 30);
    ASSERT_GT(port, 0) << "the presenter never listened: " << ReadFile(dir / "presenter.err");
    std::vector<Process> audiences;
    for (int i = 0; i < 2; i++) {
        audiences.push_back(stage.Join("audience" + std::to_string(i), port, kPass, {"--wizard"}));
    }
    ASSERT_TRUE(Wait(&presenter, 120)) << ReadFile(dir / "presenter.err");
    for (Process& a : audiences)
        EXPECT_TRUE(Wait(&a, 30));
    EXPECT_TRUE(WIFEXITED(presenter.status) && WEXITSTATUS(presenter.status) == 0);
    std::vector<std::string> shown = Pages(dir / "presenter.log");
    ASSERT_GE(shown.size(), 8u) << ReadFile(dir / "presenter.err");
    for (int i = 0; i < 2; i++) {
        std::string name = "audience" + std::to_string(i);
        EXPECT_EQ(Pages(dir / (name + ".log")), shown) << name << ": " << ReadFile(dir / (name + ".err"));
        // The wizard's audience receives into its own data folder.
        EXPECT_EQ(ReadFile(dir / name / "pgtview" / "received" / "sample.prs"), ReadFile(file)) << name;
    }
    if (!HasFailure())
        fs::remove_all(dir);
}

// An audience whose own timer does not run while the first page is up
// (a loaded machine) still records that page: what it logs does not hang
// on when its timer comes round, so the page comparisons above hold on
// any machine.
TEST(TeamShow, AnAudienceWhoseTimerIsLateStillRecordsTheFirstPage) {
    const Stage stage("team_late");
    Process presenter = stage.Present({}, 2);
    ASSERT_GT(presenter.pid, 0);
    int port = ReadPort(stage.portFile, 30);
    ASSERT_GT(port, 0) << "the presenter never listened: " << ReadFile(stage.dir / "presenter.err");
    Process late = stage.Join("late", port, kPass, {"--idle-on-first-page"});
    Process prompt = stage.Join("prompt", port, kPass);
    ASSERT_TRUE(Wait(&presenter, 120)) << ReadFile(stage.dir / "presenter.err");
    EXPECT_TRUE(Wait(&late, 30));
    EXPECT_TRUE(Wait(&prompt, 30));
    std::vector<std::string> shown = Pages(stage.dir / "presenter.log");
    ASSERT_GE(shown.size(), 8u) << ReadFile(stage.dir / "presenter.err");
    for (const char* name : {"late", "prompt"})
        EXPECT_EQ(Pages(stage.dir / (std::string(name) + ".log")), shown)
            << name << ": " << ReadFile(stage.dir / (std::string(name) + ".err"));
    if (!HasFailure())
        fs::remove_all(stage.dir);
}

} // namespace
