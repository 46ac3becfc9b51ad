// Frames, their queued changes, the host's redraw notice and the repaint
// areas.
#include "text_frames.h"

#include "circular_lists.h"
#include "engine_environment.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int16_t Half(int32_t v) {
    return static_cast<int16_t>(v >> 1);
}

class TEFrameSetPos final : public TEFrameChange {
public:
    explicit TEFrameSetPos(POINT p) : m_p(p) {}
    void ApplyTo(TEFrame& f) const override {
        POINT a = TEFrameAnchorOf(f.rect, f.hAnchor, f.vAnchor);
        int32_t dx = m_p.x - a.x, dy = m_p.y - a.y;
        f.rect.left = static_cast<int16_t>(f.rect.left + dx);
        f.rect.right = static_cast<int16_t>(f.rect.right + dx);
        f.rect.top = static_cast<int16_t>(f.rect.top + dy);
        f.rect.bottom = static_cast<int16_t>(f.rect.bottom + dy);
    }

private:
    POINT m_p;
};

class TEFrameSetVAnchor final : public TEFrameChange {
public:
    explicit TEFrameSetVAnchor(int32_t a) : m_a(a) {}
    void ApplyTo(TEFrame& f) const override {
        int32_t was = TEFrameAnchorOf(f.rect, f.hAnchor, f.vAnchor).y;
        int32_t now = TEFrameAnchorOf(f.rect, f.hAnchor, m_a).y;
        f.rect.top = static_cast<int16_t>(f.rect.top + was - now);
        f.rect.bottom = static_cast<int16_t>(f.rect.bottom + was - now);
        f.vAnchor = m_a;
    }

private:
    int32_t m_a;
};

class TEFrameSetHAnchor final : public TEFrameChange {
public:
    explicit TEFrameSetHAnchor(int32_t a) : m_a(a) {}
    void ApplyTo(TEFrame& f) const override {
        int32_t was = TEFrameAnchorOf(f.rect, f.hAnchor, f.vAnchor).x;
        int32_t now = TEFrameAnchorOf(f.rect, m_a, f.vAnchor).x;
        f.rect.left = static_cast<int16_t>(f.rect.left + was - now);
        f.rect.right = static_cast<int16_t>(f.rect.right + was - now);
        f.hAnchor = m_a;
    }

private:
    int32_t m_a;
};

class TEFrameSetWidth final : public TEFrameChange {
public:
    explicit TEFrameSetWidth(int16_t w) : m_w(w) {}
    void ApplyTo(TEFrame& f) const override {
        TERect16& r = f.rect;
        if (f.hAnchor == kTEHAnchorRight) {
            r.left = static_cast<int16_t>(r.right - m_w);
        } else if (f.hAnchor == kTEHAnchorCentre) {
            r.left = static_cast<int16_t>(Half(r.left + r.right) - (m_w >> 1));
            r.right = static_cast<int16_t>(r.left + m_w);
        } else {
            r.right = static_cast<int16_t>(r.left + m_w);
        }
    }

private:
    int16_t m_w;
};

class TEFrameSetHeight final : public TEFrameChange {
public:
    explicit TEFrameSetHeight(int16_t h) : m_h(h) {}
    void ApplyTo(TEFrame& f) const override {
        TERect16& r = f.rect;
        if (f.vAnchor == kTEVAnchorBottom) {
            r.top = static_cast<int16_t>(r.bottom + m_h);
        } else if (f.vAnchor == kTEVAnchorCentre) {
            r.top = static_cast<int16_t>(Half(r.top + r.bottom) + ((m_h + 1) >> 1));
            r.bottom = static_cast<int16_t>(r.top - m_h);
        } else {
            r.bottom = static_cast<int16_t>(r.top - m_h);
        }
    }

private:
    int16_t m_h;
};

class TEFrameSetShort final : public TEFrameChange {
public:
    explicit TEFrameSetShort(int16_t v) : m_v(v) {}
    void ApplyTo(TEFrame& f) const override { f.angle = m_v; }

private:
    int16_t m_v;
};

class TEFrameSetLong final : public TEFrameChange {
public:
    explicit TEFrameSetLong(int32_t v) : m_v(v) {}
    void ApplyTo(TEFrame& f) const override { f.hostLong = m_v; }

private:
    int32_t m_v;
};

class TEFrameSetRef final : public TEFrameChange {
public:
    explicit TEFrameSetRef(void* v) : m_v(v) {}
    void ApplyTo(TEFrame& f) const override { f.pathText = m_v; }

private:
    void* m_v;
};

template <typename Change, typename Value> void Queue(TEEnv& env, TEFrame& frame, Value v) {
    Change* change = TEEnvNew<Change>(env, v);
    if (!change)
        return;
    TEFrameChange** link = &frame.changes;
    while (*link)
        link = &(*link)->next;
    *link = change;
}

