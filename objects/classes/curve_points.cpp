// Point editing of curves: while the view edits points every vertex shows
// an XOR mark, selected vertices show their Bezier controls, and drags move
// the selected vertices (with the controls beside them) or one control.
//
// Marks and drag feedback are XOR: drawing the same thing twice erases it,
// so every piece is drawn exactly once per show and once per hide.
#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"

#include "objects/core/object_api.h"
#include "objects/core/render_geometry.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

bool same(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

bool closed(const GRClassCurve* c) {
    return (c->curveFlags & GR_CURVE_CLOSED) != 0;
}

// The last vertex that gets a mark: a closed curve's last vertex is the
// start's twin.
int lastMarked(const GRClassCurve* c) {
    // Four segments have vertices 0 to 4. An open curve marks them all and a closed one stops at
    // 3; a second mark on the twin would erase the first. A curve without segments still marks
    // vertex 0.
    return c->segCount - (closed(c) && c->segCount > 0 ? 1 : 0);
}

// Walks back to the nearest vertex that begins a figure, or to vertex 0. With figures beginning at
// 0 and 5, vertex 7 gives 5 and vertex 3 gives 0. The curve must have its pointFlags.
int figureStart(const GRClassCurve* c, int v) {
    while (v > 0 && !(c->pointFlags[v] & GR_VERTEX_FIGURE))
        --v;
    return v;
}

GRPoint* bezierControl(GRClassCurve* c, int s, int k) {
    return GRCurveBezierControl(c, s, k);
}

GRPoint vertex(GRClassCurve* c, int v) {
    return GRCurveVertex(c, v);
}

// A vertex that begins a figure of a closed curve marks the figure's last
// vertex (its twin) as moved, so that it follows.
void markRedraw(GRClassCurve* c, int v) {
    if (!closed(c) || !(c->pointFlags[v] & GR_VERTEX_FIGURE))
        return;
    // With figures beginning at 0 and 5 and nine segments, vertex 0 marks vertex 4 and vertex 5
    // marks vertex 9. The twin has a higher number, so a loop running upwards over the vertices
    // meets the mark later in the same pass.
    int e = GRCurveFigureEnd(c, v);
    if (e > v)
        c->pointFlags[e] |= GR_VERTEX_MOVED;
}

// Inverts the square of half sides (hx, hy) around p, in device pixels so
// that the same square is hit whatever the mapping rounds.
void invertSquare(ViewContext* view, HDC dc, GRPoint p, int32_t hx, int32_t hy) {
    GRPoint corners[2] = {{p.x - hx, p.y + hy}, {p.x + hx, p.y - hy}};
    ViewLPtoDP(view, corners, 2);
    // The mapping may flip an axis, so the corners are sorted again in device pixels. A square
    // that shrinks to nothing is not drawn.
    int left = std::min(corners[0].x, corners[1].x), right = std::max(corners[0].x, corners[1].x);
    int top = std::min(corners[0].y, corners[1].y), bottom = std::max(corners[0].y, corners[1].y);
    if (right <= left || bottom <= top)
        return;
    // With MM_TEXT and both origins at zero, logical units equal device pixels for the PatBlt. The
    // saved state brings the view's mapping back afterwards.
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    PatBlt(dc, left, top, right - left, bottom - top, DSTINVERT);
    RestoreDC(dc, saved);
}

// Draws with the view's XOR line attributes in the given line style.
template <class F> void withXorStyle(ViewContext* view, int style, F&& draw) {
    HDC dc = view ? view->dc : nullptr;
    if (dc == nullptr)
        return;
    // The feedback line belongs to the view, so its attributes are put back after drawing, and
    // only the low four bits, the style, are changed meanwhile.
    GRLineAttr kept{};
    if (view->feedbackLine) {
        kept = *view->feedbackLine;
        view->feedbackLine->style = static_cast<BYTE>((kept.style & 0xF0) | (style & 0x0F));
    }
    bool wasXor = view->xorActive;
    ViewBeginXor(view);
    draw(dc);
    if (view->feedbackLine)
        *view->feedbackLine = kept;
    // The earlier state is restored rather than cleared, so a call made while XOR drawing is
    // already under way does not end it.
    view->xorActive = wasXor;
}

// What a control-point drag keeps per view between its steps and its end.
struct ControlDrag {
    WORD flags = 0; // bit 0 incoming, bit 1 outgoing saved
    GRPoint saved[2]{};
    double length[2]{}; // each control's distance from the vertex when the drag began
};
// Records are kept by the view's address and stay until erased. One left behind would hand its old
// lengths to the next drag in that view, so each drag must end in an erase.
std::map<const ViewContext*, ControlDrag>& controlDrags() {
    static std::map<const ViewContext*, ControlDrag> drags;
    return drags;
}

// Draws segment s (from vertex s - 1) once.
void drawSegment(HDC dc, GRClassCurve* c, int s) {
    int kind = 0;
    GRPoint* end = GRCurvePointRef(c, s, &kind, nullptr);
    if (end == nullptr)
        return;
    // Needs s of at least 1, as a segment begins at the vertex before it.
    GRPoint from = vertex(c, s - 1);
    if (kind == 3) {
        // A Bezier segment is stored as two controls followed by its end point, so stepping back
        // two from the end gives the first control.
        GRCurveDrawBezierPiece(dc, from, end - 2);
    } else if (!same(from, *end)) {
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, end->x, end->y);
    }
}

