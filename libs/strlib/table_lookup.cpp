// The one lookup every character-set operation goes through: read the next
// character of a string as a numeric key (the way depends on the session's
// character set), find its value in a table's lookup section and write it
// in the section's output kind.
//
// Section: u8 output kind, u8 action when not found, u16 offset of the first
// record. Records: u8 kind (0 dense range, 1 sorted list, 2 range with one
// value, 3 computed range, 4 skipped), u8 value width, u16 distance to the
// next record (0 ends), u16 offset of its data; kind 1: u16 entry count at
// 6, u8 key size at 8, u8 entry size at 9; kinds 0, 2, 3: u32 lowest and
// highest key at 8 and 12; kind 3: u8 operation at 16.
//
// A UCS-2 session with a combining-mark table reads a base and up to five
// marks as one key; runs of three units or more only match sorted lists
// with unit-string keys.
//
// validateTable checks all of that once when a table is loaded, so the walk
// here trusts offsets and never leaves the table.
#include "strlib_internal.h"

#include <algorithm>
#include <atomic>

namespace strlib {
namespace {

// A key of more than 4 bytes is a run of UCS-2 units (a base and its
// combining marks); `units` points at it in the source.
struct Key {
    // Up to four key bytes packed with the first one highest. It stays 0 for a run of three or
    // more units, where `units` is compared instead.
    uint32_t value = 0;
    // Steers the record choice in lookup: up to 4 goes to ranges and numeric lists, more goes to
    // lists with unit-string keys.
    uint32_t width = 0; // bytes of key
    // How far the cursor moves when the character is taken. It can differ from width: the 0xFFFC
    // reader makes a two-byte key from one source byte.
    uint32_t span = 0;  // source bytes
    uint32_t status = kStatusFound;
    const uint8_t* units = nullptr;
};

// The run length at which readKey gives up, base included, so the longest key it accepts has six
// units.
constexpr size_t kMaxCombiningRun = 7;

// Byte i of the source, 0 past a known end.
inline uint8_t at(const uint8_t* p, size_t i, const uint8_t* end) {
    // A null `end` means no limit is known, and the byte is then read as it stands.
    return (end && p + i >= end) ? 0 : p[i];
}
// Units are little-endian in the source. When the end cuts a unit in half, its missing high byte
// reads as 0.
inline uint16_t unitAt(const uint8_t* p, size_t i, const uint8_t* end) {
    return uint16_t(at(p, 2 * i, end) | at(p, 2 * i + 1, end) << 8);
}

// First and last byte of two lead-byte ranges, used in pairs by builtinLead.
constexpr uint8_t kBuiltinLeadFirst[] = {0x81, 0x9F, 0xE0, 0xFC};

// The answer when there is no lead-byte table or the table gives none. Groups 0x14 to 0x17 count
// any byte as a lead, even one below 0x80; groups outside 0x10 to 0x17 have no leads.
bool builtinLead(uint8_t b, uint32_t group) {
    if (group >= 0x14 && group <= 0x17)
        return true;
    if (group == 0x10)
        return (b >= kBuiltinLeadFirst[0] && b <= kBuiltinLeadFirst[1]) ||
               (b >= kBuiltinLeadFirst[2] && b <= kBuiltinLeadFirst[3]);
    if (group >= 0x11 && group <= 0x13)
        return b >= 0x81 && b <= 0xFE;
    return false;
}

// Size of a computed record's operand. 0 marks a storage code the code doesn't know, and
// sectionValid refuses such a record, so compute is not run with a missing operand there.
size_t operandSize(uint8_t storage) {
    switch (storage) {
    case 1:
        return 1;
    case 0x82:
        return 2;
    case 0x84:
        return 4;
    default:
        return 0;
    }
}

// Little-endian read. n must be at most 4, as a larger shift would pass the width of v; n of 0
// gives 0.
uint32_t readValue(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Sorted lists whose key-size byte has bit 0x80 hold unit-string keys: a
// field of (size & 0x7F) bytes with the units little-endian, zero-padded,
// and the value behind it.
bool isStringKeyed(const uint8_t* r) {
    return r[8] & 0x80;
}
// Numeric keys are at most four bytes wide, so a size byte of 0, or of 4 up to 0x7F, means 4. For
// unit strings the result is still in bytes, and callers halve it to get units.
size_t keySize(const uint8_t* r) {
    if (isStringKeyed(r))
        return r[8] & 0x7F;
    return (r[8] == 0 || r[8] >= 4) ? 4 : r[8];
}

// Unit strings compared as numbers up to the first difference or a zero
// unit; a string ends early at its field's end.
int compareUnits(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
    // na and nb count units, not bytes. The loop needs no bound: past both fields x and y are both
    // 0, which ends it. So 0041 0301 0000 in a three-unit field equals a two-unit run 0041 0301.
    for (size_t i = 0;; ++i) {
        uint16_t x = i < na ? rd16(a + 2 * i) : 0;
        uint16_t y = i < nb ? rd16(b + 2 * i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

// Walks one section from its header and checks each record's bounds before reading its fields. A
// first offset of 0 is a valid empty section, which lookup treats as "nothing found".
bool sectionValid(const uint8_t* t, size_t size, size_t sec) {
    if (sec + 4 > size)
        return false;
    size_t first = rd16(t + sec + 2);
    if (first == 0)
        return true;
    size_t rec = sec + first;
    // The distance to the next record is unsigned and not 0 here, so the walk moves only forward
    // and runs into the size check; the step cap bounds it as well.
    for (size_t steps = 0; steps <= size / 2; ++steps) {
        if (rec + 8 > size)
            return false;
        const uint8_t* r = t + rec;
        uint8_t kind = r[0];
        // The low five bits are the width, so a value has at most 31 bytes. emit's 32-byte buffer
        // relies on this.
        size_t width = r[1] & 0x1F;
        size_t data = rec + rd16(r + 4);
        switch (kind) {
        case 0:
        case 2:
        case 3: {
            // A computed record also has its operation at byte 16, so it needs 17 bytes where the
            // other ranges need 16.
            if (rec + (kind == 3 ? 17 : 16) > size)
                return false;
            // Held in 64 bits because a range from 0 to 0xFFFFFFFF has 2^32 keys, a count that
            // would wrap to 0 in 32 bits and pass the size test.
            uint64_t lo = rd32(r + 8), hi = rd32(r + 12);
            if (lo > hi)
                return false;
            // A dense range stores one value per key: 0x20 to 0x7E with width 2 needs 95 * 2 = 190
            // bytes. The other two kinds store a single value or operand.
            uint64_t bytes = kind == 0   ? (hi - lo + 1) * width
                             : kind == 2 ? width
                                         : operandSize(r[1]);
            if (kind == 3 && (bytes == 0 || r[16] > 15))
                return false;
            if (data + bytes > size)
                return false;
            break;
        }
        case 1: {
            if (rec + 10 > size)
                return false;
            size_t count = rd16(r + 6);
            bool strings = isStringKeyed(r);
            size_t ks = keySize(r);
            size_t es = r[9];
            // Unit-string keys start at three units (6 bytes), because readKey packs one or two
            // units into a number and such a key is not compared with string lists.
            if (strings && (ks < 6 || ks % 2))
                return false;
            // Each entry must hold its key and the value right behind it; it may be longer, and
            // the search steps by the entry size.
            if (es < ks + width || data + count * es > size)
                return false;
            for (size_t i = 1; i < count; ++i) {
                const uint8_t* a = t + data + (i - 1) * es;
                // memcmp gives numeric order here because lookup reads list keys with the first
                // byte highest. Equal neighbours are refused too, so a key has at most one entry
                // in a list.
                int order =
                    strings ? compareUnits(a, ks / 2, a + es, ks / 2) : std::memcmp(a, a + es, ks);
                if (order >= 0)
                    return false; // binary search needs ascending keys
            }
            break;
        }
        case 4:
            break;
        default:
            return false;
        }
        size_t next = rd16(r + 2);
        if (next == 0)
            return true;
        rec += next;
    }
    return false;
}

// Writes a value through the output kind; returns the bytes written or
// needed (when more than `room`).
uint32_t emit(uint8_t outKind, uint8_t width, const uint8_t* v, uint8_t* out, uint32_t room,
              uint32_t group, bool& tooSmall) {
    // No case writes more than 31 bytes: the character cases put out at most as many bytes as they
    // take from v, and the fixed-size ones are cut to five bits.
    uint8_t tmp[32];
    uint32_t len = 0;
    size_t n = width & 0x1F;
    // Output kind 0x24 takes its form from the value's own width, so a width of 2 goes to case 2
    // and a width of 4 to case 4.
    uint8_t kind = outKind == 0x24 ? uint8_t(n) : outKind;
    switch (kind) {
    case 1:
        // Drops zero bytes wherever they stand, so 00 41 is written as the single byte 41 and an
        // all-zero value has length 0.
        for (size_t i = 0; i < n; ++i)
            if (v[i])
                tmp[len++] = v[i];
        break;
    case 0x25:
        // Copies up to the first zero byte. An empty value returns length 0 but still puts a zero
        // byte in out, so the caller finds an empty string there.
        for (size_t i = 0; i < n && v[i]; ++i)
            tmp[len++] = v[i];
        tmp[len] = 0; // room for the "empty" zero byte is the section's minimum
        if (len == 0 && room > 0)
            out[0] = 0;
        break;
    case 0x43:
    case 0x44:
    case 0x45: {
        // Kinds 0x43, 0x44 and 0x45 write up to one, two and three characters. Each is stored
        // either as a bare text byte or as a group prefix with one byte, or two for groups 0x10 to
        // 0x17, and zero bytes between characters are skipped.
        size_t i = 0;
        for (int c = 0; c < kind - 0x42 && i < n; ++c) {
            while (i < n && v[i] == 0)
                ++i;
            if (i >= n)
                break;
            uint8_t b = v[i];
            if (isTextByte(b)) {
                tmp[len++] = b;
                ++i;
                continue;
            }
            bool dbcs = b >= 0x10 && b <= 0x17;
            size_t clen = dbcs ? 3 : 2;
            // A character cut off by the end of the value is left out, and the output stops before
            // it.
            if (i + clen > n)
                break;
            const uint8_t* ch = v + i;
            i += clen;
            // The prefix can be dropped only if the character belongs to the group of the output;
            // otherwise it is copied with its prefix.
            if (b != group) {
                std::memcpy(tmp + len, ch, clen);
                len += uint32_t(clen);
            } else if (!dbcs) {
                // With group 1, 01 E9 becomes E9. A second byte below 0x80 keeps the prefix, since
                // bare it would be read as plain text or as another prefix.
                if (ch[1] >= 0x80) {
                    tmp[len++] = ch[1];
                } else {
                    tmp[len++] = ch[0];
                    tmp[len++] = ch[1];
                }
            } else if (ch[1] < 0x20) {
                // A one-byte character of a double-byte group.
                if (ch[2] >= 0x80) {
                    tmp[len++] = ch[2];
                } else {
                    // A low byte keeps the doubled prefix for the same reason: in group 0x10, 10
                    // 10 C1 becomes C1 but 10 10 5C stays whole.
                    tmp[len++] = b;
                    tmp[len++] = b;
                    tmp[len++] = ch[2];
                }
            } else if (isTextByte(ch[1])) {
                // An ordinary double-byte character loses its prefix: 10 83 41 becomes 83 41 when
                // the group is 0x10.
                tmp[len++] = ch[1];
                tmp[len++] = ch[2];
            } else {
                std::memcpy(tmp + len, ch, 3);
                len += 3;
            }
        }
        break;
    }
    case 0x81:
        std::memcpy(tmp, v, n);
        len = uint32_t(n);
        break;
    case 0x82:
    case 2:
        // Cut or zero-padded to exactly two bytes, whatever the stored width.
        tmp[0] = n > 0 ? v[0] : 0;
        tmp[1] = n > 1 ? v[1] : 0;
        len = 2;
        break;
    case 0x84:
    case 4:
        // Width byte 0xA2 is a two-byte value that belongs in the upper half: 34 12 becomes 00 00
        // 34 12, which is 0x12340000 as a little-endian number.
        if (width == 0xA2) {
            tmp[0] = tmp[1] = 0;
            tmp[2] = v[0];
            tmp[3] = v[1];
        } else {
            for (size_t i = 0; i < 4; ++i)
                tmp[i] = i < n ? v[i] : 0;
        }
        len = 4;
        break;
    default: {
        // Other kinds carry their output size in the low five bits; shorter values are padded with
        // zeros at the end.
        size_t k = kind & 0x1F;
        for (size_t i = 0; i < k; ++i)
            tmp[i] = i < n ? v[i] : 0;
        len = uint32_t(k);
        break;
    }
    }
    // The value is built in tmp first, so nothing is written to out when it doesn't fit, and the
    // caller learns the size it needs.
    if (len > room) {
        tooSmall = true;
        return len;
    }
    std::memcpy(out, tmp, len);
    return len;
}

// Applies a computed record's operation to the key, with f as its operand. Arithmetic is unsigned
// 32-bit and wraps. sectionValid lets through operations 0 to 15; 0 and 12 fall to the default and
// return the key unchanged.
uint32_t compute(uint32_t key, uint8_t op, uint32_t f) {
    switch (op) {
    case 1:
        // A high byte that isn't text is a group prefix and is dropped: 0x8341 gives 0x83410000,
        // while 0x0141 gives 0x00410000.
        return isTextByte(uint8_t(key >> 8)) ? (key & 0xFFFF) << 16 : (key & 0xFF) << 16;
    case 2:
        return key + f;
    case 3:
        return key - f;
    case 4:
        return key * f;
    case 5:
        // An operand of 0 gives 0 instead of dividing by it.
        return f ? key / f : 0;
    case 6:
        // A shift by 32 or more is undefined for a 32-bit value, so it gives 0 here.
        return f > 31 ? 0 : key << f;
    case 7:
        return f > 31 ? 0 : key >> f;
    case 8:
        return key & f;
    case 9:
        return key | f;
    case 10:
        // Puts group f in front. A one-byte key gets it twice, the form readKey builds for such
        // characters: with f 0x10, 0x41 becomes 0x101041 and 0x8341 becomes 0x108341.
        if ((key & 0xFF00) == 0)
            key |= f << 8;
        return key | f << 16;
    case 11:
        return ((key >> 8) & 0xFF) > 0x20 ? key & 0xFFFF : key & 0xFF;
    case 13:
        return (f << 24) + ((key & 0xFFFF) << 8);
    case 14:
        return (key << 16) + f;
    case 15:
        return (key << 16) - f;
    default:
        return key;
    }
}

// The kana that take a voiced or semi-voiced mark.
bool joinsKanaMark(uint16_t a, uint16_t b) {
    // Half-width kana pair only with the half-width marks and full-width kana only with the
    // full-width ones; a mixed pair stays two characters.
    if (a >= 0xFF66 && a <= 0xFF9D)
        return b == 0xFF9E || b == 0xFF9F;
    if ((a >= 0x3041 && a <= 0x3093) || (a >= 0x30A1 && a <= 0x30F6))
        return b == 0x309B || b == 0x309C;
    return false;
}

// Declared early because the calls form a loop: readKey uses lookupUnit to test for combining
// marks, and lookupUnit goes through lookup back to readKey. The internal set 0xFFFD ends it, as
// its key reader looks nothing up.
uint32_t lookupUnit(const uint8_t* table, const uint8_t* unit, const uint8_t* end);

// A voiced or semi-voiced mark may follow these kana of group 0x10 (the
// half-width katakana, hiragana and katakana of code page 932).
bool joinsVoicedMark(uint32_t key) {
    // Keys hold the group in bits 16 to 23, and a one-byte character has it twice, hence 0x1010A6
    // for byte A6.
    return (key >= 0x1010A6 && key <= 0x1010DD) || (key >= 0x10829F && key <= 0x1082F1) ||
           (key >= 0x108340 && key <= 0x108396);
}

// The group-0x10 mark at p (bare when the default group is 0x10, else
// behind its prefix): its bytes and how many source bytes it takes.
bool voicedMarkAt(const uint8_t* p, const uint8_t* end, uint32_t defaultGroup, uint32_t& mark,
                  uint32_t& width, uint32_t& span) {
    // Accepts 10 10 DE (span 3), 10 81 4A (span 3) and, if the default group is 0x10, bare DE
    // (span 1) or 81 4A (span 2). mark, width and span are set only on success.
    uint32_t i = 0;
    if (at(p, 0, end) == 0x10) {
        i = at(p, 1, end) == 0x10 ? 2 : 1; // a one-byte character carries the prefix twice
    } else if (defaultGroup != 0x10) {
        return false;
    }
    uint8_t a = at(p, i, end), b = at(p, i + 1, end);
    if (a == 0xDE || a == 0xDF) {
        mark = a;
        width = 1;
        span = i + 1;
        return true;
    }
    if (a == 0x81 && (b == 0x4A || b == 0x4B)) {
        mark = 0x8100u | b;
        width = 2;
        span = i + 2;
        return true;
    }
    return false;
}

} // namespace

// Whether t can follow a lead byte in the set. A byte that can't is not
// part of the character: the lead byte stands alone and t keeps its own
// meaning (a line feed or a quote after a damaged lead byte survives).
bool dbcsTrail(uint16_t csid, uint8_t t) {
    if (t < 0x40 || t == 0x7F || t == 0xFF)
        return false;
    // Bytes 0x40 to 0x7E and 0x80 to 0xFE are left at this point; the listed sets narrow them
    // further and all others accept them.
    switch (csid) {
    case 18:
    case 97:
        return t <= 0xFC;
    case 24:
        return (t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || t >= 0x81;
    case 26:
        return t <= 0x7E || t >= 0xA1;
    default:
        return true;
    }
}

namespace {

// Turns the next character into a key by the session's character set. If it can't go on it sets
// stop, and lookup then uses the stop values and ignores the key. stopStatus is written only for
// an overlong run, so the caller must preset it.
Key readKey(const uint8_t* p, const uint8_t* end, int32_t count, const qxSTRSession* s,
            uint32_t flags, uint32_t room, bool& stop, uint32_t& stopLen, uint32_t& stopResult,
            uint32_t& stopStatus) {
    Key k;
    const bool xlate = flags & kLookupXlate;
    const uint16_t csid = s->csid;
    if (uint8_t g = dbcsGroup(csid)) {
        bool lead = VNLINT_is_leadbyte(p, slotTable(s, 2), g) != 0;
        // Double-byte sets need three bytes of room whatever the section's output kind is, and
        // this is checked before the trail byte is read.
        if (room < 3) {
            stop = true;
            stopLen = 3;
            stopResult = lead ? 2 : 1;
            return k;
        }
        // With set 18, 83 0A gives the one-byte key 0x83 with span 1, and the line feed is read as
        // the next character.
        if (lead && dbcsTrail(csid, at(p, 1, end))) {
            k.value = uint32_t(p[0]) << 8 | at(p, 1, end);
            k.width = 2;
            k.span = 2;
        } else {
            k.value = p[0];
            k.width = 1;
            k.span = 1;
        }
        return k;
    }
    switch (csid) {
    case QXSTR_CSID_UCS2: {
        // Runs are gathered only with a marks table and a count other than 1; otherwise the code
        // below joins at most two units.
        const uint8_t* marks = slotTable(s, 3);
        if (marks && count != 1) {
            // A base and its combining marks make one key.
            size_t n = 1;
            // Starts behind the base, which is not tested itself. A zero unit, also what unitAt
            // returns past `end`, stops the run before the marks table is asked.
            while (n < kMaxCombiningRun && unitAt(p, n, end) != 0 &&
                   lookupUnit(marks, p + 2 * n, end) != 0)
                ++n;
            if (n == kMaxCombiningRun) {
                stop = true;
                stopLen = 2;
                stopResult = 0;
                stopStatus = kStatusNotFound;
                return k;
            }
            k.span = uint32_t(2 * n);
            k.width = k.span;
            if (n == 1) {
                k.value = unitAt(p, 0, end);
            } else if (n == 2) {
                // Two units still fit a number, base on top: 0041 0301 becomes 0x00410301 with
                // width 4, so ranges and numeric lists can match it.
                k.value = uint32_t(unitAt(p, 0, end)) << 16 | unitAt(p, 1, end);
                k.status = kStatusJoined;
            } else {
                // Points into the caller's source rather than at a copy, so it holds only while
                // that source does.
                k.units = p;
                k.status = kStatusJoined;
            }
            return k;
        }
        uint16_t u = unitAt(p, 0, end);
        k.value = u;
        k.width = 2;
        k.span = 2;
        // Read even when count is 1, though not used then. With an `end` behind the first unit
        // this gives 0, which is what oneUnit is for.
        uint16_t next = unitAt(p, 1, end);
        // kLookupJoin pairs whatever two units come next. Without it only a kana and its mark are
        // paired, and not in a translation.
        bool join = (flags & kLookupJoin) || (count != 1 && !xlate && joinsKanaMark(u, next));
        if (join && next != 0 && count != 1) {
            k.value = uint32_t(u) << 16 | next;
            k.width = 4;
            k.span = 4;
            k.status = kStatusJoined;
        }
        return k;
    }
    case QXSTR_CSID_VMBCS: {
        // In a translation the low byte of flags names the group of unprefixed bytes, in place of
        // the session's default.
        uint32_t group = xlate ? (flags & 0xFF) : s->defaultGroup;
        uint8_t b = p[0];
        uint32_t i = 1;
        if (isTextByte(b)) {
            // A bare high byte gets the same key as its prefixed form: with group 1, E9 and 01 E9
            // both give 0x01E9. Bytes below 0x80 stay bare.
            k.value = b >= 0x80 ? (group << 8 | b) : b;
        } else {
            group = b;
            b = at(p, 1, end);
            k.value = group << 8 | b;
            // A prefix followed by 0 takes one byte, so the terminator is not consumed with it.
            i = b ? 2 : 1;
        }
        bool dbcsGroup = group >= 0x10 && group <= 0x17;
        if (dbcsGroup && (isTextByte(p[0]) ? b >= 0x80 : true)) {
            // A second byte below 0x20 is the repeated prefix of a one-byte character and counts
            // as a lead too: 10 10 C1 gives 0x1010C1.
            bool lead = VNLINT_is_leadbyte(&b, slotTable(s, 2), group) || (b && b < 0x20);
            uint8_t trail = at(p, i, end);
            if (lead && trail) {
                k.value = (group << 16) | (uint32_t(b) << 8) | trail;
                ++i;
            } else if (b >= 0x80 && isTextByte(p[0])) {
                // A bare high byte that starts no pair gets its group twice: C1 in group 0x10 goes
                // from 0x10C1 to 0x1010C1, the key of its prefixed form.
                k.value |= group << 16;
            }
        }
        k.span = i;
        k.width = k.value > 0xFFFF ? 3 : (k.value > 0xFF ? 2 : 1);
        uint32_t mark, markWidth, markSpan;
        // Key 0x10834A followed by DE becomes 0x834ADE with width 3; followed by 81 4A it becomes
        // 0x834A814A with width 4.
        if (count != 1 && !xlate && !(flags & kLookupJoin) && joinsVoicedMark(k.value) &&
            voicedMarkAt(p + i, end, s->defaultGroup, mark, markWidth, markSpan)) {
            // Keys stay 32 bits: a two-byte mark pushes the group out of the top.
            k.value = markWidth == 1 ? (k.value & 0xFFFF) << 8 | mark : k.value << 16 | mark;
            k.width = markWidth == 1 ? 3 : 4;
            k.span = i + markSpan;
            k.status = kStatusJoined;
            return k;
        }
        if ((flags & kLookupJoin) && count != 1) {
            uint8_t c = at(p, i, end);
            // The second character is added as group and byte when it is prefixed or high, and as
            // one byte when it is plain text: with group 1, E9 61 gives 0x01E961. At a zero byte
            // nothing is added to the value.
            if (c && (!isTextByte(c) || c >= 0x80)) {
                uint8_t d = isTextByte(c) ? c : at(p, i + 1, end);
                uint32_t g2 = isTextByte(c) ? group : c;
                k.value = (k.value << 16) | (g2 << 8) | d;
                k.span = i + (isTextByte(c) ? 1 : 2);
            } else if (c) {
                k.value = (k.value << 8) | c;
                k.span = i + 1;
            }
            k.width = 4;
            k.status = kStatusJoined;
        }
        return k;
    }
    case 3302: {
        if (room < 4) {
            stop = true;
            stopLen = 4;
            stopResult = 4;
            return k;
        }
        // Takes two to four bytes, first one highest. A nonzero fourth byte brings in the third
        // even if that is 0: 41 42 00 43 gives 0x41420043 with span 4.
        uint8_t b2 = at(p, 2, end), b3 = at(p, 3, end);
        k.value = uint32_t(p[0]) << 8 | at(p, 1, end);
        k.span = 2;
        if (b2 || b3) {
            k.value = k.value << 8 | b2;
            k.span = 3;
        }
        if (b3) {
            k.value = k.value << 8 | b3;
            k.span = 4;
        }
        k.width = k.span;
        k.status = kStatusFoundInternal;
        return k;
    }
    case 0xFFFC:
        // Key form for leadByteLookup: the group from flags above the byte, so byte 83 in group
        // 0x10 gives 0x1083.
        k.value = (flags & 0xFF) << 8 | p[0];
        k.width = 2;
        k.span = 1;
        k.status = kStatusFoundInternal;
        return k;
    case 0xFFFD:
        k.value = unitAt(p, 0, end);
        k.width = 2;
        // Used by lookupUnit, whose caller steps through the units itself, so the cursor is not
        // moved.
        k.span = 0;
        k.status = kStatusFoundInternal;
        return k;
    default:
        k.value = p[0];
        k.width = 1;
        k.span = 1;
        return k;
    }
}

} // namespace

// In the prefixed character set the other bytes below 0x20 are group prefixes, and 0 ends a
// string. readKey, emit and VNLINT_char_len all split characters by this test.
bool isTextByte(uint8_t b) {
    return b >= 0x20 || b == 9 || b == 10 || b == 13;
}

bool validateTable(const uint8_t* t, size_t size) {
    if (size < kTableHeaderSize || !hasSignature(t))
        return false;
    if (tableClass(t) == 1) {
        if (!sectionValid(t, size, 148))
            return false;
        // Must follow the check at 148: that one has shown the table has at least 152 bytes, so
        // the offset stored at 144 can be read.
        if (!sectionValid(t, size, rd32(t + 144)))
            return false;
    } else if (!sectionValid(t, size, 108)) {
        return false;
    }
    if (rd16(t + 104) == 0xFFFF) {
        // An external converter: the walk to its description record must end
        // there, with both names inside the table.
        size_t sec = tableClass(t) == 1 ? 148 : 108;
        size_t rec = sec + rd16(t + sec + 2);
        for (size_t steps = 0;; ++steps) {
            if (steps > size / 2 || rec + 8 > size || rd16(t + sec + 2) == 0)
                return false;
            if (t[rec] == 4)
                break;
            size_t next = rd16(t + rec + 2);
            if (next == 0)
                return false;
            rec += next;
        }
        // With at least 53 bytes from rec, the first name's 32-byte field is in bounds and the
        // length given to the second memchr is at least 1 and can't wrap.
        if (rec + 53 > size || !std::memchr(t + rec + 20, 0, 32) ||
            !std::memchr(t + rec + 52, 0, size - rec - 52))
            return false;
    }
    return true;
}

// The bounded form: `end` (may be null) is where the source stops.
uint32_t lookup(const uint8_t** cursor, int32_t count, const uint8_t* table, uint8_t* out,
                uint32_t* length, uint32_t* status, const qxSTRSession* s, uint32_t flags,
                const uint8_t* end) {
    // On entry *length is the room in out; on return it is normally the bytes written, or the
    // bytes needed when the status is kStatusRoom. The cursor moves only when a character is
    // taken, so a caller short of room can retry from the same place.
    const uint8_t* p = *cursor;
    const uint32_t room = *length;
    bool stop = false;
    uint32_t stopLen = 0, stopResult = 0, stopStatus = kStatusRoom;
    Key k = readKey(p, end, count, s, flags, room, stop, stopLen, stopResult, stopStatus);
    if (stop) {
        if (stopStatus == kStatusNotFound) {
            // Too many combining marks: an empty character, nothing consumed.
            if (room < stopLen) {
                *status = kStatusRoom;
            } else {
                std::memset(out, 0, stopLen);
                *status = kStatusNotFound;
            }
        } else {
            *status = stopStatus;
        }
        *length = stopLen;
        return stopResult;
    }
    const bool xlate = flags & kLookupXlate;
    const uint32_t group = xlate ? (flags & 0xFF) : s->defaultGroup;
    const uint8_t* sec;
    // A class 1 table holds both directions. A source in the table's first character set uses the
    // section at 148, and one in the other set uses the section whose offset is at 144.
    if (xlate && tableClass(table) == 1)
        sec = table + (s->csid == tableCsid(table) ? 148 : rd32(table + 144));
    else
        sec = table + 108;
    const uint8_t outKind = sec[0];
    // The low five bits of the output kind are the least room the section accepts, checked before
    // the search even if the value would be shorter: 0x82 asks for 2 bytes, 0x45 for 5.
    if (room < uint32_t(outKind & 0x1F)) {
        *status = kStatusRoom;
        *length = outKind & 0x1F;
        return k.span;
    }

    bool found = false, tooSmall = false;
    uint32_t len = 0;
    if (uint16_t first = rd16(sec + 2)) {
        // Records are tried in table order and the first match wins, so an earlier record can
        // override part of a later, wider range.
        for (const uint8_t* r = sec + first;; r += rd16(r + 2)) {
            const uint8_t kind = r[0];
            const uint8_t width = r[1];
            const uint8_t* data = r + rd16(r + 4);
            if (kind == 0 || kind == 2 || kind == 3) {
                uint32_t lo = rd32(r + 8), hi = rd32(r + 12);
                // The width test matters: a run of three or more units has value 0 and would
                // otherwise match a range that starts at 0.
                if (k.width <= 4 && k.value >= lo && k.value <= hi) {
                    found = true;
                    if (kind == 0) {
                        // For a range starting at 0x20 with width 2, key 0x41 reads its value 33 *
                        // 2 = 66 bytes into the data.
                        len = emit(outKind, width, data + size_t(k.value - lo) * (width & 0x1F),
                                   out, room, group, tooSmall);
                    } else if (kind == 2) {
                        len = emit(outKind, width, data, out, room, group, tooSmall);
                    } else {
                        uint32_t f = readValue(data, operandSize(width));
                        uint32_t v = compute(k.value, r[16], f);
                        uint8_t bytes[4];
                        // Two-byte outputs keep the low 16 bits of the result.
                        if (outKind == 0x24 || outKind == 0x82) {
                            wr16(bytes, v);
                            len = emit(0x82, 2, bytes, out, room, group, tooSmall);
                        } else if (outKind == 0x84) {
                            wr32(bytes, v);
                            len = emit(0x84, 4, bytes, out, room, group, tooSmall);
                        } else {
                            // Other output kinds get the result with its highest byte first, the
                            // order of characters in text.
                            for (int i = 0; i < 4; ++i)
                                bytes[i] = uint8_t(v >> (24 - 8 * i));
                            // Operation 11 goes out through kind 1, which drops the leading zeros:
                            // key 0x1041 gives 00 00 00 41 and is written as 41, key 0x8341 as 83
                            // 41.
                            len = emit(r[16] == 11 ? 1 : outKind, 4, bytes, out, room, group,
                                       tooSmall);
                        }
                    }
                }
            } else if (kind == 1 && (k.width > 4) == isStringKeyed(r)) {
                size_t n = rd16(r + 6);
                size_t ks = keySize(r);
                size_t es = r[9];
                // hi is one past the last candidate, so an empty list skips the loop.
                size_t lo = 0, hi = n;
                while (lo < hi) {
                    size_t mid = (lo + hi) / 2;
                    const uint8_t* e = data + mid * es;
                    int order;
                    if (k.width > 4) {
                        order = compareUnits(e, ks / 2, k.units, k.width / 2);
                    } else {
                        // List keys are stored first byte highest, the way readKey packs them,
                        // unlike the little-endian values.
                        uint32_t ek = 0;
                        for (size_t i = 0; i < ks; ++i)
                            ek = ek << 8 | e[i];
                        // Compared rather than subtracted, because the difference of two unsigned
                        // 32-bit keys can have the wrong sign as an int.
                        order = ek == k.value ? 0 : (ek < k.value ? -1 : 1);
                    }
                    if (order == 0) {
                        found = true;
                        len = emit(outKind, width, e + ks, out, room, group, tooSmall);
                        break;
                    }
                    if (order < 0)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
            } else if (kind > 4) {
                *status = kStatusInvalid;
                *length = 0;
                return 0;
            }
            if (found || rd16(r + 2) == 0)
                break;
        }
    }
    // The value exists but doesn't fit. This has to come before the tests below, which read out,
    // where nothing was written.
    if (found && tooSmall) {
        *status = kStatusRoom;
        *length = len;
        return k.span;
    }
    if (found && xlate) {
        // In a translation an empty value counts as no match and leads to the section's action.
        // Kind 0x24 needs two zero bytes for that, since a unit such as 0x0100 has a zero low
        // byte.
        bool empty =
            len == 0 || (outKind == 0x24 ? (len < 2 || (out[0] == 0 && out[1] == 0)) : out[0] == 0);
        if (empty)
            found = false;
    }
    if (found) {
        *cursor = p + k.span;
        *length = len;
        *status = k.status;
        return k.span;
    }

    // Not found: the section's action.
    auto put = [&](const uint8_t* bytes, uint32_t n, uint32_t reported) {
        // Writes n bytes but tells the caller `reported`; actions 2 and 3 store two bytes and
        // report 1. A replacement counts as found and moves the cursor.
        if (n > room) {
            *status = kStatusRoom;
            *length = n;
            return false;
        }
        std::memcpy(out, bytes, n);
        *length = reported;
        *cursor = p + k.span;
        *status = kStatusFound;
        return true;
    };
    const uint8_t zeros[4] = {0, 0, 0, 0};
    switch (sec[1]) {
    case 1:
        // The source character is copied unchanged.
        put(p, k.span, k.span);
        break;
    case 2: {
        const uint8_t v[2] = {0, 0};
        put(v, 2, 1);
        break;
    }
    case 3: {
        uint8_t v[2];
        wr16(v, 1);
        put(v, 2, 1);
        break;
    }
    case 4:
        put(zeros, 1, 1);
        break;
    case 5:
        put(zeros, 2, 2);
        break;
    case 6:
        put(zeros, 4, 4);
        break;
    case 7: {
        // Packs the key into a marked four-byte value: 0x0A gives 0x00000AFF, 0x41 gives
        // 0xFF0041FF and 0x108341 gives 0xFF108341. The cursor moves past the character although
        // the status is kStatusNotFound.
        uint32_t v = k.value < 0x10000
                         ? (k.value > 31 ? (k.value << 8) | 0xFF0000FFu : (k.value << 8) + 255)
                         : k.value | 0xFF000000u;
        uint8_t b[4];
        wr32(b, v);
        if (room < 4) {
            *status = kStatusRoom;
            *length = 4;
        } else {
            std::memcpy(out, b, 4);
            *cursor = p + k.span;
            *status = kStatusNotFound;
        }
        break;
    }
    default:
        *status = kStatusNotFound;
        *length = 0;
        break;
    }
    // The span is returned even when nothing matched or room was short, so the caller can step
    // over a character the cursor still points at.
    return k.span;
}

namespace {

// The value of the unit at `unit` in a UCS-2 table, 0 when it has none.
uint32_t lookupUnit(const uint8_t* table, const uint8_t* unit, const uint8_t* end) {
    // A blank session with the internal set keeps the unit from being joined with its neighbours,
    // and the local cursor leaves the caller's position alone.
    qxSTRSession internal{};
    internal.csid = 0xFFFD;
    const uint8_t* p = unit;
    uint8_t out[4] = {0, 0, 0, 0};
    uint32_t len = sizeof out, status = 0;
    lookup(&p, 1, table, out, &len, &status, &internal, 0, end);
    if (status > kStatusJoined)
        return 0;
    return readValue(out, std::min<uint32_t>(len, 4));
}

} // namespace

} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t VNLINT_lookup(const uint8_t** cursor, int32_t count, const uint8_t* table,
                                    uint8_t* out, uint32_t* length, uint32_t* status,
                                    const qxSTRSession* session, uint32_t flags) {
    // No end is known here, so the bytes a key reader looks ahead at must be readable; a UCS-2
    // lookup reads one unit more even when count is 1.
    return lookup(cursor, count, table, out, length, status, session, flags, nullptr);
}

namespace strlib {
namespace {

uint32_t leadByteLookup(uint8_t byte, const uint8_t* table, uint32_t group) {
    qxSTRSession internal{};
    internal.csid = 0xFFFC;
    const uint8_t* p = &byte;
    uint8_t out[4] = {0, 0, 0, 0};
    uint32_t len = sizeof out, status = 0;
    lookup(&p, 1, table, out, &len, &status, &internal, group & 0xFF, &byte + 1);
    // A table without an answer for the byte falls back to the built-in ranges, so a sparse table
    // needs to list only its exceptions.
    if (status > kStatusJoined)
        return builtinLead(byte, group) ? 1 : 0;
    return len >= 2 ? rd16(out) : out[0];
}

// The answers for every byte of a few recent (table, group) pairs, per
// thread: the test runs once per byte of text in every string operation.
// A new generation (tables unmapped) empties every thread's cache.
std::atomic<uint32_t> g_leadGeneration{1};
struct LeadCache {
    struct Entry {
        // A fresh entry can't match, since a null table is answered before the cache is searched.
        const uint8_t* table = nullptr;
        uint32_t group = 0;
        uint32_t generation = 0;
        // Not initialised; it is read only after the entry's table, group and generation have
        // matched, and these are set once it is filled.
        uint16_t value[256];
    } entries[4];
    unsigned next = 0;
};
thread_local LeadCache t_leads;

} // namespace

void forgetLeadBytes() {
    // Entries are keyed by table address, and a new table may be mapped where an old one was;
    // without the new number, old answers would be given for it. Relaxed order covers the counter
    // alone and does not order the unmapping against lookups in other threads.
    g_leadGeneration.fetch_add(1, std::memory_order_relaxed);
}

} // namespace strlib

QXSTR_EXPORT uint32_t VNLINT_is_leadbyte(const uint8_t* byte, const uint8_t* table,
                                         uint32_t group) {
    if (!byte || *byte == 0)
        return 0;
    if (!table)
        return builtinLead(*byte, group) ? 1 : 0;
    // Read once, before the fill. If the number changes while the entry is being filled, the entry
    // keeps the old one and is not used again.
    const uint32_t generation = g_leadGeneration.load(std::memory_order_relaxed);
    LeadCache& c = t_leads;
    for (const LeadCache::Entry& e : c.entries)
        if (e.table == table && e.group == group && e.generation == generation)
            return e.value[*byte];
    // The four entries are replaced in turn. A miss costs up to 255 table lookups, so a thread
    // that cycles through more than four pairs refills again and again.
    LeadCache::Entry& e = c.entries[c.next++ % 4];
    for (int b = 0; b < 256; ++b)
        e.value[b] = uint16_t(b ? leadByteLookup(uint8_t(b), table, group) : 0);
    e.table = table;
    e.group = group;
    e.generation = generation;
    return e.value[*byte];
}

// Length in bytes judged from the first byte, with the lead-byte test for bare double-byte text;
// the bytes behind it are not checked. 0 means the end of the string.
QXSTR_EXPORT uint32_t VNLINT_char_len(const qxSTRSession* s, const uint8_t* p) {
    uint8_t b = *p;
    if (b == 0)
        return 0;
    if (isTextByte(b) && b < 0x80)
        return 1;
    if (b >= 0x10 && b <= 0x17)
        return 3;
    if (b < 0x20)
        return 2;
    // Without a session the group is 0, so an unprefixed high byte counts as one.
    uint8_t g = s ? s->defaultGroup : 0;
    if (g >= 0x10 && g <= 0x17 && VNLINT_is_leadbyte(p, s ? slotTable(s, 2) : nullptr, g))
        return 2;
    return 1;
}

namespace {

// Shared check of the getters below: a null table and one without a signature give the same error,
// and 0 means the table can be read.
uint32_t accessor(const uint8_t* t) {
    return t && hasSignature(t) ? 0 : QXSTR_E_NO_SIGNATURE;
}

} // namespace

QXSTR_EXPORT uint32_t VNL_get_table_charset(const uint8_t* t, uint16_t* out) {
    if (uint32_t e = accessor(t))
        return e;
    *out = tableCsid(t);
    return 0;
}
QXSTR_EXPORT uint32_t VNL_get_table_class(const uint8_t* t, uint16_t* out) {
    if (uint32_t e = accessor(t))
        return e;
    *out = tableClass(t);
    return 0;
}
QXSTR_EXPORT uint32_t VNL_get_table_version(const uint8_t* t, uint16_t* out) {
    if (uint32_t e = accessor(t))
        return e;
    *out = tableVersion(t);
    return 0;
}
// The text getters return pointers into the table itself, not copies, so the result is valid only
// as long as the table is.
QXSTR_EXPORT uint32_t VNL_get_table_name(const uint8_t* t, const char** out) {
    if (uint32_t e = accessor(t))
        return e;
    *out = reinterpret_cast<const char*>(t + 2);
    return 0;
}
QXSTR_EXPORT uint32_t VNL_get_table_countries(const uint8_t* t, const char** out) {
    if (uint32_t e = accessor(t))
        return e;
    *out = reinterpret_cast<const char*>(t + 40);
    return 0;
}
QXSTR_EXPORT uint32_t VNL_get_table_languages(const uint8_t* t, const char** out) {
    if (uint32_t e = accessor(t))
        return e;
    *out = reinterpret_cast<const char*>(t + 64);
    return 0;
}
QXSTR_EXPORT uint32_t VNL_get_table_xlate_charsets(const uint8_t* t, int32_t* a, int32_t* b) {
    *a = *b = -1;
    if (uint32_t e = accessor(t))
        return e;
    // Only class 1 tables have a second character set. On failure both outputs stay at the -1 set
    // above.
    if (tableClass(t) != 1)
        return QXSTR_E_BAD_TABLE;
    *a = tableCsid(t);
    *b = tableCsid2(t);
    return 0;
}
QXSTR_EXPORT uint32_t VNL_get_table_xlate_names(const uint8_t* t, const char** a, const char** b) {
    *a = *b = nullptr;
    if (uint32_t e = accessor(t))
        return e;
    if (tableClass(t) != 1)
        return QXSTR_E_BAD_TABLE;
    *a = reinterpret_cast<const char*>(t + 2);
    *b = reinterpret_cast<const char*>(t + 108);
    return 0;
}

namespace {

// The end of the one UCS-2 unit a single-character lookup may read: the
// caller's pointer may be to that unit alone.
const uint8_t* oneUnit(const qxSTRSession* s, const uint8_t* p) {
    // With `end` behind the first unit the next one reads as 0, so nothing is joined. Other
    // character sets get null, since their characters vary in length.
    return s->csid == QXSTR_CSID_UCS2 ? p + 2 : nullptr;
}

} // namespace

QXSTR_EXPORT uint32_t qxSTRIGetProps(const qxSTRSession* s, const void* ch) {
    const uint8_t* table = s ? slotTable(s, 13) : nullptr;
    if (!table || !ch)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(ch);
    uint8_t out[4] = {0, 0, 0, 0};
    uint32_t len = 2, status = 0;
    lookup(&p, 1, table, out, &len, &status, s, 0, oneUnit(s, p));
    if (status > kStatusJoined)
        return 0;
    // A one-byte result is taken alone; otherwise the two bytes are read as one number.
    return len == 1 ? out[0] : rd16(out);
}

QXSTR_EXPORT uint32_t qxSTRIToXTableLookup(const qxSTRSession* s, const void* ch,
                                           const uint8_t* table) {
    const uint8_t* p = static_cast<const uint8_t*>(ch);
    // The character's own value is the answer whenever the table is missing or has no value for
    // it.
    uint32_t self = s->csid == QXSTR_CSID_UCS2 ? unitAt(p, 0, nullptr) : p[0];
    if (!table)
        return self;
    uint8_t out[4] = {0, 0, 0, 0};
    uint32_t len = 2, status = 0;
    lookup(&p, 1, table, out, &len, &status, s, 0, oneUnit(s, p));
    if (status > kStatusJoined || len == 0)
        return self;
    uint32_t v = len == 1 ? out[0] : rd16(out);
    // Outside UCS-2 the result is cut to one byte.
    return s->csid == QXSTR_CSID_UCS2 ? v : (v & 0xFF);
}

QXSTR_EXPORT uint32_t qxSTRIStripAccLookup(const qxSTRSession* s, const void* ch) {
    const uint8_t* p = static_cast<const uint8_t*>(ch);
    bool ucs2 = s->csid == QXSTR_CSID_UCS2;
    uint32_t self = ucs2 ? unitAt(p, 0, nullptr) : p[0];
    const uint8_t* table = slotTable(s, 15);
    if (!table)
        return self;
    uint8_t out[4] = {0, 0, 0, 0};
    // Sets other than UCS-2 get three bytes because readKey refuses a double-byte set with less
    // room.
    uint32_t len = ucs2 ? 2 : 3, status = 0;
    lookup(&p, 1, table, out, &len, &status, s, 0, oneUnit(s, p));
    if (status > kStatusJoined || len == 0)
        return self;
    return len == 1 ? out[0] : rd16(out);
}

QXSTR_EXPORT uint32_t qxSTRIXlateChar(const qxSTRSession* target, const qxSTRSession* source,
                                      const void* ch) {
    const uint8_t* table = slotTable(source, 1);
    if (!table)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(ch);
    uint8_t out[26] = {};
    uint32_t len = sizeof out, status = 0;
    // The source's default group goes in through flags, because a translation takes the group of
    // bare bytes from there.
    lookup(&p, 1, table, out, &len, &status, source, kLookupXlate | source->defaultGroup, nullptr);
    // A character with no translation gives 0, while any other failed status gives an error code.
    if (status == kStatusNotFound)
        return 0;
    if (status > kStatusJoined)
        return QXSTR_E_BAD_TABLE;
    if (target->csid == QXSTR_CSID_UCS2)
        return len >= 2 ? rd16(out) : out[0];
    // For targets other than UCS-2 only the first byte of the translation is returned.
    return out[0];
}
