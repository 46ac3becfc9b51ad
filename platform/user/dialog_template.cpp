// Reading and writing dialog templates (layout in dialog_template.h).
#include "platform/user/dialog_template.h"

#include "platform/kernel/code_page.h"

#include <cstring>

namespace platform::user {

namespace {

class Reader {
public:
    explicit Reader(std::span<const BYTE> data) : m_data(data) {}

    bool ok() const { return m_ok; }
    size_t offset() const { return m_pos; }

    uint16_t u16() {
        if (m_pos + 2 > m_data.size()) {
            m_ok = false;
            return 0;
        }
        uint16_t v = uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    int16_t s16() { return int16_t(u16()); }
    BYTE u8() {
        if (m_pos + 1 > m_data.size()) {
            m_ok = false;
            return 0;
        }
        return m_data[m_pos++];
    }

    std::string text() {
        std::u16string w;
        for (;;) {
            uint16_t c = u16();
            if (!m_ok || c == 0)
                break;
            w.push_back(char16_t(c));
        }
        return platform::fromUtf16(w);
    }
    TemplateName name() {
        TemplateName n;
        uint16_t first = u16();
        if (!m_ok || first == 0)
            return n;
        if (first == 0xFFFF) {
            n.ordinal = u16();
            return n;
        }
        m_pos -= 2;
        n.text = text();
        return n;
    }
    void align4() {
        size_t aligned = (m_pos + 3) & ~size_t(3);
        if (aligned > m_data.size()) {
            // The last item may end without padding.
            m_pos = m_data.size();
            return;
        }
        m_pos = aligned;
    }
    std::vector<BYTE> bytes(size_t n) {
        if (m_pos + n > m_data.size()) {
            m_ok = false;
            return {};
        }
        std::vector<BYTE> v(m_data.begin() + long(m_pos), m_data.begin() + long(m_pos + n));
        m_pos += n;
        return v;
    }

private:
    std::span<const BYTE> m_data;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace

bool ParseDialogTemplate(std::span<const BYTE> data, DialogTemplate& out) {
    out = DialogTemplate{};
    Reader r(data);
    uint16_t w0 = r.u16();
    uint16_t w1 = r.u16();
    WORD count = 0;
    if (w0 == 1 && w1 == 0xFFFF) {
        out.extended = true;
        out.helpId = r.u32();
        out.exStyle = r.u32();
        out.style = r.u32();
    } else {
        out.style = DWORD(w0) | (DWORD(w1) << 16);
        out.exStyle = r.u32();
    }
    count = r.u16();
    out.x = r.s16();
    out.y = r.s16();
    out.cx = r.s16();
    out.cy = r.s16();
    out.menu = r.name();
    out.cls = r.name();
    out.title = r.text();
    if (out.style & DS_SETFONT) {
        out.pointSize = r.u16();
        if (out.extended) {
            out.weight = r.u16();
            out.italic = r.u8();
            out.charset = r.u8();
        }
        out.face = r.text();
    }
    if (!r.ok())
        return false;
    for (WORD i = 0; i < count; ++i) {
        r.align4();
        DialogItem it;
        if (out.extended) {
            it.helpId = r.u32();
            it.exStyle = r.u32();
            it.style = r.u32();
        } else {
            it.style = r.u32();
            it.exStyle = r.u32();
        }
        it.x = r.s16();
        it.y = r.s16();
        it.cx = r.s16();
        it.cy = r.s16();
        it.id = out.extended ? r.u32() : r.u16();
        it.cls = r.name();
        it.title = r.name();
        uint16_t extra = r.u16();
        if (!r.ok())
            return false;
        // The creation data is kept with its leading size word, as controls
        // receive it. Classic items count that word in the size, EX items
        // do not.
        if (extra) {
            size_t follow = out.extended ? extra : (extra >= 2 ? extra - 2u : 0u);
            std::vector<BYTE> data = r.bytes(follow);
            it.creationData = {BYTE(extra), BYTE(extra >> 8)};
            it.creationData.insert(it.creationData.end(), data.begin(), data.end());
        }
        if (!r.ok())
            return false;
        if (it.cls.empty())
            return false;
        out.items.push_back(std::move(it));
    }
    return true;
}

LPCSTR PredefinedClassName(WORD ordinal) {
    switch (ordinal) {
    case kClassButton:
        return "BUTTON";
    case kClassEdit:
        return "EDIT";
    case kClassStatic:
        return "STATIC";
    case kClassListBox:
        return "LISTBOX";
    case kClassScrollBar:
        return "SCROLLBAR";
    case kClassComboBox:
        return "COMBOBOX";
    default:
        return nullptr;
    }
}

DialogTemplateBuilder::DialogTemplateBuilder(DWORD style, short x, short y, short cx, short cy,
                                             std::string_view title, WORD pointSize,
                                             std::string_view face) {
    if (pointSize)
        style |= DS_SETFONT;
    else
        style &= ~DWORD(DS_SETFONT);
    put32(style);
    put32(0);
    put16(0); // count, patched in get()
    put16(WORD(x));
    put16(WORD(y));
    put16(WORD(cx));
    put16(WORD(cy));
    put16(0); // no menu
    put16(0); // the dialog class
    putText(title);
    if (pointSize) {
        put16(pointSize);
        putText(face);
    }
}

DialogTemplateBuilder& DialogTemplateBuilder::exStyle(DWORD exStyle) {
    for (int i = 0; i < 4; ++i)
        m_bytes[4 + size_t(i)] = BYTE(exStyle >> (8 * i));
    return *this;
}

DialogTemplateBuilder& DialogTemplateBuilder::item(WORD cls, std::string_view title, UINT id,
                                                   DWORD style, short x, short y, short cx,
                                                   short cy, DWORD exStyle) {
    align4();
    put32(style);
    put32(exStyle);
    put16(WORD(x));
    put16(WORD(y));
    put16(WORD(cx));
    put16(WORD(cy));
    put16(WORD(id));
    put16(0xFFFF);
    put16(cls);
    putText(title);
    put16(0);
    ++m_count;
    return *this;
}

DialogTemplateBuilder& DialogTemplateBuilder::item(std::string_view className,
                                                   std::string_view title, UINT id, DWORD style,
                                                   short x, short y, short cx, short cy,
                                                   DWORD exStyle) {
    align4();
    put32(style);
    put32(exStyle);
    put16(WORD(x));
    put16(WORD(y));
    put16(WORD(cx));
    put16(WORD(cy));
    put16(WORD(id));
    putText(className);
    putText(title);
    put16(0);
    ++m_count;
    return *this;
}

const DLGTEMPLATE* DialogTemplateBuilder::get() {
    m_bytes[8] = BYTE(m_count);
    m_bytes[9] = BYTE(m_count >> 8);
    m_aligned.assign((m_bytes.size() + 3) / 4, 0);
    std::memcpy(m_aligned.data(), m_bytes.data(), m_bytes.size());
    return reinterpret_cast<const DLGTEMPLATE*>(m_aligned.data());
}

std::span<const BYTE> DialogTemplateBuilder::bytes() {
    get();
    return {reinterpret_cast<const BYTE*>(m_aligned.data()), m_bytes.size()};
}

void DialogTemplateBuilder::put16(WORD v) {
    m_bytes.push_back(BYTE(v));
    m_bytes.push_back(BYTE(v >> 8));
}
void DialogTemplateBuilder::put32(DWORD v) {
    put16(WORD(v));
    put16(WORD(v >> 16));
}
void DialogTemplateBuilder::putText(std::string_view text) {
    for (char16_t c : platform::toUtf16(text))
        put16(WORD(c));
    put16(0);
}
void DialogTemplateBuilder::align4() {
    while (m_bytes.size() % 4)
        m_bytes.push_back(0);
}

} // namespace platform::user
