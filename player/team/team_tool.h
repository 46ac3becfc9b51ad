// Running one side of a networked show from the command line: the choices
// the setup would make, handed to the player's remote mode.
#pragma once

#include <string>

struct TeamToolArgs {
    bool presenter = false;
    std::string file;       // presenter: the presentation
    std::string host;       // audience: the presenter's address
    int port = 5170;        // presenter: 0 picks a free one
    int audiences = 1;      // presenter: how many to wait for
    int mode = 2;           // 0 same path, 1 own copy by name, 2 send the file
    std::string receiveDir; // audience
    std::string passphrase;
};

// Parses the arguments after the program name; false with a message in
// *error when they do not make sense. The passphrase is not an argument.
bool TeamToolParse(int argc, const char* const* argv, TeamToolArgs* out, std::string* error);
// Reads the passphrase: from the terminal without echo, or one line from
// the descriptor when one is given (fd >= 0).
bool TeamToolReadPassphrase(int fd, std::string* out);
// Runs the player in remote mode with these choices; the player's result.
// The passphrase is wiped once the manager has taken it.
int TeamToolRun(TeamToolArgs* args);
// The player in remote mode as it stands: without choices installed, its
// setup wizard asks for them.
int TeamToolRunRemote();
// The presenter's listening port once it listens, else 0.
int TeamToolPort();

extern const char* const kTeamToolUsage;
