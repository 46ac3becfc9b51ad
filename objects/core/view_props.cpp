// The view's settings by id. Each id names one field; records are copied,
// flag properties keep one bit, and the ids that only one side knows are
// refused by the other.
#include "objects/core/view_props.h"

#include "objects/core/object_core.h"
#include "objects/core/view_context.h"

#include <cstring>

namespace {

// View flag bit of a flag property id, 0 for none.
WORD flagBit(WORD id) {
    // The result doubles as a membership test: ViewSetProp and ViewGetProp take any nonzero bit to
    // mean a flag id and look no further. A new flag property needs its case here and nowhere else
    // to be both set and read.
    switch (id) {
    case VIEW_PROP_FLAG_19:
        return VIEW_FLAG_19;
    case VIEW_PROP_PAINT_OBJECTS:
        return VIEW_FLAG_PAINT_OBJECTS;
    case VIEW_PROP_DRAW_GRID:
        return VIEW_FLAG_DRAW_GRID;
    case VIEW_PROP_DRAW_MARKS:
        return VIEW_FLAG_DRAW_MARKS;
    case VIEW_PROP_ERASE:
        return VIEW_FLAG_ERASE;
    case VIEW_PROP_ERASE_ALL:
        return VIEW_FLAG_ERASE_ALL;
    case VIEW_PROP_ASK_HOST:
        return VIEW_FLAG_ASK_HOST;
    case VIEW_PROP_CURVE_MARKERS:
        return VIEW_FLAG_25;
    case VIEW_PROP_GRADIENTS:
        return VIEW_FLAG_26;
    case VIEW_PROP_FLAG_61:
        return VIEW_FLAG_61;
    case VIEW_PROP_TEXT_ONLY:
        return VIEW_FLAG_TEXT_ONLY;
    case VIEW_PROP_PAGE_DRAWING:
        return VIEW_FLAG_PAGE_DRAWING;
    default:
        return 0;
    }
}

// Single-bit properties kept in the record.
bool* recordBit(ViewContext* view, WORD id) {
    // Hands out the member's address so that ViewSetProp can write or invert it in one place.
    // Reading does not come through here: ViewGetProp has its own cases for these ids, because
    // their widths differ, and none for flag50 and flag51.
    switch (id) {
    case VIEW_PROP_POINT_EDITING:
        return &view->pointEditing;
    case VIEW_PROP_SEGMENT_REPORTING:
        return &view->segmentReporting;
    case VIEW_PROP_CONSTRAIN_MOVES:
        return &view->constrainMoves;
    case VIEW_PROP_WIDE_COLOUR_BLOCKS:
        return &view->wideColorBlocks;
    case VIEW_PROP_FLAG_50:
        return &view->flag50;
    case VIEW_PROP_FLAG_51:
        return &view->flag51;
    case VIEW_PROP_TOGGLE_59:
        return &view->flag59;
    default:
        return nullptr;
    }
}

// Writes exactly sizeof(T) bytes, so the template argument sets how much of the caller's buffer is
// touched. Calls that name the type, such as put<BYTE>, fix the width whatever the field's own
// type is. Copying by bytes also lets the buffer have any alignment.
template <class T> void put(void* out, T value) {
    std::memcpy(out, &value, sizeof value);
}

// Reads the pointer-sized value as an address; a value of 0 becomes a null pointer, which callers
// have to test before they use it.
template <class T> const T* as(GRParam value) {
    return reinterpret_cast<const T*>(value);
}

// Keeps brush and bitmap in step for a single property set. The view owns the brush and deletes it
// here, while the bitmap is only remembered and stays the caller's to delete.
void setPattern(ViewContext* view, HBITMAP bitmap) {
    if (view->patternBrush)
        DeleteObject(view->patternBrush);
    // Cleared before the new brush is made, so that a bitmap of 0 leaves no deleted handle behind.
    view->patternBrush = nullptr;
    view->options.patternBitmap = bitmap;
    // The brush is made anew even for the bitmap already set. If creation fails the brush stays
    // null while the bitmap is kept, and a later ViewSetPropBlock with that bitmap tries again.
    if (bitmap)
        view->patternBrush = CreatePatternBrush(bitmap);
}

// Stores the display bit and, when the view has a window, draws. It acts only on a real change of
// state.
void setCrosshair(ViewContext* view, bool on) {
    // The conversion to bool turns the masked bit into true or false, so the comparison with on
    // holds wherever the bit sits in the byte.
    bool shown = view->options.display & VIEW_DISPLAY_CROSSHAIR;
    // Setting the same state twice must not reach the draw call: drawing toggles the crosshair, so
    // a second draw would take away what the first one showed.
    if (on == shown)
        return;
    if (on)
        view->options.display |= VIEW_DISPLAY_CROSSHAIR;
    else
        view->options.display &= static_cast<BYTE>(~VIEW_DISPLAY_CROSSHAIR);
    // Without a window only the bit changes; there is nothing to draw on yet.
    if (view->window == nullptr)
        return;
    // The mouse position is taken only when switching on. Switching off draws at the stored point,
    // which is where the crosshair has to be removed, even if the mouse has moved since.
    if (on)
        view->crosshairPoint = view->mouseLog;
    ViewDrawCrosshair(view, view->crosshairPoint);
}

} // namespace

