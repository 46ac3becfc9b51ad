// Text objects: the text block (class 14), a framed shape whose inside
// holds one rich-text engine text object.
//
// The text block is registered on the framed shape (class 2), so the frame
// part of its instance is a GRClassShape reached with GRShapeOf and drawn by
// GRShapeProc; the text block's own fields follow it (GRClassTextBlock). The
// text is reached only through the engine's flat interface.
//
// Invariants: the engine's frame follows the corners (TBUpdateFrame after
// every change of corners, anchoring or rotation); every change of text,
// attributes, frame or wrap width raises the change counter, and
// TBUpdateLayout refits the corners to the text while it is nonzero.
#pragma once

#include "objects/classes/object_classes.h"
#include "objects/core/object_types.h"

#include "text/engine/rich_text.h"

#include <cstdint>
#include <string>
#include <string_view>

struct IOStream;

inline constexpr WORD GR_REC_TEXTBLOCK = 64;
inline constexpr WORD GR_REC_TEXTBLOCK10 = 1014;
inline constexpr WORD GR_REC_TEXT_OPTIONS = 111;
inline constexpr WORD TB_TOOL_TEXT = 11;
inline constexpr int TB_ATTR_ID_COUNT = 122;
// The host changed the frame: the engine's frame and wrap width follow it.
inline constexpr UINT TB_MSG_REFRAME = 116;
// The view's tool state while text blocks are suppressed.
inline constexpr WORD TB_VIEW_SUPPRESS = 14;

// Host notifications of text editing and the text tool (ViewNotify codes).
enum : UINT {
    TB_NOTIFY_EDIT_ENDED = 1034,
    TB_NOTIFY_TOOL_CLICKED_BLOCK = 1035, // a TBToolClickReport
    TB_NOTIFY_BAND_STARTS = 1037,        // the text tool pressed outside any block
    TB_NOTIFY_BLOCK_MADE = 1038,
    TB_NOTIFY_MAY_EDIT = 1050,   // 0 refuses
    TB_NOTIFY_EDIT_STATE = 1051, // 0 anchoring, 1 top moved, 2 editing began or the level changed,
                                 // 3 it began with rotation or path set aside, 4 overflow
    TB_NOTIFY_UNUSED_KEY = 1054, // key code or clicked object; nonzero: the host took it
    TB_NOTIFY_CARET_OUTSIDE_X = 1055, // a TBScrollReport
    TB_NOTIFY_CARET_OUTSIDE_Y = 1056, // a TBScrollReport
    TB_NOTIFY_RECT_CHANGED = 1058,    // under TB_STATE_KEEPS_WIDTH or _HEIGHT
    TB_NOTIFY_AUTOSCROLL_STARTS = 1059,
    TB_NOTIFY_AUTOSCROLL_ENDS = 1060,
    TB_NOTIFY_SELECTION_ATTRS = 1063, // font name and size of the selection
    TB_NOTIFY_RIGHT_BUTTON = 1065,
    TB_NOTIFY_SELECTION_ENDED = 1070,
    TB_NOTIFY_BOTTOM_MOVED = 1075,
    TB_NOTIFY_CARET_LEVEL = 1076,
    TB_NOTIFY_ASK_BOTTOM_MOVED = 1078, // nonzero answer: TB_NOTIFY_BOTTOM_MOVED follows
};
// Where the caret lies outside the window (TBScrollReport direction).
enum : int32_t {
    TB_CARET_RIGHT = 1001,
    TB_CARET_LEFT = 1002,
    TB_CARET_BELOW = 1003,
    TB_CARET_ABOVE = 1004,
    TB_CARET_RIGHT_TYPED = 1005,
    TB_CARET_LEFT_TYPED = 1006,
};

