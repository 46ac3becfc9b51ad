// Reading and writing the attribute text. The reader takes outside data (file
// records, style sheets): every value is parsed within the item it was given,
// strings are cut to their field, and numbers never overflow.
#include "attribute_text_form.h"

#include <algorithm>

namespace {

bool MapCovers(const uint16_t* map, int32_t index) {
    return map && index >= 0 && index <= map[0];
}

void AppendDecimal(std::u16string& out, int64_t v) {
    if (v < 0) {
        out += u'-';
        v = -v;
    }
    char16_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out += digits[--n];
}

void AppendEscaped(std::u16string& out, std::u16string_view s) {
    for (char16_t c : s) {
        switch (c) {
        case u'+':
            out += u"<1";
            break;
        case u',':
            out += u"<0";
            break;
        case u'<':
            out += u"<<";
            break;
        case u'>':
            out += u"<2";
            break;
        case u'}':
            out += u"<3";
            break;
        default:
            out += c;
        }
    }
}

std::u16string Unescape(std::u16string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c != u'<') {
            out += c;
            continue;
        }
        if (++i == s.size())
            break; // a lone "<" at the end stands for nothing
        switch (s[i]) {
        case u'0':
            out += u',';
            break;
        case u'1':
            out += u'+';
            break;
        case u'2':
            out += u'>';
            break;
        case u'3':
            out += u'}';
            break;
        default:
            out += s[i];
        }
    }
    return out;
}

// The colour attribute a PGT2 key or long name stands for when read.
int ReadTarget(int n) {
    if (n == kTEFontColorPGT2)
        return kTEFontColor;
    if (n == kTEBulletColorPGT2)
        return kTEBulletColor;
    return n;
}

void StoreValue(TEAttrSet& set, int n, std::u16string_view value, const TEColorMaps& maps) {
    const TEAttrInfo& info = TEAttrDescribe(n);
    if (info.form == TEAttrForm::String) {
        TEAttrSetString(set, n, Unescape(value));
        return;
    }
    if (n == kTEHyphenation) {
        TEAttrSetNumber(set, n, value == u"YES" || value == u"yes" ? 1 : 0);
        return;
    }
    int32_t v = TEStrWAtol(value);
    int target = ReadTarget(n);
    if (target == kTEFontColor || target == kTEBulletColor)
        v = TEMapColorIn(maps, v);
    TEAttrSetNumber(set, target, v);
}

} // namespace

int32_t TEMapColor(const TEColorMaps& maps, int32_t index, int which) {
    if (!maps.first || !maps.second)
        return index;
    const uint16_t* map = which == 0 ? maps.first : maps.second;
    return MapCovers(map, index) ? map[index + 1] : index;
}

int32_t TEMapColorIn(const TEColorMaps& maps, int32_t index) {
    const uint16_t* map = maps.second ? maps.second : maps.first;
    return MapCovers(map, index) ? map[index + 1] : index;
}

bool TEAttrMapColorsIn(TEAttrSet& set, int n, const TEColorMaps& maps, int32_t* oldValue) {
    if (n != kTEFontColor && n != kTEBulletColor && n != kTEFontColorPGT2 &&
        n != kTEBulletColorPGT2)
        return false;
    if (!maps.first || !maps.second)
        return false;
    const uint16_t* map =
        n == kTEFontColorPGT2 || n == kTEBulletColorPGT2 ? maps.second : maps.first;
    int32_t v = static_cast<int32_t>(TEAttrValue(set, n));
    if (oldValue)
        *oldValue = v;
    if (MapCovers(map, v))
        TEAttrSetNumber(set, n, map[v + 1]);
    return true;
}

int32_t TEStrWAtol(std::u16string_view text) {
    text = text.substr(0, std::min<size_t>(text.size(), 256));
    size_t i = 0;
    auto low = [&](size_t k) { return static_cast<unsigned char>(text[k] & 0xFF); };
    while (i < text.size() && text[i] != 0 && (low(i) == ' ' || (low(i) >= '\t' && low(i) <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (low(i) == '+' || low(i) == '-')) {
        negative = low(i) == '-';
        ++i;
    }
    // Accumulated modulo 2^32: long digit strings wrap instead of overflowing.
    uint32_t v = 0;
    for (; i < text.size() && text[i] != 0 && low(i) >= '0' && low(i) <= '9'; ++i)
        v = v * 10 + (low(i) - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
}

size_t TEAttrItemWrite(const TEAttrSet& set, std::u16string& out, int n, const TEColorMaps& maps) {
    const TEAttrInfo& info = TEAttrDescribe(n);
    size_t start = out.size();
    out += info.key;
    if (info.form == TEAttrForm::String) {
        AppendEscaped(out, TEAttrString(set, n));
    } else if (n == kTEHyphenation) {
        out += set.hyphenation ? u"YES" : u"NO";
    } else if (n == kTEFontColor || n == kTEBulletColor) {
        AppendDecimal(out, TEMapColor(maps, static_cast<int32_t>(TEAttrValue(set, n)), 0));
    } else if (n == kTEFontColorPGT2) {
        AppendDecimal(out, TEMapColor(maps, set.fontColor, 1));
    } else if (n == kTEBulletColorPGT2) {
        AppendDecimal(out, TEMapColor(maps, set.bulletColor, 1));
    } else {
        AppendDecimal(out, TEAttrValue(set, n)); // unsigned fields load unsigned
    }
    return out.size() - start;
}

std::u16string TEAttrItemText(const TEAttrSet& set, int n, const TEColorMaps& maps) {
    std::u16string s;
    TEAttrItemWrite(set, s, n, maps);
    return s;
}

size_t TEAttrItemLength(const TEAttrSet& set, int n, const TEColorMaps& maps) {
    return TEAttrItemText(set, n, maps).size();
}

int TEAttrItemRead(TEAttrSet& set, std::u16string_view item, const TEColorMaps& maps) {
    if (item.size() >= 2) {
        std::u16string_view two = item.substr(0, 2);
        for (int n = 0; n < kTEAttrCount; ++n) {
            if (two == TEAttrDescribe(n).key.substr(0, 2)) {
                StoreValue(set, n, item.substr(std::min<size_t>(3, item.size())), maps);
                return n;
            }
        }
    }
    for (int n = 0; n < kTEAttrCount; ++n) {
        std::u16string_view name = TEAttrDescribe(n).longName;
        if (item.size() > name.size() && item.substr(0, name.size()) == name &&
            item[name.size()] == u'=') {
            StoreValue(set, n, item.substr(name.size() + 1), maps);
            return n;
        }
    }
    return kTEAttrCount;
}

std::u16string TEAttrTextWrite(const TEAttrSet& set, const TEColorMaps& maps) {
    std::u16string out;
    for (int n = 0; n < kTEAttrCount; ++n) {
        if (n)
            out += u',';
        TEAttrItemWrite(set, out, n, maps);
    }
    return out;
}

size_t TEAttrTextLength(const TEAttrSet& set, const TEColorMaps& maps) {
    return TEAttrTextWrite(set, maps).size();
}

void TEAttrTextReadInto(TEAttrSet& set, std::u16string_view text, const TEColorMaps& maps) {
    while (true) {
        size_t comma = text.find(u',');
        TEAttrItemRead(set, text.substr(0, comma), maps);
        if (comma == std::u16string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
}

TEAttrSet TEAttrTextRead(std::u16string_view text, const TEColorMaps& maps) {
    TEAttrSet set;
    TEAttrSetDefaults(set);
    TEAttrTextReadInto(set, text, maps);
    return set;
}
