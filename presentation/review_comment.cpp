// This module owns the review comment class (35). A comment is a group
// whose children, from first to last, are: the line under the header, the
// header text, the author's colour box, the header band, the body text and
// the outline. The file keeps only the author, the date text, the outline
// and the body; the header is made again on reading.
#include "presentation/review_comment.h"

#include "presentation/document_summary.h"
#include "presentation/name_table.h"
#include "presentation/presentation.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Builds, reads, writes and copies comment groups. A new comment starts in CmtCreate, which makes
// the body and sends GRM_INIT through CmtProc to newComment; a stored one arrives through GRM_READ
// in readComment. Both paths meet in CmtBuild, which adds the children, and then in CmtSetHeader,
// which fills in the text, so the header child must exist before its text is set. The children are
// found by position in the group, so the order in which CmtBuild adds them is part of the
// contract.
constexpr WORD kAuthorColours[5] = {114, 126, 136, 117, 139};
constexpr const char* kFont = "Arial MT";

template <typename T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// Both values stand for a comment without an author, so neither may be looked up in the name
// table.
bool noAuthor(int author) {
    return author == 0 || author == 255;
}

// Applies the attributes one by one in list order. Values are GRParam, so a font name goes in as a
// pointer cast.
void set(GRObject* o, std::initializer_list<std::pair<WORD, GRParam>> attrs) {
    for (const auto& [id, value] : attrs)
        GRSetAttr(o, id, value);
}

// A shape with a base line and fill; callers then override the colours through attributes.
GRObject* frame(GRContext* context, const GRRect& r) {
    GRStyleBlock s{};
    s.flags = GR_DEFAULT_FLAG_WORD;
    s.line = {31, 1, 7, 0};
    s.fill = {191, 191, 16};
    return GRShapeCreate(context, &r, &s);
}

// Null when the object's context has no page or the page no document, as callers must expect.
PrsNameTable* namesOf(GRObject* object) {
    PrsPage* page = PrsPageOfContext(GRContextOf(object));
    return page && page->doc ? page->doc->names : nullptr;
}

// The comment's own record: author, then the date text.
GRParam readComment(GRContext* context, GRObject* object, IOStream* stream) {
    CmtData* d = CmtOf(object);
    WORD length = 0;
    BYTE* record = nullptr;
    if (!d || IOReadRec(stream, &length, &record) != 0) {
        GRDeleteObject(object);
        return 0;
    }
    // The buffer starts zeroed and the copy is capped at its size, so a short record leaves the
    // remaining fields zero and a long one is cut.
    BYTE b[CMT_RECORD_BYTES] = {};
    std::memcpy(b, record, std::min<size_t>(length, sizeof b));
    // Low byte first: the bytes 0x2C 0x01 give author 300.
    int16_t author = int16_t(b[0] | (b[1] << 8));
    char date[CMT_DATE_SIZE] = {};
    // One byte less than the buffer is copied, so the date always ends in a zero.
    std::memcpy(date, b + 2, CMT_DATE_SIZE - 1);
    GRObject* parts[2] = {};
    for (GRObject*& part : parts) {
        WORD type = 0;
        if (IOGetRecType(stream, &type) != 0 || GRClassFromRecType(type) == 0)
            break;
        part = GRReadObject(context, stream, type);
    }
    // The parts belong to no group until CmtBuild runs, so they have to be deleted separately
    // here. The second part must also be a text object, since it becomes the body.
    if (!parts[0] || !parts[1] || !TBOf(parts[1])) {
        for (GRObject* part : parts)
            if (part)
                GRDeleteObject(part);
        GRDeleteObject(object);
        return 0;
    }
    GRSetAttr(parts[1], 300, reinterpret_cast<GRParam>(kFont));
    // Must come before CmtSetHeader, which looks for the header text among the group's children.
    CmtBuild(context, object, author, parts[0], parts[1]);
    d->author = author;
    std::memcpy(d->date, date, sizeof date);
    const char* name = noAuthor(author) ? nullptr : PrsNameGet(namesOf(object), author);
    CmtSetHeader(object, name, noAuthor(author), d->date);
    // Shown once the name table's filter shows the author.
    if (!noAuthor(author))
        object->capability = 0;
    return reinterpret_cast<GRParam>(object);
}

