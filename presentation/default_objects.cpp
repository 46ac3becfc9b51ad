// Default objects: finding the sample of a class, giving new objects their
// defaults, making an object's look the default, and the samples of a new
// presentation.
#include "presentation/default_objects.h"

#include "presentation/style_links.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"
#include "text/objects/text_objects.h"

#include <cstring>

namespace {

constexpr WORD kClassCurve = 13;
constexpr WORD kClassButton = 30;
constexpr WORD kClassConnector = 31;
constexpr WORD kClassTextShape = 32;
constexpr WORD kAttrArrows = 16;
constexpr WORD kAttrNoText = 42;
constexpr WORD kAttrFont = 300;
constexpr PrefId kOutlineMasterPref = 89;
constexpr GRParam kRestyleButton = 32;

// The result starts at 0, so a curve whose attribute cannot be read counts as open.
int32_t closedOf(GRObject* o) {
    int32_t closed = 0;
    GRGetAttr(o, DEF_ATTR_CLOSED, &closed);
    return closed;
}

// The page's objects, back to front, without its master object.
template <class F> GRObject* firstOf(PrsDoc* doc, F&& matches) {
    // A null document is passed on as a null page, so doc is not dereferenced here and the public
    // lookups need no check of their own. The first match wins, so with two samples of one kind
    // the one further back is used.
    for (GRObject* o : PrsPageObjects(doc ? doc->defaultsPage : nullptr))
        if (matches(o))
            return o;
    return nullptr;
}

// The sample a class uses when it has none of its own.
GRObject* stand_in(PrsDoc* doc, WORD classId) {
    // Used for reading through DefGetAttr only. DefApply has its own fallback because it must also
    // know whether the sample is the class's own. The result can still be null when the sample
    // standing in is missing too.
    if (classId == kClassButton || classId == kClassTextShape)
        return DefTextSample(doc);
    if (classId == kClassConnector)
        return DefFindSampleOf(doc, kClassCurve, 0);
    return nullptr;
}

} // namespace

// closed is compared as a truth value and matters for curves only: for class 13, any nonzero
// argument matches any nonzero attribute, while for other classes the argument is ignored.
GRObject* DefFindSampleOf(PrsDoc* doc, WORD classId, int closed) {
    return firstOf(doc, [&](GRObject* o) {
        return o->classId == classId && (classId != kClassCurve || (closedOf(o) != 0) == (closed != 0));
    });
}

// The object serves only as a key: its class and, for a curve, its current closed attribute. A
// caller that wants the other curve sample has to change that attribute first.
GRObject* DefFindSample(PrsDoc* doc, GRObject* object) {
    if (!object)
        return nullptr;
    return DefFindSampleOf(doc, object->classId,
                           object->classId == kClassCurve ? closedOf(object) : 0);
}

GRObject* DefTextSample(PrsDoc* doc) {
    return firstOf(doc, [](GRObject* o) { return o->classId == GR_CLASS_TEXTBLOCK; });
}

int32_t DefGetAttr(PrsDoc* doc, WORD classId, int closed, WORD id) {
    GRObject* sample = DefFindSampleOf(doc, classId, closed);
    if (!sample)
        sample = stand_in(doc, classId);
    int32_t v = 0;
    if (sample)
        GRGetAttr(sample, id, &v);
    return v;
}

int DefApply(PrsDoc* doc, GRObject* object, int lineKind) {
    if (!doc || !object)
        return 0;
    // This must come before the lookup, because DefFindSample reads the attribute to choose
    // between the two curve samples. Kind 0 sets 1 and finds the closed sample; kinds 1 and 2 set
    // 0 and find the open one.
    if (object->classId == kClassCurve)
        GRSetAttr(object, DEF_ATTR_CLOSED, lineKind == 0 ? 1 : 0);
    GRObject* sample = DefFindSample(doc, object);
    // Remembered before the text sample may step in, since below only a sample of the object's own
    // class may hand on its style link.
    const bool own = sample != nullptr;
    if (!sample && (object->classId == kClassButton || object->classId == kClassTextShape))
        sample = DefTextSample(doc);
    if (!sample)
        return 0;
    // Cleared ahead of the copy, so if the sample's attributes include this one, the sample's
    // value wins.
    if (object->classId != GR_CLASS_TEXTBLOCK)
        GRSetAttr(object, kAttrNoText, 0);
    StyCopyAttrs(object, sample, 1);
    if (own && StyOf(sample))
        StyCopyLink(object, sample);
    // Set after the copy so that the line kind overrides what the sample brought: kind 1 gives 0,
    // kind 2 gives 1. A closed curve, kind 0, is left as the copy made it.
    if (object->classId == kClassCurve && lineKind != 0)
        GRSetAttr(object, kAttrArrows, lineKind > 1 ? 1 : 0);
    // These steps follow the copy because they work on the finished look; run earlier, the copied
    // attributes could undo them.
    if (object->classId == kClassTextShape)
        TBShapeSetDefaults(object);
    else if (object->classId == kClassButton)
        GRRestyled(object, kRestyleButton);
    return 1;
}

int DefTakeFrom(PrsDoc* doc, GRObject* object) {
    // There is no fallback to the text sample here, so a button without a sample of its own
    // returns 0 and cannot change the look of all text.
    GRObject* sample = DefFindSample(doc, object);
    if (!sample)
        return 0;
    StyAttrList list;
    // The list is freed only when it was obtained. Failing to get it does not stop the style link
    // below from being moved over.
    if (StyGetAttrList(object, 1, &list)) {
        GRSetAttrs(sample, list.count, 1, list.ids, list.values);
        StyFreeAttrList(&list);
    }
    // The sample's former link is dropped before the object's is copied, so the old style does not
    // linger on the sample beside the new look.
    StyRemoveLink(sample);
    StyCopyLink(sample, object);
    PrsPageSetFlags(doc->defaultsPage, PRS_PAGE_SAVED, 1);
    return 1;
}

