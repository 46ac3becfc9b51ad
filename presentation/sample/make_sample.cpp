// Builds the sample presentation the player plays after `make run`: pages
// made through the object API and written by the presentation writer.
//
//   make_sample <output file> [resource library] [page count]
//
// Each page shows a part of what the player draws: a graduated background
// with framed shapes, curves with arrowheads, nested groups, and a timed
// page, a page with a table, a bar chart and connected shapes, and a page
// whose objects build on clicks beside a push button; every page has a
// transition of its own. A page count beyond those
// pages adds plain pages of shapes (the start-up benchmark's long deck).
#include "exchange/printer_state.h"
#include "objects/classes/bitmap_object.h"
#include "objects/classes/connector_object.h"
#include "objects/classes/object_classes.h"
#include "objects/classes/pictures/picture_object.h"
#include "objects/classes/prim_arrays.h"
#include "objects/classes/table_object.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "presentation/master_images.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "presentation/push_button.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "show/show_settings.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Colour-library indices of the default palette (17 + 36r + 6g + b over
// the 6-level cube; 233 + n for the greys).
constexpr WORD cube(int r, int g, int b) {
    return WORD(17 + r * 36 + g * 6 + b);
}
constexpr WORD kWhite = cube(5, 5, 5);
constexpr WORD kBlack = cube(0, 0, 0);
constexpr BYTE kSolid = 16;
constexpr BYTE kHollow = 15;
constexpr BYTE kGradientFirst = 17;

// Page attributes: 4 the transition code, 5 seconds before advancing, 14
// whether the page advances by itself at all (the show waits for a click
// otherwise, whatever the seconds say).
constexpr int kAttrTransition = 4;
constexpr int kAttrAdvance = 5;
constexpr int kAttrAdvances = 14;

// A page's background is its master's: each page gets a master of its own
// with that background, which fills the page whatever size the output
// device lays the page out at.
void background(PrsPage* page, WORD colour1, WORD colour2, BYTE fill) {
    PrsDoc* doc = page->doc;
    std::string name = std::string(page->name) + " master";
    PrsPage* master = PrsNewPage(doc, name.c_str());
    if (!master)
        return;
    PrsAppendPage(doc, 1, master);
    master->backColour1 = colour1;
    master->backColour2 = colour2;
    master->backFill = fill;
    PrsPageRebuildMasterImage(master);
    PrsPageSetMaster(page, master);
    PrsPageRebuildMasterImage(page);
}

GRStyleBlock style(WORD line, BYTE width, WORD fill1, WORD fill2, BYTE fillType, BYTE roundness = 0) {
    GRStyleBlock s{};
    s.flags = GR_DEFAULT_FLAG_WORD;
    s.line = {line, width, 0, 0};
    s.fill = {fill1, fill2, fillType};
    s.rounded = roundness ? 1 : 0;
    s.roundness = roundness;
    return s;
}

GRObject* place(GRContext* context, GRObject* object) {
    if (object && GRObjectIndex(object) == 0)
        GRInsertObject(context, object);
    return object;
}

GRObject* shape(GRContext* context, WORD classId, GRRect rect, const GRStyleBlock& s) {
    GRStyleBlock block = s;
    if (classId == GR_CLASS_ELLIPSE) {
        block.rounded = 1;
        block.roundness = 255;
    }
    GRObject* object = GRShapeCreate(context, &rect, &block);
    if (object && classId != 2)
        GRSetClassId(object, classId);
    return place(context, object);
}

GRObject* curve(GRContext* context, int type, GRPoint start, std::initializer_list<GRPoint> points,
                WORD colour, BYTE width, BYTE fill, WORD fillColour) {
    GRLineAttr line{colour, width, 0, 0};
    GRFillAttr area{fillColour, fillColour, fill};
    std::vector<GRPoint> p(points);
    // A Bezier segment takes three points: two controls and its end.
    int segments = type == GR_CURVE_BEZIER ? int(p.size() / 3) : int(p.size());
    return place(context, GRCurveCreate(context, type, start, segments, p.data(), &area, &line));
}

