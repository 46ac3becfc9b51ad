// The entries that do no work: each answers its fixed result and leaves
// what it was given alone.
#include "libs/oledlg/fixed_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// What the entries are given: every pointer points into this, filled with
// a pattern, so any write shows.
struct Arguments {
    // The calls that take a text length pass 64, the full size of this buffer, so a write anywhere
    // within the stated length lands inside the compared memory.
    char text[64];
    // Four elements, because the two calls that set up a device context take four rectangles.
    // Giving each parameter its own element keeps the arguments from overlapping.
    RECT rect[4];
    SIZE size[2];
    POINT point;
    // Receives the wrap position argument of the label call; separate from the other outputs so
    // that its bytes are checked as well.
    DWORD dword;
    UINT uint;
    BOOL flag;
    // OleStdCreateDbAlloc gets the address of this field as its output. The pattern is not null,
    // so merely clearing the pointer would change the bytes.
    void* pointer;
};

TEST(FixedEntries, EveryEntryAnswersItsFixedResultAndWritesNothing) {
    Arguments a;
    // No byte of the pattern is zero. Ending a string, clearing a field or storing TRUE or FALSE
    // would therefore all change the memory, which a zero fill would partly hide.
    std::memset(&a, 0xA5, sizeof a);
    // Taken after the fill and before the first call; it is the reference for the whole loop and
    // is const so that no case can alter it.
    const Arguments before = a;
    // These handles are made-up small numbers, not real objects. They can only be passed along: an
    // entry that began to use one would be working with an invalid handle.
    auto hwnd = reinterpret_cast<HWND>(0x10);
    auto hdc = reinterpret_cast<HDC>(0x20);
    auto mem = reinterpret_cast<HGLOBAL>(0x30);
    auto inst = reinterpret_cast<HINSTANCE>(0x40);
    auto key = reinterpret_cast<HKEY>(0x50);
    // Differs from both 0 and E_NOTIMPL, so a row for a void entry cannot be mistaken for one with
    // a result. For those rows the memory comparison is the real check.
    constexpr intptr_t kNone = 0x7777; // an entry without a result
    struct Case {
        const char* name;
        // The lambdas capture by reference, so the pointers they pass lead into the same object
        // that is compared below. They must run while that object is alive.
        std::function<intptr_t()> call;
        // Results of different types are widened to this one, so handles, counts and error codes
        // share a single table.
        intptr_t result;
    } cases[] = {
        {"CreateHatchWindow", [&] { return intptr_t(CreateHatchWindow(hwnd, inst)); }, 0},
        {"GetHatchWidth", [&] { return intptr_t(GetHatchWidth(hwnd)); }, 0},
        {"OleDbgGetDbgLevel", [&] { return intptr_t(OleDbgGetDbgLevel()); }, 0},
        {"OleStdCreateRootStorage", [&] { return intptr_t(OleStdCreateRootStorage(a.text, 2)); },
         0},
        {"OleStdCreateStorageOnHGlobal",
         [&] { return intptr_t(OleStdCreateStorageOnHGlobal(mem, 1, 2)); }, 0},
        {"OleStdCreateTempStorage", [&] { return intptr_t(OleStdCreateTempStorage(1, 2)); }, 0},
        {"OleStdGetAuxUserType",
         [&] { return intptr_t(OleStdGetAuxUserType(CLSID_NULL, 2, a.text, 64, key)); }, 0},
        {"OleStdGetDefaultFileFormatOfClass",
         [&] { return intptr_t(OleStdGetDefaultFileFormatOfClass(CLSID_NULL)); }, 0},
        {"OleStdGetUserTypeOfClass",
         [&] { return intptr_t(OleStdGetUserTypeOfClass(CLSID_NULL, a.text, 64, key)); }, 0},
        {"OleStdOpenOrCreateRootStorage",
         [&] { return intptr_t(OleStdOpenOrCreateRootStorage(a.text, 2)); }, 0},
        {"OleStdOpenRootStorage", [&] { return intptr_t(OleStdOpenRootStorage(a.text, 2)); }, 0},
        {"OleUIBusy", [&] { return intptr_t(OleUIBusy(&a)); }, 0},
        {"OleUICanConvertOrActivateAs",
         [&] { return intptr_t(OleUICanConvertOrActivateAs(CLSID_NULL, 1, 3)); }, 0},
        {"OleUICanUnloadNow", [&] { return intptr_t(OleUICanUnloadNow()); }, 0},
        {"OleUIChangeIcon", [&] { return intptr_t(OleUIChangeIcon(&a)); }, 0},
        {"OleUIConvert", [&] { return intptr_t(OleUIConvert(&a)); }, 0},
        {"OleUIInsertObject", [&] { return intptr_t(OleUIInsertObject(&a)); }, 0},
        {"OleUIMetafilePictExtractIcon",
         [&] { return intptr_t(OleUIMetafilePictExtractIcon(mem)); }, 0},
        {"OleUIMetafilePictExtractIconSource",
         [&] { return intptr_t(OleUIMetafilePictExtractIconSource(mem, a.text, &a.uint)); }, 0},
        {"OleUIMetafilePictExtractLabel",
         [&] { return intptr_t(OleUIMetafilePictExtractLabel(mem, a.text, 64, &a.dword)); }, 0},
        {"OleUIMetafilePictIconDraw",
         [&] { return intptr_t(OleUIMetafilePictIconDraw(hdc, a.rect, mem, 1)); }, 0},
        {"RegisterHatchWindowClass", [&] { return intptr_t(RegisterHatchWindowClass(inst)); }, 0},
        {"ResetOrigDC", [&] { return intptr_t(ResetOrigDC(hdc, 3)); }, 0},
        {"SetDCToAnisotropic",
         [&] {
             // The last two rectangles are where the old window and viewport would be stored; a
             // write to either would show.
             return intptr_t(
                 SetDCToAnisotropic(hdc, &a.rect[0], &a.rect[1], &a.rect[2], &a.rect[3]));
         },
         0},
        {"SetDCToDrawInHimetricRect",
         [&] {
             return intptr_t(
                 SetDCToDrawInHimetricRect(hdc, &a.rect[0], &a.rect[1], &a.rect[2], &a.rect[3]));
         },
         0},
        {"XformHeightInHimetricToPixels",
         [&] { return intptr_t(XformHeightInHimetricToPixels(hdc, 2540)); }, 0},
        {"XformHeightInPixelsToHimetric",
         [&] { return intptr_t(XformHeightInPixelsToHimetric(hdc, 96)); }, 0},
        {"XformWidthInHimetricToPixels",
         [&] { return intptr_t(XformWidthInHimetricToPixels(hdc, 2540)); }, 0},
        {"XformWidthInPixelsToHimetric",
         [&] { return intptr_t(XformWidthInPixelsToHimetric(hdc, 96)); }, 0},

        {"GetHatchRect",
         [&] {
             // An output rectangle that stays untouched: the pattern must survive, not turn into
             // an empty rectangle.
             GetHatchRect(hwnd, a.rect);
             return kNone;
         },
         kNone},
        {"OleDbgIndent",
         [&] {
             OleDbgIndent(2);
             return kNone;
         },
         kNone},
        {"OleDbgPrint",
         [&] {
             // The text holds no terminating zero, so an entry that began to read it as a string
             // would run past the buffer.
             OleDbgPrint(1, a.text, a.text, 0);
             return kNone;
         },
         kNone},
        {"OleDbgPrintAlways",
         [&] {
             OleDbgPrintAlways(a.text, a.text, 0);
             return kNone;
         },
         kNone},
        {"OleDbgPrintRect",
         [&] {
             OleDbgPrintRect(1, a.text, a.text, a.rect);
             return kNone;
         },
         kNone},
        {"OleDbgPrintRectAlways",
         [&] {
             OleDbgPrintRectAlways(a.text, a.text, a.rect);
             return kNone;
         },
         kNone},
        {"OleDbgPrintRefCnt",
         [&] {
             // The object pointer leads to pattern bytes, not to a real interface, so the entry
             // must not call through it to find a count.
             OleDbgPrintRefCnt(1, a.text, a.text, &a, 3);
             return kNone;
         },
         kNone},
        {"OleDbgPrintRefCntAlways",
         [&] {
             OleDbgPrintRefCntAlways(a.text, a.text, &a, 3);
             return kNone;
         },
         kNone},
        {"OleDbgPrintScodeAlways",
         [&] {
             // E_FAIL is just an argument here and must not come back as a result, since the entry
             // has none.
             OleDbgPrintScodeAlways(a.text, a.text, E_FAIL);
             return kNone;
         },
         kNone},
        {"OleDbgSetDbgLevel",
         [&] {
             // Setting 3 leaves no trace in the arguments; this row covers the return and the
             // memory, not the level.
             OleDbgSetDbgLevel(3);
             return kNone;
         },
         kNone},
        {"OleUIDrawHandles",
         [&] {
             OleUIDrawHandles(a.rect, hdc, 1, 5, 1);
             return kNone;
         },
         kNone},
        {"OleUIDrawShading",
         [&] {
             OleUIDrawShading(a.rect, hdc, 1, 2);
             return kNone;
         },
         kNone},
        {"OleUIMetafilePictIconFree",
         [&] {
             // 0x30 was not allocated, so an entry that really freed its argument would be given a
             // bad handle here.
             OleUIMetafilePictIconFree(mem);
             return kNone;
         },
         kNone},
        {"OleUIShowObject",
         [&] {
             OleUIShowObject(a.rect, hdc, 1);
             return kNone;
         },
         kNone},
        {"ParseCmdLine",
         [&] {
             // One buffer serves as both the command line and the file output. The flag holds
             // neither TRUE nor FALSE beforehand, so storing either would show.
             ParseCmdLine(a.text, &a.flag, a.text);
             return kNone;
         },
         kNone},
        {"SetHatchRect",
         [&] {
             SetHatchRect(hwnd, a.rect);
             return kNone;
         },
         kNone},
        {"SetHatchWindowSize",
         [&] {
             // Three separate inputs, none of which may be adjusted in place, the offset included.
             SetHatchWindowSize(hwnd, &a.rect[0], &a.rect[1], &a.point);
             return kNone;
         },
         kNone},
        {"XformRectInHimetricToPixels",
         [&] {
             // Source and destination are neighbouring elements, so a conversion written to the
             // second would be caught even if the source stayed intact.
             XformRectInHimetricToPixels(hdc, &a.rect[0], &a.rect[1]);
             return kNone;
         },
         kNone},
        {"XformRectInPixelsToHimetric",
         [&] {
             XformRectInPixelsToHimetric(hdc, &a.rect[0], &a.rect[1]);
             return kNone;
         },
         kNone},
        {"XformSizeInHimetricToPixels",
         [&] {
             XformSizeInHimetricToPixels(hdc, &a.size[0], &a.size[1]);
             return kNone;
         },
         kNone},
        {"XformSizeInPixelsToHimetric",
         [&] {
             XformSizeInPixelsToHimetric(hdc, &a.size[0], &a.size[1]);
             return kNone;
         },
         kNone},

        {"OleStdCreateDbAlloc", [&] { return intptr_t(OleStdCreateDbAlloc(0, &a.pointer)); },
         intptr_t(E_NOTIMPL)},
        {"OleUILockLibrary", [&] { return intptr_t(OleUILockLibrary(1)); }, intptr_t(E_NOTIMPL)},
    };
    // The table has 29 rows answering 0, 21 without a result and 2 answering E_NOTIMPL, together
    // 52. A new entry needs both a row and a new total here.
    EXPECT_EQ(std::size(cases), 52u);
    for (const Case& c : cases) {
        // The name is streamed into the failure message because all rows fail at this same line.
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << c.name << " wrote to its arguments";
        // A repeated call catches an entry that keeps something from the first one and answers
        // differently the next time.
        EXPECT_EQ(c.call(), c.result) << c.name << ", called again";
    }
}

} // namespace
