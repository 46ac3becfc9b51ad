// Desktop objects of saved presentations, the freedesktop way: saving under
// a new name puts a launcher for the file on the user's desktop (the
// desktop folder of the XDG user directories) and the file into the XDG
// recently-used list; a later save of a file that has either refreshes its
// recently-used entry.
#pragma once

#include <string>

// The launcher of `title` in `location` (its directory), replacing one of
// the same name; 1 when written.
int FDlgCreateDesktopObject(const char* location, const char* title);
// 1 when the file (full path) has a desktop object and its entry was
// refreshed.
int FDlgMarkDesktopSaved(const char* path);

// Where they go: the desktop folder and the recently-used list.
std::string FDlgDesktopDir();
std::string FDlgRecentListPath();
// The document container calls them on saves.
void FDlgInstallDesktopObjects();
