// Test support without a test framework: a presentation file builder and
// the small object class its files carry. The builder keeps a short
// description (records in order, with helpers for summaries, pages and
// objects) and writes it record by record through the record stream's
// writer, so it shares nothing with the readers under test. Tests,
// benchmarks and fuzz seeds use it.
#pragma once

#include "presentation/colour_library.h"
#include "presentation/document_header.h"
#include "presentation/page_reader.h"
#include "presentation/pages.h"
#include "presentation/presentation_reader.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace prstest {

inline void le16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
inline void le32(std::string& out, uint32_t v) {
    le16(out, uint16_t(v));
    le16(out, uint16_t(v >> 16));
}

// The test object class: record type 1000 + class id, data one 32-bit value.
inline constexpr WORD kTestClass = 45;
inline constexpr WORD kTestRecord = 1000 + kTestClass;

struct TestObjectData {
    int32_t value;
};

// Where a test object draws itself: a box in a grid of 10 x 10 cells over
// a page of 10000 x 7500 units, chosen by its value.
inline GRRect testObjectRect(int32_t value) {
    const int32_t cell = ((value % 100) + 100) % 100;
    const int32_t x = (cell % 10) * 1000, y = (cell / 10) * 750;
    return GRRect{x + 100, y + 650, x + 900, y + 100};
}

inline GRParam testObjectProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_GETBOUNDS || m == GRM_GETGEOMBOUNDS || m == GRM_GETFRAMEBOUNDS) {
        if (p1)
            *reinterpret_cast<GRRect*>(p1) =
                testObjectRect(static_cast<TestObjectData*>(o->instance)->value);
        return 1;
    }
    if (m == GRM_PAINT) {
        // In the library's text colour (role A2), so that drawn pages show
        // how the colours of their file came through.
        HDC dc = c && c->view && c->view->port ? GPGetDC(c->view->port) : nullptr;
        auto* lib = c && c->view ? static_cast<ClrLib*>(c->view->colorLib) : nullptr;
        if (!dc || !lib)
            return 1;
        const GRRect r = testObjectRect(static_cast<TestObjectData*>(o->instance)->value);
        POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
        LPtoDP(dc, pts, 2);
        const int saved = SaveDC(dc);
        SetMapMode(dc, MM_TEXT);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        const RECT box{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y),
                       std::max(pts[0].x, pts[1].x), std::max(pts[0].y, pts[1].y)};
        HBRUSH brush = CreateSolidBrush(ClrGetDrawColor(lib, CLR_BACKGROUND + 1) & 0xFFFFFF);
        FillRect(dc, &box, brush);
        DeleteObject(brush);
        RestoreDC(dc, saved);
        return 1;
    }
    if (m == GRM_READ) {
        auto* s = reinterpret_cast<IOStream*>(p1);
        DWORD length = 0;
        IOGetRecLen(s, &length);
        if (length != 4)
            return 0; // a record this class cannot use
        BYTE b[4];
        IOReadData(s, 4, b);
        static_cast<TestObjectData*>(o->instance)->value =
            int32_t(b[0] | (b[1] << 8) | (b[2] << 16) | (DWORD(b[3]) << 24));
        return reinterpret_cast<GRParam>(o);
    }
    if (m == GRM_WRITE) {
        BYTE b[4];
        auto v = DWORD(static_cast<TestObjectData*>(o->instance)->value);
        for (int i = 0; i < 4; ++i)
            b[i] = BYTE(v >> (8 * i));
        return GRParam(IOWriteRec(reinterpret_cast<IOStream*>(p1), kTestRecord, 4, b));
    }
    if (m == GRM_COPYFROM) {
        auto* from = reinterpret_cast<const GRObject*>(p1);
        *static_cast<TestObjectData*>(o->instance) =
            *static_cast<const TestObjectData*>(from->instance);
        return 1;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

inline int32_t testValue(const GRObject* o) {
    return static_cast<const TestObjectData*>(o->instance)->value;
}

// Values of a page's test objects, from the back-most to the front-most.
inline std::vector<int32_t> objectValues(const PrsPage* page) {
    std::vector<int32_t> out;
    if (!page || !page->objects)
        return out;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o->classId == kTestClass)
            out.push_back(testValue(o));
    return out;
}

// The version-10 page header.
struct PageHeader {
    int32_t fill = 16;
    int16_t layout = -1;
    uint16_t colour1 = 292;
    uint16_t colour2 = 292;
    int16_t advance = 3;
    uint16_t background = 0;
    uint16_t placement = 0;
    uint16_t flags = 0;
    uint16_t word = 0;

    std::string bytes() const {
        std::string d;
        le32(d, uint32_t(fill));
        le16(d, uint16_t(layout));
        le16(d, colour1);
        le16(d, colour2);
        le16(d, uint16_t(advance));
        le16(d, background);
        le16(d, placement);
        le16(d, flags);
        le16(d, word);
        return d;
    }
};

