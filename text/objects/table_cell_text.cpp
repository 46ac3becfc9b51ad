// What a table (class 21) asks of its cells' text blocks, installed when
// the text classes register.
#include "objects/classes/table_object.h"
#include "text/objects/text_objects.h"

namespace {

// Null for an object that is not a text block and for a block without an engine; the functions
// below that call it test for that and then do nothing.
TEText* engineOf(GRObject* block) {
    return TBGetEngine(block);
}

void paintText(GRContext* context, GRObject* block) {
    TBPaint(context, block);
}

void setWordWrap(GRObject* block, int on) {
    if (TEText* text = engineOf(block))
        TESetWordWrap(text, on);
}

// With no engine or no place for the result it returns 0 and leaves the rectangle as it was.
int textBounds(GRObject* block, GRRect* out) {
    TEText* text = engineOf(block);
    if (text == nullptr || out == nullptr)
        return 0;
    RECT r{};
    TEGetBounds(text, &r);
    *out = GRRect{r.left, r.top, r.right, r.bottom};
    return 1;
}

void showCaret(GRObject* block, int on) {
    if (TEText* text = engineOf(block))
        TEShowCaret(text, on);
}

void caretTo(GRObject* block, int atEnd) {
    TEText* text = engineOf(block);
    if (text == nullptr)
        return;
    RECT r{};
    TEGetBounds(text, &r);
    // The caret is placed by a point: the lower right corner of the text's bounds for the end, the
    // upper left for the start.
    POINT p = atEnd ? POINT{r.right, r.bottom} : POINT{r.left, r.top};
    TESelectAtPoint(text, 0, p, 1);
    TEOrientSel(text, 0);
}

int setText(GRObject* block, const char* text, uint32_t length) {
    return TBSetText(block, text, length);
}

// The entries are matched by position, so their order has to follow the members of GRTableTextOps.
// The table is static because only its address is handed over.
const GRTableTextOps kOps = {
    paintText, setWordWrap, textBounds, TBGetLevelAttr, TBBeginEdit, showCaret,
    caretTo,   setText,     TBHandlePos, TBHitHandle,
};

} // namespace

void TBInstallTableCellText() {
    GRTableSetTextOps(&kOps);
}
