/*
 * Turns the show settings of a page's objects into the list of build steps that the show plays one
 * by one. ShowBuildObjects picks and orders the objects, ShowBuildList counts the steps and lays
 * them out in one array owned by the show, and ShowBuildInitItem fills each entry.
 * ShowArmBuildStep later starts the trigger of a single entry and records the outcome in stepHold.
 * The list is made for the show's current page, so currentPage has to be set before ShowBuildList
 * runs.
 */
#include "show/object_builds.h"

#include "show/build_images.h"
#include "show/click_actions.h"
#include "show/show_internal.h"

#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "media/media_item.h"
#include "media/media_object.h"
#include "presentation/pages.h"

#include <algorithm>

using namespace show_detail;

ShowObjSettings* ShowBuildSettings(GRObject* object) {
    // Only a noBuild of exactly 1 rules an object out here; other values pass and are copied into
    // the item.
    ShowObjSettings* s = ShowSettingsOf(object);
    return s && s->noBuild != 1 && s->buildEffect != 0 ? s : nullptr;
}

ShowObjSettings* ShowBuildSettingsNoButton(GRObject* object) {
    return object && object->classId != GR_CLASS_BUTTON ? ShowBuildSettings(object) : nullptr;
}

std::vector<GRObject*> ShowBuildObjects(PrsPage* page) {
    std::vector<GRObject*> out;
    for (GRObject* o : ShowClickObjects(page))
        if (ShowBuildSettingsNoButton(o))
            out.push_back(o);
    // Equal orders keep the page walk's order.
    std::stable_sort(out.begin(), out.end(), [](GRObject* a, GRObject* b) {
        // Both settings pointers are non-null here because the loop above kept only objects that
        // have settings.
        return ShowSettingsOf(a)->buildOrder < ShowSettingsOf(b)->buildOrder;
    });
    return out;
}

GRObject* ShowNthBuildObject(PrsPage* page, int n, ShowObjSettings** settings) {
    // The ordered list is made anew on each call, so n counts objects from 0 in build order, not
    // text units.
    std::vector<GRObject*> all = ShowBuildObjects(page);
    GRObject* o = n >= 0 && size_t(n) < all.size() ? all[size_t(n)] : nullptr;
    if (settings)
        *settings = o ? ShowSettingsOf(o) : nullptr;
    return o;
}

int ShowContextHasBuildObjects(const GRContext* context) {
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next)
        if (ShowBuildSettingsNoButton(o))
            return 1;
    return 0;
}

void ShowFreeBuildList(ShowObj* show) {
    delete[] show->builds;
    show->builds = nullptr;
    show->buildCount = 0;
}

namespace {

// A timed show runs its builds at once.
void timedShow(const ShowObj* show, ShowBuildItem* item) {
    if (show->timed) {
        item->waitsForClick = 0;
        item->delayMs = 0;
    }
}

} // namespace

