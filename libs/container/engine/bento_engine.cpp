// The container engine's calls: sessions, containers, objects and values
// over the host's file handlers. Value data is only ever appended to the
// file; a flush writes a new table of contents and label after it, so the
// previous label and everything it describes stay intact until then.
#include "libs/container/engine/bento_engine.h"
#include "libs/container/engine/bento_format.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

using namespace bento;

// A failure inside an engine call, carried to the call's status.
struct Failure {
    int status;
};

// Because this never returns, lookups and lambdas can end in a call to it without a return value.
// It must be called beneath guarded(), which turns the exception into a status.
[[noreturn]] void fail(int status) {
    throw Failure{status};
}

struct Session {
    CMReportErrorProc reportError = nullptr;
    // File type name to the lookup that supplies its stream handlers. openContainer binds the
    // handlers when a container is opened, so replacing a lookup later does not affect containers
    // already open.
    std::map<std::string, CMHandlerLookup> metaHandlers;
};

struct FileHandlers {
    CMOpenStreamProc open = nullptr;
    CMCloseStreamProc close = nullptr;
    CMFlushStreamProc flush = nullptr;
    CMSetPosStreamProc setPos = nullptr;
    CMReadStreamProc read = nullptr;
    CMWriteStreamProc write = nullptr;
    CMSizeStreamProc size = nullptr;
    CMReadLabelProc readLabel = nullptr;
    CMWriteLabelProc writeLabel = nullptr;
    CMExtractDataProc extract = nullptr;
    CMFormatDataProc format = nullptr;
};

// All state of one open file. The table of contents lives in toc and is changed in memory, value
// bytes go straight to the file at end, and dirty says that toc differs from what the last label
// describes. flush() brings the two together again.
struct Container {
    CMHandle session = 0;
    void* ref = nullptr;
    FileHandlers io;
    bool writable = false;
    bool dirty = false;
    bool bigEndian = false;
    Toc toc;
    uint32_t end = 0;       // the file's end, where data is appended
    bool haveLabel = false; // the last label written or read, for an abort
    Label label;
    // When this differs from end, bytes follow the last good label. CMWAbortContainer uses that to
    // decide whether the label must be written again.
    uint32_t labelEnd = 0;                    // the file's end just after that label
    std::map<std::string, uint32_t> names[2]; // 0 properties, 1 types
    // Names registered but not yet stored, by id: the text and its kind, 0 for a property and 1
    // for a type. persistName moves them into toc.
    std::map<uint32_t, std::pair<std::string, int>> pendingNames;
    bool namesLoaded = false;
    // Reference lists by holding object, decoded once: key -> object id.
    std::map<uint32_t, std::unordered_map<uint32_t, uint32_t>> references;
};

enum class Kind { Session, Container, Object, Property, Type, Value };

// What a handle stands for. Object, Property and Type entries set their own id, and a Value entry
// sets all three. Ids are kept instead of pointers because adding properties or values may move
// the stored ones in memory.
struct Entry {
    Kind kind;
    void* owner; // Session* or Container*
    uint32_t object = 0, property = 0, type = 0;
};

// One lock for the whole engine, held while the host's handlers run. It is not recursive, so a
// handler must not call back into an entry point that uses guarded().
std::mutex g_lock;
std::unordered_map<CMHandle, Entry> g_handles;
CMHandle g_nextHandle = 1;

CMHandle newHandle(Entry e) {
    // Zero means "no handle" to callers, so it is passed over, and so are numbers still in use
    // once the counter has wrapped around.
    while (g_nextHandle == 0 || g_handles.count(g_nextHandle))
        ++g_nextHandle;
    CMHandle h = g_nextHandle++;
    g_handles.emplace(h, e);
    return h;
}

// Checks that the handle is live and of the expected kind. The returned reference survives later
// insertions into g_handles, but not the erasure of its own entry.
Entry& entry(CMHandle h, Kind kind) {
    auto it = g_handles.find(h);
    if (it == g_handles.end() || it->second.kind != kind)
        fail(CM_STATUS_BAD_ARGUMENT);
    return it->second;
}

Session& sessionOf(CMHandle h) {
    return *static_cast<Session*>(entry(h, Kind::Session).owner);
}
Container& containerOf(CMHandle h) {
    return *static_cast<Container*>(entry(h, Kind::Container).owner);
}

// Runs one call: the status is set from what it throws.
template <class R, class F> R guarded(int* status, R onFailure, F&& body) {
    // A successful call leaves *status untouched, so callers have to set it to the OK value
    // beforehand. Exceptions other than the two caught here pass through to the caller.
    std::lock_guard<std::mutex> lock(g_lock);
    try {
        return body();
    } catch (const Failure& f) {
        if (status)
            *status = f.status;
    } catch (const std::bad_alloc&) {
        if (status)
            *status = 1004;
    }
    return onFailure;
}

// --- file access through the handlers ---

void readAt(Container& c, uint32_t offset, void* buffer, uint32_t n) {
    if (n == 0)
        return;
    c.io.setPos(c.ref, offset, 0);
    // The element size is 1, so the handler's result is a byte count and anything below n is a
    // short read.
    if (c.io.read(c.ref, buffer, 1, n) != n)
        fail(CM_STATUS_SHORT_READ);
}

