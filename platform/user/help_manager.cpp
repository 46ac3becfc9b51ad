// The help manager: help instances and the HM_ messages they answer.
//
// A help instance owns its libraries (help files, read on first need), the
// panel shown, a history of shown panels and the viewer's windows
// (help_viewer.cpp). Its own window is hidden and answers the HM_
// messages; top-level windows are associated with it, and DefWindowProc
// answers WM_QUERYHELPINFO for them. A library's communication object is
// loaded only from the program's own directories.
#include "platform/user/help_instance.h"

#include "platform/kernel/dos_path.h"
#include "platform/user/display.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::user::help {

namespace {

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string programDirectory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The communication object runs at most once for a library: loadLibrary comes through here on each
// call, and objectCalled turns the later ones away. A library that could not be read, or that
// names no object, leaves at once.
void callObject(Instance& in, Library& lib) {
    if (lib.objectCalled || !lib.file || lib.file->objectLibrary.empty())
        return;
    // Set before the entry runs, because the object may send messages that lead back to
    // loadLibrary for this same library and would then be started again from inside itself.
    lib.objectCalled = true;
    // Only a bare file name, from our own directories: a help file never
    // chooses which code runs.
    const std::string& name = lib.file->objectLibrary;
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    std::vector<std::string> dirs{programDirectory()};
    if (const char* root = std::getenv("PGT_ROOT"))
        dirs.emplace_back(root);
    // A copy that is unreadable or that dlopen refuses gives the next directory its turn, but a
    // loaded module without the entry ends the search.
    for (const std::string& dir : dirs) {
        std::string path = dir + "/" + name;
        if (access(path.c_str(), R_OK) != 0)
            continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        auto entry = reinterpret_cast<COMMOBJECTPROC>(dlsym(module, lib.file->objectEntry.c_str()));
        if (!entry)
            return;
        ACVP acvp;
        acvp.hWndParent = in.window;
        acvp.hWndOwner = in.frame && IsWindow(in.frame) ? in.frame : in.window;
        entry(&acvp, lib.file->objectOptions.c_str());
        return; // the module stays loaded: its windows live on
    }
}

const char kUsingHelp[] =
    "Using help: the panel shows the help for what you asked about. Underlined words are links: "
    "click one to see its panel. Back returns to the panel before. The Options menu opens the "
    "contents, the index and the history of the panels you saw.";

LRESULT displayHelp(Instance& in, WPARAM p1, LPARAM p2) {
    if (p1 == 0 && p2 == 0) {
        Shown s;
        s.message = "Using help";
        static HelpPanel usage = [] {
            HelpPanel p;
            p.title = "Using help";
            HelpParagraph para;
            para.runs.push_back(HelpRun{HelpRun::Kind::Text, kUsingHelp, "", {}});
            p.paragraphs.push_back(para);
            return p;
        }();
        // The panel is static because Shown keeps only a pointer to it. Its library stays -1, so
        // HelpShownPanel does not report it as valid and the current library does not change.
        s.panel = &usage;
        showShown(in, s, false);
        return 0;
    }
    uint32_t id = 0;
    std::string file;
    if (p2 == HM_PANELNAME) {
        const char* name = reinterpret_cast<const char*>(p1);
        if (!name || !SplitPanelName(name, id, file)) {
            Shown s;
            s.message = std::string("There is no help panel named ") + (name ? name : "") + ".";
            showShown(in, s, false);
            return 1;
        }
    } else {
        id = uint32_t(p1);
    }
    Shown s = findPanel(in, id, file);
    showShown(in, s, true);
    return s.panel ? 0 : 1;
}

} // namespace

std::vector<std::unique_ptr<Instance>>& Instances() {
    static std::vector<std::unique_ptr<Instance>> all;
    return all;
}

// The answer is null for a window that is still being created, since its handle is not stored in
// an instance until CreateWindowExA returns. The window procedures must therefore cope with null
// in their first messages.
Instance* byWindow(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    for (auto& in : Instances())
        if (in->window == hwnd || in->cover == hwnd || in->view == hwnd ||
            std::find(std::begin(in->lists), std::end(in->lists), hwnd) != std::end(in->lists))
            return in.get();
    return nullptr;
}

