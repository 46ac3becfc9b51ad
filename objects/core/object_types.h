// The records every module of the object framework shares: rectangles and
// points, the object header, property entries, line and fill records, the
// colour-usage record and the parts of the view and the object context that
// the object core reads.
//
// Every slot that may carry a pointer (message arguments and results,
// property values) is pointer-sized (GRParam); only records that are copied
// as bytes (line and fill records) keep an exact byte layout.
#pragma once

#include "shell/memory_manager.h"

#include "platform/win32.h"

#include <cstdint>

struct GRObject;
struct GRContext;
struct ViewContext;
struct GRPropEntry;

// Message arguments and results: integers, flag words or pointers.
using GRParam = intptr_t;

// Logical coordinates, y growing upward (top >= bottom).
struct GRRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct GRPoint {
    int32_t x;
    int32_t y;
};

// Only the low 16 bits of the message count.
using GRClassProc = GRParam (*)(UINT message, GRContext* context, GRObject* object, GRParam p1,
                                GRParam p2);
using GRHookProc = GRParam (*)(WORD value, GRParam p1, GRParam p2);
using GRFilterProc = int (*)(HWND window, GRObject* object, UINT message, WPARAM wParam,
                             LPARAM lParam);
// What GRApply calls for each object.
using GRApplyProc = GRParam (*)(GRContext* context, GRObject* object, GRParam argument);

inline constexpr int GR_CLASS_COUNT = 50;
inline constexpr int GR_PROP_COUNT = 32;

// Header state bits.
inline constexpr BYTE GR_STATE_SELECTED = 0x01;
inline constexpr BYTE GR_STATE_REPAINT = 0x10;
inline constexpr BYTE GR_STATE_HANDLES = 0x20;
inline constexpr BYTE GR_STATE_FRAME = 0x40;
// state2 bits.
inline constexpr BYTE GR_STATE2_WIDENED = 0x04;
inline constexpr BYTE GR_STATE2_STALE = 0x10;
inline constexpr BYTE GR_STATE2_HIGHLIGHT = 0x20;
inline constexpr BYTE GR_STATE2_HAS_PROPS = 0x80;
// Capability bits.
inline constexpr BYTE GR_CAP_VISIBLE = 0x01;
inline constexpr BYTE GR_CAP_SELECTABLE = 0x02;
inline constexpr BYTE GR_CAP_RESIZABLE = 0x04;
inline constexpr BYTE GR_CAP_MOVABLE = 0x08;

struct GRObject {
    GRObject* next; // toward the back
    GRObject* prev; // toward the front; null for the list head
    void* instance;
    GRContext* context;
    BYTE classId;
    BYTE state;
    BYTE state2;
    WORD spare; // 0 at creation, unused by the core
    BYTE capability;
    GRRect bounds; // valid while GR_STATE2_STALE is clear
    GRPropEntry* properties;
    GRObject* parent;
};

struct GRPropEntry {
    GRPropEntry* next;
    WORD id;
    GRParam value;
    GRClassProc handler;
};

// Line and fill records travel as byte blocks (attributes 8 and 15, style
// blocks), so their layout is exact.
#pragma pack(push, 1)
struct GRLineAttr {
    WORD colour;
    BYTE width; // 0 and 255: the thinnest line
    BYTE style; // bits 0-3 line style, 4-5 attribute 4, 6-7 attribute 3
    BYTE extra; // cleared when the style byte is set whole
};
struct GRFillAttr {
    WORD colour1;
    WORD colour2;
    BYTE type;
};
#pragma pack(pop)
static_assert(sizeof(GRLineAttr) == 5);
static_assert(sizeof(GRFillAttr) == 5);

// Paragraph bullets numbered from 23 are pictures of the presentation's
// bullet page; there are at most 100, so tables over them have 100 entries
// (entry n - 23 for bullet n).
inline constexpr int GR_PICTURE_BULLET_FIRST = 23;
inline constexpr int GR_PICTURE_BULLET_COUNT = 100;
inline constexpr bool GRIsPictureBullet(int32_t n) {
    return n >= GR_PICTURE_BULLET_FIRST && n < GR_PICTURE_BULLET_FIRST + GR_PICTURE_BULLET_COUNT;
}

inline constexpr int GR_COLOR_LIB_SIZE = 384;
inline constexpr int GR_MAX_COLOR_PAIRS = 50;

