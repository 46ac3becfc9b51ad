// Embedded media files: while a presentation is open, every embedded file
// lives as a temporary file "MEDIA<n>.<ext>" in the temporary directory,
// shared by the items that play it and deleted when the last lets go.
//
// Entries are keyed by the file's name, stamp and content, so two
// presentations that embed different files of one name each keep their own.
#pragma once

#include "platform/win32/types.h"

#include <string>

struct IOStream;

// The temporary copy of a file on disk (found or made); one more use.
// Empty when the file cannot be read (9472 posted) or copied.
std::string MediaEmbedFile(const char* name, LONG stamp);
// Takes the record 708 at hand into a temporary file (or finds the one with
// the same name, stamp and bytes) and answers its path, without a use;
// empty for a damaged record. `stream` is remembered for MediaEmbedFind.
std::string MediaEmbedRead(IOStream* stream, const char* name, LONG stamp);
// The temporary file last read from this stream for the name and stamp;
// empty when none.
std::string MediaEmbedFind(IOStream* stream, const char* name, LONG stamp);
// Writes record 708 from the temporary file and marks it written.
int MediaEmbedWrite(IOStream* stream, const char* tempPath);
int MediaEmbedIsWritten(const char* tempPath);
int MediaEmbedAddRef(const char* tempPath);
int MediaEmbedRelease(const char* tempPath); // deletes the file at 0
// Clears every written mark; called before each save.
void MediaResetEmbedSaved();
// The file's date and time; this system's file information has neither.
LONG MediaFileStamp(const char* name);
// The file part of a path (behind the last "/", "\\" or ":"), and its
// extension of 1 to 3 characters (empty without one).
const char* MediaFileBase(const char* path);
std::string MediaFileExtension(const char* path);
// Reads past the rest of the record at hand, which must lie in the stream.
int MediaSkipData(IOStream* stream, DWORD count);
// Number of temporary files in use (for checks).
int MediaEmbedCount();
