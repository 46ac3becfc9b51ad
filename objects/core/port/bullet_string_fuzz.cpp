// Bullet strings come from the paragraph attributes of documents: any
// bytes, any length. Parsing them and building their number texts must
// stay within the string and within the text record.
#include "objects/core/port/list_numbering.h"

#include "shell/memory_manager.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MMIsReady())
        MMInit(nullptr);
    if (size < 2)
        return 0;
    // The first two bytes are the paragraph number, the rest the string.
    const int16_t number = int16_t(data[0] | (data[1] << 8));
    const std::string bullet(reinterpret_cast<const char*>(data + 2), size - 2);
    BulletInfo info = FontParseBullet(bullet.c_str());
    BulletText text{};
    if (FontBulletText(bullet.c_str(), &text, number) != (info.kind == BulletKind::Numbered))
        __builtin_trap();
    if (std::strlen(text.text) >= FONT_BULLET_TEXT_MAX)
        __builtin_trap();
    // Without a port there is no font: nothing is measured or drawn.
    if (GPBulletWidth(nullptr, bullet.c_str(), 100, number) != 0)
        __builtin_trap();
    return 0;
}
