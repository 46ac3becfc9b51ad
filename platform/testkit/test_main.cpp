// The main of every test executable: tests run headless and find the
// installation root even when started by hand, outside CTest.
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("PGT_DISPLAY", "headless", 0);
    setenv("PGT_ROOT", PGT_ROOT_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
