// Declarations shared by the modules of the string library; nothing here is
// exported.
#pragma once

#include "strlib/strlib.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#define QXSTR_EXPORT extern "C" __attribute__((visibility("default")))

namespace strlib {

inline uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void wr16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Table header layout.
constexpr size_t kFileHeaderSize = 48;
constexpr size_t kTableHeaderSize = 148;
constexpr size_t kHashMarkAt = 322;
constexpr size_t kMinRecordSize = 328;
constexpr uint16_t kSigT4 = 0x3454;
constexpr uint16_t kSig4T = 0x5434;
constexpr uint16_t kNoCsid = 0xFFFF;

inline bool hasSignature(const uint8_t* t) {
    uint16_t s = rd16(t);
    return s == kSigT4 || s == kSig4T;
}
inline uint16_t tableCsid(const uint8_t* t) {
    return rd16(t + 34);
}
inline uint16_t tableClass(const uint8_t* t) {
    return rd16(t + 36);
}
inline uint16_t tableVersion(const uint8_t* t) {
    return rd16(t + 38);
}
inline uint16_t tableCsid2(const uint8_t* t) {
    return rd16(t + 140);
}

// Slot of each table type in `qxSTRSession::tables` (-1: no slot).
int slotOf(int type);
const uint8_t*& slot(qxSTRSession* s, int type);
inline const uint8_t* slotTable(const qxSTRSession* s, int type) {
    return slot(const_cast<qxSTRSession*>(s), type);
}

// Multi-byte group of a double-byte CSID (0 for other sets).
uint8_t dbcsGroup(uint16_t csid);
inline bool isDbcsCsid(uint16_t csid) {
    return dbcsGroup(csid) != 0;
}

// --- table file (table_library.cpp) ---------------------------------------

struct HeaderBlock {
    const uint8_t* records = nullptr; // first header record
    uint16_t count = 0;
    uint16_t recordSize = 0;
};

struct SearchArgs {
    uint16_t cls = 0;
    uint16_t csid = QXSTR_CSID_ANY;
    uint16_t version = 0;          // 0 any; 0xFFFF only the highest
    const char* country = nullptr; // null or "**": any
    const char* language = nullptr;
};

uint32_t getHeaders(HeaderBlock& out);
uint32_t searchHeaders(const SearchArgs& args, std::vector<const uint8_t*>& out);
uint32_t searchTranslation(uint16_t a, uint16_t b, std::vector<const uint8_t*>& out);
uint32_t loadTable(const uint8_t* headerRecord, const uint8_t** out);
// Start of the header record `p` points into, or null when it is outside.
const uint8_t* headerRecordOf(const void* p);
// Checks a table's lookup sections; false for anything out of bounds.
bool validateTable(const uint8_t* t, size_t size);
// Directory the library itself was loaded from, with a trailing "/".
std::string libraryDirectory();
// Hash of an absolute path, which names its shared blocks.
uint32_t tablePathHash(const std::string& path);
// Shared blocks of this user in /dev/shm named for the file at `path`.
int sharedBlocksOf(const std::string& path);
// Drops the process's attachment (tests use it to start afresh); with
// `unlink`, the shared blocks of the attached file go too.
void resetTableLibrary(bool unlink = false);

// --- shared blocks (shared_blocks.cpp) -------------------------------------

// A named block of shared memory. Attaching maps it read-only unless
// `writable`; a block being created is writable until `publish`.
struct SharedBlock {
    uint8_t* data = nullptr;
    size_t size = 0;
    bool created = false;
};
bool sharedAttach(const std::string& name, bool writable, SharedBlock& out);
bool sharedCreate(const std::string& name, size_t size, SharedBlock& out);
// Seals a filled block: read-only from now on, and marked complete so that
// other processes may use it.
void sharedPublish(SharedBlock& block);
bool sharedIsComplete(const SharedBlock& block);
void sharedRelease(SharedBlock& block);
void sharedUnlink(const std::string& name);

// Converter libraries.
void* moduleLoad(const std::string& directory, const std::string& bareName);
void* moduleSymbol(void* module, const char* name, uint32_t ordinal);
void moduleFree(void* module);

// --- lookups (table_lookup.cpp) --------------------------------------------

constexpr uint32_t kStatusFound = 2;
constexpr uint32_t kStatusFoundInternal = 1;
constexpr uint32_t kStatusJoined = 3;
constexpr uint32_t kStatusNotFound = 0xFFFF;
constexpr uint32_t kStatusRoom = 6;
constexpr uint32_t kStatusInvalid = 7;
constexpr uint32_t kLookupXlate = 0x100;
constexpr uint32_t kLookupJoin = 0x200;
// Property bit of byte sets: an ideograph, a word by itself.
constexpr uint32_t kPropIdeograph = 0x2000;
bool isTextByte(uint8_t b);
// Whether t may follow a lead byte in the double-byte set.
bool dbcsTrail(uint16_t csid, uint8_t t);
// Drops the cached lead-byte answers (their tables are about to be unmapped).
void forgetLeadBytes();

// --- text walking (string_length.cpp) -------------------------------------

// Unit i of UCS-2 text (unaligned, little-endian).
inline uint16_t unitOf(const void* p, size_t i = 0) {
    return rd16(static_cast<const uint8_t*>(p) + 2 * i);
}
inline bool isUcs2(const qxSTRSession* s) {
    return s->csid == QXSTR_CSID_UCS2;
}
// Bytes of the character at `p` that lie before the terminator (at least 1).
uint32_t charSpan(const qxSTRSession* s, const uint8_t* p);
// Whether the session walks characters of more than one byte.
inline bool isMultiByte(const qxSTRSession* s) {
    return s->csid == QXSTR_CSID_VMBCS || isDbcsCsid(s->csid);
}

// --- collation (collation.cpp) ---------------------------------------------

// Indices of the collation settings in `qxSTRSession::collMasks`.
enum : int {
    kCollCaseLower,
    kCollCaseUpper,
    kCollExpansion,
    kCollContraction,
    kCollSecondA,
    kCollSecondB,
    kCollPrimary,
    kCollDigitLow,
    kCollDigitHigh,
    kCollMarks,
    kCollCaseBits,
    kCollSecondBits,
    kCollDefinedBits,
    kCollExtra,
    kCollSpareMask,  // the comparison's effective mask, in a module's copy
    kCollSpareFlags, // its flags
    kCollDigitShift,
};
// Words of the settings block a comparison module gets: collNoSecondary,
// collDirect and the masks.
constexpr int kCollSettingsWords = 19;
// Derives the collation settings from the session's weight table.
void deriveCollation(qxSTRSession* s);

// --- sessions (string_sessions.cpp) ----------------------------------------

uint32_t openSession(qxSTRSession** out, uint16_t csid); // country and language "**"

// --- converter modules (converter_modules.cpp) ------------------------------

uint32_t moduleBind(qxSTRSession* s, const uint8_t* table, int kind);
void moduleUnbind(qxSTRSession* s, int kind);
uint32_t moduleInstall(qxSTRSession* s, uint32_t code, const void* entries, uint32_t arg);
uint32_t attachAdd(qxSTRSession* s, uint32_t kind, uint32_t size, void** value);
uint32_t attachFind(const qxSTRSession* s, uint32_t key, void** value);
uint32_t attachRemove(qxSTRSession* s, uint32_t key);
void attachReleaseAll(qxSTRSession* s);
// Auxiliary sessions of a module: each opened for its CSID (country and
// language "**") and attached under its key; found again by key, or null.
uint32_t attachSessions(qxSTRSession* s,
                        std::initializer_list<std::pair<uint32_t, uint16_t>> keysAndCsids);
qxSTRSession* auxSession(const qxSTRSession* owner, uint32_t key);

struct ModuleEntry {
    qxSTRInitEntry init;
    qxSTRConvertEntry convert;
    qxSTRFallbackEntry fallback;
    qxSTRCleanupEntry cleanup;
};
extern const ModuleEntry kTranslationModules[20];

// Built-in modules.
uint32_t utf7Convert(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t,
                     uint32_t, qxSTRXlateStats*, uint32_t);
uint32_t utf8Convert(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t,
                     uint32_t, qxSTRXlateStats*, uint32_t);
uint32_t accentToVmbcsFallback(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t,
                               int32_t, uint32_t, qxSTRXlateStats*);
uint32_t accentToUcs2Fallback(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t,
                              int32_t, uint32_t, qxSTRXlateStats*);
uint32_t cjkGroupsInit(qxSTRSession*, uint32_t, qxSTRConverter*);
uint32_t cjkGroupsFallback(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t,
                           uint32_t, qxSTRXlateStats*);
uint32_t cjkGroupsCleanup(qxSTRSession*, uint32_t);
uint32_t traditionalInit(qxSTRSession*, uint32_t, qxSTRConverter*);
uint32_t traditionalFallback(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t,
                             uint32_t, qxSTRXlateStats*);
uint32_t traditionalCleanup(qxSTRSession*, uint32_t);
uint32_t simplifiedInit(qxSTRSession*, uint32_t, qxSTRConverter*);
uint32_t simplifiedFallback(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t,
                            uint32_t, qxSTRXlateStats*);
uint32_t simplifiedCleanup(qxSTRSession*, uint32_t);
uint32_t taggedVmbcsInit(qxSTRSession*, uint32_t, qxSTRConverter*);
uint32_t taggedVmbcsConvert(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t,
                            uint32_t, qxSTRXlateStats*, uint32_t);
uint32_t taggedVmbcsCleanup(qxSTRSession*, uint32_t);
uint32_t taggedUcs2Init(qxSTRSession*, uint32_t, qxSTRConverter*);
uint32_t taggedUcs2Convert(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t,
                           uint32_t, qxSTRXlateStats*, uint32_t);
uint32_t taggedUcs2Cleanup(qxSTRSession*, uint32_t);

#define STRLIB_MODULE_ENTRIES(name)                                                              \
    uint32_t name##Init(qxSTRSession*, uint32_t, qxSTRConverter*);                              \
    uint32_t name##Convert(qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t, \
                           uint32_t, qxSTRXlateStats*, uint32_t);                               \
    uint32_t name##Cleanup(qxSTRSession*, uint32_t);
