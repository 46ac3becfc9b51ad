// Kernel services of the platform layer: modules, files and paths, profiles
// and the process code page, with the Win32 and OS/2 names the player uses.
//
// The "A" functions are the real ones; the unsuffixed names are aliases.
// Every string argument and result is in the process code page; names are
// converted to UTF-8 where they reach Linux. Paths may use "\" or "/" and a
// DOS drive letter (see PlatformResolvePath); paths we compose use "/".
#pragma once

#include "platform/win32/types.h"

#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Modules
//
// A library named "NAME.DLL" (any case, extension optional) is the file
// "libname.so" in the same directory. Search order for a name without an
// absolute directory: the program's directory, then each entry of the
// extended library path in order. The working directory and the system's
// own search are never used. A bare name that is already loaded (also a
// library linked into the program) is that module; a DOS path on a drive
// that maps nowhere is looked for by its file name.

HMODULE LoadLibraryA(LPCSTR fileName);
// Only flags 0 and LOAD_LIBRARY_AS_DATAFILE (loaded like any library).
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
// Counted: the library is unloaded when the last load is freed.
BOOL FreeLibrary(HMODULE module);
// Works for data symbols too (the caller casts back).
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Null: the program. A name: a library already loaded by LoadLibraryA or
// linked into the program (mapped as above); no count is taken.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// Null module: the program file. A result that does not fit is cut to
// size - 1 bytes and terminated; the result is then `size` and the last
// error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

inline HMODULE LoadLibrary(LPCSTR fileName) {
    return LoadLibraryA(fileName);
}
inline HMODULE LoadLibraryEx(LPCSTR fileName, HANDLE reserved, DWORD flags) {
    return LoadLibraryExA(fileName, reserved, flags);
}
inline HMODULE GetModuleHandle(LPCSTR moduleName) {
    return GetModuleHandleA(moduleName);
}
inline DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size) {
    return GetModuleFileNameA(module, fileName, size);
}

namespace platform {

// "VRSTRLIB.DLL", "vrstrlib" or "C:\X\VrStrLib.dll" -> "libvrstrlib.so" (the
// directory part, if any, kept and normalised to "/"). Names that already end
// in ".so" are kept. The one place where library names are mapped.
std::string libraryFileName(std::string_view dllName);

// The extended library path: the player appends "dir;dir;..." texts at
// start-up (directories in the process code page, DOS form allowed). Empty
// and relative entries, and drives that map nowhere, are dropped: they would
// search the working directory. extLibPath gives the entries as UTF-8 host
// paths.
void appendExtLibPath(std::string_view text);
std::vector<std::string> extLibPath();
void clearExtLibPath();

// Every path LoadLibraryA tried in its last call, in order (UTF-8 host
// paths), and why the last attempt failed (dlerror text, empty on success).
std::vector<std::string> lastLibrarySearch();
std::string lastLibraryError();

// The directory of the program file (UTF-8, no trailing "/").
std::string programDirectory();

// The dlopen handle behind a module (the program's for null), or null.
void* moduleNativeHandle(HMODULE module);

} // namespace platform

// ---------------------------------------------------------------------------
// Files

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// ERROR_NOT_LOCKED (158) comes with the memory declarations.
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAA*;

// Share modes are honoured between handles of this process; other processes
// see only LockFile ranges.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPVOID overlapped);

// Mappings of files into memory, unnamed only. A view sees what is written
// to the file through any handle; offsets are multiples of 64 KB.
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPVOID overlapped);
// With distanceHigh null the distance is a signed 32-bit value; with it the
// two halves form a signed 64-bit one and *distanceHigh receives the high
// half of the new position.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Closes files, find handles and every handle kind registered with
// platform::registerCloseHandler.
BOOL CloseHandle(HANDLE object);
// Exclusive byte-range locks, against other processes and other handles of
// this one. An unlock must name exactly a range this handle locked.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// Null times are left; the creation time is not kept by the file system here.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

DWORD GetFileAttributesA(LPCSTR fileName);
BOOL DeleteFileA(LPCSTR fileName);
// Fails when the target exists (ERROR_ALREADY_EXISTS).
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR pathName);

// Patterns: "*" and "?" in the last component, matched without regard to
// case; "*.*" matches every name. "." and ".." are listed like Win32 does.
HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE findFile);

// The Win32 buffer rule for these four: the result is the length without the
// terminator, or, when the buffer is too small, the size needed with it.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);
BOOL SetCurrentDirectoryA(LPCSTR pathName);
// Unique 0: a new name is chosen and the empty file created exclusively;
// otherwise the name is only composed. `tempFileName` holds MAX_PATH bytes.
UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName);

