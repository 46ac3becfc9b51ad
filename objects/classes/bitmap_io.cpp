// The record forms of a bitmap object: the header record and the pixel
// rows, read into and written from the image store's temporary file.
#include "objects/classes/bitmap_coding.h"
#include "objects/classes/bitmap_object.h"
#include "objects/classes/bitmap_records.h"
#include "objects/classes/image_transforms.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"

#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "shell/string_utils.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A header record is 346 bytes with at most 2 + 12 + 768 of colour part.
constexpr DWORD kHeaderRecMax = 4096;

// Set once a header has been read, before the rows are, and cleared by readBitmap if that same
// object then fails. It does not own the object.
GRObject* g_lastRead = nullptr;

// Pairs the size in the bitmap header with the entry's current size. An entry without a header
// gives 0 x 0 for the first pair.
GRBmpImageSize sizeOf(const GRImageEntry* e) {
    return GRBmpImageSize{e->header ? int32_t(e->header->biWidth) : 0,
                          e->header ? int32_t(e->header->biHeight) : 0, e->currentWidth,
                          e->currentHeight};
}

GRBmpPlacement placementOf(const GRImageEntry* e) {
    GRBmpPlacement p;
    p.x = e->x;
    p.y = e->y;
    p.width = e->width;
    p.height = e->height;
    p.cropX = e->cropX;
    p.cropY = e->cropY;
    p.cropWidth = e->cropWidth;
    p.cropHeight = e->cropHeight;
    p.quarterTurns = e->quarterTurns;
    p.mirrorBits = e->mirrorBits;
    return p;
}

// The placement starts from the entry's present values, so a field that GRBmpSetFrame does not set
// keeps what it had.
void applyFrame(GRImageEntry* e, const GRBmpFrameBlock& f) {
    GRBmpPlacement p = placementOf(e);
    GRBmpSetFrame(f, sizeOf(e), &p);
    e->x = p.x;
    e->y = p.y;
    e->width = p.width;
    e->height = p.height;
    e->cropX = p.cropX;
    e->cropY = p.cropY;
    e->cropWidth = p.cropWidth;
    e->cropHeight = p.cropHeight;
    e->quarterTurns = p.quarterTurns;
    e->mirrorBits = p.mirrorBits;
}

// The table's order is the file's code, 0 to 3, and GRBmpWriteHeaderRec maps back by the same
// numbers, so the two must change together. A code outside the range leaves the entry's raster
// operation as it was.
void GRBmpSetStyle(GRImageEntry* e, const GRBmpHeaderRec& rec) {
    e->contrast = rec.contrast;
    e->sharpness = rec.sharpness;
    e->brightness = rec.brightness;
    static constexpr DWORD rops[] = {GR_ROP_NORMAL, GR_ROP_TRANSPARENT, GR_ROP_INVERTED,
                                     GR_ROP_TRANSPARENT_INVERTED};
    if (rec.ropCode >= 0 && rec.ropCode <= 3)
        e->rop = rops[rec.ropCode];
}

// Writes count bytes of rows at a byte position counted from the image's
// bottom row (the order of the records) into the top-down file.
int GRBmpPutRows(int index, DWORD position, DWORD count, const BYTE* data) {
    // The caller has opened the temporary file and keeps position + count within height times row
    // bytes; beyond that the unsigned row arithmetic would wrap.
    GRImageEntry* e = GRImageAt(index);
    const DWORD rb = DWORD(e->rowBytes), first = GRImagePixelOffset(e);
    int rc = 0;
    // Works in pieces that end at a row boundary, because the next row of the record lies before
    // this one in the file. With 100-byte rows and a height of 10, position 250 is row 2, column
    // 50: at most 50 bytes go to file row 7, offset 750, and the following ones to row 6.
    while (rc == 0 && count > 0) {
        const DWORD row = position / rb, col = position % rb;
        const DWORD n = std::min(count, rb - col);
        rc = GRImageWriteAt(index, data, n, first + (DWORD(e->imageHeight) - row - 1) * rb + col);
        position += n;
        data += n;
        count -= n;
    }
    // Marks the pixels as incomplete, which makes hasRows leave them out of a later save.
    if (rc != 0)
        e->missing = 1;
    return rc;
}

