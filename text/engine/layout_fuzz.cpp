// Layout of damaged text and tab-stop text: the first two bytes give the
// frame width, the third the paragraph alignment, the fourth the length in
// units of the tab-stop text that follows; the rest is the text, as
// little-endian 16-bit units. Layout must end, chain its lines without gaps
// and answer hit tests and draw records inside the text.
#include "engine_environment.h"
#include "layout_boxes.h"
#include "line_layout.h"
#include "segment_text.h"
#include "shell/memory_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Setup {
    Setup() {
        MMInit(nullptr);
        heap = MMHeapCreate("text", 0, 0, MM_HEAP_NOT_DEFAULT);
        page = MMHeapCreate("page", 0, 0, MM_HEAP_NOT_DEFAULT);
        port.fixed = &fixed;
        TEPlatformInfo info;
        info.heap = heap;
        info.port = &port;
        env = TECreateEnv(info, nullptr);
        context = TECreateContext(env, &page);
    }
    MMHeap heap = nullptr;
    MMHeap page = nullptr;
    TEFixedMetrics fixed;
    TEPort port;
    TEEnv* env = nullptr;
    TEContext* context = nullptr;
};

std::u16string Units(const uint8_t* data, size_t size) {
    std::u16string out;
    for (size_t i = 0; i + 1 < size; i += 2)
        out += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 4 || !setup.context)
        return 0;
    int16_t width = static_cast<int16_t>((data[0] | (data[1] << 8)) & 0x3FF);
    int32_t quad = data[2] % 8;
    size_t tabUnits = data[3] % 64;
    int32_t wordWrap = data[0] & 1;
    data += 4;
    size -= 4;
    size_t tabBytes = std::min(size, tabUnits * 2);
    std::u16string tabs = Units(data, tabBytes);
    std::u16string text = Units(data + tabBytes, std::min<size_t>(size - tabBytes, 2000));
    for (char16_t& u : tabs)
        if (!u)
            u = u'|';

    TEEnv& env = *setup.env;
    TEText* t = TECreateText(setup.context, text.data(), static_cast<uint32_t>(text.size()), 0);
    if (!t)
        return 0;
    {
        TEEntryScope scope(&env);
        TEStyleSheet& sheet = t->story->sheet;
        sheet.SetAttr(sheet.Default(), 20, kTEFontSize);
        sheet.SetAttr(sheet.Default(), quad, kTEQuadmode);
        sheet.SetAttr(sheet.Default(), reinterpret_cast<intptr_t>(tabs.c_str()), kTETabSpec);
        t->minWidth = width;
        t->wordWrap = wordWrap;
        TETextLayoutLines(env, *t);
        TEStoryText& story = t->story->text;
        for (TELine* l = TELineFirst(*t); l; l = TELineNext(l)) {
            TELine* next = TELineNext(l);
            if (next && !(TEBoxEnd(TELineLastSeg(l)) == TEBoxStart(next)))
                std::abort(); // lines must chain without gaps
            int32_t index = TELineIndexAtX(l, static_cast<int16_t>(width / 2));
            TEPos p = TELinePosAtIndex(l, index);
            if (TEPosCompare(p, TEBoxStart(l)) < 0)
                std::abort();
            TELineDrawRecords(env, l, POINT{0, 0}, nullptr);
        }
        (void)story;
    }
    TEDestroyText(t);
    return 0;
}
