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

} // extern "C"