void drawOutline(HDC dc, GRContext* context, GRClassCurve* c) {
    GRCurveFlatten(context, c);
    const DrawPointBuffer& buffer = DrawPts();
    if (!closed(c)) {
        DrawPtsPolyline(dc);
        return;
    }
    // The ghost polygon sizes split the outline while they fit the buffer.
    if (c->ghostCount > 0 && c->ghostSizes != nullptr && buffer.count > 0) {
        std::vector<INT> counts;
        int64_t used = 0;
        for (int32_t i = 0; i < c->ghostCount; ++i) {
            int32_t n = c->ghostSizes[i];
            // Sizes are used from the front until one is below 1 or runs past the buffer. With 10
            // points and sizes 4, 4, 4 the first two make polygons and the third ends the loop. If
            // none fits, the whole buffer is drawn as one polygon.
            if (n < 1 || used + n > buffer.count)
                break;
            counts.push_back(n);
            used += n;
        }
        if (!counts.empty()) {
            static_assert(sizeof(GRPoint) == sizeof(POINT));
            PolyPolygon(dc, reinterpret_cast<const POINT*>(buffer.points), counts.data(),
                        static_cast<int>(counts.size()));
            return;
        }
    }
    DrawPtsPolygon(dc);
}

} // namespace

// k is 0 for the control beside the segment's start and 1 for the one beside its end. The pointer
// leads into the curve's own storage, so writing through it moves the control. Straight segments
// and numbers below 1 give null.
GRPoint* GRCurveBezierControl(GRClassCurve* c, int s, int k) {
    int kind = 0;
    GRPoint* end = GRCurvePointRef(c, s, &kind, nullptr);
    if (s < 1 || end == nullptr || kind != 3)
        return nullptr;
    return end - 2 + k;
}

GRPoint GRCurveVertex(GRClassCurve* c, int v) {
    GRPoint* p = GRCurvePointRef(c, v, nullptr, nullptr);
    // A vertex that cannot be found gives the curve's start, so callers get a point in every case
    // and cannot tell the difference.
    return p ? *p : c->start;
}

void GRCurveXorLine(ViewContext* view, GRPoint a, GRPoint b, int style) {
    if (same(a, b))
        return;
    withXorStyle(view, style, [&](HDC dc) {
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
    });
}

void GRCurveXorBezier(ViewContext* view, GRPoint p0, const GRPoint seg[3], int style) {
    withXorStyle(view, style, [&](HDC dc) { GRCurveDrawBezierPiece(dc, p0, seg); });
}

void GRCurveXorSegment(ViewContext* view, GRClassCurve* c, int s, int style) {
    withXorStyle(view, style, [&](HDC dc) { drawSegment(dc, c, s); });
}

