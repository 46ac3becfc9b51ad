// Comparison by code and by collation weights.
//
// A weight is 32 bits whose meaning the session's collation settings give
// (derived from parameter bytes 89-102 of its weight table): primary bits,
// case bits, two accent bits, and the expansion and contraction marks that
// send a character to the expansion or contraction table. UCS-2 and
// multi-byte sessions weigh through their tables (with a direct array of the
// first 256 weights); single-byte sessions use built-in weights.
#include "strlib_internal.h"

namespace strlib {
namespace {

// Parameter bytes number bits from 1, and just the low 16 bits are open to marks: 2 gives 0x0002,
// while 0 and anything above 16 give 0, a mask that matches nothing.
uint32_t bitMask(uint8_t b) {
    return b >= 1 && b <= 32 ? (uint32_t(1) << (b - 1)) & 0xFFFF : 0;
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so those counts are answered with 0.
// The left shift goes first: 0xFFFFFFFF with left 16 and right 0 gives 0xFFFF0000, the primary
// mask also used when no table is loaded.
uint32_t shifted(uint32_t v, uint8_t left, uint8_t right) {
    v = left >= 32 ? 0 : v << left;
    return right >= 32 ? 0 : v >> right;
}

using WeightEntry = qxSTRWeightEntry;

// Weight of the character at `p` in a table, or false.
bool tableValue(const qxSTRSession* s, const uint8_t* table, const uint8_t*& p, int32_t count,
                uint32_t flags, uint32_t& value, uint32_t& status) {
    // The output starts as zeros and is read back even when the lookup fails. collValue depends on
    // that: a failed lookup with a nonzero value still supplies a usable weight.
    uint8_t out[8] = {};
    uint32_t len = 4;
    status = kStatusNotFound;
    VNLINT_lookup(&p, count, table, out, &len, &status, s, flags);
    value = rd32(out);
    return status <= kStatusJoined;
}

// One character of text: units for UCS-2, whole characters otherwise.
const uint8_t* stepOver(const qxSTRSession* s, const uint8_t* p, bool vmbcs) {
    if (!vmbcs)
        return p + 2;
    // A zero byte counts as one byte without asking charSpan, so walking over an embedded zero
    // still makes progress.
    return p + (*p ? charSpan(s, p) : 1);
}

// Gives one weight per call and moves the cursor and count past what it used. An expanding
// character takes two calls: the first leaves its second weight in `pending` with cursor and count
// unmoved, the second hands it out and steps on. The caller must therefore start `pending` at 0
// and keep it between calls.
uint32_t collValue(qxSTRSession* s, const uint8_t** cursor, uint32_t* weight, uint32_t* pending,
                   uint32_t keep, uint32_t expansion, uint32_t contraction, int32_t* count,
                   bool vmbcs) {
    const uint8_t* p = *cursor;
    // This comes before any lookup because the cursor still stands on the character that expanded;
    // looking it up again would expand it forever.
    if (*pending) {
        *weight = *pending;
        *pending = 0;
        *cursor = stepOver(s, p, vmbcs);
        --*count;
        return 0;
    }
    const uint8_t* table = slotTable(s, 4);
    uint32_t w = 0, status = kStatusNotFound;
    const uint8_t* after = p;
    bool found = table && *count != 0 && tableValue(s, table, after, *count, 0, w, status);
    if (!found) {
        // The module's weight entry is asked just when the table gave no value at all. On 0 it has
        // already set weight, cursor and count itself, so nothing here may touch them again.
        if (w == 0 && s->converter && s->converter->weight &&
            reinterpret_cast<WeightEntry>(s->converter->weight)(
                s, cursor, weight, pending, keep, expansion, contraction, count) == 0)
            return 0;
        if (w == 0) {
            // No weight: the character still goes, so that a comparison
            // always moves on.
            *weight = 0;
            *cursor = stepOver(s, p, vmbcs);
            --*count;
            return QXSTR_E_BAD_TABLE;
        }
        // The table reported failure but left a value, which serves as the weight. Its marks are
        // cleared so that neither branch below goes looking for a contraction or expansion.
        w &= ~(expansion | contraction);
        if (after == p)
            after = stepOver(s, p, vmbcs);
    }
    // `after` is where the single-character lookup ended, so this peeks at the following
    // character. A zero there rules out a contraction, which would otherwise swallow the
    // terminator.
    const uint8_t* next = after;
    bool nextIsChar = vmbcs ? *next != 0 : unitOf(next) != 0;
    uint32_t result = 0;
    if ((w & contraction) && nextIsChar && (*count > 1 || *count < 0) && slotTable(s, 5)) {
        // The contraction lookup starts again from the first character with a length of 2, on its
        // own copy of the cursor, so a miss leaves `after` and the one-character weight as they
        // were.
        const uint8_t* q = p;
        uint32_t joined = 0, st = kStatusNotFound;
        bool hit = tableValue(s, slotTable(s, 5), q, 2, kLookupJoin, joined, st);
        if (st == kStatusInvalid)
            result = QXSTR_E_BAD_TABLE;
        // An ordinary hit is not enough: the pair counts as one character just when the status
        // says that it joined. Otherwise the first character keeps its own weight and the second
        // is weighed by the next call.
        if (hit && st == kStatusJoined) {
            w = joined;
            after = q;
            *count -= 2;
        } else {
            --*count;
        }
    } else if ((w & expansion) && slotTable(s, 16)) {
        const uint8_t* q = p;
        uint32_t second = 0, st = kStatusNotFound;
        // A missing expansion record is reported as an error, yet the character's own weight still
        // goes out and the cursor still moves, so a caller that ignores the error makes progress.
        if (!tableValue(s, slotTable(s, 16), q, 1, 0, second, st)) {
            result = QXSTR_E_BAD_TABLE;
            --*count;
        } else if (second) {
            *pending = second;
            // The first of two weights keeps its top byte and the `keep` bits, which are the case
            // bits when Walker calls. With keep 0x3, 0x41008001 becomes 0x41000001.
            w &= 0xFF000000 | keep;
            after = p; // the next call gives the second weight and moves on
        } else {
            --*count;
        }
    } else {
        --*count;
    }
    *weight = w & ~(expansion | contraction);
    *cursor = after;
    // The outputs are valid even when this is an error; Walker relies on that and ignores the
    // return value.
    return result;
}

// Single-byte built-in weights.
uint32_t byteWeight(const qxSTRSession* s, uint8_t c, uint16_t flags) {
    const uint32_t* m = s->collMasks;
    if (c >= 'a' && c <= 'z')
        return uint32_t(c & ~0x20) << 24 | m[kCollCaseLower];
    if (c >= 'A' && c <= 'Z')
        return uint32_t(c) << 24 | m[kCollCaseUpper];
    // With the default masks '5' weighs 0x35000000. Flag 0x08 adds 0x4FF00000, giving 0x84F00000;
    // even '0' then reaches 0x7FF00000 and sorts after 'Z' at 0x5A000001.
    if (c >= '0' && c <= '9')
        return (uint32_t(c - '0') << 24) + m[kCollDigitLow] +
               ((flags & 0x08) ? m[kCollDigitShift] : 0);
    // Apostrophe, hyphen and space, in that rising order, weigh less than 0x01000000 and so sort
    // before every other nonzero byte.
    if (c == ' ')
        return 0x40000;
    if (c == '\'')
        return 0x10000;
    if (c == '-')
        return 0x20000;
    return uint32_t(c) << 24;
}

int sign(bool greater) {
    return greater ? 1 : -1;
}

int16_t compareBytes(const qxSTRSession* s, const uint8_t* a, const uint8_t* b, uint16_t flags,
                     int32_t count, uint32_t mask) {
    // An empty string sorts before any other, and two empty ones are equal.
    if (!*a || !*b)
        return int16_t(*a == *b ? 0 : *a < *b ? -1 : 1);
    int32_t i = 0;
    while (a[i] && b[i] && (count < 0 || i < count)) {
        uint32_t wa = byteWeight(s, a[i], flags) & mask, wb = byteWeight(s, b[i], flags) & mask;
        if (wa != wb)
            return int16_t(sign(wa > wb));
        ++i;
    }
    // A negative count never equals `i`, so such a walk ends just at a zero byte. If one string
    // stops first, its zero is the smaller byte: "ab" against "abc" gives -1.
    bool atEndA = !a[i] || i == count, atEndB = !b[i] || i == count;
    if (atEndA && atEndB)
        return 0;
    return int16_t(a[i] == b[i] ? 0 : a[i] < b[i] ? -1 : 1);
}

// What a comparison reads of the session once, not per character.
struct Weigher {
    qxSTRSession* s;
    const uint8_t* direct; // the 256 direct weights, or null
    uint32_t marks, caseBits, expansion, contraction, digitLow, digitHigh, digitShift, mask;
    uint16_t flags;
    bool vmbcs;
};

struct Walker {
    // Held by reference, so the Weigher must outlive both walkers; qxSTRnEqual keeps all three as
    // locals.
    const Weigher& k;
    const uint8_t* p;
    int32_t count;
    uint32_t pending = 0;
    // In UCS-2 both bytes must be zero, since a single zero byte is half of many ordinary
    // characters.
    bool atZero() const { return k.vmbcs ? *p == 0 : (p[0] | p[1]) == 0; }
    uint32_t code() const { return k.vmbcs ? *p : unitOf(p); }
    bool countLeft() const { return count != 0; }
    uint32_t weight() {
        uint32_t w = 0;
        bool direct = false;
        // The direct array is skipped while a second weight is pending, or that weight would be
        // lost. For multi-byte text it serves bytes from 0x20 up, as lower ones may open a longer
        // character; for UCS-2 it serves units up to 0xFF. An entry carrying an expansion or
        // contraction mark goes to collValue, which can follow it.
        if (k.direct && pending == 0) {
            uint32_t c = code();
            if (k.vmbcs ? c >= 0x20 : c <= 0xFF) {
                w = rd32(k.direct + 4 * c);
                direct = !(w & k.marks);
            }
        }
        if (direct) {
            p = stepOver(k.s, p, k.vmbcs);
            if (count > 0)
                --count;
        } else {
            int32_t n = count < 0 ? 0x7FFFFFFF : count;
            collValue(k.s, &p, &w, &pending, k.caseBits, k.expansion, k.contraction, &n, k.vmbcs);
            if (count >= 0)
                count = std::max(n, 0);
        }
        // The shift is applied to the whole weight before masking, since the digit range is given
        // in full weights. It moves digits behind the letters, as byteWeight does for single-byte
        // text.
        if ((k.flags & 0x08) && w >= k.digitLow && w <= k.digitHigh)
            w += k.digitShift;
        return w & k.mask;
    }
};

} // namespace

// Works out all masks anew from the tables now in slots 4, 5 and 16, so it must run after any
// change to those slots; comparisons read just the derived values.
void deriveCollation(qxSTRSession* s) {
    uint32_t* m = s->collMasks;
    std::memset(m, 0, sizeof s->collMasks);
    const uint8_t* t = slotTable(s, 4);
    // These stand for bytes 89 to 102 when there is no table. Their zeros at 98 to 100 make the
    // digit settings below take their built-in values.
    uint8_t b[14] = {0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0};
    bool fromTable = t != nullptr;
    if (fromTable)
        std::memcpy(b, t + 89, sizeof b);
    auto at = [&](size_t offset) { return b[offset - 89]; };
    if (fromTable) {
        s->collNoSecondary = at(91) & 1;
        // Bit 1 of byte 91 switches the direct array off, so it is stored inverted.
        s->collDirect = (at(91) & 2) ? 0 : 1;
        m[kCollCaseLower] = bitMask(at(89));
        m[kCollCaseUpper] = bitMask(at(90));
        m[kCollExpansion] = bitMask(at(92));
        m[kCollContraction] = bitMask(at(93));
        m[kCollSecondA] = bitMask(at(94));
        m[kCollSecondB] = bitMask(at(95));
        m[kCollPrimary] = shifted(0xFFFFFFFF, at(96), at(97));
        m[kCollExtra] = at(102);
    } else {
        s->collNoSecondary = 1;
        s->collDirect = 1;
        m[kCollCaseLower] = 0x0002;
        m[kCollCaseUpper] = 0x0001;
        m[kCollExpansion] = 0x8000;
        m[kCollContraction] = 0x4000;
        m[kCollSecondA] = 0x2000;
        m[kCollSecondB] = 0x1000;
        m[kCollPrimary] = 0xFFFF0000;
    }
    // With neither an expansion nor a contraction table this setting is forced on, whatever byte
    // 91 says.
    if (!slotTable(s, 5) && !slotTable(s, 16))
        s->collNoSecondary = 1;
    // A zero byte means the default. The high end is inclusive of all lower bits: 0x39 gives
    // 0x39FFFFFF, so a '9' with case or accent bits still counts as a digit.
    m[kCollDigitLow] = at(98) ? uint32_t(at(98)) << 24 : 0x30000000;
    m[kCollDigitHigh] = at(99) ? (uint32_t(at(99)) << 24) + 0xFFFFFF : 0x39FFFFFF;
    m[kCollDigitShift] = at(100) ? uint32_t(at(100)) << 24 : 0x4FF00000;
    m[kCollMarks] = m[kCollExpansion] | m[kCollContraction];
    m[kCollCaseBits] = m[kCollCaseLower] | m[kCollCaseUpper];
    m[kCollSecondBits] = m[kCollSecondA] | m[kCollSecondB];
    m[kCollDefinedBits] = m[kCollExtra] | m[kCollPrimary] | m[kCollCaseLower] |
                          m[kCollCaseUpper] | m[kCollExpansion] | m[kCollContraction] |
                          m[kCollSecondA] | m[kCollSecondB];
}

} // namespace strlib

using namespace strlib;

// Always steps in two-byte units and does not check the session's character set, so the text must
// be UCS-2. Between calls the caller hands back `pending` unchanged, as collValue needs it.
QXSTR_EXPORT uint32_t qxSTRICollVal(qxSTRSession* s, const void** cursor, uint32_t* weight,
                                    uint32_t* pending, uint32_t keep, uint32_t expansion,
                                    uint32_t contraction, int32_t* count) {
    if (!s || !cursor || !*cursor || !weight || !pending || !count)
        return QXSTR_E_BADARG;
    return collValue(s, reinterpret_cast<const uint8_t**>(cursor), weight, pending, keep,
                     expansion, contraction, count, false);
}

QXSTR_EXPORT uint32_t qxSTRICollValVMBCS(qxSTRSession* s, const void** cursor, uint32_t* weight,
                                         uint32_t* pending, uint32_t keep, uint32_t expansion,
                                         uint32_t contraction, int32_t* count) {
    if (!s || !cursor || !*cursor || !weight || !pending || !count)
        return QXSTR_E_BADARG;
    return collValue(s, reinterpret_cast<const uint8_t**>(cursor), weight, pending, keep,
                     expansion, contraction, count, true);
}

// The sign of the first differing masked weight is the result. A negative count means up to the
// zero character. Comparison is passed to the module if it has an entry for it; otherwise it runs
// by bytes or through two walkers, depending on the character set.
QXSTR_EXPORT uint32_t qxSTRnEqual(qxSTRSession* s, const void* a, const void* b, uint16_t flags,
                                  int32_t count, int16_t* result) {
    if (!s || !a || !b || !result)
        return QXSTR_E_BADARG;
    *result = 0;
    if (count == 0)
        return 0;
    const uint32_t* m = s->collMasks;
    // Each flag takes bits out of the weights before they are compared. With the default masks,
    // flag 0x01 clears 0x3, so 'a' (0x41000002) and 'A' (0x41000001) both become 0x41000000 and
    // compare equal.
    uint32_t mask = 0xFFFFFFFF;
    if (flags & 0x20)
        mask &= ~m[kCollExtra];
    if (flags & 0x01)
        mask &= ~m[kCollCaseBits];
    if (flags & 0x02)
        mask &= ~m[kCollSecondBits];
    if (flags & 0x04)
        mask &= m[kCollDefinedBits];
    // Flag 0x8000 keeps the comparison here. A module that calls back through the qxSTRnEqual
    // pointer with the same session needs it, or it would be entered again.
    if (s->converter && s->converter->compare && !(flags & 0x8000)) {
        uint32_t settings[kCollSettingsWords];
        settings[0] = uint32_t(s->collNoSecondary);
        settings[1] = uint32_t(s->collDirect);
        std::memcpy(settings + 2, m, sizeof s->collMasks);
        // Mask and flags are written after the copy because their places lie within the copied
        // masks. thaiCompare reads them from these positions.
        settings[2 + kCollSpareMask] = mask;
        settings[2 + kCollSpareFlags] = flags;
        return reinterpret_cast<qxSTRCompareEntry>(s->converter->compare)(
            s, a, b, settings, count, result, qxSTRnEqual, 0);
    }
    const bool vmbcs = s->csid == QXSTR_CSID_VMBCS;
    if (!vmbcs && !isUcs2(s)) {
        *result = compareBytes(s, static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b),
                               flags, count, mask);
        return 0;
    }
    // Past a zero character only with a count to end the walk.
    const bool pastZero = (flags & 0x10) && count > 0;
    const uint8_t* table = slotTable(s, 4);
    const Weigher k{s,
                    table && s->collDirect ? table + 128 : nullptr,
                    m[kCollMarks],
                    m[kCollCaseBits],
                    m[kCollExpansion],
                    m[kCollContraction],
                    m[kCollDigitLow],
                    m[kCollDigitHigh],
                    m[kCollDigitShift],
                    mask,
                    flags,
                    vmbcs};
    Walker x{k, static_cast<const uint8_t*>(a), count};
    Walker y{k, static_cast<const uint8_t*>(b), count};
    if (k.direct && !vmbcs && !pastZero) {
        // Latin-1 text: straight from the direct array while it lasts.
        while (x.count != 0 && y.count != 0) {
            uint32_t ux = unitOf(x.p), uy = unitOf(y.p);
            // Leaving this loop decides nothing: both walkers still stand on the current pair,
            // which the general loop below weighs again in full.
            if (ux == 0 || uy == 0 || ux > 0xFF || uy > 0xFF)
                break;
            uint32_t wa = rd32(k.direct + 4 * ux), wb = rd32(k.direct + 4 * uy);
            if ((wa | wb) & k.marks)
                break;
            if (flags & 0x08) {
                wa += wa >= k.digitLow && wa <= k.digitHigh ? k.digitShift : 0;
                wb += wb >= k.digitLow && wb <= k.digitHigh ? k.digitShift : 0;
            }
            wa &= mask;
            wb &= mask;
            if (wa != wb) {
                *result = int16_t(wa > wb ? 1 : -1);
                return 0;
            }
            x.p += 2;
            y.p += 2;
            // Both counts started equal and drop together here, so one test serves for both.
            if (x.count > 0) {
                --x.count;
                --y.count;
            }
        }
    }
    uint32_t wx = 0, wy = 0;
    while (x.countLeft() && y.countLeft()) {
        if (!pastZero && (x.atZero() || y.atZero()))
            break;
        // One call may use two characters on one side (a contraction) and none on the other (the
        // first half of an expansion), so from here the positions and counts of the two walkers
        // can differ.
        wx = x.weight();
        wy = y.weight();
        if (wx != wy) {
            *result = int16_t(wx > wy ? 1 : -1);
            return 0;
        }
    }
    // A walker with a pending weight is not at its end, even though no further character may
    // follow.
    bool endX = !x.countLeft() || (x.atZero() && x.pending == 0);
    bool endY = !y.countLeft() || (y.atZero() && y.pending == 0);
    if ((endX && endY) || !x.countLeft() || !y.countLeft())
        return 0;
    // For example, an expanding character against a plain one with the same first weight: the
    // plain string is at its zero while the other still holds a second weight, so the expanding
    // side is greater.
    if (x.pending || y.pending) // one string holds the second weight of an expansion
        *result = int16_t(x.pending ? 1 : -1);
    else
        *result = int16_t(x.code() == y.code() ? 0 : x.code() < y.code() ? -1 : 1);
    return 0;
}

