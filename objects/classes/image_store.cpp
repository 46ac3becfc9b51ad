/*
 * Keeps pictures in a table whose slot numbers serve as handles, with headers and colour tables in
 * memory and pixel rows in temporary files. Creation takes a slot, gives it a file unless it can
 * share one, and allocates the header; the importers then fill in colours and write header and
 * rows, top row first. Entries that share a file name its owner, and stream, view and file name
 * are looked up in that owner. Reads and writes need the stream open, which creation leaves so and
 * GRImageOpenTemp restores. Freeing an owner hands its file to a sharer if there is one, and
 * deletes it otherwise.
 */
#include "objects/classes/image_store.h"

#include "objects/classes/bitmap_coding.h"
#include "objects/classes/image_transforms.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "shell/string_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// A null slot is free, and g_capacity is 0 whenever the table itself is null. Entries are
// allocated one by one, so an entry pointer stays good when the table grows, while a pointer into
// the table does not.
GRImageEntry** g_table = nullptr;
int g_capacity = 0;

// Pixel rows never outlive the program: files of entries still held at
// exit (a presentation never closed) are removed then, and also when the
// program ends at once (a lost display ends it through quick_exit).
void sweepTemps() {
    // Entries with an owner other than -1 are passed over, because the file they use is named in
    // the owner's entry.
    for (int i = 0; i < g_capacity; ++i)
        if (g_table[i] && g_table[i]->owner == -1 && g_table[i]->tempName[0])
            DeleteFileA(g_table[i]->tempName);
}
struct TempSweeper {
    ~TempSweeper() { sweepTemps(); }
} g_sweeper;

// Rows of every image together stay below what a signed 32-bit file
// position reaches.
constexpr int64_t kMaxTempBytes = 0x7FFF0000;

// This is 33,554,432 pixels: 7680 by 4320 makes 33,177,600 and passes, 8000 by 4200 makes
// 33,600,000 and does not.
constexpr int64_t kMaxDecodedPixels = int64_t(1) << 25;

bool validIndex(int index) {
    return index >= 0 && index < g_capacity && g_table[index] != nullptr;
}

// The null result also serves GRImageCreate as its test for an unsupported depth, so a depth added
// here becomes one that can be created. GRImageColorCount and plainDepth list depths of their own
// and must agree.
GRRowSampler samplerFor(int bits) {
    switch (bits) {
    case 1:
        return GRBmpSample1;
    case 4:
        return GRBmpSample4;
    case 8:
        return GRBmpSample8;
    case 24:
        return GRBmpSample24;
    default:
        return nullptr;
    }
}

void postTempError(const GRImageEntry* e) {
    if (e->tempName[0] != '\0')
        ErrPostStr(0, GR_ERR_TEMP_WRITE, e->tempName);
}

// Does nothing for a sharer, so the file lasts as long as its owner. The emptied name is the mark
// for "no file" that GRImageOpenTemp, GRImageView and the exit sweep test.
void GRImageDeleteTemp(GRImageEntry* e) {
    if (e->owner != -1 || e->tempName[0] == '\0')
        return;
    DeleteFileA(e->tempName);
    e->tempName[0] = '\0';
}

// A new file named in dir, open for reading and writing; null on failure.
IOStream* openNewTemp(GRImageEntry* e, const char* dir) {
    // With 0 as its number, GetTempFileNameA creates the file as well as naming it. That is why a
    // failed open below still has a file to delete.
    if (GetTempFileNameA(dir, "KYM", 0, e->tempName) == 0) {
        e->tempName[0] = '\0';
        return nullptr;
    }
    IOStream* s = nullptr;
    if (IOOpen(e->tempName, IO_BYTE_FILE | IO_EMPTY_OR_CREATE | IO_READWRITE, &s) != 0 || !s) {
        DeleteFileA(e->tempName);
        e->tempName[0] = '\0';
        return nullptr;
    }
    return s;
}

