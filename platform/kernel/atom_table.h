// Global atoms: a process-wide, case-insensitive table of names with
// reference counts.
//
// String atoms are 0xC000..0xFFFF; integer atoms ("#123", or a value below
// 0xC000 passed as MAKEINTATOM) are the number itself and are never stored.
// Names compare without regard to ASCII case; the first spelling stays.
#pragma once

#include "platform/win32/types.h"

constexpr ATOM MAXINTATOM = 0xC000;
inline LPCSTR MAKEINTATOM(WORD value) {
    return reinterpret_cast<LPCSTR>(UINT_PTR(value));
}

// Names of 1..255 characters; 0 on failure (ERROR_INVALID_PARAMETER).
ATOM GlobalAddAtomA(LPCSTR name);
// 0 and ERROR_FILE_NOT_FOUND when the name is not an atom.
ATOM GlobalFindAtomA(LPCSTR name);
// Drops one reference; 0 on success, the atom when it is not one.
ATOM GlobalDeleteAtom(ATOM atom);
// Copies at most size - 1 characters and a NUL; returns the characters
// copied, 0 for a bad atom (ERROR_INVALID_HANDLE) or size 0.
UINT GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size);

inline ATOM GlobalAddAtom(LPCSTR name) {
    return GlobalAddAtomA(name);
}
inline ATOM GlobalFindAtom(LPCSTR name) {
    return GlobalFindAtomA(name);
}
inline UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size) {
    return GlobalGetAtomNameA(atom, buffer, size);
}
