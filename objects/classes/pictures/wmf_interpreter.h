// The Windows-metafile interpreter: walks metafile bits record by record,
// without a DC, keeping the state the records set up, and reports which
// colour-library entries the metafile's colours map to.
#pragma once

#include "objects/core/object_types.h"

#include <cstddef>
#include <cstdint>

// Little-endian values at a byte address (metafile and record bytes).
inline uint16_t WmfU16(const BYTE* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline int16_t WmfI16(const BYTE* p) {
    return int16_t(WmfU16(p));
}
inline uint32_t WmfU32(const BYTE* p) {
    return uint32_t(WmfU16(p)) | (uint32_t(WmfU16(p + 2)) << 16);
}

// The nearest colour-library index of an RGB value; the presentation layer
// installs it (the colour library lives there).
using GRPictNearestProc = int (*)(const void* colourLibrary, DWORD rgb);
void GRPictSetNearestColour(GRPictNearestProc proc);

struct WmfObjectSlot {
    int32_t kind; // 0 free, 1 brush, 2 pen, 3 font, 4 palette, 5 DIB pattern brush, 6 pattern brush, 8 region
    void* description;
};

struct WmfColourPair {
    DWORD rgb;
    int index;
};

struct WmfInterp {
    GRObject* picture;
    GRContext* context;
    ViewContext* view;
    const void* colourLibrary;
    const BYTE* bits;
    size_t size;
    GRColorUsage* usage;
    bool createObjects;
    WmfObjectSlot* objects;
    WORD objectCount;
    const void* brush;
    const void* pen;
    const void* font;
    DWORD textColour;
    int bkColour;
    GRPoint current;
    GRPoint windowOrg, windowExt, viewportOrg, viewportExt;
    int rop2;
    UINT textAlign;
    WmfColourPair cache[6];
    int lookups;
};

// Marks the colours of Windows-metafile bits in the usage record; 0 only
// when the object table could not be made.
int GRPictCollectColors(const BYTE* bits, size_t size, GRContext* context, GRObject* picture,
                        GRColorUsage* usage);
int WmfColorIndex(WmfInterp* state, DWORD rgb);
// The walk itself: 1 done, -1 not a metafile, -2 no memory.
int WmfWalk(WmfInterp* state);
