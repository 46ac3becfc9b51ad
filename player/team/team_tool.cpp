/*
 * Turns command-line words into a TeamToolArgs and runs one side of a show with them. TeamToolRun
 * copies the choices into a TeamPreset, installs it and enters the player's main loop through
 * TeamToolRunRemote. The preset carries Configure as a callback, which gives the connection
 * manager its host, port and passphrase and keeps the manager in g_manager. TeamToolPort asks that
 * manager for its port, or finds one through the session on the main window when no preset set it.
 */
#include "player/team/team_tool.h"

#include "player/app_main.h"
#include "show/team/team_session.h"
#include "objects/classes/image_store.h"

#include "libs/vcmtcpen/vcmtcpen.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <termios.h>
#include <unistd.h>

const char* const kTeamToolUsage =
    "usage: pgtteam present FILE [--port N] [--audiences N] [--mode send|name|path]\n"
    "       pgtteam join HOST [--port N] [--receive-dir DIR]\n"
    "  both: [--passphrase-fd FD] (else the passphrase is asked on the terminal)\n";

namespace {

TeamToolArgs* g_args = nullptr;
TeamConnMgr* g_manager = nullptr;

// Looks the function up by name in the manager's loaded module. The result is null when the
// manager, its module or the export is absent, so callers test it before calling.
template <typename T> T Entry(TeamConnMgr* m, const char* name) {
    return m && m->module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m->module, name)))
                          : nullptr;
}

// Works once per passphrase: the text in args is wiped after the call whatever the manager
// answered, so a second call with the same args would pass an empty one.
int Configure(TeamConnMgr* manager, void* data) {
    auto* args = static_cast<TeamToolArgs*>(data);
    auto set = Entry<decltype(&vcmTcpSetOptions)>(manager, "vcmTcpSetOptions");
    if (!set)
        return TEAMCONN_NOENTRY;
    // The host and passphrase pointers borrow the strings in args, so those must stay unchanged
    // until set returns.
    VcmTcpOptions o{};
    o.host = args->presenter ? nullptr : args->host.c_str();
    o.port = uint16_t(args->port);
    o.passphrase = args->passphrase.c_str();
    int r = set(manager->handle, &o);
    // Zeroing comes before clear(), since size() is 0 afterwards and no byte would be overwritten.
    // explicit_bzero is not optimised away as a plain memset may be.
    explicit_bzero(args->passphrase.data(), args->passphrase.size());
    args->passphrase.clear();
    g_manager = manager;
    return r == 0 ? 0 : 15;
}

// Accepts only text that is a decimal number to its last character: "80x" stops at the x and is
// refused. Empty text needs its own test because strtol then leaves end on the terminating zero. A
// number too large for long is clamped by strtol and fails the range test. *out changes only on
// success.
bool Number(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < low || v > high)
        return false;
    *out = int(v);
    return true;
}

} // namespace

// Fills *out as it goes, so after a false return it may hold some of the options.
bool TeamToolParse(int argc, const char* const* argv, TeamToolArgs* out, std::string* error) {
    if (argc < 2) {
        *error = "missing role and argument";
        return false;
    }
    std::string_view role = argv[0];
    if (role != "present" && role != "join") {
        *error = "the role is present or join";
        return false;
    }
    out->presenter = role == "present";
    (out->presenter ? out->file : out->host) = argv[1];
    for (int i = 2; i < argc; i++) {
        std::string_view o = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            *error = std::string("no value for ") + argv[i];
            return false;
        }
        bool ok = true;
        if (o == "--port")
            ok = Number(value, out->presenter ? 0 : 1, 65535, &out->port);
        else if (o == "--audiences" && out->presenter)
            ok = Number(value, 1, 1000, &out->audiences);
        else if (o == "--mode" && out->presenter) {
            std::string_view m = value;
            // -1 marks an unknown word, which the next line turns into a bad value.
            out->mode = m == "path" ? 0 : m == "name" ? 1 : m == "send" ? 2 : -1;
            ok = out->mode >= 0;
        } else if (o == "--receive-dir" && !out->presenter)
            out->receiveDir = value;
        else if (o == "--passphrase-fd") {
            int fd = 0;
            ok = Number(value, 0, 1023, &fd);
            if (ok && !TeamToolReadPassphrase(fd, &out->passphrase)) {
                *error = "no passphrase could be read";
                return false;
            }
        } else {
            *error = std::string("unknown option ") + argv[i];
            return false;
        }
        if (!ok) {
            *error = std::string("bad value for ") + argv[i];
            return false;
        }
        // Steps over the value, and the loop's own i++ then reaches the next option: from --port
        // at 2 to its value at 3, then on to 4.
        ++i;
    }
    return true;
}