// The whole data of the record at hand (a piece chain gathered), at most
// limit bytes; false when it is longer.
bool readWholeRec(IOStream* s, DWORD limit, std::vector<BYTE>& out) {
    WORD raw = 0;
    BOOL continued = FALSE;
    if (IOPeekRecType(s, &raw, &continued) != 0)
        return false;
    if (continued) {
        WORD length = 0;
        BYTE* buffer = nullptr;
        if (IOReadRec(s, &length, &buffer) != 0 || length > limit)
            return false;
        out.assign(buffer, buffer + length);
        return true;
    }
    // The length is checked before the buffer is sized, so a large number in the file cannot cause
    // a large allocation.
    DWORD length = 0;
    IOGetRecLen(s, &length);
    if (length > limit)
        return false;
    out.resize(length);
    // An empty record is passed over, or it would stay the current one.
    return length == 0 ? IOSkipRec(s) == 0 : IOReadLarge(s, length, out.data()) == 0;
}

int GRBmpReadRowsNew(int index, IOStream* s) {
    GRImageEntry* e = GRImageAt(index);
    const int rb = e->rowBytes, h = e->imageHeight;
    // An image without pixels has no rows records to look for, so nothing is read from the stream.
    if (rb <= 0 || h <= 0)
        return 0;
    // At least one row, even if a single row exceeds the limit, and at most the whole image.
    // GRBmpWriteNew computes the same figure, so its bands fit the buffer sized here.
    const int rowsPerBand = std::clamp(GR_BAND_MAX_BYTES / rb, 1, h);
    const DWORD bandBytes = DWORD(rowsPerBand) * DWORD(rb);
    std::vector<BYTE> coded, decoded(bandBytes);
    const GRBandShape shape{e->imageWidth, e->header->biBitCount, rb};
    DWORD remaining = DWORD(h) * DWORD(rb), position = 0;
    if (GRImageOpenTemp(index) != 0)
        return -1;
    int rc = 0;
    // Each round takes one band: a rows record, with a band code record before it if the band is
    // packed. Position and remaining move by the same amount, and the loop ends when the image is
    // full, so data that runs out early is an error.
    while (rc == 0 && remaining > 0) {
        WORD type = 0;
        if (IOGetRecType(s, &type) != 0) {
            rc = -1;
            break;
        }
        bool isCoded = false;
        GRBandCode code;
        if (type == GR_REC_BAND_CODE) {
            std::vector<BYTE> rec;
            if (!readWholeRec(s, 64, rec) || rec.size() < GR_BAND_CODE_BYTES) {
                rc = -1;
                break;
            }
            code = GRBandCodeRead(rec.data());
            isCoded = true;
            // A type of 0 falls into the check below, which refuses a band code that has no rows
            // record after it.
            if (IOGetRecType(s, &type) != 0)
                type = 0;
        }
        if (type != GR_REC_BITMAP_ROWS) {
            rc = -1;
            break;
        }
        DWORD length = 0;
        IOGetRecLen(s, &length);
        if (isCoded) {
            // The unpacked size comes from the file, so it must be non-zero, fit the band buffer
            // and the part of the image still open, and fit the 16-bit size handed to the decoder.
            const DWORD out = DWORD(code.rows) * DWORD(rb);
            if (code.rows == 0 || out > bandBytes || out > remaining || out > 0xFFFF ||
                !readWholeRec(s, bandBytes, coded)) {
                rc = -1;
                break;
            }
            GRRleOut o{decoded.data(), WORD(out), 0};
            // The decoder must yield exactly the promised bytes; a short band would leave the tail
            // of the previous one in the buffer.
            if (GRRleDecodeBand(shape, coded, code, &o) != int(out)) {
                rc = -1;
                break;
            }
            rc = GRBmpPutRows(index, position, out, decoded.data());
            position += out;
            remaining -= out;
            continue;
        }
        WORD raw = 0;
        BOOL continued = FALSE;
        IOPeekRecType(s, &raw, &continued);
        if (continued) {
            // A piece chain has no single length to check in advance, so it is gathered whole and
            // limited by what the image still needs. An empty one is refused because it would
            // bring no progress.
            if (!readWholeRec(s, remaining, coded) || coded.empty()) {
                rc = -1;
                break;
            }
            rc = GRBmpPutRows(index, position, DWORD(coded.size()), coded.data());
            position += DWORD(coded.size());
            remaining -= DWORD(coded.size());
            continue;
        }
        // An empty rows record stays the current record: taking it as
        // progress would read it forever.
        if (length == 0 || length > remaining) {
            rc = -1;
            break;
        }
        // An unpacked record may be longer than one band, so it passes through the buffer in
        // pieces. They may end in the middle of a row; GRBmpPutRows picks up at the right column.
        while (rc == 0 && length > 0) {
            const DWORD piece = std::min(length, bandBytes);
            rc = IOReadLarge(s, piece, decoded.data());
            if (rc == 0)
                rc = GRBmpPutRows(index, position, piece, decoded.data());
            position += piece;
            remaining -= piece;
            length -= piece;
        }
    }
    // The breaks above all lead here, so the file is closed after a failure too.
    GRImageCloseTemp(index);
    return rc;
}

