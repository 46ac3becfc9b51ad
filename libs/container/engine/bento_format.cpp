// Decoding and encoding of the label and the byte-coded table of contents.
#include "libs/container/engine/bento_format.h"

#include <algorithm>
#include <cstring>

namespace bento {
namespace {

// Turns a container's table of contents into objects, properties and values, and back into bytes.
// acceptLabel settles the byte order first; parseToc then reads the entries as a small state
// machine, in which header entries set the current object, property, type and generation and data
// entries add values or segments under them. encodeToc walks the same model the other way through
// TocWriter, leaving out headers the reader would still have in force. Both sides rely on the
// entry codes and payloadSize, so a change to an entry's layout concerns reader and writer alike.
enum : uint8_t {
    kNewObject = 1,
    kNewProperty = 2,
    kNewType = 3,
    kExplicitGen = 4,
    kOffset4Len4 = 5,
    kContdOffset4Len4 = 6,
    kOffset8Len4 = 7,
    kContdOffset8Len4 = 8,
    kImmediate0 = 9,
    kImmediate4 = 13,
    kContdImmediate4 = 14,
    kReferenceListId = 15,
    kEndOfBuffer = 24,
    kOffset8Len8 = 25,
    kContdOffset8Len8 = 26,
    kNop = 0xFF,
};

// Bytes that follow each code; -1 for codes that have no meaning.
int payloadSize(uint8_t code) {
    // Indexed by code: kNewObject (1) carries three 32-bit words, so 12, and kOffset8Len8 (25) two
    // 64-bit ones, so 16. kNop lies outside the table and gives -1, so parseToc must handle it
    // before asking.
    static const int8_t table[27] = {-1, 12, 8, 4, 4, 8, 8, 12, 12, 0,  4, 4,  4, 4,
                                     4,  4,  4, 4, 8, 8, 8, 12, 12, 12, 0, 16, 16};
    return code < 27 ? table[code] : -1;
}

uint16_t swap16(uint16_t v) {
    return uint16_t((v >> 8) | (v << 8));
}
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint64_t load64(const uint8_t* p, bool bigEndian) {
    uint64_t a = load32(p, bigEndian), b = load32(p + 4, bigEndian);
    return bigEndian ? (a << 32) | b : (b << 32) | a;
}

} // namespace

uint32_t load32(const uint8_t* p, bool bigEndian) {
    if (bigEndian)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void store32(uint8_t* p, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? 3 - i : i] = uint8_t(v >> (8 * i));
}

uint64_t Value::size() const {
    if (immediate)
        return immediateLength;
    uint64_t n = 0;
    for (const Segment& s : segments)
        n += s.length;
    return n;
}

Property* Object::find(uint32_t property) {
    for (Property& p : properties)
        if (p.id == property)
            return &p;
    return nullptr;
}

// Takes the first value of that type, though a property may hold several. The pointer leads into a
// vector, so adding a value or property may leave it dangling.
Value* Object::find(uint32_t property, uint32_t type) {
    if (Property* p = find(property))
        for (Value& v : p->values)
            if (v.type == type)
                return &v;
    return nullptr;
}

bool acceptLabel(const uint8_t magic[8], Label& label) {
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return false;
    // The major version tells the byte order: 2 read as 0x0200 is big-endian.
    if (label.major == kMajorVersion) {
        label.bigEndian = false;
    } else if (label.major == swap16(kMajorVersion)) {
        // A big-endian label arrives with its multi-byte fields reversed: a tocOffset of 1 was
        // read as 0x01000000 and swaps back to 1. A label refused for its magic or version keeps
        // its fields as they came.
        label.bigEndian = true;
        label.flags = swap16(label.flags);
        label.bufferSize = swap16(label.bufferSize);
        label.major = swap16(label.major);
        label.minor = swap16(label.minor);
        label.tocOffset = swap32(label.tocOffset);
        label.tocSize = swap32(label.tocSize);
    } else {
        return false;
    }
    return true;
}

// Entries go into `out` as they are read, so after false it holds part of a table. Objects already
// in it stay, so pass an empty one.
bool parseToc(const uint8_t* bytes, size_t size, const Label& label, uint32_t dataLimit, Toc& out) {
    const bool be = label.bigEndian;
    const size_t block = size_t(label.bufferSize) * 1024;
    uint32_t object = 0, property = 0, type = 0, generation = 0;
    Value* continued = nullptr; // a value whose next segment is due
    Value* last = nullptr;      // the value the last data entry went to
    uint32_t highest = 0;
    uint32_t seed = 0;
    auto note = [&](uint32_t id) { highest = std::max(highest, id); };

    // While `continued` is set, the next segment joins that value; otherwise a new value starts
    // under the current object, property and type, even if one of the same type exists. The
    // pointer leads into vectors that may move when they grow, so the header entries clear
    // `continued` and `last` before another property is added.
    auto target = [&]() -> Value* {
        if (continued)
            return continued;
        Object& o = out.objects[object];
        o.id = object;
        Property* p = o.find(property);
        if (!p) {
            o.properties.push_back(Property{property, {}});
            p = &o.properties.back();
        }
        p->values.push_back(Value{});
        Value* v = &p->values.back();
        v->type = type;
        v->generation = generation;
        return v;
    };

    size_t pos = 0;
    while (pos < size) {
        uint8_t code = bytes[pos];
        if (code == kNop) {
            ++pos;
            continue;
        }
        if (code == kEndOfBuffer) {
            if (block == 0)
                return false;
            // Blocks are counted from the start of the table: with 1 KB blocks, a code at 13 moves
            // on to 1024. A position at or past `size` simply ends the loop.
            pos = (pos / block + 1) * block;
            continue;
        }
        int count = payloadSize(code);
        if (count < 0 || pos + 1 + size_t(count) > size)
            return false;
        const uint8_t* p = bytes + pos + 1;
        pos += 1 + size_t(count);
        switch (code) {
        case kNewObject:
            object = load32(p, be);
            property = load32(p + 4, be);
            type = load32(p + 8, be);
            if (object == 0 || property == 0 || type == 0)
                return false;
            note(object), note(property), note(type);
            generation = 0;
            continued = last = nullptr;
            continue;
        case kNewProperty:
            property = load32(p, be);
            type = load32(p + 4, be);
            if (object == 0 || property == 0 || type == 0)
                return false;
            note(property), note(type);
            generation = 0;
            continued = last = nullptr;
            continue;
        case kNewType:
            type = load32(p, be);
            if (object == 0 || type == 0)
                return false;
            note(type);
            generation = 0;
            continued = last = nullptr;
            continue;
        case kExplicitGen:
            generation = load32(p, be);
            continue;
        case kReferenceListId:
            if (object == 0)
                return false;
            // The list id goes to the value of the last data entry. With none since the last
            // header entry, an empty immediate value is made to hold it.
            if (!last) {
                last = target();
                last->immediate = true;
            }
            last->referenceList = load32(p, be);
            note(last->referenceList);
            continue;
        default:
            break;
        }
        if (object == 0)
            return false;
        if (code >= 16 && code <= 23)
            continue; // reserved entries carry nothing we use
        // The table's own object describes the file as it was written (the
        // table itself, the whole container): only its seed is of use.
        if (object == kTocObject) {
            if (property == kTocSeed && code == kImmediate4)
                seed = load32(p, be);
            // Leaving here also spares these entries the dataLimit check below. The container's
            // own entry could not pass it when the limit is the table's offset, as it runs from 0
            // to the end of the label.
            continue;
        }
        if (code == kContdImmediate4)
            return false; // immediates split over entries are not supported
        Value* v = target();
        last = v;
        if (code >= kImmediate0 && code <= kImmediate4) {
            if (continued && !v->segments.empty())
                return false;
            v->immediate = true;
            v->immediateLength = uint8_t(code - kImmediate0);
            if (count)
                std::memcpy(v->immediateBytes, p, 4);
            continued = nullptr;
        } else {
            uint64_t offset, length;
            if (code == kOffset4Len4 || code == kContdOffset4Len4) {
                offset = load32(p, be);
                length = load32(p + 4, be);
            } else if (code == kOffset8Len4 || code == kContdOffset8Len4) {
                offset = load64(p, be);
                length = load32(p + 8, be);
            } else {
                offset = load64(p, be);
                length = load64(p + 8, be);
            }
            // Testing the offset first keeps the subtraction from wrapping: with a limit of 1000,
            // offset 990 leaves 10, so length 20 is refused. What passes fits in 32 bits, as
            // dataLimit does, and the casts below need that.
            if (v->immediate || offset > dataLimit || length > dataLimit - offset)
                return false;
            if (v->size() + length > 0xFFFFFFFFu)
                return false;
            if (length)
                v->segments.push_back(Segment{uint32_t(offset), uint32_t(length)});
            bool more =
                code == kContdOffset4Len4 || code == kContdOffset8Len4 || code == kContdOffset8Len8;
            continued = more ? v : nullptr;
        }
    }
    // A reference-list entry under the table's object still reaches target() and creates that
    // object, so it is removed here; encodeToc makes its own.
    out.objects.erase(kTocObject);
    // Ids are handed out above everything the file uses.
    uint32_t next = highest == 0xFFFFFFFFu ? highest : highest + 1;
    // A recorded seed above the ids in use is kept as it is. If 0xFFFFFFFF is in use, `next` stays
    // there, since adding 1 would wrap to 0.
    out.seed = std::max({seed, next, uint32_t(kFirstUserId)});
    return true;
}

namespace {

class TocWriter {
public:
    explicit TocWriter(bool bigEndian) : m_be(bigEndian) {}

