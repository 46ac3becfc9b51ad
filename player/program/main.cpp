// pgtview: the presentation player.
#include "player/app_main.h"

#include <cfloat>
#include <string>

int main(int argc, char** argv) {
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