// Expects a live entry that is its own owner and a size from 1 to kMaxTempBytes, so that size - 1
// fits a LONG. On success the stream stays open at position 0; on failure the entry is left with
// neither stream nor file name.
int GRImageCreateTemp(int index, int64_t size) {
    // A static local is initialised once, so the sweep is registered with the first file and not
    // again. It is needed beside TempSweeper because quick_exit does not run static destructors.
    static const bool swept = std::at_quick_exit(sweepTemps) == 0;
    (void)swept;
    GRImageEntry* e = g_table[index];
    char dir[MAX_PATH] = {};
    PathGetPersonalDir(dir);
    IOStream* s = openNewTemp(e, dir);
    // An installation the user cannot write to still shows its pictures:
    // their rows then go to the system's temporary directory.
    if (!s && GetTempPathA(sizeof dir, dir) != 0) {
        // Errors queued by the first attempt are dropped, so that a success in the second
        // directory does not leave a failure behind to be reported.
        ErrClearQueue();
        s = openNewTemp(e, dir);
    }
    if (!s)
        return -1;
    // The filler means nothing: one byte at the end sizes the file.
    int rc = IOSetFilePos(s, LONG(size - 1), 0, nullptr);
    BYTE zero = 0;
    WORD wrote = 0;
    if (rc == 0)
        rc = IOWriteBytes(s, &zero, 1, &wrote);
    if (rc == 0)
        rc = IOSetFilePos(s, 0, 0, nullptr);
    if (rc != 0 || wrote != 1) {
        ErrClearQueue();
        ErrPostStr(0, GR_ERR_TEMP_WRITE, e->tempName);
        IOClose(s, TRUE);
        DeleteFileA(e->tempName);
        e->tempName[0] = '\0';
        return -1;
    }
    e->stream = s;
    return 0;
}

// Resolves a sharer to the entry that holds the stream, view and file name. The routines below
// that touch the file go through it, so they accept an owner or a sharer alike.
GRImageEntry* ownerEntry(int index) {
    int o = GRImageOwner(index);
    return validIndex(o) ? g_table[o] : nullptr;
}

} // namespace

GRImageEntry* GRImageAt(int index) {
    return validIndex(index) ? g_table[index] : nullptr;
}

int GRImageCapacity() {
    return g_capacity;
}

int GRImageColorCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 ? 1 << bitCount : 0;
}

// Four bytes a colour: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8 bits and 0 at 24 bits. The full
// table is counted whatever biClrUsed says, as stored images keep a full one.
int GRImageColorTableSize(const BITMAPINFOHEADER* h) {
    return h ? 4 * GRImageColorCount(h->biBitCount) : 0;
}

// The colours lie in the same block as the header, right behind it, so the pointer dies when the
// header is freed. At 24 bits there are no entries and the pointer is just past the block.
RGBQUAD* GRImageColors(const GRImageEntry* e) {
    if (!e || !e->header)
        return nullptr;
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(e->header) + e->header->biSize);
}

// Doubles as the length of the header block and as the file position of the first row. An 8-bit
// image with a 40-byte header has its rows at 40 + 1024 = 1064.
DWORD GRImagePixelOffset(const GRImageEntry* e) {
    return e && e->header ? e->header->biSize + DWORD(GRImageColorTableSize(e->header)) : 0;
}

// Returns the lowest free slot, holding an entry that owns itself but has no header or file yet,
// or -1. It may move the table, so callers fetch g_table[...] again afterwards.
int GRImageAlloc() {
    int slot = -1;
    if (g_table == nullptr) {
        auto* table = static_cast<GRImageEntry**>(MMAlloc(10 * sizeof(GRImageEntry*), 1));
        if (!table) {
            ErrPost(0, GR_ERR_NO_MEMORY_IMAGE);
            return -1;
        }
        g_table = table;
        g_capacity = 10;
        slot = 0;
    } else {
        for (int i = 0; i < g_capacity && slot < 0; ++i)
            if (g_table[i] == nullptr)
                slot = i;
        if (slot < 0) {
            // The capacity stays a multiple of ten and doubles: 10 / 10 * 20 is 20, then 40. The
            // first new slot is the old capacity, which is why slot is set before g_capacity
            // changes.
            int grown = g_capacity / 10 * 20;
            auto* table = static_cast<GRImageEntry**>(MMAlloc(grown * sizeof(GRImageEntry*), 1));
            if (!table) {
                ErrPost(0, GR_ERR_NO_MEMORY_IMAGE);
                return -1;
            }
            std::memcpy(table, g_table, g_capacity * sizeof(GRImageEntry*));
            MMFree(g_table);
            slot = g_capacity;
            g_table = table;
            g_capacity = grown;
        }
    }
    MMHeap heap = MMGlobalHeap();
    auto* e = static_cast<GRImageEntry*>(MMHeapAlloc(heap, sizeof(GRImageEntry), 1));
    if (!e) {
        // A table made by this very call would otherwise remain with nothing in it. If other
        // entries exist the table must stay, since their handles are positions in it.
        bool empty = std::all_of(g_table, g_table + g_capacity, [](auto* p) { return !p; });
        if (empty) {
            MMFree(g_table);
            g_table = nullptr;
            g_capacity = 0;
        }
        return -1;
    }
    e->heap = heap;
    e->owner = -1;
    e->rop = GR_ROP_NORMAL;
    g_table[slot] = e;
    return slot;
}

