// Files, find handles and the CloseHandle dispatch.
//
// A file handle is an entry of the File handle table holding the descriptor,
// the access and share mode it was opened with and the byte ranges it has
// locked. Share modes are checked against every other open handle of the
// same file (device and inode); locks are open-file-description locks, so
// they conflict between handles of this process as well as between
// processes, and closing one handle keeps the locks of the others.
#pragma once

#include "platform/kernel/handle_table.h"
#include "platform/win32/types.h"

#include <string>

namespace platform {

// CloseHandle hands a handle of another kind to the function registered for
// that kind; the function returns TRUE when it closed the handle and sets
// the last error otherwise. Register once per kind, before handles of the
// kind are handed out (a static initialiser will do).
using CloseHandler = BOOL (*)(HANDLE object);
void registerCloseHandler(HandleKind kind, CloseHandler handler);

// The kind encoded in a handle value, or HandleKind(0) when the value
// is not a table handle.
HandleKind handleKindOf(const void* handle);

// The descriptor behind a file handle, -1 for anything else. The handle
// keeps ownership.
int fileDescriptor(HANDLE file);

// A path argument of the file calls as Linux sees it: process code page to
// UTF-8, "\" to "/", a mapped drive letter replaced, missing components
// matched without regard to case.
std::string hostPath(const char* path);

} // namespace platform
