// Reference pictures: found beside the test source however the compiler
// named it, compared within a tolerance, and a failing drawing kept.
#include "platform/testkit/reference_picture.h"
#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

namespace {

testkit::Image grey(uint32_t pixel) {
    return testkit::Image{2, 2, std::vector<uint32_t>(4, pixel)};
}

TEST(ReferencePicture, FoundBesideTheSourceAlsoWhenNamedRelativeToTheBuild) {
    testkit::TempDir dir;
    const std::string source = (dir.path() / "module" / "x_test.cpp").string();
    EXPECT_EQ(testkit::referencePath(source.c_str(), "a/b.png"),
              dir.path() / "module" / "testdata" / "a" / "b.png");
    // What ccache with a base directory hands the compiler.
    std::filesystem::path relative = testkit::referencePath("../module/x_test.cpp", "b.png");
    EXPECT_TRUE(relative.is_absolute()) << relative;
    EXPECT_EQ(relative.filename(), "b.png");
    EXPECT_EQ(relative.parent_path().filename(), "testdata");
}

TEST(ReferencePicture, ComparesWithinItsToleranceAndKeepsAFailingDrawing) {
    testkit::TempDir dir;
    const std::string source = (dir.path() / "x_test.cpp").string();
    std::filesystem::create_directories(dir.path() / "testdata");
    ASSERT_TRUE(testkit::writePng((dir.path() / "testdata" / "ref.png").string(), grey(0x808080)));
    struct Case {
        testkit::Image shot;
        testkit::ReferenceTolerance tolerance;
        bool matches;
    } cases[] = {
        {grey(0x808080), {}, true},
        {grey(0x808081), {}, false},
        {grey(0x808081), {1, 0}, true},
        {grey(0x80A080), {16, 0}, false},
        {grey(0x80A080), {16, 4}, true},
        {testkit::Image{1, 1, {0x808080}}, {255, 100}, false}, // another size
    };
    const auto actual = std::filesystem::current_path() / "ref.actual.png";
    for (const Case& c : cases) {
        std::filesystem::remove(actual);
        EXPECT_EQ(bool(testkit::matchesReference(c.shot, source.c_str(), "ref.png", c.tolerance)),
                  c.matches)
            << std::hex << c.shot.pixels[0] << " within " << c.tolerance.channel;
        EXPECT_EQ(std::filesystem::exists(actual), !c.matches);
    }
    std::filesystem::remove(actual);
    auto missing = testkit::matchesReference(grey(0), source.c_str(), "none.png");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("no reference picture"), std::string::npos);
    EXPECT_TRUE(std::filesystem::remove(std::filesystem::current_path() / "none.actual.png"));
}

} // namespace

namespace {

// A 6x4 white picture with a black square over columns 1-3 of rows 1-2:
// its edge pixels are those within one of a colour change.
testkit::Image square() {
    testkit::Image img{6, 4, std::vector<uint32_t>(24, 0xFFFFFF)};
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 3; ++x)
            img.pixels[size_t(y) * 6 + x] = 0;
    return img;
}

TEST(ReferencePicture, EdgeCoverageAloneMayChange) {
    struct Case {
        const char* name;
        int x, y;
        uint32_t pixel;
        bool edgesOnly;
    } cases[] = {
        {"a square's corner a little lighter", 1, 1, 0x303030, true},
        {"outside next to the square a little darker", 4, 2, 0xD0D0D0, true},
        {"an edge pixel changed beyond coverage", 4, 2, 0x202020, false},
        {"a pixel of the flat background", 5, 0, 0xF0F0F0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::Image after = square();
        after.pixels[size_t(c.y) * 6 + c.x] = c.pixel;
        EXPECT_EQ(bool(testkit::differsOnlyAtEdges(square(), after, 64)), c.edgesOnly);
    }
    EXPECT_TRUE(testkit::differsOnlyAtEdges(square(), square(), 0));
    EXPECT_FALSE(testkit::differsOnlyAtEdges(square(), grey(0), 64)) << "sizes differ";
}

} // namespace