struct Page {
    explicit Page(std::string n = "", std::vector<int32_t> o = {}, std::string m = "",
                  PageHeader h = PageHeader())
        : header(h), name(std::move(n)), master(std::move(m)), objects(std::move(o)) {}
    PageHeader header;
    std::string name;
    std::string master;
    std::vector<int32_t> objects;
    std::string note; // record 108 when not empty
    bool end = true;  // record 95 at the end
};

// A header with some fields set: header([](PageHeader& h) { h.flags = 4; }).
template <class F> PageHeader header(F&& set) {
    PageHeader h;
    set(h);
    return h;
}

// The page header of files before version 10 (106 bytes): colours are
// indices of the file's palette, translated by the reader.
struct OldPageHeader {
    int16_t position = 1;
    int16_t master = 0; // 1-based position in the master list
    std::string name;
    int32_t colour1 = 0;
    int32_t colour2 = 0;
    int32_t fill = 16;
    int16_t layout = -1;
    int16_t second1 = -1; // -1: colours 1 and 2 are the first form
    int16_t second2 = -1;
    int16_t advance = 3;

    std::string bytes() const {
        std::string d;
        le16(d, uint16_t(position));
        le16(d, uint16_t(master));
        std::string n = name;
        n.resize(80, '\0');
        d += n;
        le32(d, uint32_t(colour1));
        le32(d, uint32_t(colour2));
        le32(d, uint32_t(fill));
        le16(d, 0);
        le16(d, uint16_t(layout));
        le16(d, uint16_t(second1));
        le16(d, uint16_t(second2));
        le16(d, uint16_t(advance));
        return d;
    }
};

// Record 6 of an 8.0 file (120 colours, 4,285 bytes) or a 9.x file (256,
// 1,351 bytes): 18 role colours as palette indices, the scheme name at 36,
// the colours (colour words, stored red first) at 325.
inline std::string oldPaletteRecord(bool v80, const std::vector<uint16_t>& roles,
                                    const std::vector<uint32_t>& colours,
                                    const std::string& scheme = "Old scheme") {
    std::string d;
    for (size_t k = 0; k < 18; ++k)
        le16(d, k < roles.size() ? roles[k] : 0);
    std::string n = scheme;
    n.resize(325 - 36, '\0');
    d += n;
    const size_t count = v80 ? 120 : 256;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = i < colours.size() ? colours[i] : 0;
        le32(d, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }
    if (v80)
        d.resize(4285, '\0'); // 120 names of 29 bytes, unused
    else
        le16(d, 0); // no names
    return d;
}

// Records 87 and 88 before version 10 (150 bytes): the gray flag, a 20-byte
// name, 64 role entries in the older order (A row first, D row last).
inline std::string oldSchemeRecord(uint16_t gray, const std::vector<uint16_t>& oldRoles,
                                   const std::string& name = "Old") {
    std::string d;
    le16(d, gray);
    std::string n = name;
    n.resize(20, '\0');
    d += n;
    for (size_t i = 0; i < 64; ++i)
        le16(d, i < oldRoles.size() ? oldRoles[i] : 0);
    return d;
}

// Record 2 of version 10: the fields the readers look at.
struct Summary {
    std::string path = "C:\\decks\\test.prs";
    uint16_t written = 1;
    uint16_t show = 0;
    uint16_t fill = 16;

    std::string bytes() const {
        std::string d(PRS_SUMMARY_REC_SIZE, '\0');
        auto put16 = [&](size_t at, uint16_t v) {
            d[at] = char(v & 0xFF);
            d[at + 1] = char(v >> 8);
        };
        put16(298, written);
        put16(300, 1);
        put16(302, 1);
        std::memcpy(d.data() + 330, path.data(), std::min<size_t>(path.size(), 255));
        d[586] = 1;
        put16(605, fill);
        put16(609, show);
        return d;
    }
};

class PresentationBuilder {
public:
    explicit PresentationBuilder(DWORD version = IO_VERSION_10_4) : m_version(version) {}

