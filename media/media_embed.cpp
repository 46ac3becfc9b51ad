/*
 * Keeps a table of media files copied into the temporary directory and moves their bytes to and
 * from presentation streams. The temporary path that MediaEmbedFile or MediaEmbedRead returns is
 * the key for the later calls. Files of the same name, stamp and content share one entry. A use
 * count decides when the temporary file is deleted: MediaEmbedFile counts a use itself, while
 * MediaEmbedRead and MediaEmbedFind leave that to MediaEmbedAddRef. MediaEmbedWrite marks an entry
 * as written until MediaResetEmbedSaved clears the marks.
 */
#include "media/media_embed.h"

#include "media/media_item.h"

#include "shell/error_queue.h"
#include "shell/record_stream.h"

#include "platform/win32/kernel.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A pointer to an entry holds only until the table grows, so callers outside get the path instead.
// source is compared as an address and not read through.
struct Entry {
    int uses = 0;
    std::string name;
    std::string tempPath; // empty: a free entry
    LONG stamp = 0;
    bool written = false;
    uint64_t hash = 0;
    size_t size = 0;
    const IOStream* source = nullptr; // the stream its record 708 came from
};

// Grows one entry at a time and never shrinks.
std::vector<Entry> g_table;

uint64_t fnv1a(const std::vector<BYTE>& data) {
    uint64_t h = 1469598103934665603ull;
    for (BYTE b : data)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

bool readWhole(const std::string& path, std::vector<BYTE>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool sameBytes(const Entry& e, const std::vector<BYTE>& data, uint64_t hash) {
    // Size and hash only rule out different files cheaply; the byte comparison below decides, so
    // equal hashes cannot merge different contents.
    if (e.tempPath.empty() || e.size != data.size() || e.hash != hash)
        return false;
    std::vector<BYTE> held;
    return readWhole(e.tempPath, held) && held == data;
}

Entry* findByContent(const char* name, LONG stamp, const std::vector<BYTE>& data, uint64_t hash) {
    for (Entry& e : g_table)
        if (e.stamp == stamp && strcasecmp(e.name.c_str(), name) == 0 && sameBytes(e, data, hash))
            return &e;
    return nullptr;
}

Entry* findByPath(const char* path) {
    if (!path || !*path)
        return nullptr;
    for (Entry& e : g_table)
        if (!e.tempPath.empty() && e.tempPath == path)
            return &e;
    return nullptr;
}

// Writes the bytes to a new "MEDIA<n>.<ext>" in the temporary directory.
// The file is created exclusively, so nothing already there (a link another
// user planted, or a file of another presentation) is ever written through.
std::string extract(const std::vector<BYTE>& data, const char* name) {
    std::string ext = MediaFileExtension(name);
    char dir[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof dir, dir);
    // The limit keeps the path inside its buffer: 256 for the directory, 11 for "MEDIA99999.", 3
    // for the extension and 1 for the terminator make 271, and the buffer has MAX_PATH + 32 = 292.
    if (ext.empty() || n == 0 || n > 256)
        return {};
    for (int number = 1; number < 100000; ++number) {
        char path[MAX_PATH + 32];
        std::snprintf(path, sizeof path, "%sMEDIA%d.%s", dir, number, ext.c_str());
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A name already taken moves on to the next number; other errors end the search.
            if (errno == EEXIST)
                continue;
            return {};
        }
        size_t done = 0;
        // write may take fewer bytes than asked, so it goes on from where it stopped. On failure
        // the partial file is removed.
        while (done < data.size()) {
            ssize_t w = ::write(fd, data.data() + done, data.size() - done);
            if (w <= 0) {
                ::close(fd);
                ::unlink(path);
                return {};
            }
            done += size_t(w);
        }
        // Some write errors show up only at close, so the file counts as written only when that
        // succeeds too.
        if (::close(fd) != 0) {
            ::unlink(path);
            return {};
        }
        return path;
    }
    return {};
}

Entry& newEntry() {
    for (Entry& e : g_table)
        if (e.tempPath.empty())
            return e;
    g_table.emplace_back();
    return g_table.back();
}

// Takes the bytes into a new entry with no uses; null when they cannot be
// written out (the entry stays free).
Entry* store(const std::vector<BYTE>& data, const char* name, LONG stamp, uint64_t hash) {
    std::string path = extract(data, name);
    if (path.empty())
        return nullptr;
    Entry& e = newEntry();
    e = Entry{};
    e.name = name;
    e.tempPath = path;
    e.stamp = stamp;
    e.hash = hash;
    e.size = data.size();
    return &e;
}

// The entry that holds these bytes under the name and stamp, made when
// there is none.
Entry* entryFor(const std::vector<BYTE>& data, const char* name, LONG stamp) {
    uint64_t hash = fnv1a(data);
    Entry* e = findByContent(name, stamp, data, hash);
    return e ? e : store(data, name, stamp, hash);
}

} // namespace

