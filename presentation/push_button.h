// Push buttons (object class 30): text blocks with a label, an action code
// and a link id. As placeholders on master and layout pages they mark where
// the pages that use the master put their objects; action 9 makes a plain
// push button drawn with a raised face. Buttons are drawn only by paints
// with paint flags 0 (editing views, exports, the show's page drawing).
#pragma once

#include "presentation/button_bar.h"
#include "presentation/pages.h"

inline constexpr WORD BTN_RECORD = 1000 + GR_CLASS_BUTTON;
inline constexpr size_t BTN_RECORD_BYTES = 14;
inline constexpr int32_t BTN_ACTION_TEXT = 0;
inline constexpr int32_t BTN_ACTION_PUSH = 9;

// Attributes answered by the class itself (also in button_bar.h).
inline constexpr WORD BTN_ATTR_ATTACHMENT = 140;
inline constexpr WORD BTN_ATTR_LABEL = 157;
inline constexpr WORD BTN_ATTR_TEXT_EDITED = 160;

// Flag bits of the own data.
inline constexpr BYTE BTN_FLAG_BAR = 0x01;
inline constexpr BYTE BTN_FLAG_EDITED = 0x02;
inline constexpr BYTE BTN_FLAG_PAGE_COPY = 0x04;
inline constexpr BYTE BTN_FLAG_ORDERED = 0x08;
// The file form's flag byte.
inline constexpr BYTE BTN_FILE_BAR = 0x01;
inline constexpr BYTE BTN_FILE_EDITED = 0x02;
inline constexpr BYTE BTN_FILE_PAGE_COPY = 0x08;
inline constexpr BYTE BTN_FILE_CONTENT = 0x10;
inline constexpr BYTE BTN_FILE_ORDERED = 0x20;

// Packed: a class's own data follows its base classes' at any offset.
struct __attribute__((packed)) BtnData {
    int32_t action;
    int32_t linkId; // -1 none; 1-99 text placeholders, 101-199 the others
    GRObject* content; // owned; shown inside the button
    int32_t attachment;
    WORD labelId; // string 23/label, 0 the user's own text
    int32_t order; // key in the button bar, at least 1
    BYTE flags;
    int32_t redirect;
    int32_t attachmentPresent;
};

int BtnRegister();
GRParam BtnProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
BtnData* BtnOf(GRObject* object);
// A button of the action in the rectangle, with the text (null: the
// action's label from the resources).
GRObject* BtnCreate(GRContext* context, const GRRect* rect, int32_t action, const char* text);
// The raised face of action-9 buttons, on the view's DC in page units.
void BtnDrawFace(PrsDoc* doc, GRContext* context, const GRRect* rect);
void BtnRestyleForAction(PrsDoc* doc, GRObject* button, int32_t oldAction, int32_t newAction);
// The next free link id of a page and its dependent pages for the kind
// (0 text placeholders).
int32_t BtnNextLinkId(GRContext* context, int32_t kind);
// Page copies of a placeholder on the pages that depend on its page.
void BtnCopyToDependents(GRObject* button);

// The file form of the own data (tests and the reader).
void BtnToBytes(const BtnData& d, BYTE out[BTN_RECORD_BYTES]);
void BtnFromBytes(const BYTE* data, size_t size, BtnData* out, BYTE* fileFlags);
