/*
 * Translates between clipboard formats, their printable names and the medium their data travels
 * in. Named formats are registered with Windows lazily: ClipFormatId fills a slot of g_ids on the
 * first request and later calls read it back. ClipFormatName only reads that cache and otherwise
 * asks the clipboard, while ClipFormatMedium compares through ClipFormatId and so may register the
 * formats it tests for.
 */
#include "exchange/clip_formats.h"

#include <cstring>

namespace {

// Registered exactly as written: other programs register the same names.
constexpr const char* kNamed[CLIP_NAMED_FORMATS] = {"Link",
                                                    "ObjectLink",
                                                    "Rich Text Format",
                                                    "VarloRowdexPrivate",
                                                    "VarloRowdexGraph",
                                                    "Kelpie Text Format",
                                                    "Kelpie Frame Format",
                                                    "Kelpie Table Format",
                                                    "OwnerLink",
                                                    "Native",
                                                    "Rdx3",
                                                    "Biff",
                                                    "PGT Object Format",
                                                    "PGT Page Format",
                                                    "Embed Source",
                                                    "Embedded Object",
                                                    "Link Source",
                                                    "Object Descriptor",
                                                    "Link Source Descriptor",
                                                    "FileName",
                                                    "TessaryDocInfo",
                                                    "TessaryhNote",
                                                    "TessaryDocAction",
                                                    "VarloChart"};

// Indexed by the id itself, so the order is fixed; slot 0 is empty because standard ids start at
// 1.
constexpr const char* kStandard[10] = {"",        "CF_TEXT",   "CF_BITMAP", "CF_METAFILEPICT",
                                       "CF_SYLK", "CF_DIF",    "CF_TIFF",   "CF_OEMTEXT",
                                       "CF_DIB",  "CF_PALETTE"};
constexpr const char* kDisplay[5] = {"CF_OWNERDISPLAY", "CF_DSPTEXT", "CF_DSPBITMAP",
                                     "CF_DSPMETAFILEPICT", "CF_DSPENHMETAFILE"};
// In the order of the ids 512 to 518 in the header, since the lookup subtracts 512.
constexpr const char* kPrivate[7] = {"CF_KYM_OBJ",      "CF_KYM_PAGES",  "CF_KYM_TEXT",
                                     "CF_KYM_DATABASE", "CF_KYM_FVLINK", "PGT Outline",
                                     "PGT Org Chart"};

// 0 marks a slot without an id; registered ids are never 0.
WORD g_ids[CLIP_NAMED_FORMATS] = {};

// Standard ids whose data is not in global memory.
constexpr UINT kBitmap = 2, kMetafilePicture = 3, kPalette = 9;

void copyName(char* out, int size, const char* name) {
    if (!out || size <= 0)
        return;
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand:
    // size 4 turns "CF_TEXT" into "CF_".
    std::strncpy(out, name, size_t(size) - 1);
    out[size - 1] = '\0';
}

} // namespace

WORD ClipFormatId(int index) {
    if (index < 0 || index >= CLIP_NAMED_FORMATS)
        return 0xFFFF;
    // A failed registration returns 0, which leaves the slot empty, so the next call tries again.
    if (g_ids[index] == 0)
        g_ids[index] = WORD(RegisterClipboardFormatA(kNamed[index]));
    return g_ids[index];
}

int ClipFormatName(UINT id, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    // An id without a name leaves this empty string, the only sign the caller gets.
    buffer[0] = '\0';
    if (id <= 9) {
        copyName(buffer, size, kStandard[id]);
    } else if (id >= 128 && id <= 132) {
        copyName(buffer, size, kDisplay[id - 128]);
    } else if (id >= 512 && id <= 767) {
        // 519 to 767 are private ids without a name here; they stay empty and are not looked up in
        // the clipboard.
        if (id <= 518)
            copyName(buffer, size, kPrivate[id - 512]);
    } else {
        for (int i = 0; i < CLIP_NAMED_FORMATS; ++i)
            if (g_ids[i] != 0 && g_ids[i] == id) {
                copyName(buffer, size, kNamed[i]);
                return 0;
            }
        // Reached for other programs' formats and for named ones whose id was not yet requested
        // through ClipFormatId.
        if (GetClipboardFormatNameA(id, buffer, size) <= 0)
            buffer[0] = '\0';
    }
    return 0;
}

DWORD ClipFormatMedium(UINT format, bool offering) {
    if (format == kBitmap || format == kPalette)
        return CLIP_MEDIUM_GDI;
    if (format == kMetafilePicture)
        return CLIP_MEDIUM_MFPICT;
    // Registered ids start at 0xC000, so lower ids cause no registration here, and the 0 of a
    // failed registration cannot match.
    if (format >= 0xC000) {
        if (format == ClipFormatId(CLIP_EMBED_SOURCE) ||
            format == ClipFormatId(CLIP_EMBEDDED_OBJECT))
            return CLIP_MEDIUM_STORAGE;
        if (format == ClipFormatId(CLIP_LINK_SOURCE))
            return CLIP_MEDIUM_STREAM;
        if (format == ClipFormatId(CLIP_LINK_SOURCE_DESCRIPTOR))
            return offering ? CLIP_MEDIUM_HGLOBAL : CLIP_MEDIUM_STREAM;
    }
    return CLIP_MEDIUM_HGLOBAL;
}