    PresentationBuilder& rec(WORD type, const std::string& data = "") {
        m_recs.push_back({type, data, -1});
        return *this;
    }
    // A record whose header claims more bytes than follow it.
    PresentationBuilder& shortData(WORD type, DWORD claimed, const std::string& data) {
        m_recs.push_back({type, data, int64_t(claimed)});
        return *this;
    }
    PresentationBuilder& summary(const Summary& s = {}) { return rec(PRS_REC_SUMMARY, s.bytes()); }
    PresentationBuilder& object(int32_t value, WORD type = kTestRecord) {
        std::string d;
        le32(d, uint32_t(value));
        return rec(type, d);
    }
    PresentationBuilder& page(const Page& p, WORD type = PRS_REC_PAGE) {
        rec(type, p.header.bytes());
        if (!p.name.empty())
            rec(PRS_REC_PAGE_NAME, p.name);
        if (!p.master.empty())
            rec(PRS_REC_MASTER_NAME, p.master);
        for (int32_t v : p.objects)
            object(v);
        if (!p.note.empty())
            rec(PRS_REC_NOTE, p.note + std::string(1, '\0'));
        if (p.end)
            rec(PRS_REC_PAGE_END);
        return *this;
    }
    PresentationBuilder& oldPage(const OldPageHeader& h, const std::vector<int32_t>& objects,
                                 WORD type = PRS_REC_PAGE) {
        rec(type, h.bytes());
        for (int32_t v : objects)
            object(v);
        return rec(PRS_REC_PAGE_END);
    }
    PresentationBuilder& end() { return rec(PRS_REC_END); }

    // The minimal file: summary, one page with its objects, the end.
    static PresentationBuilder minimal(const std::vector<int32_t>& objects = {7}) {
        PresentationBuilder b;
        b.summary().page(Page("First", objects)).end();
        return b;
    }

    // Writes the file through the record stream's writer; "" on failure.
    std::string write(const std::string& path) const {
        IOStream* s = nullptr;
        if (IOOpen(path.c_str(), IO_CREATE | IO_RECORD_FILE | IO_READWRITE, &s) != 0 || !s)
            return "";
        IOSetVersion(s, m_version);
        int rc = IOWriteFileHeader(s, 1);
        for (const Rec& r : m_recs) {
            if (rc != 0)
                break;
            if (r.claimed >= 0) {
                rc = IOWriteRecHdrLong(s, r.type, DWORD(r.claimed));
                if (rc == 0 && !r.data.empty())
                    rc = IOWriteLarge(s, DWORD(r.data.size()), r.data.data());
            } else if (r.data.size() <= 0x3FFF) {
                rc = IOWriteRec(s, r.type, WORD(r.data.size()), r.data.data());
            } else {
                rc = IOWriteRecHdrLong(s, r.type, DWORD(r.data.size()));
                if (rc == 0)
                    rc = IOWriteLarge(s, DWORD(r.data.size()), r.data.data());
            }
        }
        IOClose(s, FALSE);
        if (rc == 0 && (m_version >> 16) == 9 && m_version != IO_VERSION_9_4)
            setOldVersion(path, m_version);
        return rc == 0 ? path : "";
    }

    // The stream's writer marks every 9.x file as 9.4; the header record
    // (at the start, short form) holds the version at data offsets 14 and 18.
    static void setOldVersion(const std::string& path, DWORD version) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string v;
        le32(v, version);
        for (std::streamoff at : {4 + 14, 4 + 18}) {
            f.seekp(at);
            f.write(v.data(), 4);
        }
    }

    // The bytes of the file, as a fuzz seed.
    std::string bytes(const std::string& scratchPath) const {
        std::string p = write(scratchPath);
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    struct Rec {
        WORD type;
        std::string data;
        int64_t claimed;
    };
    DWORD m_version;
    std::vector<Rec> m_recs;
};

// Record 52, a framed rectangle (class 2) from (left, bottom) to (right,
// top) with a solid fill, in the form of the file's version: before version
// 10 an old header block and one-byte colour indices, else two-byte ones.
inline constexpr WORD kShapeRecord = 52;
inline std::string shapeRecord(DWORD version, WORD line, WORD fill, GRRect r) {
    std::string d;
    const bool v10 = version >= IO_VERSION_10;
    if (!v10)
        d += std::string("\x03\x02\x00", 3); // the class; not refused
    d += char(v10 ? 5 : 4);
    d += char(1); // width
    d += char(0); // style
    if (v10)
        le16(d, line);
    else
        d += char(line);
    d += char(v10 ? 6 : 4);
    if (v10) {
        le16(d, fill);
        le16(d, fill);
    } else {
        d += char(fill);
        d += char(fill);
    }
    d += char(16); // solid
    if (!v10) {
        d += char(0); // rounded flag
        d += char(0); // roundness
        le16(d, 1);
    } else {
        d += char(0); // roundness
    }
    for (auto [x, y] : {std::pair{r.left, r.bottom}, std::pair{r.right, r.bottom},
                        std::pair{r.right, r.top}, std::pair{r.left, r.top}}) {
        le16(d, uint16_t(int16_t(x)));
        le16(d, uint16_t(int16_t(y)));
    }
    return d;
}

// Record 89 of older files: an object's line and fill colours as 16-bit
// indices, which only a 9.3 or later palette's map translates.
inline std::string colourIndices(WORD line, WORD fill) {
    std::string d;
    le16(d, line);
    le16(d, fill);
    le16(d, fill);
    return d;
}

