// What the help manager and its viewer share: the help instances, their
// libraries and what they show. Internal to the platform's user library.
#pragma once

#include "platform/user/help_file.h"
#include "platform/user/help_viewer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::user::help {

inline constexpr char kInstanceClass[] = "#HelpInstance";

struct Library {
    std::string name; // as asked for, upper case
    bool loaded = false;
    std::optional<HelpFile> file;
    std::string error;
    bool objectCalled = false;
};

struct Shown {
    int library = -1;
    const HelpPanel* panel = nullptr;
    std::string message; // shown instead of a panel
};

struct Piece {
    RECT rect;
    std::string text;
    const HelpRun* run; // null for the title
};

struct Instance {
    HWND window = nullptr;
    std::string title;
    std::vector<Library> libraries;
    int current = -1;
    HWND objcom = nullptr;
    HWND cover = nullptr, view = nullptr, back = nullptr;
    HWND lists[3] = {};
    bool showIds = false;
    bool viewShownOnce = false;
    std::vector<Shown> history;
    Shown shown;
    std::vector<Piece> pieces; // the view's layout, at its scroll offset
    int scroll = 0, contentHeight = 0;
    HWND frame = nullptr; // the last window associated
};

// Every instance, and the one a window of it belongs to (the instance
// window, the cover page, the panel view or a list).
std::vector<std::unique_ptr<Instance>>& Instances();
Instance* byWindow(HWND hwnd);
Instance* instanceOf(HWND helpInstance);

// Libraries: found or added by name, read on first need (which calls the
// communication object a library names).
int libraryIndex(Instance& in, std::string name, bool add);
Library* loadLibrary(Instance& in, int index);
std::string libraryName(const Instance& in, int index);
void setLibraries(Instance& in, const std::string& names);
// A panel by number: in the named file, else the current library first.
Shown findPanel(Instance& in, uint32_t id, const std::string& file);
// HM_NOTIFY to the communication window; its answer (0 without one).
LRESULT notify(Instance& in, WORD code, HWND window, WORD control = 0);

// The viewer's windows.
void RegisterHelpClasses();
LRESULT InstanceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void showShown(Instance& in, Shown s, bool remember);
void openList(Instance& in, HelpList kind);
std::string shownTitle(const Instance& in);
std::string coverTitle(Instance& in);

} // namespace platform::user::help