// Gives back -1 only for the handle -1; a handle with no entry counts as already freed and returns
// 0. Creation routines also use it to undo half-built entries, so each part is tested before it is
// released.
int GRImageFree(int index) {
    if (index == -1)
        return -1;
    if (!validIndex(index))
        return 0;
    GRImageEntry* e = g_table[index];
    if (e->header) {
        if (e->savedColors)
            MMHeapFree(e->savedColors);
        e->savedColors = nullptr;
        MMHeapFree(e->header);
        e->header = nullptr;
        // The stream closed here is the owner's, even when a sharer is being freed. Remaining
        // users of the file must call GRImageOpenTemp before they read or write again.
        GRImageCloseTemp(index);
    }
    if (e->owner == -1) {
        // The first sharer found inherits the file and the rest are pointed at it. If 5 and 7
        // share with 3 and 3 is freed, 5 gets owner -1 and the file, and 7 gets owner 5. Sharers
        // thus stay one step from their owner, which GRImageOwner relies on.
        int heir = -1;
        for (int i = 0; i < g_capacity; ++i) {
            GRImageEntry* other = g_table[i];
            if (i == index || !other || other->owner != index)
                continue;
            if (heir < 0) {
                heir = i;
                other->owner = -1;
                std::memcpy(other->tempName, e->tempName, sizeof e->tempName);
                other->stream = e->stream;
                other->view = e->view;
                other->viewBytes = e->viewBytes;
                // Stream and view now belong to the heir. Clearing them here keeps the code below
                // from closing the stream or unmapping the view under it.
                e->stream = nullptr;
                e->view = nullptr;
                e->tempName[0] = '\0';
            } else {
                other->owner = heir;
            }
        }
        if (e->stream) {
            IOClose(e->stream, FALSE);
            e->stream = nullptr;
        }
        if (e->view)
            UnmapViewOfFile(e->view);
        e->view = nullptr;
        if (heir < 0)
            GRImageDeleteTemp(e);
    }
    if (e->palette)
        DeleteObject(e->palette);
    MMHeapFree(e);
    g_table[index] = nullptr;
    // The last entry takes the table with it, and the next GRImageAlloc starts again with ten
    // slots.
    if (std::all_of(g_table, g_table + g_capacity, [](auto* p) { return !p; })) {
        MMFree(g_table);
        g_table = nullptr;
        g_capacity = 0;
    }
    return 0;
}

// Accepts 1, 4, 8 and 24 bits with both sides from 1 to 65535; a negative height is refused, so
// top-down sources must be turned over first. Only the header is copied from h: the caller fills
// the colour table through GRImageColors and writes header and rows to the file.
int GRImageCreate(const BITMAPINFOHEADER* h) {
    if (!h)
        return -1;
    const int bits = h->biBitCount;
    const int64_t w = h->biWidth, ht = h->biHeight;
    if (samplerFor(bits) == nullptr || w <= 0 || ht <= 0 || w > 0xFFFF || ht > 0xFFFF)
        return -1;
    const int rowW = GRImageRowBytes(int(w), bits), rowH = GRImageRowBytes(int(ht), bits);
    // The file is made large enough for the picture lying either way round, because row padding
    // can make the rows of one orientation take more room than those of the other.
    const int64_t pixels = std::max(int64_t(rowW) * ht, int64_t(rowH) * w);
    const int colours = GRImageColorTableSize(h);
    const int64_t size = pixels + GR_IMAGE_HEADER_BYTES + colours;
    if (rowW <= 0 || rowH <= 0 || size > kMaxTempBytes)
        return -1;
    int index = GRImageAlloc();
    if (index < 0)
        return -1;
    GRImageEntry* e = g_table[index];
    e->rop = GR_ROP_NORMAL;
    e->imageWidth = e->currentWidth = int32_t(w);
    e->imageHeight = e->currentHeight = int32_t(ht);
    e->rowBytes = rowW;
    e->sampler = samplerFor(bits);
    // Must come before the file is made: a sharer gets none of its own. The entry's header is
    // still null here, and if anything below fails GRImageFree therefore leaves a shared stream
    // open.
    e->owner = GRImageFindShared(index, h);
    if (e->owner == -1 && GRImageCreateTemp(index, size) != 0) {
        GRImageFree(index);
        return -1;
    }
    auto* block = static_cast<BITMAPINFOHEADER*>(
        MMHeapAlloc(e->heap, GR_IMAGE_HEADER_BYTES + colours, 1));
    if (!block) {
        GRImageFree(index);
        return -1;
    }
    std::memcpy(block, h, GR_IMAGE_HEADER_BYTES);
    block->biSize = GR_IMAGE_HEADER_BYTES;
    // The size is worked out afresh from the row length, so the caller's biSizeImage does not
    // matter.
    block->biSizeImage = DWORD(ht * rowW);
    e->header = block;
    e->cropX = e->cropY = 0;
    e->cropWidth = int32_t(w);
    e->cropHeight = int32_t(ht);
    return index;
}