// The old form has no band codes and no promise of how many records follow: rows are taken until
// another record type or the end of the stream appears, and the total is judged afterwards.
int GRBmpReadRowsOld(int index, IOStream* s) {
    GRImageEntry* e = GRImageAt(index);
    const DWORD total = DWORD(e->imageHeight) * DWORD(e->rowBytes);
    DWORD position = 0;
    if (GRImageOpenTemp(index) != 0)
        return -1;
    int rc = 0;
    std::vector<BYTE> data;
    for (;;) {
        WORD type = 0;
        if (IOGetRecType(s, &type) != 0 || type != GR_REC_BITMAP_ROWS)
            break;
        // The limit shrinks as the image fills, so rows beyond its end are refused before they are
        // written.
        if (!readWholeRec(s, total - position, data)) {
            rc = -1;
            break;
        }
        rc = GRBmpPutRows(index, position, DWORD(data.size()), data.data());
        position += DWORD(data.size());
        if (rc != 0)
            break;
    }
    GRImageCloseTemp(index);
    // The end record is taken off the stream if it is there, so that the next reader starts on its
    // own record. Its absence is accepted.
    WORD type = 0;
    if (rc == 0 && IOGetRecType(s, &type) == 0 && type == GR_REC_BITMAP_END)
        IOSkipRec(s);
    // Records that stop early count as failure: 7900 bytes for an image of 8000 give -1.
    if (rc == 0 && position < total)
        rc = -1;
    return rc;
}

