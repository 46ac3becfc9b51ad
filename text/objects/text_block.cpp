// The text block class: registration, creation and copying, the record
// form it is read from and written in, and the class procedure.
//
// Record form (type 64 before version 10, 1014 from it), field by field:
//   before 10 only: the 3-byte old header block
//   line record, fill colour record (their own file forms)
//   17 bytes: u16 shape flags (low byte kept), u16 vertical anchoring,
//             u16 horizontal anchoring, i32 wrap width, i16 rotation,
//             u8 layout flags (bit 1 no wrapping), u16 text length A,
//             u16 style-sheet length B
//   four corners and the anchor point, each i16 x then i16 y
//   version 10 on: A 16-bit units of markup text, then B bytes of
//   style-sheet text; before 10: A bytes of text in the file's code page
//   (8.0 and older: 850; 9.x: the character set of the interface language),
//   then B bytes of style-sheet text.
// Record 111 may follow directly: u16 unused, u16 layout word, i16 value
// 608, i16 host integer, i16 fit word.
//
// The writer produces exactly what the reader takes, so a page read and
// written again keeps its text blocks.
#include "text/objects/text_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_context.h"

#include "platform/kernel/code_page.h"
#include "shell/app_environment.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

template <typename T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// Built byte by byte, low byte first, so neither alignment nor the machine's byte order matters:
// 34 12 gives 0x1234.
WORD le16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

