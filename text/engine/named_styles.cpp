// Style list of one story, style attributes and the style-sheet text.
//
// The reader takes outside data: every length it is given is checked against
// the text it actually has, and a fault ends the reading with the styles read
// so far kept.
#include "named_styles.h"

#include "attribute_ranges.h"
#include "text_store.h"

#include <stdexcept>

namespace {

constexpr size_t kHeaderUnits = 7;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
int DigitValue(char16_t c) {
    return c & ~0x30;
}

void AppendDecimal(std::u16string& out, uint32_t v) {
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out += digits[--n];
}

} // namespace

TEStyleSheet::TEStyleSheet(const TEStyleEnv& env) : m_env(env) {
    if (!m_env.sets || !m_env.defaultSet)
        throw std::invalid_argument("style sheet without shared sets");
    m_default.sheet = this;
    m_env.sets->AddRef(m_env.defaultSet);
    m_default.set = m_env.defaultSet;
}

TEStyleSheet::~TEStyleSheet() {
    while (m_default.next) {
        TEStyle* s = m_default.next;
        m_default.next = s->next;
        Free(s);
    }
    m_env.sets->Release(m_default.set);
}

void TEStyleSheet::Report(int32_t code) {
    if (m_env.onError)
        m_env.onError(code);
}

void TEStyleSheet::Free(TEStyle* style) {
    // Ranges still on the style fall back to the default style.
    while (TEAttrRange* r = style->ranges)
        TEAttrRangeSetStyle(r, &m_default);
    m_env.sets->Release(style->set);
    delete style;
}

TEStyle* TEStyleSheet::Make(std::u16string_view name, TEStyle* base) {
    auto* style = new TEStyle;
    style->sheet = this;
    style->named = true;
    style->name.assign(name);
    TEAttrNode* node = (base ? base : &m_default)->set;
    m_env.sets->AddRef(node);
    style->set = node;
    TEStyle* last = &m_default;
    while (last->next)
        last = last->next;
    last->next = style;
    return style;
}

TEStyle* TEStyleSheet::Find(std::u16string_view name) {
    if (name.empty())
        return &m_default;
    for (TEStyle* s = m_default.next; s; s = s->next)
        if (s->name == name)
            return s;
    return nullptr;
}

TEStyle* TEStyleSheet::Define(std::u16string_view name, TEStyle* base) {
    name = name.substr(0, kTEStyleNameMax);
    if (TEStyle* s = Find(name))
        return s;
    return Make(name, base);
}

void TEStyleSheet::Delete(TEStyle* style) {
    if (!style || !style->named || style->sheet != this)
        return;
    for (TEStyle* s = &m_default; s->next; s = s->next) {
        if (s->next == style) {
            s->next = style->next;
            std::vector<TEAttrRange*> moved;
            for (TEAttrRange* r = style->ranges; r; r = r->nextOfStyle)
                moved.push_back(r);
            Free(style);
            for (TEAttrRange* r : moved)
                TERunNotifyChanged(r->firstRun);
            return;
        }
    }
}

void TEStyleSheet::NotifyRanges(TEStyle* style) {
    for (TEAttrRange* r = style->ranges; r; r = r->nextOfStyle)
        TERunNotifyChanged(r->firstRun);
}

void TEStyleSheet::TakeSet(TEStyle* style, TEAttrNode* node) {
    TEAttrNode* old = style->set;
    style->set = node;
    m_env.sets->Release(old);
    NotifyRanges(style);
}

void TEStyleSheet::GetAttrs(TEStyle* style, TEAttrList& list) {
    TEAttrListFill(style->set->set, list, kTEKindFromStyle);
}

intptr_t TEStyleSheet::GetAttr(TEStyle* style, int n) {
    return TEAttrValue(style->set->set, n);
}

void TEStyleSheet::SetAttrs(TEStyle* style, const TEAttrList& list) {
    TEAttrSet copy = style->set->set;
    const TEAttrSet& fallback = style == &m_default ? m_env.defaultSet->set : m_default.set->set;
    TEAttrListApply(copy, list, &fallback);
    TakeSet(style, m_env.sets->FindOrAdd(copy));
}

void TEStyleSheet::SetAttr(TEStyle* style, intptr_t value, int n) {
    TEAttrSet copy = style->set->set;
    TEAttrSlotApply(copy, TEAttrSlot{value, kTEKindSet}, nullptr, n);
    TakeSet(style, m_env.sets->FindOrAdd(copy));
}

void TEStyleSheet::Rebase(TEStyle* style, TEStyle* other) {
    m_env.sets->AddRef(other->set);
    TakeSet(style, other->set);
}

