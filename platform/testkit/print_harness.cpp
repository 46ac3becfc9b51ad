#include "platform/testkit/print_harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testkit {
namespace {

namespace fs = std::filesystem;

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + tool).c_str(), X_OK) == 0)
            return true;
    for (const char* d : {"/usr/sbin", "/sbin"})
        if (access((std::string(d) + "/" + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool readPpm(const fs::path& file, Raster* out) {
    std::ifstream in(file, std::ios::binary);
    // Header fields, each possibly after "#" comment lines.
    auto field = [&in](std::string* text) {
        while (in >> std::ws && in.peek() == '#')
            in.ignore(1 << 20, '\n');
        in >> *text;
    };
    std::string magic, w, h, maxText;
    field(&magic);
    field(&w);
    field(&h);
    field(&maxText);
    in.get();
    out->width = std::atoi(w.c_str());
    out->height = std::atoi(h.c_str());
    int maxval = std::atoi(maxText.c_str());
    if (!in || magic != "P6" || maxval != 255 || out->width <= 0 || out->height <= 0)
        return false;
    std::vector<unsigned char> rgb(size_t(out->width) * size_t(out->height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    if (!in)
        return false;
    out->pixels.resize(rgb.size() / 3);
    for (size_t i = 0; i < out->pixels.size(); ++i)
        out->pixels[i] =
            uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

// Starts `argv` with its output going to `output` (a file, truncated); in a
// process group of its own when asked, so it can be stopped with its
// children.
pid_t start(const std::vector<std::string>& argv, const std::string& output, bool ownGroup) {
    pid_t pid = fork();
    if (pid == 0) {
        if (ownGroup)
            setpgid(0, 0);
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int run(const std::vector<std::string>& argv) {
    pid_t pid = start(argv, "/dev/null", false);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool answers(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

} // namespace

std::vector<Raster> RasterizeDocument(const fs::path& file, int dpi, std::string* error) {
    std::vector<Raster> pages;
    TempDir out;
    std::ifstream head(file, std::ios::binary);
    char magic[4] = {};
    head.read(magic, 4);
    bool pdf = std::string(magic, 4) == "%PDF";
    std::string tool = pdf ? "pdftoppm" : "gs";
    if (!onPath(tool)) {
        *error = tool + " is missing (install " + (pdf ? "poppler-utils" : "ghostscript") + ")";
        return pages;
    }
    std::string res = std::to_string(dpi);
    int rc = pdf ? run({"pdftoppm", "-r", res, file.string(), (out.path() / "page").string()})
                 : run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                        "-r" + res, "-o", (out.path() / "page-%d.ppm").string(), file.string()});
    if (rc != 0) {
        *error = tool + " failed on " + file.string();
        return pages;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(out.path()))
        files.push_back(e.path());
    // Names carry the page number, padded by pdftoppm, not by Ghostscript.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        auto num = [](const fs::path& p) {
            std::string s = p.stem().string();
            return std::atoi(s.substr(s.rfind('-') + 1).c_str());
        };
        return num(a) < num(b);
    });
    for (const auto& f : files) {
        Raster r;
        if (!readPpm(f, &r)) {
            *error = "cannot read " + f.string();
            return {};
        }
        pages.push_back(std::move(r));
    }
    return pages;
}

long CountDifferences(const Raster& page, const Raster& expected, int x0, int y0, int tolerance,
                      int slack) {
    auto close = [&](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    };
    long bad = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            int px = x + x0, py = y + y0;
            if (px < 0 || py < 0 || px >= page.width || py >= page.height) {
                ++bad;
                continue;
            }
            uint32_t got = page.at(px, py);
            bool matched = false;
            for (int dy = -slack; dy <= slack && !matched; ++dy)
                for (int dx = -slack; dx <= slack && !matched; ++dx) {
                    int ex = x + dx, ey = y + dy;
                    if (ex >= 0 && ey >= 0 && ex < expected.width && ey < expected.height)
                        matched = close(got, expected.at(ex, ey));
                }
            if (!matched)
                ++bad;
        }
    return bad;
}

pid_t IppPrinter::spawn(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = start(argv, (m_dir.path() / log).string(), true);
    if (pid > 0)
        m_children.push_back(pid);
    return pid;
}

IppPrinter::IppPrinter(const std::string& name) {
    for (const char* tool : {"ippeveprinter", "dbus-daemon", "avahi-daemon", "unshare"})
        if (!onPath(tool)) {
            m_error = std::string(tool) + " is missing (install cups-ipp-utils, dbus-daemon, "
                                          "avahi-daemon and util-linux)";
            return;
        }
    fs::path dir = m_dir.path();
    fs::create_directories(dir / "spool");
    // ippeveprinter announces itself over DNS-SD; a private system bus and
    // DNS-SD daemon (in its own mount namespace for the daemon's pid file)
    // keep that inside the test.
    std::string bus = "unix:path=" + (dir / "bus").string();
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>"
        << bus
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
           "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
           "</policy></busconfig>\n";
    std::ofstream(dir / "avahi.conf")
        << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nhost-name=localhost\nallow-interfaces=lo\n"
           "enable-dbus=yes\n[publish]\npublish-addresses=no\npublish-hinfo=no\n"
           "publish-workstation=no\npublish-domain=no\n";
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
        m_previousBus = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    spawn(
        {"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"},
        "dbus.log");
    for (int i = 0; i < 50 && !fs::exists(dir / "bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    spawn({"unshare", "-m", "sh", "-c",
           "mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon && exec "
           "avahi-daemon --no-drop-root --no-chroot --no-rlimits -f " +
               (dir / "avahi.conf").string()},
          "avahi.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    m_port = freePort();
    spawn({"ippeveprinter", "-d", (dir / "spool").string(), "-k", "-f",
           "application/pdf,application/postscript", "-p", std::to_string(m_port), "-M", "Pgt",
           "-m", "Test Printer", name},
          "printer.log");
    for (int i = 0; i < 100 && !answers(m_port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!answers(m_port)) {
        std::ifstream log(dir / "printer.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        m_error = "ippeveprinter did not start: " + text;
    }
}

IppPrinter::~IppPrinter() {
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        kill(-*it, SIGTERM);
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    if (m_previousBus.empty())
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousBus.c_str(), 1);
}

std::string IppPrinter::uri() const {
    return "ipp://localhost:" + std::to_string(m_port) + "/ipp/print";
}

std::vector<fs::path> IppPrinter::waitForDocuments(size_t count, int seconds) const {
    std::vector<fs::path> docs;
    uintmax_t lastTotal = 0;
    for (int i = 0; i < seconds * 10; ++i) {
        docs.clear();
        uintmax_t total = 0;
        for (const auto& e : fs::recursive_directory_iterator(m_dir.path() / "spool"))
            if (e.is_regular_file() && e.file_size() > 0 &&
                (e.path().extension() == ".pdf" || e.path().extension() == ".ps")) {
                docs.push_back(e.path());
                total += e.file_size();
            }
        // Done once the files stop growing.
        if (docs.size() >= count && total == lastTotal)
            break;
        lastTotal = total;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::sort(docs.begin(), docs.end());
    return docs;
}

} // namespace testkit
