// Attribute set records, the 30-slot list and the shared-set pool.
//
// Every attribute is reached through one descriptor table (form, offset,
// capacity), so copy, compare, hash and the text form never switch on the
// attribute number themselves.
#include "attribute_sets.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kNotString = 0;

const TEAttrInfo kAttrInfo[kTEAttrCount] = {
    {u"FontName", u"fn=", TEAttrForm::String, offsetof(TEAttrSet, fontName), 33},
    {u"FontSize", u"fs=", TEAttrForm::I16, offsetof(TEAttrSet, fontSize), kNotString},
    {u"FontEmphasis", u"fe=", TEAttrForm::U8, offsetof(TEAttrSet, fontEmphasis), kNotString},
    {u"FontColor", u"fc=", TEAttrForm::I32, offsetof(TEAttrSet, fontColor), kNotString},
    {u"Hyphenation", u"hy=", TEAttrForm::I32, offsetof(TEAttrSet, hyphenation), kNotString},
    {u"HyphCount", u"hc=", TEAttrForm::U16, offsetof(TEAttrSet, hyphCount), kNotString},
    {u"Quadmode", u"qm=", TEAttrForm::I32, offsetof(TEAttrSet, quadmode), kNotString},
    {u"WordspaceShrink", u"sh=", TEAttrForm::I32, offsetof(TEAttrSet, wordspaceShrink), kNotString},
    {u"WordspaceStretch", u"st=", TEAttrForm::I32, offsetof(TEAttrSet, wordspaceStretch),
     kNotString},
    {u"FirstIndent", u"if=", TEAttrForm::I32, offsetof(TEAttrSet, firstIndent), kNotString},
    {u"ParaIndent", u"ip=", TEAttrForm::I32, offsetof(TEAttrSet, paraIndent), kNotString},
    {u"ParaLead", u"pl=", TEAttrForm::I32, offsetof(TEAttrSet, paraLead), kNotString},
    {u"BulletString", u"bu=", TEAttrForm::String, offsetof(TEAttrSet, bulletString), 8},
    {u"BindentStyle", u"bs=", TEAttrForm::I32, offsetof(TEAttrSet, bindentStyle), kNotString},
    {u"ParaRindent", u"pr=", TEAttrForm::I32, offsetof(TEAttrSet, paraRindent), kNotString},
    {u"LineLead", u"ll=", TEAttrForm::I32, offsetof(TEAttrSet, lineLead), kNotString},
    {u"TabSpec", u"ts=", TEAttrForm::String, offsetof(TEAttrSet, tabSpec), 64},
    {u"BulletColor", u"bc=", TEAttrForm::I32, offsetof(TEAttrSet, bulletColor), kNotString},
    {u"BulletSize", u"bz=", TEAttrForm::U16, offsetof(TEAttrSet, bulletSize), kNotString},
    {u"FontColorPGT2", u"f2=", TEAttrForm::U8, offsetof(TEAttrSet, fontColorPGT2), kNotString},
    {u"BulletColorPGT2", u"b2=", TEAttrForm::U8, offsetof(TEAttrSet, bulletColorPGT2), kNotString},
    {u"BulletLead", u"bl=", TEAttrForm::I32, offsetof(TEAttrSet, bulletLead), kNotString},
    {u"FontEffect", u"fx=", TEAttrForm::I32, offsetof(TEAttrSet, fontEffect), kNotString},
    {u"TextShadowDir", u"sd=", TEAttrForm::U16, offsetof(TEAttrSet, textShadowDir), kNotString},
    {u"TextShadowWidth", u"sw=", TEAttrForm::U16, offsetof(TEAttrSet, textShadowWidth), kNotString},
    {u"TextShadowColor", u"sc=", TEAttrForm::I32, offsetof(TEAttrSet, textShadowColor), kNotString},
    {u"BulletShadowDir", u"ud=", TEAttrForm::U16, offsetof(TEAttrSet, bulletShadowDir), kNotString},
    {u"BulletShadowWidth", u"uw=", TEAttrForm::U16, offsetof(TEAttrSet, bulletShadowWidth),
     kNotString},
    {u"BulletShadowColor", u"uc=", TEAttrForm::I32, offsetof(TEAttrSet, bulletShadowColor),
     kNotString},
    {u"BulletStartNumber", u"bn=", TEAttrForm::I32, offsetof(TEAttrSet, bulletStartNumber),
     kNotString},
};