// A 3 x 3 table with its header row filled; its top-left corner at `at`.
void tablePart(GRContext* c, GRPoint at, int32_t w, int32_t h) {
    const int rows = 3, cols = 3;
    GRTableCreateBlock block{};
    block.flagWord = GR_DEFAULT_FLAG_WORD;
    block.line = {kBlack, 255, 0, 0};
    block.fill = {kWhite, kWhite, kSolid};
    block.rows = rows;
    block.cols = cols;
    auto values = [&](int n, int16_t v) {
        auto* a = static_cast<int16_t*>(MMHeapAlloc(c->heap, size_t(n) * 2, 1));
        for (int i = 0; a && i < n; ++i)
            a[i] = v;
        return a;
    };
    block.rowHeights = values(rows, int16_t(h / 12));
    block.colWidths = values(cols, int16_t(w / 7));
    block.colWords = values(cols, 0);
    block.cells = static_cast<GRTableCell*>(
        MMHeapAlloc(c->heap, sizeof(GRTableCell) * rows * cols, 1));
    block.fontSize = int16_t(h / 30);
    GRPoint corners[4] = {{at.x, at.y - h / 4}, {at.x + w / 2, at.y - h / 4},
                          {at.x + w / 2, at.y}, at};
    GRObject* table = GRTableCreate(c, corners, &block, 1);
    if (table == nullptr)
        return;
    const char* text[rows * cols] = {"Region", "Units", "Share", "North", "120", "35%",
                                     "South", "210", "65%"};
    for (int i = 0; i < rows * cols; ++i) {
        GRObject* cell = GRTableCellText(table, i % cols, i / cols);
        TBSetText(cell, text[i], uint32_t(std::strlen(text[i])));
        GRObjSendMsg(GRM_SETATTR, cell, 300, reinterpret_cast<GRParam>("DejaVu Sans"));
        GRObjSendMsg(GRM_SETATTR, cell, 310, h / 30);
        GRObjSendMsg(GRM_SETATTR, cell, 350, i < cols ? kWhite : kBlack);
        if (GRClassShape* s = GRShapeOf(cell))
            s->style.fill = i < cols ? GRFillAttr{cube(0, 1, 3), cube(0, 1, 3), kSolid}
                                     : GRFillAttr{kWhite, kWhite, kSolid};
    }
    // Every border black; a wide one under the header row.
    GRTableSetWhole(table, 1);
    GRSetAttr(table, 1, kBlack);
    GRClassTable* t = GRTableOf(table);
    for (int col = 0; col < cols; ++col) {
        t->cells[col].borders[GR_SIDE_BOTTOM] = {cube(0, 1, 3), 3, 0, 0};
        t->cells[col + cols].borders[GR_SIDE_TOP] = {cube(0, 1, 3), 3, 0, 0};
    }
    GRTableSetWhole(table, 0);
    GRTableRelayout(table, 3);
    place(c, table);
}