QXSTR_EXPORT uint32_t qxSTREqual(qxSTRSession* s, const void* a, const void* b, uint16_t flags,
                                 int16_t* result) {
    // With a count of -1, flag 0x10 has no effect and the walk ends at the zero character.
    return qxSTRnEqual(s, a, b, flags, -1, result);
}

// Compares raw codes and ignores the collation settings: 'a' (0x61) is greater than 'B' (0x42)
// here, while the default weights put it before. The count is in two-byte units for UCS-2 and in
// bytes otherwise, multi-byte text included.
QXSTR_EXPORT uint32_t qxSTRnCmp(const qxSTRSession* s, const void* a, const void* b,
                                int32_t count, int16_t* result) {
    if (!s || !a || !b || !result)
        return QXSTR_E_BADARG;
    *result = 0;
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    const bool ucs2 = isUcs2(s);
    for (int32_t i = 0; count < 0 || i < count; ++i) {
        uint32_t cx = ucs2 ? unitOf(x, size_t(i)) : x[i];
        uint32_t cy = ucs2 ? unitOf(y, size_t(i)) : y[i];
        if (cx != cy) {
            *result = int16_t(cx < cy ? -1 : 1);
            return 0;
        }
        // Both codes are equal at this point, so a zero ends both strings.
        if (cx == 0)
            return 0;
    }
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRCmp(const qxSTRSession* s, const void* a, const void* b,
                               int16_t* result) {
    return qxSTRnCmp(s, a, b, -1, result);
}

namespace {

// The new table is loaded before anything is given up, so a failed load leaves slot and module as
// they were. A failed bind comes after the slot has changed, and the caller must then clean up.
uint32_t replaceTable(qxSTRSession* s, int type, const uint8_t* record) {
    const uint8_t* t = nullptr;
    if (loadTable(record, &t))
        return QXSTR_E_COLLATION;
    // A module belongs to the weight table, so the old one is released while its table is still in
    // the slot and the new one is bound once the new table is there.
    if (type == 4)
        moduleUnbind(s, 4);
    slot(s, type) = t;
    if (type == 4 && moduleBind(s, t, 4))
        return QXSTR_E_COLLATION;
    return 0;
}

} // namespace

QXSTR_EXPORT uint32_t qxSTRLoadCollation(qxSTRSession* s, const qxSTRCollSpec* coll,
                                         uint32_t flags) {
    // Version 0 stands for no table, and a collation cannot do without weights.
    if (!s || !coll || coll->weightVersion == 0)
        return QXSTR_E_BADARG;
    HeaderBlock h;
    if (getHeaders(h))
        return QXSTR_E_NOT_FOUND;
    const uint8_t *weights = nullptr, *expansions = nullptr, *contractions = nullptr;
    for (uint16_t i = 0; i < h.count; ++i) {
        const uint8_t* r = h.records + size_t(i) * h.recordSize;
        uint16_t csid = tableCsid(r);
        if (csid != s->csid && csid != QXSTR_CSID_ANY)
            continue; // another set's weights would mean nothing here
        uint16_t cls = tableClass(r), version = tableVersion(r);
        if (cls == 4 && version == coll->weightVersion)
            weights = r;
        else if (cls == 16 && version == coll->expansionVersion)
            expansions = r;
        else if (cls == 5 && version == coll->contractionVersion)
            contractions = r;
        // The search may stop early just when all three tables were asked for and found. Otherwise
        // it runs to the end, and the last matching record of each class is taken.
        if (weights && expansions && contractions && coll->expansionVersion &&
            coll->contractionVersion)
            break;
    }
    uint32_t e = 0;
    if (weights) {
        // Each step runs just if the one before succeeded; the first failure goes to the common
        // cleanup below. Expansions and contractions that were not found are no error.
        e = replaceTable(s, 4, weights);
        if (!e && expansions)
            e = replaceTable(s, 16, expansions);
        if (!e && contractions)
            e = replaceTable(s, 5, contractions);
    } else if (!(flags & 1)) {
        // Returns before any slot has changed, so the session keeps its present collation.
        return QXSTR_E_NOT_FOUND;
    } else if (std::strncmp(coll->language, "**", 2) != 0) {
        // With flag 1 a missing weight table is tolerated, and the expansion and contraction
        // tables are sought by country and language instead. The two-letter codes are copied to
        // give them a terminator.
        char country[3] = {coll->country[0], coll->country[1], 0};
        char language[3] = {coll->language[0], coll->language[1], 0};
        for (int type : {16, 5}) {
            SearchArgs a;
            a.cls = uint16_t(type);
            a.csid = s->csid;
            a.version = 0xFFFF;
            a.country = country;
            a.language = language;
            std::vector<const uint8_t*> found;
            uint32_t se = searchHeaders(a, found);
            // A language may lack either table; the other one is still tried.
            if (se == QXSTR_E_NOT_FOUND)
                continue;
            if (se)
                return se;
            if ((e = replaceTable(s, type, found.front())))
                break;
        }
    }
    if (e) {
        // The session stays usable (its owner still holds it): without the
        // tables that failed it weighs by the defaults.
        moduleUnbind(s, 4);
        // All three slots go together, as expansions and contractions are reached just through
        // marks in the weights. deriveCollation then finds slot 4 empty and sets the defaults.
        slot(s, 4) = slot(s, 5) = slot(s, 16) = nullptr;
        deriveCollation(s);
        return QXSTR_E_COLLATION;
    }
    deriveCollation(s);
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRGetCollTableVersion(const qxSTRSession* s, qxSTRCollSpec* coll) {
    if (!s || !coll)
        return QXSTR_E_BADARG;
    // Cleared first, so that a session without a weight table gives back an empty spec along with
    // the error.
    std::memset(coll, 0, sizeof *coll);
    const uint8_t* w = slotTable(s, 4);
    if (!w)
        return QXSTR_E_NOT_FOUND;
    const uint8_t* x = slotTable(s, 16);
    const uint8_t* c = slotTable(s, 5);
    coll->weightVersion = tableVersion(w);
    coll->expansionVersion = x ? tableVersion(x) : 0;
    coll->contractionVersion = c ? tableVersion(c) : 0;
    std::memcpy(coll->country, w + 40, 2);
    std::memcpy(coll->language, w + 64, 2);
    // "**" names no particular country or language, so a more specific table may fill it in,
    // expansions before contractions. If weights and expansions both say "**" and contractions say
    // "DE", the answer is "DE".
    for (const uint8_t* t : {x, c}) {
        if (!t)
            continue;
        if (std::strncmp(coll->country, "**", 2) == 0)
            std::memcpy(coll->country, t + 40, 2);
        if (std::strncmp(coll->language, "**", 2) == 0)
            std::memcpy(coll->language, t + 64, 2);
    }
    return 0;
}
