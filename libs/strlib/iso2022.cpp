// ISO 2022 escapes, shifts and single shifts met by the character-counted
// conversion engine.
//
// Designations (ESC with an intermediate and a final byte) record a set in
// the source session's ISO 2022 state and attach the translation table
// between that set and the target's set to the source session; invoking a
// set (SO, SI, the locking shifts) makes its table the target's translation
// table, so that the engine's next lookups read the invoked set. Sets of
// width class 0 or 8 are read in the right-half form the tables use: the
// bytes after a shift get their high bit set (in the engine's own copy of
// the source).
#include "strlib_internal.h"

namespace strlib {
namespace {

enum IsoField { kC0, kC1, kG0, kG1, kG2, kG3, kGL, kGR };
enum : uint32_t { kKeyG0 = 805, kKeyG1 = 806, kKeyG2 = 807, kKeyG3 = 808, kKeyC1 = 810 };

constexpr uint8_t ESC = 0x1B, SO = 0x0E, SI = 0x0F, SS2 = 0x8E, SS3 = 0x8F;

struct IsoSet {
    uint16_t csid;
    uint8_t typeAndWidth; // bits 0-2 set type, bits 3-4 width class
    uint8_t final;
};

// Searched in order; the first entry of a final byte and set type wins.
constexpr IsoSet kIso2022Sets[] = {
    {31, 0, 0x40},   {31, 0, 'A'},    {31, 0, 'B'},    {31, 0, 'G'},     {31, 0, 'H'},
    {31, 0, 'J'},    {31, 0, 'Y'},    {31, 0, 'L'},    {31, 0, 'Z'},     {31, 0, 'K'},
    {31, 0, 0x60},   {31, 0, 'f'},    {31, 0, 'g'},    {31, 0, 'h'},     {31, 0, 'i'},
    {18, 0, 'I'},    {2816, 0, 'u'},  {2816, 0, 'v'},  {32, 1, 'A'},     {33, 1, 'B'},
    {34, 1, 'C'},    {35, 1, 'D'},    {38, 1, 'F'},    {37, 1, 'G'},     {39, 1, 'H'},
    {3298, 1, 'J'},  {36, 1, 'L'},    {40, 1, 'M'},    {3298, 1, 'N'},   {3298, 1, 'R'},
    {27, 2, 'A'},    {3300, 2 | 16, 'B'}, {24, 2 | 8, 'C'}, {3300, 2 | 16, 'D'},
    {26, 2 | 8, 'E'}, {160, 4, 0x40}, {160, 4, 'C'},  {160, 4, 'E'},
};

uint16_t setLookup(uint8_t final, uint8_t type) {
    for (const IsoSet& s : kIso2022Sets)
        if (s.final == final && (s.typeAndWidth & 7) == type)
            return s.csid;
    return 0;
}

uint8_t widthClass(uint16_t csid) {
    if (csid == 0)
        return 16;
    for (const IsoSet& s : kIso2022Sets)
        if (s.csid == csid)
            return s.typeAndWidth & 0x18;
    return 0;
}

// Sets the high bit of the characters after a shift, up to a control
// byte, a single shift or `count` characters (-1: no limit).
void highBitStep(uint8_t* p, int64_t count, uint8_t width) {
    if (width == 16)
        return;
    while (count != 0 && *p >= 0x20 && *p != SS2 && *p != SS3) {
        *p |= 0x80;
        if (width == 8 && p[1] != 0) {
            p[1] |= 0x80;
            p += 2;
        } else {
            p += 1;
        }
        if (count > 0)
            --count;
    }
}

const uint8_t* findTable(const qxSTRSession* source, uint32_t key) {
    void* v = nullptr;
    return attachFind(source, key, &v) == 0 ? static_cast<const uint8_t*>(v) : nullptr;
}

uint32_t retarget(qxSTRSession* target, const uint8_t* table) {
    moduleUnbind(target, 1);
    slot(target, 1) = table;
    return moduleBind(target, table, 1);
}

// Invokes the set of `slotField` through the table under `key`.
uint32_t invoke(qxSTRSession* source, qxSTRSession* target, uint32_t key, int slotField,
                int shiftField, int16_t shift) {
    const uint8_t* table = findTable(source, key);
    if (!table)
        return QXSTR_E_UNKNOWN_CSID;
    source->isoState[shiftField] = shift;
    if (uint32_t e = retarget(target, table))
        return e;
    source->csid = uint16_t(source->isoState[slotField]);
    return 0;
}

// One character of the set under `key`, as a single shift takes it.
uint32_t singleShift(qxSTRSession* source, uint32_t key, int slotField, uint8_t* cursor,
                     uint8_t* dst, uint32_t room, qxSTRXlateStats* st) {
    const uint8_t* table = findTable(source, key);
    if (!table)
        return QXSTR_E_UNKNOWN_CSID;
    const uint16_t csid = source->csid;
    source->csid = uint16_t(source->isoState[slotField]);
    const uint8_t* p = cursor;
    uint8_t out[26] = {};
    uint32_t len = 6, status = kStatusNotFound;
    VNLINT_lookup(&p, 1, table, out, &len, &status, source, source->defaultGroup + 256u);
    source->csid = csid;
    if (status > kStatusJoined || p == cursor)
        return kStatusNotFound;
    len = std::min<uint32_t>(len, sizeof out);
    if (dst)
        std::memcpy(dst, out, std::min(len, room));
    st->srcBytes += uint32_t(p - cursor);
    st->dstBytes += len;
    st->convChars += 1;
    return len > room ? QXSTR_E_TOO_SMALL : 0;
}

void count(qxSTRXlateStats* st, int32_t n) {
    st->srcBytes = uint32_t(int32_t(st->srcBytes) + n);
    st->srcChars = uint32_t(int32_t(st->srcChars) + n);
}

} // namespace

uint32_t iso2022Designate(qxSTRSession* target, qxSTRSession* source, uint32_t key,
                          uint16_t csid) {
    std::vector<const uint8_t*> found;
    uint32_t e = searchTranslation(target->csid, csid, found);
    if (e == QXSTR_E_NOT_FOUND)
        return QXSTR_E_BAD_TABLE;
    if (e)
        return e;
    const uint8_t* table = nullptr;
    if ((e = loadTable(found.front(), &table)))
        return e;
    attachRemove(source, key);
    void* v = const_cast<uint8_t*>(table);
    if ((e = attachAdd(source, key, 0, &v)))
        return e;
    int16_t* iso = source->isoState;
    if (key == kKeyG0 && (iso[kGL] == 0 || iso[kGL] == 1)) {
        if ((e = retarget(target, table)))
            return e;
        for (int f : {kC0, kC1, kG1, kG2, kG3})
            if (uint16_t(iso[f]) == source->csid)
                iso[f] = 0;
        source->csid = csid;
    }
    return 0;
}

uint32_t iso2022Escape(qxSTRSession* source, qxSTRSession* target, uint32_t room, uint8_t* p,
                       uint8_t* dst, qxSTRXlateStats* st) {
    int16_t* iso = source->isoState;
    uint8_t type = 0;
    int32_t taken = 0;
    auto fail = [&](uint32_t e) {
        count(st, -(taken + 1)); // the ESC too
        return e ? e : 1u;
    };
    if (p[0] == '$') {
        ++taken;
        count(st, 1);
        type = 2;
        ++p;
        if (p[0] == 'B') {
            // The short form of ESC $ ( B: JIS X 0208 into G0.
            count(st, 1);
            ++taken;
            iso[kG0] = 3300;
            uint32_t e = iso2022Designate(target, source, kKeyG0, 3300);
            return e ? fail(e) : 0;
        }
    }
    const uint8_t b = p[0];
    auto designate = [&](int field, uint32_t key) -> uint32_t {
        uint16_t csid = p[1] ? setLookup(p[1], type) : 0;
        if (!csid)
            return 1;
        count(st, 1);
        ++taken;
        iso[field] = int16_t(csid);
        return key ? iso2022Designate(target, source, key, csid) : 0;
    };
    uint32_t e = 1;
    switch (b) {
    case '!':
        e = designate(kC0, 0);
        break;
    case '"':
        e = designate(kC1, kKeyC1);
        break;
    case '(':
        e = designate(kG0, kKeyG0);
        break;
    case ')':
        e = designate(kG1, kKeyG1);
        break;
    case '*':
        e = designate(kG2, kKeyG2);
        break;
    case '+':
        e = designate(kG3, kKeyG3);
        break;
    case '-':
    case '.':
    case '/':
        if (type == 0)
            type = 1;
        e = b == '-' ? designate(kG1, kKeyG1) : b == '.' ? designate(kG2, kKeyG2)
                                                        : designate(kG3, kKeyG3);
        break;
    case 'N':
        e = singleShift(source, kKeyG2, kG2, p + 1, dst, room, st);
        break;
    case 'O':
        e = singleShift(source, kKeyG3, kG3, p + 1, dst, room, st);
        break;
    case 'n':
        e = invoke(source, target, kKeyG2, kG2, kGL, 4);
        break;
    case 'o':
        e = invoke(source, target, kKeyG3, kG3, kGL, 8);
        if (e == 0)
            highBitStep(p + 1, room, widthClass(uint16_t(iso[kG3])));
        break;
    case '|':
        e = invoke(source, target, kKeyG3, kG3, kGR, 8);
        break;
    case '}':
        e = invoke(source, target, kKeyG2, kG2, kGR, 4);
        break;
    case '~':
        e = invoke(source, target, kKeyG1, kG1, kGR, 2);
        break;
    default:
        break;
    }
    if (e != 0 && e != QXSTR_E_TOO_SMALL)
        return fail(e);
    count(st, 1); // the byte of step 2
    return e;
}

uint32_t iso2022Control(qxSTRSession* source, qxSTRSession* target, uint32_t room, uint8_t* p,
                        uint8_t* dst, qxSTRXlateStats* st) {
    count(st, 1);
    uint32_t e = 1;
    int16_t* iso = source->isoState;
    switch (p[0]) {
    case SO:
        e = invoke(source, target, kKeyG1, kG1, kGL, 2);
        highBitStep(p + 1, room, widthClass(uint16_t(iso[kG1])));
        break;
    case SI:
        e = invoke(source, target, kKeyG0, kG0, kGL, 1);
        break;
    case ESC:
        return iso2022Escape(source, target, room ? room - 1 : 0, p + 1, dst, st);
    case SS2:
    case SS3: {
        const bool two = p[0] == SS2;
        const int field = two ? kG2 : kG3;
        if (p[1] >= 0x20) {
            uint8_t w = widthClass(uint16_t(iso[field]));
            highBitStep(p + 1, 1, w);
        }
        e = singleShift(source, two ? kKeyG2 : kKeyG3, field, p + 1, dst, room, st);
        break;
    }
    default:
        break;
    }
    if (e != 0 && e != QXSTR_E_TOO_SMALL) {
        count(st, -1);
        return e;
    }
    return e;
}

} // namespace strlib
