// Reader of the help file format (help_file.h).
#include "platform/user/help_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

namespace platform::user {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A number in decimal or with "0x"; false unless the whole text is one
// that fits `max`.
bool parseNumber(std::string_view s, uint64_t max, uint64_t& out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty())
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

// The first word of `s`, which then holds the rest.
std::string_view takeWord(std::string_view& s) {
    s = trim(s);
    size_t n = s.find_first_of(" \t");
    std::string_view word = s.substr(0, n);
    s = n == std::string_view::npos ? std::string_view() : trim(s.substr(n));
    return word;
}

class Reader {
public:
    explicit Reader(std::string& error) : m_error(error) {}

    std::optional<HelpFile> read(std::string_view text) {
        if (text.size() > kHelpFileMaxBytes)
            return fail("the file is larger than a help file may be");
        bool signed_ = false;
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            ++m_line;
            if (line.find('\0') != std::string_view::npos)
                return fail("a NUL byte in the text");
            std::string_view t = trim(line);
            if (!t.empty() && t[0] == '#')
                continue;
            if (!signed_) {
                if (t.empty())
                    continue;
                if (t != "HELP 1")
                    return fail("not a help file (no \"HELP 1\" line)");
                signed_ = true;
                continue;
            }
            if (!t.empty() && t[0] == '.') {
                if (!directive(t))
                    return std::nullopt;
            } else if (!textLine(t)) {
                return std::nullopt;
            }
        }
        if (!signed_)
            return fail("not a help file (no \"HELP 1\" line)");
        return std::move(m_file);
    }

private:
    std::nullopt_t fail(const std::string& why) {
        m_error = "line " + std::to_string(m_line) + ": " + why;
        return std::nullopt;
    }

    bool directive(std::string_view t) {
        std::string_view rest = t;
        std::string_view name = takeWord(rest);
        if (name == ".title") {
            if (rest.size() > kHelpTitleMax)
                return fail("the title is too long"), false;
            m_file.title = rest;
        } else if (name == ".object") {
            std::string_view library = takeWord(rest), entry = takeWord(rest);
            if (library.empty() || entry.empty())
                return fail(".object needs a library and an entry"), false;
            m_file.objectLibrary = library;
            m_file.objectEntry = entry;
            m_file.objectOptions = rest;
        } else if (name == ".panel") {
            return panel(rest);
        } else if (name == ".index") {
            if (m_file.panels.empty())
                return fail(".index before any .panel"), false;
            if (rest.empty() || rest.size() > kHelpTitleMax)
                return fail(".index needs a keyword of at most 255 bytes"), false;
            m_file.panels.back().keywords.emplace_back(rest);
        } else {
            return fail("unknown directive " + std::string(name)), false;
        }
        return true;
    }

    bool panel(std::string_view rest) {
        HelpPanel p;
        uint64_t n = 0;
        if (!parseNumber(takeWord(rest), UINT32_MAX, n))
            return fail(".panel needs a number"), false;
        p.id = uint32_t(n);
        if (m_file.find(p.id))
            return fail("panel " + std::to_string(p.id) + " is defined twice"), false;
        for (;;) {
            std::string_view before = rest;
            std::string_view word = takeWord(rest);
            auto option = [&](std::string_view key, uint64_t max, uint64_t& out) {
                return word.substr(0, key.size()) == key &&
                       parseNumber(word.substr(key.size()), max, out);
            };
            if (option("level=", 3, n) && n >= 1) {
                p.level = int(n);
            } else if (option("group=", UINT32_MAX, n)) {
                p.group = uint32_t(n);
            } else if (word.substr(0, 6) == "level=" || word.substr(0, 6) == "group=") {
                return fail("a bad " + std::string(word.substr(0, 5)) + " value"), false;
            } else {
                rest = before;
                break;
            }
        }
        if (rest.empty() || rest.size() > kHelpTitleMax)
            return fail(".panel needs a title of at most 255 bytes"), false;
        p.title = rest;
        m_file.panels.push_back(std::move(p));
        m_paragraphOpen = false;
        return true;
    }

