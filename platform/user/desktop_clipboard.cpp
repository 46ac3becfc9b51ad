#include "platform/user/desktop_clipboard.h"

#include <SDL.h>

namespace platform::user {
namespace {

std::string g_published;
bool g_haveDesktop = false;

bool desktopOpen() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

} // namespace

bool DesktopClipboardActive() {
    return desktopOpen();
}

void DesktopClipboardPublish(const std::string& text) {
    if (!desktopOpen())
        return;
    g_published = text;
    g_haveDesktop = SDL_SetClipboardText(text.c_str()) == 0;
}

std::optional<std::string> DesktopClipboardForeignText() {
    if (!desktopOpen() || !SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::nullopt;
    std::string value = text;
    SDL_free(text);
    if (g_haveDesktop && value == g_published)
        return std::nullopt;
    // Taken over: what we publish next is compared with this.
    g_published = value;
    g_haveDesktop = true;
    return value;
}

} // namespace platform::user
