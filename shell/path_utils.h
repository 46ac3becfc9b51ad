// Path and file-name utilities for the names the player handles: DOS
// paths with drive letters, "\" or "/" as separators, UNC names beginning
// with two separators, Linux absolute paths, and 8.3 names. Paths hold at
// most 254 characters and a terminator; comparisons ignore case.
#pragma once

#include "platform/win32.h"

inline constexpr int PATH_MAX_CHARS = 254;
inline constexpr WORD PATH_ERR_BAD_PATH = 9673;
inline constexpr WORD PATH_ERR_NO_PATH = 9679;
inline constexpr WORD PATH_ERR_NOT_FOUND = 9681;
inline constexpr WORD PATH_ERR_CANT_OPEN = 9683;
inline constexpr WORD PATH_ERR_NOT_READY = 9950;
inline constexpr WORD PATH_ERR_NAME_TOO_LONG = 9480;

// Kinds of PathGetKind.
inline constexpr int PATH_KIND_NONE = 0;
inline constexpr int PATH_KIND_FILE = 1;
inline constexpr int PATH_KIND_DIRECTORY = 2;

int PathSplit(const char* path, char* dir, char* file);
void PathSplitDirFile(const char* path, char* dir, char* file);
const char* PathFindFileName(const char* path);
int PathSplitExt(const char* path, char* base, char* ext);
int PathSetExt(const char* path, const char* ext, char* out, int force);
int PathAppend(char* dir, const char* name);
int PathAppendName(char* dir, const char* name);
char* PathToLower(char* text);
int PathCompare(const char* a, const char* b);
char* PathToShortName(const char* path, char* out);
WORD PathGetKind(const char* path, int* kind);
WORD PathCheck(const char* path, int* isDirectory);
int PathExists(const char* path);
WORD PathFullName(const char* path, char* out);
int PathMakeRelative(const char* base, const char* path, char* out);
int PathMakeRelToDefault(const char* path, const char* dir, const char* ext, char* out);
int PathMakeUniqueName(const char* base, const char* ext, char* out);
int PathHasDriveRoot(const char* path);
int PathSplitRoot(const char* path, char* root, char* rest);
int PathGetDriveType(const char* path, int* type);
int PathQueryMedia(const char* file, int* kind, int* flag);
// The directory part of a path as PathSplit gives it.
char* PathGetDir(const char* path, char* dir);