// Backslashes and drive colons count as separators too. The result points into the argument, and
// is an empty string when the path ends in a separator.
const char* MediaFileBase(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base;
}

// Looks only at the last part of the path, so a dot in a directory name does not count. More than
// three characters count as no extension: film.avi gives avi, film.mpeg gives an empty string, and
// extract then refuses the file.
std::string MediaFileExtension(const char* path) {
    const char* dot = std::strrchr(MediaFileBase(path), '.');
    if (!dot)
        return {};
    size_t n = std::strlen(dot + 1);
    return n >= 1 && n <= 3 ? std::string(dot + 1) : std::string();
}

int MediaSkipData(IOStream* stream, DWORD count) {
    DWORD at = IOTell(stream), end = IOGetEnd(stream);
    // at > end is tested first because the unsigned end - at would otherwise wrap round. A count
    // of 2500 that fits is read as 1024, 1024 and 452 bytes.
    if (at > end || count > end - at)
        return IO_ERR_BAD_LENGTH;
    BYTE scratch[1024];
    while (count) {
        DWORD n = count < sizeof scratch ? count : DWORD(sizeof scratch);
        if (int err = IOReadLarge(stream, n, scratch))
            return err;
        count -= n;
    }
    return 0;
}

std::string MediaEmbedFile(const char* name, LONG stamp) {
    if (!name || !*name)
        return {};
    std::vector<BYTE> data;
    if (!readWhole(name, data)) {
        ErrPostStr(0, MEDIA_MSG_UNREADABLE, name);
        return {};
    }
    Entry* e = entryFor(data, name, stamp);
    if (!e)
        return {};
    // This use is the caller's, to be given back with MediaEmbedRelease. Embedding the same
    // unchanged file twice gives one path with two uses.
    ++e->uses;
    return e->tempPath;
}

std::string MediaEmbedRead(IOStream* stream, const char* name, LONG stamp) {
    if (!stream || !name)
        return {};
    std::vector<BYTE> data;
    int rc = IOCatchErrJump(stream, [&]() -> int {
        WORD type = 0;
        DWORD length = 0;
        if (int err = IOGetRecType(stream, &type))
            return err;
        IOGetRecLen(stream, &length);
        // The stated length must lie inside what the stream holds.
        DWORD at = IOTell(stream), end = IOGetEnd(stream);
        if (type != MEDIA_REC_EMBEDDED || length == 0 || at > end || length > end - at)
            return -1;
        // Sized only after the check, so a bad length cannot ask for more memory than the stream
        // has bytes left.
        data.resize(length);
        return IOReadLarge(stream, length, data.data());
    });
    if (rc != 0)
        return {};
    Entry* e = entryFor(data, name, stamp);
    if (!e)
        return {};
    // Lets MediaEmbedFind return the same file for this stream without reading the record again.
    e->source = stream;
    return e->tempPath;
}

std::string MediaEmbedFind(IOStream* stream, const char* name, LONG stamp) {
    if (!name)
        return {};
    for (const Entry& e : g_table)
        if (!e.tempPath.empty() && e.source == stream && e.stamp == stamp &&
            strcasecmp(e.name.c_str(), name) == 0)
            return e.tempPath;
    return {};
}

// A path that is not in the table writes nothing and returns 0; -1 means that the temporary file
// could not be read.
int MediaEmbedWrite(IOStream* stream, const char* tempPath) {
    Entry* e = findByPath(tempPath);
    if (!e)
        return 0;
    std::vector<BYTE> data;
    if (!readWhole(e->tempPath, data))
        return -1;
    int rc = IOWriteRecHdrLong(stream, MEDIA_REC_EMBEDDED, DWORD(data.size()));
    if (rc == 0 && !data.empty())
        rc = IOWriteLarge(stream, DWORD(data.size()), data.data());
    e->written = true;
    return rc;
}

int MediaEmbedIsWritten(const char* tempPath) {
    Entry* e = findByPath(tempPath);
    return e && e->written ? 1 : 0;
}

int MediaEmbedAddRef(const char* tempPath) {
    Entry* e = findByPath(tempPath);
    return e ? ++e->uses : 0;
}

int MediaEmbedRelease(const char* tempPath) {
    Entry* e = findByPath(tempPath);
    if (!e)
        return 0;
    if (--e->uses > 0)
        return e->uses;
    // The file is deleted first because its path is lost with the entry. The entry is emptied, not
    // erased, and newEntry uses it again.
    DeleteFileA(e->tempPath.c_str());
    *e = Entry{};
    return 0;
}

void MediaResetEmbedSaved() {
    for (Entry& e : g_table)
        e.written = false;
}

LONG MediaFileStamp(const char*) {
    // The file information this system reads carries no date or time, so
    // files are matched by name (and, here, by content).
    return 0;
}

// Emptied entries stay in the table, so its size would count too many.
int MediaEmbedCount() {
    int n = 0;
    for (const Entry& e : g_table)
        n += e.tempPath.empty() ? 0 : 1;
    return n;
}