// Fills rec and gives the object an image entry; the answer is the object itself, or 0. The rows
// are left on the stream for readBitmap, which needs rec's kind to know whether there are any.
GRParam GRBmpReadHeader(GRContext* context, GRObject* object, IOStream* s, GRBmpHeaderRec* rec) {
    const DWORD version = IOGetVersion(s);
    WORD raw = 0;
    BOOL continued = FALSE;
    if (IOPeekRecType(s, &raw, &continued) != 0 || continued)
        return 0;
    DWORD length = 0;
    IOGetRecLen(s, &length);
    // Before version 10 the record opens with a 3-byte object header. GRReadOldHeader consumes it,
    // so the length must drop by 3: of 349 bytes, 346 remain for the parser.
    if (version < IO_VERSION_10) {
        if (length < 3 || GRReadOldHeader(s) != 0)
            return 0;
        length -= 3;
    }
    if (length > kHeaderRecMax)
        return 0;
    std::vector<BYTE> data(length);
    if (length && IOReadLarge(s, length, data.data()) != 0)
        return 0;
    if (!GRBmpParseHeaderRec(data, rec))
        return 0;
    int index = -1;
    if (rec->kind == GR_BMP_EMBEDDED) {
        // The core header has 16-bit sizes and is followed by three-byte colours in the order
        // blue, green, red, which is why the palette is laid out again here.
        BITMAPCOREHEADER core{12, WORD(rec->width), WORD(rec->height), 1, WORD(rec->bitCount)};
        std::vector<BYTE> colours;
        for (const GRBmpColor& c : rec->colors) {
            colours.push_back(c.blue);
            colours.push_back(c.green);
            colours.push_back(c.red);
        }
        char name[80] = {};
        GRBmpDefaultName(name, 65);
        index = GRImageFromCore(name, &core, colours.data(), colours.size());
        if (index < 0)
            return 0;
        // The entry is tied to the object at once, so that it goes with the object if reading the
        // rows fails later.
        GRBmpSetIndex(object, index);
        GRImageEntry* e = GRImageAt(index);
        GRBmpSetStyle(e, *rec);
        // A frame with a zero right or bottom counts as not given, and the image gets the default
        // place.
        if (rec->frame.right != 0 && rec->frame.bottom != 0)
            applyFrame(e, rec->frame);
        else
            GRBmpDefaultPlace(context, index);
        e->fillFlags = 0;
    } else {
        const int shared = GRImageFindByName(rec->name.c_str());
        // An image already loaded under this name is duplicated instead of being loaded again. The
        // duplicate is an entry of its own, so this object's style and frame do not touch the
        // other's.
        if (shared >= 0) {
            index = GRImageDuplicate(shared);
            if (index >= 0)
                GRImageSnapshotColors(index);
            GRBmpSetIndex(object, index);
        } else {
            // Set to -1 before the loader runs, because the loader reports through the object: an
            // index still negative afterwards means that no image came.
            GRBmpSetIndex(object, -1);
            if (GRBmpLinkLoader loader = GRBmpGetLinkLoader())
                loader(rec->name.c_str(), context->view ? context->view->hostData : nullptr,
                       context, object);
            index = GRBmpGetIndex(object);
        }
        if (index < 0) {
            // The message is posted only where a loader is installed; without one, a missing link
            // is passed over quietly.
            if (GRBmpGetLinkLoader())
                ErrPostStr(0, GR_ERR_LINK_MISSING, rec->name.c_str());
            // A link that cannot be resolved does not fail the read. A placeholder keeps its name
            // and frame, so the object stays on the page and can be written out again under the
            // same name.
            index = GRImagePlaceholder();
            if (index < 0)
                return 0;
            GRBmpSetIndex(object, index);
            GRImageEntry* e = GRImageAt(index);
            StrCopyN(e->name, rec->name.c_str(), sizeof e->name - 1);
            e->missing = 1;
            applyFrame(e, rec->frame);
        } else {
            GRImageEntry* e = GRImageAt(index);
            GRBmpSetStyle(e, *rec);
            applyFrame(e, rec->frame);
        }
    }
    // The rows have not been read at this point, which is why readBitmap has to take this back on
    // failure.
    g_lastRead = object;
    return reinterpret_cast<GRParam>(object);
}

int GRBmpWriteHeaderRec(int index, IOStream* s, WORD type, bool oldHeader) {
    GRImageEntry* e = GRImageAt(index);
    GRBmpHeaderRec rec;
    rec.kind = e->embedded ? GR_BMP_EMBEDDED : GR_BMP_LINKED;
    rec.handle = e->embedded ? -1 : 0;
    rec.name = e->name;
    rec.contrast = e->contrast;
    rec.sharpness = e->sharpness;
    rec.brightness = e->brightness;
    // The reverse of the table in GRBmpSetStyle. A raster operation other than these is written as
    // 0 and so reads back as normal.
    rec.ropCode = e->rop == GR_ROP_TRANSPARENT           ? 1
                  : e->rop == GR_ROP_INVERTED            ? 2
                  : e->rop == GR_ROP_TRANSPARENT_INVERTED ? 3
                                                          : 0;
    rec.missing = e->missing;
    rec.frame = GRBmpGetFrame(placementOf(e), sizeOf(e));
    // A linked image is written by name alone; size, depth and palette go in when the pixels
    // follow as well.
    if (e->embedded && e->header) {
        rec.width = int(e->header->biWidth);
        rec.height = int(e->header->biHeight);
        rec.bitCount = e->header->biBitCount;
        const RGBQUAD* table = GRImageColors(e);
        for (int i = 0; i < GRImageColorCount(rec.bitCount); ++i)
            rec.colors.push_back({table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed});
    }
    const std::vector<BYTE> data = GRBmpFormatHeaderRec(rec);
    // The record is opened first and gets its type when it is closed, once its length is known.
    // The old header belongs inside it, ahead of the data, where GRBmpReadHeader takes it off.
    // After a failure the remaining steps are skipped and the first error is returned.
    DWORD at = IOBeginRec(s, FALSE);
    int rc = oldHeader ? GRWriteOldHeader(s, BYTE(GR_CLASS_BITMAP)) : 0;
    if (rc == 0)
        rc = IOWrite(s, WORD(data.size()), data.data());
    if (rc == 0)
        rc = IOEndRec(s, at, type, FALSE);
    return rc;
}

