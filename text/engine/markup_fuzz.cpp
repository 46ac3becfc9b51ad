// Markup from damaged input: the bytes are read as little-endian 16-bit
// units and inserted in each reading mode, in the middle of a formatted
// text; what the story then holds must write out and read back as itself.
#include "markup_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::u16string WriteAll(const TEStory& story) {
    return TEGetRangeString(story, TEStoryStart(story.text), story.text.end, kTETextMarkup);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    TESharedSets sets;
    TEAttrSet defaults;
    TEAttrSetDefaults(defaults);
    TEAttrNode* node = sets.FindOrAdd(defaults);
    TESetNumbering numbering;
    TEStyleEnv env{&sets, node, TEColorMaps{}, &numbering, nullptr};
    for (int mode = kTEMarkupStyles; mode <= kTEMarkupCodesOnly; ++mode) {
        auto story = std::make_unique<TEStory>(nullptr, nullptr, env);
        {
            TETrackPos at;
            TETrackPosInit(story->text, at, story->text.end);
            TEMarkupRead(*story, at, u"<Body+fs=300>ab<=c<+fe=1>de", kTEMarkupStyles, false);
            TETrackPosFree(story->text, at);
            TEPos middle = TEStoryStart(story->text);
            TEPosStep(story->text, middle, 4);
            TETrackPosInit(story->text, at, middle);
            TEMarkupRead(*story, at, text, mode, mode == kTEMarkupAttrsOnly);
            TETrackPosFree(story->text, at);
        }
        std::u16string written = WriteAll(*story);
        auto again = std::make_unique<TEStory>(nullptr, nullptr, env);
        TETrackPos at;
        TETrackPosInit(again->text, at, again->text.end);
        TEMarkupRead(*again, at, written, kTEMarkupStyles, false);
        TETrackPosFree(again->text, at);
        if (WriteAll(*again) != written)
            std::abort(); // what was written must read back as itself
        if (TEGetRangeString(*story, TEStoryStart(story->text), story->text.end, kTETextPlain)
                .size() !=
            TEGetRangeTextLength(*again, TEStoryStart(again->text), again->text.end, kTETextPlain))
            std::abort();
    }
    sets.Release(node);
    return 0;
}