// Layout flags.
inline constexpr BYTE TB_LAYOUT_STALE = 0x01;
inline constexpr BYTE TB_LAYOUT_NO_WRAP = 0x02;
// State bits. The first five are attributes 103, 105, 106, 107 and 104.
// The edit area is drawn a half handle wider.
inline constexpr BYTE TB_STATE_EDIT_MARGIN = 0x01;
// Typing keeps the block's width: a line that no longer fits breaks.
inline constexpr BYTE TB_STATE_KEEPS_WIDTH = 0x02;
// Typing never makes the block taller than its edit maximum.
inline constexpr BYTE TB_STATE_KEEPS_HEIGHT = 0x04;
// Kept for the host; nothing here reads it.
inline constexpr BYTE TB_STATE_HOST_FLAG = 0x08;
// The block may grow past its edit maximum while typed in.
inline constexpr BYTE TB_STATE_GROWS_FREELY = 0x10;
inline constexpr BYTE TB_STATE_TYPING = 0x20;
inline constexpr BYTE TB_STATE_NO_FIT = 0x40;
inline constexpr BYTE TB_STATE_EDITING = 0x80;

// The text block's own fields; the framed-shape part comes before them.
// The framed shape's size leaves them 4-byte aligned only, so the records
// that follow it in an instance are packed to 4.
#pragma pack(push, 4)
struct GRClassTextBlock {
    int32_t vAnchor; // 0 top, 1 bottom, 2 centre
    int32_t hAnchor; // 0 right, 1 left, 2 centre
    GRPoint anchor;
    int32_t wrapWidth;
    int32_t lastWrapWidth;
    int16_t rotation; // tenths of a degree, 0-3599
    BYTE layoutFlags;
    TEText* text;
    TEStyle* levels[5];
    TEStyle* caretStyle;
    int16_t changes;
    GRPoint dragPoint;
    int32_t frameWidth;
    int32_t frameHeight;
    WORD hostWord;
    WORD level; // 0-6
    WORD layoutWord;
    int32_t wrapMode; // 1 lines wrap at the wrap width, 0 the frame follows the text
    GRRect boundsCache;
    GRRect editMax;
    GRRect editRect;
    int16_t savedRotation;
    int32_t modified;
    BYTE* pathText;
    BYTE hostData[6];
    BYTE* savedPathText;
    BYTE state;
    BYTE state2;
    int16_t value608;
    int16_t hostInt;
    int16_t fitWord;
    int16_t pendingRescale;
};
#pragma pack(pop)

// What a new text block's text is made from.
struct TBTextDesc {
    uint32_t count;
    const char16_t* text;
    uint32_t sheetLength;
    const char* sheet; // style-sheet text, native code page
    TEText* source;    // style sheet copied from it, or null
};

// The frame fields taken over by reading and copying.
struct TBFrameDesc {
    WORD hostWord;
    int32_t vAnchor;
    int32_t hAnchor;
    int32_t wrapMode;
    int32_t lastWrapWidth;
    int32_t wrapWidth;
    int16_t rotation;
    WORD layoutWord;
    int16_t value608;
    int16_t hostInt;
    int16_t fitWord;
};

// ---- Registration, creation, records (text_block.cpp) ----

int TBRegister();
// The text layer's start-up: the text block, then the text shape derived
// from it. The presentation library calls it after the object classes.
void TBRegisterClasses();
GRParam TBProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRObject* TBCreate(GRContext* context, const GRRect* rect, const GRStyleBlock* style);
// Null for an object that is not a text block.
GRClassTextBlock* TBOf(GRObject* object);
TEText* TBGetEngine(GRObject* object);
int TBInitFromData(GRContext* context, GRObject* object, const GRClassShape* image,
                   const TBTextDesc* text, const TBFrameDesc* frame);