// Pixels are written only for an embedded image that has them in full; a link or an entry marked
// missing has none to offer.
bool hasRows(const GRImageEntry* e) {
    return e->embedded && !e->missing && e->header && e->rowBytes > 0 && e->imageHeight > 0;
}

// Rows [first, first + n) counted from the bottom, bottom row first.
int readBand(int index, int first, int n, BYTE* out) {
    GRImageEntry* e = GRImageAt(index);
    const DWORD rb = DWORD(e->rowBytes), base = GRImagePixelOffset(e);
    for (int j = 0; j < n; ++j) {
        // The file is top-down. With a height of 10, first 4 and n 3, file rows 5, 4 and 3 are
        // read in that order. The caller must have opened the temporary file.
        const DWORD fileRow = DWORD(e->imageHeight - 1 - (first + j));
        if (int rc = GRImageReadAt(index, out + size_t(j) * rb, rb, base + fileRow * rb))
            return rc;
    }
    return 0;
}

} // namespace

GRObject* GRBmpGetLastRead() {
    return g_lastRead;
}

namespace {

GRParam readBitmap(GRContext* context, GRObject* object, IOStream* stream, bool newForm) {
    if (!stream)
        return 0;
    GRParam answer = 0;
    // Both the lambda's own error code and an error raised by the stream arrive here as failure.
    // The answer may already be set when the rows fail, so failure decides and the answer is then
    // dropped.
    int failure = IOCatchErrJump(stream, [&]() -> int {
        GRBmpHeaderRec rec;
        answer = GRBmpReadHeader(context, object, stream, &rec);
        if (answer == 0)
            return -1;
        GRImageEntry* e = GRBmpEntry(object);
        // A linked image has no rows in the stream and is complete with its header.
        if (rec.kind != GR_BMP_EMBEDDED || !e)
            return 0;
        return newForm ? GRBmpReadRowsNew(GRBmpGetIndex(object), stream)
                       : GRBmpReadRowsOld(GRBmpGetIndex(object), stream);
    });
    if (failure != 0) {
        // The reader takes the object off the page, and its entry with it.
        if (g_lastRead == object)
            g_lastRead = nullptr;
        return 0;
    }
    return answer;
}

} // namespace

GRParam GRBmpReadNew(GRContext* context, GRObject* object, IOStream* stream) {
    return readBitmap(context, object, stream, true);
}

GRParam GRBmpReadOld(GRContext* context, GRObject* object, IOStream* stream) {
    return readBitmap(context, object, stream, false);
}

GRParam GRBmpRead(GRContext* context, GRObject* object, IOStream* stream) {
    if (!stream)
        return 0;
    // The version's high word decides: 0x9FFFF still reads as the old form, 0xA0000 is the first
    // to use the new one.
    return IOGetVersion(stream) > 0x9FFFF ? GRBmpReadNew(context, object, stream)
                                          : GRBmpReadOld(context, object, stream);
}

int GRBmpWrite(GRObject* object, GRContext* context, IOStream* stream) {
    return IOGetVersion(stream) >= IO_VERSION_10 ? GRBmpWriteNew(object, context, stream)
                                                 : GRBmpWriteOld(object, context, stream);
}