bool TeamToolReadPassphrase(int fd, std::string* out) {
    out->clear();
    out->reserve(1025); // no copies of the passphrase left behind by growing
    bool tty = false;
    termios saved{};
    if (fd < 0) {
        fd = STDIN_FILENO;
        if (isatty(fd) && tcgetattr(fd, &saved) == 0) {
            tty = true;
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards input typed before the prompt, so it cannot slip into the
            // passphrase.
            tcsetattr(fd, TCSAFLUSH, &quiet);
            (void)!write(STDERR_FILENO, "Session passphrase: ", 20);
        }
    }
    char c = 0;
    // Reads single bytes so that nothing after the newline is taken from the descriptor. End of
    // input also ends the line, and at most 1024 bytes are kept, which stays within the reserved
    // space.
    while (read(fd, &c, 1) == 1 && c != '\n' && out->size() < 1024)
        out->push_back(c);
    c = 0;
    if (tty) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    return !out->empty();
}

int TeamToolRun(TeamToolArgs* args) {
    g_args = args;
    TeamPreset p;
    p.role = args->presenter ? 0 : 1;
    p.managerIndex = 1; // TCP/IP
    p.mode = args->mode;
    if (args->presenter) {
        char full[PATH_MAX];
        // When realpath cannot resolve the name, it is passed on as it was typed.
        p.path = realpath(args->file.c_str(), full) ? full : args->file;
    }
    p.expectedAudiences = args->audiences;
    p.receiveDir = args->receiveDir;
    p.configure = Configure;
    p.data = args;
    TeamSetPreset(&p);
    int r = TeamToolRunRemote();
    // The preset is a local variable, so it has to be uninstalled before this function returns.
    TeamSetPreset(nullptr);
    return r;
}

int TeamToolRunRemote() {
    int r = AppMain(GetModuleHandleA(nullptr), nullptr, "-sssui:rss", SW_SHOWNORMAL);
    // Forgotten after the run so that TeamToolPort does not ask a manager from a finished show.
    g_manager = nullptr;
    // Pixel rows of images still held go now, while the path conversion
    // they need still works (it is gone by the time statics are destroyed).
    for (int i = 0; i < GRImageCapacity(); i++)
        if (GRImageEntry* e = GRImageAt(i); e && e->owner == -1 && e->tempName[0]) {
            DeleteFileA(e->tempName);
            e->tempName[0] = '\0';
        }
    return r;
}

// A null at any step is harmless: Entry answers null for a null manager, and the last line then
// returns 0 before it touches m->handle.
int TeamToolPort() {
    TeamConnMgr* m = g_manager;
    if (!m) {
        // Set up by the wizard: the session's chosen manager.
        HWND main = AppGlobalsGet()->mainWindow;
        auto* s = main ? static_cast<TeamSession*>(GetPropA(main, MAKEINTATOM(216))) : nullptr;
        m = s && s->set ? TeamConnAt(s->set, s->managerIndex) : nullptr;
    }
    auto port = Entry<decltype(&vcmTcpGetPort)>(m, "vcmTcpGetPort");
    return port && m->handle ? port(m->handle) : 0;
}