// Four bars and the ticks under them, turned into the shapes and curves a
// page can store.
void chartPart(GRContext* c, GRPoint origin, int32_t w, int32_t h) {
    int16_t heights[4] = {int16_t(h / 8), int16_t(h / 4), int16_t(h / 6), int16_t(h / 3)};
    int16_t base = int16_t(origin.y);
    GRPBarData bars{};
    bars.count = 4;
    bars.first = int16_t(origin.x);
    bars.last = int16_t(origin.x + w / 3);
    bars.width = int16_t(w / 14);
    bars.heights = heights;
    bars.bases = &base;
    GRPBarStyle barStyle{GR_DEFAULT_FLAG_WORD, {kBlack, 255, 0, 0},
                         {cube(1, 4, 1), cube(1, 4, 1), kSolid}};
    int16_t start = int16_t(origin.y), length = int16_t(-h / 40);
    GRPLineData ticks{};
    ticks.count = 4;
    ticks.first = int16_t(origin.x + w / 28);
    ticks.last = int16_t(origin.x + w / 3 + w / 28);
    ticks.starts = &start;
    ticks.lengths = &length;
    GRPLineStyle tickStyle{GR_DEFAULT_FLAG_WORD, {kBlack, 2, 0, 0}, 0, GRP_DIR_Y << 1};
    GRObject* made = nullptr;
    if (GRObject* a = GRPBarCreate(c, &bars, &barStyle)) {
        GRPBarToShapes(a, -1, &made);
        GRDestroyObject(c, &c->head, a);
    }
    if (GRObject* a = GRPLineCreate(c, &ticks, &tickStyle)) {
        GRPLineToCurves(a, -1, &made);
        GRDestroyObject(c, &c->head, a);
    }
    while (made) {
        GRObject* next = made->next;
        made->next = nullptr;
        place(c, made);
        made = next;
    }
}

// A picture made in place: an evening sky over hills, 24 bits, rows
// bottom-up as a device-independent bitmap holds them.
GRObject* picture(GRContext* context, GRRect rect) {
    const int w = 320, h = 200, rowBytes = (w * 3 + 3) / 4 * 4;
    BITMAPINFOHEADER header{40, w, h, 1, 24, BI_RGB, DWORD(rowBytes * h), 0, 0, 0, 0};
    std::vector<BYTE> rows(size_t(rowBytes) * h);
    for (int y = 0; y < h; ++y) { // y from the top
        BYTE* row = rows.data() + size_t(h - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            const double hill = 130 + 25 * std::sin(x / 37.0) + 12 * std::sin(x / 11.0 + 1);
            const double sun = std::hypot(x - 230.0, y - 70.0);
            int r = 255 - y / 2, g = 120 + y / 3, b = 60 + y / 2;
            if (sun < 28)
                r = 255, g = 230, b = 120;
            if (y > hill)
                r = 30 + int(hill) % 40, g = 90 + (y - int(hill)), b = 40;
            row[3 * x] = BYTE(std::clamp(b, 0, 255));
            row[3 * x + 1] = BYTE(std::clamp(g, 0, 255));
            row[3 * x + 2] = BYTE(std::clamp(r, 0, 255));
        }
    }
    return place(context, GRBmpCreate(context, &rect, &header, rows.data(), "EMBEDDED"));
}

// A metafile picture made in place: a compass rose drawn into a metafile
// of 1000 x 1000 units, kept as Windows-metafile bits.
GRObject* compassRose(GRContext* context, GRRect rect) {
    HDC mdc = CreateMetaFileA(nullptr);
    SetMapMode(mdc, MM_ANISOTROPIC);
    SetWindowOrgEx(mdc, 0, 0, nullptr);
    SetWindowExtEx(mdc, 1000, 1000, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 12, RGB(40, 40, 90));
    HBRUSH disc = CreateSolidBrush(RGB(235, 240, 250));
    HBRUSH gold = CreateSolidBrush(RGB(230, 180, 40));
    SelectObject(mdc, pen);
    SelectObject(mdc, disc);
    Ellipse(mdc, 40, 40, 960, 960);
    SelectObject(mdc, gold);
    POINT star[16];
    for (int i = 0; i < 16; ++i) {
        const double a = i * 3.14159265358979 / 8, r = i % 2 ? 150 : (i % 4 ? 300 : 430);
        star[i] = POINT{LONG(500 + r * std::sin(a)), LONG(500 - r * std::cos(a))};
    }
    Polygon(mdc, star, 16);
    MoveToEx(mdc, 500, 60, nullptr);
    LineTo(mdc, 500, 940);
    HMETAFILE mf = CloseMetaFile(mdc);
    DeleteObject(pen);
    DeleteObject(disc);
    DeleteObject(gold);
    if (!mf)
        return nullptr;
    const UINT size = GetMetaFileBitsEx(mf, 0, nullptr);
    HGLOBAL global = nullptr;
    BYTE* bits = GRPictAllocBits(context, size, &global);
    if (bits)
        GetMetaFileBitsEx(mf, size, bits);
    DeleteMetaFile(mf);
    if (!bits)
        return nullptr;
    const GRPictHeader header{MM_ANISOTROPIC, 1000, 1000, 0};
    return place(context, GRPictNew(context, global, bits, size, &header, &rect, 0, 0, 0, 0));
}

