#include "platform/testkit/reference_picture.h"

#include <cstdlib>

namespace testkit {

std::filesystem::path referencePath(const char* sourceFile, const std::string& name) {
    std::filesystem::path source(sourceFile);
    if (source.is_relative())
        source = std::filesystem::path(PGT_BUILD_DIR) / source;
    return (source.parent_path() / "testdata" / name).lexically_normal();
}

long countDifferences(const Image& a, const Image& b, int channel) {
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        uint32_t p = a.pixels[i], q = b.pixels[i];
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > channel) {
                ++n;
                break;
            }
    }
    return n;
}

::testing::AssertionResult matchesReference(const Image& shot, const char* sourceFile,
                                            const std::string& name, ReferenceTolerance tolerance) {
    const std::filesystem::path path = referencePath(sourceFile, name);
    if (std::getenv("PGT_UPDATE_SNAPSHOTS")) {
        std::filesystem::create_directories(path.parent_path());
        if (!writePng(path.string(), shot))
            return ::testing::AssertionFailure() << "could not write the reference " << path;
    }
    const std::filesystem::path actual =
        std::filesystem::current_path() / (path.stem().string() + ".actual.png");
    auto reference = readPng(path.string());
    if (!reference) {
        writePng(actual.string(), shot);
        return ::testing::AssertionFailure()
               << "no reference picture " << path << "; the drawing is in " << actual;
    }
    long differing = countDifferences(shot, *reference, tolerance.channel);
    if (differing < 0) {
        writePng(actual.string(), shot);
        return ::testing::AssertionFailure()
               << "the drawing is " << shot.width << "x" << shot.height << ", the reference "
               << path << " " << reference->width << "x" << reference->height
               << "; the drawing is in " << actual;
    }
    if (differing > tolerance.pixels) {
        writePng(actual.string(), shot);
        return ::testing::AssertionFailure()
               << differing << " pixels differ from " << path << " (" << tolerance.pixels
               << " allowed); the drawing is in " << actual;
    }
    return ::testing::AssertionSuccess();
}

} // namespace testkit