STRLIB_MODULE_ENTRIES(jisUcs2)
STRLIB_MODULE_ENTRIES(eucUcs2)
STRLIB_MODULE_ENTRIES(jisVmbcs)
STRLIB_MODULE_ENTRIES(eucVmbcs)
STRLIB_MODULE_ENTRIES(taiwanUcs2)
STRLIB_MODULE_ENTRIES(taiwanVmbcs)
STRLIB_MODULE_ENTRIES(koreanUcs2)
STRLIB_MODULE_ENTRIES(koreanVmbcs)
#undef STRLIB_MODULE_ENTRIES

// Collation modules: 0 ideograph weights through a code page (its argument
// is the code page's CSID), 1 Thai comparison.
uint32_t ideographInit(qxSTRSession*, uint32_t, qxSTRConverter*);
uint32_t ideographCleanup(qxSTRSession*, uint32_t);
uint32_t ideographWeight(qxSTRSession*, const uint8_t**, uint32_t*, uint32_t*, uint32_t, uint32_t,
                         uint32_t, int32_t*);
// The comparison state ThaiWeight reads.
struct ThaiState {
    uint32_t noSecondary, lower, upper, mask, flags;
};
uint32_t ThaiWeight(uint32_t c, const ThaiState& st);
uint32_t thaiCompare(qxSTRSession*, const void*, const void*, const uint32_t*, int32_t, int16_t*,
                     qxSTRnEqualFn, uint32_t);

