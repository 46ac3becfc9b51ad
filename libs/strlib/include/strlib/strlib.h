// Public interface of the string and character-set library (libvrstrlib.so).
//
// Every call takes a string session first: a record opened for one character
// set (CSID), country and language, holding the tables chosen for it from the
// shared table file "vrstrlib.tlb". Calls return 0 or one of the QXSTR_E_
// codes. Conversions always name the target session first and the source
// session second, and take the byte size of their target: output never goes
// past it, a target too small gives QXSTR_E_TOO_SMALL.
//
// The player binds these entries by name at run time; an entry that is not
// exported yet belongs to a part of the library still to come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

constexpr uint32_t QXSTR_OK = 0;
constexpr uint32_t QXSTR_E_BADARG = 1536;
constexpr uint32_t QXSTR_E_TOO_SMALL = 1537;
constexpr uint32_t QXSTR_E_FILE = 1543; // a source file could not be read whole
constexpr uint32_t QXSTR_E_UNKNOWN_CSID = 1544;
constexpr uint32_t QXSTR_E_BAD_TABLE = 1548;
constexpr uint32_t QXSTR_E_IS_CLASS = 1550;
constexpr uint32_t QXSTR_E_NO_SIGNATURE = 1553;
constexpr uint32_t QXSTR_E_NOT_FOUND = 1554;
constexpr uint32_t QXSTR_E_NO_MEMORY = 1555;
constexpr uint32_t QXSTR_E_COMPOSE_INVALID = 1556;
constexpr uint32_t QXSTR_E_COMPOSE_INCOMPLETE = 1557;
constexpr uint32_t QXSTR_E_COLLATION = 1558;
constexpr uint32_t QXSTR_E_NOT_ABSOLUTE = 1560;
constexpr uint32_t QXSTR_E_NOT_ATTACHED = 1561;
constexpr uint32_t QXSTR_E_FILE_WRITE = 1562; // a target file could not be written whole
constexpr uint32_t QXSTR_E_NO_RELOAD = 1563;

// Character-set ids with behaviour of their own.
constexpr uint16_t QXSTR_CSID_ASCII = 0;
constexpr uint16_t QXSTR_CSID_NAMES = 31;
constexpr uint16_t QXSTR_CSID_UCS2 = 160;
constexpr uint16_t QXSTR_CSID_UTF7 = 170;
constexpr uint16_t QXSTR_CSID_UTF8 = 171;
constexpr uint16_t QXSTR_CSID_VMBCS = 256;
constexpr uint16_t QXSTR_CSID_ANY = 0xFFFE;

// Conversion flags.
constexpr uint16_t XLATE_TERMINATE = 0x0002;
constexpr uint16_t XLATE_NO_SUBST = 0x0004;
constexpr uint16_t XLATE_PAD = 0x0008;
constexpr uint16_t XLATE_SRC_COUNTED = 0x0020;
constexpr uint16_t XLATE_NO_MODULE = 0x8000;

constexpr int kQxTableSlots = 18;

struct qxSTRConverter;
struct qxSTRAttachment;

struct qxSTRSession {
    uint16_t csid;
    uint8_t defaultGroup; // multi-byte group of unprefixed bytes
    uint8_t pad[5];
    const void* substitute; // "?" or a wide "?"; null: drop unmappable characters
    const uint8_t* tables[kQxTableSlots];
    qxSTRConverter* converter;
    qxSTRAttachment* loadedModules;
    char country[2];
    char language[2];
    int32_t collNoSecondary;
    int32_t collDirect;
    uint32_t collMasks[17];
    int16_t isoState[8];
};

// Statistics of one conversion; the caller zero-fills it.
struct qxSTRXlateStats {
    uint32_t resultFlags; // 0x1 dropped, 0x2 alternate table, 0x4 substituted
    uint32_t srcBytes;
    uint32_t dstBytes; // including what did not fit
    uint32_t srcChars;
    uint32_t convChars;
};

struct qxSTRTableListEntry {
    const void* reference; // null ends the list
    char name[512];
};

struct qxSTRTableInfo {
    uint16_t charset;
    uint16_t charset2;
    char country[64];
    char language[64];
    uint16_t version;
};

