/*
 * Keeps one settings record per object as a property, answers and changes it by kind number, and
 * converts it to and from three stored layouts. ShowSettingsProc takes the property messages and
 * hands reads, writes, frees and copies to the functions below it. The readers decode bytes into a
 * local record, pick up the media items that may follow, and pass the result to
 * ShowSettingsAttach, the one place that puts a record on an object. It clones the media items, so
 * a record owns its two items and the source keeps its own. ShowSettingsGet, ShowSettingsSet and
 * the media calls also take the selection group and then work through its selected objects.
 * Getters can write: an empty name or a zero placement is filled in when asked for.
 */
#include "show/show_settings.h"

#include "show/show_internal.h"

#include "media/media_item.h"
#include "objects/core/property_lists.h"
#include "presentation/pages.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/record_stream.h"
#include "shell/registry_paths.h"

#include <cstdio>
#include <cstring>
#include <vector>

using show_detail::TableText;

namespace {

// Low byte first, one byte at a time, so the layout does not depend on the machine and odd offsets
// such as 369 in the old record work. 325 (0x0145) is stored as 45 01.
void put16(BYTE* p, int v) {
    p[0] = BYTE(v & 0xFF);
    p[1] = BYTE((v >> 8) & 0xFF);
}
// Low half first, then the high half. 100000 (0x000186A0) becomes A0 86 01 00; the unsigned shift
// keeps a negative value's bits as they are.
void put32(BYTE* p, int32_t v) {
    put16(p, int16_t(v & 0xFFFF));
    put16(p + 2, int16_t((uint32_t(v) >> 16) & 0xFFFF));
}
int16_t get16(const BYTE* p) {
    return int16_t(p[0] | (p[1] << 8));
}
// The low half goes through uint16_t so that its sign does not spread into the high half. For A0
// 86 01 00 get16 gives -31072 for the low half; widened with its sign it would swamp the 1 above
// it, while as 0x86A0 it joins to 100000.
int32_t get32(const BYTE* p) {
    return int32_t(uint32_t(uint16_t(get16(p))) | (uint32_t(uint16_t(get16(p + 2))) << 16));
}

// Copies a zero-terminated text of at most size - 1 bytes, cut at the end
// of the source bytes when they hold no zero.
void copyText(char* dest, size_t size, const BYTE* src, size_t available) {
    // The test on n + 1 keeps one byte for the closing zero, so size must be at least 1. A text of
    // 200 characters for an 81-byte field stops at n = 80 and the zero goes into byte 80. The
    // bounds are tested before src[n] is read, so a source with available 0 is not touched.
    size_t n = 0;
    while (n + 1 < size && n < available && src[n] != 0)
        ++n;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// The selection group is an object by type but stands for the selected objects of its context, so
// it is told apart by class before settings are looked up.
bool isSelection(const GRObject* object) {
    return object && object->classId == GR_CLASS_SELGROUP;
}

// The selected objects of the selection group's context, back-most first.
std::vector<GRObject*> selectedObjects(const GRObject* group) {
    // A copy of the pointers, so callers can change settings while they walk the result. Inserting
    // at the front turns the order of the next links around. A group without a context gives an
    // empty list, which callers treat as nothing selected.
    std::vector<GRObject*> out;
    if (!group->context)
        return out;
    for (GRObject* o = group->context->head; o; o = o->next)
        if (o->state & GR_STATE_SELECTED)
            out.insert(out.begin(), o);
    return out;
}

// Pairs each text kind with its buffer and that buffer's full size, zero included. For other kinds
// the result is null and size is left unset, so callers must pass one of the three text kinds.
char* textField(ShowObjSettings* s, int kind, size_t* size) {
    switch (kind) {
    case SS_NAME:
        *size = sizeof s->name;
        return s->name;
    case SS_TARGET:
        *size = sizeof s->targetPage;
        return s->targetPage;
    case SS_COMMAND:
        *size = sizeof s->command;
        return s->command;
    default:
        return nullptr;
    }
}

// The object being named is counted too once its property is set, so the first object in a context
// to get settings is numbered 1.
int countWithSettings(const GRContext* context) {
    int n = 0;
    for (const GRObject* o = context ? context->head : nullptr; o; o = o->next)
        if (GRPropHas(o, GR_PROP_SHOW_SETTINGS))
            ++n;
    return n;
}

// Answers for a single object. Pointers in the result, for texts and media alike, refer to the
// record's own data: they are not copies, and they end when the record is freed or replaced.
GRParam getOne(GRObject* object, int kind) {
    ShowObjSettings* s = ShowSettingsOf(object);
    // Without a record the answers match an object that does nothing: 255 is no click action, and
    // 0 serves as no build, no text and no media.
    if (s == nullptr)
        return kind == SS_CLICK_ACTION ? 255 : 0;
    switch (kind) {
    case SS_CLICK_ACTION:
        return s->clickAction;
    case SS_NAME:
        // The default is stored in the record, so later calls return the same name even when the
        // number of objects with settings has changed, and it is saved with the object.
        if (s->name[0] == '\0') {
            // A default name once asked for: "<string> <n>" by the settings in the context.
            std::snprintf(s->name, sizeof s->name, "%s%d", TableText(23, 298, "Object "),
                          countWithSettings(object->context));
        }
        return reinterpret_cast<GRParam>(s->name);
    case SS_TARGET:
        return reinterpret_cast<GRParam>(s->targetPage);
    case SS_COMMAND:
        return reinterpret_cast<GRParam>(s->command);
    case SS_CLICK_MEDIA:
        return reinterpret_cast<GRParam>(s->clickMedia);
    case SS_BUILD_ORDER:
        return s->buildOrder;
    case SS_BUILD_EFFECT:
        // A build that is turned off reports effect 0 while the field keeps its value, so turning
        // builds on again brings the former effect back.
        return s->noBuild ? 0 : s->buildEffect;
    case SS_BUILD_SOUND:
        return reinterpret_cast<GRParam>(s->buildSound);
    case SS_WAITS_CLICK:
        return s->buildWaitsForClick;
    case SS_BUILD_DELAY:
        return s->buildDelay;
    case SS_TEXT_BUILD:
        return s->textBuild;
    case SS_BUILDS:
        return s->noBuild != 1 && s->buildEffect != 0 ? 1 : 0;
    case SS_DIM:
        // The high byte of textBuild. The cast to unsigned comes before the shift so that a set
        // top bit is not carried down: 0x0101 gives 1.
        return (uint16_t(s->textBuild) >> 8) & 0xFF;
    case SS_PLACEMENT:
        // Placement 0 means not chosen yet. It becomes 1 in the record itself, so a save after
        // this call writes 1.
        if (s->mediaPlacement == 0)
            s->mediaPlacement = 1;
        return s->mediaPlacement;
    case SS_DESCRIBE:
        return reinterpret_cast<GRParam>(ShowSettingsDescribe(object, s->clickAction));
    case SS_TUTOR_ROLE:
        return s->tutorRole;
    default:
        return 0;
    }
}

// The items that follow the settings' records, when their flags say so; a
// flag without its record leaves the item empty.
int readMedia(GRObject* object, IOStream* stream, ShowObjSettings* settings, bool clickFlag,
              bool soundFlag) {
    // Takes over the local record of a reader: fills in its media items, attaches a copy to the
    // object and destroys the items read. The caller must not use the item pointers afterwards.
    int result = 0;
    settings->clickMedia = nullptr;
    settings->buildSound = nullptr;
    const struct {
        bool flag;
        MediaItem** item;
    } items[] = {{clickFlag, &settings->clickMedia}, {soundFlag, &settings->buildSound}};
    // Both items are stored under the same record type, so only the flags and the fixed order,
    // click media before build sound, tell which is which. With the click flag off and the sound
    // flag on, the first media record goes to buildSound. The type is looked at before anything is
    // consumed, so a record of another type stays in the stream for the next reader.
    for (const auto& it : items) {
        WORD type = 0;
        if (!it.flag || IOGetRecType(stream, &type) != 0 || type != SS_REC_MEDIA)
            continue;
        result = MediaItemRead(stream, it.item);
    }
    // ShowSettingsAttach clones both items, so the ones read here are still owned by this function
    // and are destroyed whether or not the attach worked.
    ShowObjSettings* attached = ShowSettingsAttach(settings, object);
    MediaItemDestroy(settings->clickMedia);
    MediaItemDestroy(settings->buildSound);
    if (attached == nullptr)
        return SHOW_ERR_NO_MEMORY;
    return result;
}

// The order must match readMedia, click media first. Null items write nothing, and the flags in
// the record written before already say so. The first error ends the writing.
int writeMedia(const ShowObjSettings* s, IOStream* stream) {
    for (MediaItem* item : {s->clickMedia, s->buildSound})
        if (item)
            if (int err = MediaItemWrite(item, stream))
                return err;
    return 0;
}

// Copies at most size bytes and does not clear the rest, so callers pass a zeroed buffer: a
// shorter record then reads as zeros in its missing fields, and the excess of a longer one is
// dropped.
int readWhole(IOStream* stream, BYTE* buffer, size_t size) {
    WORD length = 0;
    BYTE* data = nullptr;
    if (int err = IOReadRec(stream, &length, &data))
        return err;
    if (data)
        std::memcpy(buffer, data, length < size ? length : size);
    return 0;
}

} // namespace

int ShowSettingsRegister() {
    return GRRegisterProperty(GR_PROP_SHOW_SETTINGS, ShowSettingsProc);
}

// The selection group has no record of its own and gives null here, which is why the public
// accessors test for it before they come to this call. The pointer refers to the live record, so
// changes through it take effect at once.
ShowObjSettings* ShowSettingsOf(const GRObject* object) {
    if (object == nullptr || isSelection(object) || !GRPropHas(object, GR_PROP_SHOW_SETTINGS))
        return nullptr;
    return reinterpret_cast<ShowObjSettings*>(GRPropGet(object, GR_PROP_SHOW_SETTINGS));
}

GRParam ShowSettingsProc(UINT message, GRContext*, GRObject* object, GRParam p1, GRParam) {
    // The meaning of p1 depends on the message: a stream for read and write, a target object for
    // the copies, a counter for the link count. This cast is only used in the stream cases.
    auto* stream = reinterpret_cast<IOStream*>(p1);
    switch (message) {
    case GRM_READ: {
        // The record type chooses the layout. A record of any other type is left unread and 0 is
        // returned, so an object without settings does not disturb the records after it.
        WORD type = 0;
        if (IOGetRecType(stream, &type) != 0)
            return 0;
        if (type == SS_REC_OLD)
            return ShowSettingsReadOld(object, stream);
        if (type == SS_REC_SETTINGS)
            return ShowSettingsRead(object, stream);
        if (type == SS_REC_390)
            return ShowSettingsRead390(object, stream);
        return 0;
    }
    case GRM_WRITE:
        return ShowSettingsWrite(object, stream);
    case GRM_FREEDATA:
        ShowSettingsFree(object);
        return 0;
    case GRM_COPYPROP: {
        auto* clone = reinterpret_cast<GRObject*>(p1);
        // Settings already on the clone are kept. When the source has none, ShowSettingsAttach
        // gets null and returns before it changes anything.
        if (clone && !GRPropHas(clone, GR_PROP_SHOW_SETTINGS))
            ShowSettingsAttach(ShowSettingsOf(object), clone);
        return 0;
    }
    case 138:
        // Unlike the copy above, this replaces settings the target already has, since
        // ShowSettingsAttach removes the old property first.
        if (auto* target = reinterpret_cast<GRObject*>(p1))
            ShowSettingsAttach(ShowSettingsOf(object), target);
        return 0;
    case GRM_EMBEDLINKS:
    case GRM_COUNTLINKS:
        if (ShowObjSettings* s = ShowSettingsOf(object))
            for (MediaItem* item : {s->clickMedia, s->buildSound}) {
                // Both messages concern linked items only, so empty slots and embedded items are
                // passed over. Embedding marks the item, and a later count therefore no longer
                // includes it. A null counter is tolerated.
                if (!item || MediaItemGetProp(item, MEDIA_PROP_EMBEDDED))
                    continue;
                if (message == GRM_EMBEDLINKS)
                    MediaItemSetProp(item, MEDIA_PROP_EMBEDDED, 1);
                else if (auto* counter = reinterpret_cast<int32_t*>(p1))
                    ++*counter;
            }
        return 0;
    default:
        return 0;
    }
}

ShowObjSettings* ShowSettingsAttach(const ShowObjSettings* settings, GRObject* object) {
    if (settings == nullptr || object == nullptr)
        return nullptr;
    // Copied and cloned first: the source may be the record being replaced.
    ShowObjSettings copy = *settings;
    // The plain copy above shares the item pointers with the source. They are replaced by clones
    // before GRPropRemove, because removing the property can free the source's items when source
    // and target are the same record.
    copy.clickMedia = MediaItemClone(settings->clickMedia);
    copy.buildSound = MediaItemClone(settings->buildSound);
    GRPropRemove(object, GR_PROP_SHOW_SETTINGS);
    auto* s = static_cast<ShowObjSettings*>(MMAlloc(sizeof(ShowObjSettings), 1));
    if (s)
        GRPropSet(object, GR_PROP_SHOW_SETTINGS, reinterpret_cast<GRParam>(s));
    // The value is taken as stored only if the property is there afterwards. On failure the new
    // block and both clones are given up; the object's former settings are already gone by then,
    // so it ends with none.
    if (s == nullptr || !GRPropHas(object, GR_PROP_SHOW_SETTINGS)) {
        MMFree(s);
        MediaItemDestroy(copy.clickMedia);
        MediaItemDestroy(copy.buildSound);
        return nullptr;
    }
    *s = copy;
    GRPropSetHandler(object, GR_PROP_SHOW_SETTINGS, ShowSettingsProc);
    // Called for its side effect: it fills an empty name. It has to follow GRPropSet so that the
    // object counts itself in the number.
    getOne(object, SS_NAME);
    return s;
}

// Gives the object a record with no click action and no build. The name does not stay empty, since
// ShowSettingsAttach fills in the default one.
ShowObjSettings* ShowSettingsCreate(GRObject* object) {
    ShowObjSettings empty;
    empty.clickAction = 255;
    empty.buildEffect = 0;
    return ShowSettingsAttach(&empty, object);
}

void ShowSettingsFree(GRObject* object) {
    // Works on the property entry rather than through ShowSettingsOf, because the stored value has
    // to be reset as well. With the value at 0 a second call returns early instead of freeing the
    // record and its items twice.
    GRPropEntry* e = GRPropFind(object, GR_PROP_SHOW_SETTINGS);
    if (e == nullptr || e->value == 0)
        return;
    auto* s = reinterpret_cast<ShowObjSettings*>(e->value);
    MediaItemDestroy(s->clickMedia);
    MediaItemDestroy(s->buildSound);
    MMFree(s);
    e->value = 0;
}

GRParam ShowSettingsGet(GRObject* object, int kind) {
    if (object == nullptr)
        return 0;
    if (isSelection(object)) {
        // The common value of the selected objects, or 0 when they differ or none is selected. 0
        // is also a valid value of some kinds: click action 0 is the next page, so the caller
        // cannot tell the two apart. Text kinds yield addresses, which differ between objects even
        // for equal texts; ShowSettingsGetText compares the characters instead.
        GRParam common = 0;
        bool first = true;
        for (GRObject* o : selectedObjects(object)) {
            GRParam v = getOne(o, kind);
            if (!first && v != common)
                return 0;
            common = v;
            first = false;
        }
        return common;
    }
    return getOne(object, kind);
}

int ShowSettingsSet(GRObject* object, int kind, GRParam value) {
    if (object == nullptr)
        return 0;
    // Applied to each selected object by recursion. The result is 0 even though the values were
    // set; 1 is returned only for a single object.
    if (isSelection(object)) {
        for (GRObject* o : selectedObjects(object))
            ShowSettingsSet(o, kind, value);
        return 0;
    }
    ShowObjSettings* s = ShowSettingsOf(object);
    // Setting any kind creates the record when the object has none, so the call can also give the
    // object a default name.
    if (s == nullptr && (s = ShowSettingsCreate(object)) == nullptr)
        return 0;
    switch (kind) {
    case SS_NAME:
    case SS_TARGET:
    case SS_COMMAND:
        // A null text leaves the field as it was; an empty one clears it. A longer text is cut to
        // its field, for example 80 characters for the target page.
        if (value) {
            size_t size = 0;
            char* field = textField(s, kind, &size);
            const char* text = reinterpret_cast<const char*>(value);
            copyText(field, size, reinterpret_cast<const BYTE*>(text), std::strlen(text));
        }
        break;
    case SS_CLICK_ACTION:
        s->clickAction = int16_t(value);
        break;
    case SS_CLICK_MEDIA:
        s->clickMedia = reinterpret_cast<MediaItem*>(value);
        break;
    case SS_BUILD_ORDER:
        s->buildOrder = uint16_t(value);
        break;
    case SS_BUILD_EFFECT:
        s->buildEffect = uint16_t(value);
        break;
    case SS_BUILD_SOUND:
        s->buildSound = reinterpret_cast<MediaItem*>(value);
        break;
    case SS_WAITS_CLICK:
        s->buildWaitsForClick = int16_t(value);
        break;
    case SS_BUILD_DELAY:
        s->buildDelay = int32_t(value);
        break;
    case SS_TEXT_BUILD:
        s->textBuild = int16_t(value);
        break;
    case SS_BUILDS:
        // Only the switch is changed when builds go off; effect and order stay for later. Value 1
        // also fills in what a build needs: effect 0 becomes 1, and order 0 becomes the default of
        // the page, 9999 on list 0. Values chosen earlier are not overwritten.
        s->noBuild = value == 0 ? 1 : 0;
        if (value == 1) {
            if (s->buildEffect == 0)
                s->buildEffect = 1;
            if (s->buildOrder == 0)
                s->buildOrder = ShowDefaultBuildOrder(object);
        }
        break;
    case SS_DIM:
        // Replaces the high byte alone, so the text build in the low byte survives: 0x0001 with
        // value 1 becomes 0x0101, and with value 0 it goes back to 0x0001.
        s->textBuild = int16_t((s->textBuild & 0xFF) | ((value & 0xFF) << 8));
        break;
    case SS_PLACEMENT:
        s->mediaPlacement = int16_t(value);
        break;
    case SS_TUTOR_ROLE:
        s->tutorRole = uint16_t(value);
        break;
    default:
        break;
    }
    return 1;
}

const char* ShowSettingsGetText(GRObject* object, int kind) {
    // The range test relies on the three text kinds being the consecutive numbers 2 to 4.
    if (kind < SS_NAME || kind > SS_COMMAND || object == nullptr)
        return nullptr;
    if (isSelection(object)) {
        const char* common = nullptr;
        for (GRObject* o : selectedObjects(object)) {
            const char* t = ShowSettingsGetText(o, kind);
            // One missing or different text makes the whole answer null. An empty selection also
            // gives null.
            if (t == nullptr || (common && std::strcmp(common, t) != 0))
                return nullptr;
            common = t;
        }
        return common;
    }
    // Checked here because getOne returns 0 for an object without settings and would not be told
    // to leave the object alone; the test keeps the answer a plain null.
    if (ShowSettingsOf(object) == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(getOne(object, kind));
}

int ShowSettingsSetText(GRObject* object, int kind, const char* text) {
    if (kind < SS_NAME || kind > SS_COMMAND)
        return 0;
    return ShowSettingsSet(object, kind, reinterpret_cast<GRParam>(text));
}

const char* ShowSettingsDescribe(GRObject* object, int action) {
    ShowObjSettings* s = ShowSettingsOf(object);
    static const char* const kMoves[] = {"Next page", "Previous page", "First page", "Last page"};
    switch (action) {
    case 0:
    case 1:
    case 2:
    case 3: {
        int own = s ? s->clickAction : 0;
        int index = own >= 0 && own <= 3 ? own : action;
        return TableText(2, WORD(353 + own), kMoves[index]);
    }
    case 4:
        return TableText(23, 315, "Last page viewed");
    case 5:
        return TableText(23, 311, "End show");
    case 6:
        return TableText(23, 312, "Pause");
    case 7:
        return TableText(23, 310, "Choose page");
    case 8:
        // Points into the record, so the text changes with the target page. Without settings there
        // is no page to name.
        return s ? s->targetPage : nullptr;
    case 9:
    case 13:
        return s ? PathFindFileName(s->command) : nullptr;
    // Actions without a wording here, among them 10 to 12 and 255, give null, so callers need to
    // test the result.
    default:
        return nullptr;
    }
}

// On lists 1 and 2 a push button gets 4000 more than other objects, which puts the buttons of both
// lists after the other objects of both: 1999, 3999, 5999, 7999. List 0 comes last with 9999 for
// either sort. Other lists give 0, which ShowSettingsSet treats as no order chosen.
uint16_t ShowDefaultBuildOrderFor(int listIndex, bool pushButton) {
    switch (listIndex) {
    case 0:
        return 9999;
    case 1:
        return pushButton ? 7999 : 3999;
    case 2:
        return pushButton ? 5999 : 1999;
    default:
        return 0;
    }
}

uint16_t ShowDefaultBuildOrder(GRObject* object) {
    PrsPage* page = object ? PrsPageOfContext(object->context) : nullptr;
    if (page == nullptr)
        return 0;
    return ShowDefaultBuildOrderFor(PrsPageGetListIndex(page), object->classId == GR_CLASS_BUTTON);
}

// ---- Media links --------------------------------------------------------------------

namespace {

using MediaField = MediaItem* ShowObjSettings::*;

// Takes ownership of item on every path, including those where it cannot be stored, so a caller
// must not use or destroy it afterwards.
void setMedia(GRObject* object, MediaField field, MediaItem* item) {
    if (object == nullptr) {
        MediaItemDestroy(item);
        return;
    }
    if (isSelection(object)) {
        // Each clone passes to the inner call, which owns it from there. The given item serves
        // only as the pattern and is destroyed at the end, also when nothing is selected.
        for (GRObject* o : selectedObjects(object))
            setMedia(o, field, MediaItemClone(item));
        MediaItemDestroy(item);
        return;
    }
    ShowObjSettings* s = ShowSettingsOf(object);
    if (s == nullptr && (s = ShowSettingsCreate(object)) == nullptr) {
        MediaItemDestroy(item); // nowhere to keep it
        return;
    }
    // Setting the item that is already there must not destroy it, or the record would keep a
    // pointer to a freed item.
    if (s->*field != item)
        MediaItemDestroy(s->*field);
    s->*field = item;
}

void clearMedia(GRObject* object, MediaField field) {
    if (isSelection(object)) {
        for (GRObject* o : selectedObjects(object))
            clearMedia(o, field);
        return;
    }
    if (ShowObjSettings* s = ShowSettingsOf(object)) {
        // The pointer is set to null right after the destroy because the record lives on and
        // ShowSettingsFree would otherwise destroy the item again. An object without settings is
        // left without them.
        MediaItemDestroy(s->*field);
        s->*field = nullptr;
    }
}

// The file name of an object's item, for a kind (0 any).
const char* mediaName(GRObject* object, MediaField field, int kind) {
    if (object == nullptr)
        return nullptr;
    if (isSelection(object)) {
        const char* common = nullptr;
        for (GRObject* o : selectedObjects(object)) {
            const char* n = mediaName(o, field, kind);
            if (n == nullptr || (common && std::strcmp(common, n) != 0))
                return nullptr;
            common = n;
        }
        return common;
    }
    ShowObjSettings* s = ShowSettingsOf(object);
    MediaItem* item = s ? s->*field : nullptr;
    // A kind of 0 skips the kind test. An item of another kind counts as no item, so over a
    // selection one movie among sounds makes the sound name null.
    if (!item || (kind && MediaItemGetProp(item, MEDIA_PROP_KIND) != kind))
        return nullptr;
    return reinterpret_cast<const char*>(MediaItemGetProp(item, MEDIA_PROP_FILE_NAME));
}

} // namespace

void ShowSettingsSetClickMedia(GRObject* object, MediaItem* item) {
    setMedia(object, &ShowObjSettings::clickMedia, item);
}

void ShowSettingsSetBuildSound(GRObject* object, MediaItem* item) {
    setMedia(object, &ShowObjSettings::buildSound, item);
}

void ShowSettingsClearClickMedia(GRObject* object) {
    clearMedia(object, &ShowObjSettings::clickMedia);
}

void ShowSettingsClearBuildSound(GRObject* object) {
    clearMedia(object, &ShowObjSettings::buildSound);
}

MediaItem* ShowSettingsCloneBuildSound(GRObject* object) {
    if (isSelection(object)) {
        // The first hit, back-most first, decides; the selected objects need not agree. The caller
        // owns the clone.
        for (GRObject* o : selectedObjects(object))
            if (ShowObjSettings* s = ShowSettingsOf(o); s && s->buildSound)
                return MediaItemClone(s->buildSound);
        return nullptr;
    }
    ShowObjSettings* s = ShowSettingsOf(object);
    return s ? MediaItemClone(s->buildSound) : nullptr;
}

void ShowSettingsSetBuildSoundProps(GRObject* object, MediaItem* item) {
    if (isSelection(object)) {
        for (GRObject* o : selectedObjects(object))
            ShowSettingsSetBuildSoundProps(o, item);
        return;
    }
    ShowObjSettings* s = ShowSettingsOf(object);
    if (!s || !s->buildSound || !item)
        return;
    // Only these playing properties are carried over, so each object keeps its own sound file. The
    // given item is read and stays with the caller, unlike in the setters that take an item over.
    for (WORD code : {MEDIA_PROP_EMBEDDED, MEDIA_PROP_LOOP, MEDIA_PROP_WAIT, MEDIA_PROP_PHASE, MEDIA_PROP_COUNT})
        MediaItemSetProp(s->buildSound, code, MediaItemGetProp(item, code));
}

const char* ShowSettingsClickMediaName(GRObject* object) {
    return mediaName(object, &ShowObjSettings::clickMedia, 0);
}

const char* ShowSettingsSoundName(GRObject* object) {
    return mediaName(object, &ShowObjSettings::clickMedia, MEDIA_TYPE_SOUND);
}

const char* ShowSettingsMovieName(GRObject* object) {
    return mediaName(object, &ShowObjSettings::clickMedia, MEDIA_TYPE_MOVIE);
}

const char* ShowSettingsBuildSoundName(GRObject* object) {
    return mediaName(object, &ShowObjSettings::buildSound, 0);
}

const char* ShowSettingsBuildSoundTitle(GRObject* object) {
    const char* name = ShowSettingsBuildSoundName(object);
    // A null name covers both no sound and a selection whose sounds differ, so both are shown with
    // the same word.
    return name && *name ? PathFindFileName(name) : TableText(2, 27, "None");
}

// ---- Record bytes -----------------------------------------------------------------

void ShowSettingsToBytes(const ShowObjSettings& s, BYTE out[SS_SETTINGS_BYTES]) {
    // The fields fill the 26 bytes without gaps: eight 16-bit values, the 32-bit delay at 16, then
    // three more 16-bit values. The words at 6 and 10 are only flags that a media record follows;
    // the texts and the two rectangles are not stored here.
    std::memset(out, 0, SS_SETTINGS_BYTES);
    put16(out + 0, s.clickAction);
    put16(out + 2, s.buildOrder);
    put16(out + 4, s.buildEffect);
    put16(out + 6, s.clickMedia ? 1 : 0);
    put16(out + 8, s.mediaPlacement);
    put16(out + 10, s.buildSound ? 1 : 0);
    put16(out + 12, s.tutorRole);
    put16(out + 14, s.buildWaitsForClick);
    put32(out + 16, s.buildDelay);
    put16(out + 20, s.textBuild);
    put16(out + 22, s.noBuild);
    put16(out + 24, s.reserved);
}

void ShowSettingsFromBytes(const BYTE* data, size_t size, ShowObjSettings* out) {
    // The zeroed buffer lets a record of any length be decoded: 6 bytes give action, order and
    // effect, and the rest reads as 0. The media flags at 6 and 10 are not put into out, since the
    // record has no field for them; the reader takes them from the bytes itself.
    BYTE b[SS_SETTINGS_BYTES] = {};
    std::memcpy(b, data, size < sizeof b ? size : sizeof b);
    *out = ShowObjSettings{};
    out->clickAction = get16(b + 0);
    out->buildOrder = uint16_t(get16(b + 2));
    out->buildEffect = uint16_t(get16(b + 4));
    out->mediaPlacement = get16(b + 8);
    out->tutorRole = uint16_t(get16(b + 12));
    out->buildWaitsForClick = get16(b + 14);
    out->buildDelay = get32(b + 16);
    out->textBuild = get16(b + 20);
    out->noBuild = get16(b + 22);
    out->reserved = get16(b + 24);
}

// One flat block with the texts inside: name at 2 (30 bytes), target page at 32 (81), command at
// 113 (256), and from 369 the fields of the newer layout after the action, ending at 393. The
// offsets follow from the array sizes in ShowObjSettings, so resizing one of those arrays would
// break this layout.
void ShowSettingsToOldBytes(const ShowObjSettings& s, BYTE out[SS_OLD_BYTES]) {
    std::memset(out, 0, SS_OLD_BYTES);
    put16(out + 0, s.clickAction);
    std::memcpy(out + 2, s.name, sizeof s.name);
    std::memcpy(out + 32, s.targetPage, sizeof s.targetPage);
    std::memcpy(out + 113, s.command, sizeof s.command);
    put16(out + 369, s.buildOrder);
    put16(out + 371, s.buildEffect);
    put16(out + 373, s.clickMedia ? 1 : 0);
    put16(out + 375, s.mediaPlacement);
    put16(out + 377, s.buildSound ? 1 : 0);
    put16(out + 379, s.tutorRole);
    put16(out + 381, s.buildWaitsForClick);
    put32(out + 383, s.buildDelay);
    put16(out + 387, s.textBuild);
    put16(out + 389, s.noBuild);
    put16(out + 391, s.reserved);
}

void ShowSettingsFromOldBytes(const BYTE* data, size_t size, ShowObjSettings* out) {
    BYTE b[SS_OLD_BYTES] = {};
    std::memcpy(b, data, size < sizeof b ? size : sizeof b);
    *out = ShowObjSettings{};
    out->clickAction = get16(b + 0);
    // The last argument is the width of the stored field, so a text without a zero ends at its own
    // field and does not run on into the next one.
    copyText(out->name, sizeof out->name, b + 2, 30);
    copyText(out->targetPage, sizeof out->targetPage, b + 32, 81);
    copyText(out->command, sizeof out->command, b + 113, 256);
    out->buildOrder = uint16_t(get16(b + 369));
    out->buildEffect = uint16_t(get16(b + 371));
    out->mediaPlacement = get16(b + 375);
    out->tutorRole = uint16_t(get16(b + 379));
    out->buildWaitsForClick = get16(b + 381);
    out->buildDelay = get32(b + 383);
    out->textBuild = get16(b + 387);
    out->noBuild = get16(b + 389);
    out->reserved = get16(b + 391);
}

// Holds only the action and three texts, in the order command, target page, name; builds and media
// keep their defaults. The name takes up all the remaining 292 bytes but is cut to 29 characters
// by its field.
void ShowSettingsFrom390Bytes(const BYTE* data, size_t size, ShowObjSettings* out) {
    BYTE b[SS_390_BYTES] = {};
    std::memcpy(b, data, size < sizeof b ? size : sizeof b);
    *out = ShowObjSettings{};
    out->clickAction = get16(b + 0);
    copyText(out->command, sizeof out->command, b + 2, 16);
    copyText(out->targetPage, sizeof out->targetPage, b + 18, 80);
    copyText(out->name, sizeof out->name, b + 98, SS_390_BYTES - 98);
}

// ---- Records ------------------------------------------------------------------------

int ShowSettingsWrite(GRObject* object, IOStream* stream) {
    ShowObjSettings* s = ShowSettingsOf(object);
    if (s == nullptr)
        return 0;
    // A user preference selects the flat old layout for the whole record; with its default of 0
    // the newer form is written.
    if (PrefReadPlayerDword(nullptr, "Write old SS", 0) != 0)
        return ShowSettingsWriteOld(object, stream);
    BYTE fixed[SS_SETTINGS_BYTES];
    ShowSettingsToBytes(*s, fixed);
    if (int err = IOWriteRec(stream, SS_REC_SETTINGS, WORD(sizeof fixed), fixed))
        return err;
    const struct {
        WORD type;
        const char* text;
    } texts[] = {{SS_REC_TARGET, s->targetPage}, {SS_REC_COMMAND, s->command}, {SS_REC_NAME, s->name}};
    // Empty texts are left out, as the reader starts from empty fields. The length includes the
    // closing zero: "Chart" is written as 6 bytes.
    for (const auto& t : texts)
        if (t.text[0] != '\0')
            if (int err = IOWriteRec(stream, t.type, WORD(std::strlen(t.text) + 1), t.text))
                return err;
    // The end record is written even when no text was, since it tells the reader where the texts
    // stop and the media records begin.
    if (int err = IOWriteRec(stream, SS_REC_END, 0, nullptr))
        return err;
    return writeMedia(s, stream);
}

int ShowSettingsWriteOld(GRObject* object, IOStream* stream) {
    ShowObjSettings* s = ShowSettingsOf(object);
    if (s == nullptr)
        return 0;
    BYTE bytes[SS_OLD_BYTES];
    ShowSettingsToOldBytes(*s, bytes);
    if (int err = IOWriteRec(stream, SS_REC_OLD, WORD(sizeof bytes), bytes))
        return err;
    return writeMedia(s, stream);
}

int ShowSettingsRead(GRObject* object, IOStream* stream) {
    BYTE fixed[SS_SETTINGS_BYTES] = {};
    if (int err = readWhole(stream, fixed, sizeof fixed))
        return err;
    ShowObjSettings s;
    ShowSettingsFromBytes(fixed, sizeof fixed, &s);
    // Taken from the raw bytes because ShowSettingsFromBytes drops them; readMedia needs them to
    // know which items follow.
    bool clickFlag = get16(fixed + 6) != 0, soundFlag = get16(fixed + 10) != 0;
    // Texts may come in any order, and records of unknown types are skipped until the end record.
    // If the stream gives out first, the loop stops and the settings read so far are still
    // attached.
    for (;;) {
        WORD type = 0;
        if (IOGetRecType(stream, &type) != 0)
            break;
        if (type == SS_REC_END) {
            IOSkipRec(stream);
            break;
        }
        size_t size = 0;
        // Picks the buffer and its size together, so that copyText cuts to the right field.
        char* field = type == SS_REC_TARGET    ? (size = sizeof s.targetPage, s.targetPage)
                      : type == SS_REC_NAME    ? (size = sizeof s.name, s.name)
                      : type == SS_REC_COMMAND ? (size = sizeof s.command, s.command)
                                               : nullptr;
        if (field == nullptr) {
            if (IOSkipRec(stream) != 0)
                break;
            continue;
        }
        WORD length = 0;
        BYTE* data = nullptr;
        if (IOReadRec(stream, &length, &data) != 0)
            break;
        // A record without data clears the field: the length is passed as 0, so copyText writes
        // only the closing zero.
        copyText(field, size, data ? data : reinterpret_cast<const BYTE*>(""), data ? length : 0);
    }
    return readMedia(object, stream, &s, clickFlag, soundFlag);
}

int ShowSettingsReadOld(GRObject* object, IOStream* stream) {
    BYTE bytes[SS_OLD_BYTES] = {};
    if (int err = readWhole(stream, bytes, sizeof bytes))
        return err;
    ShowObjSettings s;
    ShowSettingsFromOldBytes(bytes, sizeof bytes, &s);
    // The words at 373 and 377 are the media flags of this layout, matching
    // ShowSettingsToOldBytes. No end record is expected; media records follow the block directly.
    return readMedia(object, stream, &s, get16(bytes + 373) != 0, get16(bytes + 377) != 0);
}

int ShowSettingsRead390(GRObject* object, IOStream* stream) {
    BYTE bytes[SS_390_BYTES] = {};
    if (int err = readWhole(stream, bytes, sizeof bytes))
        return err;
    ShowObjSettings s;
    ShowSettingsFrom390Bytes(bytes, sizeof bytes, &s);
    // This layout has no media flags, so the record is attached directly and no following record
    // is looked at.
    return ShowSettingsAttach(&s, object) ? 0 : SHOW_ERR_NO_MEMORY;
}