// Recoders of the Japanese and Korean modules; each reads terminated text.
// SjisToJis form 0 writes JIS with escapes, form 1 bare JIS X 0208 pairs;
// it takes one from `convChars` per merged voiced mark.
std::vector<uint8_t> SjisToJis(const uint8_t* text, qxSTRXlateStats* st, int form);
std::vector<uint8_t> JisToSjis(const uint8_t* text, uint32_t& consumed, int form);
std::vector<uint8_t> SjisToEuc(const uint8_t* text);
std::vector<uint8_t> EucToSjis(const uint8_t* text);
std::vector<uint8_t> KrEucToIso(const uint8_t* text);
std::vector<uint8_t> KrIsoToEuc(const uint8_t* text);
// Tests: the Japanese and Korean decoders into UCS-2 always through the
// code page (to compare with their direct path), and how many conversions
// the direct path finished.
void asianDecodeThroughCodePage(bool on);
uint64_t asianDirectDecodes();

// Bytes of UCS-2 text at p before its zero unit, at most `limit` (rounded
// down to whole units).
uint64_t ucs2TextBytes(const uint8_t* p, uint64_t limit);

// --- conversion (xlate_engine.cpp) -----------------------------------------

uint32_t setupXlateTables(qxSTRSession* source, qxSTRSession* target, bool allowReload);

// What the engine gives double-byte text into UCS-2 without its full step:
// `length[b]` is 2 for a lead byte, 1 else; the unit of a single byte is at
// unit[b << 8], of a pair at unit[lead << 8 | trail]; 0 where the engine
// takes its full step. False when the engine would not use that map (no
// table, or a module converts).
struct PlainDbcsDecoding {
    const void* map = nullptr; // the engine's map they belong to
    const uint8_t* length = nullptr;
    const uint16_t* unit = nullptr;
};
bool plainDbcsDecoding(qxSTRSession* target, qxSTRSession* source, uint32_t flags,
                       PlainDbcsDecoding& out);
// The code-page pair of a 94 x 94 set's row and cell (0x21-0x7E each).
using RowCellPair = void (*)(uint8_t row, uint8_t cell, uint8_t& lead, uint8_t& trail);
// The units of `set`'s rows and cells (at row x 256 + cell, both 0x21-0x7E,
// so that a row's cells lie together; 0 elsewhere), read through the map:
// made once per map and set, forgotten with the maps.
const uint16_t* plainRowCells(const PlainDbcsDecoding& d, int set, RowCellPair pairOf);

// --- ISO 2022 (iso2022.cpp) ------------------------------------------------

// The control byte at `p` (ESC, SO, SI, SS2, SS3) of a writable source; 0
// when handled, with the bytes taken and written in `st`.
uint32_t iso2022Control(qxSTRSession* source, qxSTRSession* target, uint32_t room, uint8_t* p,
                        uint8_t* dst, qxSTRXlateStats* st);
uint32_t iso2022Escape(qxSTRSession* source, qxSTRSession* target, uint32_t room, uint8_t* p,
                       uint8_t* dst, qxSTRXlateStats* st);
uint32_t iso2022Designate(qxSTRSession* target, qxSTRSession* source, uint32_t key, uint16_t csid);
inline bool isIso2022Control(uint8_t b) {
    return b == 0x1B || b == 0x0E || b == 0x0F || b == 0x8E || b == 0x8F;
}
// Forgets the per-table maps (their tables are about to be unmapped).
void clearEngineMaps();

} // namespace strlib