void TEStyleSheet::WriteItems(TEStyle* style, std::u16string& out) {
    if (m_env.numbering && m_env.numbering->writing) {
        out += u",r=";
        AppendDecimal(out, style->set->number);
        return;
    }
    const TEAttrSet& set = style->set->set;
    const TEAttrSet& base = m_default.set->set;
    for (int n = 0; n < kTEAttrCount; ++n) {
        if (style != &m_default && TEAttrEqual(set, base, n))
            continue;
        out += u',';
        TEAttrItemWrite(set, out, n, m_env.maps);
    }
}

std::u16string TEStyleSheet::Write() {
    std::u16string out(kHeaderUnits, u'0');
    for (TEStyle* s = &m_default; s; s = s->next) {
        out += u"{name=";
        out += s->name;
        WriteItems(s, out);
        out += u'}';
    }
    if (out.size() > 999999)
        throw std::length_error("style sheet too long for its header");
    uint32_t length = static_cast<uint32_t>(out.size());
    int sum = 0;
    for (int i = 5; i >= 0; --i, length /= 10) {
        out[static_cast<size_t>(i)] = static_cast<char16_t>(u'0' + length % 10);
        sum += static_cast<int>(length % 10);
    }
    out[6] = static_cast<char16_t>(u'0' + sum % 10);
    return out;
}

size_t TEStyleSheet::TextLength() {
    return Write().size();
}

TEAttrNode* TEStyleSheet::LookupNumbered(int32_t n) {
    TESetNumbering* num = m_env.numbering;
    if (!num || (!num->reading && !num->writing)) {
        Report(kTEErrorNumbering);
        return m_env.sets->First();
    }
    if (num->index.empty()) {
        Report(kTEErrorNumbering);
        return nullptr;
    }
    if (n < 0 || static_cast<size_t>(n) >= num->index.size()) {
        Report(kTEErrorNumbering);
        return num->index[0];
    }
    return num->index[static_cast<size_t>(n)];
}

void TEStyleSheet::ReadAttrs(TEStyle* style, std::u16string_view text) {
    if (text.substr(0, 2) == u"r=") {
        if (!m_env.numbering || !m_env.numbering->reading)
            Report(kTEErrorNumbering);
        TEAttrNode* node = LookupNumbered(TEStrWAtol(text.substr(2)));
        if (!node)
            return;
        m_env.sets->AddRef(node);
        TakeSet(style, node);
        return;
    }
    TEAttrSet copy = style->set->set;
    TEAttrTextReadInto(copy, text, m_env.maps);
    TakeSet(style, m_env.sets->FindOrAdd(copy));
}

bool TEStyleSheet::Read(std::u16string_view text) {
    auto fail = [&] {
        Report(kTEErrorStyleSheet);
        return false;
    };
    if (text.size() < kHeaderUnits)
        return fail();
    uint32_t length = 0;
    int sum = 0;
    for (size_t i = 0; i < 6; ++i) {
        if (!IsDigit(text[i]))
            return fail();
        length = length * 10 + static_cast<uint32_t>(DigitValue(text[i]));
        sum += DigitValue(text[i]);
    }
    if (sum % 10 != DigitValue(text[6]) || length < kHeaderUnits)
        return fail();
    // A length beyond the text given is read as far as the text goes.
    size_t remaining = length - kHeaderUnits;
    size_t at = kHeaderUnits;
    while (remaining) {
        if (at >= text.size() || text[at] != u'{')
            return fail();
        size_t window = std::min(remaining, text.size() - at);
        size_t close = text.substr(at, window).find(u'}');
        if (close == std::u16string_view::npos)
            return fail();
        std::u16string_view inner = text.substr(at + 1, close - 1);
        size_t eq = inner.find(u'=');
        if (eq == std::u16string_view::npos || inner.substr(0, eq) != u"name")
            return fail();
        std::u16string_view rest = inner.substr(eq + 1);
        size_t comma = rest.find(u',');
        std::u16string_view name = rest.substr(0, comma);
        TEStyle* style = Find(name);
        if (!style)
            style = Make(name, nullptr);
        else if (style->named)
            Rebase(style, &m_default);
        if (comma != std::u16string_view::npos)
            ReadAttrs(style, rest.substr(comma + 1));
        remaining -= close + 1;
        at += close + 1;
    }
    return true;
}

void TEStyleSheet::CopyFrom(TEStyleSheet& source) {
    if (&source == this)
        return;
    if (source.m_env.sets != m_env.sets) {
        // Another environment: its sets mean nothing here, so go through text.
        Read(source.Write());
        return;
    }
    for (TEStyle* s = &source.m_default; s; s = s->next) {
        TEStyle* target = s->named ? Find(s->name) : &m_default;
        if (!target)
            target = Make(s->name, nullptr);
        m_env.sets->AddRef(s->set);
        TakeSet(target, s->set);
    }
}
