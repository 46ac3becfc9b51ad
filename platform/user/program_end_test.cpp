// Ending the program from outside: a signal or a lost display ends every
// nested message loop, each with the program's exit code.
#include "platform/user/message_queue.h"
#include "platform/user/window_test_support.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

using namespace platform::user;
using namespace platform::user::testing;

namespace {

// Three message loops inside each other; the innermost runs `trigger` once
// it goes idle. Records what each loop's GetMessage ended with.
struct NestedLoops {
    static inline std::vector<WPARAM> endCodes;
    static inline std::function<void()> trigger;
    static inline int depth = 0;

    static void Run() {
        ++depth;
        if (depth < 3)
            PostMessageA(nullptr, WM_USER + 9, 0, 0);
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0)) {
            if (m.message == WM_USER + 9 && !m.hwnd)
                Run();
            DispatchMessageA(&m);
        }
        endCodes.push_back(m.wParam);
    }
};

struct EndCase {
    const char* name;
    std::function<void()> trigger;
    WPARAM code;
    int signal;
    BOOL lost;
    std::string said; // on standard error
};

TEST_F(WindowTest, SignalsAndALostDisplayEndEveryNestedLoop) {
    const EndCase cases[] = {
        {"SIGTERM", [] { std::raise(SIGTERM); }, 128 + SIGTERM, SIGTERM, FALSE, ""},
        {"SIGINT", [] { std::raise(SIGINT); }, 128 + SIGINT, SIGINT, FALSE, ""},
        {"lost display", [] { DisplayConnectionLost(); }, 1, 0, TRUE,
         std::string(program_invocation_short_name) +
             ": the connection to the display was lost\n"},
    };
    for (const EndCase& c : cases) {
        PlatEndOnSignals();
        NestedLoops::endCodes.clear();
        NestedLoops::depth = 0;
        int idles = 0;
        headless::SetIdleHandler([&] {
            // A loop still waiting after the end would come back here.
            if (++idles > 1)
                return false;
            c.trigger();
            return true;
        });
        ::testing::internal::CaptureStderr();
        NestedLoops::Run();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.name;
        headless::SetIdleHandler(nullptr);
        EXPECT_EQ(idles, 1) << c.name;
        EXPECT_EQ(NestedLoops::endCodes, std::vector<WPARAM>(3, c.code)) << c.name;
        EXPECT_EQ(PlatEndSignal(), c.signal) << c.name;
        EXPECT_EQ(PlatDisplayLost(), c.lost) << c.name;
        // A later loop ends at once too; a peeking loop finds one WM_QUIT.
        MSG m;
        EXPECT_FALSE(GetMessageA(&m, reinterpret_cast<HWND>(-1), WM_USER, WM_USER)) << c.name;
        int quits = 0;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            quits += m.message == WM_QUIT;
        EXPECT_EQ(quits, 1) << c.name;
        ResetProgramEnd();
    }
}

} // namespace
