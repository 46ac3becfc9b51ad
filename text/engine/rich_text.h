// The rich-text engine's interface: flat entries on four opaque handle
// kinds (environment, context, text object, style).
//
// Every entry that takes a handle returns its failure value at once for a
// null handle; otherwise it saves the current environment, makes the
// handle's environment current (with the text object's context, story and
// local-attribute switches), runs the operation and restores the saved
// environment on every way out, so entries nest. Failures inside reach the
// environment's error callback (1 memory, 2 style-sheet text, 3 numbering)
// and the entry answers 0 or null; no exception crosses an entry.
//
// Entries ending in Mb take or give text in the native code page. Output
// buffers carry their capacity; nothing is written past it.
//
// The environment, context and text-object creation entries (TECreateEnv,
// TECreateContext, TECreateText, TEDestroy*) and the shared-set numbering
// live in engine_environment.h.
#pragma once

#include "engine_environment.h"
#include "text_operations.h"

#include <cstdint>

// ---- Environment ------------------------------------------------------------------

void TESetRedrawHook(TEEnv* env, TERedrawProc proc);
void TESetEraseHook(TEEnv* env, TEEraseProc proc);
void TESetHostValue(TEEnv* env, intptr_t value);
void TESetDefaultAttrs(TEEnv* env, const TEAttrList* list);
void TEGetDefaultAttrs(TEEnv* env, TEAttrList* list);
void TEGetPlatform(TEEnv* env, TEPlatformInfo* out);
void TESetPlatform(TEEnv* env, const TEPlatformInfo* info);

// ---- Context ------------------------------------------------------------------------

// Markup in the native code page (null: an empty text).
TEText* TECreateTextMb(TEContext* context, const char* text, uint32_t bytes, intptr_t owner);

// ---- Text content -------------------------------------------------------------------

int TEReplaceText(TEText* text, int mode, const char16_t* units, uint32_t count);
int TEReplaceTextMb(TEText* text, int mode, const char* bytes, uint32_t count);
int TETypeChar(TEText* text, uint8_t byte);
int TEInsertBreak(TEText* text, int kind);
int TEDelete(TEText* text, int kind, int forward);
int TEClear(TEText* text);
uint32_t TEGetSelTextLength(TEText* text, int mode);
// Not terminated; at most `capacity` units.
uint32_t TEGetSelText(TEText* text, int mode, char16_t* buffer, uint32_t capacity);
// The first n units of the selected text in native bytes, terminated and
// within `size` bytes; answers the bytes written.
uint32_t TEGetSelTextMb(TEText* text, int mode, char* buffer, uint32_t size, uint32_t n);
uint32_t TEGetTextLength(TEText* text);
uint32_t TEGetText(TEText* text, char16_t* buffer, uint32_t capacity);

// ---- Selection and caret ------------------------------------------------------------

int TESelectUnit(TEText* text, int kind, int which, int mode);
int TEExtendSel(TEText* text, int kind, int forward);
int TEOrientSel(TEText* text, int how);
int TEMoveCaret(TEText* text, int kind, int forward, int collapse);
int TEMoveCaretToPoint(TEText* text, int kind, POINT point);
int TESelectAtPoint(TEText* text, int kind, POINT point, int start);
int TEHitBullet(TEText* text, POINT point);
int TEIsSelEmpty(TEText* text);
int TESelUnitCount(TEText* text, int kind);
int TEGetSelAtUnitStart(TEText* text, int kind);
int TEGetSelAtUnitEnd(TEText* text, int kind, int nextStart);
int TEPushSel(TEText* text);
int TEPopSel(TEText* text);
int TESwapSel(TEText* text);
int TEGetInsertMode(TEText* text);
int TESetInsertMode(TEText* text, int mode);
int TEShowCaret(TEText* text, int flag);
int TEActivate(TEText* text);
int TEDeactivate(TEText* text);
int TEIsActive(TEText* text);
int TEGetCaretLevel(TEText* text);

// ---- Attributes and styles ----------------------------------------------------------

