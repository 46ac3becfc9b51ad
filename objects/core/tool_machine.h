// The tool machine: every tool is a table of state rows; an input maps to an
// event, the row of the current state for that event runs its action and
// names the next state. The registry holds the tables by tool id; each view
// keeps its own copy. The trackers bring the view's points up to date
// before a row runs and scroll the view while the point is at its edge.
#pragma once

#include "objects/core/object_types.h"

inline constexpr UINT GRM_TOOLACTION = 137;

// Events.
inline constexpr int16_t TRK_EV_START = 1;
inline constexpr int16_t TRK_EV_REDRAW = 2;
inline constexpr int16_t TRK_EV_NONE = 3;
inline constexpr int16_t TRK_EV_ARROW = 4;
inline constexpr int16_t TRK_EV_SPACE = 5;
inline constexpr int16_t TRK_EV_ACCEPT = 6; // Enter, Tab, Delete up, tracking interrupted
inline constexpr int16_t TRK_EV_CANCEL = 7;
inline constexpr int16_t TRK_EV_DELETE = 8;
inline constexpr int16_t TRK_EV_CHAR = 9;
inline constexpr int16_t TRK_EV_KEY = 10;
inline constexpr int16_t TRK_EV_DRAG = 11;
inline constexpr int16_t TRK_EV_RDRAG = 12;
inline constexpr int16_t TRK_EV_PREV_HANDLE = 14;
inline constexpr int16_t TRK_EV_SHIFT = 15;
inline constexpr int16_t TRK_EV_SWITCH = 16;
inline constexpr int16_t TRK_EV_HOVER = 17;

// Common states.
inline constexpr int16_t TRK_STATE_IDLE = 3;
inline constexpr int16_t TRK_STATE_ENDED = 5;

// Internal inputs (message 0, the input in wParam).
inline constexpr WPARAM TRK_IN_START = 0;
inline constexpr WPARAM TRK_IN_INTERRUPTED = 7;
inline constexpr WPARAM TRK_IN_REDRAW = 15;
inline constexpr WPARAM TRK_IN_SWITCH = 16;
inline constexpr WPARAM TRK_IN_CANCEL = 18;

// Row input mode bits.
inline constexpr int16_t TRK_MODE_CONSTRAIN = 0x0007;
inline constexpr int16_t TRK_MODE_TEXT = 0x0100;

// Tools.
inline constexpr WORD TRK_TOOL_EMPTY = 0;
inline constexpr WORD TRK_TOOL_POINTER = 1;
inline constexpr WORD TRK_TOOL_BAND = 2;
inline constexpr WORD TRK_TOOL_MOVE = 3;
inline constexpr WORD TRK_TOOL_RESIZE = 4;
inline constexpr WORD TRK_TOOL_ROTATE = 10;
inline constexpr WORD TRK_TOOL_ACTION = 21;

// Host notifications of the tools.
inline constexpr UINT TRK_NOTIFY_DRAGGED = 1026;
inline constexpr UINT TRK_NOTIFY_MOVED = 1028;
inline constexpr UINT TRK_NOTIFY_RESIZE_STEP = 1029;
inline constexpr UINT TRK_NOTIFY_RESIZED = 1031;
inline constexpr UINT TRK_NOTIFY_PRESS = 1035;
inline constexpr UINT TRK_NOTIFY_IN_BAND = 1036;
inline constexpr UINT TRK_NOTIFY_TRACK_BEGAN = 1037;
inline constexpr UINT TRK_NOTIFY_CREATED = 1038;
inline constexpr UINT TRK_NOTIFY_TOOL_ENDS = 1039;
inline constexpr UINT TRK_NOTIFY_TOOL_CHANGE = 1040;
inline constexpr UINT TRK_NOTIFY_HSCROLL = 1041;
inline constexpr UINT TRK_NOTIFY_VSCROLL = 1042;
inline constexpr UINT TRK_NOTIFY_ANGLE = 1048;
inline constexpr UINT TRK_NOTIFY_ROTATED = 1049;
inline constexpr UINT TRK_NOTIFY_MAY_MOVE = 1052;
inline constexpr UINT TRK_NOTIFY_MAY_RESIZE = 1053;
inline constexpr UINT TRK_NOTIFY_SELECTION = 1064;
inline constexpr UINT TRK_NOTIFY_ROTATE_BEGAN = 1066;
inline constexpr UINT TRK_NOTIFY_BAND_DONE = 1073;

// The record of 1028 (a move done).
struct TrkMoveResult {
    WORD handle;
    GRObject* selection;
};

// The machine.
void TrkDispatch(GRContext* context, UINT message, WPARAM wParam, LPARAM lParam);
int16_t TrkMapEvent(GRContext* context, const TrkStateRow* first, UINT message, WPARAM wParam,
                    LPARAM lParam);

// The registry.
int TrkRegisterTool(WORD tool, const TrkStateRow* table, uint32_t stays, uint32_t word2);
const TrkStateRow* TrkToolTable(WORD tool); // the global entry's table
void TrkInitViewTools(ViewContext* view);
WORD TrkSelectTool(GRContext* context, WORD tool);
int TrkStartTool(GRContext* context, WORD tool);
int TrkStartTool6(GRContext* context, void* data);
void TrkEndTool(GRContext* context);
int TrkCancel(GRContext* context);
void TrkSetToolOption(GRContext* context, WORD tool, uint32_t value);
void TrkSetStays(GRContext* context, WORD tool, uint32_t value);
void TrkSetCurrentStays(GRContext* context, uint32_t value);
uint32_t TrkGetToolWord(WORD tool);
void TrkSetToolWord(WORD tool, uint32_t value);
void TrkInstallTempTool(GRContext* context, WORD tool, uint32_t option, TrkHookProc hook,
                        TrkAction action);
int32_t TrkCallToolHook(ViewContext* view, int32_t event, GRParam p1, GRParam p2, GRParam p3);
GRParam GRToolAction(GRObject* object, GRParam kind, GRPoint point);
// Registers the tools of the framework itself (0-4, 10, 21) and makes the
// machine the view windows' tool input.
void TrkRegisterCoreTools();
// The state of the row that ran last (the view's current row).
int16_t TrkCurrentRowState(const ViewContext* view);

// The trackers.
void TrkInput(GRContext* context, int16_t event);
void TrkUpdatePoints(GRContext* context);
void TrkMouseFromMessage(GRContext* context);
void TrkSetMousePoint(GRContext* context, GRPoint devicePoint);
void TrkKeyNudge(GRContext* context, GRPoint keyboardPoint);
void TrkConstrainPoint(ViewContext* view, int mode, GRPoint point, GRPoint* out);
void TrkAutoScroll(GRContext* context, GRPoint devicePoint);
void TrkClampToClient(ViewContext* view, GRPoint* point);
void TrkWarpCursor(GRContext* context, GRPoint logicalPoint);
WORD TrkNavKey(WORD vk);
int TrkIsArrowKey(WORD key);
WORD TrkKeyState();
WORD TrkKeyFlags(LPARAM keyData);
int16_t TrkTableLookup(const void* table, int32_t key);
// The drag ghosts: erased, freed and dropped; drawn once (XOR).
void TrkDropGhosts(GRContext* context);
int16_t TrkRedrawGhosts(GRContext* context);
// Releases the mouse capture when the view's window holds it.
void TrkReleaseCapture(ViewContext* view);