// Writes what readComment expects: author and date, then outline, then body. The group class's own
// writing is not used, so the header parts stay out of the file.
int writeComment(GRObject* object, IOStream* stream) {
    CmtData* d = CmtOf(object);
    BYTE b[CMT_RECORD_BYTES] = {};
    b[0] = BYTE(d->author);
    b[1] = BYTE(d->author >> 8);
    std::memcpy(b + 2, d->date, CMT_DATE_SIZE - 1);
    if (int rc = IOWriteRec(stream, CMT_RECORD, WORD(sizeof b), b))
        return rc;
    // Both are found by position, as the last child and the one before it.
    GRObject* outline = GRGroupLastChild(object);
    GRObject* body = CmtBodyText(object);
    if (!outline || !body)
        return IO_ERR_USAGE;
    if (int rc = GRWriteToFile(outline, stream, 0))
        return rc;
    return GRWriteToFile(body, stream, 0);
}

// Turns a fresh group into a comment around an existing body. The outline is derived from the
// body's bounds, so the body must already hold its text.
void newComment(GRContext* context, GRObject* object, int author, GRObject* body) {
    CmtData* d = CmtOf(object);
    if (!d || !body)
        return;
    set(body, {{5, 8}, {9, 226}, {10, 226}, {350, 31}, {310, 246}, {300, reinterpret_cast<GRParam>(kFont)},
               {420, 0}, {390, 15}, {400, 100}, {320, 0}, {450, 0}, {370, 0}, {49, 0}, {610, 1}});
    GRRect b{};
    GRGetBounds(body, &b);
    int32_t w = b.right - b.left;
    // The side margin is 5% of the body width enlarged by a tenth: a width of 2000 gives 2200 *
    // 0.05 = 110 units on each side.
    int32_t f = int32_t((w + int32_t(0.1 * w)) * 0.05);
    // Y grows upwards, so adding 660 to the top makes room for the header band above the body.
    GRRect o{b.left - f, b.top + 660, b.right + f, b.bottom - 55};
    GRObject* outline = frame(context, o);
    if (!outline)
        return;
    set(outline, {{9, 226}, {10, 226}, {108, 1}, {5, 7}, {1, 31}});
    CmtBuild(context, object, author, outline, body);
    d->author = int16_t(author);
    // An empty date makes CmtSetHeader format the time instead.
    d->date[0] = 0;
    d->time = int32_t(std::time(nullptr));
}

} // namespace

// The class check comes first because instance data of this class exists only in objects of its
// kind; others and null give null.
CmtData* CmtOf(GRObject* object) {
    return object && GRIsKindOf(object, CMT_CLASS) ? static_cast<CmtData*>(GRInstData(CMT_CLASS, object))
                                                   : nullptr;
}

WORD CmtAuthorColor(int author) {
    // The cast keeps the remainder from going negative: -1 becomes 65535, and 65535 % 5 picks
    // entry 0.
    return kAuthorColours[uint16_t(author) % 5];
}

// The result can be limit + 3 characters long, since the dots come on top of the limit; a null
// name gives an empty string.
std::string CmtShortName(const char* name, size_t limit) {
    std::string n = name ? name : "";
    return n.size() > limit ? n.substr(0, limit) + "..." : n;
}

