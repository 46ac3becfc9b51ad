// The preview callback's codes for making, measuring, naming and changing
// an item.
#include "media/media_preview.h"

#include "media/media_test_fixture.h"

using namespace mediatest;

namespace {

class MediaPreviewTest : public MediaTest {};

TEST_F(MediaPreviewTest, CodesReachTheItem) {
    int result = -1;
    int movies = 2;
    // Value and window stay 0, and every call overwrites the shared result, so each check of it
    // belongs to the call just before.
    auto call = [&](int code, LONG_PTR first, LONG_PTR second = 0, LONG_PTR rect = 0) {
        return MediaFileDialogProc(code, first, second, rect, 0, 0, &result);
    };
    std::string anim = write("walk.aim", "frames");
    auto* item = reinterpret_cast<MediaItem*>(
        call(0, reinterpret_cast<LONG_PTR>(anim.c_str()), reinterpret_cast<LONG_PTR>(&movies)));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(result, 0);
    // Code 13 writes only 0 or 1, so starting from -1 shows that the value was really stored.
    int isAnimation = -1;
    call(13, LONG_PTR(item), reinterpret_cast<LONG_PTR>(&isAnimation));
    EXPECT_EQ(isAnimation, 1);
    const char* name = nullptr;
    call(9, LONG_PTR(item), reinterpret_cast<LONG_PTR>(&name));
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(name, anim.c_str());
    // The omitted second argument becomes a null output pointer, which leaves the answer at 0.
    call(9, LONG_PTR(item));
    EXPECT_EQ(result, 0) << "no place for the name";
    call(11, LONG_PTR(item), MEDIA_PROP_COUNT, 4);
    LONG_PTR count = 0;
    call(10, LONG_PTR(item), MEDIA_PROP_COUNT, reinterpret_cast<LONG_PTR>(&count));
    EXPECT_EQ(count, 4);
    call(4, LONG_PTR(item));
    // The property read before this left 1 in the result, so 0 shows that destroying stored its
    // own answer.
    EXPECT_EQ(result, 0);

    int sounds = 1;
    std::string wave = write("ding.wav", "sound");
    auto* sound = reinterpret_cast<MediaItem*>(
        call(0, reinterpret_cast<LONG_PTR>(wave.c_str()), reinterpret_cast<LONG_PTR>(&sounds)));
    EXPECT_EQ(MediaItemType(sound), MEDIA_TYPE_SOUND);
    call(4, LONG_PTR(sound));
    // Code 99 reaches the default branch, where object and answer keep their initial zeros.
    EXPECT_EQ(call(99, 0), 0);
    EXPECT_EQ(result, 0);
}

} // namespace