// The copy has its own header and colours but uses the same file as the source, so rows written
// through one are seen by the other. Name, crop and the other plain fields carry over; the colour
// snapshot does not.
int GRImageDuplicate(int index) {
    if (!validIndex(index))
        return -1;
    int slot = GRImageAlloc();
    if (slot < 0)
        return -1;
    GRImageEntry* source = g_table[index];
    GRImageEntry* e = g_table[slot];
    MMHeap heap = e->heap;
    *e = *source;
    // The new entry keeps the heap it was allocated with. The pointers and handles cleared below
    // still belong to the source, and freeing both entries would otherwise release them twice.
    e->heap = heap;
    e->tempName[0] = '\0';
    e->stream = nullptr;
    e->view = nullptr;
    e->viewBytes = 0;
    // The root owner is stored, not index: duplicating 5, which shares with 3, gives owner 3. A
    // chain of sharers would break the single-step lookup in GRImageOwner.
    e->owner = GRImageOwner(index);
    e->savedColors = nullptr;
    e->palette = nullptr;
    e->header = nullptr;
    const GRImageEntry* owner = ownerEntry(index);
    const BITMAPINFOHEADER* from = owner && owner->header ? owner->header : source->header;
    if (from) {
        size_t n = from->biSize + size_t(GRImageColorTableSize(from));
        e->header = static_cast<BITMAPINFOHEADER*>(MMHeapAlloc(e->heap, n, 0));
        if (!e->header) {
            GRImageFree(slot);
            ErrPost(0, GR_ERR_NO_MEMORY_IMAGE);
            return -1;
        }
        std::memcpy(e->header, from, n);
    }
    return slot;
}

// Compares without regard to case and returns the lowest matching slot, so when names are repeated
// only the first is found.
int GRImageFindByName(const char* name) {
    if (!name)
        return -1;
    for (int i = 0; i < g_capacity; ++i)
        if (g_table[i] && strcasecmp(g_table[i]->name, name) == 0)
            return i;
    return -1;
}

// Matches the address of the header, not its contents. An image is shared only when the caller
// passes the very header block held by another entry; an equal header elsewhere in memory leads to
// a new file.
int GRImageFindShared(int index, const BITMAPINFOHEADER* h) {
    for (int i = 0; i < g_capacity; ++i)
        if (i != index && g_table[i] && g_table[i]->header == h)
            return g_table[i]->owner == -1 ? i : g_table[i]->owner;
    return -1;
}

int GRImageOwner(int index) {
    if (!validIndex(index))
        return -1;
    return g_table[index]->owner == -1 ? index : g_table[index]->owner;
}

// Keeps a copy of the colours for 4 and 8 bits only; other depths return 0 with no copy. The
// previous copy is freed first, so after a failed allocation there is none.
int GRImageSnapshotColors(int index) {
    if (!validIndex(index))
        return -1;
    GRImageEntry* e = g_table[index];
    if (e->savedColors)
        MMHeapFree(e->savedColors);
    e->savedColors = nullptr;
    if (!e->header || (e->header->biBitCount != 4 && e->header->biBitCount != 8))
        return 0;
    int n = GRImageColorTableSize(e->header);
    e->savedColors = static_cast<RGBQUAD*>(MMHeapAlloc(e->heap, n, 0));
    if (!e->savedColors)
        return -1;
    std::memcpy(e->savedColors, GRImageColors(e), n);
    return 0;
}

int GRImagePlaceholder() {
    BITMAPINFOHEADER h{};
    h.biSize = GR_IMAGE_HEADER_BYTES;
    h.biWidth = 100;
    h.biHeight = 100;
    h.biPlanes = 1;
    h.biBitCount = 1;
    h.biSizeImage = DWORD(100 * GRImageRowBytes(100, 1));
    int index = GRImageCreate(&h);
    if (index >= 0)
        GRImageSnapshotColors(index);
    return index;
}

// An open stream is rewound rather than opened twice. Reopening leaves out IO_EMPTY_OR_CREATE,
// which keeps the header and rows already in the file.
int GRImageOpenTemp(int index) {
    GRImageEntry* o = ownerEntry(index);
    if (!o || o->tempName[0] == '\0')
        return -1;
    if (o->stream)
        return IOSetFilePos(o->stream, 0, 0, nullptr);
    IOStream* s = nullptr;
    if (IOOpen(o->tempName, IO_BYTE_FILE | IO_READWRITE, &s) != 0 || !s)
        return -1;
    o->stream = s;
    return 0;
}

// Closes the stream for the owner and its sharers together. The file and a view made by
// GRImageView remain.
int GRImageCloseTemp(int index) {
    GRImageEntry* o = ownerEntry(index);
    if (o && o->stream) {
        IOClose(o->stream, FALSE);
        o->stream = nullptr;
    }
    return 0;
}