// The figure ends just before the next vertex that begins one: with a figure beginning at 5,
// vertex 2 gives 4. Without a later beginning, or without flags, it is the curve's last vertex.
int GRCurveFigureEnd(const GRClassCurve* c, int v) {
    for (int i = v + 1; i <= c->segCount; ++i)
        if (c->pointFlags && (c->pointFlags[i] & GR_VERTEX_FIGURE))
            return i - 1;
    return c->segCount;
}

int GRCurveNeighbours(GRClassCurve* c, int v, GRPoint* position, GRPoint** incoming,
                      GRPoint** outgoing) {
    // The incoming control is the second one of the segment that ends at v, and the outgoing
    // control is the first one of the segment that starts there. A straight segment has neither.
    GRPoint* in = v >= 1 ? bezierControl(c, v, 1) : nullptr;
    GRPoint* out = v + 1 <= c->segCount ? bezierControl(c, v + 1, 0) : nullptr;
    // The first and last vertex of a closed figure are one point, so each borrows the control on
    // the other side of the joint. In a single figure of four segments, vertex 0 takes its
    // incoming control from segment 4 and vertex 4 its outgoing one from segment 1.
    if (closed(c) && c->segCount > 0) {
        int s = figureStart(c, v), e = GRCurveFigureEnd(c, v);
        if (e > s && v == s)
            in = bezierControl(c, e, 1);
        if (e > s && v == e)
            out = bezierControl(c, s + 1, 0);
    }
    if (position)
        *position = vertex(c, v);
    if (incoming)
        *incoming = in;
    if (outgoing)
        *outgoing = out;
    // Bit 1 says there is an incoming control and bit 2 an outgoing one, so 3 means both.
    return (in ? 1 : 0) | (out ? 2 : 0);
}

// The vertex goes above the low 16 bits and the input message into them: vertex 3 with message
// 0x0201 gives 0x00030201. Without a view the low part is 0.
GRParam GRCurveVertexArg(const ViewContext* view, int v) {
    return (GRParam(v) << 16) | GRParam(view ? (view->input.message & 0xFFFF) : 0);
}

void GRCurveDrawBezierPiece(HDC dc, GRPoint p0, const GRPoint s[3]) {
    // A piece shrunk to a single point is skipped. A loop that only ends where it began is still
    // drawn, because its controls differ.
    if (dc == nullptr || (same(p0, s[0]) && same(p0, s[1]) && same(p0, s[2])))
        return;
    double length = std::hypot(double(s[0].x) - p0.x, double(s[0].y) - p0.y) +
                    std::hypot(double(s[1].x) - s[0].x, double(s[1].y) - s[0].y) +
                    std::hypot(double(s[2].x) - s[1].x, double(s[2].y) - s[1].y);
    // The way along the controls is at least as long as the curve, so about one step per four
    // units is enough. A length of 200 gives 50 steps and 51 points, 10 is raised to 4 steps and
    // 5000 is held at 256.
    int n = std::clamp(static_cast<int>(length / 4), 4, 256);
    std::vector<POINT> pts(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        double t = double(i) / n, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
        // The same input gives the same rounded points each time, which XOR needs to erase the
        // piece by drawing it again. At t = 0 and t = 1 the sum is exactly the end points.
        pts[size_t(i)] = POINT{
            static_cast<LONG>(std::lround(a * p0.x + b * s[0].x + cc * s[1].x + d * s[2].x)),
            static_cast<LONG>(std::lround(a * p0.y + b * s[0].y + cc * s[1].y + d * s[2].y))};
    }
    Polyline(dc, pts.data(), static_cast<int>(pts.size()));
}