// Meant for a view that holds no pattern brush yet: the options, and with them the bitmap handle,
// are reset, but patternBrush is left alone. Fields outside this list, such as the name, the port
// and the host data, keep their contents too.
void ViewInitProps(ViewContext* view) {
    // Replaces the whole options record with its type's own initial values; the flag word,
    // background and grid layer defaults come from there. The lines below cover settings that live
    // directly in the view.
    view->options = ViewOptions{};
    view->shadowDistance = 256;
    view->snapOn = 0;
    view->gridSpacing = GRPoint{1, 1};
    view->lineUnit = 1;
    view->defaultLine = GRLineAttr{0, 255, 7, 0};
    view->defaultFill = GRFillAttr{0, 1, 16};
}

// An id that is no flag property gives bit 0, so the answer is false, just as for a null view. No
// error is reported in either case.
bool ViewFlag(const ViewContext* view, WORD id) {
    return view && (view->options.flags & flagBit(id)) != 0;
}

namespace {

// Records and the name are copied from what the value points to; -1 for
// the ids that are no copies.
int setCopied(ViewContext* view, WORD id, GRParam value) {
    // Three results are possible: 1 for copied, 0 for a record id given a null pointer, in which
    // case the old record stays, and -1 to let ViewSetProp try setField.
    ViewOptions& o = view->options;
    switch (id) {
    case VIEW_PROP_GRID: {
        const ViewGridRecord* g = as<ViewGridRecord>(value);
        if (g == nullptr)
            return 0;
        // One record sets what ids 10 to 18 set singly. Snap and spacing live in the view itself
        // and the rest in its options, so the members are assigned one by one instead of copying
        // the record as a block.
        view->snapOn = g->snap;
        o.gridShown = g->shown;
        o.value13 = g->value13;
        o.gridLayer = g->layer;
        view->gridSpacing = GRPoint{g->spacingX, g->spacingY};
        o.gridDots = GRPoint{g->dotsX, g->dotsY};
        o.gridColour = g->colour;
        return 1;
    }
    case VIEW_PROP_DEFAULT_LINE:
        if (value == 0)
            return 0;
        // The contents are copied, so the caller's record may go away once the call returns.
        std::memcpy(&view->defaultLine, as<GRLineAttr>(value), sizeof(GRLineAttr));
        return 1;
    case VIEW_PROP_DEFAULT_FILL:
        if (value == 0)
            return 0;
        std::memcpy(&view->defaultFill, as<GRFillAttr>(value), sizeof(GRFillAttr));
        return 1;
    case VIEW_PROP_CONSTRAINT_LINE:
        if (value == 0)
            return 0;
        std::memcpy(&view->constraint, as<ViewConstraintLine>(value), sizeof view->constraint);
        return 1;
    case VIEW_PROP_PAGE_FRAME_RECT:
        if (value == 0)
            return 0;
        std::memcpy(&o.pageFrame, as<GRRect>(value), sizeof o.pageFrame);
        return 1;
    case VIEW_PROP_NAME: {
        // Copied up to the field's size, always terminated.
        const char* name = as<char>(value);
        // Clearing the whole field first supplies the terminator, since the copy below stops one
        // byte short of the end and strncpy adds none to a name that fills its limit. A null name
        // is accepted and leaves the name empty.
        std::memset(view->name, 0, sizeof view->name);
        if (name)
            std::strncpy(view->name, name, sizeof view->name - 1);
        return 1;
    }
    default:
        return -1;
    }
}

// Every other id stores its value in its field; the crosshair and the
// background pattern also act on the view.
int setField(ViewContext* view, WORD id, GRParam value) {
    ViewOptions& o = view->options;
    switch (id) {
    case VIEW_PROP_PORT:
        // Only the address is stored, here and for the other pointer ids, so what it points to
        // must outlive its use by the view.
        view->port = reinterpret_cast<GPPort*>(value);
        return 1;
    case VIEW_PROP_HOST_PROC:
        view->hostProc = reinterpret_cast<ViewHostProc>(value);
        return 1;
    case VIEW_PROP_HOST_DATA:
        view->hostData = reinterpret_cast<void*>(value);
        return 1;
    case VIEW_PROP_LINE_UNIT:
        view->lineUnit = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_XOR_LINE_WIDTH:
        o.xorLineWidth = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_SHADOW_DISTANCE:
        // Only the low 16 bits count, read as signed: 40000 is stored as -25536, while -12 stays
        // -12.
        view->shadowDistance = static_cast<int16_t>(value);
        return 1;
    case VIEW_PROP_VALUE_7:
        o.value7 = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_BAND_MODE:
        o.bandMode = static_cast<BYTE>(value);
        return 1;
    case VIEW_PROP_SNAP:
        view->snapOn = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_GRID_SHOWN:
        o.gridShown = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_GRID_LAYER:
        o.gridLayer = static_cast<BYTE>(value);
        return 1;
    case VIEW_PROP_GRID_VALUE_13:
        o.value13 = static_cast<BYTE>(value);
        return 1;
    case VIEW_PROP_GRID_SPACING_X:
        view->gridSpacing.x = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_GRID_SPACING_Y:
        view->gridSpacing.y = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_GRID_DOTS_X:
        o.gridDots.x = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_GRID_DOTS_Y:
        o.gridDots.y = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_GRID_COLOUR:
        o.gridColour = static_cast<uint32_t>(value);
        return 1;
    case VIEW_PROP_FLAGS:
        // Overwrites all the flag properties at once, since they are bits of this same word.
        // Setting 0 here and then one flag id leaves just that flag's bit.
        o.flags = static_cast<WORD>(value);
        return 1;
    case VIEW_PROP_CROSSHAIR:
        // Only bit 0 of the value counts, as for the other on/off properties: 2 means off.
        setCrosshair(view, value & 1);
        return 1;
    case VIEW_PROP_COLOUR_33:
        o.value33 = static_cast<uint32_t>(value);
        return 1;
    case VIEW_PROP_BACKGROUND:
        o.background = static_cast<uint32_t>(value);
        return 1;
    case VIEW_PROP_BACKGROUND_2:
        o.background2 = static_cast<uint32_t>(value);
        return 1;
    case VIEW_PROP_PATTERN:
        // Goes through setPattern because the brush made from the bitmap has to change with it.
        setPattern(view, reinterpret_cast<HBITMAP>(value));
        return 1;
    case VIEW_PROP_VALUE_38:
        o.value38 = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_ARROW_RATIO:
        o.value39 = static_cast<WORD>(value);
        return 1;
    case VIEW_PROP_VALUE_40:
        o.value40 = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_FILE_COLOUR_MAP:
        view->fileColorMap = reinterpret_cast<const WORD*>(value);
        return 1;
    case VIEW_PROP_PAGE_FRAME:
        // The display byte also holds the crosshair bit, so only the page frame bit is set or
        // cleared. The complement is computed as an int, hence the cast back to BYTE.
        if (value & 1)
            o.display |= VIEW_DISPLAY_PAGE_FRAME;
        else
            o.display &= static_cast<BYTE>(~VIEW_DISPLAY_PAGE_FRAME);
        return 1;
    case VIEW_PROP_NEW_COLOUR_1:
        o.newColour1 = static_cast<uint32_t>(value);
        return 1;
    case VIEW_PROP_NEW_COLOUR_2:
        o.newColour2 = static_cast<uint32_t>(value);
        return 1;
    case VIEW_PROP_NEW_FILL_TYPE:
        o.newFillType = static_cast<BYTE>(value);
        return 1;
    case VIEW_PROP_GRADIENT_MODE:
        view->gradientMode = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_GRADIENT_BAND_LIMIT:
        view->gradientBandLimit = static_cast<int32_t>(value);
        return 1;
    case VIEW_PROP_HOST_MODULE:
        // Kept in full pointer width without a cast, and read back the same way.
        view->value58 = value;
        return 1;
    case VIEW_PROP_ERASE_EXCLUDE:
        // Can be set but not read: ViewGetProp has no case for this id.
        view->eraseExclude = reinterpret_cast<GRObject*>(value);
        return 1;
    default:
        return 0; // 36, 62 and unknown ids
    }
}

} // namespace

