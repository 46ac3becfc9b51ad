// Dialog templates: the reader of the classic binary layout (DLGTEMPLATE or
// DLGTEMPLATEEX with their items) and a builder that writes the classic
// layout, for the dialogs we make in code (message boxes, the file dialog).
//
// Layout, little-endian, read field by field:
//   header   DWORD style, DWORD exStyle, WORD count, short x, y, cx, cy
//   (EX:     WORD 1, WORD 0xFFFF, DWORD helpId, DWORD exStyle, DWORD style,
//            WORD count, short x, y, cx, cy)
//   then     menu, class (sz_or_ord), title (UTF-16, NUL-terminated);
//            with DS_SETFONT: WORD points (EX: WORD weight, BYTE italic,
//            BYTE charset), face (UTF-16)
//   items    each DWORD-aligned: DWORD style, DWORD exStyle, short x, y, cx,
//            cy, WORD id (EX: DWORD helpId, DWORD exStyle, DWORD style,
//            short x, y, cx, cy, DWORD id); class and title (sz_or_ord);
//            WORD size of creation data, then the data
// sz_or_ord is WORD 0 (none), WORD 0xFFFF and an ordinal, or a UTF-16 text.
#pragma once

#include "platform/win32/user.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::user {

// A name that is either a text or an ordinal (ordinal 0 and empty text: none).
struct TemplateName {
    std::string text;
    WORD ordinal = 0;
    bool isOrdinal() const { return ordinal != 0; }
    bool empty() const { return ordinal == 0 && text.empty(); }
};

struct DialogItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    UINT id = 0;
    TemplateName cls;
    TemplateName title;
    std::vector<BYTE> creationData; // with its leading size word; empty when none
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    TemplateName menu;
    TemplateName cls;
    std::string title;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string face;
    std::vector<DialogItem> items;
};

// False on data that ends early or does not hold together.
bool ParseDialogTemplate(std::span<const BYTE> data, DialogTemplate& out);

// The window class name of a predefined control ordinal (0x80-0x85), or
// null for an unknown one.
LPCSTR PredefinedClassName(WORD ordinal);

// Writes a template in the classic (non-EX) layout.
class DialogTemplateBuilder {
public:
    DialogTemplateBuilder(DWORD style, short x, short y, short cx, short cy, std::string_view title,
                          WORD pointSize = 0, std::string_view face = {});
    // `cls` is a predefined ordinal (0x80-0x85) or 0 with a class name.
    DialogTemplateBuilder& item(WORD cls, std::string_view title, UINT id, DWORD style, short x,
                                short y, short cx, short cy, DWORD exStyle = 0);
    DialogTemplateBuilder& item(std::string_view className, std::string_view title, UINT id,
                                DWORD style, short x, short y, short cx, short cy,
                                DWORD exStyle = 0);
    DialogTemplateBuilder& exStyle(DWORD exStyle);
    // The template's bytes, DWORD-aligned in memory.
    const DLGTEMPLATE* get();
    std::span<const BYTE> bytes();

private:
    void put16(WORD v);
    void put32(DWORD v);
    void putText(std::string_view text);
    void align4();
    std::vector<BYTE> m_bytes;
    std::vector<uint32_t> m_aligned;
    WORD m_count = 0;
};

enum : WORD {
    kClassButton = 0x80,
    kClassEdit = 0x81,
    kClassStatic = 0x82,
    kClassListBox = 0x83,
    kClassScrollBar = 0x84,
    kClassComboBox = 0x85,
};

} // namespace platform::user
