// Test fixture for the environment, frames and layout: a heap, a memory DC
// as the port's primary DC, an environment and a page context; text
// objects made from plain text and read back line by line.
#pragma once

#include "engine_environment.h"
#include "layout_boxes.h"
#include "line_layout.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/port_text_state.h"
#include "platform/win32/gdi.h"
#include "segment_text.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layouttest {

inline std::vector<int32_t> gErrors;

inline void RecordError(int32_t code) {
    gErrors.push_back(code);
}

// Palette: index 0 black, 7 black (the default text colour), 15 white.
inline const COLORREF kPalette[16] = {
    RGB(0, 0, 0), 0, 0, 0, 0, 0, 0, RGB(0, 0, 0), 0, 0, 0, 0, 0, 0, 0, RGB(255, 255, 255)};

// The graphics port bullets go through, bound to a stand-in port for the
// life of the object: it draws into the stand-in's DC (one logical unit per
// pixel, the DC's resolution per inch) and measures on the display at the
// text device resolution.
class BulletPort {
public:
    BulletPort(TEPort& port, MMHeap heap, HDC dc, const uint32_t* colours, int16_t count)
        : m_port(port) {
        m_textDC = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
        GPTextXform xform = FontDefaultTextXform(GetDeviceCaps(dc, LOGPIXELSX));
        m_gp = GPCreate(heap, dc, dc, colours, count, nullptr, m_textDC, &xform);
        if (m_gp)
            GPSetDC(m_gp, dc);
        port.graphics = m_gp;
    }
    ~BulletPort() {
        m_port.graphics = nullptr;
        GPDestroy(m_gp);
        if (m_textDC)
            DeleteDC(m_textDC);
    }
    BulletPort(const BulletPort&) = delete;
    BulletPort& operator=(const BulletPort&) = delete;
    GPPort* get() const { return m_gp; }

private:
    TEPort& m_port;
    HDC m_textDC = nullptr;
    GPPort* m_gp = nullptr;
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MMInit(nullptr), 0);
        heap = MMHeapCreate("text", 0, 0, MM_HEAP_NOT_DEFAULT);
        pageHeap = MMHeapCreate("page", 0, 0, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(heap, nullptr);
        gErrors.clear();
        ErrClearQueue();
        dc = CreateCompatibleDC(nullptr);
        port.primaryDC = dc;
        port.colours = kPalette;
        port.colourCount = 16;
        port.fixed = &fixed;
        TEPlatformInfo info;
        info.heap = heap;
        info.port = &port;
        env = TECreateEnv(info, RecordError);
        ASSERT_NE(env, nullptr);
        context = TECreateContext(env, &pageHeap);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        TEDestroyEnv(env);
        TEPortRelease(&port);
        DeleteDC(dc);
        MMHeapDestroy(pageHeap);
        MMHeapDestroy(heap);
        MMTerminate();
        ErrClearQueue();
    }

    TEText* Make(std::u16string_view text, int16_t width) {
        TEText* t = TECreateText(context, text.data(), static_cast<uint32_t>(text.size()), 0);
        if (t)
            t->minWidth = width;
        return t;
    }

    int Layout(TEText* t) {
        TEEntryScope scope(env);
        return TETextLayoutLines(*env, *t);
    }

    // The units of a line, breaks as "\r" (paragraph), "\v" (line), "\t".
    static std::u16string LineText(TELine* line) {
        TEStoryText& story = line->text->story->text;
        TEPos p = TEBoxStart(line);
        TEPos end = TEBoxEnd(TELineLastSeg(line));
        std::u16string out;
        while (!(p == end)) {
            if (p.offset >= p.run->length) {
                uint16_t b = p.run->brk;
                if (b == kTEBreakParagraph)
                    out += u'\r';
                else if (b == kTEBreakLine)
                    out += u'\v';
                else if (b == kTEBreakTab)
                    out += u'\t';
                else
                    break;
            } else {
                out += TEPosUnit(story, p);
            }
            if (!TEPosStep(story, p, 1))
                break;
        }
        return out;
    }

    static std::vector<std::u16string> Lines(TEText* t) {
        std::vector<std::u16string> out;
        for (TELine* l = TELineFirst(*t); l; l = TELineNext(l))
            out.push_back(LineText(l));
        return out;
    }

    static TELine* NthLine(TEText* t, int n) {
        TELine* l = TELineFirst(*t);
        while (l && n-- > 0)
            l = TELineNext(l);
        return l;
    }

    static int32_t IndexOf(TEText* t, const TEPos& p) {
        TEStoryText& story = t->story->text;
        return TERunDistance(p.run, story.First()) + p.offset;
    }

    static TEPos PosAt(TEText* t, int32_t index) {
        TEStoryText& story = t->story->text;
        TEPos p = TEStoryStart(story);
        TEPosStep(story, p, index);
        return p;
    }

    // Sets attribute n of the default style (numbers only).
    void SetStyle(TEText* t, int n, intptr_t value) {
        TEEntryScope scope(env);
        t->story->sheet.SetAttr(t->story->sheet.Default(), value, n);
    }

    MMHeap heap = nullptr;
    MMHeap pageHeap = nullptr;
    HDC dc = nullptr;
    TEFixedMetrics fixed;
    TEPort port;
    TEEnv* env = nullptr;
    TEContext* context = nullptr;
};

} // namespace layouttest