// The frame's rectangle and anchorings with the pending changes applied.
TEFrame Projected(const TEFrame& frame) {
    TEFrame copy;
    copy.rect = frame.rect;
    copy.hAnchor = frame.hAnchor;
    copy.vAnchor = frame.vAnchor;
    copy.angle = frame.angle;
    copy.hostLong = frame.hostLong;
    copy.pathText = frame.pathText;
    for (TEFrameChange* c = frame.changes; c;)
        c = c->Apply(copy, false);
    return copy;
}

void FreeAreas(TEFrame& frame) {
    while (!TEListIsEmpty(frame.areas)) {
        TEFrameArea* a = frame.areas.next;
        TEListUnlink(*a);
        TEFreeRecord(a);
    }
}

TEFrameGeometry Geometry(const TERect16& r, POINT anchor, int16_t angle, int32_t hostLong) {
    TEFrameGeometry g;
    g.anchorX = anchor.x;
    g.anchorY = anchor.y;
    g.angle = angle;
    g.left = r.left;
    g.top = r.top;
    g.right = r.right < r.left ? 32767 : r.right;
    g.bottom = r.top < r.bottom ? -32768 : r.bottom;
    g.hostLong = hostLong;
    return g;
}

void SetNoUpdate(TEFrame& frame) {
    frame.update = TERect16{0, -1, 0, -1};
}

bool HasUpdate(const TEFrame& frame) {
    return !(frame.update.top == -1 && frame.update.bottom == -1);
}

} // namespace

TEFrameChange* TEFrameChange::Apply(TEFrame& frame, bool freeIt) {
    TEFrameChange* after = next;
    ApplyTo(frame);
    if (freeIt)
        TEFreeRecord(this);
    return after;
}

void TEFrameInit(TEFrame& frame) {
    frame = TEFrame{};
    TEListInitHead(frame.areas);
}

void TEFrameTakeDown(TEFrame& frame) {
    if (frame.areas.next)
        FreeAreas(frame);
    for (TEFrameChange* c = frame.changes; c;) {
        TEFrameChange* next = c->next;
        TEFreeRecord(c);
        c = next;
    }
    frame.changes = nullptr;
}

POINT TEFrameAnchorOf(const TERect16& r, int32_t hAnchor, int32_t vAnchor) {
    POINT p;
    p.x = hAnchor == kTEHAnchorRight    ? r.right
          : hAnchor == kTEHAnchorCentre ? Half(r.left + r.right)
                                        : r.left;
    p.y = vAnchor == kTEVAnchorBottom   ? r.bottom
          : vAnchor == kTEVAnchorCentre ? Half(r.top + r.bottom)
                                        : r.top;
    return p;
}

void TEFrameQueuePos(TEEnv& env, TEFrame& frame, POINT point) {
    Queue<TEFrameSetPos>(env, frame, point);
}
void TEFrameQueueVAnchor(TEEnv& env, TEFrame& frame, int32_t anchoring) {
    Queue<TEFrameSetVAnchor>(env, frame, anchoring);
}
void TEFrameQueueHAnchor(TEEnv& env, TEFrame& frame, int32_t anchoring) {
    Queue<TEFrameSetHAnchor>(env, frame, anchoring);
}
void TEFrameQueueWidth(TEEnv& env, TEFrame& frame, int16_t width) {
    Queue<TEFrameSetWidth>(env, frame, width);
}
void TEFrameQueueHeight(TEEnv& env, TEFrame& frame, int16_t height) {
    Queue<TEFrameSetHeight>(env, frame, height);
}
void TEFrameQueueShort(TEEnv& env, TEFrame& frame, int16_t angle) {
    Queue<TEFrameSetShort>(env, frame, angle);
}
void TEFrameQueueLong(TEEnv& env, TEFrame& frame, int32_t value) {
    Queue<TEFrameSetLong>(env, frame, value);
}
void TEFrameQueueRef(TEEnv& env, TEFrame& frame, void* pathText) {
    Queue<TEFrameSetRef>(env, frame, pathText);
}

POINT TEGetAnchorPoint(const TEFrame& frame) {
    TEFrame f = Projected(frame);
    return TEFrameAnchorOf(f.rect, f.hAnchor, f.vAnchor);
}
int32_t TEGetHAnchor(const TEFrame& frame) {
    return Projected(frame).hAnchor;
}
int32_t TEGetVAnchor(const TEFrame& frame) {
    return Projected(frame).vAnchor;
}
TERect16 TEFrameGetBounds(const TEFrame& frame) {
    return Projected(frame).rect;
}
int16_t TEFrameGetWidth(const TEFrame& frame) {
    TERect16 r = Projected(frame).rect;
    return static_cast<int16_t>(r.right - r.left);
}
int16_t TEFrameGetHeight(const TEFrame& frame) {
    TERect16 r = Projected(frame).rect;
    return static_cast<int16_t>(r.top - r.bottom);
}

