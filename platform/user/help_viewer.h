// The help viewer behind the help manager (platform/win32/help.h): what a
// help instance shows, for tests and for the instance's own windows.
#pragma once

#include "platform/win32/help.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::user {

enum class HelpList { Contents, Index, History };

struct HelpShown {
    bool valid = false; // a panel of a library is shown
    uint32_t id = 0;
    std::string file;  // the library's name as the instance knows it
    std::string title; // the panel's title, or the message shown instead
};

// The cover page, its panel view and a list window of an instance (null
// while not open).
HWND HelpCoverPage(HWND helpInstance);
HWND HelpPanelView(HWND helpInstance);
HWND HelpListWindow(HWND helpInstance, HelpList list);
HelpShown HelpShownPanel(HWND helpInstance);
// The libraries of an instance in order, and the current one's index.
std::vector<std::string> HelpLibraries(HWND helpInstance, int* current = nullptr);
// Where the first word of the panel view's link with this text lies, in the
// view's client coordinates (an empty rectangle when no such link is shown).
RECT HelpLinkRect(HWND helpInstance, const std::string& text);

// Directories searched for a help file named without a directory: the
// running program's, $PGT_ROOT, each of $HELP (":"-separated), ".".
std::vector<std::string> HelpSearchDirectories();
// The first file of that base name (case ignored) in those directories, or
// "": a directory given with the name is not used.
std::string HelpFindFile(const std::string& name);

} // namespace platform::user
