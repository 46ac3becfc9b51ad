// The Bento 1.0 file layout: the 24-byte label at the end of the file and
// the table of contents it points to, decoded into objects, properties and
// values, and encoded again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace bento {

inline constexpr uint8_t kMagic[8] = {0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7};
inline constexpr uint32_t kLabelSize = 24;
inline constexpr uint16_t kMajorVersion = 2; // the byte-coded table of contents
inline constexpr uint16_t kMinorVersion = 0;
inline constexpr uint16_t kLittleEndianFlags = 0x0101;
inline constexpr uint16_t kBlockKilobytes = 1;
// The table is read whole; a larger one is taken as damage.
inline constexpr uint32_t kMaxTocSize = 64u << 20;

// Standard object ids.
enum : uint32_t {
    kTocObject = 1,
    kTocSeed = 2,
    kTocObjectProperty = 4,
    kTocContainer = 5,
    kTocType = 19,
    kAscii7Type = 21,
    kGlobalTypeName = 23,
    kGlobalPropertyName = 24,
    kObjectReferences = 31,
    kReferenceData = 32,
    kFirstUserId = 0x10000,
};

struct Segment {
    uint32_t offset;
    uint32_t length;
};

struct Value {
    uint32_t type = 0;
    uint32_t generation = 0;
    uint32_t referenceList = 0; // id of a reference-list object, 0 for none
    bool immediate = false;
    uint8_t immediateLength = 0;
    uint8_t immediateBytes[4] = {};
    std::vector<Segment> segments;

    uint64_t size() const;
};

struct Property {
    uint32_t id = 0;
    std::vector<Value> values;
};

struct Object {
    uint32_t id = 0;
    std::vector<Property> properties;

    Property* find(uint32_t property);
    Value* find(uint32_t property, uint32_t type);
};

struct Toc {
    std::map<uint32_t, Object> objects;
    uint32_t seed = kFirstUserId;
};

struct Label {
    uint16_t flags = kLittleEndianFlags;
    uint16_t bufferSize = kBlockKilobytes;
    uint16_t major = kMajorVersion;
    uint16_t minor = kMinorVersion;
    uint32_t tocOffset = 0;
    uint32_t tocSize = 0;
    bool bigEndian = false;
};

// A label as the handlers read it (fields in this machine's order, taken
// from the file's bytes unchanged). False when it is no Bento 1.0 label;
// otherwise the fields are put into this machine's order and the file's
// byte order is noted.
bool acceptLabel(const uint8_t magic[8], Label& label);

// Decodes a table of contents. Every value segment must lie below
// `dataLimit`; false on any damage (the table is then unusable).
bool parseToc(const uint8_t* bytes, size_t size, const Label& label, uint32_t dataLimit, Toc& out);

// Encodes the table for a file where it starts at `tocOffset`, in the byte
// order asked for. The table's own object (id 1) is made here: the objects
// given must not hold it.
std::vector<uint8_t> encodeToc(const Toc& toc, uint32_t tocOffset, bool bigEndian);

uint32_t load32(const uint8_t* p, bool bigEndian);
void store32(uint8_t* p, uint32_t v, bool bigEndian);

} // namespace bento
