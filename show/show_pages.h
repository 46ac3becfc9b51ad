// The pages a show plays, as the show sees them: how many, their
// attributes, their titles, and drawing one into a device context. The
// presentation provides one source; tests provide small sources of their
// own. Pages are numbered from 1.
#pragma once

#include "platform/win32/gdi.h"

#include <cstdint>

struct PrsPage;
struct PrnPresFields;

// Page attributes the show reads and writes.
inline constexpr int SHOW_PAGE_TRANSITION = 4; // transition code
inline constexpr int SHOW_PAGE_SECONDS = 5;    // seconds before the page advances
inline constexpr int SHOW_PAGE_HIDDEN = 11;
inline constexpr int SHOW_PAGE_ADVANCES = 14; // the page advances by itself

struct ShowPageSource {
    WORD (*count)(void* data);
    intptr_t (*getAttr)(void* data, WORD page, int attr);
    void (*setAttr)(void* data, WORD page, int attr, intptr_t value);
    // Draws the page into dc, fitted into `fitted` (device pixels, aspect
    // kept); the caller has blackened the DC where asked. 0 on failure.
    int (*draw)(void* data, WORD page, HDC dc, const RECT* fitted);
    // The page's title for lists; never null.
    const char* (*displayName)(void* data, WORD page);
    // The page rectangle (logical units), whose aspect the fit keeps.
    void (*pageRect)(void* data, RECT* out);
    // The page shown when the show ends becomes the document's current one.
    void (*setCurrent)(void* data, WORD page);
    // The page's 256-colour palette, owned by the caller from here on; null
    // member or null answer: the page needs no palette.
    HPALETTE (*buildPalette)(void* data, WORD page) = nullptr;
    // The path of the presentation's file; null member or answer: none.
    const char* (*filePath)(void* data) = nullptr;
    // The page's own record, for the page previews; null member or answer:
    // the source has no records.
    PrsPage* (*pageRecord)(void* data, WORD page) = nullptr;
    // The print settings of the presentation, for the print-preview show
    // (pages drawn as on paper); null member or answer: plain pages.
    const PrnPresFields* (*printFields)(void* data) = nullptr;
    // The time the page was rehearsed for, in seconds (-1: none), and
    // storing it; null members: the source keeps no times.
    int32_t (*getTime)(void* data, WORD page) = nullptr;
    void (*setTime)(void* data, WORD page, int32_t seconds) = nullptr;
    // Whether the page has speaker text; null member: none has.
    int (*hasSpeakerText)(void* data, WORD page) = nullptr;
};