// Pass as `country` to open a session from a Windows language id given in
// `language` (cast to a pointer-sized integer).
#define QXSTR_COUNTRY_FROM_LANGID (reinterpret_cast<const void*>(intptr_t(-1)))

// Sessions.
uint32_t qxSTROpenStrSession(qxSTRSession** out, const void* country, const void* language,
                             uint16_t csid);
uint32_t qxSTRCloseStrSession(qxSTRSession* session);
uint32_t qxSTRCsidConv(uint16_t* csid, uint16_t* codePage, int32_t direction);
uint32_t qxSTRGetTableList(qxSTRSession* session, int32_t kind, qxSTRTableListEntry** out);
uint32_t qxSTRFreeTableList(qxSTRTableListEntry* list);
uint32_t qxSTRGetTableInfo(qxSTRSession* session, const void* reference, qxSTRTableInfo* out);
uint32_t qxSTRSetTable(qxSTRSession* session, const void* reference);
const char* qxSTRIPlatformCtry2ISO(const uint32_t* country);
const void* qxSTRIPlatformLang2ISO(const void* language);
uint32_t qxSTRICloseAllOpenStrSessions();
uint32_t VNL_get_info_table(qxSTRSession* session, int32_t type, const uint8_t** out);
uint32_t VNL_set_info_table(qxSTRSession* session, int32_t type, const uint8_t* table);

// Lengths of terminated text: characters of the session's set, and bytes
// including the terminator.
uint32_t qxSTRLen(const qxSTRSession* session, const void* text, uint32_t* out);
uint32_t qxSTRLenBytes(const qxSTRSession* session, const void* text, uint32_t* out);