int16_t TEFrameApplyChanges(TEEnv& env, TEText& text, bool fullRedraw) {
    TEFrame& frame = text.frame;
    TERect16 oldRect = frame.rect;
    int16_t oldAngle = frame.angle;
    int32_t oldLong = frame.hostLong;
    POINT oldAnchor = TEFrameAnchorOf(frame.rect, frame.hAnchor, frame.vAnchor);
    SetNoUpdate(frame);
    for (TEFrameChange* c = frame.changes; c;)
        c = c->Apply(frame, true);
    frame.changes = nullptr;
    POINT newAnchor = TEFrameAnchorOf(frame.rect, frame.hAnchor, frame.vAnchor);
    TEFrameGeometry now = Geometry(frame.rect, newAnchor, frame.angle, frame.hostLong);

    int flag = 1;
    TEFrameGeometry old;
    if (fullRedraw) {
        FreeAreas(frame);
        frame.flags &= static_cast<uint8_t>(~kTEFramePainted);
        old.hostLong = oldLong;
    } else if (oldAngle || frame.angle || oldLong || frame.hostLong ||
               oldRect.left != frame.rect.left || oldRect.top != frame.rect.top) {
        FreeAreas(frame);
        frame.flags &= static_cast<uint8_t>(~kTEFramePainted);
        old = Geometry(oldRect, oldAnchor, oldAngle, oldLong);
    } else {
        flag = 0;
        old = Geometry(oldRect, oldAnchor, oldAngle, oldLong);
        // Merge areas that overlap vertically, clip them to the frame.
        for (TEFrameArea* a = frame.areas.next; a != &frame.areas;) {
            TEFrameArea* b = a->next;
            if (b != &frame.areas && b->rect.top >= a->rect.bottom) {
                a->rect.left = std::min(a->rect.left, b->rect.left);
                a->rect.right = std::max(a->rect.right, b->rect.right);
                a->rect.bottom = std::min(a->rect.bottom, b->rect.bottom);
                a->rect.top = std::max(a->rect.top, b->rect.top);
                TEListUnlink(*b);
                TEFreeRecord(b);
                continue;
            }
            a = b;
        }
        for (TEFrameArea* a = frame.areas.next; a != &frame.areas;) {
            TEFrameArea* next = a->next;
            TERect16& r = a->rect;
            r.left = std::max(r.left, frame.rect.left);
            r.right = std::min(r.right, frame.rect.right);
            r.top = std::min(r.top, frame.rect.top);
            r.bottom = std::max(r.bottom, frame.rect.bottom);
            if (r.right <= r.left || r.top <= r.bottom) {
                TEListUnlink(*a);
                TEFreeRecord(a);
            }
            a = next;
        }
    }
    int16_t result = 1;
    if (env.redraw) {
        RECT update{frame.update.left, frame.update.top, frame.update.right, frame.update.bottom};
        result = env.redraw(text.owner, flag, old, now, &update);
        frame.update =
            TERect16{static_cast<int16_t>(update.left), static_cast<int16_t>(update.top),
                     static_cast<int16_t>(update.right), static_cast<int16_t>(update.bottom)};
    }
    if (frame.angle)
        SetNoUpdate(frame);
    return result;
}

// ---- Text-object level values ---------------------------------------------

void TETextSetAnchorPoint(TEEnv& env, TEText& text, POINT point) {
    TEFrameQueuePos(env, text.frame, point);
}
void TETextSetHAnchor(TEEnv& env, TEText& text, int32_t anchoring) {
    TEFrameQueueHAnchor(env, text.frame, anchoring);
}
void TETextSetVAnchor(TEEnv& env, TEText& text, int32_t anchoring) {
    TEFrameQueueVAnchor(env, text.frame, anchoring);
}
void TETextSetRotation(TEEnv& env, TEText& text, int16_t angle) {
    text.angle = angle;
    if (!(text.flags & kTETextActive))
        TEFrameQueueShort(env, text.frame, angle);
}
void TETextSetHostLong(TEEnv& env, TEText& text, int32_t value) {
    text.hostLong = value;
    if (!(text.flags & kTETextActive))
        TEFrameQueueLong(env, text.frame, value);
}
void TETextSetPathText(TEEnv& env, TEText& text, void* pathText) {
    text.pathText = pathText;
    if (!(text.flags & kTETextActive))
        TEFrameQueueRef(env, text.frame, pathText);
}
int16_t TETextGetRotation(const TEText& text) {
    return (text.flags & kTETextActive) ? text.angle : Projected(text.frame).angle;
}
int32_t TETextGetHostLong(const TEText& text) {
    return (text.flags & kTETextActive) ? text.hostLong : Projected(text.frame).hostLong;
}
void TETextSetBackColor(TEText& text, uint32_t colour) {
    text.frame.backColor = colour;
}
uint32_t TETextGetBackColor(const TEText& text) {
    return text.frame.backColor;
}