// One small deck in a file of the given version: a master "Body" and two
// pages, whose background colours are white (role A1) and a colour of the
// file's own (0x123456, first custom slot after conversion); page "Two" has
// them the other way round. Page "One" is on the master, which draws its
// background, and holds a rectangle filled with the file's own colour and
// outlined in the text colour (role A2); page "Two" has no master and draws
// its own background. The version-10 form is the twin the older forms must
// read into.
inline constexpr uint32_t kOwnColour = 0x123456;
inline constexpr GRRect kDeckShape{5000, 7000, 8000, 5000};
inline PresentationBuilder smallDeck(DWORD version) {
    PresentationBuilder b(version);
    struct PageSpec {
        const char* name;
        std::vector<int32_t> objects;
        WORD type;
    };
    const std::vector<PageSpec> pages = {
        {"Body", {50}, PRS_REC_MASTER}, {"One", {1, 2}, PRS_REC_PAGE}, {"Two", {3}, PRS_REC_PAGE}};
    if (version >= IO_VERSION_10) {
        std::string palette;
        const DWORD* def = ClrGetDefaultPalette();
        for (int i = 0; i < 256; ++i) {
            uint32_t c = i == 0 ? kOwnColour : def[i];
            le32(palette, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
        le16(palette, 0);
        b.rec(CLR_REC_PALETTE, palette);
        for (const PageSpec& p : pages) {
            const bool own = std::string(p.name) == "Two";
            Page page(p.name, p.objects, std::string(p.name) == "One" ? "Body" : "",
                      header([&](PageHeader& h) {
                          // The second page is filled with the file's own colour.
                          h.colour1 = own ? 0 : CLR_BACKGROUND;
                          h.colour2 = own ? CLR_BACKGROUND : 0;
                      }));
            const bool withShape = std::string(p.name) == "One";
            page.end = !withShape;
            b.page(page, p.type);
            if (withShape)
                b.rec(kShapeRecord, shapeRecord(version, CLR_BACKGROUND + 1, 0, kDeckShape))
                    .rec(PRS_REC_PAGE_END);
        }
        return b.end();
    }
    const bool v80 = version == IO_VERSION_8_0;
    const int count = v80 ? 120 : 256;
    const DWORD* reference = ClrGetReferenceTable(count);
    std::vector<uint32_t> colours(reference, reference + count);
    colours[5] = kOwnColour;
    // White past the 16 white custom slots.
    const auto white =
        uint16_t(std::find(colours.begin() + 16, colours.end(), 0xFFFFFFu) - colours.begin());
    const auto black = uint16_t(std::find(colours.begin(), colours.end(), 0u) - colours.begin());
    const bool v94 = version >= IO_VERSION_9_4;
    if (v94) {
        // Old role 0 is A1, 1 is A2.
        b.rec(CLR_REC_SCHEME, oldSchemeRecord(0, {white, black}));
        b.rec(CLR_REC_GRAY_SCHEME, oldSchemeRecord(0, {white, black}));
    }
    const std::string palette = oldPaletteRecord(
        v80, v94 ? std::vector<uint16_t>{} : std::vector<uint16_t>{white, black}, colours);
    if (!v80)
        b.rec(CLR_REC_PALETTE, palette);
    b.rec(PRS_REC_ATTR_SET_COUNT, std::string(2, '\0'));
    for (const PageSpec& p : pages) {
        OldPageHeader h;
        h.name = p.name;
        h.master = std::string(p.name) == "One" ? 1 : 0;
        const bool own = std::string(p.name) == "Two";
        // 9.4 numbers the palette, then the 64 roles; the older forms the
        // 18 role colours, then the palette.
        const WORD ownIndex = v94 ? 5 : 18 + 5;
        const WORD a1 = v94 ? 256 : 0, a2 = v94 ? 257 : 1;
        if (v94) {
            h.second1 = own ? ownIndex : a1;
            h.second2 = own ? a1 : ownIndex;
        } else {
            h.colour1 = own ? ownIndex : a1;
            h.colour2 = own ? a1 : ownIndex;
        }
        if (std::string(p.name) != "One") {
            b.oldPage(h, p.objects, p.type);
            continue;
        }
        b.rec(p.type, h.bytes());
        for (int32_t v : p.objects)
            b.object(v);
        // One-byte indices in the object's record hold only the older
        // forms' numbers; 9.4 gives them in record 89.
        b.rec(kShapeRecord, shapeRecord(version, v94 ? 0 : a2, v94 ? 0 : ownIndex, kDeckShape))
            .rec(GR_REC_COLOR_INDICES, colourIndices(a2, ownIndex))
            .rec(PRS_REC_PAGE_END);
    }
    // 8.0 files may keep the palette behind the attribute sets.
    if (v80)
        b.rec(CLR_REC_PALETTE, palette);
    return b.end();
}

} // namespace prstest
