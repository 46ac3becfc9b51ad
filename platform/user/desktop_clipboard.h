// Plain text between the process clipboard and the desktop's: text put on
// our clipboard is offered to other programs, and text another program
// copied becomes our clipboard's text. Only with a desktop display open
// (SDL video); headless the clipboard stays in the process.
#pragma once

#include <optional>
#include <string>

namespace platform::user {

// Whether a desktop display is open to take our text.
bool DesktopClipboardActive();
void DesktopClipboardPublish(const std::string& text);
// Text another program put on the desktop clipboard since we last
// published; nothing when the desktop holds ours or no desktop is open.
std::optional<std::string> DesktopClipboardForeignText();

} // namespace platform::user
