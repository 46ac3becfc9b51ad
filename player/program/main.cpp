// pgtview: the presentation player.
#include "player/app_main.h"

#include <cfloat>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    switch (AppCheckArguments(argc, argv)) {
    case APP_ARGS_HELP:
        std::fputs(kAppUsage, stdout);
        return 0;
    case APP_ARGS_UNKNOWN:
        std::fputs(kAppUsage, stderr);
        return 2;
    case APP_ARGS_RUN:
        break;
    }
    // SIGTERM and SIGINT end the loops; the program then shuts down as if
    // the user had quit.
    PlatEndOnSignals();
    // The command line is one string, without the program name.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return AppMain(GetModuleHandleA(nullptr), nullptr, line.c_str(), SW_SHOWNORMAL);
}