// 0 or an error; on failure nothing is left in the instance.
int TBRead(GRContext* context, GRObject* object, IOStream* stream);
// Text of files before version 10 to 16-bit units and back: 8.0 and older
// in code page 850, 9.x in the character set of the interface language
// (30 Japanese, 31 Traditional Chinese, 32 Simplified Chinese, 33 Korean).
std::u16string TBOldTextToUnits(DWORD version, WORD languageId, std::string_view bytes);
std::string TBUnitsToOldText(DWORD version, WORD languageId, const std::u16string& units);
// Writes the object record (64 before version 10, 1014 from it) in the form
// TBRead reads, then record 111.
int TBWrite(GRObject* object, IOStream* stream);

// Lets tables draw, measure and edit their cells' text (table_cell_text.cpp).
void TBInstallTableCellText();

// ---- Service functions and the live-link property (text_block_services.cpp) ----

inline constexpr WORD TB_PROP_LINK = 18;
// Shown when a link cannot be brought up to date.
inline constexpr WORD TB_ERR_LINK_UPDATE = 9635;

// The value of property 18.
struct TBLinkRec {
    GRObject* owner;
    int32_t status; // 1 after the block became a link source, 0 after data arrived
    void* handle;   // of the link service; null when none
};

// On: the view's tool state is saved and set to 14, so text blocks answer
// no message; off: the saved state comes back.
void TBSuppressText(GRContext* context, int on);
int TBTextSuppressed(const GRContext* context);
int TBSetText(GRObject* object, const char* text, uint32_t length);
int TBSetTextW(GRObject* object, const char16_t* text, uint32_t length);
// Mode 0: plain text; nonzero: markup with style tags.
uint32_t TBGetText(GRObject* object, char* buffer, int mode);
WORD TBGetTextLength(GRObject* object, int mode);
uint32_t TBGetTextW(GRObject* object, char16_t* buffer, int mode);
int TBCopyText(GRObject* source, GRObject* target);
int TBCopyTextW(GRObject* source, GRObject* target);
int TBIsEmpty(GRObject* object);
int TBSelState(GRObject* object);
int TBIsSelEmptyMsg(GRObject* object);
int TBCaretLevel(GRObject* object);
// GRM_GETENGINE with the bracket flags (see TBEngineBracket).
int TBGetEngine(GRObject* object, TEText** out, DWORD flags);
// Level outside 1-5: returns the level and changes nothing.
int TBInsertLevelText(GRObject* object, const char* text, uint32_t count, int level);
int TBInsertLevelTextW(GRObject* object, const char16_t* text, uint32_t count, int level);
int TBAppendLevelText(GRObject* object, const char* text, uint32_t count, int level);
int TBAppendLevelTextW(GRObject* object, const char16_t* text, uint32_t count, int level);
int TBSetModified(GRObject* object, int value);
int TBIsModified(GRObject* object);
int TBRefreshLevelStyles(GRObject* object);
TEStyle** TBLevelStylesAddr(GRObject* object);
int TBHasSelection(GRObject* object);
int TBSetWrapMode(GRObject* object, int value);
void TBLinkSetProp(GRObject* object, TBLinkRec* rec);
void TBLinkClose(GRObject* object, int remove);
GRParam TBLinkPropProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
// Messages 68-72, 127, 145, 146 and 1003.
GRParam TBLinkMsg(UINT message, GRObject* object, GRParam p1, GRParam p2);
// The link service's callback for a link record: event 1 with data of kind
// 1 (plain text) replaces the owner's text; event 4 (the link closed)
// removes the property. Returns 0.
inline constexpr int TB_LINK_EVENT_DATA = 1;
inline constexpr int TB_LINK_EVENT_CLOSED = 4;
inline constexpr UINT TB_NOTIFY_LINK_DATA = 1069;
int TBLinkCallback(int event, int unused, void* record, int kind, const void* data);
// While edited text grew past `rect` (and the bounds cache is at least
// `minHeight` tall), the bounds cache and the edit rectangle go back to
// `rect`; 1 when they did.
int TBGrowBoundsCache(GRObject* object, const GRRect* rect, int flag, int32_t minHeight);