// With a page count asked for, no page is made beyond it.
int g_pageLimit = 0;

PrsPage* newPage(PrsDoc* doc, const char* name, WORD transition, int16_t advance) {
    if (g_pageLimit > 0 && PrsPageCount(doc->lists[0]) >= g_pageLimit)
        return nullptr;
    PrsPage* page = PrsNewPage(doc, name);
    if (!page)
        return nullptr;
    PrsAppendPage(doc, 0, page);
    PrsPageSetAttr(page, kAttrTransition, transition);
    PrsPageSetAttr(page, kAttrAdvance, advance);
    PrsPageSetAttr(page, kAttrAdvances, advance > 0);
    return page;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sample <output file> [resource library] [page count]\n");
        return 2;
    }
    if (MMInit(nullptr) != 0) {
        std::fprintf(stderr, "make_sample: the memory manager could not start\n");
        return 1;
    }
    if (argc > 2)
        if (HMODULE resources = LoadLibraryA(argv[2]))
            ErrSetModules(resources, nullptr);
    // A build step has no one to answer a box: messages go to standard error.
    ErrSetBoxProc([](HWND, const char* text, const char*, UINT, DWORD) {
        std::fprintf(stderr, "make_sample: %s\n", text ? text : "");
        return 1;
    });
    DbgSetBoxProc([](HWND, const char* text, const char*, UINT) {
        std::fprintf(stderr, "make_sample: %s\n", text ? text : "");
        return 1;
    });
    if (argc > 3)
        g_pageLimit = std::max(1, std::atoi(argv[3]));
    GRInitClasses();
    PrnInitLibrary(); // the output device that lays out the pages
    PrsInitLibrary();
    ShowSettingsRegister(); // the builds and click actions of objects
    PrsDoc* doc = PrsCreate(nullptr, nullptr);
    if (!doc) {
        std::fprintf(stderr, "make_sample: the presentation could not be made\n");
        return 1;
    }
    PrsPageSetup setup{};
    PrsGetPageSetup(doc, &setup);
    const GRRect page = setup.print.pageRect; // grows upward: top > bottom
    const int32_t w = page.right - page.left, h = page.top - page.bottom;
    auto at = [&](double x, double y) {
        return GRPoint{page.left + int32_t(w * x), page.bottom + int32_t(h * y)};
    };
    auto box = [&](double x0, double y0, double x1, double y1) {
        GRPoint a = at(x0, y0), b = at(x1, y1);
        return GRRect{a.x, b.y, b.x, a.y};
    };

    // The first page of list 0 exists already: it becomes the title page.
    PrsPage* first = PrsPageNthPage(doc->lists[0], 1);
    if (first) {
        PrsPageRename(first, "Shapes and fills");
        PrsPageSetAttr(first, kAttrTransition, 100);
        GRContext* c = first->objects;
        background(first, cube(0, 1, 3), cube(3, 4, 5), kGradientFirst);
        shape(c, 2, box(0.08, 0.55, 0.42, 0.9), style(kBlack, 3, cube(5, 4, 0), cube(5, 4, 0), kSolid, 3));
        shape(c, GR_CLASS_ELLIPSE, box(0.55, 0.55, 0.92, 0.9), style(kWhite, 4, cube(5, 1, 1), cube(5, 4, 4), kGradientFirst + 3));
        shape(c, 2, box(0.2, 0.1, 0.8, 0.42), style(kWhite, 6, kWhite, kWhite, kHollow));
    }

    // A title with a bulleted list: level 1 is the title, level 2 the points.
    if (PrsPage* p = newPage(doc, "Titles and bullet points", 102, 0)) {
        background(p, cube(4, 4, 5), cube(2, 3, 5), kGradientFirst + 2);
        GRContext* c = p->objects;
        GRStyleBlock frame = style(kBlack, 1, kWhite, kWhite, kHollow);
        frame.line.style = 8; // no line
        GRRect r = box(0.08, 0.15, 0.92, 0.9);
        if (GRObject* o = TBCreate(c, &r, &frame)) {
            const char16_t text[] = u"What the player shows<=<Level2>Shapes, curves and groups<=Graduated fills and backgrounds<=Transitions and timed pages<=Titles and bullet lists";
            TBReplaceText(c, o, text, sizeof text / 2 - 1);
            TBFindLevelStyles(TBOf(o));
            // Attribute 64 picks the styles the next attributes act on: 6
            // every style, 1 the title's (the default style, Level1), 2 the
            // points' (Level2). Ids ending in 1 address level 2 themselves.
            GRObjSendMsg(GRM_SETATTR, o, 64, 6);
            GRObjSendMsg(GRM_SETATTR, o, 300, reinterpret_cast<GRParam>("DejaVu Sans"));
            GRObjSendMsg(GRM_SETATTR, o, 310, 360); // the points' size, in page units
            GRObjSendMsg(GRM_SETATTR, o, 350, cube(1, 1, 1));
            GRObjSendMsg(GRM_SETATTR, o, 64, 1);
            GRObjSendMsg(GRM_SETATTR, o, 310, 560); // the title's size
            GRObjSendMsg(GRM_SETATTR, o, 350, cube(0, 0, 2));
            GRObjSendMsg(GRM_SETATTR, o, 321, 15);  // bullet 15, a filled disc
            GRObjSendMsg(GRM_SETATTR, o, 361, cube(0, 0, 2)); // in the title's colour
            GRObjSendMsg(GRM_SETATTR, o, 411, 360); // its lead
            place(c, o);
        }
    }

    if (PrsPage* p = newPage(doc, "Curves and arrowheads", 101, 0)) {
        GRContext* c = p->objects;
        background(p, cube(5, 5, 4), cube(5, 5, 4), kSolid);
        // Arrowheads at both ends of the zigzag, at the end of the wave.
        if (GRObject* o = curve(c, GR_CURVE_POLYLINE, at(0.08, 0.2),
                                {at(0.3, 0.8), at(0.5, 0.3), at(0.7, 0.85), at(0.92, 0.2)},
                                cube(0, 0, 4), 8, kHollow, kWhite))
            GRCurveOf(o)->lineEnds = 3;
        if (GRObject* o = curve(c, GR_CURVE_BEZIER, at(0.1, 0.5), {at(0.3, 1.0), at(0.7, 0.0), at(0.9, 0.5)},
                                cube(4, 0, 0), 5, kHollow, kWhite))
            GRCurveOf(o)->lineEnds = 1;
        curve(c, GR_CURVE_POLYGON, at(0.4, 0.05), {at(0.6, 0.05), at(0.5, 0.25)}, kBlack, 2, kSolid,
              cube(0, 4, 2));
    }

    if (PrsPage* p = newPage(doc, "Groups", 104, 0)) {
        GRContext* c = p->objects;
        background(p, cube(1, 1, 1), cube(3, 3, 3), kGradientFirst + 1);
        // Three groups of a card and its badge, inside one group.
        GRObject* outer = GRGroupCreate(c);
        for (int i = 0; outer && i < 3; ++i) {
            double x = 0.08 + 0.3 * i;
            GRObject* inner = GRGroupCreate(c);
            if (!inner)
                break;
            GRRect card = box(x, 0.3, x + 0.24, 0.7), badge = box(x + 0.05, 0.4, x + 0.19, 0.6);
            GRStyleBlock cardStyle = style(kWhite, 2, cube(i == 0 ? 5 : 1, i == 1 ? 5 : 1, i == 2 ? 5 : 1), kWhite, kGradientFirst + 2);
            GRStyleBlock badgeStyle = style(kBlack, 1, kWhite, kWhite, kSolid, 255);
            if (GRObject* o = GRShapeCreate(c, &card, &cardStyle))
                GRGroupAddChild(inner, o);
            if (GRObject* o = GRShapeCreate(c, &badge, &badgeStyle)) {
                GRSetClassId(o, GR_CLASS_ELLIPSE);
                GRGroupAddChild(inner, o);
            }
            GRGroupAddChild(outer, inner);
        }
        place(c, outer);
    }

    if (PrsPage* p = newPage(doc, "A timed page", 107, 5)) {
        GRContext* c = p->objects;
        background(p, cube(0, 2, 1), cube(2, 5, 3), kGradientFirst + 4);
        for (int i = 0; i < 5; ++i)
            shape(c, GR_CLASS_ELLIPSE, box(0.1 + 0.16 * i, 0.4, 0.22 + 0.16 * i, 0.6),
                  style(kWhite, 2, cube(5, 5 - i, i), cube(5, 5, 5), kSolid));
    }

    // Pictures: one stretched into a framed box, a copy of it turned a
    // quarter and mirrored beside it, and a metafile picture below that.
    if (PrsPage* p = newPage(doc, "Pictures", 103, 0)) {
        GRContext* c = p->objects;
        background(p, cube(1, 1, 2), cube(1, 1, 2), kSolid);
        shape(c, 2, box(0.05, 0.2, 0.6, 0.85), style(kWhite, 6, kWhite, kWhite, kHollow));
        if (GRObject* o = picture(c, box(0.06, 0.22, 0.59, 0.83))) {
            if (GRObject* turned = reinterpret_cast<GRObject*>(GRSendMsg(GRM_CLONE, c, o, 0, 0))) {
                place(c, turned);
                GRPoint centre = at(0.8, 0.5);
                double quarter = 1.5708;
                GRSendMsg(GRM_ROTATE, c, turned, reinterpret_cast<GRParam>(&centre),
                          reinterpret_cast<GRParam>(&quarter));
                GRImageEntry* e = GRBmpEntry(turned);
                // Half the size, its top-left corner on the right of the page.
                e->width /= 2;
                e->height /= 2;
                e->x = at(0.68, 0).x;
                e->y = at(0, 0.85).y;
                e->mirrorBits = GR_MIRROR_ROWS;
            }
        }
        compassRose(c, box(0.68, 0.08, 0.92, 0.42));
    }

    // A table, a bar chart with its axis ticks, and two shapes joined by
    // connectors. Chart arrays have no record form, so the page keeps the
    // shapes and curves the arrays turn into.
    if (PrsPage* p = newPage(doc, "Tables, charts and connectors", 103, 0)) {
        GRContext* c = p->objects;
        background(p, cube(4, 5, 5), cube(3, 3, 5), kGradientFirst + 2);
        tablePart(c, at(0.06, 0.92), w, h);
        chartPart(c, at(0.56, 0.5), w, h);
        GRObject* from = shape(c, GR_CLASS_ELLIPSE, box(0.08, 0.1, 0.22, 0.28),
                               style(kBlack, 2, cube(1, 3, 5), cube(1, 3, 5), kSolid));
        GRObject* to = shape(c, 2, box(0.36, 0.12, 0.5, 0.3),
                             style(kBlack, 2, cube(5, 3, 1), cube(5, 3, 1), kSolid, 2));
        if (GRObject* link = place(c, GRConnLink(from, to))) {
            GRConnSetKind(link, 10); // a line with an arrowhead
            GRSetAttr(link, 1, cube(0, 0, 2));
            GRSetAttr(link, 9, cube(0, 0, 2));
            // From the ellipse's right middle to the box's left middle.
            int32_t id = GRConnId(link);
            GRConnRemoveLink(from, id);
            GRConnRemoveLink(to, id);
            GRConnAddLink(from, id, 4, GR_CONN_FIRST_END);
            GRConnAddLink(to, id, 8, GR_CONN_SECOND_END);
        }
    }

    // Builds: the page comes up without its shapes and text, and each click
    // brings the next one in; the button goes back to the first page.
    if (PrsPage* p = newPage(doc, "Builds and a button", 100, 0)) {
        GRContext* c = p->objects;
        background(p, cube(5, 5, 4), cube(3, 4, 5), kGradientFirst + 2);
        auto builds = [](GRObject* o, uint16_t order, uint16_t effect, int16_t textBuild) {
            if (ShowObjSettings* s = o ? ShowSettingsCreate(o) : nullptr) {
                s->buildOrder = order;
                s->buildEffect = effect;
                s->buildWaitsForClick = 1;
                s->textBuild = textBuild;
            }
        };
        builds(shape(c, 2, box(0.1, 0.4, 0.3, 0.6), style(kBlack, 2, cube(5, 1, 0), cube(5, 1, 0), kSolid, 3)),
               1, 3, 0); // a wipe
        builds(shape(c, GR_CLASS_ELLIPSE, box(0.7, 0.4, 0.9, 0.6), style(kBlack, 2, cube(0, 2, 5), cube(0, 2, 5), kSolid)),
               2, 25, 0); // flies in from the right
        GRStyleBlock frame = style(kBlack, 1, kWhite, kWhite, kHollow);
        frame.line.style = 8;
        GRRect r = box(0.08, 0.68, 0.92, 0.95);
        if (GRObject* o = TBCreate(c, &r, &frame)) {
            const char16_t text[] = u"First a point<=Then another<=And the last one";
            TBReplaceText(c, o, text, sizeof text / 2 - 1);
            TBFindLevelStyles(TBOf(o));
            GRObjSendMsg(GRM_SETATTR, o, 64, 6);
            GRObjSendMsg(GRM_SETATTR, o, 300, reinterpret_cast<GRParam>("DejaVu Sans"));
            GRObjSendMsg(GRM_SETATTR, o, 310, 360);
            GRObjSendMsg(GRM_SETATTR, o, 350, cube(0, 0, 2));
            place(c, o);
            builds(o, 3, 1, 0x0101); // paragraph by paragraph, the one before dimmed
        }
        GRRect b = box(0.35, 0.08, 0.65, 0.2);
        if (GRObject* o = BtnCreate(c, &b, BTN_ACTION_PUSH, "Back to the start")) {
            place(c, o);
            if (ShowObjSettings* s = ShowSettingsCreate(o))
                s->clickAction = SHOW_CLICK_FIRST;
        }
    }

    for (int n = PrsPageCount(doc->lists[0]); n < g_pageLimit; ++n) {
        PrsPage* p = newPage(doc, ("Page " + std::to_string(n + 1)).c_str(), 100, 0);
        if (!p)
            break;
        background(p, cube(n % 6, 2, 4), cube(5, 5, 5), BYTE(kGradientFirst + n % 16));
        for (int i = 0; i < 6; ++i)
            shape(p->objects, i % 2 ? GR_CLASS_ELLIPSE : 2,
                  box(0.05 + 0.15 * i, 0.3, 0.17 + 0.15 * i, 0.7),
                  style(kBlack, 2, cube(i, 5 - i, n % 6), kWhite, kSolid));
    }

    int rc = PrsSaveToFile(doc, argv[1], 0, 0);
    PrsDestroy(doc);
    if (rc != 0) {
        std::fprintf(stderr, "make_sample: writing %s failed (%d)\n", argv[1], rc);
        return 1;
    }
    return 0;
}