// Character classes: QXSTR_E_IS_CLASS when the character at `ch` is of the
// class, else 0. ASCII by the C locale's rules, others by the session's
// property table.
uint32_t qxSTRIsalpha(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIsalnum(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIsupper(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIslower(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIsdigit(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIsspace(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIspunct(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIsxdigit(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIscntrl(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIsascii(const qxSTRSession* s, const void* ch);
uint32_t qxSTRIsforcebrk(const qxSTRSession* s, const void* ch); // a word by itself
uint32_t qxSTRIsleadbyte(const qxSTRSession* s, const void* ch);

// Plain string operations on units (UCS-2) or bytes. Targets take their size
// in bytes; what does not fit is cut and gives QXSTR_E_TOO_SMALL.
uint32_t qxSTRnLenBytes(const qxSTRSession* s, const void* text, int32_t n, int32_t* out);
uint32_t qxSTRSizeofNull(const qxSTRSession* s, int16_t* out);
uint32_t qxSTRTerm(const qxSTRSession* s, void* p, uint32_t size);
uint32_t qxSTRCpy(const qxSTRSession* s, void* dst, uint32_t size, const void* src);
uint32_t qxSTRCat(const qxSTRSession* s, void* dst, uint32_t size, const void* src);
uint32_t qxSTRnCpy(const qxSTRSession* s, void* dst, uint32_t size, const void* src, uint32_t n);
uint32_t qxSTRnCat(const qxSTRSession* s, void* dst, uint32_t size, const void* src, uint32_t n);
// Searches move the cursor to the hit, or set it to null.
uint32_t qxSTRChr(const qxSTRSession* s, const void** cursor, uint32_t ch);
uint32_t qxSTRrChr(const qxSTRSession* s, const void** cursor, uint32_t ch);
uint32_t qxSTRStr(const qxSTRSession* s, const void** cursor, const void* needle);
uint32_t qxSTRPbrk(const qxSTRSession* s, const void** cursor, const void* set);
uint32_t qxSTRSpn(const qxSTRSession* s, const void* text, const void* set, int32_t* out);
uint32_t qxSTRcSpn(const qxSTRSession* s, const void* text, const void* set, int32_t* out);
// strtok with one saved position for the whole process; a null *cursor
// goes on from it. QXSTR_E_UNKNOWN_CSID at the end of the text.
uint32_t qxSTRTok(const qxSTRSession* s, void** cursor, const void* delims);
uint32_t qxSTRStrToUl(const qxSTRSession* s, const void* text, const void** end, int32_t base,
                      uint32_t* out);
uint32_t qxSTRAtol(const qxSTRSession* s, const void* text, int32_t* out);
uint32_t qxSTRAtoi(const qxSTRSession* s, const void* text, int32_t* out);
uint32_t qxSTRAtof(const qxSTRSession* s, const void* text, double* out, const void* separator);
// Width and case mapping; `dst` may be `src`. qxSTRConv flags: 0x04 half
// width, 0x08 full width, 0x01 upper, 0x02 lower case, 0x10 strip accents.
uint32_t qxSTRHalf(const qxSTRSession* s, void* dst, uint32_t size, const void* src);
uint32_t qxSTRFull(const qxSTRSession* s, void* dst, uint32_t size, const void* src);
uint32_t qxSTRConv(const qxSTRSession* s, void* dst, uint32_t size, const void* src,
                   uint32_t flags);
// Composed-character input (UCS-2): kind 1 a base and an accent, kind 2 four
// hexadecimal digits. QXSTR_E_COMPOSE_INCOMPLETE asks for more input.
uint32_t qxSTRComposeKey(const qxSTRSession* s, const void* input, void* out, uint32_t size,
                         int32_t kind);

// Navigation and breaking: each moves the cursor and returns 0, or leaves
// it and returns QXSTR_E_UNKNOWN_CSID when there is no further position.
// Counts are characters, -1 up to the terminator; flag 0x10 of the
// sentence calls (with a count) passes over zero characters.
uint32_t qxSTRNext(const qxSTRSession* s, const void** cursor);
uint32_t qxSTRPrev(const qxSTRSession* s, const void** cursor); // one unit or byte back
uint32_t qxSTRPrevExt(const qxSTRSession* s, const void* start, const void** cursor);
uint32_t qxSTRNextWord(const qxSTRSession* s, const void** cursor);
uint32_t qxSTRnNextWordExt(const qxSTRSession* s, const void** cursor, int32_t count);
uint32_t qxSTRPrevWord(const qxSTRSession* s, const void** cursor, const void* start);
uint32_t qxSTRnNextSentence(const qxSTRSession* s, const void** cursor, int32_t count,
                            uint32_t flags);
uint32_t qxSTRnEndOfSentence(const qxSTRSession* s, const void** cursor, int32_t count,
                             uint32_t flags);
uint32_t qxSTRLineBrk(const qxSTRSession* s, const void** cursor);
uint32_t qxSTRnLineBrkExt(const qxSTRSession* s, const void** cursor, int32_t count);

// Formatted output: `argCount` arguments follow the format, and a format
// that takes more is refused (QXSTR_E_BADARG). UCS-2 sessions take UCS-2
// strings for "%s" and a 16-bit character for "%c". `length` gets the units
// written, without the terminator; an empty result is QXSTR_E_BADARG.
uint32_t qxSTRSprintf(const qxSTRSession* s, int16_t* length, void* target, uint32_t size,
                      int32_t argCount, const void* format, ...);
// One block of run-length coded UCS-2 text: header bit 0 set = packed (one
// byte per unit, the high byte in bits 8-15), else raw units.
uint32_t qxSTRRunLenEncode(uint8_t* block, const void** cursor, uint32_t size,
                           int16_t* blockLength, int16_t* header);
uint32_t qxSTRRunLenDecode(void* target, uint32_t size, const uint8_t* block, int32_t n,
                           int16_t header);

// Character-set detection of East Asian text (country and language codes
// may be null) and display cells of UCS-2 or multi-byte text (count -1: up
// to the terminator).
uint32_t qxSTRGetCharSetFromText(const void* text, uint32_t count, const char* country,
                                 const char* language, int16_t* out);
uint32_t qxSTRGetTextWidth(const qxSTRSession* s, const void* text, int32_t count, int32_t* out);

// Collation. qxSTRnEqual flags: 0x01 ignore case, 0x02 ignore accents,
// 0x04 only the defined weight bits, 0x08 digits after letters, 0x10 go on
// past a zero character (with a count), 0x20 ignore the extra bits, 0x8000
// not through the session's comparison module. Results are -1, 0 or 1.
struct qxSTRCollSpec {
    uint16_t weightVersion;
    uint16_t expansionVersion;
    uint16_t contractionVersion;
    uint16_t reserved;
    char country[2];
    char language[2];
};
uint32_t qxSTRnEqual(qxSTRSession* s, const void* a, const void* b, uint16_t flags, int32_t count,
                     int16_t* result);
uint32_t qxSTREqual(qxSTRSession* s, const void* a, const void* b, uint16_t flags,
                    int16_t* result);
uint32_t qxSTRnCmp(const qxSTRSession* s, const void* a, const void* b, int32_t count,
                   int16_t* result);
uint32_t qxSTRCmp(const qxSTRSession* s, const void* a, const void* b, int16_t* result);
uint32_t qxSTRICollVal(qxSTRSession* s, const void** cursor, uint32_t* weight, uint32_t* pending,
                       uint32_t keep, uint32_t expansion, uint32_t contraction, int32_t* count);
uint32_t qxSTRICollValVMBCS(qxSTRSession* s, const void** cursor, uint32_t* weight,
                            uint32_t* pending, uint32_t keep, uint32_t expansion,
                            uint32_t contraction, int32_t* count);
uint32_t qxSTRLoadCollation(qxSTRSession* s, const qxSTRCollSpec* coll, uint32_t flags);
uint32_t qxSTRGetCollTableVersion(const qxSTRSession* s, qxSTRCollSpec* coll);

// Table file.
uint32_t qxSTRSetTLBPath(const char* const* paths, int32_t mode);
uint32_t qxSTRGetTLBPath(uint8_t* record); // 268 bytes: path[261], pad, u32 users at 264
uint32_t qxSTRGetTLBInfo(uint8_t* record); // 36 bytes
uint32_t qxSTRMemAllocate(uint32_t size, uint32_t unused, void** out);
uint32_t qxSTRMemFree(void* p);
// The standard library's fopen and fclose: 0 done, 1 not. Modes are the
// standard ones only ("r", "w", "a", then "b" and "+" in any order).
uint32_t qxFILEOpen(const char* name, const char* mode, std::FILE** out);
uint32_t qxFILEClose(std::FILE* file);

// Table accessors and single-character lookups.
uint32_t VNL_get_table_charset(const uint8_t* table, uint16_t* out);
uint32_t VNL_get_table_class(const uint8_t* table, uint16_t* out);
uint32_t VNL_get_table_version(const uint8_t* table, uint16_t* out);
uint32_t VNL_get_table_name(const uint8_t* table, const char** out);
uint32_t VNL_get_table_countries(const uint8_t* table, const char** out);
uint32_t VNL_get_table_languages(const uint8_t* table, const char** out);
uint32_t VNL_get_table_xlate_charsets(const uint8_t* table, int32_t* first, int32_t* second);
uint32_t VNL_get_table_xlate_names(const uint8_t* table, const char** first, const char** second);
uint32_t VNLINT_lookup(const uint8_t** cursor, int32_t count, const uint8_t* table, uint8_t* out,
                       uint32_t* length, uint32_t* status, const qxSTRSession* session,
                       uint32_t flags);
uint32_t VNLINT_is_leadbyte(const uint8_t* byte, const uint8_t* leadTable, uint32_t group);
uint32_t VNLINT_char_len(const qxSTRSession* session, const uint8_t* p);
uint32_t qxSTRIGetProps(const qxSTRSession* session, const void* character);
uint32_t qxSTRIToXTableLookup(const qxSTRSession* session, const void* character,
                              const uint8_t* table);
uint32_t qxSTRIStripAccLookup(const qxSTRSession* session, const void* character);
uint32_t qxSTRIXlateChar(const qxSTRSession* target, const qxSTRSession* source,
                         const void* character);

// Conversion. Sizes and counts are bytes and characters; a count of -1 runs
// the source to its terminating null.
uint32_t qxSTRCpyXlate(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t dstSize,
                       void* src, uint16_t flags);
uint32_t qxSTRnCpyXlate(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t dstSize,
                        void* src, int32_t count, uint16_t flags);
uint32_t XlateText(qxSTRSession* target, qxSTRSession* source, void* dst, uint32_t dstSize,
                   void* src, int32_t srcLength, int32_t mode, uint32_t flags,
                   qxSTRXlateStats* stats);
uint32_t qxSTRILogInterface();

// Extended conversion, described by an options block: 0x0001 no terminator,
// 0x0008 pad, 0x0010 the caller's fallback for this call, 0x0020 the count
// is the exact source length, 0x0040 substitution allowed, 0x0080 no
// conversion through UCS-2, 0x0200 the library grows or allocates the
// target (qxSTRMemAllocate memory, returned in the result), 0x0400 trim it,
// 0x0800 the source is the file srcFile, 0x1000 the target goes to the file
// dstFile, 0x2000 the count is in characters, 0x4000 the second step of a
// conversion through UCS-2 counts bytes.
struct qxSTRXlateExtOptions {
    uint32_t options;
    uint32_t reserved;
    const char* srcFile;
    const char* dstFile;
};
// flags: 0x1-0x8 as resultFlags, 0x10 buffer returned, 0x20 no memory or
// the target was too small to grow, 0x40 target file not written, 0x80
// source file not read, 0x100 the fallback could not be installed.
struct qxSTRXlateExtResult {
    void* buffer;
    uint32_t srcBytes;
    uint32_t dstBytes; // including the terminator
    uint32_t srcChars;
    uint32_t convChars;
    uint32_t flags;
    uint32_t reserved[3];
};

// Converter-module entries, as a module (built in or in a converter
// library) provides them.
using qxSTRInitEntry = uint32_t (*)(qxSTRSession* session, uint32_t arg, qxSTRConverter* conv);
using qxSTRCleanupEntry = uint32_t (*)(qxSTRSession* session, uint32_t kind);
using qxSTRConvertEntry = uint32_t (*)(qxSTRSession* target, qxSTRSession* source, void* dst,
                                       uint32_t dstSize, void* src, int32_t srcLength, int32_t mode,
                                       uint32_t flags, qxSTRXlateStats* stats, uint32_t arg);
using qxSTRFallbackEntry = uint32_t (*)(qxSTRSession* target, qxSTRSession* source, void* dst,
                                        uint32_t room, void* src, int32_t countLeft, int32_t mode,
                                        uint32_t flags, qxSTRXlateStats* stats);

// The `compare` entry of a collation module: the settings block holds
// collNoSecondary, collDirect and the session's masks, with the effective
// mask and the flags in its two spare words; `defaultCompare` is qxSTRnEqual.
using qxSTRnEqualFn = uint32_t (*)(qxSTRSession*, const void*, const void*, uint16_t, int32_t,
                                   int16_t*);
using qxSTRCompareEntry = uint32_t (*)(qxSTRSession* session, const void* a, const void* b,
                                       const uint32_t* settings, int32_t count, int16_t* result,
                                       qxSTRnEqualFn defaultCompare, uint32_t flags);
// The `weight` entry: the weight of the character at the cursor, as
// qxSTRICollVal gives it.
using qxSTRWeightEntry = uint32_t (*)(qxSTRSession* session, const uint8_t** cursor,
                                      uint32_t* weight, uint32_t* pending, uint32_t keep,
                                      uint32_t mask1, uint32_t mask2, int32_t* count);

struct qxSTRConverter {
    qxSTRFallbackEntry fallback;
    uint32_t fallbackArg;
    qxSTRFallbackEntry userFallback;
    uint32_t userFallbackArg;
    qxSTRConvertEntry convert;
    uint32_t convertArg;
    void* compare;
    uint32_t compareArg;
    qxSTRCleanupEntry convertCleanup;
    qxSTRCleanupEntry collCleanup;
    void* weight;
    uint32_t weightArg;
    qxSTRCleanupEntry onClose;
    uint32_t onCloseArg;
};

uint32_t qxSTRCpyXlateExt(qxSTRSession* target, qxSTRSession* source, void* dst,
                          uint32_t dstSize, void* src, int32_t* count,
                          const qxSTRXlateExtOptions* options, qxSTRFallbackEntry fallback,
                          qxSTRXlateExtResult* result);

} // extern "C"