// Slots 0 (font name) and 12 (bullet string) come back as native strings in
// engine buffers that the next such call overwrites.
int TEGetSelAttrs(TEText* text, int n, TEAttrList* list);
// Slots 0 and 12 with kind 3 carry native strings.
int TESetSelAttrs(TEText* text, int kind, const TEAttrList* list);
int TEScaleFontSize(TEText* text, const TEAttrList* list, int32_t percent, int up);
int TEGetTypingAttrs(TEText* text, TEAttrList* list);
int TETypingTakesNextAttrs(TEText* text);
int TEGetSelRangeCount(TEText* text);
TEStyle* TEGetSelStyle(TEText* text, int* count);
TEStyle* TEGetSelNthStyle(TEText* text, int n);
int TEApplyStyle(TEText* text, TEStyle* style, int kind);
int TEShiftLevel(TEText* text, int direction);
int TEAllLocalAttrsOn(TEText* text);
int TESetLocalAttrSwitches(TEText* text, const int32_t* values);
TEStyle* TEDefineStyle(TEText* text, const char* name, TEStyle* base);
TEStyle* TEFindStyle(TEText* text, const char16_t* name, uint32_t count);
TEStyle* TEFindStyleMb(TEText* text, const char* name, uint32_t bytes);
uint32_t TEGetStyleSheetLength(TEText* text);
uint32_t TEGetStyleSheetMb(TEText* text, char* buffer, uint32_t size);
int TESetStyleSheetMb(TEText* text, const char* bytes, uint32_t count);
int TECopyStyleSheet(TEText* text, TEText* source);

int TEGetStyleAttrs(TEStyle* style, TEAttrList* list);
int TESetStyleAttrs(TEStyle* style, const TEAttrList* list);
int TEGetStyleAttr(TEStyle* style, intptr_t* value, int n);
int TESetStyleAttr(TEStyle* style, intptr_t value, int n);
// The name, terminated within `size` bytes; 0 (and an empty string) for the default style.
uint32_t TEGetStyleNameMb(TEStyle* style, char* buffer, uint32_t size);
int TEDeleteStyle(TEStyle* style);

// ---- Frame, layout and drawing --------------------------------------------------------

int TEGetBounds(TEText* text, RECT* out);
int TEDraw(TEText* text, int flag);
int TEEnumLines(TEText* text, int start, int forward, TELineEnumProc proc, void* data);
uint32_t TEGetLayoutInfo(TEText* text, uint8_t* record);
uint32_t TEGetLayoutInfoSize(TEText* text);
int TEGetAnchorPoint(TEText* text, POINT* out);
int TESetAnchorPoint(TEText* text, POINT point);
int32_t TEGetHAnchor(TEText* text);
int TESetHAnchor(TEText* text, int32_t anchoring);
int32_t TEGetVAnchor(TEText* text);
int TESetVAnchor(TEText* text, int32_t anchoring);
int16_t TEGetMinWidth(TEText* text);
int TESetMinWidth(TEText* text, int16_t width);
int16_t TEGetRotation(TEText* text);
int TESetRotation(TEText* text, int16_t angle);
int32_t TEGetHostLong(TEText* text);
int TESetHostLong(TEText* text, int32_t value);
void* TEGetPathText(TEText* text);
int TESetPathText(TEText* text, void* pathText);
uint32_t TEGetBackColor(TEText* text);
int TESetBackColor(TEText* text, uint32_t colour);
int TESetWordWrap(TEText* text, int on);
int TEGetWordWrap(TEText* text);
int16_t TEGetLayoutWord(TEText* text);
int TESetLayoutWord(TEText* text, int16_t value);
int16_t TEGetHostWord(TEText* text);
int TESetHostWord(TEText* text, int16_t value);
int32_t TEGetHostInt(TEText* text);
int TESetHostInt(TEText* text, int32_t value);

// ---- Paragraph drag state ----------------------------------------------------------------

int32_t TEGetDragState();
void TESetDragState(TEText* ignored, int32_t state);

int TEBeginParaDrag(TEText* text, POINT point, int mode, TEStyle* firstLevel);
int TETrackParaDrag(TEText* text, POINT point);
int TEDropParaDrag(TEText* text);