// ---- Text shape, class 32 (text_shape.cpp) ----

inline constexpr WORD TB_CLASS_TEXTSHAPE = 32;
inline constexpr int TS_ATTR_ID_COUNT = 124;
// Text shape flags.
inline constexpr WORD TS_MIRROR_X = 0x01;
inline constexpr WORD TS_MIRROR_Y = 0x02;
inline constexpr WORD TS_PLACEHOLDER = 0x04; // show a placeholder when empty (161)
inline constexpr WORD TS_EMPTY = 0x08;
inline constexpr WORD TS_SHADOW_MASK = 0x70; // attribute 108
inline constexpr WORD TS_OWN_PLACEHOLDER = 0x80;

// The text shape's own fields, after the text block's.
#pragma pack(push, 4)
struct GRClassTextShape {
    GRLineAttr line; // override values
    GRFillAttr fill;
    int32_t symbol; // index in library 1
    WORD overrides; // SHP_OVERRIDE_* bits
    WORD flags;
    WORD flagWord;
    WORD ghost;
    char* placeholder; // own placeholder text on the object's heap, or null
};
#pragma pack(pop)

int TBShapeRegister();
GRParam TBShapeProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRClassTextShape* TBShapeOf(GRObject* object);
// The symbol at a position of the 53-entry symbol palette.
WORD TBShapePaletteSymbol(int index);
void TBShapeSetDefaultSymbol(WORD symbol);
void TBShapeInit(GRObject* object, GRClassTextShape* own);
void TBShapeSetDefaults(GRObject* object);
void TBShapeShowPlaceholder(GRObject* object);
void TBShapeCheckEmpty(GRObject* object);
// The unrotated frame rectangle and the rotation angle in radians.
void TBShapeFrame(GRContext* context, GRObject* object, GRRect* out, double* angle);
// The 124 ids (mode 2: the first 116); answers the count.
int TBShapeAttrIds(WORD* out, int mode);
// The shape's record (82, or 1032 from version 10), then the text block's.
int TBShapeWrite(GRObject* object, IOStream* stream);

// Symbol choice and creation. An index is a position of the symbol
// palette; for TBShapeTextBoxAt, TS_BY_SYMBOL in it names the symbol in
// its low bits instead.
inline constexpr int TS_BY_SYMBOL = 0x10000;
void TBShapeSetIndex(GRObject* object, int index);
void TBShapeSetDefaultIndex(GRContext* context, int index);
WORD TBShapeDefaultSymbol();
// ShpGetTextBox of the symbol: its drawing's bounds and its text area, in
// the symbol's own coordinates.
int TBShapeTextBoxAt(GRContext* context, int index, GRRect* bounds, GRRect* box);
// A text shape of 1100 x 1100 units hanging below and right of point; with
// useDefault the symbol stays the default for new text shapes.
GRObject* TBShapeCreateAt(GRContext* context, int index, GRPoint point, int useDefault);
// A text shape over rect, or, when rect is no larger than the view's
// minimum object size, one of the first palette symbol at its top left.
GRObject* TBShapeCreate(GRContext* context, const GRRect* rect);

// ---- In-place editing (text_block_editing.cpp) ----