void DefCopyAttr(PrsDoc* doc, GRObject* object, WORD id) {
    GRObject* sample = DefFindSample(doc, object);
    int32_t v = 0;
    // The object is written only when the sample exists and the read succeeds; otherwise it keeps
    // its own value instead of receiving the 0 that v starts with.
    if (sample && GRGetAttr(sample, id, &v))
        GRSetAttr(object, id, v);
}

void DefCopyColors(PrsDoc* doc, GRObject* object) {
    for (WORD id : {WORD(1), WORD(9), WORD(10)})
        DefCopyAttr(doc, object, id);
}

int32_t DefTextFont(PrsDoc* doc) {
    GRObject* text = DefTextSample(doc);
    WORD id = kAttrFont;
    int32_t v = 0;
    if (text)
        GRGetAttrs(text, 1, 0, &id, &v);
    return v;
}

void DefFontsFromMaster(PrsDoc* doc) {
    GRObject* text = DefTextSample(doc);
    // A text sample that has a style is left alone, so fonts set here do not override those
    // belonging to its style.
    if (!text || StyOf(text))
        return;
    const char* wanted = PrefGetString(kOutlineMasterPref);
    if (!wanted || !*wanted)
        return;
    // Pages are numbered from 1 and the loop ends at the first number without a page. A master
    // with the right name but no objects, or no button, does not end the search; a later one of
    // the same name may still serve.
    for (int i = 1; PrsPage* master = PrsPageNthPage(doc->lists[PRS_LIST_MASTERS], i); ++i) {
        if (std::strcmp(PrsPageGetDisplayName(master), wanted) != 0 || !master->objects)
            continue;
        for (GRObject* o = GRBackObject(master->objects); o; o = o->prev) {
            if (o->classId != kClassButton)
                continue;
            // Level d + 1 of the font is list id 300 + d.
            WORD ids[5];
            int32_t fonts[5] = {};
            // For example, d = 2 asks for id 302, the third level.
            for (WORD d = 0; d < 5; ++d)
                ids[d] = WORD(kAttrFont + d);
            GRGetAttrs(o, 5, 0, ids, fonts);
            // The ids are tested after the call because GRGetAttrs gets them as a writable array.
            // The id to set is therefore computed afresh from d, not taken from ids[d].
            for (WORD d = 0; d < 5; ++d)
                if (ids[d] != 1000) {
                    WORD id = WORD(kAttrFont + d);
                    GRSetAttrs(text, 1, 0, &id, &fonts[d]);
                }
            // The first button settles it, even if none of its five levels was copied.
            return;
        }
    }
}

// Existing samples are not looked for, so this belongs on a fresh defaults page; a second call
// would add another five.
int DefMakeSamples(PrsDoc* doc) {
    PrsPage* page = doc ? doc->defaultsPage : nullptr;
    if (!page || !page->objects)
        return 0;
    GRContext* c = page->objects;
    const GRRect box{0, 1000, 2000, 0};
    const GRPoint open[] = {{400, 400}, {600, 600}, {1000, 0}};
    const GRPoint closed[] = {{500, 600}, {700, 100}, {850, 600}, {500, 900}, {50, 500}};
    GRObject* shape = GRShapeCreate(c, &box, nullptr);
    GRObject* openCurve = GRCurveCreate(c, GR_CURVE_POLYLINE, GRPoint{0, 1000}, 3, open, nullptr, nullptr);
    GRObject* closedCurve =
        GRCurveCreate(c, GR_CURVE_POLYLINE, GRPoint{50, 500}, 5, closed, nullptr, nullptr);
    GRObject* text = TBCreate(c, &box, nullptr);
    GRObject* ellipse = GRCreateObject(c, GR_CLASS_ELLIPSE, reinterpret_cast<GRParam>(&box), 0);
    // Index 0 marks an object that is not yet in the page's list. The check keeps one that its
    // creator already inserted from going in twice, and a failed creation is skipped without
    // stopping the rest.
    for (GRObject* o : {shape, openCurve, closedCurve, text, ellipse})
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(c, o);
    // Both curves get the attribute explicitly, because it is all that tells the two samples apart
    // in DefFindSampleOf.
    if (openCurve)
        GRSetAttr(openCurve, DEF_ATTR_CLOSED, 0);
    if (closedCurve)
        GRSetAttr(closedCurve, DEF_ATTR_CLOSED, 1);
    // On failure the samples that were made stay on the page; 0 only reports that the set is
    // incomplete.
    return shape && openCurve && closedCurve && text && ellipse ? 1 : 0;
}

// Works on samples found by lookup, so it has to run after DefMakeSamples; a missing sample is
// skipped silently.
void DefSetSampleAttrs(PrsDoc* doc) {
    if (GRObject* curve = DefFindSampleOf(doc, kClassCurve, 0))
        GRSetAttr(curve, 1, 290);
    GRObject* text = DefTextSample(doc);
    if (!text)
        return;
    const WORD ids[] = {1, 5, 9, 10, 13};
    const int32_t values[] = {283, 8, 261, 263, 15};
    for (size_t i = 0; i < 5; ++i)
        GRSetAttr(text, ids[i], values[i]);
    const char* label = ErrGetTableStr(2, 306);
    // The text travels as a pointer cast to GRParam. A missing table string becomes an empty one,
    // so no null pointer is passed.
    GRSetAttr(text, 170, reinterpret_cast<GRParam>(label ? label : ""));
}