// Tries the four kinds of property in turn: flag bits, bools of the record, copied records, plain
// fields. The first one that knows the id settles the result.
int ViewSetProp(ViewContext* view, WORD id, GRParam value) {
    if (view == nullptr)
        return 0;
    ViewOptions& o = view->options;
    // Only bit 0 of the value decides, so 3 sets the flag and 2 clears it. The other flags in the
    // word are kept.
    if (WORD bit = flagBit(id)) {
        if (value & 1)
            o.flags |= bit;
        else
            o.flags &= static_cast<WORD>(~bit);
        return 1;
    }
    if (bool* b = recordBit(view, id)) {
        *b = id == VIEW_PROP_TOGGLE_59 ? !*b : (value & 1) != 0;
        return 1;
    }
    // A result of 0 is a refused null record and ends the call; only -1 goes on to setField.
    if (int copied = setCopied(view, id, value); copied >= 0)
        return copied;
    return setField(view, id, value);
}

// The caller's buffer must be as wide as the property, since no size is passed in. A refused id
// returns 0 and leaves the buffer untouched.
int ViewGetProp(const ViewContext* view, WORD id, void* out) {
    if (view == nullptr || out == nullptr)
        return 0;
    const ViewOptions& o = view->options;
    // Flag properties come out as a 32-bit 0 or 1, not as the bit's place in the word; the raw
    // word is read with VIEW_PROP_FLAGS.
    if (WORD bit = flagBit(id)) {
        put<int32_t>(out, (o.flags & bit) ? 1 : 0);
        return 1;
    }
    switch (id) {
    case VIEW_PROP_POINT_EDITING:
        // This bool and the next are written as one byte, the remaining ones as 32 bits. A caller
        // that reads four bytes here would get three it never received.
        put<BYTE>(out, view->pointEditing);
        return 1;
    case VIEW_PROP_SEGMENT_REPORTING:
        put<BYTE>(out, view->segmentReporting);
        return 1;
    case VIEW_PROP_CONSTRAIN_MOVES:
        put<int32_t>(out, view->constrainMoves);
        return 1;
    case VIEW_PROP_WIDE_COLOUR_BLOCKS:
        put<int32_t>(out, view->wideColorBlocks);
        return 1;
    case VIEW_PROP_TOGGLE_59:
        put<int32_t>(out, view->flag59);
        return 1;
    case VIEW_PROP_PORT:
        put(out, reinterpret_cast<GRParam>(view->port));
        return 1;
    case VIEW_PROP_HOST_PROC:
        put(out, reinterpret_cast<GRParam>(view->hostProc));
        return 1;
    case VIEW_PROP_HOST_DATA:
        put(out, reinterpret_cast<GRParam>(view->hostData));
        return 1;
    case VIEW_PROP_LINE_UNIT:
        put<int32_t>(out, view->lineUnit);
        return 1;
    case VIEW_PROP_XOR_LINE_WIDTH:
        put<int32_t>(out, o.xorLineWidth);
        return 1;
    case VIEW_PROP_SHADOW_DISTANCE:
        // Narrowed to the 16 bits that ViewSetProp accepts, so the sign survives the round trip.
        put<int16_t>(out, static_cast<int16_t>(view->shadowDistance));
        return 1;
    case VIEW_PROP_VALUE_7:
        put<int32_t>(out, o.value7);
        return 1;
    case VIEW_PROP_BAND_MODE:
        put<BYTE>(out, o.bandMode);
        return 1;
    case VIEW_PROP_GRID: {
        // Gathers the record from the view and its options. The initialisers follow the member
        // order of ViewGridRecord and must change with it; the packed struct writes exactly 30
        // bytes.
        ViewGridRecord g{view->snapOn, o.gridShown,         o.value13,
                         o.gridLayer,  view->gridSpacing.x, view->gridSpacing.y,
                         o.gridDots.x, o.gridDots.y,        o.gridColour};
        put(out, g);
        return 1;
    }
    case VIEW_PROP_SNAP:
        put<int32_t>(out, view->snapOn);
        return 1;
    case VIEW_PROP_GRID_SHOWN:
        put<int32_t>(out, o.gridShown);
        return 1;
    case VIEW_PROP_GRID_LAYER:
        put<BYTE>(out, o.gridLayer);
        return 1;
    case VIEW_PROP_GRID_VALUE_13:
        put<BYTE>(out, o.value13);
        return 1;
    case VIEW_PROP_GRID_SPACING_X:
        put<int32_t>(out, view->gridSpacing.x);
        return 1;
    case VIEW_PROP_GRID_SPACING_Y:
        put<int32_t>(out, view->gridSpacing.y);
        return 1;
    case VIEW_PROP_GRID_DOTS_X:
        put<int32_t>(out, o.gridDots.x);
        return 1;
    case VIEW_PROP_GRID_DOTS_Y:
        put<int32_t>(out, o.gridDots.y);
        return 1;
    case VIEW_PROP_GRID_COLOUR:
        put<uint32_t>(out, o.gridColour);
        return 1;
    case VIEW_PROP_FLAGS:
        put<WORD>(out, o.flags);
        return 1;
    case VIEW_PROP_CROSSHAIR:
        put<int32_t>(out, (o.display & VIEW_DISPLAY_CROSSHAIR) ? 1 : 0);
        return 1;
    case VIEW_PROP_DEFAULT_LINE:
        put(out, view->defaultLine);
        return 1;
    case VIEW_PROP_DEFAULT_FILL:
        put(out, view->defaultFill);
        return 1;
    case VIEW_PROP_COLOUR_33:
        put<uint32_t>(out, o.value33);
        return 1;
    case VIEW_PROP_BACKGROUND:
        put<uint32_t>(out, o.background);
        return 1;
    case VIEW_PROP_BACKGROUND_2:
        put<uint32_t>(out, o.background2);
        return 1;
    case VIEW_PROP_PATTERN:
        // Gives back the bitmap handle that was set, not the brush made from it.
        put(out, reinterpret_cast<GRParam>(o.patternBitmap));
        return 1;
    case VIEW_PROP_VALUE_38:
        put<int32_t>(out, o.value38);
        return 1;
    case VIEW_PROP_ARROW_RATIO:
        put<WORD>(out, o.value39);
        return 1;
    case VIEW_PROP_VALUE_40:
        put<int32_t>(out, o.value40);
        return 1;
    case VIEW_PROP_CONSTRAINT_LINE:
        put(out, view->constraint);
        return 1;
    case VIEW_PROP_FILE_COLOUR_MAP:
        put(out, reinterpret_cast<GRParam>(view->fileColorMap));
        return 1;
    case VIEW_PROP_PAGE_FRAME:
        put<int32_t>(out, (o.display & VIEW_DISPLAY_PAGE_FRAME) ? 1 : 0);
        return 1;
    case VIEW_PROP_PAGE_FRAME_RECT:
        put(out, o.pageFrame);
        return 1;
    case VIEW_PROP_NEW_COLOUR_1:
        put<uint32_t>(out, o.newColour1);
        return 1;
    case VIEW_PROP_NEW_COLOUR_2:
        put<uint32_t>(out, o.newColour2);
        return 1;
    case VIEW_PROP_NEW_FILL_TYPE:
        put<BYTE>(out, o.newFillType);
        return 1;
    case VIEW_PROP_GRADIENT_MODE:
        put<int32_t>(out, view->gradientMode);
        return 1;
    case VIEW_PROP_GRADIENT_BAND_LIMIT:
        put<int32_t>(out, view->gradientBandLimit);
        return 1;
    case VIEW_PROP_HOST_MODULE:
        put(out, view->value58);
        return 1;
    case VIEW_PROP_CREATOR_VALUE:
        // Readable only: setField has no case for this id, so ViewSetProp refuses it.
        put(out, view->value62);
        return 1;
    default:
        return 0; // 36, 49, 50, 51, 60 and unknown ids
    }
}

