// PNG snapshots through libpng, 8-bit RGB without alpha.
#include "platform/testkit/png_snapshot.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace testkit {

std::optional<Image> snapshot(HBITMAP bitmap) {
    BITMAP bm{};
    if (!GetObjectA(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return std::nullopt;
    Image img;
    img.width = bm.bmWidth;
    img.height = bm.bmHeight;
    img.pixels.resize(size_t(img.width) * img.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = img.width;
    info.bmiHeader.biHeight = -img.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (GetDIBits(nullptr, bitmap, 0, UINT(img.height), img.pixels.data(), &info, DIB_RGB_COLORS) !=
        img.height)
        return std::nullopt;
    for (auto& p : img.pixels)
        p &= 0xFFFFFF;
    return img;
}

std::optional<Image> snapshotDC(HDC memoryDC) {
    return snapshot(static_cast<HBITMAP>(GetCurrentObject(memoryDC, OBJ_BITMAP)));
}

Image snapshot(platform::gdi::PixelSurface& surface) {
    Image img;
    img.width = surface.width();
    img.height = surface.height();
    img.pixels.resize(size_t(img.width) * img.height);
    const uint32_t* p = surface.pixels();
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.pixels[size_t(y) * img.width + x] =
                p[size_t(y) * surface.stridePixels() + x] & 0xFFFFFF;
    return img;
}

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
} // namespace

bool writePng(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * image.height)
        return false;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(size_t(image.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.at(x, y);
            row[size_t(x) * 3] = png_byte(p >> 16);
            row[size_t(x) * 3 + 1] = png_byte(p >> 8);
            row[size_t(x) * 3 + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::optional<Image> readPng(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return std::nullopt;
    img.format = PNG_FORMAT_RGB;
    if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
        png_image_free(&img);
        return std::nullopt;
    }
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    Image out;
    out.width = int(img.width);
    out.height = int(img.height);
    out.pixels.resize(size_t(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = uint32_t(buf[i * 3]) << 16 | uint32_t(buf[i * 3 + 1]) << 8 | buf[i * 3 + 2];
    return out;
}

long countDifferences(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        n += a.pixels[i] != b.pixels[i];
    return n;
}

} // namespace testkit