int GRBmpWriteNew(GRObject* object, GRContext*, IOStream* s) {
    const int index = GRBmpGetIndex(object);
    GRImageEntry* e = GRImageAt(index);
    if (!e || !s)
        return IO_ERR_USAGE;
    int rc = GRBmpWriteHeaderRec(index, s, GR_REC_BITMAP, false);
    // For a link or a missing image the header is the whole output, and GRBmpReadNew looks for no
    // rows after a link either.
    if (rc != 0 || !hasRows(e))
        return rc;
    const int rb = e->rowBytes, h = e->imageHeight;
    const int rowsPerBand = std::clamp(GR_BAND_MAX_BYTES / rb, 1, h);
    // The encoder works on scratch, so raw is still intact if the band ends up being written
    // unpacked.
    std::vector<BYTE> raw(size_t(rowsPerBand) * rb), scratch(raw.size()), coded(raw.size());
    const GRBandShape shape{e->imageWidth, e->header->biBitCount, rb};
    if (GRImageOpenTemp(index) != 0)
        return GR_ERR_TEMP_WRITE;
    // The last band may be short: 25 rows in bands of 10 give 10, 10 and 5.
    for (int first = 0; rc == 0 && first < h; first += rowsPerBand) {
        const int n = std::min(rowsPerBand, h - first);
        const DWORD rawBytes = DWORD(n) * DWORD(rb);
        if ((rc = readBand(index, first, n, raw.data())) != 0)
            break;
        int codedBytes = -1;
        GRBandCode code;
        // The coder's sizes are 16-bit, so a larger band is stored as it is. The reader refuses a
        // packed band above the same limit.
        if (rawBytes <= 0xFFFF) {
            std::copy(raw.begin(), raw.begin() + rawBytes, scratch.begin());
            GRRleOut out{coded.data(), WORD(rawBytes), 0};
            codedBytes = GRRleEncodeBand(shape, scratch.data(), n, &out, &code);
        }
        // Packing must save at least one byte: of 8000 raw bytes, 7999 are written packed and 8000
        // are not. The band code record goes directly before the rows, since its presence is what
        // tells the reader that they are packed.
        if (codedBytes >= 0 && DWORD(codedBytes) < rawBytes) {
            BYTE rec[GR_BAND_CODE_BYTES];
            GRBandCodeWrite(code, rec);
            rc = IOWriteRec(s, GR_REC_BAND_CODE, GR_BAND_CODE_BYTES, rec);
            if (rc == 0)
                rc = IOWriteRecHdrLong(s, GR_REC_BITMAP_ROWS, DWORD(codedBytes));
            if (rc == 0)
                rc = IOWriteLarge(s, DWORD(codedBytes), coded.data());
        } else {
            // The long header is needed because an unpacked band can exceed a 16-bit length.
            rc = IOWriteRecHdrLong(s, GR_REC_BITMAP_ROWS, rawBytes);
            if (rc == 0)
                rc = IOWriteLarge(s, rawBytes, raw.data());
        }
    }
    GRImageCloseTemp(index);
    return rc;
}

int GRBmpWriteOld(GRObject* object, GRContext*, IOStream* s) {
    const int index = GRBmpGetIndex(object);
    GRImageEntry* e = GRImageAt(index);
    if (!e || !s)
        return IO_ERR_USAGE;
    // Multiplied in 64 bits so that a large image cannot overflow. From 65473 bytes of pixels on,
    // the header record carries the other type; the rows are written the same way for both.
    const bool large = e->embedded && int64_t(e->rowBytes) * e->imageHeight >= 65473;
    int rc = GRBmpWriteHeaderRec(index, s, large ? GR_REC_BITMAP_LARGE : GR_REC_BITMAP,
                                 IOGetVersion(s) < IO_VERSION_10);
    if (rc != 0 || !e->embedded)
        return rc;
    if (hasRows(e)) {
        const int rb = e->rowBytes, h = e->imageHeight;
        // A record of rows must fit a 16-bit length.
        if (rb > 0xFFFF)
            return IO_ERR_USAGE;
        // About 4096 bytes to a record, but at least one row: 300-byte rows go 13 at a time, 3900
        // bytes, and a 5000-byte row goes alone. With the check above, n * rb therefore fits in a
        // WORD.
        const int rowsPerRec = std::clamp(4096 / rb, 1, h);
        std::vector<BYTE> rows(size_t(rowsPerRec) * rb);
        if (GRImageOpenTemp(index) != 0)
            return GR_ERR_TEMP_WRITE;
        for (int first = 0; rc == 0 && first < h; first += rowsPerRec) {
            const int n = std::min(rowsPerRec, h - first);
            if ((rc = readBand(index, first, n, rows.data())) == 0)
                rc = IOWriteRecChain(s, GR_REC_BITMAP_ROWS, WORD(n * rb), rows.data());
        }
        GRImageCloseTemp(index);
    }
    // Closes the run of rows; GRBmpReadRowsOld stops at it and takes it off the stream.
    if (rc == 0)
        rc = IOWriteRec(s, GR_REC_BITMAP_END, 0, nullptr);
    return rc;
}