void GRCurveDrawPointMarks(GRContext* context, GRClassCurve* c, int v) {
    ViewContext* view = viewOf(context);
    HDC dc = view ? view->dc : nullptr;
    if (dc == nullptr)
        return;
    // The half sides are in eighths of a handle. For a handle of 64 the eighth is 8, so the outer
    // square is 48 wide and the inner one 32.
    int32_t qx = view->handleLogSize.x / 8, qy = view->handleLogSize.y / 8;
    GRPoint p{};
    GRPoint *in = nullptr, *out = nullptr;
    GRCurveNeighbours(c, v, &p, &in, &out);
    invertSquare(view, dc, p, 3 * qx, 3 * qy);
    if (!(c->pointFlags[v] & GR_VERTEX_SELECTED))
        return;
    // The inner square turns the middle back, so a selected vertex shows as a frame and an
    // unselected one as a full square. The selection flag must therefore not change between
    // drawing a mark and erasing it.
    invertSquare(view, dc, p, 2 * qx, 2 * qy);
    for (GRPoint* control : {in, out}) {
        // A control lying on its vertex is skipped, as its square would invert the vertex's own
        // mark again.
        if (control == nullptr || same(*control, p))
            continue;
        invertSquare(view, dc, *control, 2 * qx, 2 * qy);
        GRCurveXorLine(view, p, *control, 7);
    }
}

GRParam GRCurveShowHandles(GRContext* context, GRObject* object, GRParam rect) {
    GRClassCurve* c = GRCurveOf(object);
    ViewContext* view = viewOf(context);
    if (c->drawState)
        return 1;
    if (GRClassPointEditing(view)) {
        for (int v = 0; v <= lastMarked(c); ++v)
            GRCurveDrawPointMarks(context, c, v);
        return 1;
    }
    // The top three bits of the flag word choose the handle style; from 3 upwards corner marks
    // replace the separate handles.
    int style = c->flagWord >> 13;
    if (style >= 3) {
        const auto* r = reinterpret_cast<const GRRect*>(rect);
        TrkCornerMarks(context, r ? r : GRCurveBounds(context, object));
    } else if (c->handleList == nullptr) {
        SelDrawHandles(context, c->flagWord, GRCurveBounds(context, object), 0, nullptr, nullptr);
    } else if (view) {
        // The first entry of handleList is the number of entries, and the vertex numbers follow it
        // from index 1.
        for (WORD i = 1; i <= c->handleList[0]; ++i)
            SelDrawHandle(context, vertex(c, c->handleList[i]), view->handleLogSize, nullptr,
                          style);
    }
    return 1;
}

WORD GRCurveNextHandle(const GRClassCurve* c, WORD h, int mode) {
    // Handles are numbered from 1, so handle h stands for vertex h - 1. Four segments give 4
    // handles when closed and 5 when open, and there is always at least one. On the closed curve,
    // the handle after 4 is 1 and the one before 1 is 4.
    int n = std::max(1, closed(c) ? int(c->segCount) : c->segCount + 1);
    switch (mode) {
    case 1:
        for (int v = 0; v < n && v <= c->segCount; ++v)
            if (c->pointFlags[v] & GR_VERTEX_SELECTED)
                return static_cast<WORD>(v + 1);
        return 1;
    case 2:
        return static_cast<WORD>(h + 1 > n ? 1 : h + 1);
    case 3:
        return static_cast<WORD>(h <= 1 ? n : h - 1);
    default:
        return h;
    }
}

int GRCurveRubberSelect(GRContext* context, GRObject* object, const GRRect* r) {
    GRClassCurve* c = GRCurveOf(object);
    ViewContext* view = viewOf(context);
    if (c == nullptr || r == nullptr || view == nullptr)
        return 0;
    // The band may be dragged in any direction, so its sides are sorted first. Points lying
    // exactly on an edge count as inside.
    int32_t left = std::min(r->left, r->right), right = std::max(r->left, r->right);
    int32_t bottom = std::min(r->top, r->bottom), top = std::max(r->top, r->bottom);
    bool any = false;
    for (int v = 0; v <= lastMarked(c); ++v) {
        GRPoint p = vertex(c, v);
        if (p.x < left || p.x > right || p.y < bottom || p.y > top)
            continue;
        any = true;
        // The handle is set before the notification so that it names the vertex being reported.
        // After the loop it still names the last vertex found in the band.
        view->currentHandle = static_cast<WORD>(v + 1);
        ViewNotify(view, context, GR_NOTIFY_CURVE_IN_BAND, GRCurveVertexArg(view, v), object);
    }
    if (any) {
        view->hitResult = 3;
        view->dragMode = 3; // the selected points of every selected curve follow
    }
    return any ? 1 : 0;
}

