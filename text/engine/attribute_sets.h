// Text attribute sets: the 30 attributes every paragraph style and every
// locally formatted range carries, in one fixed record.
//
// A set caches a hash of its values (0 = not computed); every change clears
// it. Strings live inside the record, terminated and cut to their field.
// The 30-slot list (TEAttrList) is how attributes cross the engine's
// interface: a slot holds the address of a value of the attribute's own width
// (or, for TEAttrSlotApply, the value itself) and a kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

constexpr int kTEAttrCount = 30;

// Attribute numbers, in slot and text-form order.
enum TEAttrId : int {
    kTEFontName = 0,
    kTEFontSize,
    kTEFontEmphasis,
    kTEFontColor,
    kTEHyphenation,
    kTEHyphCount,
    kTEQuadmode,
    kTEWordspaceShrink,
    kTEWordspaceStretch,
    kTEFirstIndent,
    kTEParaIndent,
    kTEParaLead,
    kTEBulletString,
    kTEBindentStyle,
    kTEParaRindent,
    kTELineLead,
    kTETabSpec,
    kTEBulletColor,
    kTEBulletSize,
    kTEFontColorPGT2,
    kTEBulletColorPGT2,
    kTEBulletLead,
    kTEFontEffect,
    kTETextShadowDir,
    kTETextShadowWidth,
    kTETextShadowColor,
    kTEBulletShadowDir,
    kTEBulletShadowWidth,
    kTEBulletShadowColor,
    kTEBulletStartNumber,
};

struct TEAttrSet {
    int32_t hash = 0;
    char16_t fontName[33] = {};
    int16_t fontSize = 0;
    uint8_t fontEmphasis = 0;
    int32_t fontColor = 0;
    int32_t hyphenation = 0;
    uint16_t hyphCount = 0;
    int32_t quadmode = 0;
    int32_t wordspaceShrink = 0;
    int32_t wordspaceStretch = 0;
    int32_t firstIndent = 0;
    int32_t paraIndent = 0;
    int32_t paraLead = 0;
    char16_t bulletString[8] = {};
    int32_t bindentStyle = 0;
    int32_t paraRindent = 0;
    int32_t lineLead = 0;
    char16_t tabSpec[64] = {};
    int32_t bulletColor = 0;
    uint16_t bulletSize = 0;
    uint8_t fontColorPGT2 = 0;
    uint8_t bulletColorPGT2 = 0;
    int32_t bulletLead = 0;
    int32_t fontEffect = 0;
    uint16_t textShadowDir = 0;
    uint16_t textShadowWidth = 0;
    int32_t textShadowColor = 0;
    uint16_t bulletShadowDir = 0;
    uint16_t bulletShadowWidth = 0;
    int32_t bulletShadowColor = 0;
    int32_t bulletStartNumber = 0;
};

// Attributes are reached by offset into the record.
static_assert(std::is_standard_layout_v<TEAttrSet>);

// How each attribute is stored: the field's form and place in TEAttrSet.
enum class TEAttrForm : uint8_t { String, I16, U8, I32, U16 };

struct TEAttrInfo {
    std::u16string_view longName;
    std::u16string_view key; // three units, "=" included
    TEAttrForm form;
    size_t offset;
    size_t capacity; // strings: units including the terminator
};

const TEAttrInfo& TEAttrDescribe(int n);

// Slot kinds of a TEAttrList.
enum TEAttrKind : int32_t {
    kTEKindKeep = 0,
    kTEKindFromStyle = 1,
    kTEKindLocal = 2,
    kTEKindSet = 3,
    kTEKindReset = 4,
    kTEKindRangeSet = 5,
};

struct TEAttrSlot {
    intptr_t value = 0; // address of the value (or the value, for TEAttrSlotApply)
    int32_t kind = kTEKindKeep;
};

struct TEAttrList {
    TEAttrSlot slot[kTEAttrCount];
};

void TEAttrSetDefaults(TEAttrSet& set);
void TEAttrSetInitCopy(TEAttrSet& set, const TEAttrSet& source);
void TEAttrSetCopy(TEAttrSet& set, const TEAttrSet& source);
int32_t TEAttrSetHash(TEAttrSet& set);
bool TEAttrSetEqual(TEAttrSet& set, TEAttrSet& other);
bool TEAttrEqual(const TEAttrSet& set, const TEAttrSet& other, int n);

void* TEAttrAddr(TEAttrSet& set, int n);
const void* TEAttrAddr(const TEAttrSet& set, int n);
// Numbers widened to 32 bits; strings as their address.
intptr_t TEAttrValue(const TEAttrSet& set, int n);
// The string of a string attribute, up to its terminator.
std::u16string_view TEAttrString(const TEAttrSet& set, int n);

// Attribute n := the value at `value` (of the attribute's own width; strings
// terminated and cut to the field), or 0 / empty when null.
void TEAttrSet1(TEAttrSet& set, int n, const void* value);
// Attribute n := a number, narrowed to the field (not for strings).
void TEAttrSetNumber(TEAttrSet& set, int n, int32_t value);
// Attribute n := a string, cut to the field (only for strings).
void TEAttrSetString(TEAttrSet& set, int n, std::u16string_view value);

void TEAttrSlotApply(TEAttrSet& set, const TEAttrSlot& slot, const TEAttrSet* fallback, int n);
void TEAttrListFill(TEAttrSet& set, TEAttrList& list, int32_t kind);
void TEAttrListFill1(TEAttrSet& set, TEAttrSlot& slot, int32_t kind, int n);
void TEAttrListApply(TEAttrSet& set, const TEAttrList& list, const TEAttrSet* fallback);

// A list that owns copies of the values its slots point to.
struct TEAttrValueList {
    TEAttrList list;
    TEAttrSet own;
};

void TEAttrValueListInit(TEAttrValueList& values, const TEAttrList& source);
void TEAttrValueListApply(TEAttrValueList& values, const TEAttrList& source);
void TEAttrValueListCopy(const TEAttrValueList& source, TEAttrValueList& target);

// Shared attribute sets: unique by value among the nodes of one pool, counted
// by the references held on them.
struct TEAttrNode {
    TEAttrNode* prev = nullptr;
    TEAttrNode* next = nullptr;
    TEAttrSet set;
    uint16_t refs = 0;
    uint16_t number = 0;
};

void TEAttrNodeInit(TEAttrNode& node);
void TEAttrNodeInitCopy(TEAttrNode& node, const TEAttrSet& set);

class TESharedSets {
public:
    TESharedSets();
    ~TESharedSets();
    TESharedSets(const TESharedSets&) = delete;
    TESharedSets& operator=(const TESharedSets&) = delete;

    // The node equal by value to `set`, made when missing; one reference taken.
    TEAttrNode* FindOrAdd(const TEAttrSet& set);
    void AddRef(TEAttrNode* node);
    // Drops one reference; a node left without any is unlinked and freed.
    void Release(TEAttrNode* node);
    // Release `node` and take the node for `set` (TEAttrNodeRelease).
    TEAttrNode* Replace(TEAttrNode* node, const TEAttrSet& set);

    TEAttrNode* First() const { return m_head.next == &m_head ? nullptr : m_head.next; }
    TEAttrNode* Next(const TEAttrNode* node) const {
        return node->next == &m_head ? nullptr : node->next;
    }
    size_t Count() const;

private:
    TEAttrNode m_head; // circular list head
};
