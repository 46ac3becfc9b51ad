// The presentation file travelling from the presenter to its audience.
//
// What arrives is written only inside the audience's receive directory,
// under the announced base name: the bytes go to a part file created
// exclusively there, which takes the name only once the file is whole.
#include "show/team/team_session.h"

#include "shell/dialog_framework.h"
#include "shell/error_queue.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Received files are presentations: nothing larger is taken.
constexpr uint64_t kMaxReceive = uint64_t(1) << 31;


// Sends a status message of two words, or three when value is given. The outcome is also left in
// lastResult; the receiving code here ignores the return value, so a failed report does not undo
// what was already written.
bool SendStatus(TeamSession* s, uint32_t code, const uint32_t* value) {
    std::vector<uint8_t> m;
    TeamPutU32(m, TEAM_MSG_STATUS);
    TeamPutU32(m, code);
    if (value)
        TeamPutU32(m, *value);
    s->lastResult = TeamConnSend(s->set, int(m.size()), m.data());
    return s->lastResult == 0;
}

// The announced size and name, checked against the payload.
bool ParseFileInfo(const uint8_t* payload, size_t size, uint32_t* length, std::string* name) {
    // Six bytes is the least that can be valid: four for the size, one character of name and the
    // closing zero.
    if (!payload || size < 6)
        return false;
    const auto* text = reinterpret_cast<const char*>(payload + 4);
    // The search is bounded by the payload, so a name without its zero is refused instead of being
    // read past the end. Bytes after the zero are ignored.
    const void* nul = std::memchr(text, 0, size - 4);
    if (!nul)
        return false;
    size_t n = size_t(static_cast<const char*>(nul) - text);
    if (!TeamIsSafeFileName(text, n))
        return false;
    *length = TeamGetU32(payload);
    name->assign(text, n);
    return true;
}

// Drops an unfinished transfer: closes the part file and deletes it. It may be called with nothing
// in progress, and after a success partPath is empty, so the finished file is not touched.
void AbortReceive(TeamSession* s) {
    if (s->transferFd >= 0)
        close(s->transferFd);
    s->transferFd = -1;
    if (!s->partPath.empty())
        unlink(s->partPath.c_str());
    s->partPath.clear();
}

// The part file of a transfer, created exclusively in the receive directory.
bool CreatePart(TeamSession* s, const std::string& name, uint32_t length) {
    // A transfer still open from an earlier announcement is dropped first, or its descriptor and
    // part file would be left behind.
    AbortReceive(s);
    if (length > kMaxReceive)
        return false;
    // The part file sits in the same directory as the target, so the later rename stays within one
    // file system. Its leading dot is refused in announced names, so the two cannot collide.
    std::string part = s->receiveDir + "/.part-XXXXXX";
    std::vector<char> buffer(part.begin(), part.end());
    buffer.push_back(0);
    int fd = mkostemp(buffer.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (fd < 0)
        return false;
    s->transferFd = fd;
    // mkostemp has replaced the X characters in the buffer, so the real name must be taken from
    // there and not from part.
    s->partPath = buffer.data();
    s->receiveName = name;
    s->total = s->remaining = length;
    return true;
}

} // namespace

// Accepts a bare file name of 1 to 255 bytes. Refused are a leading dot, control characters, both
// slashes, the colon and ".." at any position, so "x..y.prs" fails as well as "../evil.prs". Bytes
// above 0x7F pass, which leaves UTF-8 names usable.
bool TeamIsSafeFileName(const char* name, size_t length) {
    if (!name || length == 0 || length > 255 || name[0] == '.')
        return false;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    // The loop has already refused zero bytes, so the C string searched here is the whole name.
    return std::strstr(std::string(name, length).c_str(), "..") == nullptr;
}

// Relative values of either variable are ignored. With no absolute one the result is empty, and
// TeamOnFileInfo then refuses every announced file.
std::string TeamDefaultReceiveDir() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        return {};
    std::string dir = base + "/pgtview";
    // mkdir makes one level at a time, so the parents come first. A directory that already exists
    // makes the call fail harmlessly.
    mkdir(base.c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    dir += "/received";
    mkdir(dir.c_str(), 0700);
    return dir;
}

// remaining must not exceed total, or the subtraction wraps. Multiplying before dividing keeps the
// precision: with 1 of 3 bytes outstanding, 2 * 100 / 3 gives 66. The test for zero also keeps an
// empty file from dividing by zero.
uint32_t TeamPercent(uint64_t total, uint64_t remaining) {
    if (remaining == 0 || total == 0)
        return 100;
    return uint32_t((total - remaining) * 100 / total);
}