int TBIsEditing(GRObject* object);
// Makes the block the view's edit object and starts editing; where 1 puts
// the caret at the start of the text, 2 at its end.
int TBBeginEdit(GRObject* object, int where);
// 1 when editing runs, 0 when the host refused (notification 1050).
int TBBeginEditing(GRContext* context, GRObject* object);
void TBEndEditing(GRContext* context, GRObject* object);
int TBEndEdit(GRContext* context);
int TBEndEditIfAny(GRContext* context);
// c is a character, or with breakFlag a break kind (1 paragraph, 2 line,
// 3 tab); 0 when the character did not fit as typed.
int TBTypeChar(GRContext* context, GRObject* object, int c, int breakFlag);
void TBUnifyParaStyle(GRObject* object, int forward);
// Key and character input to the view's edit object (modifiers: 4 Shift,
// 8 Ctrl); 2 when editing ended.
int TBEditKey(GRContext* context, UINT key, int modifiers);
int TBEditChar(GRContext* context, int c, int modifiers);
void TBReportCaretLevel(GRContext* context);
// Set by TBSetRunAttr, cleared by caret moves, keys and clicks; while it
// is set TBGetRunAttr reads at the caret. One flag for all views.
void TBSetTypedFlag(int typed);
int TBGetTypedFlag();
void TBReportCaretStyle(GRContext* context, GRObject* object);
void TBReportSelAttrs(GRObject* object);
// The engine's redraw callback: keeps the edit rectangles and applies the
// growth rules of attributes 104-106.
int16_t TBRedrawHook(intptr_t owner, int flag, const TEFrameGeometry& old,
                     const TEFrameGeometry& now, RECT* update);
// The edit area filled with a colour and (mode 2) its dotted frame drawn
// in XOR, widened for the handles when attribute 103 is on.
void TBDrawEditFrame(GRContext* context, GRObject* object, const GRRect* rect, WORD colour,
                     int fill, int mode);
GRRect TBInflateEditRect(GRContext* context, const GRRect& rect);
void TBHandlePos(int handle, const GRRect* rect, GRPoint* out, int32_t distance);
int TBPtInRect(const GRRect* rect, GRPoint point);
// 1 when the point lies on the handle of the rectangle under the view's
// mouse point, placed `distance` outside it, and that handle is enabled in
// the mask (bit n - 1); the handle becomes the view's current handle.
int TBHitHandle(GRContext* context, const GRRect* rect, GRPoint point, DWORD mask,
                int32_t distance);
// Fills the strips the edit area grew into and invalidates those it left;
// 1 when it invalidated.
int TBEditFillDiff(GRContext* context, GRObject* object, const GRRect* old, const GRRect* now,
                   WORD colour);
// The caret's position in the window's client area.
int TBCaretPos(HWND window, POINT* out);
// What notifications 1055 and 1056 carry: the direction code and the
// distance in pixels the caret lies outside the window.
struct TBScrollReport {
    int32_t direction;
    int32_t distance;
};
void TBScrollCaretIntoView(GRObject* object, int afterTyping);
// Caret to the end of the text and a break of that kind typed there.
void TBInsertBreakAtEnd(GRObject* object, int kind);
void TBDeleteForward(GRObject* object);
// A press in the text: a bullet starts a paragraph drag, anything else
// puts the caret there (extending the selection when start is 0).
void TBStartSelect(GRObject* object, POINT point, int start);
// The text object (laid out) or table under the point, searching from
// `start` toward the back; null for anything else.
GRObject* TBPickText(GRContext* context, GRPoint point, GRObject* start);
void TBSetEditCaret(GRContext* context, GRObject* object, GRPoint point);

// ---- The text tool (text_block_tool.cpp) ----

inline constexpr WORD TB_TOOL_IDLE = 3;
inline constexpr WORD TB_TOOL_END = 5;
inline constexpr WORD TB_TOOL_FRAME = 7;   // drawing a new frame
inline constexpr WORD TB_TOOL_EDIT = 11;   // editing
inline constexpr WORD TB_TOOL_SELECT = 12; // selecting with the mouse
inline constexpr WORD TB_TOOL_WORDS = 13;  // selecting words

// One input of the text tool: its tool event and what it was made from.
struct TBToolInput {
    WORD event;
    UINT message; // WM_KEYDOWN, WM_KEYUP, WM_CHAR, a mouse message, or 0
    UINT key;
    int character;
    WORD modifiers; // 4 Shift, 8 Ctrl, 0x10 Alt; bit 0 set for a character input
    GRPoint point;  // the mouse point, logical
};