// Moves the selected points in one pass over the runs. The curve needs its pointFlags, and the
// runs together must cover the same vertices as the flags, because v advances with each segment.
void GRCurveMovePoints(GRClassCurve* c, GRPoint d) {
    auto move = [d](GRPoint& p) {
        p.x += d.x;
        p.y += d.y;
    };
    BYTE* flags = c->pointFlags;
    bool before = (flags[0] & GR_VERTEX_SELECTED) != 0;
    if (before) {
        move(c->start);
        markRedraw(c, 0);
    }
    flags[0] &= static_cast<BYTE>(~GR_VERTEX_MOVED);
    int v = 1;
    for (WORD r = 0; r < c->runCount; ++r) {
        GRCurveRun& run = c->runs[r];
        bool bezier = run.flags & 1;
        for (WORD i = 0; i < run.segments; ++i, ++v) {
            // Testing both flags together moves a twin once even if it is selected as well as
            // marked by its figure's first vertex.
            bool moves = (flags[v] & (GR_VERTEX_SELECTED | GR_VERTEX_MOVED)) != 0;
            if (bezier) {
                GRPoint* p = run.points + size_t(i) * 3;
                // A segment's first control belongs to the vertex before it, and its second
                // control to its own end. If only vertex 1 is selected, segment 1 moves its second
                // control and end, and segment 2 moves just its first control.
                if (before)
                    move(p[0]);
                if (moves) {
                    move(p[1]);
                    move(p[2]);
                }
            } else if (moves) {
                move(run.points[i]);
            }
            if (moves)
                markRedraw(c, v);
            // The mark is used up here, so a later pass does not move the twin again.
            flags[v] &= static_cast<BYTE>(~GR_VERTEX_MOVED);
            before = moves;
        }
    }
    c->curveFlags |= GR_CURVE_STALE;
}

void GRCurveMoveControl(GRContext* context, GRObject* object, bool fitting) {
    GRClassCurve* c = GRCurveOf(object);
    ViewContext* view = viewOf(context);
    if (c == nullptr || view == nullptr || view->currentHandle == 0)
        return;
    int v = view->currentHandle - 1;
    if (v > c->segCount)
        return;
    GRPoint p{};
    GRPoint* ctrl[2] = {nullptr, nullptr};
    GRCurveNeighbours(c, v, &p, &ctrl[0], &ctrl[1]);
    // GetKeyState is negative while a key is held. Holding Ctrl therefore moves the one control
    // alone, and holding Shift gives up the other control's fixed length.
    bool symmetric = ctrl[0] && ctrl[1] && GetKeyState(VK_CONTROL) >= 0;
    int keepLength = GetKeyState(VK_SHIFT) >= 0 ? 1 : 0;
    int hit = (c->ctrlHit & 1) ? 0 : 1;
    if (ctrl[hit] == nullptr)
        return;
    auto& drags = controlDrags();
    auto lengthOf = [&p](const GRPoint* q) {
        return q ? std::hypot(double(q->x) - p.x, double(q->y) - p.y) : 0.0;
    };
    double length[2] = {lengthOf(ctrl[0]), lengthOf(ctrl[1])};
    if (fitting) {
        GRCurveDrawPointMarks(context, c, v); // erases the marks as they were
        // The record is made only at the first step of a drag, so the lengths in it stay those
        // from before anything moved.
        auto [it, made] = drags.try_emplace(view);
        if (made)
            for (int k = 0; k < 2; ++k)
                it->second.length[k] = length[k];
    }
    if (auto it = drags.find(view); it != drags.end()) {
        for (int k = 0; k < 2; ++k) {
            length[k] = it->second.length[k];
            // The last call first takes over the positions shown by the final step. A control
            // moved earlier in the drag thus keeps its place even if the keys held at release no
            // longer move it.
            if (!fitting && (it->second.flags & (1 << k)) && ctrl[k])
                *ctrl[k] = it->second.saved[k];
        }
    }
    *ctrl[hit] = view->mouseLog;
    WORD changed = static_cast<WORD>(1 << hit);
    if (symmetric) {
        GRPoint* other = ctrl[1 - hit];
        // The vector runs from the dragged control to the vertex and on beyond it, where the other
        // control belongs. With the vertex at (100,100), the control at (70,60) and a kept length
        // of 25, m is 50 and k is 0.5, which puts the other at (115,120).
        double mx = double(p.x) - ctrl[hit]->x, my = double(p.y) - ctrl[hit]->y;
        double m = std::hypot(mx, my);
        if (!keepLength) {
            GRMirrorControl(p, *ctrl[hit], other, 0);
        } else if (m > 0 && length[1 - hit] > 0) {
            // The length the control had when the drag began: measured
            // again at every step, rounding would shorten it step by step.
            double k = length[1 - hit] / m;
            *other = GRPoint{p.x + static_cast<int32_t>(std::lround(mx * k)),
                             p.y + static_cast<int32_t>(std::lround(my * k))};
        }
        changed = 3;
    }
    c->curveFlags |= GR_CURVE_STALE;
    if (fitting) {
        GRCurveDrawPointMarks(context, c, v);
        ControlDrag& drag = drags[view];
        // The bits add up over the steps, so a control moved only early in the drag is still
        // restored at the end.
        drag.flags |= changed;
        for (int k = 0; k < 2; ++k)
            if ((changed & (1 << k)) && ctrl[k])
                drag.saved[k] = *ctrl[k];
    } else {
        drags.erase(view);
    }
}