const char* GRImageTempName(int index) {
    GRImageEntry* o = ownerEntry(index);
    return o && o->tempName[0] ? o->tempName : nullptr;
}

// The offset counts from the start of the file, header included. A closed stream is an error and
// is posted like a failed write, provided the owner has a file name.
int GRImageWriteAt(int index, const void* buffer, DWORD count, DWORD offset) {
    GRImageEntry* o = ownerEntry(index);
    if (!o || !o->stream) {
        if (o)
            postTempError(o);
        return -1;
    }
    int rc = IOSetFilePos(o->stream, LONG(offset), 0, nullptr);
    const BYTE* p = static_cast<const BYTE*>(buffer);
    while (rc == 0 && count > 0) {
        // The stream calls count in a WORD, so larger buffers go in pieces: 70,000 bytes are
        // written as 32,768, 32,768 and 4,464.
        WORD piece = WORD(std::min<DWORD>(count, 0x8000));
        WORD wrote = 0;
        rc = IOWriteBytes(o->stream, p, piece, &wrote);
        if (rc == 0 && wrote != piece)
            rc = -1;
        p += piece;
        count -= piece;
    }
    if (rc != 0) {
        postTempError(o);
        return rc;
    }
    return 0;
}

// A short read gives -1, though the buffer may already hold part of the data. Unlike
// GRImageWriteAt, it posts no error itself.
int GRImageReadAt(int index, void* buffer, DWORD count, DWORD offset) {
    GRImageEntry* o = ownerEntry(index);
    if (!o || !o->stream)
        return -1;
    int rc = IOSetFilePos(o->stream, LONG(offset), 0, nullptr);
    BYTE* p = static_cast<BYTE*>(buffer);
    while (rc == 0 && count > 0) {
        WORD piece = WORD(std::min<DWORD>(count, 0x8000));
        WORD got = 0;
        rc = IOReadBytes(o->stream, p, piece, &got);
        if (rc == 0 && got != piece)
            return -1;
        p += piece;
        count -= piece;
    }
    return rc;
}

