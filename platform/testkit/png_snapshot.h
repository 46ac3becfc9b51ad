// PNG snapshots of drawings for tests: any memory bitmap (an HBITMAP, the
// bitmap selected in a memory DC, or a PixelSurface) to a PNG file, and PNG
// files back into pixels for reference comparisons.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/win32/gdi.h"

#include <optional>
#include <string>
#include <vector>

namespace testkit {

// Pixels as 0x00RRGGBB, row 0 at the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool operator==(const Image& o) const = default;
};

// The pixels of a bitmap, of a memory DC's selected bitmap or of a surface.
std::optional<Image> snapshot(HBITMAP bitmap);
std::optional<Image> snapshotDC(HDC memoryDC);
Image snapshot(platform::gdi::PixelSurface& surface);

bool writePng(const std::string& path, const Image& image);
std::optional<Image> readPng(const std::string& path);

// Number of pixels that differ between two images of the same size; -1
// when the sizes differ.
long countDifferences(const Image& a, const Image& b);

} // namespace testkit