// Drops the record of a drag that will get no closing call, so that the next one in this view
// measures its lengths anew.
void GRCurveForgetControlDrag(const ViewContext* view) {
    controlDrags().erase(view);
}

void GRCurveDrawGhost(GRContext* context, GRObject* object) {
    GRClassCurve* c = GRCurveOf(object);
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    if (dc == nullptr) {
        GRCurveFlatten(context, c); // the buffer holds the ghost as if drawn
        return;
    }
    bool wasXor = view->xorActive;
    ViewBeginXor(view);
    if (GRClassPointEditing(view) && view->currentHandle != 0 && c->segCount > 0 &&
        view->lastHit != nullptr && view->currentTool != TRK_TOOL_ROTATE) {
        // Only the segments beside moved or selected vertices, each once.
        std::vector<bool> draw(size_t{c->segCount} + 2, false);
        for (int v = 0; v <= c->segCount; ++v) {
            if (!(c->pointFlags[v] & (GR_VERTEX_SELECTED | GR_VERTEX_MOVED)))
                continue;
            markRedraw(c, v);
            if (v >= 1)
                draw[size_t(v)] = true;
            if (v + 1 <= c->segCount)
                draw[size_t(v) + 1] = true;
        }
        for (int s = 1; s <= c->segCount; ++s)
            if (draw[size_t(s)])
                drawSegment(dc, c, s);
        // The marks served only to find the twins' segments. Left set, they would make the next
        // GRCurveMovePoints move vertices that are not selected.
        for (int v = 0; v <= c->segCount; ++v)
            c->pointFlags[v] &= static_cast<BYTE>(~GR_VERTEX_MOVED);
    } else {
        drawOutline(dc, context, c);
    }
    view->xorActive = wasXor;
}

void GRCurveFreeGhostMarks(GRContext* context, GRObject* ghost) {
    ViewContext* view = viewOf(context);
    GRClassCurve* g = GRCurveOf(ghost);
    if (!GRClassPointEditing(view) || g == nullptr || view->currentHandle == 0 ||
        view->currentTool != TRK_NOTIFY_TOOL_ENDS || (g->ctrlHit & 3) == 0)
        return;
    int v = view->currentHandle - 1;
    GRClassCurve* source = ghost->prev ? GRCurveOf(ghost->prev) : nullptr;
    if (v > g->segCount)
        return;
    // Drawing the ghost's marks once more removes them, and the source's marks for the same vertex
    // are then drawn in their place. The segment counts must agree, or v would name different
    // vertices in the two curves.
    GRCurveDrawPointMarks(context, g, v);
    if (source && source != g && source->segCount == g->segCount)
        GRCurveDrawPointMarks(context, source, v);
    controlDrags().erase(view);
}