    bool textLine(std::string_view t) {
        if (t.empty()) {
            m_paragraphOpen = false;
            return true;
        }
        if (m_file.panels.empty())
            return fail("text before any .panel"), false;
        auto& paragraphs = m_file.panels.back().paragraphs;
        if (!m_paragraphOpen) {
            paragraphs.emplace_back();
            m_paragraphOpen = true;
        } else {
            appendText(paragraphs.back(), " ");
        }
        HelpParagraph& para = paragraphs.back();
        while (!t.empty()) {
            size_t open = t.find("[[");
            appendText(para, t.substr(0, open));
            if (open == std::string_view::npos)
                break;
            t.remove_prefix(open + 2);
            size_t close = t.find("]]");
            if (close == std::string_view::npos)
                return fail("a link without \"]]\""), false;
            if (!link(para, t.substr(0, close)))
                return false;
            t.remove_prefix(close + 2);
        }
        return true;
    }

    static void appendText(HelpParagraph& para, std::string_view s) {
        if (s.empty())
            return;
        if (para.runs.empty() || para.runs.back().kind != HelpRun::Kind::Text)
            para.runs.push_back(HelpRun{});
        para.runs.back().text += s;
    }

    bool link(HelpParagraph& para, std::string_view body) {
        size_t bar = body.find('|');
        if (bar == std::string_view::npos || bar + 1 == body.size())
            return fail("a link needs a target and a text: [[target|text]]"), false;
        std::string_view target = body.substr(0, bar);
        HelpRun run;
        run.text = body.substr(bar + 1);
        if (target.substr(0, 7) == "inform:") {
            run.kind = HelpRun::Kind::Inform;
            std::string_view words = target.substr(7);
            while (!words.empty()) {
                size_t comma = words.find(',');
                uint64_t w = 0;
                if (!parseNumber(trim(words.substr(0, comma)), 0xFFFF, w))
                    return fail("an inform word is not a 16-bit number"), false;
                run.words.push_back(uint16_t(w));
                if (run.words.size() > kHelpInformMaxWords)
                    return fail("an inform link has too many words"), false;
                words =
                    comma == std::string_view::npos ? std::string_view() : words.substr(comma + 1);
            }
            if (run.words.empty())
                return fail("an inform link without words"), false;
        } else {
            uint32_t id = 0;
            std::string file;
            if (!SplitPanelName(target, id, file))
                return fail("a link target is not a panel number"), false;
            run.kind = HelpRun::Kind::Link;
            run.target = target;
        }
        para.runs.push_back(std::move(run));
        return true;
    }

    std::string& m_error;
    HelpFile m_file;
    int m_line = 0;
    bool m_paragraphOpen = false;
};

} // namespace

const HelpPanel* HelpFile::find(uint32_t id) const {
    for (const HelpPanel& p : panels)
        if (p.id == id)
            return &p;
    return nullptr;
}

bool SplitPanelName(std::string_view name, uint32_t& id, std::string& file) {
    size_t at = name.find('@');
    uint64_t n = 0;
    if (!parseNumber(name.substr(0, at), UINT32_MAX, n))
        return false;
    id = uint32_t(n);
    file = at == std::string_view::npos ? std::string() : std::string(name.substr(at + 1));
    return true;
}

std::vector<std::string> SplitHelpNames(std::string_view text, std::string_view separators) {
    std::vector<std::string> names;
    while (!text.empty()) {
        size_t e = text.find_first_of(separators);
        if (e != 0)
            names.emplace_back(text.substr(0, e));
        if (e == std::string_view::npos)
            break;
        text.remove_prefix(e + 1);
    }
    return names;
}

std::string UpperHelpName(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return name;
}

std::optional<HelpFile> ParseHelpFile(std::string_view text, std::string& error) {
    error.clear();
    return Reader(error).read(text);
}

std::optional<HelpFile> LoadHelpFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, size_t(in.gcount()));
        if (text.size() > kHelpFileMaxBytes) {
            error = path + ": the file is larger than a help file may be";
            return std::nullopt;
        }
    }
    auto file = ParseHelpFile(text, error);
    if (!file)
        error = path + ": " + error;
    return file;
}

} // namespace platform::user