// The text tool's state in one view, owned by whoever feeds the tool.
struct TBToolTracker {
    GRPoint anchor;  // the rubber band's corners
    GRPoint current;
    bool bandShown;
    bool autoScroll;
    bool tabNavigation; // Tab moves between fields instead of typing
    bool handedOver;    // a click outside the text: the selection tool takes it
    WORD viewMode;
    GRObject* hostObject; // the block the tool edits
    TBToolInput input;    // the input being handled
};

// What notification 1035 carries when the tool clicks a text block.
struct TBToolClickReport {
    WORD event;
    WORD classId;
    UINT message;
    WORD viewMode;
};

using TBToolAction = int (*)(GRContext* context, TBToolTracker* tracker);
struct TBToolRow {
    WORD event;
    WORD state;
    WORD next;
    TBToolAction action;
    WORD constraint;
};
// The rows in order, ended by a row without an action.
const TBToolRow* TBToolTable();
// Runs the row for the input's event in the view's tool state; answers the
// new state (the state unchanged when no row matches).
WORD TBToolFeed(GRContext* context, TBToolTracker* tracker, const TBToolInput& input);
// Events 9 and 10 while editing: key releases (Insert toggles overwriting),
// keys and characters; 2 when editing ended.
int TBToolKey(GRContext* context, const TBToolInput* input, int tabNavigation);
int TBToolStart(GRContext* context, TBToolTracker* tracker);
int TBToolTrack(GRContext* context, TBToolTracker* tracker);
int TBToolRedraw(GRContext* context, TBToolTracker* tracker);
int TBToolWarp(GRContext* context, TBToolTracker* tracker);
int TBToolTrackWarp(GRContext* context, TBToolTracker* tracker);
int TBToolCreate(GRContext* context, TBToolTracker* tracker);
int TBToolCreateHere(GRContext* context, TBToolTracker* tracker);
int TBToolClick(GRContext* context, TBToolTracker* tracker);
int TBToolDrag(GRContext* context, TBToolTracker* tracker);
int TBToolRelease(GRContext* context, TBToolTracker* tracker);
int TBToolWordClick(GRContext* context, TBToolTracker* tracker);
int TBToolWordDrag(GRContext* context, TBToolTracker* tracker);
int TBToolRightClick(GRContext* context, TBToolTracker* tracker);
// Registers the text tool (11) on the tool machine; each view keeps its own
// tracker, dropped with the view.
void TBRegisterTool();
void TBForgetViewTool(const ViewContext* view);

// ---- Path text (text_block_path.cpp) ----

// The path-text record in memory, on the object's heap, in the form the
// engine draws along; points holds 3 * count + 1 points (start, then two
// controls and an end per segment). The two values belong to the path
// routines and are kept as they are.
using TBPathText = TEPathText;

int TBHasPath(GRObject* object);
// 22 + 24n for n segments: the length of record 85; 0 without a path.
DWORD TBPathSize(GRObject* object);
// Writes the file form into TBPathSize bytes.
int TBGetPath(GRObject* object, BYTE* out);
// The file form (null removes the path); 0 for a record too short for the
// points it announces or out of memory.
int TBSetPath(GRObject* object, const BYTE* data, DWORD length);
// Lets the object reader hand record 85 to TBSetPath and the object writer
// write it.
void TBInstallPathRecords();
TBPathText* TBPathCopy(GRObject* target, const TBPathText* source);
void TBPathOffset(GRObject* object, GRPoint offset);
void TBPathScale(GRObject* object, const GRPoint three[3]);
void TBPathRotate(GRObject* object, GRPoint centre, double angle);
// The area text of the block's height covers along the path.
int TBPathBounds(GRObject* object, GRRect* out);
// Scales the path about its centre until its length matches the text's width.
void TBFitPathToText(GRObject* object);
// The length of the block's path; 0 without one.
int32_t TBPathLength(GRObject* object);
// Attribute 22: a memory-form record, copied, becomes the path and the frame
// its bounds; null removes the path and collapses the frame to the anchor.
int TBSetPathFromRecord(GRObject* object, const TBPathText* record);
// Makes the text one line: fonts shrunk by the line count's multiple of 3,
// indents cleared, paragraph ends and line breaks turned into spaces.
void TBPrepareForPath(GRObject* object);
// A new record on the curve's heap (free with MMHeapFree), or null for an
// object that is not a curve of 2 to 51 points.
TBPathText* TBPathFromCurve(GRObject* curve);
int TBAttachCurvePath(GRObject* object, GRObject* curve);
// Where the characters of one run draw record of the layout information
// (kind 4) fall along the block's path, each with its direction, in the
// view's graphics port; at most `capacity` of them. The number laid out, or
// 0 without a path, a port or such a record.
struct FontPathLayoutEntry;
int TBPathCharLayout(GRObject* object, const BYTE* run, FontPathLayoutEntry* out, WORD capacity);

