// The editing side of push buttons: placeholders on master and layout
// pages, their copies and the objects filling them on the pages that
// depend on them, fitting objects into a button's place, the link property
// (21) of fillers, and turning the legacy marks of older files into
// placeholders. Installed for the page code through PrsSetButtonHooks.
#pragma once

#include "presentation/push_button.h"

#include <vector>

inline constexpr WORD BTN_PROP_LINK = 21;       // a filler's placeholder link
inline constexpr WORD BTN_PROP_MARK_TEXT = 1;   // legacy marks of older files
inline constexpr WORD BTN_PROP_MARK_DELETE = 3;
inline constexpr WORD BTN_PROP_MARK_FILLS = 2;
inline constexpr WORD BTN_PROP_MARK_OTHER = 4;
inline constexpr WORD BTN_PROP_MARK_FILLS_OTHER = 5;
inline constexpr WORD BTN_ATTR_FILLED_LINK = 142;
inline constexpr WORD BTN_REC_LINK = 1500 + BTN_PROP_LINK;
inline constexpr GRParam BTN_PLACE_TYPED = 0x20; // a text block typed into the place
inline constexpr WORD BTN_MSG_LOW_MEMORY = 9467;

// Property handlers (21, and 1 and 4) and the page hooks.
int BtnRegisterEditing();
GRParam BtnLinkProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam BtnMarkProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);

// The link id an object fills (property 21), or -1.
int32_t BtnFilledLink(const GRObject* object);
// Gives an object property 21 with the link id and its present position.
void BtnSetFilledLink(GRObject* object, int32_t linkId);

// Pages that take their placeholders from the page: the normal pages of a
// master, the masters of a page of list 2; none for other pages.
std::vector<PrsPage*> BtnDependentPages(PrsPage* page);
using BtnVisitProc = void (*)(GRObject* object, void* data);
// Every copy (attribute 141) / filler (property 21) of the link id on the
// context's dependent pages; the number visited.
int BtnForEachCopy(GRContext* context, GRObject* button, int32_t linkId, BtnVisitProc proc, void* data);
int BtnForEachFiller(GRContext* context, GRObject* button, int32_t linkId, BtnVisitProc proc, void* data);

// Fits an object into a rectangle by its class.
void BtnFitObject(GRObject* object, const GRRect* rect);
// Fits an object into the button's place by the place handler of its action.
void BtnPlaceObject(GRObject* button, GRObject* object, GRParam flags);
// The button's content fitted again into its lower middle.
void BtnFitContent(GRObject* button);
// Makes the object the button's content, fitted into its lower middle.
void BtnSetContent(GRContext* context, GRObject* button, GRObject* object);
// A filler placed again after its placeholder changed.
void BtnRefill(GRObject* placeholder, GRObject* object, GRParam flags);
// A new page copy takes the old copy's edited text, content and attachment.
void BtnInheritState(PrsPage* page, GRObject* newCopy, GRObject* oldCopy);
// The action from the button's text (legacy conversion); 1 when it matched.
int BtnMatchLabel(GRObject* button, BtnData* data);
void BtnConvertLegacy(PrsPage* page);
// New free ids for the page's link ids, from the target's list.
void BtnRenumberLinks(PrsPage* page, PrsPage* target);
// Performing a button (a click or typing into it): the object that takes
// the typed text, or null. Content comes out in the button's place; a text
// placeholder becomes a text block; the other actions tell the owner.
inline constexpr UINT WMU_OWNERSTEP = 1237;
inline constexpr UINT WMU_OWNERGOTO = 1238;
GRObject* BtnActivate(GRObject* button, BtnData* data, PrsDoc* doc);
// The object takes the button's place: link, group and stacking.
void BtnReplaceBy(GRObject* button, GRObject* object);
// The object goes into the place of the context's button of the link id,
// or, without one, simply takes the link id.
void BtnPutInPlace(GRContext* context, GRObject* object, int32_t linkId);
// Editor helpers of the page's buttons.
void BtnDeleteFilledPlaceholders(PrsPage* page);
int BtnPlaceholderNumber(GRObject* button); // 1-based among its kind, 0 none
void BtnFixPushButtons(GRContext* context);   // action 9 is not resizable
void BtnClearBarFlags(PrsPage* page);
void BtnRemoveContent(GRObject* button);
GRObject* BtnGetContent(GRObject* button);
int BtnGetRedirect(GRObject* button);
void BtnSetRedirect(GRObject* button, int on);
void BtnEditContent(GRObject* button);
// Deselects everything, selects the button alone with its handles and
// tells the owner (code 11) its action.
void BtnSelectAndNotify(GRObject* button);
// Hidden copies of the placeholder come back behind the object's old place.
void BtnRestorePlaceholder(GRContext* context, GRObject* object, int32_t linkId);