// Stricter than byWindow: the handle of a cover page, view or list is refused.
Instance* instanceOf(HWND helpInstance) {
    Instance* in = byWindow(helpInstance);
    return in && in->window == helpInstance ? in : nullptr;
}

// Names are equal when their last parts match without regard to ASCII case, so "dir/play.hlp"
// finds "PLAY.HLP" and is not listed twice. A name of blanks alone is erased whole and is never
// added.
int libraryIndex(Instance& in, std::string name, bool add) {
    // Names may come with the blanks of an option string around them.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    std::string key = UpperHelpName(baseName(name));
    for (size_t i = 0; i < in.libraries.size(); ++i)
        if (UpperHelpName(baseName(in.libraries[i].name)) == key)
            return int(i);
    if (!add || name.empty())
        return -1;
    Library lib;
    lib.name = UpperHelpName(name);
    // Growth can move the Library objects, so a Library pointer or reference must be fetched again
    // by index afterwards. Panel pointers survive: a moved vector hands over its storage, and the
    // panels keep their addresses.
    in.libraries.push_back(std::move(lib));
    return int(in.libraries.size() - 1);
}

Library* loadLibrary(Instance& in, int index) {
    if (index < 0 || index >= int(in.libraries.size()))
        return nullptr;
    Library& lib = in.libraries[size_t(index)];
    if (!lib.loaded) {
        // Marked before the read, so a missing or damaged file is tried once and its error text
        // stays for findPanel to report.
        lib.loaded = true;
        std::string path = HelpFindFile(lib.name);
        if (path.empty())
            lib.error = "The help file " + lib.name + " was not found.";
        else
            lib.file = LoadHelpFile(path, lib.error);
    }
    // The object may ask for more libraries: `lib` may move.
    callObject(in, in.libraries[size_t(index)]);
    return &in.libraries[size_t(index)];
}

std::string libraryName(const Instance& in, int index) {
    return index >= 0 && index < int(in.libraries.size()) ? in.libraries[size_t(index)].name : "";
}

// A panel by number: in the named file, else the current library first.
Shown findPanel(Instance& in, uint32_t id, const std::string& file) {
    Shown s;
    // The search order is fixed before anything is read, so libraries that a communication object
    // adds meanwhile are not searched. With three libraries and current 1 the order is 1, 0, 2.
    std::vector<int> order;
    if (!file.empty()) {
        order.push_back(libraryIndex(in, file, true));
    } else {
        if (in.current >= 0)
            order.push_back(in.current);
        for (int i = 0; i < int(in.libraries.size()); ++i)
            if (i != in.current)
                order.push_back(i);
    }
    std::string firstError;
    for (int i : order) {
        Library* lib = loadLibrary(in, i);
        if (!lib)
            continue;
        if (!lib->file) {
            if (firstError.empty())
                firstError = lib->error;
            continue;
        }
        if (const HelpPanel* p = lib->file->find(id)) {
            s.library = i;
            s.panel = p;
            return s;
        }
    }
    // The text joins the missing panel and the first read error, as in "There is no help panel 7
    // in OTHER.HLP. The help file OTHER.HLP was not found." The panel stays null, which marks the
    // result as a message.
    s.message = "There is no help panel " + std::to_string(id) +
                (file.empty() ? "" : " in " + UpperHelpName(file)) + ".";
    if (!firstError.empty())
        s.message += " " + firstError;
    return s;
}

// The code travels in the low word of wParam and the control in the high word. SendMessageA waits
// for the answer, so the object may already have shown another panel or changed the history when
// this returns.
LRESULT notify(Instance& in, WORD code, HWND window, WORD control) {
    if (!in.objcom || !IsWindow(in.objcom))
        return 0;
    return SendMessageA(in.objcom, HM_NOTIFY, WPARAM(MAKELONG(code, control)),
                        reinterpret_cast<LPARAM>(window));
}

