// What the printing tests stand on: a real IPP printer (ippeveprinter) with
// the private message bus and DNS-SD daemon it needs, all in a temporary
// directory, and rasterizers that turn the documents a print produced back
// into pixels (pdftoppm for PDF, Ghostscript for PostScript).
#pragma once

#include "platform/testkit/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testkit {

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, row 0 top
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Pages of a PDF or PostScript file at `dpi`; empty with `error` set when
// the tool is missing or fails.
std::vector<Raster> RasterizeDocument(const std::filesystem::path& file, int dpi,
                                      std::string* error);

// Pixels of `expected`, placed at (x, y) on `page`, whose page pixel differs
// by more than `tolerance` in a channel from every expected pixel within
// `slack` pixels (a rasterizer may resample edges by a pixel).
long CountDifferences(const Raster& page, const Raster& expected, int x, int y, int tolerance,
                      int slack = 0);

class IppPrinter {
public:
    // Starts a printer named `name`; check ok() and error().
    explicit IppPrinter(const std::string& name);
    ~IppPrinter();
    IppPrinter(const IppPrinter&) = delete;
    IppPrinter& operator=(const IppPrinter&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    std::string uri() const;
    // Waits for the printer to hold `count` finished documents and returns
    // them, oldest first.
    std::vector<std::filesystem::path> waitForDocuments(size_t count, int seconds) const;

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log);
    TempDir m_dir;
    std::vector<pid_t> m_children;
    std::string m_error;
    std::string m_previousBus;
    int m_port = 0;
};

} // namespace testkit