void ShowBuildInitItem(ShowObj* show, GRObject* object, const ShowObjSettings* s, ShowBuildItem* item,
                       int unit) {
    *item = ShowBuildItem{};
    item->object = object;
    // Kept in 32 bits: a delay of minutes is waited in full.
    long long ms = (long long)s->buildDelay * 1000;
    // Seconds become milliseconds in 64 bits before the clamp, so the product cannot wrap: 70
    // gives 70000, while 3000000 is cut to INT32_MAX.
    item->delayMs = int32_t(std::clamp<long long>(ms, INT32_MIN, INT32_MAX));
    item->waitsForClick = s->buildWaitsForClick;
    item->noBuild = s->noBuild;
    item->unit = int16_t(unit);
    item->rect = s->clickRect;
    item->logicalRect = s->logicalRect;
    if (ShowIsMovieObject(object)) {
        // A movie builds by playing, in the show window when it asks to.
        item->kind = 1;
        MediaItem* movie = MediaObjGetItem(object);
        item->movieInWindow = int32_t(MediaItemGetProp(movie, MEDIA_PROP_END_MODE));
        if (item->movieInWindow)
            MediaItemSetProp(movie, MEDIA_PROP_LAST_FRAME_WINDOW, reinterpret_cast<intptr_t>(show->window));
        // The movie branch leaves early with effect and sound still empty, so the timed-show
        // override has to be applied here as well as at the end.
        timedShow(show, item);
        return;
    }
    item->effect = s->buildEffect;
    item->sound = show->noBuildSounds ? nullptr : s->buildSound;
    item->soundToEnd = item->sound ? int32_t(MediaItemGetProp(item->sound, MEDIA_PROP_WAIT)) : 0;
    GRRect unitRect{};
    // Units count from 1; unit 0 stands for the whole object and keeps the rectangles copied from
    // the settings.
    if (s->textBuild != 0 && unit > 0 && TransBuildUnitRect(object, unit, &unitRect)) {
        // A unit spans the object's whole width.
        GRRect bounds{};
        GRGetBounds(object, &bounds);
        unitRect.left = bounds.left;
        unitRect.right = bounds.right;
        item->kind = 2;
        item->rect = TransBuildMapRect(show, unitRect);
        // Mapping back from the pixel rectangle keeps logicalRect in step with the rounded pixels
        // that are revealed.
        GRRect l = TransBuildUnmapRect(show, item->rect);
        item->logicalRect = RECT{l.left, l.top, l.right, l.bottom};
    } else if (s->textBuild != 0 && unit > 0) {
        item->kind = 2; // a unit that is not there reveals nothing
        item->rect = RECT{};
    }
    timedShow(show, item);
}

int ShowBuildList(ShowObj* show) {
    ShowFreeBuildList(show);
    PrsPage* page = ShowGetCurrentPage(show);
    std::vector<GRObject*> order = ShowBuildObjects(page);
    // The count must match the filling loop below entry for entry: one plain object and one text
    // object of 3 units give 4 items.
    size_t count = 0;
    for (GRObject* o : order)
        count += ShowSettingsOf(o)->textBuild != 0 ? size_t(TransBuildCountUnits(o)) : 1;
    if (count == 0)
        return 1;
    // buildCount is 16 bits wide, so a longer list is refused rather than cut.
    if (count > 0xFFFF)
        return 0;
    auto* items = new (std::nothrow) ShowBuildItem[count];
    if (items == nullptr)
        return 0;
    size_t n = 0;
    for (GRObject* o : order) {
        ShowObjSettings* s = ShowSettingsOf(o);
        if (s->textBuild == 0) {
            ShowBuildInitItem(show, o, s, &items[n++], 0);
            continue;
        }
        for (int unit = 1, units = TransBuildCountUnits(o); unit <= units; ++unit)
            ShowBuildInitItem(show, o, s, &items[n++], unit);
    }
    show->builds = items;
    show->buildCount = uint16_t(count);
    return 1;
}

void ShowHideBuildObjects(PrsPage* page, int hide) {
    for (GRObject* o : ShowClickObjects(page)) {
        if (!ShowBuildSettingsNoButton(o))
            continue;
        if (hide)
            o->capability = BYTE(o->capability & ~GR_CAP_VISIBLE);
        else
            o->capability = BYTE(o->capability | GR_CAP_VISIBLE);
    }
}

void ShowArmBuildStep(ShowObj* show, ShowBuildItem* item) {
    if (item->waitsForClick)
        return;
    if (item->delayMs <= 0) {
        show->stepHold = 2;
        PostMessageA(show->window, WM_TIMER, SHOW_TIMER_BUILD, 0);
        item->delayMs = -1;
        return;
    }
    // A timer that could not be set leaves stepHold at 0, so the step is not marked as held.
    show->stepHold = SetShowTimer(show->window, SHOW_TIMER_BUILD, UINT(item->delayMs)) ? 2 : 0;
}