// Adds to what is there: repeated names fold into one entry, no file is read yet, and the first
// library becomes current only if none was.
void setLibraries(Instance& in, const std::string& names) {
    for (const std::string& name : SplitHelpNames(names, " "))
        libraryIndex(in, name, true);
    if (in.current < 0 && !in.libraries.empty())
        in.current = 0;
}

LRESULT InstanceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Instance* in = byWindow(hwnd);
    if (!in)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case HM_DISPLAY_HELP:
        return displayHelp(*in, wParam, lParam);
    case HM_SET_HELP_WINDOW_TITLE:
        in->title = wParam ? reinterpret_cast<const char*>(wParam) : "";
        if (in->cover)
            SetWindowTextA(in->cover, coverTitle(*in).c_str());
        return 0;
    case HM_HELP_CONTENTS:
        openList(*in, HelpList::Contents);
        return 0;
    case HM_HELP_INDEX:
        openList(*in, HelpList::Index);
        return 0;
    case HM_SET_HELP_LIBRARY_NAME:
        in->libraries.clear();
        in->current = -1;
        setLibraries(*in, wParam ? reinterpret_cast<const char*>(wParam) : "");
        return 0;
    case HM_OPEN_LIBRARY: {
        const char* name = reinterpret_cast<const char*>(wParam);
        int i = name ? libraryIndex(*in, name, true) : -1;
        if (i < 0)
            return 1;
        // Libraries its object opens on the way do not take its place.
        Library* lib = loadLibrary(*in, i);
        in->current = i;
        return lib && lib->file ? 0 : 1;
    }
    case HM_SET_OBJCOM_WINDOW: {
        // The previous window goes back to the sender, which can keep it and name it in
        // HM_UPDATE_OBJCOM_WINDOW_CHAIN when it leaves.
        HWND previous = in->objcom;
        in->objcom = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case HM_UPDATE_OBJCOM_WINDOW_CHAIN:
        // The object at the head of the chain leaves: its predecessor comes back.
        if (reinterpret_cast<HWND>(wParam) == in->objcom)
            in->objcom = reinterpret_cast<HWND>(lParam);
        return 0;
    case HM_QUERY:
        switch (LOWORD(wParam)) {
        case HMQW_INSTANCE:
            return reinterpret_cast<LRESULT>(hwnd);
        case HMQW_OBJCOM_WINDOW:
            return reinterpret_cast<LRESULT>(in->objcom);
        case HMQW_GROUP_VIEWPORT:
            return reinterpret_cast<HWND>(lParam) == in->view && in->shown.panel
                       ? LRESULT(in->shown.panel->group)
                       : 0;
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace platform::user::help

namespace platform::user {

using namespace help;

HelpShown HelpShownPanel(HWND helpInstance) {
    HelpShown out;
    Instance* in = instanceOf(helpInstance);
    if (!in)
        return out;
    out.title = shownTitle(*in);
    // A message or the usage text has a title but no library, so only the title is filled in.
    if (in->shown.panel && in->shown.library >= 0) {
        out.valid = true;
        out.id = in->shown.panel->id;
        out.file = libraryName(*in, in->shown.library);
    }
    return out;
}

std::vector<std::string> HelpLibraries(HWND helpInstance, int* current) {
    std::vector<std::string> out;
    Instance* in = instanceOf(helpInstance);
    if (current)
        *current = in ? in->current : -1;
    if (in)
        for (const Library& lib : in->libraries)
            out.push_back(lib.name);
    return out;
}

// The order is the priority, as HelpFindFile takes the first match: the program's directory,
// PGT_ROOT, the parts of HELP between colons, then the current directory.
std::vector<std::string> HelpSearchDirectories() {
    std::vector<std::string> dirs{programDirectory()};
    if (const char* root = std::getenv("PGT_ROOT"))
        dirs.emplace_back(root);
    if (const char* help = std::getenv("HELP"))
        for (const std::string& dir : SplitHelpNames(help, ":"))
            dirs.push_back(dir);
    dirs.emplace_back(".");
    return dirs;
}

std::string HelpFindFile(const std::string& name) {
    // Only the name counts: a help file never chooses where others are read.
    std::string base = baseName(name);
    if (base.empty() || base == "." || base == "..")
        return "";
    for (const std::string& dir : HelpSearchDirectories()) {
        // The entries are read one by one because names are compared without case, which opening
        // the path directly would not do on a case-sensitive file system. The result has the
        // spelling on disk: "PLAY.HLP" may give "./play.hlp".
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        std::string found;
        while (dirent* e = readdir(d)) {
            if (pathNameEqualsNoCase(e->d_name, base)) {
                found = dir + "/" + e->d_name;
                break;
            }
        }
        closedir(d);
        if (!found.empty())
            return found;
    }
    return "";
}

} // namespace platform::user

HWND WinCreateHelpInstance(HINSTANCE, HELPINIT* init) {
    using namespace platform::user::help;
    RegisterHelpClasses();
    HWND window = CreateWindowExA(0, kInstanceClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!window) {
        if (init)
            init->ulReturnCode = 1;
        return nullptr;
    }
    auto in = std::make_unique<Instance>();
    in->window = window;
    if (init) {
        init->ulReturnCode = 0;
        if (init->pszHelpWindowTitle)
            in->title = init->pszHelpWindowTitle;
        in->showIds = init->fShowPanelId != 0;
        if (init->pszHelpLibraryName)
            setLibraries(*in, init->pszHelpLibraryName);
    }
    // From here on byWindow finds the instance; messages sent during the window's creation went to
    // DefWindowProcA. setLibraries above only lists names, so it starts no communication object
    // before this point.
    Instances().push_back(std::move(in));
    return window;
}

BOOL WinDestroyHelpInstance(HWND helpInstance) {
    using namespace platform::user::help;
    Instance* in = instanceOf(helpInstance);
    if (!in)
        return FALSE;
    // The object is told before this function destroys any window. The Instance stays listed until
    // the windows are gone, so their procedures still find it; erasing it then frees the help
    // files and their panels.
    notify(*in, HN_INSTANCE_ENDING, helpInstance);
    for (HWND list : in->lists)
        if (list && IsWindow(list))
            DestroyWindow(list);
    if (in->cover && IsWindow(in->cover))
        DestroyWindow(in->cover);
    DestroyWindow(helpInstance);
    Instances().erase(std::find_if(Instances().begin(), Instances().end(),
                                   [&](const auto& p) { return p.get() == in; }));
    return TRUE;
}

namespace {
std::vector<std::pair<HWND, HWND>>& associations() {
    static std::vector<std::pair<HWND, HWND>> all; // frame, instance
    return all;
}
} // namespace

BOOL WinAssociateHelpInstance(HWND helpInstance, HWND frame) {
    using namespace platform::user::help;
    if (!frame || !IsWindow(frame))
        return FALSE;
    auto& all = associations();
    // A frame has one entry at most. The old one goes before the new instance is checked, so a
    // null instance detaches the frame and a refused one leaves it with none. Entries of destroyed
    // frames are swept out too.
    std::erase_if(all, [&](const auto& a) { return a.first == frame || !IsWindow(a.first); });
    if (!helpInstance)
        return TRUE;
    Instance* in = instanceOf(helpInstance);
    if (!in)
        return FALSE;
    all.emplace_back(frame, helpInstance);
    in->frame = frame;
    return TRUE;
}

HWND WinQueryAssociatedHelpInstance(HWND frame) {
    // WinDestroyHelpInstance leaves its entries in this list, so the instance window is tested
    // before it is handed out.
    for (const auto& [f, instance] : associations())
        if (f == frame && IsWindow(instance))
            return instance;
    return nullptr;
}

// Frequency and duration are not used; the display's own beep sounds.
BOOL Beep(DWORD, DWORD) {
    platform::user::CurrentDisplay().beep();
    return TRUE;
}
