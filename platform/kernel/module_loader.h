// The module loader: library names, the search order and module handles.
//
// Module handles are entries of the Module handle table, one per loaded
// library, counted by LoadLibraryA/FreeLibrary; the program itself has one
// entry that is never freed. The Win32-style calls and the helpers are
// declared in platform/win32/kernel.h; nothing else is private here.
#pragma once

#include "platform/win32/kernel.h"
