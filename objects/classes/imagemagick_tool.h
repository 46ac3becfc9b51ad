// ImageMagick's convert as an outside writer and reader of bitmap files for
// the bitmap tests; a machine without it fails the test that needs it.
#pragma once

#include "objects/core/object_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imtool {

inline int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

inline std::vector<BYTE> slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline testing::AssertionResult present() {
    if (run("convert -version") == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "ImageMagick's convert is missing: install the Debian package imagemagick";
}

} // namespace imtool