// ---- Font rescaling (text_block_rescale.cpp) ----

// Resizing rescales the fonts from the old to the new size when the view's
// scale-fonts option is on (kept in the view's class data of class 14); a
// path block's fonts then fit the path's length.
void TBScaleFonts(GRContext* context, GRObject* object, int32_t oldSize, int32_t newSize);
// Every font size times target / the rectangle's width, truncated.
void TBScaleToWidth(GRObject* object, double target, const GRRect* rect);
// The fonts scaled so that the text's width is the path's length.
void TBFitFontsToPath(GRObject* object);
// Fonts scaled from `to` to `from` by width, or by height when the widths
// are equal; clears the pending-rescale word.
void TBRescaleToBounds(GRContext* context, GRObject* object, const GRRect* from, const GRRect* to);
// size * 100 / (100 - p) when up, size * (100 - p) / 100 otherwise, rounded.
int32_t TBScalePercent(int32_t size, int up, int32_t p);
void TBScaleByPercent(GRObject* object, int32_t p, int up);
// 0, with *size set back to the style's size, when *size would take a path
// block's text beyond x = 32767.
int TBPathRescale(GRObject* object, int32_t* size, TEStyle* style);

// ---- Attributes and paragraph levels (text_block_attributes.cpp) ----

int TBSetAttr(GRContext* context, GRObject* object, WORD id, GRParam value);
int TBGetAttr(GRContext* context, GRObject* object, WORD id, void* out);
// Attribute lists carry 32-bit values, so a font name (300) travels in them
// as its atom-table index (UtilAtomAdd) rather than as a pointer.
int TBSetAttrs(GRContext* context, GRObject* object, WORD mode, WORD count, const WORD* ids,
               const int32_t* values);
int TBGetAttrs(GRContext* context, GRObject* object, WORD mode, WORD count, WORD* ids,
               int32_t* values);