// ---- Repaint areas ------------------------------------------------------------

void TEFrameAddArea(TEEnv& env, TEFrame& frame, const TERect16& rect) {
    TEFrameArea* area = TEEnvNew<TEFrameArea>(env);
    if (!area)
        return;
    area->rect = rect;
    TEFrameArea* at = frame.areas.next;
    while (at != &frame.areas && at->rect.top >= rect.top)
        at = at->next;
    TEListInsertBefore(*area, *at);
}

int TEFrameAreaCount(const TEFrame& frame) {
    int n = 0;
    for (const TEFrameArea* a = frame.areas.next; a && a != &frame.areas; a = a->next)
        ++n;
    return n;
}

void TEFrameClearAbove(TEEnv& env, TEFrame& frame, int32_t y) {
    if (env.offscreen && env.platform)
        TEOffscreenEnd(*env.platform, env.offscreen);
    for (TEFrameArea* a = frame.areas.prev; a != &frame.areas;) {
        TEFrameArea* earlier = a->prev;
        if (a->rect.bottom >= y) {
            bool within = !HasUpdate(frame) ||
                          (a->rect.top <= std::max(frame.update.top, frame.update.bottom) &&
                           a->rect.bottom >= std::min(frame.update.top, frame.update.bottom));
            if (within && env.platform) {
                RECT r{a->rect.left, a->rect.top, a->rect.right, a->rect.bottom};
                TEEraseRect(*env.platform, env.erase, r, frame.backColor);
            }
            TEListUnlink(*a);
            TEFreeRecord(a);
        }
        a = earlier;
    }
}

void TEFrameFinishPaint(TEEnv& env, TEFrame& frame) {
    if (frame.flags & kTEFramePainted) {
        TEFrameClearAbove(env, frame, INT_MIN);
    } else {
        if (env.offscreen && env.platform)
            TEOffscreenEnd(*env.platform, env.offscreen);
        FreeAreas(frame);
    }
    frame.flags |= kTEFramePainted;
    SetNoUpdate(frame);
}

TERect16 TEFrameLineToPage(const TEFrame& frame, const TERect16& r) {
    return TERect16{static_cast<int16_t>(frame.rect.left + r.left),
                    static_cast<int16_t>(frame.rect.top - r.top),
                    static_cast<int16_t>(frame.rect.left + r.right),
                    static_cast<int16_t>(frame.rect.top - r.bottom)};
}

void TEFrameInvertPart(TEEnv& env, const TEFrame& frame, const TERect16& lineRect, int16_t x1,
                       int16_t x2) {
    TERect16 part = lineRect;
    part.left = std::min(x1, x2);
    part.right = std::max(x1, x2);
    TERect16 abs = TEFrameLineToPage(frame, part);
    abs.left = std::max(abs.left, frame.rect.left);
    abs.right = std::min(abs.right, frame.rect.right);
    abs.top = std::min(abs.top, frame.rect.top);
    abs.bottom = std::max(abs.bottom, frame.rect.bottom);
    if (abs.right <= abs.left || abs.top <= abs.bottom || !env.platform)
        return;
    TEInvertRect(*env.platform, RECT{abs.left, abs.top, abs.right, abs.bottom});
}

POINT TEFramePointToPage(const TEFrame& frame, int32_t x, int32_t y) {
    POINT p{frame.rect.left + x, frame.rect.top - y};
    if (frame.angle) {
        POINT a = TEFrameAnchorOf(frame.rect, frame.hAnchor, frame.vAnchor);
        double r = frame.angle / 572.9577952;
        double dx = p.x - a.x, dy = p.y - a.y;
        p.x = a.x + static_cast<LONG>(std::lround(dx * std::cos(r) - dy * std::sin(r)));
        p.y = a.y + static_cast<LONG>(std::lround(dx * std::sin(r) + dy * std::cos(r)));
    }
    return p;
}

void TEFrameSetTextPos(TEEnv& env, const TEFrame& frame, int32_t x, int32_t y) {
    if (!env.platform)
        return;
    POINT p{frame.rect.left + x, frame.rect.top - y};
    POINT a = TEFrameAnchorOf(frame.rect, frame.hAnchor, frame.vAnchor);
    TESetTextPosRotated(*env.platform, &p, a, frame.angle);
}