struct GRColorUsage {
    int32_t mode; // 1 counting pass, 2 colour pass
    BYTE used[GR_COLOR_LIB_SIZE];
    uint32_t colours[256];
    int32_t colourCount;
    int32_t pairCount; // may exceed GR_MAX_COLOR_PAIRS
    int32_t pairs[GR_MAX_COLOR_PAIRS][2];
    int32_t imageCount;
    int32_t librarySample;
    int32_t perGradient;
    int32_t perImage;
};

// Several attributes by id (messages 110 and 111).
struct GRAttrListReq {
    WORD count;
    const WORD* ids;
    WORD flags;
};

// The view's notification procedure: (host data, context, code, argument,
// object) -> the host's answer.
using ViewHostProc = GRParam (*)(void* hostData, GRContext* context, UINT code, GRParam argument,
                                 GRObject* object);

inline constexpr BYTE VIEW_DEVICE_METAFILE = 5;
inline constexpr BYTE VIEW_DEVICE_RASTER_DISPLAY = 1;
inline constexpr int VIEW_SLOT_COUNT = 21;
inline constexpr size_t VIEW_NAME_SIZE = 64;

struct GPPort;

// View flags (view property 29), one bit per flag property.
inline constexpr WORD VIEW_FLAG_19 = 0x0001;
inline constexpr WORD VIEW_FLAG_PAINT_OBJECTS = 0x0002; // property 20
inline constexpr WORD VIEW_FLAG_DRAW_GRID = 0x0004;     // property 21
inline constexpr WORD VIEW_FLAG_DRAW_MARKS = 0x0008;    // property 22
inline constexpr WORD VIEW_FLAG_ERASE = 0x0010;         // property 23
inline constexpr WORD VIEW_FLAG_ERASE_ALL = 0x0020;     // property 27
inline constexpr WORD VIEW_FLAG_ASK_HOST = 0x0040;      // property 24
inline constexpr WORD VIEW_FLAG_25 = 0x0080;
inline constexpr WORD VIEW_FLAG_26 = 0x0100;
inline constexpr WORD VIEW_FLAG_61 = 0x0200;
inline constexpr WORD VIEW_FLAG_TEXT_ONLY = 0x0400;    // property 28
inline constexpr WORD VIEW_FLAG_PAGE_DRAWING = 0x0800; // property 55
inline constexpr WORD VIEW_FLAGS_DEFAULT = 0x01FF;

// Display flags (properties 30 and 47).
inline constexpr BYTE VIEW_DISPLAY_CROSSHAIR = 0x01;
inline constexpr BYTE VIEW_DISPLAY_PAGE_FRAME = 0x02;

// Paint result bits.
inline constexpr BYTE VIEW_PAINT_WHOLE = 1;
inline constexpr BYTE VIEW_PAINT_BY_HOST = 2;

// Device flags.
inline constexpr BYTE VIEW_DEVFLAG_NOT_METAFILE = 0x01;
inline constexpr BYTE VIEW_DEVFLAG_HIGH_RES = 0x02;

// The settings of a view kept by id (see view_props.h) that the object core
// itself does not read. Colour values are those of the pen and brush cache.
struct ViewOptions {
    int32_t value7 = 1;
    BYTE bandMode = 1; // 1 inside the band, 2 touching it
    int32_t gridShown = 0;
    BYTE value13 = 1;
    BYTE gridLayer = 2;     // 1 in front of the objects, 2 behind
    GRPoint gridDots{1, 1}; // a dot every n spacings
    uint32_t gridColour = 0;
    WORD flags = VIEW_FLAGS_DEFAULT;
    uint32_t value33 = 0x4000000;
    uint32_t background = 0x4FFFFFF;
    uint32_t background2 = 0x4FFFFFF;
    HBITMAP patternBitmap = nullptr;
    int32_t value38 = 0;
    WORD value39 = 400;
    int32_t value40 = 0;
    int32_t xorLineWidth = 255;
    GRRect pageFrame{};
    BYTE display = 0;
    uint32_t newColour1 = 0x4000000;
    uint32_t newColour2 = 0x4000000;
    BYTE newFillType = 16;
};

// The line that moves are constrained to (view property 44).
struct ViewConstraintLine {
    double angle; // radians
    int32_t x;
    int32_t y;
};

