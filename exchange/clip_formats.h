// Clipboard format ids: the 24 formats the player registers by name (on
// first use, once per run), the private ids of its own data, the medium
// each format travels in, and a printable name for any id.
#pragma once

#include "platform/win32.h"
#include "platform/win32/ole.h"

inline constexpr int CLIP_NAMED_FORMATS = 24;
// Indexes of the named formats the data object treats specially.
inline constexpr int CLIP_EMBED_SOURCE = 14;
inline constexpr int CLIP_EMBEDDED_OBJECT = 15;
inline constexpr int CLIP_LINK_SOURCE = 16;
inline constexpr int CLIP_OBJECT_DESCRIPTOR = 17;
inline constexpr int CLIP_LINK_SOURCE_DESCRIPTOR = 18;

// Private ids of the player's own data.
inline constexpr WORD CF_KYM_OBJ = 512;
inline constexpr WORD CF_KYM_PAGES = 513;
inline constexpr WORD CF_KYM_TEXT = 514;
inline constexpr WORD CF_KYM_DATABASE = 515;
inline constexpr WORD CF_KYM_FVLINK = 516;
inline constexpr WORD CF_PGT_OUTLINE = 517;
inline constexpr WORD CF_PGT_ORGCHART = 518;

// Media of a format request.
inline constexpr DWORD CLIP_MEDIUM_HGLOBAL = 1;
inline constexpr DWORD CLIP_MEDIUM_STREAM = 4;
inline constexpr DWORD CLIP_MEDIUM_STORAGE = 8;
inline constexpr DWORD CLIP_MEDIUM_GDI = 16;
inline constexpr DWORD CLIP_MEDIUM_MFPICT = 32;

// The id of named format `index` (0-23), registered on first request;
// 0xFFFF for another index, 0 while registration fails.
WORD ClipFormatId(int index);
// A printable name of `id`, cut to `size`; 0.
int ClipFormatName(UINT id, char* buffer, int size);
// The medium of `format` when the player offers it (offering) or asks
// another program's data object for it.
DWORD ClipFormatMedium(UINT format, bool offering);
