// Registry calls of the platform layer.
//
// Two roots: local machine and current user, each kept in a text file in
// the REGEDIT4 format ("machine.reg", "user.reg") in the configuration
// directory: $PGT_CONFIG_DIR, else $XDG_CONFIG_HOME/pgtview, else
// ~/.config/pgtview. Key and value names are matched without regard to the
// case of ASCII letters and keep the case they were created with. Results
// are Win32 error numbers (ERROR_SUCCESS on success); GetLastError is not
// touched.
#pragma once

#include "platform/win32/types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;
using LSTATUS = LONG;

// The roots as the player numbers them; the usual Win32 values
// (0x80000002, 0x80000001, also sign-extended) are accepted too.
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0xFFFFFFEF));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0xFFFFFFEE));
// Class registrations: the local machine's "Software\Classes" key.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0xFFFFFFF0));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access is checked: values need KEY_QUERY_VALUE to be read and
// KEY_SET_VALUE to be written or deleted, sub-keys KEY_ENUMERATE_SUB_KEYS to
// be listed and KEY_CREATE_SUB_KEY to be created. Roots allow everything.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition);
// Null or empty name: the key's default value. *dataSize in: the buffer
// size; out: the size of the value. A value larger than the buffer gives
// ERROR_MORE_DATA and writes nothing. Strings are stored with their
// terminator, so what comes back is always terminated.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
// REG_SZ and REG_EXPAND_SZ data are cut at their first NUL and stored with
// exactly one terminator.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
// Sub-keys in order of their names without regard to case. *nameLength in:
// the buffer size; out: the name's length without terminator. A name that
// does not fit gives ERROR_MORE_DATA and the length needed (with terminator).
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classLength, LPFILETIME lastWriteTime);
// Values in the order they were created; the name and the data follow the
// rules above.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// A key that still has sub-keys is not deleted (ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Writes the root's file when it has changed.
LSTATUS RegFlushKey(HKEY key);
LSTATUS RegCloseKey(HKEY key);

inline LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    return RegOpenKeyExA(key, subKey, options, desired, result);
}
inline LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                              DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES security,
                              PHKEY result, LPDWORD disposition) {
    return RegCreateKeyExA(key, subKey, reserved, keyClass, options, desired, security, result,
                           disposition);
}
inline LSTATUS RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD dataSize) {
    return RegQueryValueExA(key, name, reserved, type, data, dataSize);
}
inline LSTATUS RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                             DWORD dataSize) {
    return RegSetValueExA(key, name, reserved, type, data, dataSize);
}
inline LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                            LPSTR keyClass, LPDWORD classLength, LPFILETIME lastWriteTime) {
    return RegEnumKeyExA(key, index, name, nameLength, reserved, keyClass, classLength,
                         lastWriteTime);
}
inline LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                            LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return RegEnumValueA(key, index, name, nameLength, reserved, type, data, dataSize);
}
inline LSTATUS RegDeleteValue(HKEY key, LPCSTR name) {
    return RegDeleteValueA(key, name);
}
inline LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey) {
    return RegDeleteKeyA(key, subKey);
}