// One row of a tool's state table; a table ends with a row whose event,
// state and action are 0.
using TrkAction = int16_t (*)(GRContext* context);
struct TrkStateRow {
    int16_t event;
    int16_t state;
    int16_t next;
    TrkAction action; // null counts as answering 1
    uint32_t keepMarker;
    uint16_t flags;     // TRK_ROW_* below
    int16_t inputMode;  // bits 0-2 Shift constraint, bit 8 typed characters
};
inline constexpr uint16_t TRK_ROW_REDISPATCH = 0x1;   // the input goes on to a new tool
inline constexpr uint16_t TRK_ROW_REDISPATCH_2 = 0x2; // likewise, with the capture step
inline constexpr uint16_t TRK_ROW_REPLAY = 0x4;       // the saved input is dispatched again

using TrkHookProc = int32_t (*)(int32_t event, GRObject* edit, GRParam p1, GRParam p2, GRParam p3);
struct TrkToolEntry {
    const TrkStateRow* table; // null: the tool does not exist
    uint32_t stays;           // stays current when it ends
    uint32_t option;          // a right press that switched to it is not re-sent
    uint32_t word2;
    TrkHookProc hook;
};
inline constexpr int TRK_TOOL_COUNT = 22;

// The input the tool machine saw last (message 0: an internal input in wParam).
struct TrkInputRecord {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The part of the view record the object core reads and writes; the view
// module owns the rest of the record.
struct ViewContext {
    MMHeap ghostHeap;
    MMHeap presHeap; // property entries and temporary arrays
    ViewHostProc hostProc;
    void* hostData;
    GRObject* dragGroupCurrent; // the drag group while a drag is made
    GRObject dragGroup;         // its instance field heads the ghost list
    GRObject* lastHit;
    GRObject* editObject;
    // What a resize drags: 1 the selection scaled about the handle's
    // anchor, 2 a handle of the edit object, 3 handles of selected curves.
    BYTE dragMode = 1;
    GRPoint dragAnchor;   // the press point of a resize: the dragged handle
    bool ghostEachObject; // a resize ghosts every selected object
    bool hitInGroup;      // a hit inside a group; clear while a group walks its children
    // Handle size in logical units per axis, kept by the view with the hit
    // slop after each repaint; used to widen bounds around selection marks.
    GRPoint handleLogSize;
    BYTE deviceTech;          // VIEW_DEVICE_METAFILE draws no selection marks
    bool wideColorBlocks;     // view property 45
    int32_t lineUnit;         // view property 4: logical width of one line unit
    GRLineAttr defaultLine;   // view property 31
    GRFillAttr defaultFill;   // view property 32
    const WORD* colorMap;     // counted: count, then mapped indices
    const WORD* fileColorMap; // likewise; view property 46
    WORD currentHandle;
    WORD currentTool;
    GRPoint mouseLog; // the mouse point in logical units
    // Grid (view properties 10, 14, 15) and the origin offset the grid
    // drawing keeps so that the grid passes through the page's corner.
    int32_t snapOn;
    GRPoint gridSpacing;
    GRPoint gridOffset;
    int32_t shadowDistance; // view property 6
    // The pending update area of the attached window.
    GRRect pendingUpdate;
    bool hasPendingUpdate;