// A list value of a base id as TBSetAttr takes it.
GRParam TBAttrFromList(WORD base, int32_t value);
// A base id's value as a list carries it; 0 when the block does not answer.
int TBGetListAttr(GRContext* context, GRObject* object, WORD base, int32_t* out);
// The 122 ids in their fixed order; answers the count.
int TBAttrIds(WORD* out);
int TBAttrSupported(WORD id);
// A level-addressed id (300-599, last digit 0-4) to its base; sets the level.
WORD TBLevelAttrId(GRObject* object, WORD id);
int TBGetLevelAttr(GRObject* object, int level, WORD id, int32_t* out);
// A level-addressed id set or read at its own level, which stays current;
// values as attribute lists carry them (a font name as its atom-table
// index). Other ids are refused: 0.
int TBSetLevelAttrId(GRObject* object, WORD id, int32_t value);
int32_t TBGetLevelAttrId(GRObject* object, WORD id);
void TBFindLevelStyles(GRClassTextBlock* tb);
TEStyle* TBEnsureLevelStyle(GRClassTextBlock* tb, int index);
int TBSetLevel(GRClassTextBlock* tb, int level);
int TBLevelOfStyle(const GRClassTextBlock* tb, const TEStyle* style);
void TBSpreadLevel3(GRObject* object);
int TBShiftLevel(GRClassTextBlock* tb, int direction);
// Direction 1 one level deeper (up to 5), 0 one level up; answers the level.
int TBStepLevel(GRObject* object, int direction);
void TBDeleteExtraLevels(GRClassTextBlock* tb);
int TBCopyLevelStyles(GRObject* source, GRObject* target);
int TBGetBulletSizeAbs(GRObject* object, WORD id, int32_t* out);
int TBSetBulletSizeAbs(GRObject* object, WORD id, int32_t size);
// One attribute over the attribute runs of the selection. Strings come back
// as addresses valid until the next call.
GRParam TBGetRunAttr(GRObject* object, WORD id, int* uniform, int* local);
int TBSetRunAttr(GRObject* object, WORD id, GRParam value, int set, int styleFlag);
int TBHasLocalAttrs(GRObject* object);
int TBClearSelLocalAttrs(GRObject* object);
int TBClearAllLocalAttrs(GRObject* object);
int TBAnyLocalAttr(GRObject* object);
// GRM_SETTEXTATTR and GRM_GETTEXTATTR.
int TBApplyTextAttr(GRObject* object, WORD id, GRParam value, int mode);
GRParam TBGetTextAttr(GRObject* object, WORD id, int mode);
// Tables of GR_PICTURE_BULLET_COUNT entries, entry n - 23 for picture
// bullet n. Remapping takes each nonzero entry as the bullet's new number
// and leaves a bullet with a zero entry as it is; marking sets the entries
// of the bullets used to 1.
int TBRemapColors(GRObject* object, const WORD table[GR_PICTURE_BULLET_COUNT]);
int TBMarkColors(GRObject* object, int32_t table[GR_PICTURE_BULLET_COUNT]);
// The engine's pending typing attributes; 0 when there are none.
int TBGetTypingAttrs(GRClassTextBlock* tb, TEAttrList* list);
int32_t TBGetTypingAttr(GRObject* object, WORD id);
// The number of a bullet string: digits after "N1N", or after its first unit.
int TBBulletNumber(const char* bulletString);

// ---- Frame, geometry, painting (text_block_frame.cpp) ----

void TBUpdateFrame(GRContext* context, GRObject* object);
void TBSetWrapWidth(GRContext* context, GRObject* object, int32_t width);
void TBFitFrame(GRContext* context, GRObject* object);
void TBUpdateLayout(GRContext* context, GRObject* object);
void TBCollapseFrame(GRObject* object);
GRParam TBGetBounds(GRContext* context, GRObject* object, GRRect* out);
GRParam TBScale(GRContext* context, GRObject* object, UINT message, GRParam p1, GRParam p2);
GRParam TBRotate(GRContext* context, GRObject* object, UINT message, const GRPoint* centre,
                 double angle);
// Rotation in tenths after adding an angle in radians, as the text block
// keeps it (rounded to whole degrees, wrapped to 0-3599, below 10 is 0).
int TBScaleFontsOption(const GRContext* context);
void TBSetScaleFontsOption(GRContext* context, int on);
int16_t TBRotationAfter(int16_t rotation, double angle);
void TBPaint(GRContext* context, GRObject* object);
GRParam TBHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly);
int TBEngineBracket(GRObject* object, TEText** out, DWORD flags);
int TBReplaceTextMb(GRContext* context, GRObject* object, const char* text, GRParam p2);
int TBReplaceText(GRContext* context, GRObject* object, const char16_t* text, GRParam p2);
int TBIsTextEmpty(GRObject* object);
