// Plain text to markup for text that arrives from outside the player (a
// live link's data, the clipboard's CF_TEXT).
#include "text/objects/clip_text.h"

#include "shell/app_environment.h"
#include "shell/code_page_record.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"

#include <string>

namespace {

constexpr PrefId kPrefClipCodePage = 76;

} // namespace

WCHAR* ClipPlainToRichText(const char* text, int useProcessCodePage, UINT codePage) {
    if (text == nullptr)
        return nullptr;
    // The four bytes rewritten here are never the trail byte of a
    // double-byte character, so the text can be walked byte by byte.
    const std::string markup = ClipEscapePlain(text);
    UINT cp = useProcessCodePage ? IntlGetCodePage()
              : codePage         ? codePage
                                 : static_cast<UINT>(PrefGetLong(kPrefClipCodePage));
    // A byte never makes more than one unit.
    size_t units = markup.size() + 1;
    auto* out = static_cast<WCHAR*>(MMAlloc(units * sizeof(WCHAR), 1));
    if (out == nullptr)
        return nullptr;
    if (IntlCpToText(static_cast<WORD>(cp), out, units, markup.c_str()) != 0) {
        MMFree(out);
        return nullptr;
    }
    return out;
}
