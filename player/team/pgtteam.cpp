// pgtteam: one side of a networked show. The presenter plays a
// presentation and drives every audience that joins with the session
// passphrase; an audience shows what the presenter shows.
#include "player/team/team_tool.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    TeamToolArgs args;
    std::string error;
    if (!TeamToolParse(argc - 1, argv + 1, &args, &error)) {
        std::fprintf(stderr, "pgtteam: %s\n%s", error.c_str(), kTeamToolUsage);
        return 2;
    }
    if (args.passphrase.empty() && !TeamToolReadPassphrase(-1, &args.passphrase)) {
        std::fprintf(stderr, "pgtteam: a session passphrase is needed\n");
        return 2;
    }
    return TeamToolRun(&args);
}