// Each added child goes in front of the earlier ones, so the outline, added first, ends up last
// and the rule, added last, comes first. CmtHeaderText, CmtBodyText and writeComment depend on
// this order.
int CmtBuild(GRContext* context, GRObject* group, int author, GRObject* outline, GRObject* body) {
    if (!group || !outline || !body)
        return 0;
    GRRect b{};
    GRGetBounds(outline, &b);
    const int32_t w = b.right - b.left;
    GRSetAttr(outline, 44, 0);
    GRSetAttr(body, 44, 0);
    GRGroupAddChild(group, outline);
    GRGroupAddChild(group, body);
    // The band is 660 high, the same amount newComment adds above the body, so its lower edge
    // meets the body's top.
    if (GRObject* band = frame(context, GRRect{b.left, b.top, b.right - 55, b.top - 660})) {
        set(band, {{9, 191}, {5, 7}, {1, 31}, {2, 1}, {44, 0}});
        GRGroupAddChild(group, band);
    }
    // For an outline 1000 wide the box runs from 60 to 110 and the header text from 200 to 900, so
    // the two do not overlap.
    GRRect boxRect{b.left + int32_t(0.06 * w), b.top - 82, b.left + int32_t(0.11 * w), b.top - 302};
    if (GRObject* box = frame(context, boxRect)) {
        WORD c = CmtAuthorColor(author);
        set(box, {{9, c}, {10, c}, {1, c}, {5, 7}, {44, 0}});
        GRGroupAddChild(group, box);
    }
    GRStyleBlock none{};
    none.flags = GR_DEFAULT_FLAG_WORD;
    none.line = {31, 1, 8, 0};
    none.fill = {191, 191, 15};
    GRRect headerRect{b.left + int32_t(0.2 * w), b.top - 55, b.right - int32_t(0.1 * w), b.top - 495};
    if (GRObject* header = TBCreate(context, &headerRect, &none)) {
        set(header, {{5, 8}, {9, 191}, {10, 191}, {350, 31}, {310, 236}, {300, reinterpret_cast<GRParam>(kFont)},
                     {420, 0}, {610, 0}, {50, 1}, {49, 0}});
        header->capability = 9;
        GRGroupAddChild(group, header);
    }
    GRLineAttr line{31, 2, 7, 0};
    GRFillAttr fill{31, 31, 15};
    GRPoint end{b.right - 55, b.top - 660};
    if (GRObject* rule = GRCurveCreate(context, GR_CURVE_POLYLINE, GRPoint{b.left, b.top - 660}, 1, &end,
                                       &fill, &line)) {
        set(rule, {{5, 7}, {1, 31}, {2, 2}});
        GRGroupAddChild(group, rule);
    }
    GRSetAttr(group, 44, 1);
    GRSetAttr(group, 43, 255);
    group->capability = 255;
    return 1;
}

GRObject* CmtHeaderText(GRObject* comment) {
    GRObject* first = GRGroupFirstChild(comment);
    return first ? first->next : nullptr;
}

GRObject* CmtBodyText(GRObject* comment) {
    GRObject* last = GRGroupLastChild(comment);
    return last ? last->prev : nullptr;
}

// Replaces the whole header text, so it can be called again on the same comment. The name goes in
// at level 1 and the date at level 2.
void CmtSetHeader(GRObject* comment, const char* authorName, int none, const char* dateText) {
    CmtData* d = CmtOf(comment);
    GRObject* header = CmtHeaderText(comment);
    if (!d || !header || !TBOf(header))
        return;
    char date[64] = {};
    if (dateText && *dateText) {
        std::strncpy(date, dateText, sizeof date - 1);
    } else {
        int month = 0, day = 0, year = 0;
        FDlgDateParts(time_t(d->time), &month, &day, &year);
        FDlgFormatDate(day, month, year, date);
    }
    std::string name;
    if (none || !authorName) {
        const char* label = ErrGetTableStr(2, 62);
        name = label && *label ? label : "No author";
    } else {
        name = CmtShortName(authorName, 32);
    }
    // Cleared first, because the insertion adds to the text already there.
    TBReplaceTextMb(GRContextOf(header), header, "", 0);
    TBInsertLevelText(header, name.c_str(), uint32_t(name.size()), 1);
    GRRect hb{}, cb{};
    GRGetBounds(header, &hb);
    GRGetBounds(comment, &cb);
    // The width is tested before the date is appended, so only the name counts. A 40-character
    // name is first shown as 32 plus dots, and as 20 plus dots if the header reaches the comment's
    // right edge.
    if (!none && authorName && hb.right >= cb.right) {
        name = CmtShortName(authorName, 20);
        TBReplaceTextMb(GRContextOf(header), header, "", 0);
        TBInsertLevelText(header, name.c_str(), uint32_t(name.size()), 1);
    }
    TBAppendLevelText(header, date, uint32_t(std::strlen(date)), 2);
}