// Maps the whole file, header and colours included, so rows start at GRImagePixelOffset. The view
// is kept in the owner and handed out again on later calls; callers must not unmap it. *bytes is
// left untouched when there is no file or it cannot be opened.
const BYTE* GRImageView(int index, size_t* bytes) {
    GRImageEntry* o = ownerEntry(index);
    if (!o || o->tempName[0] == '\0')
        return nullptr;
    if (!o->view) {
        HANDLE file = CreateFileA(o->tempName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return nullptr;
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        DWORD high = 0;
        const DWORD low = GetFileSize(file, &high);
        if (mapping) {
            o->view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
            o->viewBytes = o->view ? size_t(uint64_t(high) << 32 | low) : 0;
            // Both handles can go at once, since a mapped view keeps its mapping alive until
            // UnmapViewOfFile.
            CloseHandle(mapping);
        }
        CloseHandle(file);
    }
    if (bytes)
        *bytes = o->viewBytes;
    return o->view;
}

// Row 0 is the first in the file. With 400-byte rows starting at 1064, row 2 goes to 1064 + 2 *
// 400 = 1864. The buffer must hold a full rowBytes, padding included.
int GRImageWriteRow(int index, const void* buffer, int row, DWORD firstRowOffset) {
    GRImageEntry* e = GRImageAt(index);
    if (!e || row < 0 || row >= e->imageHeight)
        return -1;
    return GRImageWriteAt(index, buffer, DWORD(e->rowBytes),
                          firstRowOffset + DWORD(row) * DWORD(e->rowBytes));
}

// Writes header and colour table as one block, so the colours must be filled in before the call.
int GRImageWriteHeader(int index) {
    GRImageEntry* e = GRImageAt(index);
    if (!e || !e->header)
        return -1;
    return GRImageWriteAt(index, e->header, GRImagePixelOffset(e), 0);
}

// Stores header and colours only; the rows are left for the caller to write, after reopening the
// stream. Colours may be null at 24 bits, where none are read.
int GRImageFromCore(const char* name, const BITMAPCOREHEADER* core, const BYTE* colours,
                    size_t colourBytes) {
    if (!core)
        return -1;
    BITMAPINFOHEADER h{};
    h.biSize = GR_IMAGE_HEADER_BYTES;
    h.biWidth = core->bcWidth;
    h.biHeight = core->bcHeight;
    h.biPlanes = 1;
    h.biBitCount = core->bcBitCount;
    const uint64_t imageBytes =
        uint64_t(GRImageRowBytes(core->bcWidth, core->bcBitCount)) * core->bcHeight;
    if (imageBytes > 0xFFFFFFFFu)
        return -1;
    h.biSizeImage = DWORD(imageBytes);
    const int n = GRImageColorCount(core->bcBitCount);
    // The core format has three bytes a colour, in the order blue, green, red: 768 bytes are
    // needed at 8 bits. RGBQUAD has the same order plus a zero byte.
    if (colourBytes < size_t(3 * n))
        return -1;
    int index = GRImageCreate(&h);
    if (index < 0)
        return -1;
    GRImageEntry* e = g_table[index];
    e->embedded = 1;
    if (name)
        StrCopyN(e->name, name, sizeof e->name - 1);
    RGBQUAD* table = GRImageColors(e);
    for (int i = 0; i < n; ++i)
        table[i] = RGBQUAD{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0};
    if (GRImageOpenTemp(index) != 0 || GRImageWriteHeader(index) != 0) {
        GRImageFree(index);
        return -1;
    }
    GRImageCloseTemp(index);
    GRImageSnapshotColors(index);
    return index;
}

namespace {

// A bitmap handle's pixels, fetched a scan line at a time in the colours
// of the bitmap's own table.
int fromBitmapHandle(const char* name, HBITMAP bitmap) {
    BITMAP bm{};
    if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) == 0)
        return -1;
    // Planes times bits gives the depth of planar bitmaps too. Depths above 8, such as 16 or 32,
    // are fetched as 24-bit rows, which need no colour table.
    int bits = bm.bmPlanes * bm.bmBitsPixel;
    if (bits > 8)
        bits = 24;
    BITMAPINFOHEADER h{};
    h.biSize = GR_IMAGE_HEADER_BYTES;
    h.biWidth = bm.bmWidth;
    h.biHeight = bm.bmHeight;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biSizeImage = DWORD(GRImageRowBytes(bm.bmWidth, bits)) * DWORD(std::max<LONG>(0, bm.bmHeight));
    const int index = GRImageCreate(&h);
    GRImageEntry* e = GRImageAt(index);
    if (!e)
        return -1;
    e->embedded = 1;
    if (name)
        StrCopyN(e->name, name, sizeof e->name - 1);
    const int colours = GRImageColorCount(bits);
    // GetDIBits writes the colour table behind the header, so there is room for the largest one,
    // 256 entries.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
    std::vector<BYTE> row(std::max<size_t>(2000, size_t(e->rowBytes)), 0);
    HWND window = GetActiveWindow();
    HDC screen = GetDC(window);
    int rc = GRImageOpenTemp(index);
    const DWORD first = GRImagePixelOffset(e);
    for (int i = 0; rc == 0 && i < e->imageHeight; ++i) {
        // The header is laid down anew for each scan line, so that changes GetDIBits makes to it
        // do not carry into the next call.
        std::memcpy(info.data(), e->header, sizeof(BITMAPINFOHEADER));
        if (GetDIBits(screen, bitmap, UINT(i), 1, row.data(),
                      reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS) != 1)
            rc = -1;
        if (rc == 0)
            rc = GRImageWriteRow(index, row.data(), e->imageHeight - i - 1, first);
    }
    if (screen)
        ReleaseDC(window, screen);
    // The colours come from the last scan line's call and must be in place before
    // GRImageWriteHeader stores them.
    if (rc == 0 && colours)
        std::memcpy(GRImageColors(e), info.data() + sizeof(BITMAPINFOHEADER), 4 * colours);
    if (rc == 0)
        rc = GRImageWriteHeader(index);
    GRImageCloseTemp(index);
    if (rc != 0) {
        GRImageFree(index);
        return -1;
    }
    GRImageSnapshotColors(index);
    return index;
}

} // namespace

