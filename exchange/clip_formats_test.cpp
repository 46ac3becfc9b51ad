/*
 * Checks the format ids, names and media against the real Windows clipboard format table, so the
 * expected ids are compared with what the platform returns instead of being written down. The
 * tests share the id cache of the code under test within one run.
 */
#include "exchange/clip_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The buffer is filled with 'x' first, so a result without its terminator would show up as a wrong
// name. A size above 64 would overrun it.
std::string nameOf(UINT id, int size = 64) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ClipFormatName(id, buf, size), 0);
    return buf;
}

TEST(ClipFormats, NamedFormatsRegisterOnceOnFirstUse) {
    EXPECT_EQ(ClipFormatId(24), 0xFFFF);
    EXPECT_EQ(ClipFormatId(-1), 0xFFFF);
    WORD native = ClipFormatId(9);
    EXPECT_GE(native, 0xC000);
    EXPECT_EQ(ClipFormatId(9), native);
    // Windows gives the same id for the same name, so registering again reveals which name slot 9
    // used.
    EXPECT_EQ(RegisterClipboardFormatA("Native"), native) << "the platform's id for the name";
    EXPECT_NE(ClipFormatId(12), native);
    char buf[64];
    GetClipboardFormatNameA(ClipFormatId(12), buf, sizeof buf);
    EXPECT_STREQ(buf, "PGT Object Format") << "registered exactly as written";
}

TEST(ClipFormats, NamesForEveryRange) {
    struct Case {
        UINT id;
        const char* name;
    };
    // Ids on both sides of the range edges: 9 and 10, 518 and 519, with 700 inside the unnamed
    // private range.
    const Case cases[] = {{0, ""},
                          {1, "CF_TEXT"},
                          {7, "CF_OEMTEXT"},
                          {9, "CF_PALETTE"},
                          {10, ""},
                          {128, "CF_OWNERDISPLAY"},
                          {132, "CF_DSPENHMETAFILE"},
                          {512, "CF_KYM_OBJ"},
                          {514, "CF_KYM_TEXT"},
                          {518, "PGT Org Chart"},
                          {519, ""},
                          {700, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(c.id), c.name) << c.id;
    // The inner call makes sure the id is cached, so this name comes from the table, unlike the
    // foreign one below.
    EXPECT_EQ(nameOf(ClipFormatId(9)), "Native");
    UINT foreign = RegisterClipboardFormatA("Some Other Program");
    EXPECT_EQ(nameOf(foreign), "Some Other Program") << "from the clipboard's own table";
    EXPECT_EQ(nameOf(1, 4), "CF_") << "cut to the size";
}

TEST(ClipFormats, MediumFollowsTheFormat) {
    struct Case {
        UINT format;
        DWORD offered, asked;
    };
    // Only the link source descriptor differs between offering and asking.
    const Case cases[] = {
        {ClipFormatId(CLIP_EMBED_SOURCE), CLIP_MEDIUM_STORAGE, CLIP_MEDIUM_STORAGE},
        {ClipFormatId(CLIP_EMBEDDED_OBJECT), CLIP_MEDIUM_STORAGE, CLIP_MEDIUM_STORAGE},
        {ClipFormatId(CLIP_LINK_SOURCE), CLIP_MEDIUM_STREAM, CLIP_MEDIUM_STREAM},
        {ClipFormatId(CLIP_LINK_SOURCE_DESCRIPTOR), CLIP_MEDIUM_HGLOBAL, CLIP_MEDIUM_STREAM},
        {ClipFormatId(CLIP_OBJECT_DESCRIPTOR), CLIP_MEDIUM_HGLOBAL, CLIP_MEDIUM_HGLOBAL},
        {2, CLIP_MEDIUM_GDI, CLIP_MEDIUM_GDI},
        {9, CLIP_MEDIUM_GDI, CLIP_MEDIUM_GDI},
        {3, CLIP_MEDIUM_MFPICT, CLIP_MEDIUM_MFPICT},
        {CF_TEXT, CLIP_MEDIUM_HGLOBAL, CLIP_MEDIUM_HGLOBAL},
        {CF_KYM_TEXT, CLIP_MEDIUM_HGLOBAL, CLIP_MEDIUM_HGLOBAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipFormatMedium(c.format, true), c.offered) << c.format;
        EXPECT_EQ(ClipFormatMedium(c.format, false), c.asked) << c.format;
    }
}

} // namespace
