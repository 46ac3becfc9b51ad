// Ending the program from outside: SIGTERM and SIGINT, or a display whose
// connection went away. Either way every message loop ends as if the user
// had quit, so the program unwinds through its own shut-down and nothing
// it is writing is cut off halfway. The signal handler only records the
// signal; message retrieval turns it into the end request, and waits are
// bounded while the handlers are in place so that happens within a moment.
// A lost display is reported in one line on standard error; when the loss
// is found inside a call of the display library, which cannot go on from
// there, the process ends at once with 1, running only the quick-exit
// handlers.
#include "platform/user/message_queue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform::user {

namespace {

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_handlersInstalled{false};
bool g_ending = false;
int g_endCode = 0;
int g_endSignal = 0;
std::atomic<bool> g_displayLost{false};

extern "C" void OnEndSignal(int signal) {
    g_signal = signal;
}

// Once per process, with write(2) only: it may run inside the display
// library's own error path.
void SayDisplayLost() {
    static std::atomic<bool> said{false};
    if (said.exchange(true))
        return;
    const char* name = program_invocation_short_name;
    const char* text = ": the connection to the display was lost\n";
    if (write(2, name, std::strlen(name)) < 0 || write(2, text, std::strlen(text)) < 0)
        return;
}

} // namespace

void RequestProgramEnd(int exitCode) {
    if (g_ending)
        return;
    g_ending = true;
    g_endCode = exitCode;
    PostQuitMessage(exitCode);
}

bool ProgramEnding(int* exitCode) {
    if (g_signal && !g_ending) {
        g_endSignal = g_signal;
        RequestProgramEnd(128 + g_endSignal);
    }
    if (g_ending && exitCode)
        *exitCode = g_endCode;
    return g_ending;
}

bool EndSignalsInstalled() {
    return g_handlersInstalled;
}

void DisplayConnectionLost() {
    g_displayLost = true;
    SayDisplayLost();
    RequestProgramEnd(1);
}

void ExitForLostDisplay() {
    g_displayLost = true;
    SayDisplayLost();
    // No destructors (they would call the display again), but the quick
    // exit handlers, which remove temporary files.
    std::quick_exit(1);
}

void ResetProgramEnd() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    g_handlersInstalled = false;
    g_signal = 0;
    g_ending = false;
    g_endCode = 0;
    g_endSignal = 0;
    g_displayLost = false;
}

} // namespace platform::user

using namespace platform::user;

void PlatEndOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // A second signal while the program winds down ends it at once.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    g_handlersInstalled = true;
}

int PlatEndSignal() {
    ProgramEnding(nullptr);
    return g_endSignal;
}

BOOL PlatDisplayLost() {
    return g_displayLost ? TRUE : FALSE;
}