// Both pointers must be valid. The block takes the bitmap handle as part of the options but not
// the brush, which ViewSetPropBlock keeps or makes again on the way back.
void ViewGetPropBlock(const ViewContext* view, ViewPropBlock* out) {
    out->options = view->options;
    out->shadowDistance = view->shadowDistance;
    out->snapOn = view->snapOn;
    out->gridSpacing = view->gridSpacing;
    out->lineUnit = view->lineUnit;
    out->defaultLine = view->defaultLine;
    out->defaultFill = view->defaultFill;
}

// Puts a saved block back and brings the brush in line with the restored bitmap. A bitmap named in
// the block must still exist if a brush has to be made from it.
void ViewSetPropBlock(ViewContext* view, const ViewPropBlock* block) {
    // The pattern brush stays when the bitmap does not change.
    if (block->options.patternBitmap != view->options.patternBitmap && view->patternBrush) {
        // This has to happen before the options are overwritten: afterwards the old bitmap handle
        // is gone and a change could no longer be detected.
        DeleteObject(view->patternBrush);
        view->patternBrush = nullptr;
    }
    view->options = block->options;
    view->shadowDistance = block->shadowDistance;
    view->snapOn = block->snapOn;
    view->gridSpacing = block->gridSpacing;
    view->lineUnit = block->lineUnit;
    view->defaultLine = block->defaultLine;
    view->defaultFill = block->defaultFill;
    // Reached with a null brush when the bitmap changed or no brush existed. When the block has no
    // bitmap, the brush stays null.
    if (view->options.patternBitmap && view->patternBrush == nullptr)
        view->patternBrush = CreatePatternBrush(view->options.patternBitmap);
}