// ---- Presenter ------------------------------------------------------------------------

bool TeamBeginFileSend(TeamSession* s) {
    if (s->transferFd >= 0)
        close(s->transferFd);
    s->transferFd = open(s->path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read later. The limit of 2^31 bytes also guarantees that the size fits the 32-bit field of
    // the announcement.
    if (s->transferFd < 0 || fstat(s->transferFd, &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) > kMaxReceive) {
        if (s->transferFd >= 0)
            close(s->transferFd);
        s->transferFd = -1;
        return false;
    }
    s->total = s->remaining = uint64_t(st.st_size);
    const char* slash = std::strrchr(s->path.c_str(), '/');
    // Only the base name is announced; the audience would refuse a name with a slash in it.
    std::string name = slash ? slash + 1 : s->path;
    std::vector<uint8_t> m;
    TeamPutU32(m, TEAM_MSG_COMMAND);
    TeamPutU32(m, TEAMCMD_FILEDATA);
    TeamPutU32(m, uint32_t(s->total));
    m.insert(m.end(), name.begin(), name.end());
    m.push_back(0);
    s->lastResult = TeamConnSend(s->set, int(m.size()), m.data());
    return s->lastResult == 0;
}

// Sends the next piece, at most TEAM_MAX_CHUNK bytes, behind a header that ends in its length. An
// empty file still sends one chunk of 0 bytes, which the audience answers with 100 percent, so the
// exchange ends in the usual way.
bool TeamSendFileChunk(TeamSession* s) {
    if (s->transferFd < 0 || s->ended)
        return false;
    uint32_t n = uint32_t(std::min<uint64_t>(s->remaining, TEAM_MAX_CHUNK));
    std::vector<uint8_t> m;
    TeamPutU32(m, TEAM_MSG_DATA);
    TeamPutU32(m, 1);
    TeamPutU32(m, n);
    size_t at = m.size();
    m.resize(at + n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(s->transferFd, m.data() + at + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        // End of file here means the file has shrunk since it was announced; the promised length
        // can no longer be met, so the send fails.
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    // The count drops before the message goes out, so TeamOnProgress sees 0 outstanding when the
    // answer to the last chunk comes in.
    s->remaining -= n;
    std::vector<uint8_t> ack;
    TeamPutU32(ack, TEAM_MSG_STATUS);
    TeamPutU32(ack, TEAMST_PROGRESS);
    s->lastResult = TeamConnSendAck(s->set, int(m.size()), m.data(), int(ack.size()), ack.data());
    return s->lastResult == 0;
}

void TeamOnProgress(TeamSession* s, uint32_t percent) {
    if (s->ended || !s->progressDialog)
        return;
    if (HWND bar = GetDlgItem(s->progressDialog, TEAM_CTL_PROGRESS))
        SendMessageA(bar, PBM_SETPOS, std::min<uint32_t>(percent, 100), 0);
    // Each report drives the next step: the dialog is asked for another chunk, or closed once the
    // audience reports 100 or nothing is left to send. Posting lets the current event return
    // before the dialog acts.
    if (percent >= 100 || s->remaining == 0)
        PostMessageA(s->progressDialog, WM_COMMAND, IDOK, 0);
    else
        PostMessageA(s->progressDialog, WM_COMMAND, TEAM_DLGCMD_NEXT_CHUNK, 0);
}

// ---- Audience -------------------------------------------------------------------------

bool TeamOnFileInfo(TeamSession* s, const uint8_t* payload, size_t size) {
    uint32_t length = 0;
    std::string name;
    bool ok = ParseFileInfo(payload, size, &length, &name) && !s->receiveDir.empty();
    if (ok) {
        std::string target = s->receiveDir + "/" + name;
        struct stat st{};
        // lstat looks at the entry itself, so a link is seen as a link even when it points to a
        // regular file.
        if (lstat(target.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                ok = false; // never written through a link or onto a directory
            } else if (s->show && target == s->receivedPath) {
                char text[600];
                std::snprintf(text, sizeof text,
                              TeamText(175, "%s is open and cannot be replaced."), target.c_str());
                UIMessageBox(s->waitDialog, text, TeamText(66, " Networked Show"),
                             MB_OK | MB_ICONEXCLAMATION, 0);
                ok = false;
            } else {
                // A yes does not touch the earlier file yet. It stays until TeamFileDone renames
                // the new one over it, so a broken transfer leaves it intact.
                ok = UIMessageBox(s->waitDialog,
                                  TeamText(174, "A file of that name was received before. Replace it?"),
                                  TeamText(171, " Networked Show"), MB_YESNO | MB_ICONQUESTION,
                                  0) == IDYES;
            }
        }
    }
    if (!ok) {
        if (s->waitDialog)
            PostMessageA(s->waitDialog, WM_COMMAND, IDCANCEL, 0);
        return false;
    }
    // The part file is made before the first chunk can arrive.
    if (!CreatePart(s, name, length)) {
        if (s->waitDialog)
            PostMessageA(s->waitDialog, WM_COMMAND, IDCANCEL, 0);
        return false;
    }
    // This answer comes last among the checks because chunks may follow it, and TeamReceiveChunk
    // discards data while no part file is open.
    SendStatus(s, TEAMST_READY, nullptr);
    // The posted copy belongs to the dialog once the post succeeds; if it fails, nobody else will
    // free it.
    if (s->waitDialog)
        if (LPARAM copy = TeamCopyPayload(payload, size))
            if (!PostMessageA(s->waitDialog, WMU_COMMAND, TEAMCMD_FILEDATA, copy))
                TeamFreePayload(copy);
    return true;
}

bool TeamReceiveBegin(TeamSession* s, const uint8_t* payload, size_t size) {
    uint32_t length = 0;
    std::string name;
    // The announcement must match the transfer that TeamOnFileInfo prepared, and its part file
    // must still exist.
    if (!ParseFileInfo(payload, size, &length, &name) || name != s->receiveName ||
        s->partPath.empty())
        return false;
    INT_PTR r = UIRunDialog(TEAM_DLG_PROGRESS, &TeamProgressDlgProc, reinterpret_cast<LPARAM>(s),
                            s->waitDialog);
    // The dialog's own result is not enough: an empty partPath together with a receivedPath shows
    // that TeamFileDone really renamed the file.
    if (r == 1 && !s->ended && s->partPath.empty() && !s->receivedPath.empty())
        return true;
    AbortReceive(s);
    return false;
}

void TeamReceiveChunk(TeamSession* s, const uint8_t* payload, size_t size) {
    if (s->ended || s->transferFd < 0)
        return;
    uint32_t n = payload && size >= 4 ? TeamGetU32(payload) : 0;
    // The order matters: size is checked against 4 before 4 is taken from it, since the unsigned
    // difference would otherwise wrap. The last test keeps remaining from going below zero.
    if (!payload || size < 4 || n > TEAM_MAX_CHUNK || n > size - 4 || n > s->remaining) {
        // Not what was announced: the transfer ends, nothing of it stays.
        AbortReceive(s);
        s->ended = 1;
        if (s->progressDialog)
            PostMessageA(s->progressDialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // repeated; a result of 0 or less ends the transfer.
    for (size_t done = 0; ok && done < n;) {
        ssize_t w = write(s->transferFd, payload + 4 + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok)
            done += size_t(w);
    }
    if (!ok) {
        AbortReceive(s);
        if (s->progressDialog)
            ShowWindow(s->progressDialog, SW_HIDE);
        // Set before the message box opens, so a chunk handled while it is up returns at the top.
        s->ended = 1;
        UIMessageBox(s->waitDialog, TeamText(129, "The presentation could not be received."),
                     TeamText(66, " Networked Show"), MB_OK | MB_ICONEXCLAMATION, 0);
        if (s->progressDialog)
            PostMessageA(s->progressDialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    s->remaining -= n;
    uint32_t percent = TeamPercent(s->total, s->remaining);
    if (s->progressDialog)
        if (HWND bar = GetDlgItem(s->progressDialog, TEAM_CTL_PROGRESS))
            SendMessageA(bar, PBM_SETPOS, percent, 0);
    SendStatus(s, TEAMST_PROGRESS, &percent);
}

// Finishes the transfer. The name is given only if every announced byte came and fsync succeeded;
// otherwise the part file is deleted. A call after an aborted transfer returns at once.
void TeamFileDone(TeamSession* s) {
    if (s->transferFd < 0)
        return;
    bool whole = s->remaining == 0 && fsync(s->transferFd) == 0;
    close(s->transferFd);
    s->transferFd = -1;
    std::string target = s->receiveDir + "/" + s->receiveName;
    if (whole) {
        struct stat st{};
        // rename replaces a link itself, never what it points to.
        whole = (lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) &&
                rename(s->partPath.c_str(), target.c_str()) == 0;
    }
    if (whole) {
        // Cleared because the part file now bears its final name; this is also the sign of success
        // TeamReceiveBegin looks for.
        s->partPath.clear();
        s->receivedPath = target;
    } else {
        AbortReceive(s);
    }
    if (s->progressDialog)
        PostMessageA(s->progressDialog, WM_COMMAND, whole ? IDOK : IDCANCEL, 0);
}