namespace {

bool plainDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

// Colour-table entries a header announces: its used count, or 2^bits up
// to 8 bits; above 8 bits only the optional table of the used count.
int64_t announcedColours(const BITMAPINFOHEADER* h) {
    if (h->biBitCount <= 8)
        return h->biClrUsed ? int64_t(h->biClrUsed) : int64_t(1) << h->biBitCount;
    return h->biClrUsed;
}

// Any other depth, order or compression: the platform decodes the bits into
// a true-colour bitmap and hands them back as 24-bit rows, bottom-up. Run
// lengths keep their palette: their indexes go through as a grey ramp and
// come back as the blue byte of each pixel.
bool decodeThroughPlatform(const BITMAPINFOHEADER* info, const void* bits, int outBits,
                           std::vector<BYTE>* rows) {
    // Expects a header that GRImageDibColorBytes accepts, with its masks and colours directly
    // behind it in memory, because both are copied in one go.
    const int w = int(info->biWidth), h = std::abs(int(info->biHeight));
    const bool rle = info->biCompression == BI_RLE8 || info->biCompression == BI_RLE4;
    const size_t extra = size_t(GRImageDibColorBytes(info));
    std::vector<BYTE> in(info->biSize + extra);
    std::memcpy(in.data(), info, in.size());
    if (rle) {
        // Going through the real palette would lose the index wherever two entries have the same
        // colour. With the ramp, index 7 becomes the grey 7, 7, 7 and is read back as 7.
        // Run-length input has no masks, so extra is all colours.
        auto* ramp = reinterpret_cast<RGBQUAD*>(in.data() + info->biSize);
        for (size_t i = 0; i < extra / 4; ++i)
            ramp[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    HBITMAP bitmap = CreateBitmap(w, h, 1, 32, nullptr);
    if (!bitmap)
        return false;
    BITMAPINFOHEADER out{40, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const int rb24 = GRImageRowBytes(w, 24);
    std::vector<BYTE> true24(size_t(rb24) * size_t(h));
    const bool ok = SetDIBits(nullptr, bitmap, 0, UINT(h), bits,
                              reinterpret_cast<BITMAPINFO*>(in.data()), DIB_RGB_COLORS) == h &&
                    GetDIBits(nullptr, bitmap, 0, UINT(h), true24.data(),
                              reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS) == h;
    DeleteObject(bitmap);
    if (!ok)
        return false;
    if (outBits == 24) {
        *rows = std::move(true24);
        return true;
    }
    const int rb = GRImageRowBytes(w, outBits);
    rows->assign(size_t(rb) * size_t(h), 0);
    // Blue is the first of the three bytes of a pixel, so 3 * x finds the index. Rows of both
    // buffers run bottom-up, and no turning is needed.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            GRImageSetPixel(rows->data() + size_t(y) * rb, x, outBits,
                            true24[size_t(y) * rb24 + 3 * size_t(x)]);
    return true;
}

} // namespace

// Gives the distance from the end of the header to the rows, or -1 for a header that cannot be
// used. At 8 bits that is 1024 with biClrUsed 0 and 64 with 16 colours used; 32 bits with masks
// behind a 40-byte header gives 12.
int GRImageDibColorBytes(const BITMAPINFOHEADER* h) {
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER))
        return -1;
    const int64_t colours = announcedColours(h);
    // More colours than the depth can address are refused: 17 at 4 bits, for instance.
    // GRImagePlainDib relies on this when it copies the table into a space for exactly 2^bits
    // entries.
    if (h->biBitCount <= 8 && colours > (int64_t(1) << h->biBitCount))
        return -1;
    if (colours > 256)
        return -1;
    // Masks follow a 40-byte header; larger headers hold them inside, whole.
    const bool fields = h->biCompression == BI_BITFIELDS;
    if (fields && h->biSize != 40 && h->biSize < 52)
        return -1;
    const int masks = fields && h->biSize == 40 ? 12 : 0;
    return masks + int(4 * colours);
}

// Produces header, full colour table and uncompressed bottom-up rows in one block, at 1, 4, 8 or
// 24 bits. The colours are read from behind h, so they must follow it in memory; bits may lie
// elsewhere.
bool GRImagePlainDib(const BITMAPINFOHEADER* h, const void* bits, size_t length,
                     std::vector<BYTE>* packed) {
    if (!h || !bits || !packed || GRImageDibColorBytes(h) < 0)
        return false;
    const int depth = h->biBitCount;
    // The height is widened before abs, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const int64_t w = h->biWidth, ht = std::abs(int64_t(h->biHeight));
    if (w <= 0 || ht <= 0 || w > 0xFFFF || ht > 0xFFFF)
        return false;
    const DWORD c = h->biCompression;
    const bool rle = (c == BI_RLE8 && depth == 8) || (c == BI_RLE4 && depth == 4);
    const bool fields = c == BI_BITFIELDS && (depth == 16 || depth == 32);
    const bool raw = c == BI_RGB && (plainDepth(depth) || depth == 16 || depth == 32);
    // Run lengths only ever count from the bottom row.
    if (!(rle || fields || raw) || (rle && h->biHeight < 0))
        return false;
    // The length of run-length data cannot be worked out from the dimensions, so biSizeImage has
    // to give it, and 0 there is refused.
    const int64_t need =
        rle ? int64_t(h->biSizeImage) : int64_t(GRImageRowBytes(int(w), depth)) * ht;
    if (need <= 0 || uint64_t(need) > length)
        return false;
    const int outBits = depth <= 8 ? depth : 24;
    const bool copied = raw && depth == outBits;
    // A few bytes of run lengths may stand for any size: pictures decoded
    // whole in memory are bounded (an 8K screen's worth), before the output
    // is allocated.
    if (!copied && w * ht > kMaxDecodedPixels)
        return false;
    const int rb = GRImageRowBytes(int(w), outBits);
    const int tableBytes = 4 * GRImageColorCount(outBits);
    BITMAPINFOHEADER out{40, LONG(w), LONG(ht), 1, WORD(outBits), BI_RGB, DWORD(rb * ht),
                         0,  0,       0,        0};
    packed->assign(sizeof out + size_t(tableBytes) + size_t(rb) * size_t(ht), 0);
    std::memcpy(packed->data(), &out, sizeof out);
    // Only depths up to 8 get here, and those have no masks, so the colours start right at biSize.
    // Entries the source does not announce stay zero from the assign above.
    if (tableBytes)
        std::memcpy(packed->data() + sizeof out, reinterpret_cast<const BYTE*>(h) + h->biSize,
                    size_t(4 * announcedColours(h)));
    BYTE* rows = packed->data() + sizeof out + tableBytes;
    if (copied) {
        for (int64_t y = 0; y < ht; ++y) {
            // A negative height means the top row comes first. With -3, output row 0 is taken from
            // source row 2, which puts the bottom row first.
            const int64_t from = h->biHeight < 0 ? ht - 1 - y : y;
            std::memcpy(rows + y * rb, static_cast<const BYTE*>(bits) + from * rb, size_t(rb));
        }
        return true;
    }
    std::vector<BYTE> decoded;
    if (!decodeThroughPlatform(h, bits, outBits, &decoded) ||
        decoded.size() != size_t(rb) * size_t(ht))
        return false;
    std::memcpy(rows, decoded.data(), decoded.size());
    return true;
}

