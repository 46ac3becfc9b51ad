// The media object: page-object class 33, a rectangle-family shape that
// holds one media item and shows a label (the file name, or a missing-file
// placeholder) where a picture would be. Its record is the class record,
// the shape's record, then the item's record 707 (and 708).
#pragma once

#include "objects/core/object_types.h"

struct MediaItem;

inline constexpr WORD GR_CLASS_MEDIA = 33;
inline constexpr WORD GR_REC_MEDIA = 1033;
inline constexpr WORD GR_REC_MEDIA_OLD = 83;

// Messages of the presentation's embed-all-links walk.
inline constexpr UINT GRM_MEDIA_EMBED = 143;
inline constexpr UINT GRM_MEDIA_COUNT_LINKED = 144;

// Colours of the label (colour-library indices): text only, and text over
// the label bitmap.
inline constexpr uint32_t MEDIA_LABEL_COLOUR = 282;
inline constexpr uint32_t MEDIA_LABEL_COLOUR_BITMAP = 31;
// The label bitmap in the resource library.
inline constexpr WORD MEDIA_LABEL_BITMAP = 1616;

// Instance data follow the shape's at a 4-byte boundary only.
#pragma pack(push, 4)
struct GRClassMedia {
    MediaItem* item;
    GRRect label; // where the label was last drawn, for hit testing
};
#pragma pack(pop)

// The request of GRM_PLAY; every field may be empty (a null request plays
// in mode 1 in a media window of its own).
struct MediaPlayRequest {
    HWND parent;
    HDC dc;          // converts the object's box when no rectangle is given
    HWND window;     // to play in; null makes a media window
    LONG_PTR unused1;
    int mode;
    LONG_PTR unused2;
    const RECT* rect; // device coordinates, or null
};

int MediaRegisterObjClass();
GRParam MediaObjProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
MediaItem* MediaObjGetItem(GRObject* object);
// For an editing host: a new media object around the item (which it takes),
// selected alone.
GRObject* MediaCreateObject(GRContext* context, MediaItem* item);