// The block has the byte layout of the frame inside a header record, so both directions go through
// the record's parser and formatter and the layout is kept in one place. Answers 0 if the entry or
// the block is null, else 1.
int GRBmpFrameMessage(GRImageEntry* e, bool set, BYTE* block) {
    if (!e || !block)
        return 0;
    GRBmpHeaderRec rec;
    if (set) {
        // An otherwise zero record carries the block to the parser. The frame is then the one part
        // applied, so the zeros do not reach the entry's style.
        std::vector<BYTE> data(GR_BMP_HEADER_FIXED, 0);
        std::memcpy(data.data() + GR_BMP_FRAME_AT, block, GR_BMP_FRAME_BYTES);
        GRBmpParseHeaderRec(data, &rec);
        applyFrame(e, rec.frame);
        return 1;
    }
    rec.frame = GRBmpGetFrame(placementOf(e), sizeOf(e));
    const std::vector<BYTE> data = GRBmpFormatHeaderRec(rec);
    std::memcpy(block, data.data() + GR_BMP_FRAME_AT, GR_BMP_FRAME_BYTES);
    return 1;
}

void GRBmpCollectColors(GRImageEntry* e, GRColorUsage* usage) {
    if (!e || !usage || !e->header)
        return;
    const int bits = e->header->biBitCount;
    if (bits != 8 && bits != 24)
        return;
    // In mode 1 images are merely counted; in other modes each image adds colours, up to the
    // perImage allowance.
    if (usage->mode == 1) {
        ++usage->imageCount;
        return;
    }
    const int allowance = std::clamp(usage->perImage, 0, 256);
    // Answers false only when the table of 256 is full, which ends the collecting. A colour
    // already present answers true and takes no new slot, though it does use up one of the image's
    // turns.
    auto add = [&](RGBQUAD c) {
        // Red is in the low byte: red 0x12, green 0x34 and blue 0x56 give 0x4563412. The search
        // compares whole values, so the high bit must be set on each entry for duplicates to be
        // found.
        const uint32_t rgb = 0x4000000u | c.rgbRed | uint32_t(c.rgbGreen) << 8 |
                             uint32_t(c.rgbBlue) << 16;
        const int n = std::clamp(usage->colourCount, 0, 256);
        if (std::find(usage->colours, usage->colours + n, rgb) != usage->colours + n)
            return true;
        if (n >= 256)
            return false;
        usage->colours[n] = rgb;
        usage->colourCount = n + 1;
        return true;
    };
    if (bits == 24) {
        // Spreads the picks evenly over the fixed palette by taking an index where the scaled
        // value steps up. An allowance of 64 takes 4, 8, 12 and so on to 252, 256 takes each
        // index, and 0 takes none.
        for (int i = 0; i < 256; ++i)
            if (i * allowance / 256 != (i - 1) * allowance / 256)
                if (!add(GRImagePalette332(i)))
                    return;
        return;
    }
    const RGBQUAD* table = GRImageColors(e);
    // An 8-bit image offers its own palette from the start, so its first entries go in and those
    // beyond the allowance are left out.
    for (int i = 0; i < allowance; ++i)
        if (!add(table[i]))
            return;
}