    // The rest of the view (view_context.h).
    HDC dc;
    HWND window;
    GPPort* port; // view property 1
    void* textEnv;
    ViewOptions options; // the settings kept by id
    HBRUSH patternBrush; // made from options.patternBitmap
    GRFillAttr* feedbackFill;
    GRLineAttr* feedbackLine;
    GRPoint handleSize;    // device pixels: dpi * 3 / 32
    GRPoint dragThreshold; // device pixels: dpi / 16
    GRPoint mouseDev;
    GRPoint crosshairPoint;
    GRPoint markerPoint;
    WORD markerKind;
    WORD previousTool;
    WORD toolState;
    GRPoint clientSize;
    BYTE deviceFlags;
    bool painting;
    bool crosshairShown;
    bool xorActive;
    bool suppressFeedback;
    bool markerShown;
    bool mouseCaptured;
    bool shiftDown; // the one record of Shift for the framework
    BYTE paintResult;
    BYTE hitResult; // bits 0-2 kind, 3-6 part
    // Single-bit view properties kept in the record.
    bool pointEditing;     // 41
    bool segmentReporting; // 42
    bool constrainMoves;   // 43
    bool flag50;
    bool flag51;
    bool flag59;
    ViewConstraintLine constraint; // 44
    int32_t gradientMode;          // 56
    int32_t gradientBandLimit;     // 57
    GRParam value58;
    GRParam value62;
    GRObject* eraseExclude; // 60
    GRRect hitSlop;
    char name[VIEW_NAME_SIZE]; // 49
    char* string1;
    char* string2;
    void* classData[GR_CLASS_COUNT];
    GRParam slots[VIEW_SLOT_COUNT];
    void* colorTable;
    void* nameTable;
    void* hostHandle;
    GRRect pageRect;
    int32_t unitsPerInch;
    int32_t pageValue2;
    void* colorLib;
    GRContext* attachedContext;
    WNDPROC prevWndProc;
    // The tool machine and its trackers.
    TrkToolEntry tools[TRK_TOOL_COUNT];
    WORD newTool;
    WORD pendingTool; // named by the host at a selection press
    const TrkStateRow* currentRow;
    TrkInputRecord input; // the message being handled
    TrkInputRecord saved; // saved by the event mapping for a replay
    WORD keyCode;
    WORD translatedChar;
    WORD modifiers;
    WORD repeatCount;
    GRPoint snapped;     // the mouse point on the grid
    GRPoint constrained; // the snapped point, constrained while Shift is held
    GRPoint bandLast;
    GRPoint pressPoint;
    POINT pressScreen;
    GRPoint reference;
    GRPoint lastPoint;      // the move tool's last applied point
    GRPoint snapCorrection; // the move tool's correction applied so far
    GRPoint rotateCentre;
    BYTE handleStepMode;
    bool autoScrolling;
    int32_t startWidth = 1;
    int32_t startHeight = 1;
    DWORD hitDetail;
};

// One page's object context.
struct GRContext {
    ViewContext* view;
    MMHeap heap;         // the heap of the page's objects
    GRObject* head;      // the front-most object
    GRObject selGroup;   // class 1, embedded
    GRObject* activeSel; // &selGroup while anything is selected, else null
    // The rest of the context (view_context.h).
    void* textContext;
    int16_t updateCount; // pending update rectangles in use
    GRRect updateRects[2];
    WNDPROC prevWndProc;
    bool paintingFlag;
    bool consumed; // the current window message was consumed
    void* owner;
    void* toolData;
};

// Object messages.
inline constexpr UINT GRM_PAINT = 1;
inline constexpr UINT GRM_GETBOUNDS = 2;
inline constexpr UINT GRM_GETGEOMBOUNDS = 3;
inline constexpr UINT GRM_HITTEST = 4;
inline constexpr UINT GRM_NEXTHANDLE = 5;
inline constexpr UINT GRM_HANDLEPOS = 6;
inline constexpr UINT GRM_SHOWHANDLES = 7;
inline constexpr UINT GRM_HIDEHANDLES = 8;
inline constexpr UINT GRM_DESTROY = 9;
inline constexpr UINT GRM_FREE = 10;
inline constexpr UINT GRM_MAKEGHOST = 11;
inline constexpr UINT GRM_DRAWGHOST = 12;
inline constexpr UINT GRM_MOVE = 13;
inline constexpr UINT GRM_MOVEGHOST = 14;
inline constexpr UINT GRM_DRAGHANDLE = 15;
inline constexpr UINT GRM_FITRECT = 16;
inline constexpr UINT GRM_CLONE = 17;
inline constexpr UINT GRM_GETATTR = 18;
inline constexpr UINT GRM_SETATTR = 19;
inline constexpr UINT GRM_GETSTYLE = 20;
inline constexpr UINT GRM_SETSTYLE = 21;
inline constexpr UINT GRM_GETGEOM = 22;
inline constexpr UINT GRM_SETGEOM = 23;
inline constexpr UINT GRM_GETPOINTS = 24;
inline constexpr UINT GRM_GETFRAME = 26;
inline constexpr UINT GRM_SETFRAME = 27;
inline constexpr UINT GRM_ALIGN = 28;
inline constexpr UINT GRM_DATASIZE = 29;
inline constexpr UINT GRM_ISTEXT = 31;
inline constexpr UINT GRM_GETTEXT = 32;
inline constexpr UINT GRM_GETTEXTLEN = 33;
inline constexpr UINT GRM_SETTEXT = 35;
inline constexpr UINT GRM_SETWORDLIST = 38;
inline constexpr UINT GRM_SCALE = 39;
inline constexpr UINT GRM_FLIP = 40;
inline constexpr UINT GRM_ROTATE = 41;
inline constexpr UINT GRM_ROTATEGHOST = 42;
inline constexpr UINT GRM_GETENGINE = 49;
inline constexpr UINT GRM_CHANGED = 50;
inline constexpr UINT GRM_ISEMPTY = 51;
inline constexpr UINT GRM_COPYINTO = 52;
inline constexpr UINT GRM_COPYINTOEX = 53;
inline constexpr UINT GRM_NEARHANDLE = 54;
inline constexpr UINT GRM_MARKHANDLES = 55;
inline constexpr UINT GRM_GETCOLORS = 56;
inline constexpr UINT GRM_SETCOLORS = 57;
inline constexpr UINT GRM_VIEWCREATED = 58;
inline constexpr UINT GRM_SHOWCARET = 59;
inline constexpr UINT GRM_INRECT = 60;
inline constexpr UINT GRM_INIT = 61;
inline constexpr UINT GRM_COPYFROM = 62;
inline constexpr UINT GRM_READ = 63;
inline constexpr UINT GRM_FREEDATA = 64;
inline constexpr UINT GRM_TOCURVE = 65;
inline constexpr UINT GRM_COPYPROP = 66;
inline constexpr UINT GRM_SHUTDOWN = 67;
inline constexpr UINT GRM_HASLINKDATA = 69;
inline constexpr UINT GRM_GETLINKDATA = 71;
inline constexpr UINT GRM_READLINK = 72;
inline constexpr UINT GRM_PAGESIZE = 73;
inline constexpr UINT GRM_LAYOUTSTALE = 76;
inline constexpr UINT GRM_COLORMAP = 77;
inline constexpr UINT GRM_RESTYLED = 78;
inline constexpr UINT GRM_VIEWDESTROYED = 79;
inline constexpr UINT GRM_WRITE = 80;
inline constexpr UINT GRM_CANDELETE = 81;
inline constexpr UINT GRM_COLLECTCOLORS = 88;
inline constexpr UINT GRM_LINKMOVED = 90;
inline constexpr UINT GRM_HITREGION = 91;
inline constexpr UINT GRM_READEXTRA = 95;
inline constexpr UINT GRM_ATTRIDS = 109;
inline constexpr UINT GRM_GETATTRS = 110;
inline constexpr UINT GRM_SETATTRS = 111;
inline constexpr UINT GRM_APPLYATTR = 112;
inline constexpr UINT GRM_PLAY = 113;
inline constexpr UINT GRM_GETTEXTW = 117;
inline constexpr UINT GRM_SETTEXTW = 118;
inline constexpr UINT GRM_CANSELECT = 120;
inline constexpr UINT GRM_CARETLEVEL = 123; // text: the caret's paragraph level
inline constexpr UINT GRM_SELSTATE = 124;
inline constexpr UINT GRM_SELEMPTY = 125; // text: nonzero for an empty selection
inline constexpr UINT GRM_LINKINFO = 127;
inline constexpr UINT GRM_SETTEXTATTR = 129;
inline constexpr UINT GRM_GETTEXTATTR = 130;
inline constexpr UINT GRM_SETTEXTSZ = 132;
inline constexpr UINT GRM_SOLESELECT = 136;
inline constexpr UINT GRM_HOSTNOTIFY = 139;
inline constexpr UINT GRM_EMBEDLINKS = 143;
inline constexpr UINT GRM_COUNTLINKS = 144;
inline constexpr UINT GRM_GETFRAMEBOUNDS = 148;

// Built-in class ids.
inline constexpr WORD GR_CLASS_SELGROUP = 1;
inline constexpr WORD GR_CLASS_SHAPE = 2;
inline constexpr WORD GR_CLASS_GROUP = 9;
inline constexpr WORD GR_CLASS_TEXTBLOCK = 14;
inline constexpr WORD GR_CLASS_BUTTON = 30;

// Property ids the core knows.
inline constexpr WORD GR_PROP_CONNECTOR_LINKS = 22;
inline constexpr WORD GR_PROP_STRING = 27;

// View notification codes the core sends.
inline constexpr UINT VIEW_NOTIFY_HOST = 1080;
