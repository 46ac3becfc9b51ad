#include "platform/kernel/errno_map.h"

#include <cerrno>
#include <gtest/gtest.h>

using platform::win32ErrorFromErrno;

TEST(ErrnoMap, EveryErrnoTheFileCallsMeetHasItsWin32Number) {
    struct Case {
        int error;
        DWORD win32;
    };
    const Case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_WRITE_PROTECT},
        {EEXIST, ERROR_FILE_EXISTS},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EAGAIN, ERROR_LOCK_VIOLATION},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {ESPIPE, ERROR_SEEK},
        // Anything without an entry is a general failure, never success.
        {EHOSTDOWN, ERROR_GEN_FAILURE},
        {-1, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32ErrorFromErrno(c.error), c.win32) << "errno " << c.error;
}

TEST(ErrnoMap, SetsTheLastError) {
    SetLastError(ERROR_SUCCESS);
    platform::setLastErrorFromErrno(ENOENT);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}
