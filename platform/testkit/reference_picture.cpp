#include "platform/testkit/reference_picture.h"

#include <algorithm>
#include <cstdio>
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

namespace {
std::string hex(uint32_t rgb) {
    char s[8];
    std::snprintf(s, sizeof s, "%06X", unsigned(rgb & 0xFFFFFF));
    return s;
}
} // namespace

::testing::AssertionResult differsOnlyAtEdges(const Image& before, const Image& after,
                                              int channel) {
    if (before.width != after.width || before.height != after.height)
        return ::testing::AssertionFailure() << "the pictures differ in size";
    const int w = before.width, h = before.height;
    auto at = [&](const Image& img, int x, int y) { return img.pixels[size_t(y) * w + x] & 0xFFFFFF; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = at(before, x, y), q = at(after, x, y);
            if (p == q)
                continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    edge = nx >= 0 && ny >= 0 && nx < w && ny < h && at(before, nx, ny) != p;
                }
            int worst = 0;
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            if (!edge || worst > channel)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") changed from " << hex(p) << " to "
                       << hex(q) << (edge ? " by more than edge coverage" : " inside a flat area");
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesReference(const Image& shot, const char* sourceFile,
                                            const std::string& name, ReferenceTolerance tolerance) {
    const std::filesystem::path path = referencePath(sourceFile, name);
    const char* update = std::getenv("PGT_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "edges") {
        if (auto old = readPng(path.string())) {
            ::testing::AssertionResult edges = differsOnlyAtEdges(*old, shot, 64);
            if (!edges)
                return ::testing::AssertionFailure()
                       << path << " kept: " << edges.message();
            if (countDifferences(*old, shot, 0) != 0 && !writePng(path.string(), shot))
                return ::testing::AssertionFailure() << "could not write the reference " << path;
        }
    } else if (update) {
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
