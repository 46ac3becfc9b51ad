// Conversion between the character sets of two sessions.
//
// The translation table (and with it the converter module) belongs to the
// target session; converting into it from another source set reloads it.
// One step of the engine handles the text at the source cursor with the
// first rule that applies: a null copied as a character, an ASCII run, the
// multi-byte shortcuts into 850 and 932, the table lookup; a character the
// table can't map goes through the byte-order mark, the module's fallback,
// the caller's fallback, the alternate table and the substitution text, and
// is dropped when none of them takes it.
//
// Output never goes past the target size: once a character does not fit,
// nothing more is written, while the total keeps counting so that the caller
// learns the size needed (and gets 1537).
#include "strlib_internal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>
#include <unordered_map>

namespace strlib {

uint32_t lookup(const uint8_t** cursor, int32_t count, const uint8_t* table, uint8_t* out,
                uint32_t* length, uint32_t* status, const qxSTRSession* s, uint32_t flags,
                const uint8_t* end);

namespace {

constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max();

inline bool asciiRunByte(uint8_t b) {
    return (b >= 0x20 && b <= 0x7F) || b == 9 || b == 10 || b == 13;
}
inline uint16_t unit(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct Engine {
    qxSTRSession* source;
    qxSTRSession* target;
    uint8_t* sp;
    const uint8_t* end; // known end of the source, or null
    int64_t left;       // characters (or bytes when countsBytes) left
    bool byteCounted;
    uint32_t flags;
    uint8_t* dp;
    uint64_t room;
    uint64_t total = 0;
    uint64_t bytesIn = 0;
    uint64_t charsIn = 0;
    uint64_t dropped = 0;
    uint32_t resultFlags = 0;

    bool ucs2Src() const { return source->csid == QXSTR_CSID_UCS2; }
    bool ucs2Dst() const { return target->csid == QXSTR_CSID_UCS2; }
    bool stopsAtNull = false;
    // The count is in bytes: the byte-counted engine, and double-byte text,
    // whose count bounds the bytes so that a lead byte at its end never
    // reads a trail byte beyond it.
    bool countsBytes = false;
    // The source from a reversed byte-order mark on, in machine order, or
    // from an ISO 2022 control on, where shifts mark bytes: the caller's
    // text is never written.
    std::vector<uint8_t> swapped;
    bool ownsSource = false;
    // An ISO 2022 shift changed the target's translation table.
    bool retargeted = false;

    bool atNull() const {
        if (!sp || (end && sp >= end))
            return true;
        if (!ucs2Src())
            return sp[0] == 0;
        // Half a unit at the end is no null (and has no second byte to read).
        return !(end && end - sp < 2) && sp[0] == 0 && sp[1] == 0;
    }

    void write(const uint8_t* b, uint64_t n) {
        total += n;
        if (!dp || n > room) {
            room = 0;
            return;
        }
        std::memcpy(dp, b, n);
        dp += n;
        room -= n;
    }

    // Consumes `bytes` of source that make up `chars` characters.
    void consume(uint64_t bytes, uint64_t chars) {
        // A unit cut short by the end of the source is consumed only up to
        // the end, so the cursor never passes it.
        if (end)
            bytes = std::min<uint64_t>(bytes, uint64_t(end - sp));
        sp += bytes;
        bytesIn += bytes;
        charsIn += chars;
        if (left == kUnlimited)
            return; // text that runs to its null has no count to use up
        if (countsBytes)
            left -= std::min<int64_t>(left, int64_t(bytes));
        else
            left -= std::min<int64_t>(left, int64_t(chars));
    }

    // Bytes available in the source from the cursor, bounded by the count.
    uint64_t available() const {
        uint64_t a = end ? uint64_t(end - sp) : std::numeric_limits<uint64_t>::max();
        if (countsBytes && left != kUnlimited)
            a = std::min<uint64_t>(a, uint64_t(left));
        return a;
    }
};

// The most a fallback reads past the cursor for one character.
constexpr uint64_t kFallbackLookahead = 16;

uint32_t callFallback(Engine& e, qxSTRFallbackEntry fn) {
    qxSTRXlateStats rec{};
    int32_t leftArg = int32_t(std::min<int64_t>(e.left, std::numeric_limits<int32_t>::max()));
    uint32_t room = uint32_t(std::min<uint64_t>(e.room, 0xFFFFFFFEu));
    // A fallback reads a few bytes ahead and knows no source end: near the
    // end of a counted source it reads a zero-padded copy, so it meets a
    // terminator instead of running past the caller's buffer.
    uint8_t tail[kFallbackLookahead] = {};
    uint8_t* from = e.sp;
    if (e.end && e.available() < kFallbackLookahead) {
        std::memcpy(tail, e.sp, size_t(e.available()));
        from = tail;
    }
    uint32_t r = fn(e.target, e.source, e.dp, e.dp ? room : 0, from, leftArg, e.byteCounted ? 1 : 0,
                    e.flags & ~uint32_t(XLATE_TERMINATE), &rec);
    if ((r != 0 && r != QXSTR_E_TOO_SMALL) || rec.srcBytes == 0 || rec.srcBytes > e.available())
        return kStatusNotFound;
    uint64_t fitted = std::min<uint64_t>(rec.dstBytes, e.room);
    if (r == QXSTR_E_TOO_SMALL || fitted < rec.dstBytes)
        e.room = 0;
    else {
        e.dp += fitted;
        e.room -= fitted;
    }
    e.total += rec.dstBytes;
    e.consume(rec.srcBytes, e.byteCounted ? rec.srcChars : std::max<uint32_t>(rec.srcChars, 1));
    return 0;
}

// Goes on in a copy of the source from the cursor with every unit swapped,
// so that a reversed mark and the text behind it read in machine order.
void swapUnits(Engine& e) {
    uint64_t units = e.available() / 2;
    if (!e.byteCounted && e.left != kUnlimited)
        units = std::min<uint64_t>(units, uint64_t(e.left));
    std::vector<uint8_t> copy;
    for (uint64_t i = 0; i < units; ++i) {
        const uint8_t* u = e.sp + 2 * i;
        if (e.stopsAtNull && u[0] == 0 && u[1] == 0)
            break;
        copy.push_back(u[1]);
        copy.push_back(u[0]);
    }
    // A zero unit after the copy keeps the cursor valid when nothing is left.
    const size_t n = copy.size();
    copy.push_back(0);
    copy.push_back(0);
    e.swapped = std::move(copy);
    e.sp = e.swapped.data();
    e.end = e.sp + n;
    e.ownsSource = true;
}

// Goes on in a copy of the rest of the source, which the ISO 2022 handler
// may mark.
void ownSource(Engine& e) {
    if (e.ownsSource)
        return;
    uint64_t n = e.available();
    if (!e.end && !e.stopsAtNull && !e.countsBytes && e.left != kUnlimited) {
        // Counted characters, nulls among them: exactly the bytes they take.
        n = 0;
        for (int64_t i = 0; i < e.left; ++i) {
            const uint8_t* c = e.sp + n;
            const bool multi = e.source->csid == QXSTR_CSID_VMBCS && *c;
            n += multi ? std::max<uint32_t>(1, VNLINT_char_len(e.source, c)) : 1;
        }
    } else if (n == std::numeric_limits<uint64_t>::max() || (e.stopsAtNull && !e.end)) {
        uint64_t limit = n == std::numeric_limits<uint64_t>::max() ? SIZE_MAX : n;
        if (!e.countsBytes && e.left != kUnlimited)
            limit = std::min<uint64_t>(limit, uint64_t(e.left) * 4);
        n = strnlen(reinterpret_cast<const char*>(e.sp), size_t(limit));
    }
    std::vector<uint8_t> copy(e.sp, e.sp + n);
    copy.insert(copy.end(), {0, 0});
    e.swapped = std::move(copy);
    e.sp = e.swapped.data();
    e.end = e.sp + n;
    e.ownsSource = true;
}

void advanceBy(Engine& e, uint32_t r, const qxSTRXlateStats& rec) {
    uint64_t fitted = std::min<uint64_t>(rec.dstBytes, e.room);
    if (r == QXSTR_E_TOO_SMALL || fitted < rec.dstBytes || !e.dp) {
        e.room = 0;
    } else {
        e.dp += fitted;
        e.room -= fitted;
    }
    e.total += rec.dstBytes;
    e.consume(rec.srcBytes, std::max<uint32_t>(rec.srcChars, 1));
}

bool iso2022InUse(const qxSTRSession* s) {
    for (int16_t f : s->isoState)
        if (f)
            return true;
    return false;
}

// An ISO 2022 control byte; true when handled.
bool iso2022Step(Engine& e) {
    ownSource(e);
    qxSTRXlateStats rec{};
    uint32_t room = uint32_t(std::min<uint64_t>(e.dp ? e.room : 0, 0xFFFFFFFEu));
    uint32_t r = iso2022Control(e.source, e.target, room, e.sp, e.dp, &rec);
    if ((r != 0 && r != QXSTR_E_TOO_SMALL) || rec.srcBytes == 0 ||
        rec.srcBytes > e.available())
        return false;
    advanceBy(e, r, rec);
    e.retargeted = true;
    qxSTRConverter* c = e.target->converter;
    if (!c || !c->convert)
        return true;
    // A module converts the run of the invoked set up to the next control.
    uint64_t n = 0, avail = e.available();
    while (n < avail && e.sp[n] && !isIso2022Control(e.sp[n]))
        ++n;
    if (n == 0)
        return true;
    const uint8_t saved = e.sp[n];
    e.sp[n] = 0;
    qxSTRXlateStats run{};
    room = uint32_t(std::min<uint64_t>(e.dp ? e.room : 0, 0xFFFFFFFEu));
    r = c->convert(e.target, e.source, e.dp, room, e.sp, int32_t(n), 1, 0, &run, c->convertArg);
    e.sp[n] = saved;
    if ((r == 0 || r == QXSTR_E_TOO_SMALL) && run.srcBytes > 0 && run.srcBytes <= n)
        advanceBy(e, r, run);
    return true;
}

// A character nothing could convert: the substitution text, or dropped.
void substituteOrDrop(Engine& e, uint64_t span) {
    if (!(e.flags & XLATE_NO_SUBST) && e.target->substitute) {
        const uint8_t* sub = static_cast<const uint8_t*>(e.target->substitute);
        uint64_t n = e.ucs2Dst() ? 2 : std::strlen(reinterpret_cast<const char*>(sub));
        e.resultFlags |= 0x4;
        e.write(sub, n);
        e.consume(span, 1);
        return;
    }
    e.resultFlags |= 0x1;
    ++e.dropped;
    e.consume(span, 1);
}

void step(Engine& e, const uint8_t* table, bool fast, uint32_t group) {
    const bool ucs2Src = e.ucs2Src(), ucs2Dst = e.ucs2Dst();
    const uint32_t unitSize = ucs2Src ? 2 : 1;

    // a. a null inside a counted source is a character.
    if (!e.stopsAtNull && e.atNull()) {
        static const uint8_t zeros[2] = {0, 0};
        e.write(zeros, ucs2Dst ? 2 : 1);
        e.consume(unitSize, 1);
        return;
    }
    const uint8_t b = e.sp[0];

    // b, c. ASCII runs.
    if (fast && !ucs2Dst && ucs2Src && e.sp[1] == 0 && asciiRunByte(b)) {
        uint64_t maxUnits = e.available() / 2;
        if (!e.byteCounted)
            maxUnits = std::min<uint64_t>(maxUnits, uint64_t(e.left));
        uint64_t n = 0;
        while (n < maxUnits) {
            const uint8_t* u = e.sp + 2 * n;
            if (u[1] != 0 || !(asciiRunByte(u[0]) || (u[0] == 0 && !e.stopsAtNull)))
                break;
            ++n;
        }
        uint64_t fit = e.dp ? std::min<uint64_t>(n, e.room) : 0;
        for (uint64_t i = 0; i < fit; ++i)
            e.dp[i] = e.sp[2 * i];
        e.dp += fit;
        e.room = fit < n ? 0 : e.room - fit;
        e.total += n;
        e.consume(2 * n, n);
        return;
    }
    if (fast && !ucs2Src && asciiRunByte(b)) {
        uint64_t maxBytes = e.available();
        if (!e.byteCounted)
            maxBytes = std::min<uint64_t>(maxBytes, uint64_t(e.left));
        uint64_t n = 0;
        while (n < maxBytes && (asciiRunByte(e.sp[n]) || (e.sp[n] == 0 && !e.stopsAtNull)))
            ++n;
        if (ucs2Dst) {
            uint64_t fit = e.dp ? std::min<uint64_t>(n, e.room / 2) : 0;
            for (uint64_t i = 0; i < fit; ++i) {
                e.dp[2 * i] = e.sp[i];
                e.dp[2 * i + 1] = 0;
            }
            e.dp += 2 * fit;
            e.room = fit < n ? 0 : e.room - 2 * fit;
            e.total += 2 * n;
        } else {
            uint64_t fit = e.dp ? std::min<uint64_t>(n, e.room) : 0;
            std::memcpy(e.dp, e.sp, fit);
            e.dp += fit;
            e.room = fit < n ? 0 : e.room - fit;
            e.total += n;
        }
        e.consume(n, n);
        return;
    }

    // d-g. multi-byte text into 850 or 932.
    const bool fromVmbcs = e.source->csid == QXSTR_CSID_VMBCS;
    if (fromVmbcs && (e.target->csid == 9 || e.target->csid == 18)) {
        const bool to850 = e.target->csid == 9;
        const bool run = to850 ? group == 1 : group == 16;
        uint64_t avail = e.available();
        if (run && to850 && isTextByte(b)) {
            uint64_t n = 0;
            while (n < avail && (e.byteCounted || int64_t(n) < e.left) && isTextByte(e.sp[n]))
                ++n;
            e.write(e.sp, n);
            e.consume(n, n);
            return;
        }
        if (run && !to850 && isTextByte(b)) {
            uint64_t n = 0, chars = 0;
            while (n < avail && (e.byteCounted || int64_t(chars) < e.left) && isTextByte(e.sp[n])) {
                bool lead = VNLINT_is_leadbyte(e.sp + n, slotTable(e.source, 2), 16) &&
                            n + 1 < avail && e.sp[n + 1];
                n += lead ? 2 : 1;
                ++chars;
            }
            e.write(e.sp, n);
            e.consume(n, chars);
            return;
        }
        if (!run && to850 && b == 0x01 && avail >= 2 && e.sp[1] >= 0x80) {
            e.write(e.sp + 1, 1);
            e.consume(2, 1);
            return;
        }
        if (!run && !to850 && b == 0x10 && avail >= 3) {
            if (e.sp[1] == 0x10) {
                e.write(e.sp + 2, 1);
            } else {
                e.write(e.sp + 1, 2);
            }
            e.consume(3, 1);
            return;
        }
    }

    // Once a designation is in force, the controls of the coding are its
    // own even where the invoked set's table maps them.
    if (!e.byteCounted && !ucs2Src && isIso2022Control(b) && iso2022InUse(e.source) &&
        iso2022Step(e))
        return;

    // h. the table.
    uint8_t out[26];
    uint32_t len = sizeof out, status = 0;
    const uint8_t* cur = e.sp;
    int32_t count = int32_t(std::min<int64_t>(e.left, std::numeric_limits<int32_t>::max()));
    // An unbounded source has no end pointer to hand on.
    const uint64_t avail = e.available();
    const uint8_t* limit =
        e.byteCounted && avail != std::numeric_limits<uint64_t>::max() ? e.sp + avail : e.end;
    uint32_t span = lookup(&cur, count, table, out, &len, &status, e.source, group | kLookupXlate,
                           limit);
    if (status <= kStatusJoined && cur > e.sp && uint64_t(cur - e.sp) <= e.available()) {
        e.write(out, len);
        e.consume(uint64_t(cur - e.sp), status == kStatusJoined ? 2 : 1);
        return;
    }
    span = std::max<uint32_t>(span, unitSize);
    span = uint32_t(std::min<uint64_t>(span, std::max<uint64_t>(e.available(), 1)));

    // The chain for a character the table can't map.
    if (ucs2Src && e.available() >= 2 && e.sp[0] >= 0xFE) {
        uint16_t u = unit(e.sp);
        if (u == 0xFEFF || u == 0xFFFE) {
            e.consume(2, 1);
            if (u == 0xFFFE)
                swapUnits(e);
            return;
        }
    }
    if (qxSTRConverter* c = e.target->converter) {
        if (c->fallback && callFallback(e, c->fallback) == 0)
            return;
        if (c->userFallback && callFallback(e, c->userFallback) == 0)
            return;
    }
    if (!e.byteCounted && !ucs2Src && isIso2022Control(b) && iso2022Step(e))
        return;
    if (const uint8_t* alt = slotTable(e.target, 14)) {
        if (tableCsid(alt) == e.source->csid) {
            cur = e.sp;
            len = sizeof out;
            lookup(&cur, count, alt, out, &len, &status, e.source, 0,
                   e.byteCounted ? e.sp + e.available() : e.end);
            if (status <= kStatusJoined && cur > e.sp && uint64_t(cur - e.sp) <= e.available()) {
                e.resultFlags |= 0x2;
                e.write(out, len);
                e.consume(uint64_t(cur - e.sp), 1);
                return;
            }
        }
    }
    substituteOrDrop(e, span);
}

// Per-table maps of what the table lookup gives each byte (single-byte set
// into UCS-2) or each unit (UCS-2 into a single-byte set), filled from the
// table itself on first use; 0 means "ask the engine's full step". They
// change nothing the engine does, they only skip the walk for characters
// the table maps plainly.
struct DecodeMap {
    uint16_t unit[256];
};
struct EncodeMap {
    uint8_t byte[65536];
};

// The same for the double-byte sets: which bytes lead, what a single byte
// and what each pair gives, and the one or two bytes of each unit (a value
// above 0xFF is lead x 256 + trail). The lead bytes come from the session,
// so a map belongs to the table, the lead-byte table and the set.
// Decoding: the unit of b x 256 + (next AND mask[b]), where a byte that
// leads nothing has mask 0 and its unit at b x 256, and the bytes
// (length[b]) it takes; no branch on the kind of byte.
struct DbcsDecodeMap {
    uint8_t mask[256];
    uint8_t length[256];
    uint16_t unit[65536];
};
struct DbcsEncodeMap {
    uint16_t code[65536];
};
using DbcsKey = std::tuple<const uint8_t*, const uint8_t*, uint16_t>;

struct Maps {
    std::mutex lock;
    std::unordered_map<const uint8_t*, std::unique_ptr<DecodeMap>> decode;
    std::unordered_map<const uint8_t*, std::unique_ptr<EncodeMap>> encode;
    std::map<DbcsKey, std::unique_ptr<DbcsDecodeMap>> dbcsDecode;
    std::map<const uint8_t*, std::unique_ptr<DbcsEncodeMap>> dbcsEncode;
    std::map<std::pair<const DbcsDecodeMap*, int>, std::unique_ptr<uint16_t[]>> rowCells;
};
Maps& maps() {
    static Maps m;
    return m;
}

bool singleByteSet(uint16_t csid) {
    return csid != QXSTR_CSID_UCS2 && csid != QXSTR_CSID_VMBCS && csid != 3302 &&
           !isDbcsCsid(csid) && csid < 0xFFFC;
}

const DecodeMap* decodeMap(const uint8_t* table, qxSTRSession* source) {
    Maps& m = maps();
    std::lock_guard guard(m.lock);
    auto& slot = m.decode[table];
    if (!slot) {
        auto map = std::make_unique<DecodeMap>();
        for (int b = 1; b < 256; ++b) {
            uint8_t in[2] = {uint8_t(b), 0}, out[26];
            const uint8_t* cur = in;
            uint32_t len = sizeof out, status = 0;
            lookup(&cur, 2, table, out, &len, &status, source, kLookupXlate, in + 1);
            map->unit[b] = status == kStatusFound && len == 2 && cur == in + 1 ? rd16(out) : 0;
        }
        slot = std::move(map);
    }
    return slot.get();
}

const EncodeMap* encodeMap(const uint8_t* table, qxSTRSession* source) {
    Maps& m = maps();
    std::lock_guard guard(m.lock);
    auto& slot = m.encode[table];
    if (!slot) {
        auto map = std::make_unique<EncodeMap>();
        for (uint32_t u = 1; u < 0x10000; ++u) {
            uint8_t in[4] = {uint8_t(u), uint8_t(u >> 8), 0, 0}, out[26];
            const uint8_t* cur = in;
            uint32_t len = sizeof out, status = 0;
            lookup(&cur, 2, table, out, &len, &status, source, kLookupXlate, in + 2);
            map->byte[u] = status == kStatusFound && len == 1 && cur == in + 2 ? out[0] : 0;
        }
        slot = std::move(map);
    }
    return slot.get();
}

const DbcsDecodeMap* dbcsDecodeMap(const uint8_t* table, qxSTRSession* source, bool fast) {
    Maps& m = maps();
    std::lock_guard guard(m.lock);
    const uint8_t* leads = slotTable(source, 2);
    auto& slot = m.dbcsDecode[{table, leads, source->csid}];
    if (!slot) {
        auto map = std::make_unique<DbcsDecodeMap>();
        std::memset(map.get(), 0, sizeof *map);
        const uint8_t group = dbcsGroup(source->csid);
        auto get = [&](const uint8_t* in, size_t n) -> uint16_t {
            const uint8_t* cur = in;
            uint8_t out[26];
            uint32_t len = sizeof out, status = 0;
            lookup(&cur, 2, table, out, &len, &status, source, kLookupXlate, in + n);
            return status == kStatusFound && len == 2 && cur == in + n ? rd16(out) : 0;
        };
        map->length[0] = 1;
        for (uint32_t b = 1; b < 256; ++b) {
            uint8_t in[2] = {uint8_t(b), 0};
            uint16_t* row = map->unit + b * 256;
            if (!VNLINT_is_leadbyte(in, leads, group)) {
                row[0] = fast && asciiRunByte(uint8_t(b)) ? uint16_t(b) : get(in, 1);
                map->length[b] = 1;
                continue;
            }
            map->mask[b] = 0xFF;
            map->length[b] = 2;
            for (int t = 1; t < 256; ++t) {
                in[1] = uint8_t(t);
                row[t] = dbcsTrail(source->csid, uint8_t(t)) ? get(in, 2) : 0;
            }
        }
        slot = std::move(map);
    }
    return slot.get();
}

const DbcsEncodeMap* dbcsEncodeMap(const uint8_t* table, qxSTRSession* source, bool fast) {
    Maps& m = maps();
    std::lock_guard guard(m.lock);
    auto& slot = m.dbcsEncode[table];
    if (!slot) {
        auto map = std::make_unique<DbcsEncodeMap>();
        map->code[0] = 0;
        for (uint32_t u = 1; u < 0x10000; ++u) {
            if (fast && u < 0x80 && asciiRunByte(uint8_t(u))) {
                map->code[u] = uint16_t(u);
                continue;
            }
            uint8_t in[4] = {uint8_t(u), uint8_t(u >> 8), 0, 0}, out[26];
            const uint8_t* cur = in;
            uint32_t len = sizeof out, status = 0;
            lookup(&cur, 2, table, out, &len, &status, source, kLookupXlate, in + 2);
            uint16_t code = 0;
            if (status == kStatusFound && cur == in + 2 && out[0] != 0)
                code = len == 1 ? out[0] : len == 2 ? uint16_t(out[0] << 8 | out[1]) : 0;
            map->code[u] = code;
        }
        slot = std::move(map);
    }
    return slot.get();
}

// As many characters as the double-byte maps give plainly and fit; the
// number consumed. The source has a known end here.
uint64_t dbcsDecodeRun(Engine& e, const DbcsDecodeMap& m) {
    const uint64_t avail = e.available();
    const uint8_t* p = e.sp;
    uint8_t* d = e.dp;
    uint64_t i = 0;
    // At most a unit per source byte: with room for all, the end of the
    // room is never reached first.
    const uint8_t* stop = d + 2 * std::min<uint64_t>(avail, e.room / 2);
    // The next byte is picked from the two candidates already read, so the
    // step to the next character waits for the length alone.
    if (avail > 2) {
        const uint8_t* q = p;
        const uint8_t* last = p + avail - 2;
        uint8_t b = q[0];
        while (q < last && d < stop) {
            const uint8_t n1 = q[1], n2 = q[2];
            const uint8_t len = m.length[b];
            uint16_t v = m.unit[uint32_t(b) << 8 | (n1 & m.mask[b])];
            if (!v)
                break;
            wr16(d, v);
            d += 2;
            q += len;
            b = len == 2 ? n2 : n1;
        }
        i = uint64_t(q - p);
    }
    while (i + 1 < avail && d < stop) {
        const uint8_t b = p[i];
        uint16_t v = m.unit[uint32_t(b) << 8 | (p[i + 1] & m.mask[b])];
        if (!v)
            break;
        wr16(d, v);
        d += 2;
        i += m.length[b];
    }
    // The last byte alone, when it is a character by itself.
    if (i + 1 == avail && uint64_t(d - e.dp) / 2 < e.room / 2) {
        uint16_t v = m.unit[uint32_t(p[i]) << 8];
        if (m.length[p[i]] == 1 && v) {
            wr16(d, v);
            d += 2;
            ++i;
        }
    }
    const uint64_t chars = uint64_t(d - e.dp) / 2;
    e.dp = d;
    e.room -= 2 * chars;
    e.total += 2 * chars;
    e.consume(i, chars);
    return chars;
}

uint64_t dbcsEncodeRun(Engine& e, const DbcsEncodeMap& m) {
    uint64_t units = e.available() / 2;
    if (!e.byteCounted)
        units = std::min<uint64_t>(units, uint64_t(e.left));
    const uint8_t* p = e.sp;
    uint8_t* d = e.dp;
    const uint64_t room = e.room;
    uint64_t k = 0, o = 0;
    const uint64_t roomy = room / 2 >= units ? units : 0; // no check per character
    for (; k < roomy; ++k) {
        uint16_t c = m.code[unit(p + 2 * k)];
        if (!c)
            break;
        uint8_t hi = uint8_t(c >> 8);
        d[o] = hi ? hi : uint8_t(c);
        d[o + 1] = uint8_t(c);
        o += hi ? 2 : 1;
    }
    for (; k < units && k >= roomy; ++k) {
        uint16_t c = m.code[unit(p + 2 * k)];
        if (!c)
            break;
        if (c < 0x100) {
            if (o + 1 > room)
                break;
            d[o++] = uint8_t(c);
        } else {
            if (o + 2 > room)
                break;
            d[o] = uint8_t(c >> 8);
            d[o + 1] = uint8_t(c);
            o += 2;
        }
    }
    e.dp += o;
    e.room -= o;
    e.total += o;
    e.consume(2 * k, k);
    return k;
}

uint32_t runEngine(qxSTRSession* source, qxSTRSession* target, void* dst, uint32_t dstSize,
                   void* src, int32_t srcLength, uint32_t flags, qxSTRXlateStats* stats,
                   bool byteCounted) {
    if (!src && srcLength != 0)
        return QXSTR_E_BADARG; // nothing to read from
    Engine e{source,      target, static_cast<uint8_t*>(src), nullptr, 0,
             byteCounted, flags,  static_cast<uint8_t*>(dst), 0, 0, 0, 0, 0, 0, false, false, {},
             false,       false};
    const bool unlimited = dstSize == 0xFFFFFFFFu;
    e.room = unlimited ? std::numeric_limits<uint64_t>::max() : dstSize;
    e.left = srcLength < 0 ? kUnlimited : srcLength;
    e.stopsAtNull = srcLength < 0 || (flags & (XLATE_TERMINATE | XLATE_PAD));
    const bool ucs2Dst = e.ucs2Dst();
    e.countsBytes = byteCounted || isDbcsCsid(source->csid);
    if (srcLength >= 0) {
        // Where the source ends in memory, when the count says it.
        if (e.countsBytes || source->csid == QXSTR_CSID_UCS2 ||
            !(source->csid == QXSTR_CSID_VMBCS || source->csid == 3302))
            e.end = e.sp + (e.countsBytes ? uint64_t(srcLength)
                                          : uint64_t(srcLength) * (e.ucs2Src() ? 2 : 1));
    }
    const uint32_t term = ucs2Dst ? 2 : 1;
    if (flags & XLATE_TERMINATE)
        e.room = e.room >= term ? e.room - term : 0;

    const uint8_t* table = slotTable(target, 1);
    bool fast = table[88] == 0;
    const uint16_t sourceCsid = source->csid;
    uint32_t group = target->csid == QXSTR_CSID_VMBCS   ? target->defaultGroup
                     : source->csid == QXSTR_CSID_VMBCS ? source->defaultGroup
                                                        : 0;
    if (!e.sp)
        e.left = 0;
    const DecodeMap* dec = nullptr;
    const EncodeMap* enc = nullptr;
    const DbcsDecodeMap* dbcsDec = nullptr;
    const DbcsEncodeMap* dbcsEnc = nullptr;
    // A combining-mark table makes units join into keys no map has.
    const bool plainUnits = !e.ucs2Src() || !slotTable(source, 3);
    if (e.ucs2Dst() && singleByteSet(source->csid))
        dec = decodeMap(table, source);
    else if (e.ucs2Src() && singleByteSet(target->csid) && plainUnits)
        enc = encodeMap(table, source);
    else if (e.ucs2Dst() && isDbcsCsid(source->csid))
        dbcsDec = dbcsDecodeMap(table, source, fast);
    else if (e.ucs2Src() && isDbcsCsid(target->csid) && plainUnits)
        dbcsEnc = dbcsEncodeMap(table, source, fast);
    if ((dbcsDec || dbcsEnc) && e.stopsAtNull && e.sp) {
        // Text that ends at its null gets that end once, so the maps' loops
        // read nothing past it.
        uint64_t limit = e.available();
        if (!e.countsBytes && e.left != kUnlimited)
            limit = std::min<uint64_t>(limit, uint64_t(e.left) * 2);
        uint64_t n = 0;
        if (dbcsDec)
            n = strnlen(reinterpret_cast<const char*>(e.sp), size_t(std::min<uint64_t>(limit, SIZE_MAX)));
        else
            n = ucs2TextBytes(e.sp, limit);
        e.end = e.sp + n;
    }
    if (e.left > 0 && !(e.stopsAtNull && e.atNull())) {
        while (e.left > 0) {
            if (e.end && e.sp >= e.end)
                break;
            if (e.stopsAtNull && e.atNull())
                break;
            if (e.ucs2Src() && e.available() < 2) {
                substituteOrDrop(e, 1); // half a unit is no character, but not lost silently
                continue;
            }
            if (e.dp && (dbcsDec || dbcsEnc) && e.end) {
                if ((dbcsDec ? dbcsDecodeRun(e, *dbcsDec) : dbcsEncodeRun(e, *dbcsEnc)) > 0)
                    continue;
            }
            if (e.dp && (dec || enc)) {
                // As many plainly mapped characters as fit, in one go.
                uint64_t n = std::min<uint64_t>(e.available() / (enc ? 2 : 1), uint64_t(e.left));
                n = std::min<uint64_t>(n, dec ? e.room / 2 : e.room);
                uint64_t i = 0;
                if (dec) {
                    for (; i < n; ++i) {
                        uint16_t u = dec->unit[e.sp[i]];
                        if (!u)
                            break;
                        e.dp[2 * i] = uint8_t(u);
                        e.dp[2 * i + 1] = uint8_t(u >> 8);
                    }
                    e.dp += 2 * i;
                    e.room -= 2 * i;
                    e.total += 2 * i;
                    e.consume(i, i);
                } else {
                    for (; i < n; ++i) {
                        uint8_t b = enc->byte[unit(e.sp + 2 * i)];
                        if (!b)
                            break;
                        e.dp[i] = b;
                    }
                    e.dp += i;
                    e.room -= i;
                    e.total += i;
                    e.consume(2 * i, i);
                }
                if (i > 0)
                    continue;
            }
            const uint8_t* before = e.sp;
            int64_t leftBefore = e.left;
            step(e, table, fast, group);
            if (e.retargeted) {
                // The maps belong to the table the conversion began with.
                table = slotTable(target, 1);
                fast = table && table[88] == 0;
                dec = nullptr;
                enc = nullptr;
                dbcsDec = nullptr;
                dbcsEnc = nullptr;
                e.retargeted = false;
                if (!table)
                    break;
            }
            if (e.sp == before && e.left == leftBefore)
                break; // no step may stand still
        }
    }

    uint64_t limit = unlimited ? std::numeric_limits<uint64_t>::max() : dstSize;
    bool tooSmall = false;
    if (flags & XLATE_TERMINATE) {
        if (!unlimited && dstSize < term) {
            tooSmall = true;
            limit = 0;
        } else {
            limit -= term;
            if (e.dp) {
                e.dp[0] = 0;
                if (ucs2Dst)
                    e.dp[1] = 0;
            }
        }
    } else if ((flags & XLATE_PAD) && e.dp && e.left > 0 && e.left != kUnlimited) {
        uint64_t pad = uint64_t(e.left);
        if (byteCounted)
            pad = ucs2Dst ? pad * 2 : pad / 2;
        else if (ucs2Dst)
            pad *= 2;
        uint64_t fit = std::min<uint64_t>(pad, e.room);
        std::memset(e.dp, 0, fit);
        e.total += pad;
    }
    if (stats) {
        stats->resultFlags = e.resultFlags;
        stats->srcChars += uint32_t(e.charsIn);
        stats->srcBytes += uint32_t(e.bytesIn);
        stats->convChars += uint32_t(e.charsIn - e.dropped);
        stats->dstBytes += uint32_t(e.total);
    }
    // Designations last one call (whatever was designated, not only G0).
    std::memset(source->isoState, 0, sizeof source->isoState);
    // Shifts change the source's set for the length of the call only.
    source->csid = sourceCsid;
    return tooSmall || e.total > limit ? QXSTR_E_TOO_SMALL : 0;
}

} // namespace

bool plainDbcsDecoding(qxSTRSession* target, qxSTRSession* source, uint32_t flags,
                       PlainDbcsDecoding& out) {
    if (!target || !source || target->csid != QXSTR_CSID_UCS2 || !isDbcsCsid(source->csid))
        return false;
    if (setupXlateTables(source, target, true))
        return false;
    // A module of the table would convert instead of the engine.
    if (target->converter && target->converter->convert && !(flags & XLATE_NO_MODULE))
        return false;
    const uint8_t* table = slotTable(target, 1);
    if (!table)
        return false;
    const DbcsDecodeMap* m = dbcsDecodeMap(table, source, table[88] == 0);
    out.map = m;
    out.length = m->length;
    out.unit = m->unit;
    return true;
}

const uint16_t* plainRowCells(const PlainDbcsDecoding& d, int set, RowCellPair pairOf) {
    Maps& m = maps();
    std::lock_guard guard(m.lock);
    auto& slot = m.rowCells[{static_cast<const DbcsDecodeMap*>(d.map), set}];
    if (!slot) {
        slot = std::make_unique<uint16_t[]>(65536); // zero-filled
        for (unsigned f = 0x21; f <= 0x7E; ++f)
            for (unsigned c = 0x21; c <= 0x7E; ++c) {
                uint8_t lead, trail;
                pairOf(uint8_t(f), uint8_t(c), lead, trail);
                // Only a pair the engine would read as one character.
                slot[f << 8 | c] = d.length[lead] == 2 ? d.unit[lead << 8 | trail] : 0;
            }
    }
    return slot.get();
}

void clearEngineMaps() {
    forgetLeadBytes();
    Maps& m = maps();
    std::lock_guard guard(m.lock);
    m.rowCells.clear();
    m.decode.clear();
    m.encode.clear();
    m.dbcsDecode.clear();
    m.dbcsEncode.clear();
}

uint32_t setupXlateTables(qxSTRSession* source, qxSTRSession* target, bool allowReload) {
    if (!source || !target)
        return QXSTR_E_BADARG;
    const uint8_t*& t = slot(target, 1);
    if (t) {
        int32_t a, b;
        VNL_get_table_xlate_charsets(t, &a, &b);
        if (a == source->csid || b == source->csid)
            return 0;
        if (!allowReload)
            return QXSTR_E_NO_RELOAD;
        moduleUnbind(target, 1);
        t = nullptr;
    }
    std::vector<const uint8_t*> found;
    uint32_t e = searchTranslation(target->csid, source->csid, found);
    if (e == QXSTR_E_NOT_FOUND)
        return QXSTR_E_BAD_TABLE;
    if (e)
        return e;
    const uint8_t* loaded = nullptr;
    if (uint32_t le = loadTable(found.front(), &loaded))
        return le;
    t = loaded;
    return moduleBind(target, loaded, 1);
}

} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t XlateText(qxSTRSession* target, qxSTRSession* source, void* dst,
                                uint32_t dstSize, void* src, int32_t srcLength, int32_t mode,
                                uint32_t flags, qxSTRXlateStats* stats) {
    if (uint32_t e = setupXlateTables(source, target, true))
        return e;
    if (target->converter && target->converter->convert && !(flags & XLATE_NO_MODULE))
        return target->converter->convert(target, source, dst, dstSize, src, srcLength, mode, flags,
                                          stats, target->converter->convertArg);
    uint32_t r = runEngine(source, target, dst, dstSize, src, srcLength, flags, stats, mode != 0);
    return r == 0 || r == QXSTR_E_TOO_SMALL ? r : 1;
}

QXSTR_EXPORT uint32_t qxSTRnCpyXlate(qxSTRSession* target, qxSTRSession* source, void* dst,
                                     uint32_t dstSize, void* src, int32_t count, uint16_t flags) {
    if (!target || !source || (!dst && dstSize != 0))
        return QXSTR_E_BADARG;
    if (uint32_t e = setupXlateTables(source, target, true))
        return e;
    uint32_t f = flags;
    if (!(f & XLATE_TERMINATE))
        f |= XLATE_PAD;
    qxSTRXlateStats stats{};
    if (target->converter && target->converter->convert)
        return target->converter->convert(target, source, dst, dstSize, src, count, 0, f, &stats,
                                          target->converter->convertArg);
    uint32_t r = runEngine(source, target, dst, dstSize, src, count, f, &stats, false);
    return r == 0 || r == QXSTR_E_TOO_SMALL ? r : QXSTR_E_BADARG;
}

QXSTR_EXPORT uint32_t qxSTRCpyXlate(qxSTRSession* target, qxSTRSession* source, void* dst,
                                    uint32_t dstSize, void* src, uint16_t flags) {
    return qxSTRnCpyXlate(target, source, dst, dstSize, src, -1, uint16_t(flags | XLATE_TERMINATE));
}