// Appends at the end of the file; returns where the bytes went.
uint32_t append(Container& c, const void* data, uint32_t n) {
    // The sum is formed in 64 bits so that it cannot wrap. Keeping kLabelSize in reserve means a
    // label still fits below the 32-bit limit after any append.
    if (uint64_t(c.end) + n > 0xFFFFFFFFu - kLabelSize)
        fail(CM_STATUS_TOO_LARGE);
    uint32_t at = c.end;
    if (n) {
        c.io.setPos(c.ref, at, 0);
        c.io.write(c.ref, data, 1, n);
    }
    c.end += n;
    return at;
}

// --- values ---

Object& objectOf(Container& c, uint32_t id) {
    auto it = c.toc.objects.find(id);
    if (it == c.toc.objects.end())
        fail(CM_STATUS_BAD_ARGUMENT);
    return it->second;
}

struct ValueRef {
    Container& c;
    Value& v;
};

ValueRef valueOf(CMHandle h) {
    Entry& e = entry(h, Kind::Value);
    Container& c = *static_cast<Container*>(e.owner);
    // The value is looked up again on each call. The reference that results is good only until
    // properties or values are next added to the object.
    Value* v = objectOf(c, e.object).find(e.property, e.type);
    if (!v)
        fail(CM_STATUS_BAD_ARGUMENT);
    return {c, *v};
}

