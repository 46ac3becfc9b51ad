// Replacing a file whole: the new contents are written to a temporary file
// beside the target ("pgtXXXX.TMP", our own pattern), flushed, given the
// target's mode, renamed over the target, and the directory is flushed so
// the rename survives a crash. The old file stays as it was until the
// rename; every failure is posted (with the target's path where the
// message names one) for the caller to show.
//
// A save that was killed leaves its temporary file behind. The next save
// into that directory removes such files: ours by name, older than the
// save that finds them, and not held by a save still running (each save
// holds a lock on its temporary file until it ends).
#pragma once

#include "platform/win32/types.h"

#include <string>

class FileReplace {
public:
    FileReplace() = default;
    ~FileReplace();
    FileReplace(const FileReplace&) = delete;
    FileReplace& operator=(const FileReplace&) = delete;

    // Refuses a read-only target (9691, posted and shown), removes stale
    // temporary files and makes this save's own; 0 or the posted code.
    int begin(const char* target);
    const char* temporary() const { return m_temporary.c_str(); }

    // The temporary file, written and closed, takes the target's place.
    int commit();

private:
    void removeStaleTemporaries(const std::string& dir);
    void discard();

    std::string m_target;
    std::string m_temporary;
    int m_lock = -1; // held on the temporary file while the save runs
};
