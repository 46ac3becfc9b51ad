// Replacing a file whole; see file_replace.h.
#include "presentation/file_replace.h"

#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/file_system.h"
#include "shell/path_utils.h"
#include "shell/record_stream.h"

#include "platform/kernel/errno_map.h"
#include "platform/kernel/file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// The name GetTempFileNameA gives with our prefix: "pgt", one to four hex
// digits, ".TMP".
bool isOurTemporaryName(const char* name) {
    if (std::strncmp(name, "pgt", 3) != 0)
        return false;
    const char* p = name + 3;
    int digits = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p)) && !std::islower(*p)) {
        ++p;
        ++digits;
    }
    return digits >= 1 && digits <= 4 && std::strcmp(p, ".TMP") == 0;
}

// A failed system call posted with the target's path: a target or folder
// we may not write to is a read-only target to the user; anything else
// goes under its own message code.
int postOSError(int error, const std::string& target) {
    int code = error == EACCES || error == EPERM || error == EROFS
                   ? DOC_ERR_TARGET_READ_ONLY
                   : FSMapOSError(LONG(platform::win32ErrorFromErrno(error)));
    if (code == 0)
        code = IO_ERR_SHORT_WRITE;
    ErrPostStr(ERR_STOP, WORD(code), target.c_str());
    return code;
}

bool olderThan(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

FileReplace::~FileReplace() {
    discard();
}

int FileReplace::begin(const char* target) {
    m_target = target;
    DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ErrPostStr(ERR_STOP, DOC_ERR_TARGET_READ_ONLY, target);
        ErrShowLast();
        return DOC_ERR_TARGET_READ_ONLY;
    }
    char dir[256] = "";
    PathGetDir(target, dir);
    std::string where = dir[0] ? dir : ".";
    removeStaleTemporaries(platform::hostPath(where.c_str()));
    char name[MAX_PATH] = "";
    errno = 0;
    if (!GetTempFileNameA(where.c_str(), "pgt", 0, name))
        return postOSError(errno ? errno : EIO, m_target);
    m_temporary = name;
    m_lock = open(platform::hostPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_lock >= 0)
        flock(m_lock, LOCK_EX | LOCK_NB);
    return 0;
}

void FileReplace::removeStaleTemporaries(const std::string& dir) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent* e = readdir(d)) {
        if (!isOurTemporaryName(e->d_name))
            continue;
        std::string path = dir + "/" + e->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        // Only our own plain files, left before this save began, that no
        // running save holds.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            olderThan(st.st_mtim, now) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        close(fd);
    }
    closedir(d);
}

int FileReplace::commit() {
    const std::string from = platform::hostPath(m_temporary.c_str());
    const std::string to = platform::hostPath(m_target.c_str());
    // The new file gets the mode the old one had, or the mode a new file gets.
    struct stat st {};
    mode_t mode;
    if (stat(to.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (chmod(from.c_str(), mode) != 0)
        return postOSError(errno, m_target);
    if (int rc = FSRename(m_temporary.c_str(), m_target.c_str()))
        return rc;
    m_temporary.clear();
    // The rename lives in the directory: flush it too, or a crash can bring
    // back the old file, or none.
    size_t slash = to.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return postOSError(errno, m_target);
    int rc = 0;
    if (fsync(fd) != 0 && errno != EINVAL) {
        ErrPost(ERR_STOP, IO_ERR_SHORT_WRITE);
        rc = IO_ERR_SHORT_WRITE;
    }
    close(fd);
    return rc;
}

void FileReplace::discard() {
    // Quietly: the failure that got us here is the one to report.
    if (!m_temporary.empty())
        unlink(platform::hostPath(m_temporary.c_str()).c_str());
    m_temporary.clear();
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
}
