// Converter records and the attachment list of a session.
#include "strlib_internal.h"
#include "strlib_test_support.h"

namespace {

using namespace strlib_test;

TEST(Attachments, NodesAreFoundAndRemovedFirstComeFirst) {
    qxSTRSession s{};
    void* a = reinterpret_cast<void*>(uintptr_t(1));
    void* b = reinterpret_cast<void*>(uintptr_t(2));
    ASSERT_EQ(strlib::attachAdd(&s, 0x305, 0, &a), 0u);
    ASSERT_EQ(strlib::attachAdd(&s, 0x305, 0, &b), 0u);
    void* block = nullptr;
    ASSERT_EQ(strlib::attachAdd(&s, 0x120, 64, &block), 0u);
    ASSERT_NE(block, nullptr);
    void* v = nullptr;
    ASSERT_EQ(strlib::attachFind(&s, 0x305, &v), 0u);
    EXPECT_EQ(v, a);
    EXPECT_EQ(strlib::attachRemove(&s, 0x305), 0u);
    ASSERT_EQ(strlib::attachFind(&s, 0x305, &v), 0u);
    EXPECT_EQ(v, b);
    ASSERT_EQ(strlib::attachFind(&s, 0x120, &v), 0u);
    EXPECT_EQ(v, block) << "found without the owned-block bit";
    EXPECT_EQ(strlib::attachRemove(&s, 0x999), 1u);
    EXPECT_EQ(strlib::attachFind(&s, 0x999, &v), QXSTR_E_UNKNOWN_CSID);
    strlib::attachReleaseAll(&s); // frees the block
    EXPECT_EQ(s.loadedModules, nullptr);
}

TEST(ConverterRecord, InstallCodesFillTheirEntries) {
    qxSTRSession s{};
    auto fb = [](qxSTRSession*, qxSTRSession*, void*, uint32_t, void*, int32_t, int32_t, uint32_t,
                 qxSTRXlateStats*) -> uint32_t { return 0xFFFF; };
    qxSTRFallbackEntry entry = fb;
    ASSERT_EQ(strlib::moduleInstall(&s, 257, reinterpret_cast<const void*>(entry), 5), 0u);
    ASSERT_NE(s.converter, nullptr);
    EXPECT_EQ(s.converter->fallback, entry);
    EXPECT_EQ(s.converter->fallbackArg, 5u);
    EXPECT_EQ(strlib::moduleInstall(&s, 99, nullptr, 0), 1u);
    EXPECT_NE(s.converter, nullptr) << "an existing record stays";
    // Unbinding the translation module leaves the collation entries.
    s.converter->compare = reinterpret_cast<void*>(entry);
    strlib::moduleUnbind(&s, 1);
    EXPECT_EQ(s.converter->fallback, nullptr);
    EXPECT_NE(s.converter->compare, nullptr);
    std::free(s.converter);
}

TEST(ConverterRecord, ATableWithoutModuleBindsNothing) {
    useBuiltTables();
    Session ucs = open(QXSTR_CSID_UCS2), cp = open(9);
    char src[] = "x";
    uint8_t out[4];
    ASSERT_EQ(qxSTRCpyXlate(ucs.get(), cp.get(), out, sizeof out, src, 0), 0u);
    EXPECT_EQ(ucs->converter, nullptr);
    // The multi-byte table binds module 2, whose sessions live in the list.
    Session vm = open(QXSTR_CSID_VMBCS);
    ASSERT_EQ(qxSTRCpyXlate(vm.get(), ucs.get(), out, sizeof out, out, 0), 0u);
    ASSERT_NE(vm->converter, nullptr);
    EXPECT_NE(vm->converter->fallback, nullptr);
    void* aux = nullptr;
    EXPECT_EQ(strlib::attachFind(vm.get(), 0x4301, &aux), 0u);
    EXPECT_EQ(static_cast<qxSTRSession*>(aux)->csid, 18);
}

} // namespace