// The Shift-JIS bytes of the default Mincho face, one byte per unit.
constexpr char16_t kDefaultFontName[] = {0x82, 0x6C, 0x82, 0x72, 0x20, 0x96, 0xBE, 0x92, 0xA9, 0};

char16_t* StringField(TEAttrSet& set, int n) {
    return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(&set) + kAttrInfo[n].offset);
}

const char16_t* StringField(const TEAttrSet& set, int n) {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(&set) +
                                             kAttrInfo[n].offset);
}

void CopyString(char16_t* dst, size_t capacity, std::u16string_view src) {
    size_t n = std::min(src.size(), capacity - 1);
    std::copy_n(src.data(), n, dst);
    std::fill(dst + n, dst + capacity, u'\0');
}

// Reads a number of the attribute's width from memory that may be unaligned.
template <typename T> int32_t LoadAs(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<int32_t>(v);
}

int32_t LoadNumber(TEAttrForm form, const void* p) {
    switch (form) {
    case TEAttrForm::I16:
        return LoadAs<int16_t>(p);
    case TEAttrForm::U8:
        return LoadAs<uint8_t>(p);
    case TEAttrForm::U16:
        return LoadAs<uint16_t>(p);
    case TEAttrForm::I32:
        return LoadAs<int32_t>(p);
    case TEAttrForm::String:
        break;
    }
    return 0;
}

void CheckId(int n) {
    if (n < 0 || n >= kTEAttrCount)
        throw std::out_of_range("attribute number");
}

} // namespace

const TEAttrInfo& TEAttrDescribe(int n) {
    CheckId(n);
    return kAttrInfo[n];
}

void TEAttrSetDefaults(TEAttrSet& set) {
    set = TEAttrSet{};
    CopyString(set.fontName, 33, kDefaultFontName);
    set.fontSize = 240;
    set.fontColor = 7;
    set.hyphCount = 3;
    set.wordspaceShrink = 25;
    set.wordspaceStretch = 25;
    set.bindentStyle = 1;
    set.lineLead = 100;
    CopyString(set.tabSpec, 64, u"462,L|");
    set.bulletColor = 7;
    set.bulletSize = 100;
    set.fontColorPGT2 = 7;
    set.bulletColorPGT2 = 7;
    set.bulletStartNumber = 1;
}

void TEAttrSetInitCopy(TEAttrSet& set, const TEAttrSet& source) {
    set = TEAttrSet{};
    set.bulletStartNumber = 1;
    TEAttrSetCopy(set, source);
}

void TEAttrSetCopy(TEAttrSet& set, const TEAttrSet& source) {
    set = source;
}

int32_t TEAttrSetHash(TEAttrSet& set) {
    if (set.hash != 0)
        return set.hash;
    uint32_t sum = 0; // wraps like the 32-bit sum it stands for
    for (int n = 0; n < kTEAttrCount; ++n) {
        const TEAttrInfo& info = kAttrInfo[n];
        if (info.form == TEAttrForm::String) {
            for (const char16_t* p = StringField(set, n); *p; ++p)
                sum += *p;
        } else if (n == kTEHyphenation) {
            sum += set.hyphenation != 0 ? 1 : 0;
        } else {
            sum += static_cast<uint32_t>(TEAttrValue(set, n));
        }
    }
    set.hash = sum == 0 ? 1 : static_cast<int32_t>(sum);
    return set.hash;
}

bool TEAttrEqual(const TEAttrSet& set, const TEAttrSet& other, int n) {
    CheckId(n);
    if (kAttrInfo[n].form == TEAttrForm::String)
        return TEAttrString(set, n) == TEAttrString(other, n);
    return TEAttrValue(set, n) == TEAttrValue(other, n);
}

