// The command line as the program receives it, on arbitrary bytes: the
// parse must end, and what it gives must point into the line it was given.
#include "player/app_main.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const char* text = line.c_str();
    AppCommandLine parsed = AppParseCommandLine(text);
    const char* end = text + std::char_traits<char>::length(text);
    if (!parsed.fileArgument || parsed.fileArgument < text || parsed.fileArgument > end)
        std::abort();
    if (parsed.languageCode[2] != '\0')
        std::abort();
    return 0;
}