namespace {

// Field 2 takes bytes 9 to 12, so a record needs at least 13 bytes to hold it.
constexpr size_t kValueFieldOffset = 9;

} // namespace

// Returns 0 without touching the output when the field is unknown or the record too short.
int ViewGetRecordField(std::span<const BYTE> record, int field, uint32_t* out) {
    if (out == nullptr)
        return 0;
    if (field == 1 && !record.empty()) {
        *out = record[0];
        return 1;
    }
    if (field == 2 && record.size() >= kValueFieldOffset + 4) {
        // Built byte by byte, so neither the alignment of the record nor the byte order of the
        // machine matters. Bytes A9 AA AB AC give 0xACABAAA9. Each byte is widened to unsigned
        // first, which keeps the shift by 24 out of the sign bit of an int.
        const BYTE* b = record.data() + kValueFieldOffset;
        *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return 1;
    }
    return 0;
}

// The counterpart of ViewGetRecordField, with the same fields and length checks. Bytes 1 to 8 and
// those from 13 on are never written.
int ViewSetRecordField(std::span<BYTE> record, int field, uint32_t value) {
    if (field == 1 && !record.empty()) {
        // Keeps the low byte only: 0x1234 stores 0x34.
        record[0] = BYTE(value);
        return 1;
    }
    if (field == 2 && record.size() >= kValueFieldOffset + 4) {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
        for (size_t i = 0; i < 4; ++i)
            record[kValueFieldOffset + i] = BYTE(value >> (8 * i));
        return 1;
    }
    return 0;
}
