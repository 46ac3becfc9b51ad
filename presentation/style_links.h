// Named styles: objects of the "NamedStyle objects" page whose attributes
// other objects take over. An object using a style carries property 24, a
// style link: the style's name as a name-table index, a link kind and the
// attributes in which the object departs from its style (its overrides),
// each with the value the style gave it when recorded. Applying a style
// rewrites an object's attributes but keeps its overridden ones.
//
// File form, after the object's own records: record 1524 the style name
// with its NUL (Windows code page), then 1525 (override ids, i16 each) or
// 1526 (u16 kind, n i16 ids, n i32 values).
#pragma once

#include "presentation/pages.h"

#include "objects/core/object_types.h"

#include <cstdint>

inline constexpr WORD STY_PROP_LINK = 24;
inline constexpr WORD STY_ATTR_STYLE = 158;
inline constexpr WORD STY_REC_NAME = 1524;
inline constexpr WORD STY_REC_IDS = 1525;
inline constexpr WORD STY_REC_OVERRIDES = 1526;

// Link kinds.
inline constexpr WORD STY_KIND_REPLACEABLE = 0; // buttons, copies
inline constexpr WORD STY_KIND_OBJECT = 1;      // kept when a kind-0 assignment comes
inline constexpr WORD STY_KIND_SAMPLE = 2;      // the style page's sample object

inline constexpr WORD STY_BUILTIN_FIRST = 260;
inline constexpr WORD STY_BUILTIN_LAST = 265;
inline constexpr WORD STY_NOT_BUILTIN = 266;

struct StyLink {
    WORD style; // name-table index, 0 none
    int16_t* ids;
    int32_t* values;
    WORD capacity;
    WORD count;
    WORD kind;
};

// A full attribute list: the ids the object's class supports and their
// values; both arrays freed by StyFreeAttrList.
struct StyAttrList {
    WORD count;
    WORD* ids;
    int32_t* values;
};
int StyGetAttrList(GRObject* object, WORD mode, StyAttrList* out); // 0 out of memory (9467)
void StyFreeAttrList(StyAttrList* list);

GRParam StyLinkProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
int StyRegister();

StyLink* StyGetLink(const GRObject* object);
// Gives the object a link to `style` of `kind`, keeping its overrides when
// it had one.
StyLink* StySetLink(GRObject* object, WORD style, WORD kind);
void StyRemoveLink(GRObject* object);
WORD StyOf(const GRObject* object); // 0 without a link

GRObject* StyFindDef(PrsDoc* doc, WORD style);
GRObject* StyFindSample(PrsDoc* doc);

void StyApplyList(GRObject* object, WORD count, const WORD* ids, const int32_t* values, WORD mode);
void StyCopyAttrs(GRObject* target, GRObject* source, WORD mode);

// Calls proc for every user of the style on the pages of the four lists
// (group members included) and last for the default text object; the
// first nonzero result ends the walk. A null proc answers whether a page
// object uses the style.
using StyUserProc = GRParam (*)(PrsDoc* doc, GRObject* object, void* data);
GRParam StyForEachUser(PrsDoc* doc, StyUserProc proc, WORD style, void* data);
inline constexpr WORD STY_PROPAGATE_CLEAR = 16;
void StyPropagate(PrsDoc* doc, GRObject* styleObject, WORD style, WORD mode);
void StyPropagateOutsideMasters(PrsDoc* doc, GRObject* styleObject, WORD style, WORD mode);

void StyMergeRead(PrsDoc* doc, PrsPage* readPage);

void StyAddOverride(GRObject* object, WORD id);
void StyRemoveOverride(GRObject* object, WORD id);
void StyClearOverrides(GRObject* object);
void StyResetObject(PrsDoc* doc, GRObject* object, WORD id); // id 0: every override
void StyCopyLink(GRObject* target, GRObject* source);
GRObject* StyMakeDef(PrsPage* page, GRObject* object);

// Text filling a master placeholder takes the placeholder's style: its own
// overrides go unless "Keep Overrides" is on, and a kind-1 link stays.
void StyTakePlaceholderStyle(GRObject* filler, GRObject* placeholder);

// Queries.
const char* StyName(const GRObject* object);
WORD StyBuiltinNumber(WORD style);
int StyIsBuiltin(const char* name);
int StyHasUserStyles(PrsDoc* doc);
int StyIsNotDefault(WORD style);
const char* StyNthName(PrsDoc* doc, int n); // 1-based, the sample skipped
int StyInUse(PrsDoc* doc, const char* name);
int StyHasOverrides(GRObject* object);

// Editing: O defines (or redefines) the style by its look and links to it;
// the built-in styles' objects are kept front-most in their order.
void StyDefineByExample(PrsDoc* doc, GRObject* object, WORD style);
void StyOrderBuiltins(PrsDoc* doc);
// A copy of the object becomes the style page's sample (the old one goes).
GRObject* StyMakeSample(PrsDoc* doc, GRObject* object);
// The selected objects of a context take a style (dropping their
// overrides), or the sample's look.
void StyApplyToSelection(PrsDoc* doc, GRContext* context, WORD style);
void StyApplySampleToSelection(PrsDoc* doc, GRContext* context);
// A copy of the style's defining object on a page.
GRObject* StyDuplicateDef(PrsDoc* doc, WORD style, PrsPage* page);
// The defining object goes and no object links to the style any more.
void StyDelete(PrsDoc* doc, WORD style);
// A user, other than the owner's current selection, with overrides.
int StyUsedWithOverrides(PrsDoc* doc, const char* name);

// Local formatting: 0x01 text runs depart from their style, 0x10 objects
// depart from their style or their master placeholder.
inline constexpr WORD STY_LOCAL_TEXT = 0x01;
inline constexpr WORD STY_LOCAL_OBJECTS = 0x10;
inline constexpr WORD STY_RESET_SELECTION_RUNS = 0x02;
inline constexpr WORD STY_RESET_FORCE_RUNS = 0x04;
WORD StyQueryLocal(PrsDoc* doc);
WORD StyQuerySelection(PrsPage* page, int wholeText);
void StyResetAll(PrsDoc* doc, WORD flags);
void StyResetSelection(PrsDoc* doc, GRContext* context, WORD flags, WORD id);
