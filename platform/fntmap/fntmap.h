// The font mapper (libfntmap.so, loaded as "FNTMAP.DLL"): given a face that
// a device lacks and the faces it offers, names the offered face most like
// it. Likeness comes from the faces' PANOSE digits and OS/2 table data
// (weight, width, family class, pitch), read with FreeType from the files
// fontconfig finds; a requested face that is not installed stands for the
// face fontconfig resolves its name to.
//
// Sessions and lists are small numbers handed out by the library; 0 is
// never valid. Codes are 0 on success. Constant arguments:
//   open:        (out session, 0, 0, default face, 0, 0)
//   preferences: what = 8 sets the preferred face, first among equally
//                alike faces; kind = 254 (face names)
//   pack/unpack: kind = 254: names are face (family) names
//   map request: (session, available, request, 2, 2, 0): the 2, 2 ask for
//                PANOSE first and OS/2 data where PANOSE is missing;
//                the last argument is a minimum likeness (0: any)
//   close:       flags 18 (free every list of the session)
// Unpacked names are written NUL-terminated into at most FNTMAP_NAME_MAX
// bytes, whatever the kind argument says.
#pragma once

#include <cstdint>

inline constexpr uint32_t FNTMAP_NAME_MAX = 48;
inline constexpr uint32_t FNTMAP_KIND_FACE_NAMES = 254;
inline constexpr uint32_t FNTMAP_PREF_FALLBACK_FACE = 8;

enum : uint32_t {
    FNTMAP_OK = 0,
    FNTMAP_E_BADARG = 1,
    FNTMAP_E_SESSION = 2,
    FNTMAP_E_LIST = 3,
    FNTMAP_E_NOMEMORY = 4,
    FNTMAP_E_INDEX = 5,
    FNTMAP_E_LIMIT = 6,
};

extern "C" {
uint32_t rcFNTMAPOpenMappingSession(uint32_t* session, uint32_t reserved1, uint32_t reserved2,
                                    const char* defaultFace, uint32_t reserved3,
                                    uint32_t reserved4);
uint32_t rcFNTMAPCloseMappingSession(uint32_t session, uint32_t flags);
uint32_t rcFNTMAPSetPreferences(uint32_t session, uint32_t what, const char* face, uint32_t kind);
uint32_t rcFNTMAPPackList(uint32_t session, uint32_t* list, uint32_t count, const char* face,
                          uint32_t kind);
uint32_t rcFNTMAPFreeList(uint32_t session, uint32_t list);
uint32_t hFNTMAPMapRequest(uint32_t session, uint32_t available, uint32_t request, uint32_t how,
                           uint32_t fallback, uint32_t minimum);
uint32_t wFNTMAPUnpackList(uint32_t session, uint32_t list, uint32_t index, uint32_t count,
                           char* buffer, uint32_t kind);
}

using FNTMAPOpenProc = decltype(&rcFNTMAPOpenMappingSession);
using FNTMAPCloseProc = decltype(&rcFNTMAPCloseMappingSession);
using FNTMAPSetPrefsProc = decltype(&rcFNTMAPSetPreferences);
using FNTMAPPackProc = decltype(&rcFNTMAPPackList);
using FNTMAPFreeProc = decltype(&rcFNTMAPFreeList);
using FNTMAPMapProc = decltype(&hFNTMAPMapRequest);
using FNTMAPUnpackProc = decltype(&wFNTMAPUnpackList);