    // Starts an entry; entries never straddle a block.
    uint8_t* entry(uint8_t code) {
        size_t need = 1 + size_t(payloadSize(code));
        size_t block = size_t(kBlockKilobytes) * 1024;
        if (m_bytes.size() % block + need > block) {
            m_bytes.push_back(kEndOfBuffer);
            m_bytes.resize((m_bytes.size() / block + 1) * block, 0);
        }
        m_bytes.push_back(code);
        m_bytes.resize(m_bytes.size() + need - 1, 0);
        return m_bytes.data() + m_bytes.size() - (need - 1);
    }
    size_t entry32(uint8_t code, std::initializer_list<uint32_t> words) {
        uint8_t* p = entry(code);
        size_t at = size_t(p - m_bytes.data());
        for (uint32_t w : words) {
            store32(p, w, m_be);
            p += 4;
        }
        return at;
    }
    void patch32(size_t at, uint32_t v) { store32(m_bytes.data() + at, v, m_be); }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    bool m_be;
    std::vector<uint8_t> m_bytes;
};

} // namespace

std::vector<uint8_t> encodeToc(const Toc& toc, uint32_t tocOffset, bool bigEndian) {
    TocWriter w(bigEndian);
    w.entry32(kNewObject, {kTocObject, kTocSeed, kTocType});
    w.entry32(kImmediate4, {toc.seed});
    w.entry32(kNewProperty, {kTocObjectProperty, kTocType});
    // Neither the table's length nor the container's is known yet, so both are written as 0 and
    // their positions kept for patch32. Positions are offsets, not pointers, because the buffer
    // may move as it grows.
    size_t tocAt = w.entry32(kOffset4Len4, {tocOffset, 0});
    w.entry32(kNewProperty, {kTocContainer, kTocType});
    size_t containerAt = w.entry32(kOffset4Len4, {0, 0});

    for (const auto& [id, object] : toc.objects) {
        bool first = true;
        for (const Property& property : object.properties) {
            bool firstOfProperty = true;
            uint32_t type = 0, generation = 0;
            for (const Value& v : property.values) {
                if (first) {
                    w.entry32(kNewObject, {id, property.id, v.type});
                } else if (firstOfProperty) {
                    w.entry32(kNewProperty, {property.id, v.type});
                } else if (v.type != type) {
                    w.entry32(kNewType, {v.type});
                }
                // parseToc goes back to generation 0 at each of these headers, so the writer does
                // too. A value of generation 7 followed by one of 0 with the same type gets no
                // header, and so needs a second kExplicitGen.
                if (first || firstOfProperty || v.type != type)
                    generation = 0;
                first = firstOfProperty = false;
                type = v.type;
                if (v.generation != generation) {
                    w.entry32(kExplicitGen, {v.generation});
                    generation = v.generation;
                }
                // A value without segments is written as an immediate of length 0, so it comes
                // back with `immediate` set. The length must be at most 4, or the sum would run on
                // into other codes.
                if (v.immediate || v.segments.empty()) {
                    uint8_t n = v.immediate ? v.immediateLength : 0;
                    uint8_t* p = w.entry(uint8_t(kImmediate0 + n));
                    if (n)
                        std::memcpy(p, v.immediateBytes, 4);
                } else {
                    for (size_t i = 0; i < v.segments.size(); ++i) {
                        bool more = i + 1 < v.segments.size();
                        w.entry32(more ? kContdOffset4Len4 : kOffset4Len4,
                                  {v.segments[i].offset, v.segments[i].length});
                    }
                }
                if (v.referenceList)
                    w.entry32(kReferenceListId, {v.referenceList});
            }
        }
    }
    uint32_t tocSize = uint32_t(w.bytes().size());
    w.patch32(tocAt + 4, tocSize);
    // The container spans from 0 to the end of the label: a table at 100 gives 100 + tocSize + 24.
    w.patch32(containerAt + 4, tocOffset + tocSize + kLabelSize);
    return std::move(w.bytes());
}

} // namespace bento