int32_t le32(const BYTE* p) {
    // Each byte is widened to unsigned before the shift, so a high top byte cannot overflow an
    // int; FF FF FF FF comes out as -1.
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

// Bits above the low 16 are dropped without notice (0x12345 is written as 45 23), so lengths have
// to be checked before they come here.
void put16(std::vector<BYTE>& out, uint32_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

// Low half first, the order le32 reads back.
void put32(std::vector<BYTE>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

TEContext* engineContext(GRContext* context) {
    return context ? static_cast<TEContext*>(context->textContext) : nullptr;
}

// Which code page the text of a file before version 10 is in: 8.0 and the
// versions before it are of the DOS era (850); every 9.x file is in the
// character set of the interface language.
WORD oldTextCodePage(DWORD version, WORD languageId) {
    // Below this version the interface language plays no part.
    if (version < 0x90000)
        return 850;
    switch (languageId) {
    case 30:
        return 16;
    case 31:
        return 18;
    case 32:
        return 19;
    case 33:
        return 17;
    default:
        return 31;
    }
}

// The Windows code page that stands in when the string library is absent.
UINT fallbackCodePage(WORD id) {
    // Keyed by the ids oldTextCodePage returns, so the two switches have to stay in step: language
    // 30 in a 9.x file gives 16 there and 932 here, and an id not listed here is read as 1252.
    switch (id) {
    case 16:
        return 932;
    case 17:
        return 949;
    case 18:
        return 950;
    case 19:
        return 936;
    case 850:
        return 850;
    default:
        return 1252;
    }
}

} // namespace

// Bytes of an old file to units. The result stops at the first null the conversion leaves, so text
// after an embedded null is lost on that path.
std::u16string TBOldTextToUnits(DWORD version, WORD languageId, std::string_view bytes) {
    WORD cp = oldTextCodePage(version, languageId);
    size_t count = bytes.size();
    if (count == 0)
        return {};
    std::vector<WCHAR> out(count + 1, 0);
    // Zero means the conversion worked; anything else goes on to the Windows code page. The count
    // is passed as a WORD, which is enough for TBRead, whose length comes from a 16-bit field.
    if (IntlCpToTextN(cp, out.data(), out.size(), bytes.data(), static_cast<WORD>(count)) == 0) {
        size_t n = 0;
        while (n < out.size() && out[n])
            ++n;
        return std::u16string(out.data(), n);
    }
    return platform::toUtf16(bytes, fallbackCodePage(cp));
}

// The way back, with the code page chosen by the same rule, so text written to an old version is
// read again in the same one if the interface language has not changed.
std::string TBUnitsToOldText(DWORD version, WORD languageId, const std::u16string& units) {
    WORD cp = oldTextCodePage(version, languageId);
    if (units.empty())
        return {};
    // Room for two bytes a unit and the terminator: 5 units get 12 bytes.
    std::vector<char> out(units.size() * 2 + 2, 0);
    if (IntlTextToCp(cp, out.data(), out.size(), units.c_str()) == 0)
        return std::string(out.data());
    return platform::fromUtf16(units, fallbackCodePage(cp));
}

namespace {

void initImage(GRClassShape* image, const GRStyleBlock& style, const GRRect* rect) {
    std::memset(image, 0, sizeof *image);
    image->style = style;
    // Without a rectangle all four corners fall on the origin, and TBInitFromData takes that zero
    // width for a click.
    GRRect r = rect ? *rect : GRRect{0, 0, 0, 0};
    DrawRectToPoints(&r, image->corners);
    image->flags = static_cast<BYTE>((0x02) & ~(GR_SHAPE_ROTATED | GR_SHAPE_SHADOW_MASK));
}

// A new block starts with no text, no sheet and no frame. The null frame matters: it lets
// TBInitFromData tell a dragged rectangle from a click.
GRParam tbInit(GRContext* context, GRObject* object, const GRRect* rect,
               const GRStyleBlock* style) {
    GRStyleBlock block{};
    if (style)
        block = *style;
    else
        GRShapeDefaultStyle(context, &block);
    GRClassShape image;
    initImage(&image, block, rect);
    TBTextDesc text{0, nullptr, 0, nullptr, nullptr};
    return TBInitFromData(context, object, &image, &text, nullptr);
}

// The whole text in a writing mode, the selection kept.
std::u16string wholeText(TEText* text, int mode) {
    // The selection is borrowed to mark the text, so the push needs its pop below on the way out.
    TEPushSel(text);
    TESelectUnit(text, 7, 1, 0);
    uint32_t n = TEGetSelTextLength(text, mode);
    std::u16string out(n, u'\0');
    // The buffer is cut to what was really delivered, which may be less than the length asked for
    // first.
    n = TEGetSelText(text, mode, out.data(), n);
    out.resize(n);
    TEPopSel(text);
    return out;
}

// Takes the pointer by reference and clears it, so a second call for the same field does nothing.
void freePath(GRContext* context, BYTE*& path) {
    if (path) {
        (void)context;
        MMHeapFree(path);
        path = nullptr;
    }
}

// Copies by taking the source's text out and putting it into a new engine. The source engine goes
// along in the description so that its style sheet is copied before the text that may name its
// styles.
GRParam tbCopyFrom(GRContext* context, GRObject* object, GRObject* source) {
    GRClassTextBlock* src = TBOf(source);
    GRClassShape* srcShape = GRShapeOf(source);
    if (src == nullptr || srcShape == nullptr || src->text == nullptr)
        return 0;
    std::u16string units(TEGetTextLength(src->text), u'\0');
    units.resize(TEGetText(src->text, units.data(), static_cast<uint32_t>(units.size())));
    TBTextDesc text{static_cast<uint32_t>(units.size()), units.data(), 0, nullptr, src->text};
    // Since a frame is handed over, a source of zero width is not taken for a click with the text
    // tool.
    TBFrameDesc frame{src->hostWord,      src->vAnchor,   src->hAnchor,  src->wrapMode,
                      src->lastWrapWidth, src->wrapWidth, src->rotation, src->layoutWord,
                      src->value608,      src->hostInt,   src->fitWord};
    if (!TBInitFromData(context, object, srcShape, &text, &frame))
        return 0;
    GRClassTextBlock* tb = TBOf(object);
    // Has to come after TBInitFromData, which clears the layout flags and the host data.
    tb->layoutFlags = src->layoutFlags;
    tb->rotation = src->rotation;
    std::memcpy(tb->hostData, src->hostData, sizeof tb->hostData);
    TESetRotation(tb->text, tb->rotation);
    // The copy needs a path of its own, because each block frees its path when its data is freed.
    if (auto* path = TBPathCopy(object, reinterpret_cast<const TBPathText*>(src->pathText))) {
        tb->pathText = reinterpret_cast<BYTE*>(path);
        TESetPathText(tb->text, path);
    }
    // A source that does not wrap has its frame taken from the text, so the copied frame is
    // collapsed, wrapping is switched off with width 0, and the frame is then fitted to the new
    // engine's text.
    if (tb->wrapMode == 0) {
        TBCollapseFrame(object);
        TBSetWrapWidth(context, object, 0);
        TBFitFrame(context, object);
    }
    TBFindLevelStyles(tb);
    return 1;
}

} // namespace

// The class is tested before the instance data is fetched, so objects of other classes, and null,
// give null. Callers use that as their test for a text block.
GRClassTextBlock* TBOf(GRObject* object) {
    if (object == nullptr || !GRIsKindOf(object, GR_CLASS_TEXTBLOCK))
        return nullptr;
    return static_cast<GRClassTextBlock*>(GRInstData(GR_CLASS_TEXTBLOCK, object));
}

// Null for a text block too, when its engine was not created or has already been freed.
TEText* TBGetEngine(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    return tb ? tb->text : nullptr;
}

void TBRegisterClasses() {
    TBRegister();
    TBInstallTableCellText();
    TBShapeRegister();
}

// The result is that of the class registration alone. Naming the shape class as parent is what
// gives a block the shape data behind GRShapeOf.
int TBRegister() {
    TBInstallPathRecords();
    TBRegisterTool();
    return GRRegisterClass(GR_CLASS_TEXTBLOCK, TBProc, GR_CLASS_SHAPE,
                           static_cast<WORD>(sizeof(GRClassTextBlock)));
}

// The rectangle and the style travel as the two message parameters; TBProc takes them out again as
// p1 and p2 of GRM_INIT.
GRObject* TBCreate(GRContext* context, const GRRect* rect, const GRStyleBlock* style) {
    return GRCreateObject(context, GR_CLASS_TEXTBLOCK, reinterpret_cast<GRParam>(rect),
                          reinterpret_cast<GRParam>(style));
}

// The common path of creating, copying and reading. It fills both the shape and the text data and
// creates the engine. The object must not own an engine yet, since the old pointers are wiped and
// not freed. Returns 0 on missing arguments, a null inside the text, or no engine.
int TBInitFromData(GRContext* context, GRObject* object, const GRClassShape* image,
                   const TBTextDesc* desc, const TBFrameDesc* frame) {
    GRClassShape* shape = GRShapeOf(object);
    GRClassTextBlock* tb = TBOf(object);
    if (shape == nullptr || tb == nullptr || image == nullptr || desc == nullptr)
        return 0;
    *shape = *image;
    std::memset(tb, 0, sizeof *tb);
    // The values of a block without a frame description; a given frame replaces all of them but
    // the state and the level.
    tb->state = TB_STATE_EDIT_MARGIN | TB_STATE_GROWS_FREELY;
    tb->wrapMode = 1;
    tb->level = 1;
    tb->layoutWord = 1;
    tb->hAnchor = 1;
    if (frame) {
        tb->hostWord = frame->hostWord;
        tb->vAnchor = frame->vAnchor;
        tb->hAnchor = frame->hAnchor;
        tb->wrapMode = frame->wrapMode;
        tb->lastWrapWidth = frame->lastWrapWidth;
        tb->wrapWidth = frame->wrapWidth;
        tb->rotation = frame->rotation;
        tb->layoutWord = frame->layoutWord;
        tb->value608 = frame->value608;
        tb->hostInt = frame->hostInt;
        tb->fitWord = frame->fitWord;
    }
    // The text is counted, not terminated, so a null inside it is possible and refused. This comes
    // before the engine is created, so nothing has to be undone.
    for (uint32_t i = 0; i < desc->count; ++i)
        if (desc->text[i] == 0)
            return 0;
    // The text is markup that may name styles of the sheet, so the sheet
    // goes in first and the text after it.
    TEText* text =
        TECreateText(engineContext(context), nullptr, 0, reinterpret_cast<intptr_t>(object));
    if (text == nullptr)
        return 0;
    // From here on the block owns the engine, and GRM_FREEDATA destroys it.
    tb->text = text;
    TESetLayoutWord(text, static_cast<int16_t>(tb->layoutWord));
    TESetHostInt(text, tb->hostInt);
    TESetHostWord(text, tb->fitWord);
    // A sheet comes either as bytes, from TBRead, or from another engine, from tbCopyFrom; a new
    // block has neither.
    if (desc->sheetLength && desc->sheet)
        TESetStyleSheetMb(text, desc->sheet, desc->sheetLength);
    if (desc->source)
        TECopyStyleSheet(text, desc->source);
    if (desc->count)
        TEReplaceText(text, 0, desc->text, desc->count);
    // Looked up after the sheet is in, so that it is found among the styles the block will keep.
    tb->levels[0] = TEFindStyleMb(text, nullptr, 0);
    TESetVAnchor(text, tb->vAnchor);
    TESetHAnchor(text, tb->hAnchor);
    TBUpdateFrame(context, object);
    // A given frame takes this branch even at zero width, so a read or copied block is not
    // mistaken for a click. The wrap width is passed as -1 when the block wraps and 0 when it does
    // not.
    if (DrawDistance(shape->corners[0], shape->corners[1]) != 0 || frame) {
        TBSetWrapWidth(context, object, (frame == nullptr || frame->wrapMode) ? -1 : 0);
    } else {
        // A click with the text tool: the frame follows the text and the
        // host gives the block its default attributes.
        tb->wrapMode = 0;
        object->state &= static_cast<BYTE>(~GR_STATE_HANDLES);
        TESetMinWidth(text, 0);
        // The extra one keeps the size above zero: with all corners in one point the distance is 0
        // and the size becomes 1.
        TESetStyleAttr(tb->levels[0], DrawDistance(shape->corners[2], shape->corners[3]) + 1,
                       kTEFontSize);
    }
    // The engine keeps its own background colour, so it is given the shape's fill colour here.
    TESetBackColor(text, shape->style.fill.colour1);
    TESetHostLong(text, 1);
    ++tb->changes;
    tb->pathText = nullptr;
    tb->layoutFlags = 0;
    return 1;
}

// Everything is read into locals first and the object is touched only when both records are in, so
// a read error leaves it as it was. Returns 0 or an error code.
int TBRead(GRContext* context, GRObject* object, IOStream* stream) {
    if (TBOf(object) == nullptr || stream == nullptr)
        return IO_ERR_USAGE;
    DWORD version = IOGetVersion(stream);
    bool v10 = version >= IO_VERSION_10;
    GRClassShape image{};
    BYTE block[17] = {};
    GRPoint anchor{};
    std::u16string text;
    std::string sheet;
    // What holds when no record 111 follows: a layout word of 1, as in TBInitFromData, and zeros.
    BYTE options[10] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    int failure = IOCatchErrJump(stream, [&]() -> int {
        DWORD recLen = 0;
        if (int err = IOGetRecLen(stream, &recLen))
            return err;
        DWORD base = IOTell(stream);
        // Bytes of the record not read yet; 0 and not a huge unsigned number if the reads above
        // went past its end.
        auto left = [&]() -> DWORD {
            DWORD used = IOTell(stream) - base;
            return used < recLen ? recLen - used : 0;
        };
        if (!v10) {
            int old = GRReadOldHeader(stream);
            if (old != 0)
                return old;
        }
        if (int err = GRReadLineRec(context, stream, &image.style.line))
            return err;
        if (int err = GRReadColorRec(context, stream, &image.style.fill))
            return err;
        // 20 is the five points that follow the block, at 4 bytes each, so 37 bytes have to be
        // there.
        if (left() < sizeof block + 20)
            return IO_ERR_BAD_LENGTH;
        if (int err = IOReadData(stream, sizeof block, block))
            return err;
        if (int err = GRReadPoints(stream, image.corners, 4))
            return err;
        if (int err = GRReadPoints(stream, &anchor, 1))
            return err;
        // Length A counts units from version 10 on and bytes before it: 300 means 600 bytes in the
        // new form and 300 in the old. As DWORDs the sums cannot overflow, the largest being
        // 196605.
        DWORD a = le16(block + 13), b = le16(block + 15);
        DWORD textBytes = v10 ? a * 2 : a;
        // Tested before a buffer is sized by these lengths, so a length that runs past the record
        // is refused first.
        if (textBytes + b > left())
            return IO_ERR_BAD_LENGTH;
        // One byte more than needed, so the buffer is not empty when there is no text.
        std::vector<BYTE> raw(textBytes + 1);
        if (textBytes)
            if (int err = IOReadLarge(stream, textBytes, raw.data()))
                return err;
        if (v10) {
            text.resize(a);
            for (DWORD i = 0; i < a; ++i)
                text[i] = static_cast<char16_t>(le16(raw.data() + i * 2));
        } else {
            // The record does not name its code page; the file's version and the language of the
            // running interface decide it.
            text = TBOldTextToUnits(
                version, IntlGetLanguageId(),
                std::string_view(reinterpret_cast<const char*>(raw.data()), textBytes));
        }
        sheet.resize(b);
        if (b)
            if (int err = IOReadLarge(stream, b, sheet.data()))
                return err;
        return 0;
    });
    // Record 111 counts only when it is the very next record; the end of
    // the data there is no fault.
    WORD next = 0;
    if (failure == 0 && IOGetRecType(stream, &next) == 0 && next == GR_REC_TEXT_OPTIONS) {
        failure = IOCatchErrJump(stream, [&]() -> int {
            DWORD len = 0;
            IOGetRecLen(stream, &len);
            // At most ten bytes are taken. A shorter record leaves the later fields at their
            // defaults.
            WORD take = static_cast<WORD>(len < sizeof options ? len : sizeof options);
            if (int err = IOReadData(stream, take, options))
                return err;
            // Under four bytes the layout word is missing or only half read (3 bytes fill just its
            // low byte), so it goes back to 1.
            if (len < 4)
                options[2] = 1, options[3] = 0;
            return 0;
        });
    }
    if (failure)
        return failure;
    image.style.flags = GR_DEFAULT_FLAG_WORD;
    image.style.rounded = image.style.roundness ? 1 : 0;
    image.flags = block[0];
    BYTE layoutFlags = block[12];
    TBFrameDesc frame{};
    frame.vAnchor = le16(block + 2);
    frame.hAnchor = le16(block + 4);
    frame.wrapWidth = le32(block + 6);
    frame.lastWrapWidth = frame.wrapWidth;
    frame.rotation = static_cast<int16_t>(le16(block + 10));
    frame.wrapMode = (layoutFlags & TB_LAYOUT_NO_WRAP) ? 0 : 1;
    frame.layoutWord = le16(options + 2);
    frame.value608 = static_cast<int16_t>(le16(options + 4));
    frame.hostInt = static_cast<int16_t>(le16(options + 6));
    frame.fitWord = static_cast<int16_t>(le16(options + 8));
    // Brings the angle into 0 to 3599 tenths of a degree. The remainder of a negative number is
    // negative, hence the added turn: -900 becomes 2700, and 3600 becomes 0.
    if (frame.rotation < 0 || frame.rotation >= 3600)
        frame.rotation = static_cast<int16_t>(((frame.rotation % 3600) + 3600) % 3600);
    TBTextDesc desc{static_cast<uint32_t>(text.size()), text.data(),
                    static_cast<uint32_t>(sheet.size()), sheet.data(), nullptr};
    if (!TBInitFromData(context, object, &image, &desc, &frame)) {
        GRClassTextBlock* tb = TBOf(object);
        if (tb->text) {
            // The pointer is cleared as well, so that a later GRM_FREEDATA does not destroy the
            // engine a second time.
            TEDestroyText(tb->text);
            tb->text = nullptr;
        }
        return GR_ERR_BAD_RECORD;
    }
    GRClassTextBlock* tb = TBOf(object);
    if (version == IO_VERSION_9_1 || version == IO_VERSION_9_4)
        TBSpreadLevel3(object);
    tb->rotation = frame.rotation;
    // TBInitFromData ends by clearing the layout flags, so those of the file can only go in now.
    tb->layoutFlags = layoutFlags;
    tb->wrapMode = frame.wrapMode;
    TESetRotation(tb->text, tb->rotation);
    TBFindLevelStyles(tb);
    return 0;
}

// Writes the text record in the form of the stream's version and then record 111. Fields and their
// order have to match TBRead exactly; a change on one side needs the same change on the other.
int TBWrite(GRObject* object, IOStream* stream) {
    GRClassTextBlock* tb = TBOf(object);
    GRClassShape* s = GRShapeOf(object);
    if (tb == nullptr || s == nullptr || tb->text == nullptr || stream == nullptr)
        return IO_ERR_USAGE;
    GRContext* context = object->context;
    DWORD version = IOGetVersion(stream);
    bool v10 = version >= IO_VERSION_10;
    std::u16string units = wholeText(tb->text, 0);
    std::vector<BYTE> textBytes;
    if (v10) {
        for (char16_t u : units)
            put16(textBytes, u);
    } else {
        std::string bytes = TBUnitsToOldText(version, IntlGetLanguageId(), units);
        textBytes.assign(bytes.begin(), bytes.end());
    }
    // One byte more for a terminator; the string is then cut to the count returned.
    std::string sheet(TEGetStyleSheetLength(tb->text) + 1, '\0');
    sheet.resize(TEGetStyleSheetMb(tb->text, sheet.data(), static_cast<uint32_t>(sheet.size())));
    // The length field counts units from version 10 on, so 40000 units pass the test below
    // although they take 80000 bytes.
    size_t textCount = v10 ? units.size() : textBytes.size();
    // Refused before the record is begun, so nothing of this block has reached the stream.
    if (textCount > 0xFFFF || sheet.size() > 0xFFFF)
        return IO_ERR_BAD_LENGTH;
    // Decided by bytes, not units: 15001 units in the new form are 30002 bytes and need the long
    // form. The beginning and the end of the record have to be given the same choice.
    bool longForm = textBytes.size() + sheet.size() > 30000;
    DWORD at = IOBeginRec(stream, longForm ? TRUE : FALSE);
    // From here the first error is kept and the steps after it are skipped.
    int err = v10 ? 0 : GRWriteOldHeader(stream, static_cast<BYTE>(GR_CLASS_TEXTBLOCK));
    if (!err)
        err = GRWriteLineRec(context, stream, &s->style.line);
    if (!err)
        err = GRWriteColorRec(context, stream, &s->style.fill);
    // These fields add up to the 17 bytes TBRead takes in one go and picks apart by offset.
    std::vector<BYTE> block;
    put16(block, s->flags);
    put16(block, static_cast<uint32_t>(tb->vAnchor));
    put16(block, static_cast<uint32_t>(tb->hAnchor));
    put32(block, static_cast<uint32_t>(tb->wrapWidth));
    put16(block, static_cast<uint16_t>(tb->rotation));
    // The wrap bit is set afresh from the wrap mode, which is the value the block works with; the
    // stale mark belongs to the running program and is not saved.
    BYTE layout = static_cast<BYTE>(tb->layoutFlags & ~(TB_LAYOUT_NO_WRAP | TB_LAYOUT_STALE));
    if (tb->wrapMode == 0)
        layout |= TB_LAYOUT_NO_WRAP;
    block.push_back(layout);
    put16(block, static_cast<uint32_t>(textCount));
    put16(block, static_cast<uint32_t>(sheet.size()));
    if (!err)
        err = IOWrite(stream, static_cast<WORD>(block.size()), block.data());
    if (!err)
        err = GRWritePoints(stream, s->corners, 4);
    if (!err)
        err = GRWritePoints(stream, &tb->anchor, 1);
    // A write takes its count as a WORD, so long text goes out in pieces of at most 16384 bytes:
    // 40000 bytes make 16384, 16384 and 7232.
    for (size_t at2 = 0; !err && at2 < textBytes.size(); at2 += 0x4000) {
        size_t n = std::min<size_t>(0x4000, textBytes.size() - at2);
        err = IOWrite(stream, static_cast<WORD>(n), textBytes.data() + at2);
    }
    for (size_t at2 = 0; !err && at2 < sheet.size(); at2 += 0x4000) {
        size_t n = std::min<size_t>(0x4000, sheet.size() - at2);
        err = IOWrite(stream, static_cast<WORD>(n), sheet.data() + at2);
    }
    if (!err)
        err = IOEndRec(stream, at, v10 ? GR_REC_TEXTBLOCK10 : GR_REC_TEXTBLOCK,
                       longForm ? TRUE : FALSE);
    if (!err) {
        // Ten bytes in the order of TBRead's options. The record has to follow the text record at
        // once, since the reader looks only at the very next one.
        std::vector<BYTE> options;
        put16(options, 0);
        put16(options, tb->layoutWord);
        put16(options, static_cast<uint16_t>(tb->value608));
        put16(options, static_cast<uint16_t>(tb->hostInt));
        put16(options, static_cast<uint16_t>(tb->fitWord));
        err = IOWriteRec(stream, GR_REC_TEXT_OPTIONS, static_cast<WORD>(options.size()),
                         options.data());
    }
    return err;
}

// An object without an engine counts as empty. Otherwise the whole text is selected to measure it,
// and the user's selection is put back.
int TBIsTextEmpty(GRObject* object) {
    TEText* text = TBGetEngine(object);
    if (text == nullptr)
        return 1;
    TEPushSel(text);
    TESelectUnit(text, 7, 1, 0);
    uint32_t n = TEGetSelTextLength(text, 2);
    TEPopSel(text);
    return n == 0 ? 1 : 0;
}

// The class procedure: the meaning of p1, p2 and the result depends on the message, and what is
// not handled here goes to the shape class. While text is suppressed for the context the answer is
// 0, and the shape class does not see the message either.
GRParam TBProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (TBTextSuppressed(context))
        return 0;
    // Only the low 16 bits name the message.
    message &= 0xFFFF;
    GRClassTextBlock* tb = TBOf(object);
    // Without text data only the questions that need no block are answered here: the attribute ids
    // and the news that a view is gone.
    if (tb == nullptr) {
        if (message == GRM_ATTRIDS)
            return p1 ? TBAttrIds(asPtr<WORD>(p1)) : TB_ATTR_ID_COUNT;
        if (message == GRM_VIEWDESTROYED)
            TBForgetViewTool(reinterpret_cast<const ViewContext*>(p1));
        return GRShapeProc(message, context, object, p1, p2);
    }
    GRClassShape* s = GRShapeOf(object);
    // Taken once on entry, so the cases below go by the state in which the message arrived.
    bool editing = (tb->state & TB_STATE_EDITING) != 0;
    switch (message) {
    case GRM_PAINT:
        // While the block is edited the shape's own painting is left out and only the text is
        // drawn.
        if (!editing)
            GRShapeProc(GRM_PAINT, context, object, p1, p2);
        if (tb->pendingRescale && tb->text) {
            // Text that grew while edited is fitted back before it is drawn.
            TEShowCaret(tb->text, 0);
            TBRescaleToBounds(context, object, &tb->boundsCache, &tb->editRect);
        }
        if (tb->text)
            TBPaint(context, object);
        return 1;
    case GRM_GETBOUNDS:
        return TBGetBounds(context, object, asPtr<GRRect>(p1));
    case GRM_HITTEST:
        return TBHitTest(context, object, asPtr<const GRRect>(p1), p2 != 0 ? 1 : 0);
    case GRM_MOVE:
    case GRM_ALIGN: {
        // The shape class decides how far the block moves, so the shift is measured on a corner:
        // from (10,10) to (14,10) the path is moved by (4,0).
        GRPoint before = s->corners[0];
        GRParam r = GRShapeProc(message, context, object, p1, p2);
        TBPathOffset(object, GRPoint{s->corners[0].x - before.x, s->corners[0].y - before.y});
        TBUpdateFrame(context, object);
        return r;
    }
    case GRM_DRAGHANDLE:
    case GRM_SCALE:
        return TBScale(context, object, message, p1, p2);
    case GRM_GETATTR: {
        // Reading asks the shape first and the text second; setting goes the other way round. An
        // attribute both know is therefore read from the shape but offered to the text first when
        // set.
        if (GRShapeProc(GRM_GETATTR, context, object, p1, p2))
            return 1;
        return TBGetAttr(context, object, static_cast<WORD>(p1), asPtr<void>(p2));
    }
    case GRM_SETATTR:
        if (TBSetAttr(context, object, static_cast<WORD>(p1), p2))
            return 1;
        return GRShapeProc(GRM_SETATTR, context, object, p1, p2);
    case GRM_SETSTYLE: {
        const auto* style = asPtr<const GRStyleBlock>(p1);
        // Compared before the shape class gets the new style, while the shape still holds the old
        // colour.
        if (style && style->fill.colour1 != s->style.fill.colour1)
            TBSetAttr(context, object, 9, style->fill.colour1);
        return GRShapeProc(message, context, object, p1, p2);
    }
    case GRM_GETGEOM:
        if (p1 == 15) {
            // The angle in radians, from tenths of a degree: 900 gives about 1.5708.
            if (auto* out = asPtr<double>(p2))
                *out = tb->rotation ? tb->rotation / 57.2957795128 / 10 : 0.0;
        } else if (editing && p2) {
            *asPtr<GRRect>(p2) = tb->editRect;
        } else {
            GRShapeProc(message, context, object, p1, p2);
        }
        return 1;
    case GRM_SETGEOM:
    case GRM_SETFRAME: {
        // The order matters: the shape takes the new geometry, the text frame follows it, and the
        // wrap width is set from the result.
        GRParam r = GRShapeProc(message, context, object, p1, p2);
        TBUpdateFrame(context, object);
        TBSetWrapWidth(context, object, tb->wrapMode ? -1 : 0);
        return r;
    }
    case GRM_DATASIZE: {
        // An estimate at three bytes a unit: 10 units and a sheet of 40 bytes give 140, or 120
        // when p2 is zero.
        GRParam n =
            70 + 3 * GRParam(TEGetTextLength(tb->text)) + GRParam(TEGetStyleSheetLength(tb->text));
        return p2 ? n : n - 20;
    }
    case GRM_ISTEXT:
        return 1;
    case GRM_GETTEXT:
    case GRM_GETTEXTLEN:
    case GRM_GETTEXTW: {
        // The length message has no buffer, so its mode flag is in p1; the other two carry it in
        // p2. Zero selects mode 2, anything else mode 0.
        int mode = (message == GRM_GETTEXTLEN ? p1 == 0 : p2 == 0) ? 2 : 0;
        // The engine is inactive while the selection is borrowed and is made active again only
        // after the old selection is back.
        if (editing)
            TEDeactivate(tb->text);
        TEPushSel(tb->text);
        TESelectUnit(tb->text, 7, 1, 0);
        uint32_t n = TEGetSelTextLength(tb->text, mode);
        // Without a buffer the answer is the length in units, so a caller can ask first and then
        // allocate.
        GRParam result = n;
        // The caller does not say how big its buffer is. For bytes it has to hold two a unit and a
        // terminator, 21 for 10 units; for the wide form it has to hold n units.
        if (message == GRM_GETTEXT && p1)
            result = TEGetSelTextMb(tb->text, mode, asPtr<char>(p1), n * 2 + 1, n);
        else if (message == GRM_GETTEXTW && p1)
            result = TEGetSelText(tb->text, mode, asPtr<char16_t>(p1), n);
        TEPopSel(tb->text);
        if (editing)
            TEActivate(tb->text);
        return result;
    }
    case GRM_SETTEXT:
    case GRM_SETTEXTW: {
        GRParam r = message == GRM_SETTEXT
                        ? TBReplaceTextMb(context, object, asPtr<const char>(p1), p2)
                        : TBReplaceText(context, object, asPtr<const char16_t>(p1), p2);
        // Marked for repainting and as stale whatever the replacement returned.
        object->state |= GR_STATE_REPAINT;
        object->state2 |= GR_STATE2_STALE;
        return r;
    }
    case GRM_SETTEXTSZ: {
        const char* text = asPtr<const char>(p1);
        // A null text empties the block, being passed on with length 0. The answer is the object
        // itself, not whether the replacement worked.
        TBReplaceTextMb(context, object, text, text ? GRParam(std::strlen(text)) : 0);
        return reinterpret_cast<GRParam>(object);
    }
    case TB_MSG_REFRAME: {
        GRParam r = GRShapeProc(message, context, object, p1, p2);
        TBUpdateFrame(context, object);
        TBSetWrapWidth(context, object, tb->wrapMode ? -1 : 0);
        TEShowCaret(tb->text, editing ? 1 : 0);
        return r;
    }
    case GRM_FLIP: {
        GRParam r = GRShapeProc(message, context, object, p1, p2);
        // Mirroring reverses the angle: 900 becomes 2700. Zero is left alone, since 3600 would
        // fall outside the range TBRead keeps.
        if (tb->rotation)
            tb->rotation = static_cast<int16_t>(3600 - tb->rotation);
        TBUpdateFrame(context, object);
        return r;
    }
    case GRM_ROTATE:
    case GRM_ROTATEGHOST:
        return TBRotate(context, object, message, asPtr<const GRPoint>(p1),
                        p2 ? *asPtr<const double>(p2) : 0.0);
    case GRM_GETENGINE:
        return TBEngineBracket(object, asPtr<TEText*>(p1), static_cast<DWORD>(p2) >> 16);
    case GRM_ISEMPTY:
        return TBIsTextEmpty(object);
    case GRM_VIEWCREATED:
        if (context && context->view && context->view->textEnv)
            TESetRedrawHook(static_cast<TEEnv*>(context->view->textEnv), TBRedrawHook);
        return 0;
    case GRM_SHOWCARET:
        return TEShowCaret(tb->text, static_cast<int>(p1));
    case GRM_INIT:
        return tbInit(context, object, asPtr<const GRRect>(p1), asPtr<const GRStyleBlock>(p2));
    case GRM_COPYFROM:
        return tbCopyFrom(context, object, asPtr<GRObject>(p1));
    case GRM_READ:
        if (TBRead(context, object, asPtr<IOStream>(p1)) != 0) {
            // The object is gone after a failed read, so a caller that gets 0 must not use it
            // again.
            GRDestroyObject(context, &context->head, object);
            return 0;
        }
        return reinterpret_cast<GRParam>(object);
    case GRM_WRITE:
        return TBWrite(object, asPtr<IOStream>(p1));
    case GRM_FREEDATA:
        // The text's own data goes first and the shape class frees its part last. The pointers are
        // cleared on the way, so a repeated message finds nothing to free.
        freePath(context, tb->pathText);
        freePath(context, tb->savedPathText);
        if (tb->text) {
            TEDestroyText(tb->text);
            tb->text = nullptr;
        }
        return GRShapeProc(message, context, object, p1, p2);
    case GRM_LAYOUTSTALE:
        object->state2 |= GR_STATE2_STALE;
        tb->layoutFlags |= TB_LAYOUT_STALE;
        return 1;
    case GRM_ATTRIDS:
        return p1 ? TBAttrIds(asPtr<WORD>(p1)) : TB_ATTR_ID_COUNT;
    case GRM_GETATTRS:
    case GRM_SETATTRS: {
        const auto* req = asPtr<GRAttrListReq>(p1);
        if (req == nullptr)
            return 0;
        if (message == GRM_SETATTRS)
            return TBSetAttrs(context, object, req->flags, req->count, req->ids,
                              asPtr<const int32_t>(p2));
        return TBGetAttrs(context, object, req->flags, req->count, const_cast<WORD*>(req->ids),
                          asPtr<int32_t>(p2));
    }
    case 68:
    case 69:
    case 70:
    case 71:
    case 72:
    case GRM_LINKINFO:
    case 145:
    case 146:
    case 1003:
        return TBLinkMsg(message, object, p1, p2);
    case GRM_CARETLEVEL:
        return TEGetCaretLevel(tb->text);
    case GRM_SELSTATE:
        // 2 stands for the whole text, 0 for a bare caret and 1 for a part. The whole is tested
        // first, so a block that is not being edited answers 2 without its selection being looked
        // at.
        if (!editing || (TEGetSelAtUnitStart(tb->text, 7) && TEGetSelAtUnitEnd(tb->text, 7, 0)))
            return 2;
        return TEIsSelEmpty(tb->text) ? 0 : 1;
    case GRM_SELEMPTY:
        return TEIsSelEmpty(tb->text);
    case 128:
        return 1;
    case GRM_SETTEXTATTR: {
        WORD id = static_cast<WORD>(p1);
        GRParam value = 0;
        // The block's current value of the attribute is fetched and applied to the text. With id
        // 0, or when the plain value cannot be read, the value passed on is 0.
        if (id != 0) {
            int32_t v = 0;
            GRParam text = 0;
            // These two answer with a full GRParam, which would not fit the 32-bit variable used
            // for the others.
            if (id == 300 || id == 520)
                TBGetAttr(context, object, id, &text), value = text;
            else if (TBGetAttr(context, object, id, &v))
                value = v;
        }
        return TBApplyTextAttr(object, id, value, static_cast<int>(p2));
    }
    case GRM_GETTEXTATTR:
        return TBGetTextAttr(object, static_cast<WORD>(p1), static_cast<int>(p2));
    case GRM_COLLECTCOLORS: {
        auto* usage = asPtr<GRColorUsage>(p2);
        // In this mode the block marks the library colours it uses and the shape class is not
        // asked; other modes are left to the shape.
        if (usage && usage->mode == 1) {
            for (WORD id : {350, 360}) {
                int32_t v = -1;
                // A value outside the colour library is passed over, as it would index beyond the
                // table of used colours.
                if (TBGetAttr(context, object, id, &v) && v >= 0 && v < GR_COLOR_LIB_SIZE)
                    usage->used[v] = 1;
            }
            if (s->style.fill.colour1 < GR_COLOR_LIB_SIZE)
                usage->used[s->style.fill.colour1] = 1;
            return 0;
        }
        return GRShapeProc(message, context, object, p1, p2);
    }
    case GRM_GETFRAMEBOUNDS:
        // Sent on as GRM_GETBOUNDS straight to the shape class, so the answer is the shape's
        // bounds and not those TBGetBounds works out.
        return GRShapeProc(GRM_GETBOUNDS, context, object, p1, p2);
    default:
        return GRShapeProc(message, context, object, p1, p2);
    }
}
