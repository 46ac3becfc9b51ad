// Resources of resource libraries.
//
// A resource library is a shared object made by pgt_resource_library from a
// resource script. It exports one symbol, PGT_RESOURCE_DIRECTORY_SYMBOL, a
// PgtResourceDirectory listing every resource by type, name and language.
// Each resource is stored in its classic binary layout, so consumers parse
// known formats:
//
//   RT_DIALOG   DLGTEMPLATE followed by DWORD-aligned DLGITEMTEMPLATEs
//               (menu, class and title as sz_or_ord, UTF-16; DS_SETFONT adds
//               WORD point size and the face name). Predefined control
//               classes are ordinals 0x80 button, 0x81 edit, 0x82 static,
//               0x83 list box, 0x84 scroll bar, 0x85 combo box.
//   RT_MENU     MENUITEMTEMPLATEHEADER (version 0, offset 0), then items:
//               WORD flags, WORD id (not for MF_POPUP), UTF-16 text with NUL;
//               MF_END marks the last item of each level. A separator is
//               flags 0, id 0 and an empty text.
//   RT_STRING   block (id / 16) + 1 holds strings id & ~15 .. id | 15: for
//               each a WORD count of UTF-16 units, then the units, no NUL.
//   RT_BITMAP   a packed DIB: BITMAPINFOHEADER (40 bytes), colour table,
//               bottom-up rows padded to 4 bytes.
//   RT_ICON,    WORD hot spot x, WORD hot spot y (0, 0 for icons), then a
//   RT_CURSOR   packed DIB of 32 bits per pixel, BI_RGB, bytes B G R A per
//               pixel with A = 0 transparent, 255 opaque; the height is the
//               image's own (no mask rows).
//   RT_RCDATA   the bytes as given.
//   502         a string table: NUL-terminated strings in the process code
//               page, ended by a byte 0xFF.
// Every resource's data starts on an 8-byte boundary. All integers are
// little-endian.
#pragma once

#include "platform/win32/types.h"

#include <cstdint>
#include <span>

inline LPCSTR pgtResourceType(WORD id) {
    return reinterpret_cast<LPCSTR>(UINT_PTR(id));
}

constexpr WORD RT_CURSOR_ID = 1;
constexpr WORD RT_BITMAP_ID = 2;
constexpr WORD RT_ICON_ID = 3;
constexpr WORD RT_MENU_ID = 4;
constexpr WORD RT_DIALOG_ID = 5;
constexpr WORD RT_STRING_ID = 6;
constexpr WORD RT_RCDATA_ID = 10;
constexpr WORD RT_STRTABLE_ID = 502; // the player's own string tables
inline const LPCSTR RT_CURSOR = pgtResourceType(RT_CURSOR_ID);
inline const LPCSTR RT_BITMAP = pgtResourceType(RT_BITMAP_ID);
inline const LPCSTR RT_ICON = pgtResourceType(RT_ICON_ID);
inline const LPCSTR RT_MENU = pgtResourceType(RT_MENU_ID);
inline const LPCSTR RT_DIALOG = pgtResourceType(RT_DIALOG_ID);
inline const LPCSTR RT_STRING = pgtResourceType(RT_STRING_ID);
inline const LPCSTR RT_RCDATA = pgtResourceType(RT_RCDATA_ID);

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD MAKELANGID(WORD primary, WORD sub) {
    return WORD((sub << 10) | primary);
}

// Menu item flags of the template.
constexpr WORD MF_GRAYED = 0x0001;
constexpr WORD MF_DISABLED = 0x0002;
constexpr WORD MF_CHECKED = 0x0008;
constexpr WORD MF_POPUP = 0x0010;
constexpr WORD MF_MENUBARBREAK = 0x0020;
constexpr WORD MF_MENUBREAK = 0x0040;
constexpr WORD MF_END = 0x0080;
constexpr WORD MF_HELP = 0x4000;

// ---------------------------------------------------------------------------
// What a resource library exports

#define PGT_RESOURCE_DIRECTORY_SYMBOL "PgtResources"
constexpr uint32_t PGT_RESOURCE_MAGIC = 0x53455250; // "PRES"
constexpr uint32_t PGT_RESOURCE_VERSION = 1;

// A type or name: a numeric id when `text` is null, else an upper-case name.
struct PgtResourceKey {
    uint16_t id;
    const char* text;
};

struct PgtResourceEntry {
    PgtResourceKey type;
    PgtResourceKey name;
    uint16_t language;
    uint32_t size;
    const uint8_t* data;
};

struct PgtResourceDirectory {
    uint32_t magic;
    uint32_t version;
    uint32_t count;
    const PgtResourceEntry* entries; // sorted by type, then name, then language
};

// ---------------------------------------------------------------------------
// Win32 calls. Names and types are ids (MAKEINTRESOURCE), "#123", or names
// compared without regard to case. A null module is the program itself.

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resourceData);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Resource data lives as long as its library; this does nothing.
BOOL FreeResource(HGLOBAL resourceData);
// Copies at most size - 1 bytes of the string in the process code page
// (never half a double-byte character) and a NUL; returns the bytes copied.
// A missing string gives 0 and an empty buffer.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
// size 0: *buffer receives a read-only pointer to the stored text (not
// terminated) and the result is its length.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

using ENUMRESNAMEPROCA = BOOL (*)(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param);
// Names come in the directory's order; ids as MAKEINTRESOURCE values.
BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG_PTR param);

inline HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) {
    return FindResourceA(module, name, type);
}
inline HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    return FindResourceExA(module, type, name, language);
}
inline int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    return LoadStringA(module, id, buffer, size);
}
inline BOOL EnumResourceNames(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG_PTR param) {
    return EnumResourceNamesA(module, type, proc, param);
}

// ---------------------------------------------------------------------------
// For the drawing and window layers: a resource's bytes by type and name,
// empty when it is missing (GetLastError tells which part was missing).

namespace platform::resources {

std::span<const BYTE> bytes(HMODULE module, LPCSTR type, LPCSTR name);
inline std::span<const BYTE> bytes(HMODULE module, WORD type, WORD id) {
    return bytes(module, pgtResourceType(type), pgtResourceType(id));
}
inline std::span<const BYTE> dialogTemplate(HMODULE module, LPCSTR name) {
    return bytes(module, RT_DIALOG, name);
}
inline std::span<const BYTE> menuTemplate(HMODULE module, LPCSTR name) {
    return bytes(module, RT_MENU, name);
}
inline std::span<const BYTE> bitmapDib(HMODULE module, LPCSTR name) {
    return bytes(module, RT_BITMAP, name);
}
inline std::span<const BYTE> iconImage(HMODULE module, LPCSTR name) {
    return bytes(module, RT_ICON, name);
}
inline std::span<const BYTE> cursorImage(HMODULE module, LPCSTR name) {
    return bytes(module, RT_CURSOR, name);
}

// The directory of a module, null when it is no resource library.
const PgtResourceDirectory* directoryOf(HMODULE module);

} // namespace platform::resources
