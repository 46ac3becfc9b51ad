// The OleStd helpers over embedded objects: descriptors of objects and
// links, the icon in the cache, switching aspects, and advises.
#include "libs/oledlg/fake_ole_object.h"
#include "libs/oledlg/oledlg_test_support.h"

#include "platform/win32/registry.h"

#include <cstdio>

namespace oledlg::testing {
namespace {

// Runs the OleStd helpers against a FakeObject whose switches (link, view, cache) decide what it
// reports and whose calls list records in order what the helpers did to it. Tests set the
// switches, call a helper, then compare return values, out parameters and that log. Descriptor
// blocks go through one reader that also frees them. The log accumulates, so a test that makes a
// second logged call clears it first.
class OleStdObjects : public OleDlgTest {
protected:
    struct Read {
        DWORD size, aspect, status;
        LONG cx, cy;
        std::string type, source;
        CLSID clsid;
    };
    // Takes over the handle: the block is freed here, so a caller must not touch h again. The
    // strings are copied into r while the block is locked, which is why Read may outlive it.
    // Offsets count from the start of the block, and 0 means the string is absent and stays empty.
    static Read Descriptor(HGLOBAL h) {
        Read r{};
        auto* p = static_cast<const BYTE*>(GlobalLock(h));
        auto dword = [&](size_t at) {
            DWORD v;
            std::memcpy(&v, p + at, 4);
            return v;
        };
        r.size = dword(0);
        std::memcpy(&r.clsid, p + 4, 16);
        r.aspect = dword(20);
        r.cx = LONG(dword(24));
        r.cy = LONG(dword(28));
        r.status = dword(40);
        if (DWORD t = dword(44))
            r.type = reinterpret_cast<const char*>(p + t);
        if (DWORD s = dword(48))
            r.source = reinterpret_cast<const char*>(p + s);
        GlobalUnlock(h);
        GlobalFree(h);
        return r;
    }
    FakeObject object;
};

TEST_F(OleStdObjects, DescriptorsOfObjectsAndLinks) {
    struct Case {
        const char* what;
        bool link, view;
        const char* callerSource;
        SIZE* extent;
        const char* type;
        const char* source;
        LONG cx;
    } cases[] = {
        {"object, the caller's source, the view's extent", false, true, "Budget", nullptr,
         "Sheet Document", "Budget", 2540},
        {"object without a view: no extent", false, false, "Budget", nullptr, "Sheet Document",
         "Budget", 0},
        {"a link: its own source and a linked type", true, true, "ignored", nullptr,
         "Linked Sheet Document", "/data/q1.rdx!Q1", 2540},
    };
    // All cases share one object, so both switches are set on each pass instead of relying on the
    // previous case.
    for (const Case& c : cases) {
        object.link = c.link;
        object.view = c.view;
        Read r = Descriptor(OleStdGetObjectDescriptorDataFromOleObject(
            &object, c.callerSource, DVASPECT_CONTENT, POINT{3, 4}, c.extent));
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.source, c.source) << c.what;
        EXPECT_EQ(r.cx, c.cx) << c.what;
        EXPECT_EQ(r.status, 0x10u) << c.what;
        EXPECT_EQ(r.clsid.Data1, 0x1234u) << c.what;
    }
    // The last case left link and view on, so the view could have supplied an extent; a cy of 200
    // shows that the given one takes precedence.
    SIZE given{100, 200};
    Read r = Descriptor(OleStdGetObjectDescriptorDataFromOleObject(&object, nullptr, DVASPECT_ICON,
                                                                   POINT{0, 0}, &given));
    EXPECT_EQ(r.cy, 200);
    EXPECT_EQ(r.aspect, DWORD(DVASPECT_ICON));
}

TEST_F(OleStdObjects, SwitchingToAnIconCachesItAndDropsTheOldAspect) {
    HGLOBAL picture = GlobalAlloc(GMEM_MOVEABLE, 16);
    // Stands for the content presentation already in the cache; its connection number 9 is what
    // the log must show being removed.
    object.cached.push_back(
        STATDATA{{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL}, 0, nullptr, 9});
    DWORD aspect = DVASPECT_CONTENT;
    BOOL mustUpdate = TRUE;
    auto* sink = reinterpret_cast<IAdviseSink*>(&object); // only passed along
    EXPECT_EQ(OleStdSwitchDisplayAspect(&object, &aspect, DVASPECT_ICON, picture, TRUE, TRUE, sink,
                                        &mustUpdate),
              S_OK);
    EXPECT_EQ(aspect, DWORD(DVASPECT_ICON));
    // The picture supplied by the caller fills the new cache entry, so no update of the object is
    // needed.
    EXPECT_FALSE(mustUpdate);
    // The order matters: the icon's entry (aspect 4) is made and filled before connection 9 is
    // dropped, so the object is not left without a presentation in between.
    EXPECT_EQ(object.calls,
              (std::vector<std::string>{"cache 4 1", "set 3 4 32", "advise 4 0", "uncache 9"}));
    // Back to the content, without a picture: the caller must update it.
    object.calls.clear();
    // With deleteOld and setupView both FALSE, the log must show the new cache entry alone,
    // without an advise or an uncache. The aspect variable still holds the icon from the first
    // call.
    EXPECT_EQ(OleStdSwitchDisplayAspect(&object, &aspect, DVASPECT_CONTENT, nullptr, FALSE, FALSE,
                                        nullptr, &mustUpdate),
              S_OK);
    EXPECT_TRUE(mustUpdate);
    EXPECT_EQ(object.calls, std::vector<std::string>{"cache 1 2"});
    // From here the fake has no cache. Switching cannot work without one and reports an error,
    // while setting the icon treats the same state as success.
    object.cache = false;
    EXPECT_EQ(OleStdSwitchDisplayAspect(&object, &aspect, DVASPECT_ICON, picture, FALSE, FALSE,
                                        nullptr, &mustUpdate),
              E_INVALIDARG);
    EXPECT_EQ(OleStdSetIconInCache(&object, picture), S_OK); // no cache: nothing to do
    // The test still owns the picture after lending it to three calls, so it is freed here, after
    // the last of them.
    GlobalFree(picture);
}

TEST_F(OleStdObjects, AdvisesNeedAViewAndAcceptedHostNames) {
    EXPECT_TRUE(OleStdSetupAdvises(&object, DVASPECT_CONTENT, "Player", "Page 1", nullptr, TRUE));
    EXPECT_EQ(object.calls, (std::vector<std::string>{"advise 1 2", "hosts Player Page 1"}));
    object.view = false;
    EXPECT_FALSE(OleStdSetupAdvises(&object, DVASPECT_CONTENT, "Player", "Page 1", nullptr, FALSE));
}

TEST_F(OleStdObjects, TreatingAnUnregisteredClassRegistersItUnderItsType) {
    CLSID oldClass{0xAAAA, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    CLSID newClass{0xBBBB, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Neither a registry entry nor a user type name exists yet, so there is nothing to register
    // the class under and the call fails.
    EXPECT_EQ(OleStdDoTreatAsClass(nullptr, oldClass, newClass), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(OleStdDoTreatAsClass("Old Sheet", oldClass, newClass), S_OK);
    char key[80], value[64] = {};
    // A class id in text form takes 38 characters with its braces and hyphens, plus the
    // terminator.
    char id[39];
    pgtClsidText(oldClass, id);
    std::snprintf(key, sizeof key, "CLSID\\%s", id);
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD size = sizeof value;
    RegQueryValueExA(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    EXPECT_STREQ(value, "Old Sheet");
    RegCloseKey(k);
    std::snprintf(key, sizeof key, "CLSID\\%s\\TreatAs", id);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k), ERROR_SUCCESS);
    // The previous query overwrote size with the length it returned, 10 bytes for "Old Sheet".
    // Without the reset the 39 bytes of the class id would not fit.
    size = sizeof value;
    RegQueryValueExA(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    EXPECT_STREQ(value, "{0000BBBB-0001-0002-0304-05060708090A}");
    RegCloseKey(k);
}

} // namespace
} // namespace oledlg::testing