GRObject* CmtCreate(GRContext* context, int author, const GRRect* r, const char* authorName,
                    const char* bodyText) {
    if (!context || !r)
        return nullptr;
    int32_t w = r->right - r->left, h = r->top - r->bottom;
    // The side margins are a twentieth of the width. With a height of 1000 the body starts 400
    // below the top when text is given, otherwise 200.
    GRRect bodyRect{r->left + w / 20, r->top - (bodyText ? h * 2 / 5 : h / 5), r->right - w / 20,
                    r->bottom + h / 20};
    GRStyleBlock s{};
    s.flags = GR_DEFAULT_FLAG_WORD;
    s.line = {31, 1, 8, 0};
    s.fill = {226, 226, 16};
    GRObject* body = TBCreate(context, &bodyRect, &s);
    if (!body)
        return nullptr;
    if (bodyText)
        TBInsertLevelText(body, bodyText, uint32_t(std::strlen(bodyText)), 1);
    // GRM_INIT receives the author and the body as p1 and p2, and newComment puts the body into
    // the group.
    GRObject* comment = GRCreateObject(context, CMT_CLASS, GRParam(author), reinterpret_cast<GRParam>(body));
    if (!comment) {
        // Without a comment no group holds the body, so it is deleted here.
        GRDeleteObject(body);
        return nullptr;
    }
    CmtSetHeader(comment, authorName, noAuthor(author), nullptr);
    return comment;
}

// Changes the stored index alone; header text and box colour stay as they were.
void CmtSetAuthor(GRObject* comment, int author) {
    if (CmtData* d = CmtOf(comment))
        d->author = int16_t(author);
}

GRParam CmtProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_DRAGHANDLE:
    case GRM_SCALE:
        return 1; // moved, never resized
    case GRM_INIT: {
        // The group must be initialised before children are added. It gets zeros because p1 and p2
        // hold this class's author and body.
        GRParam r = GRSendToClass(message, object, GR_CLASS_GROUP, 0, 0);
        if (r)
            newComment(context, object, int(p1), asPtr<GRObject>(p2));
        return r;
    }
    case GRM_COPYFROM: {
        GRParam r = GRSendToClass(message, object, GR_CLASS_GROUP, p1, p2);
        CmtData* d = CmtOf(object);
        CmtData* from = CmtOf(asPtr<GRObject>(p1));
        if (r && d && from) {
            *d = *from;
            // The author is the same person by name in the target's table.
            PrsNameTable* source = namesOf(asPtr<GRObject>(p1));
            PrsNameTable* target = namesOf(object);
            const char* name = noAuthor(from->author) ? nullptr : PrsNameGet(source, from->author);
            // Indexes differ between tables: a name at 3 in the source may be at 7 in the target.
            // Within one table, or without a name, the copied index stays.
            if (name && target && target != source)
                d->author = int16_t(PrsNameFindOrAdd(target, name));
            d->time = int32_t(std::time(nullptr));
        }
        return r;
    }
    case GRM_READ:
        return readComment(context, object, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return CmtOf(object) ? writeComment(object, asPtr<IOStream>(p1)) : IO_ERR_USAGE;
    default:
        break;
    }
    return GRSendToClass(message, object, GR_CLASS_GROUP, p1, p2);
}

int CmtRegister() {
    return GRRegisterClass(CMT_CLASS, CmtProc, GR_CLASS_GROUP, WORD(sizeof(CmtData)));
}