bool TEAttrSetEqual(TEAttrSet& set, TEAttrSet& other) {
    if (TEAttrSetHash(set) != TEAttrSetHash(other))
        return false;
    for (int n = 0; n < kTEAttrCount; ++n)
        if (!TEAttrEqual(set, other, n))
            return false;
    return true;
}

void* TEAttrAddr(TEAttrSet& set, int n) {
    CheckId(n);
    return reinterpret_cast<char*>(&set) + kAttrInfo[n].offset;
}

const void* TEAttrAddr(const TEAttrSet& set, int n) {
    CheckId(n);
    return reinterpret_cast<const char*>(&set) + kAttrInfo[n].offset;
}

intptr_t TEAttrValue(const TEAttrSet& set, int n) {
    const void* p = TEAttrAddr(set, n);
    if (kAttrInfo[n].form == TEAttrForm::String)
        return reinterpret_cast<intptr_t>(p);
    return LoadNumber(kAttrInfo[n].form, p);
}

std::u16string_view TEAttrString(const TEAttrSet& set, int n) {
    CheckId(n);
    if (kAttrInfo[n].form != TEAttrForm::String)
        return {};
    const char16_t* s = StringField(set, n);
    size_t len = 0;
    while (len < kAttrInfo[n].capacity && s[len])
        ++len;
    return {s, len};
}

