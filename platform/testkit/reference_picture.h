// Comparing a drawing with the reference picture checked in beside its test.
//
// References live in the "testdata" folder next to the test's source file,
// found from __FILE__. A compiler run through ccache with a base directory
// names that file relative to the build directory, so a relative name is
// resolved against the build directory, not the test's working directory.
//
// With PGT_UPDATE_SNAPSHOTS set the drawing is first written as the new
// reference; set to "edges", only where it differs from the old one in edge
// coverage alone (differsOnlyAtEdges with a quarter of full coverage). A missing reference, or a drawing that differs, leaves the
// drawing in the working directory ("<name>.actual.png") to be looked at.
#pragma once

#include "platform/testkit/png_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testkit {

struct ReferenceTolerance {
    int channel = 0; // how far a colour channel may stray and still match
    long pixels = 0; // how many pixels may differ beyond that
};

// `name` inside the testdata folder beside `sourceFile` (pass __FILE__).
std::filesystem::path referencePath(const char* sourceFile, const std::string& name);

// Pixels of two images of one size whose channels differ by more than
// `channel`; -1 when the sizes differ.
long countDifferences(const Image& a, const Image& b, int channel);

// Whether `after` differs from `before` only in edge coverage: every pixel
// that differs lies next to a pixel of another colour in `before` (an
// edge, not the inside of a flat area) and strays by at most `channel` in
// each colour channel. The message names the first pixel that does not.
::testing::AssertionResult differsOnlyAtEdges(const Image& before, const Image& after,
                                              int channel);

// Use as EXPECT_TRUE(testkit::matchesReference(shot, __FILE__, "x/y.png")).
::testing::AssertionResult matchesReference(const Image& shot, const char* sourceFile,
                                            const std::string& name,
                                            ReferenceTolerance tolerance = {});

} // namespace testkit