uint32_t readValue(Container& c, const Value& v, void* buffer, uint32_t offset, uint32_t length) {
    uint64_t size = v.size();
    // Reading at or past the end yields 0 bytes and no error, and a longer request is cut to what
    // is there.
    if (offset >= size || length == 0)
        return 0;
    uint32_t n = uint32_t(std::min<uint64_t>(length, size - offset));
    if (v.immediate) {
        std::memcpy(buffer, v.immediateBytes + offset, n);
        return n;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    uint64_t at = 0;
    // Walks the segments, with `at` as the value offset where the current one starts. For two
    // segments of 10 bytes, offset 8 and length 6, the first gives inSeg 8 and take 2, then the
    // second gives inSeg 0 and take 4.
    for (const Segment& s : v.segments) {
        if (done == n)
            break;
        uint64_t segEnd = at + s.length;
        if (offset + done < segEnd) {
            uint32_t inSeg = uint32_t(offset + done - at);
            uint32_t take = std::min<uint32_t>(s.length - inSeg, n - done);
            readAt(c, s.offset + inSeg, out + done, take);
            done += take;
        }
        at = segEnd;
    }
    return done;
}

// Moves immediate bytes into the file so that the value is all segments.
void toSegments(Container& c, Value& v) {
    if (!v.immediate)
        return;
    v.immediate = false;
    v.segments.clear();
    // An empty immediate value becomes an empty segment list, since zero-length segments are not
    // stored.
    if (v.immediateLength)
        v.segments.push_back(
            Segment{append(c, v.immediateBytes, v.immediateLength), v.immediateLength});
    v.immediateLength = 0;
}

// Replaces bytes [offset, offset + removed) by `inserted` (which may be empty).
void splice(Value& v, uint64_t offset, uint64_t removed, const Segment* inserted) {
    // Builds a new list and leaves the file alone. Take one segment at file offset 100 with length
    // 10, offset 4, removed 3, and 3 new bytes at 500: the result is {100,4}, {500,3}, {107,3}.
    // The value must already be all segments, so callers run toSegments first.
    std::vector<Segment> out;
    // One old segment can be split in two and one can be inserted, hence two more at most.
    out.reserve(v.segments.size() + 2);
    uint64_t at = 0, cutEnd = offset + removed;
    bool placed = false;
    // Puts the new segment in once, wherever the walk first reaches the cut. If it directly
    // follows the previous segment in the file, that one is lengthened instead.
    auto place = [&] {
        if (placed)
            return;
        placed = true;
        if (!inserted || inserted->length == 0)
            return;
        if (!out.empty() && out.back().offset + out.back().length == inserted->offset)
            out.back().length += inserted->length;
        else
            out.push_back(*inserted);
    };
    for (const Segment& s : v.segments) {
        uint64_t segEnd = at + s.length;
        if (segEnd <= offset) {
            out.push_back(s);
        } else if (at >= cutEnd) {
            place();
            out.push_back(s);
        } else {
            // This segment overlaps the cut or contains the insertion point. The part before the
            // cut is kept, then the new bytes, then the part after it; a segment wholly inside the
            // cut leaves nothing.
            if (at < offset)
                out.push_back(Segment{s.offset, uint32_t(offset - at)});
            place();
            if (segEnd > cutEnd)
                out.push_back(
                    Segment{uint32_t(s.offset + (cutEnd - at)), uint32_t(segEnd - cutEnd)});
        }
        at = segEnd;
    }
    // Covers a cut or insertion that reaches the end of the value, where no later segment triggers
    // the placement. An empty value also ends up here.
    place();
    v.segments.swap(out);
}

void writeValue(Container& c, Value& v, const void* buffer, uint32_t offset, uint32_t length) {
    if (!c.writable)
        fail(CM_STATUS_READ_ONLY);
    uint64_t size = v.size();
    // Writing may start at the end but not beyond it, so a value never has gaps.
    if (offset > size)
        fail(CM_STATUS_RANGE);
    if (uint64_t(offset) + length > 0xFFFFFFFFu)
        fail(CM_STATUS_TOO_LARGE);
    if (length == 0)
        return;
    // Moving the immediate bytes first puts them right before the new data. With 3 immediate bytes
    // landing at 1000 and 5 more appended at 1003, the check below joins them into one segment
    // {1000,8}.
    toSegments(c, v);
    c.dirty = true;
    Segment s{append(c, buffer, length), length};
    if (offset == size) {
        if (!v.segments.empty() && v.segments.back().offset + v.segments.back().length == s.offset)
            v.segments.back().length += length;
        else
            v.segments.push_back(s);
        return;
    }
    // Overwriting can also extend the value: with size 10, offset 8 and length 5, 2 old bytes are
    // removed and 5 put in, giving size 13. The replaced bytes stay in the file, but no segment
    // refers to them.
    splice(v, offset, std::min<uint64_t>(length, size - offset), &s);
}

// --- global names ---

std::string valueText(Container& c, const Value& v) {
    uint64_t n = v.size();
    // A name longer than this is read as empty, which keeps a damaged size from causing a huge
    // allocation.
    if (n > 4096)
        return {};
    std::string s(size_t(n), '\0');
    readValue(c, v, s.data(), 0, uint32_t(n));
    // Stored names carry a terminating zero, as persistName writes it. It is dropped so that the
    // text compares equal to what registerName looks up.
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

void loadNames(Container& c) {
    if (c.namesLoaded)
        return;
    c.namesLoaded = true;
    for (auto& [id, object] : c.toc.objects) {
        for (int kind = 0; kind < 2; ++kind) {
            Property* p = object.find(kind == 0 ? kGlobalPropertyName : kGlobalTypeName);
            // emplace keeps the first entry, so when two objects carry the same name the one
            // visited first supplies the id.
            if (p && !p->values.empty())
                c.names[kind].emplace(valueText(c, p->values.front()), id);
        }
    }
}

uint32_t newId(Container& c) {
    // Stops before the counter can wrap and hand out ids that are already taken.
    if (c.toc.seed == 0xFFFFFFFFu)
        fail(CM_STATUS_TOO_LARGE);
    return c.toc.seed++;
}

// A name not yet in the file gets its object when a value first uses it.
void persistName(Container& c, uint32_t id) {
    auto it = c.pendingNames.find(id);
    if (it == c.pendingNames.end())
        return;
    // Copied, because erasing the pending entry below destroys the original text. The kind is
    // likewise read before the erase.
    const std::string name = it->second.first;
    Object& o = c.toc.objects[id];
    o.id = id;
    Property p{it->second.second == 0 ? uint32_t(kGlobalPropertyName) : uint32_t(kGlobalTypeName),
               {}};
    c.pendingNames.erase(it);
    p.values.push_back(Value{});
    p.values.back().type = kAscii7Type;
    o.properties.push_back(p);
    // The size includes the terminating zero, so "abc" is stored as 4 bytes. Writing also marks
    // the container dirty.
    writeValue(c, o.properties.back().values.back(), name.c_str(), 0, uint32_t(name.size() + 1));
}

CMHandle registerName(int* status, CMHandle container, const char* name, int kind) {
    return guarded(status, CMHandle(0), [&] {
        Container& c = containerOf(container);
        if (!name)
            fail(CM_STATUS_BAD_ARGUMENT);
        loadNames(c);
        auto& table = c.names[kind];
        auto it = table.find(name);
        uint32_t id;
        if (it != table.end()) {
            id = it->second;
        } else {
            // Registering an unknown name works on a read-only container too, because it only
            // reserves an id in memory. The name reaches the file if CMWNewValue later uses it.
            // Registering the same name again gives a new handle with the same id.
            id = newId(c);
            table.emplace(name, id);
            c.pendingNames.emplace(id, std::make_pair(std::string(name), kind));
        }
        Entry e{kind == 0 ? Kind::Property : Kind::Type, &c};
        (kind == 0 ? e.property : e.type) = id;
        return newHandle(e);
    });
}

// The decoded reference list of an object; the first key of a pair wins.
std::unordered_map<uint32_t, uint32_t>& referencesOf(Container& c, uint32_t holder) {
    // The cached map is handed out by reference, and CMWNewReference adds to it so that it keeps
    // step with the stored list.
    auto it = c.references.find(holder);
    if (it != c.references.end())
        return it->second;
    auto& map = c.references[holder];
    Value* list = objectOf(c, holder).find(kObjectReferences, kReferenceData);
    if (list) {
        // Rounds down to whole pairs of 8 bytes: a list of 20 bytes is read as 16, which gives two
        // pairs.
        std::vector<uint8_t> bytes(size_t(list->size() / 8 * 8));
        readValue(c, *list, bytes.data(), 0, uint32_t(bytes.size()));
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
            map.emplace(load32(&bytes[i], c.bigEndian), load32(&bytes[i + 4], c.bigEndian));
    }
    return map;
}

// --- opening and closing ---

FileHandlers bindHandlers(CMHandlerLookup lookup, const char* type) {
    FileHandlers h;
    // Every handler is required. A missing one fails the open before the stream has been opened,
    // so there is nothing to close at that point.
    auto get = [&](const char* name) {
        void* p = lookup ? lookup(type, name) : nullptr;
        if (!p)
            fail(CM_STATUS_BAD_ARGUMENT);
        return p;
    };
    h.open = reinterpret_cast<CMOpenStreamProc>(get("Apple:OpenStream"));
    h.close = reinterpret_cast<CMCloseStreamProc>(get("Apple:CloseStream"));
    h.flush = reinterpret_cast<CMFlushStreamProc>(get("Apple:FlushStream"));
    h.setPos = reinterpret_cast<CMSetPosStreamProc>(get("Apple:SetPosStream"));
    h.read = reinterpret_cast<CMReadStreamProc>(get("Apple:ReadStream"));
    h.write = reinterpret_cast<CMWriteStreamProc>(get("Apple:WriteStream"));
    h.size = reinterpret_cast<CMSizeStreamProc>(get("Apple:SizeStream"));
    h.readLabel = reinterpret_cast<CMReadLabelProc>(get("Apple:ReadLabel"));
    h.writeLabel = reinterpret_cast<CMWriteLabelProc>(get("Apple:WriteLabel"));
    h.extract = reinterpret_cast<CMExtractDataProc>(get("Apple:ExtractData"));
    h.format = reinterpret_cast<CMFormatDataProc>(get("Apple:FormatData"));
    return h;
}

// A label at `at` whose table lies just before it and decodes.
bool tryLabel(Container& c, uint32_t at, Label label, const uint8_t* magic) {
    // acceptLabel gets the fields as they were read from the file. From here on the local copy is
    // used for host-order arithmetic.
    if (!acceptLabel(magic, label))
        return false;
    // tocOffset is compared with `at` first, so that the subtraction cannot wrap. The size limit
    // comes before the buffer is allocated. A gap between table and label is allowed here, which a
    // label written again by CMWAbortContainer depends on.
    if (label.tocSize > kMaxTocSize || label.tocOffset > at || label.tocSize > at - label.tocOffset)
        return false;
    std::vector<uint8_t> toc(label.tocSize);
    readAt(c, label.tocOffset, toc.data(), label.tocSize);
    // Parsing goes into a local table, and the container changes only once everything has
    // succeeded. A rejected candidate therefore leaves no trace, and recoverLabel can go on to the
    // next.
    Toc parsed;
    if (!parseToc(toc.data(), toc.size(), label, label.tocOffset, parsed))
        return false;
    c.toc = std::move(parsed);
    c.label = label;
    c.bigEndian = label.bigEndian;
    c.haveLabel = true;
    return true;
}

Label unpackLabel(const uint8_t* raw) {
    Label l;
    // The fields follow the 8 magic bytes and are copied without any byte swapping, so the result
    // is in the file's order. At least 24 bytes must be readable at raw.
    std::memcpy(&l.flags, raw + 8, 2);
    std::memcpy(&l.bufferSize, raw + 10, 2);
    std::memcpy(&l.major, raw + 12, 2);
    std::memcpy(&l.minor, raw + 14, 2);
    std::memcpy(&l.tocOffset, raw + 16, 4);
    std::memcpy(&l.tocSize, raw + 20, 4);
    return l;
}

// After a save broke off, the newest complete label before the end is the
// container's last consistent state: its table ends right where it starts.
bool recoverLabel(Container& c, uint32_t fileSize) {
    constexpr uint32_t kChunk = 64 * 1024;
    // A damaged file may hold many things that look like labels; only the
    // newest few are tried, so that a broken file cannot keep us reading.
    constexpr int kMaxTries = 8;
    int tries = 0;
    std::vector<uint8_t> buf(kChunk + kLabelSize);
    uint32_t hi = fileSize; // labels end at or before hi
    while (hi >= kLabelSize) {
        uint32_t lo = hi > kChunk + kLabelSize ? hi - kChunk - kLabelSize : 0;
        uint32_t n = hi - lo;
        readAt(c, lo, buf.data(), n);
        // Runs backwards from the last position where a whole label still fits, so that the label
        // nearest the end is met first. n is at least kLabelSize because of the loop condition.
        for (uint32_t i = n - kLabelSize + 1; i-- > 0;) {
            if (buf[i] != kMagic[0] || std::memcmp(buf.data() + i, kMagic, 8) != 0)
                continue;
            Label l = unpackLabel(buf.data() + i);
            // A copy, since acceptLabel may change what it is given and tryLabel needs the fields
            // as they stand in the file. The sum below is taken in 64 bits so that large values
            // cannot wrap to a false match.
            Label probe = l;
            if (!acceptLabel(buf.data() + i, probe) ||
                uint64_t(probe.tocOffset) + probe.tocSize != lo + i)
                continue;
            if (tryLabel(c, lo + i, l, buf.data() + i)) {
                // c.end stays at the file's size, so new data goes after the broken tail and does
                // not overwrite it.
                c.labelEnd = lo + i + kLabelSize;
                return true;
            }
            // Only candidates that pass the label and position checks but whose table fails to
            // decode count against the limit.
            if (++tries == kMaxTries)
                return false;
        }
        if (lo == 0)
            break;
        // The next window ends where a label starting at lo - 1 would end. Labels that straddle
        // two windows are thus found, and no start position is examined twice.
        hi = lo + kLabelSize - 1;
    }
    return false;
}

void openExisting(Container& c) {
    uint32_t size = c.io.size(c.ref);
    c.end = size;
    uint8_t magic[8] = {};
    Label l;
    c.io.readLabel(c.ref, magic, &l.flags, &l.major, &l.minor, &l.bufferSize, &l.tocOffset,
                   &l.tocSize);
    // The size test guards the subtraction. A file shorter than a label also gives recoverLabel
    // nothing to search, so it ends as damaged.
    if (size >= kLabelSize && tryLabel(c, size - kLabelSize, l, magic)) {
        c.labelEnd = size;
        return;
    }
    if (!recoverLabel(c, size))
        fail(CM_STATUS_DAMAGED);
}

void writeLabel(Container& c, const Label& l) {
    Label out = l;
    // Labels are kept in host order in memory and swapped just for the call. On a little-endian
    // host s16 turns 0x0002 into 0x0200, whose bytes in memory are 00 02.
    if (l.bigEndian) {
        auto s16 = [](uint16_t v) { return uint16_t((v >> 8) | (v << 8)); };
        uint8_t b[4];
        store32(b, l.tocOffset, true);
        std::memcpy(&out.tocOffset, b, 4);
        store32(b, l.tocSize, true);
        std::memcpy(&out.tocSize, b, 4);
        out.flags = s16(l.flags), out.bufferSize = s16(l.bufferSize);
        out.major = s16(l.major), out.minor = s16(l.minor);
    }
    // No setPos comes before this call, so the handler itself has to put the label at the end of
    // the file. The two offsets below are advanced on that basis.
    c.io.writeLabel(c.ref, kMagic, out.flags, out.major, out.minor, out.bufferSize, out.tocOffset,
                    out.tocSize);
    c.end += kLabelSize;
    c.labelEnd = c.end;
}

void flush(Container& c) {
    if (!c.writable || !c.dirty)
        return;
    // Small values go into the table itself.
    for (auto& [id, object] : c.toc.objects)
        for (Property& p : object.properties)
            for (Value& v : p.values)
                if (!v.immediate && v.size() <= 4) {
                    // The bytes are read before the segments are cleared, since the segments are
                    // what locates them. The buffer starts as zeros, so a 3-byte value gets a zero
                    // as its fourth byte.
                    uint8_t b[4] = {};
                    uint32_t n = readValue(c, v, b, 0, 4);
                    v.segments.clear();
                    v.immediate = true;
                    v.immediateLength = uint8_t(n);
                    std::memcpy(v.immediateBytes, b, 4);
                }
    // The table is encoded for the position it is about to get, so nothing may be appended between
    // here and the append below.
    uint32_t tocOffset = c.end;
    std::vector<uint8_t> toc = encodeToc(c.toc, tocOffset, c.bigEndian);
    if (toc.size() > kMaxTocSize)
        fail(CM_STATUS_TOO_LARGE);
    append(c, toc.data(), uint32_t(toc.size()));
    Label l;
    l.bigEndian = c.bigEndian;
    l.tocOffset = tocOffset;
    l.tocSize = uint32_t(toc.size());
    writeLabel(c, l);
    c.io.flush(c.ref);
    c.label = l;
    c.haveLabel = true;
    // Cleared last: if any step above fails, the container stays dirty and a later flush tries
    // again.
    c.dirty = false;
}

void dropContainer(CMHandle container) {
    auto it = g_handles.find(container);
    // Taken out before the loop, which erases the entry behind `it` as well. The handle must be a
    // live container, which callers have checked with containerOf.
    auto* c = static_cast<Container*>(it->second.owner);
    // Object, property, type and value handles of the container go with it, so that none is left
    // pointing at the deleted Container.
    for (auto h = g_handles.begin(); h != g_handles.end();)
        h = h->second.owner == c ? g_handles.erase(h) : std::next(h);
    delete c;
}

CMHandle openContainer(int* status, CMHandle session, void* fileRecord, const char* typeName,
                       bool create, bool writable) {
    return guarded(status, CMHandle(0), [&]() -> CMHandle {
        Session& s = sessionOf(session);
        if (!typeName)
            fail(CM_STATUS_BAD_ARGUMENT);
        // The type name must have been given to CMWSetMetaHandler for this session beforehand.
        auto lookup = s.metaHandlers.find(typeName);
        if (lookup == s.metaHandlers.end())
            fail(CM_STATUS_BAD_ARGUMENT);
        auto c = std::make_unique<Container>();
        c->session = session;
        c->io = bindHandlers(lookup->second, typeName);
        c->writable = writable;
        c->ref = c->io.open(fileRecord, create ? "wb+" : writable ? "rb+" : "rb");
        try {
            // A new container starts dirty, so that closing it writes a table and label even if
            // nothing was added.
            if (create)
                c->dirty = true;
            else
                openExisting(*c);
        } catch (...) {
            // The Container is freed by its unique_ptr, but the stream has to be closed by hand
            // when no valid table is found.
            c->io.close(c->ref);
            throw;
        }
        Container* raw = c.release();
        return newHandle(Entry{Kind::Container, raw});
    });
}

} // namespace

extern "C" {

CMHandle CMWStartSession(int* status, CMHandlerLookup sessionHandlers, void*) {
    return guarded(status, CMHandle(0), [&] {
        auto* s = new Session;
        if (sessionHandlers)
            s->reportError =
                reinterpret_cast<CMReportErrorProc>(sessionHandlers(nullptr, "Apple:ReportError"));
        return newHandle(Entry{Kind::Session, s});
    });
}

void CMWEndSession(int* status, CMHandle session, int) {
    guarded(status, 0, [&] {
        Session* s = &sessionOf(session);
        // A container keeps its session's handle, so the session cannot go while one is open. Once
        // all are closed, their dependent handles are gone too.
        for (auto& [h, e] : g_handles)
            if (e.kind == Kind::Container && static_cast<Container*>(e.owner)->session == session)
                fail(CM_STATUS_BAD_ARGUMENT); // containers still open
        g_handles.erase(session);
        delete s;
        return 0;
    });
}

CMHandle CMWGetSession(int* status, CMHandle container) {
    return guarded(status, CMHandle(0), [&] { return containerOf(container).session; });
}

void CMWSetMetaHandler(int* status, CMHandle session, const char* typeName,
                       CMHandlerLookup fileHandlers) {
    guarded(status, 0, [&] {
        if (!typeName || !fileHandlers)
            fail(CM_STATUS_BAD_ARGUMENT);
        sessionOf(session).metaHandlers[typeName] = fileHandlers;
        return 0;
    });
}

CMHandle CMWOpenContainer(int* status, CMHandle session, void* fileRecord, const char* typeName,
                          uint32_t flags) {
    // CM_OPEN_UPDATE is the only flag looked at. Without it the container is read-only, and calls
    // that change data fail with CM_STATUS_READ_ONLY.
    return openContainer(status, session, fileRecord, typeName, false,
                         (flags & CM_OPEN_UPDATE) != 0);
}

CMHandle CMWOpenNewContainer(int* status, CMHandle session, void* fileRecord, const char* typeName,
                             uint32_t, uint32_t, uint32_t) {
    return openContainer(status, session, fileRecord, typeName, true, true);
}

CMHandle CMVWOpenNewContainer(int* status, CMHandle session, void* fileRecord, const char* typeName,
                              uint32_t flags, uint32_t version, uint32_t reserved) {
    return CMWOpenNewContainer(status, session, fileRecord, typeName, flags, version, reserved);
}

void CMWCloseContainer(int* status, CMHandle container) {
    guarded(status, 0, [&] {
        Container& c = containerOf(container);
        flush(c); // a failure leaves the container open for an abort
        // The stream is closed first, because dropContainer deletes the Container that c refers
        // to.
        c.io.close(c.ref);
        dropContainer(container);
        return 0;
    });
}

void CMWAbortContainer(int* status, CMHandle container) {
    guarded(status, 0, [&] {
        Container& c = containerOf(container);
        // No new table is written, so changes since the last flush are lost. After recoverLabel,
        // end and labelEnd differ from the start, so aborting a writable container then writes the
        // recovered label even without changes. A new container never flushed has no label to
        // restore.
        try {
            // Data appended since the last label hides it from readers that
            // look only at the end: put that label at the end again.
            if (c.writable && c.haveLabel && c.end != c.labelEnd)
                writeLabel(c, c.label);
        } catch (...) {
            // Unlike a failed close, a failed abort still closes the stream and drops the handles,
            // so the container cannot be used again.
            c.io.close(c.ref);
            dropContainer(container);
            throw;
        }
        c.io.close(c.ref);
        dropContainer(container);
        return 0;
    });
}

void CMWFlushContainer(int* status, CMHandle container) {
    guarded(status, 0, [&] {
        flush(containerOf(container));
        return 0;
    });
}

CMHandle CMWGetObjectContainer(int* status, CMHandle object) {
    return guarded(status, CMHandle(0), [&]() -> CMHandle {
        auto* c = static_cast<Container*>(entry(object, Kind::Object).owner);
        // Finds the handle that opening the container returned and creates no new one, so the
        // caller has nothing extra to release.
        for (auto& [h, e] : g_handles)
            if (e.kind == Kind::Container && e.owner == c)
                return h;
        fail(CM_STATUS_BAD_ARGUMENT);
    });
}

CMHandle CMWRegisterProperty(int* status, CMHandle container, const char* name) {
    return registerName(status, container, name, 0);
}

CMHandle CMWRegisterType(int* status, CMHandle container, const char* name) {
    return registerName(status, container, name, 1);
}

CMHandle CMWNewObject(int* status, CMHandle container) {
    return guarded(status, CMHandle(0), [&] {
        Container& c = containerOf(container);
        if (!c.writable)
            fail(CM_STATUS_READ_ONLY);
        uint32_t id = newId(c);
        c.toc.objects[id].id = id;
        Entry e{Kind::Object, &c};
        e.object = id;
        return newHandle(e);
    });
}

CMHandle CMWGetNextObjectWithProperty(int* status, CMHandle container, CMHandle previous,
                                      CMHandle property) {
    return guarded(status, CMHandle(0), [&]() -> CMHandle {
        Container& c = containerOf(container);
        uint32_t prop = entry(property, Kind::Property).property;
        // Starts after the given id, or at the beginning when previous is 0. With objects 5 and 9
        // both holding the property, previous 5 leads to 9, and previous 9 returns 0 with the
        // status untouched. Each step makes a new handle and leaves the previous one for the
        // caller to release.
        uint32_t after = previous ? entry(previous, Kind::Object).object : 0;
        for (auto it = c.toc.objects.upper_bound(after); it != c.toc.objects.end(); ++it) {
            Property* p = it->second.find(prop);
            if (p && !p->values.empty()) {
                Entry e{Kind::Object, &c};
                e.object = it->first;
                return newHandle(e);
            }
        }
        return 0;
    });
}

CMHandle CMWNewValue(int* status, CMHandle object, CMHandle property, CMHandle type) {
    return guarded(status, CMHandle(0), [&] {
        Entry& o = entry(object, Kind::Object);
        Container& c = *static_cast<Container*>(o.owner);
        uint32_t prop = entry(property, Kind::Property).property;
        uint32_t ty = entry(type, Kind::Type).type;
        if (!c.writable)
            fail(CM_STATUS_READ_ONLY);
        Object& obj = objectOf(c, o.object);
        // One object holds at most one value per property and type, because a value handle finds
        // its value by just these ids.
        if (obj.find(prop, ty))
            fail(CM_STATUS_BAD_ARGUMENT);
        // The names are stored now that a value uses them. This comes after the checks above, so a
        // refused call does not write them to the file.
        persistName(c, prop);
        persistName(c, ty);
        Property* p = obj.find(prop);
        if (!p) {
            obj.properties.push_back(Property{prop, {}});
            p = &obj.properties.back();
        }
        p->values.push_back(Value{});
        p->values.back().type = ty;
        c.dirty = true;
        Entry e{Kind::Value, &c, o.object, prop, ty};
        return newHandle(e);
    });
}

CMHandle CMVWNewValue(int* status, CMHandle object, CMHandle property, CMHandle type) {
    return CMWNewValue(status, object, property, type);
}

CMHandle CMWUseValue(int* status, CMHandle object, CMHandle property, CMHandle type) {
    return guarded(status, CMHandle(0), [&]() -> CMHandle {
        Entry& o = entry(object, Kind::Object);
        Container& c = *static_cast<Container*>(o.owner);
        uint32_t prop = entry(property, Kind::Property).property;
        uint32_t ty = entry(type, Kind::Type).type;
        // A missing value is reported as 0 without an error status, so callers can test for
        // presence. The enumerator's size lookup depends on this.
        if (!objectOf(c, o.object).find(prop, ty))
            return 0;
        return newHandle(Entry{Kind::Value, &c, o.object, prop, ty});
    });
}

uint32_t CMWGetValueSize(int* status, CMHandle value) {
    return guarded(status, 0u, [&] { return uint32_t(valueOf(value).v.size()); });
}

uint32_t CMWReadValueData(int* status, CMHandle value, void* buffer, uint32_t offset,
                          uint32_t length) {
    return guarded(status, 0u, [&] {
        ValueRef r = valueOf(value);
        if (!buffer && length)
            fail(CM_STATUS_BAD_ARGUMENT);
        return readValue(r.c, r.v, buffer, offset, length);
    });
}

void CMWWriteValueData(int* status, CMHandle value, const void* buffer, uint32_t offset,
                       uint32_t length) {
    guarded(status, 0, [&] {
        ValueRef r = valueOf(value);
        // A null buffer is accepted when the length is 0, since nothing is read from it then.
        if (!buffer && length)
            fail(CM_STATUS_BAD_ARGUMENT);
        writeValue(r.c, r.v, buffer, offset, length);
        return 0;
    });
}

void CMWInsertValueData(int* status, CMHandle value, const void* buffer, uint32_t offset,
                        uint32_t length) {
    guarded(status, 0, [&] {
        ValueRef r = valueOf(value);
        if (!r.c.writable)
            fail(CM_STATUS_READ_ONLY);
        if (offset > r.v.size())
            fail(CM_STATUS_RANGE);
        // Stricter than CMWWriteValueData: an empty insertion is an error here. An offset equal to
        // the size is allowed and appends.
        if (!buffer || length == 0 || r.v.size() + length > 0xFFFFFFFFu)
            fail(CM_STATUS_BAD_ARGUMENT);
        toSegments(r.c, r.v);
        Segment s{append(r.c, buffer, length), length};
        splice(r.v, offset, 0, &s);
        r.c.dirty = true;
        return 0;
    });
}

void CMWDeleteValueData(int* status, CMHandle value, uint32_t offset, uint32_t length) {
    guarded(status, 0, [&] {
        ValueRef r = valueOf(value);
        if (!r.c.writable)
            fail(CM_STATUS_READ_ONLY);
        uint64_t size = r.v.size();
        // Deleting at or past the end does nothing and is no error. A longer range is cut to the
        // end: with size 10, offset 6 and length 100, 4 bytes go.
        if (offset >= size || length == 0)
            return 0;
        toSegments(r.c, r.v);
        splice(r.v, offset, std::min<uint64_t>(length, size - offset), nullptr);
        r.c.dirty = true;
        return 0;
    });
}

void CMWMoveValue(int* status, CMHandle, CMHandle, CMHandle) {
    guarded(status, 0, [&]() -> int { fail(CM_STATUS_BAD_ARGUMENT); });
}

// References live in the referring object's reference list: pairs of key
// and object id. The key handed out is the referenced object's id.
int CMWNewReference(int* status, CMHandle value, CMHandle object, uint8_t* reference) {
    return guarded(status, 0, [&] {
        Entry& ve = entry(value, Kind::Value);
        Container& c = *static_cast<Container*>(ve.owner);
        Entry& oe = entry(object, Kind::Object);
        if (oe.owner != &c || !reference)
            fail(CM_STATUS_BAD_ARGUMENT);
        if (!c.writable)
            fail(CM_STATUS_READ_ONLY);
        uint32_t holderId = ve.object;
        // The list belongs to the object holding the value, so all values of one object share it
        // and a repeated reference adds no second pair.
        auto& known = referencesOf(c, holderId);
        uint32_t key = oe.object;
        if (!known.count(key)) {
            Object& holder = objectOf(c, holderId);
            Value* list = holder.find(kObjectReferences, kReferenceData);
            if (!list) {
                // The property may exist with values of other types, so it is looked up separately
                // before a new one is added.
                Property* p = holder.find(kObjectReferences);
                if (!p) {
                    holder.properties.push_back(Property{kObjectReferences, {}});
                    p = &holder.properties.back();
                }
                p->values.push_back(Value{});
                p->values.back().type = kReferenceData;
                list = &p->values.back();
                c.dirty = true;
            }
            uint8_t pair[8];
            store32(pair, key, c.bigEndian);
            store32(pair + 4, oe.object, c.bigEndian);
            // Writes at the last whole pair boundary, so a stray tail is overwritten: a 20-byte
            // list is written at 16 and becomes 24 bytes long. The cache is updated only after
            // this has succeeded.
            writeValue(c, *list, pair, uint32_t(list->size() / 8 * 8), 8);
            known.emplace(key, oe.object);
        }
        uint8_t raw[4];
        store32(raw, key, c.bigEndian);
        // The caller's 4 bytes are produced by the host's format handler, and
        // CMWGetReferencedObject undoes this with extract. A caller should therefore not interpret
        // them itself.
        c.io.format(c.ref, reference, 4, raw);
        return 1;
    });
}

CMHandle CMWGetReferencedObject(int* status, CMHandle value, const uint8_t* reference) {
    return guarded(status, CMHandle(0), [&]() -> CMHandle {
        Entry& ve = entry(value, Kind::Value);
        Container& c = *static_cast<Container*>(ve.owner);
        if (!reference)
            fail(CM_STATUS_BAD_ARGUMENT);
        uint8_t raw[4];
        c.io.extract(c.ref, reference, 4, raw);
        uint32_t key = load32(raw, c.bigEndian);
        auto& known = referencesOf(c, ve.object);
        auto it = known.find(key);
        // An unknown key, or one whose object has been deleted, gives 0 without an error status.
        // Deleting an object leaves the lists of other objects as they are, so the last test is
        // needed.
        if (key == 0 || it == known.end() || !c.toc.objects.count(it->second))
            return 0;
        Entry e{Kind::Object, &c};
        e.object = it->second;
        return newHandle(e);
    });
}

void CMWReleaseValue(int* status, CMHandle value) {
    guarded(status, 0, [&] {
        // Called for its check alone: a handle of another kind fails here and is not erased. Only
        // the handle goes; the value stays in the container.
        entry(value, Kind::Value);
        g_handles.erase(value);
        return 0;
    });
}

void CMWReleaseObject(int* status, CMHandle object) {
    guarded(status, 0, [&] {
        entry(object, Kind::Object);
        g_handles.erase(object);
        return 0;
    });
}

void CMWDeleteObject(int* status, CMHandle object) {
    guarded(status, 0, [&] {
        Entry& e = entry(object, Kind::Object);
        Container& c = *static_cast<Container*>(e.owner);
        if (!c.writable)
            fail(CM_STATUS_READ_ONLY);
        // Copied before the loop below erases the entry that e refers to.
        uint32_t id = e.object;
        if (c.toc.objects.erase(id))
            c.dirty = true;
        c.references.erase(id);
        // Removes the given handle and all value handles of the object. Other object handles with
        // the same id stay until released, and using them to create or look up values fails with
        // CM_STATUS_BAD_ARGUMENT.
        for (auto h = g_handles.begin(); h != g_handles.end();)
            h = (h->second.owner == &c && h->second.object == id &&
                 (h->second.kind == Kind::Value || h->first == object))
                    ? g_handles.erase(h)
                    : std::next(h);
        return 0;
    });
}

void CMBenExcThrowException(int code) {
    // Lets a host handler report an error from inside an engine call: the exception unwinds to
    // guarded(), which stores the code in the call's status. It takes no lock, because the running
    // call already holds it.
    throw Failure{code};
}

} // extern "C"