inline HANDLE CreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                         LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                         DWORD flagsAndAttributes, HANDLE templateFile) {
    return CreateFileA(fileName, desiredAccess, shareMode, security, creationDisposition,
                       flagsAndAttributes, templateFile);
}
inline DWORD GetFileAttributes(LPCSTR fileName) {
    return GetFileAttributesA(fileName);
}
inline BOOL DeleteFile(LPCSTR fileName) {
    return DeleteFileA(fileName);
}
inline BOOL MoveFile(LPCSTR from, LPCSTR to) {
    return MoveFileA(from, to);
}
inline BOOL CopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    return CopyFileA(from, to, failIfExists);
}
inline BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    return CreateDirectoryA(path, security);
}
inline BOOL RemoveDirectory(LPCSTR path) {
    return RemoveDirectoryA(path);
}
inline HANDLE FindFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
    return FindFirstFileA(fileName, findData);
}
inline BOOL FindNextFile(HANDLE findFile, LPWIN32_FIND_DATAA findData) {
    return FindNextFileA(findFile, findData);
}
inline DWORD GetTempPath(DWORD length, LPSTR buffer) {
    return GetTempPathA(length, buffer);
}
inline DWORD GetCurrentDirectory(DWORD length, LPSTR buffer) {
    return GetCurrentDirectoryA(length, buffer);
}
inline BOOL SetCurrentDirectory(LPCSTR path) {
    return SetCurrentDirectoryA(path);
}
inline DWORD GetFullPathName(LPCSTR fileName, DWORD length, LPSTR buffer, LPSTR* filePart) {
    return GetFullPathNameA(fileName, length, buffer, filePart);
}
inline UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name) {
    return GetTempFileNameA(path, prefix, unique, name);
}

// ---------------------------------------------------------------------------
// Paths stored in DOS form

// Resolves a path read from a file (a presentation, a play list) to a path
// this system can open, in the process code page:
//  - "\" becomes "/";
//  - a drive letter "X:" is replaced by the directory the program's drive
//    map names for it (PlatformSetDriveMap), when that holds the file;
//  - otherwise the file name alone is looked up in the directory of
//    `referringFile` (may be null);
//  - a relative path is taken relative to that directory;
//  - each component that is missing as written is matched without regard
//    to case.
// When nothing is found the best candidate is returned, so the caller's open
// fails with ERROR_FILE_NOT_FOUND.
std::string PlatformResolvePath(const char* path, const char* referringFile);

// Where the drive letters of stored paths point is the program's setting.
// The map copies the directory of `drive` (the letter as the path has it),
// in the process code page, into `directory` and answers TRUE, or answers
// FALSE for a drive that maps nowhere. Without a map no drive maps.
using PlatformDriveMapProc = BOOL (*)(char drive, char* directory, DWORD size);
void PlatformSetDriveMap(PlatformDriveMapProc map);

// ---------------------------------------------------------------------------
// Windows profile (win.ini beside the registry files)
//
// The "intl" section answers from the user's locale unless a value was
// written to it: sDecimal, sThousand, sList, iCountry, sCountry, sLanguage,
// sShortDate, sLongDate, iDate, sDate, sTime, iTime, iTLZero, s1159, s2359,
// sCurrency, iCurrDigits, iCurrency, iNegCurr, iDigits, iLZero, iMeasure.

// Null section: the section names; null key: the key names of the section;
// both as NUL-separated lists ended by an extra NUL. Returns the bytes
// copied without the final terminator; a value that does not fit is cut to
// size - 1 (lists to size - 2).
DWORD GetProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultText, LPSTR buffer,
                        DWORD size);
UINT GetProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue);
// Null key deletes the section, null text deletes the key.
BOOL WriteProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR text);

inline DWORD GetProfileString(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR buffer, DWORD size) {
    return GetProfileStringA(app, key, def, buffer, size);
}
inline UINT GetProfileInt(LPCSTR app, LPCSTR key, INT def) {
    return GetProfileIntA(app, key, def);
}
inline BOOL WriteProfileString(LPCSTR app, LPCSTR key, LPCSTR text) {
    return WriteProfileStringA(app, key, text);
}

// ---------------------------------------------------------------------------
// OS/2 profiles (user.ini and system.ini beside the registry files)

using HINI = ULONG_PTR;
using PCSZ = const char*;
using PULONG = ULONG*;
constexpr HINI HINI_PROFILE = 0; // queries: user, then system; writes: user
constexpr HINI HINI_USERPROFILE = HINI(-1);
constexpr HINI HINI_SYSTEMPROFILE = HINI(-2);

// Returns the bytes copied including the terminator (0 when nothing is
// found and there is no default). Null app: the application names; null
// key: the key names, as NUL-separated lists ended by an extra NUL.
ULONG PrfQueryProfileString(HINI ini, PCSZ app, PCSZ key, PCSZ defaultText, PVOID buffer,
                            ULONG bufferMax);
LONG PrfQueryProfileInt(HINI ini, PCSZ app, PCSZ key, LONG defaultValue);
// *length in: the buffer size; out: the bytes copied. FALSE when missing or
// when the data did not fit (the buffer then holds its first bytes).
BOOL PrfQueryProfileData(HINI ini, PCSZ app, PCSZ key, PVOID buffer, PULONG length);
BOOL PrfQueryProfileSize(HINI ini, PCSZ app, PCSZ key, PULONG size);
// Null key deletes the application, null data deletes the key.
BOOL PrfWriteProfileString(HINI ini, PCSZ app, PCSZ key, PCSZ text);
BOOL PrfWriteProfileData(HINI ini, PCSZ app, PCSZ key, PVOID data, ULONG length);

// ---------------------------------------------------------------------------
// Code pages

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

UINT GetACP();
UINT GetOEMCP();
// Lengths of -1 mean "terminated, terminator included". A zero output size
// asks for the size needed. ERROR_INSUFFICIENT_BUFFER when it does not fit,
// ERROR_INVALID_PARAMETER for an unknown code page,
// ERROR_NO_UNICODE_TRANSLATION for bad input with MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wideChar, int wideCharLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharLength,
                        LPSTR multiByte, int multiByteLength, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);
BOOL IsDBCSLeadByte(BYTE testChar);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