// The kind decides what source is: a bitmap handle, for which length is ignored, or a packed block
// of header, colours and rows. Returns the new handle or -1.
int GRImageFromSource(const char* name, const void* source, size_t length, int kind) {
    if (kind == GR_SOURCE_BITMAP)
        return fromBitmapHandle(name, static_cast<HBITMAP>(const_cast<void*>(source)));
    if (kind != GR_SOURCE_PACKED || !source || length < sizeof(BITMAPINFOHEADER))
        return -1;
    BITMAPINFOHEADER h;
    std::memcpy(&h, source, sizeof h);
    const int extra = GRImageDibColorBytes(&h);
    // The size is checked by subtraction, after biSize is known to fit, so that a huge biSize
    // cannot wrap a sum round to a small number.
    if (extra < 0 || h.biSize > length || length - h.biSize < size_t(extra))
        return -1;
    const size_t rowsAt = h.biSize + size_t(extra);
    const BYTE* base = static_cast<const BYTE*>(source);
    // The header and its colours read through an aligned copy: the block
    // may come from anywhere.
    std::vector<BYTE> head(base, base + rowsAt), plain;
    if (!GRImagePlainDib(reinterpret_cast<const BITMAPINFOHEADER*>(head.data()), base + rowsAt,
                         length - rowsAt, &plain))
        return -1;
    const auto* ph = reinterpret_cast<const BITMAPINFOHEADER*>(plain.data());
    int index = GRImageCreate(ph);
    if (index < 0)
        return -1;
    GRImageEntry* e = g_table[index];
    e->embedded = 1;
    if (name)
        StrCopyN(e->name, name, sizeof e->name - 1);
    const int table = GRImageColorTableSize(ph);
    std::memcpy(GRImageColors(e), plain.data() + sizeof *ph, size_t(table));
    const BYTE* rows = plain.data() + sizeof *ph + table;
    int rc = GRImageOpenTemp(index);
    if (rc == 0)
        rc = GRImageWriteHeader(index);
    const DWORD first = GRImagePixelOffset(e);
    // The plain rows run bottom-up and the file top-down, so with 100 rows, row 0 here is written
    // as row 99.
    for (int i = 0; rc == 0 && i < e->imageHeight; ++i)
        rc = GRImageWriteRow(index, rows + size_t(i) * e->rowBytes, e->imageHeight - i - 1, first);
    GRImageCloseTemp(index);
    if (rc != 0) {
        GRImageFree(index);
        return -1;
    }
    GRImageSnapshotColors(index);
    return index;
}

// Answers from the depth alone at 1 bit (no) and 24 bits (yes), without looking at colours or
// pixels. At 4 and 8 bits a single table entry with unequal parts is enough, even if no pixel uses
// it.
int GRImageHasColor(const GRImageEntry* e) {
    if (!e || !e->header)
        return 0;
    const int bits = e->header->biBitCount;
    if (bits == 1)
        return 0;
    if (bits == 24)
        return 1;
    const RGBQUAD* c = GRImageColors(e);
    for (int i = 0; i < GRImageColorCount(bits); ++i)
        if (c[i].rgbRed != c[i].rgbGreen || c[i].rgbGreen != c[i].rgbBlue)
            return 1;
    return 0;
}