void TEAttrSetNumber(TEAttrSet& set, int n, int32_t value) {
    CheckId(n);
    void* p = TEAttrAddr(set, n);
    switch (kAttrInfo[n].form) {
    case TEAttrForm::I16: {
        int16_t v = static_cast<int16_t>(value);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case TEAttrForm::U8: {
        uint8_t v = static_cast<uint8_t>(value);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case TEAttrForm::U16: {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case TEAttrForm::I32:
        std::memcpy(p, &value, sizeof value);
        break;
    case TEAttrForm::String:
        throw std::invalid_argument("string attribute set as a number");
    }
    set.hash = 0;
}

void TEAttrSetString(TEAttrSet& set, int n, std::u16string_view value) {
    CheckId(n);
    if (kAttrInfo[n].form != TEAttrForm::String)
        throw std::invalid_argument("number attribute set as a string");
    CopyString(StringField(set, n), kAttrInfo[n].capacity, value);
    set.hash = 0;
}

void TEAttrSet1(TEAttrSet& set, int n, const void* value) {
    CheckId(n);
    const TEAttrInfo& info = kAttrInfo[n];
    if (info.form == TEAttrForm::String) {
        std::u16string_view s;
        if (value) {
            // Bounded by the field: a longer string is cut anyway.
            const char16_t* src = static_cast<const char16_t*>(value);
            size_t len = 0;
            while (len < info.capacity - 1 && src[len])
                ++len;
            s = {src, len};
        }
        TEAttrSetString(set, n, s);
        return;
    }
    TEAttrSetNumber(set, n, value ? LoadNumber(info.form, value) : 0);
}

void TEAttrSlotApply(TEAttrSet& set, const TEAttrSlot& slot, const TEAttrSet* fallback, int n) {
    CheckId(n);
    if (slot.kind == kTEKindSet) {
        if (kAttrInfo[n].form == TEAttrForm::String)
            TEAttrSet1(set, n, reinterpret_cast<const void*>(slot.value));
        else
            TEAttrSetNumber(set, n, static_cast<int32_t>(slot.value));
    } else if (slot.kind == kTEKindReset) {
        TEAttrSet1(set, n, fallback ? TEAttrAddr(*fallback, n) : nullptr);
    }
}

void TEAttrListFill1(TEAttrSet& set, TEAttrSlot& slot, int32_t kind, int n) {
    slot.value = reinterpret_cast<intptr_t>(TEAttrAddr(set, n));
    slot.kind = kind;
}

void TEAttrListFill(TEAttrSet& set, TEAttrList& list, int32_t kind) {
    for (int n = 0; n < kTEAttrCount; ++n)
        TEAttrListFill1(set, list.slot[n], kind, n);
}

void TEAttrListApply(TEAttrSet& set, const TEAttrList& list, const TEAttrSet* fallback) {
    for (int n = 0; n < kTEAttrCount; ++n) {
        const TEAttrSlot& s = list.slot[n];
        if (s.kind == kTEKindSet)
            TEAttrSet1(set, n, reinterpret_cast<const void*>(s.value));
        else if (s.kind == kTEKindReset)
            TEAttrSet1(set, n, fallback ? TEAttrAddr(*fallback, n) : nullptr);
    }
}

void TEAttrValueListInit(TEAttrValueList& values, const TEAttrList& source) {
    TEAttrSetDefaults(values.own);
    values.list = TEAttrList{};
    TEAttrValueListApply(values, source);
}

void TEAttrValueListApply(TEAttrValueList& values, const TEAttrList& source) {
    for (int n = 0; n < kTEAttrCount; ++n) {
        const TEAttrSlot& s = source.slot[n];
        TEAttrSlot& own = values.list.slot[n];
        if (s.kind == kTEKindSet || s.kind == kTEKindRangeSet) {
            TEAttrSet1(values.own, n, reinterpret_cast<const void*>(s.value));
            TEAttrListFill1(values.own, own, s.kind, n);
        } else if (s.kind == kTEKindReset) {
            TEAttrSet1(values.own, n, nullptr);
            own = {0, kTEKindReset};
        }
    }
}

void TEAttrValueListCopy(const TEAttrValueList& source, TEAttrValueList& target) {
    // Slots that point into the source's own set point into the target's.
    target.own = source.own;
    const char* from = reinterpret_cast<const char*>(&source.own);
    for (int n = 0; n < kTEAttrCount; ++n) {
        TEAttrSlot s = source.list.slot[n];
        const char* p = reinterpret_cast<const char*>(s.value);
        if (p >= from && p < from + sizeof(TEAttrSet))
            s.value =
                reinterpret_cast<intptr_t>(reinterpret_cast<const char*>(&target.own) + (p - from));
        target.list.slot[n] = s;
    }
}

void TEAttrNodeInit(TEAttrNode& node) {
    node.prev = node.next = nullptr;
    TEAttrSetDefaults(node.set);
    node.refs = 0;
    node.number = 0;
}

void TEAttrNodeInitCopy(TEAttrNode& node, const TEAttrSet& set) {
    node.prev = node.next = nullptr;
    TEAttrSetCopy(node.set, set);
    node.refs = 0;
    node.number = 0;
}

TESharedSets::TESharedSets() {
    m_head.prev = m_head.next = &m_head;
}

TESharedSets::~TESharedSets() {
    for (TEAttrNode* n = m_head.next; n != &m_head;) {
        TEAttrNode* next = n->next;
        delete n;
        n = next;
    }
}

size_t TESharedSets::Count() const {
    size_t count = 0;
    for (const TEAttrNode* n = m_head.next; n != &m_head; n = n->next)
        ++count;
    return count;
}

TEAttrNode* TESharedSets::FindOrAdd(const TEAttrSet& set) {
    TEAttrSet probe = set;
    for (TEAttrNode* n = m_head.next; n != &m_head; n = n->next) {
        if (TEAttrSetEqual(n->set, probe)) {
            AddRef(n);
            return n;
        }
    }
    auto* node = new TEAttrNode;
    TEAttrNodeInitCopy(*node, probe);
    node->prev = m_head.prev;
    node->next = &m_head;
    m_head.prev->next = node;
    m_head.prev = node;
    node->refs = 1;
    return node;
}

void TESharedSets::AddRef(TEAttrNode* node) {
    if (node->refs == UINT16_MAX)
        throw std::overflow_error("shared attribute set referenced too often");
    ++node->refs;
}

void TESharedSets::Release(TEAttrNode* node) {
    if (!node || node->refs == 0)
        return;
    if (--node->refs != 0)
        return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
}

TEAttrNode* TESharedSets::Replace(TEAttrNode* node, const TEAttrSet& set) {
    TEAttrNode* result = FindOrAdd(set); // before the release, so an equal set survives
    Release(node);
    return result;
}
