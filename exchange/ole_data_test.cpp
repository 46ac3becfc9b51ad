// The data object: its interface map, enumerator, rendering, private slots,
// wrapping another program's object, and the clipboard's bookkeeping.
#include "exchange/ole_data.h"

#include "exchange/clip_formats.h"
#include "libs/docfile/memory_lock_bytes.h"
#include "platform/testkit/com_ref.h"
#include "platform/win32/memory.h"
#include "platform/win32/storage.h"
#include "platform/win32/user.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testkit::Ref;

// What the callbacks saw; the render callback answers through `make`.
struct Owner {
    // Formats in call order. Tests compare the whole list, so an unexpected or repeated render
    // fails them.
    std::vector<UINT> rendered;
    // Pointers are only recorded here, not freed, which lets tests use addresses of local
    // variables as private data.
    std::vector<void*> freed;
    // While this is null, `render` answers null, which stands for an owner that cannot deliver the
    // format.
    HANDLE (*make)(UINT format) = nullptr;
};

// Adds one byte for the terminator. Whoever receives the handle has to free it or pass it on.
HANDLE textBlock(const char* text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::strcpy(static_cast<char*>(GlobalLock(h)), text);
    GlobalUnlock(h);
    return h;
}

// The format is logged before the answer is made, so a render that yields null is counted as well.
HANDLE render(void* user, UINT format) {
    auto* o = static_cast<Owner*>(user);
    o->rendered.push_back(format);
    return o->make ? o->make(format) : nullptr;
}
void freeData(void* user, void* data, UINT) {
    static_cast<Owner*>(user)->freed.push_back(data);
}

// Copies the text while the block is locked and leaves the block itself to the caller.
std::string textOf(HANDLE h) {
    std::string s = static_cast<const char*>(GlobalLock(HGLOBAL(h)));
    GlobalUnlock(HGLOBAL(h));
    return s;
}

class DataObject : public ::testing::Test {
protected:
    // The object keeps the address of `m_owner` for its callbacks, so a test has to see it
    // destroyed before the fixture goes away.
    OleDataObj* own() {
        OleDataObj* o = OleDataCreate(&m_owner, freeData, render);
        EXPECT_NE(o, nullptr);
        return o;
    }
    Owner m_owner;
};

TEST_F(DataObject, OneMapPerClassFilledByTheFirstObject) {
    OleDataObj* a = own();
    // `abs` because the sign depends on test order: the count can still be -2 if this is the first
    // object of the process, and is 2 if an earlier test already made some.
    EXPECT_EQ(std::abs(OleDataClassMap().Count()), 2) << "IDataObject and IEnumFORMATETC";
    OleDataObj* b = own();
    EXPECT_EQ(OleDataClassMap().Count(), 2) << "the second object registers nothing";
    // Used as a probe: three references less one gives 2. The interface fetched next puts the
    // third one back, so that `OleDataDestroyOwn` finds the number it releases.
    EXPECT_EQ(OleDataReleaseCount(a), 2u) << "a new object holds three references";
    OleDataGetInterface(a); // back to three

    // IUnknown is the data interface; parts count on their outer object.
    IUnknown* unknown = nullptr;
    IDataObject* data = OleDataGetInterface(b);
    ASSERT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // The data interface is the first registered part, and a query for IUnknown answers with that
    // part, so both pointers have to be the same address.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(data));
    IEnumFORMATETC* e = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IEnumFORMATETC, reinterpret_cast<void**>(&e)), S_OK);
    EXPECT_EQ(e->AddRef(), 7u) << "3 + interface + IUnknown + enumerator + this one";
    // Starts as a non-null value so that the check below proves a refused query clears the output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(e->QueryInterface(IID_IStorage, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Two releases for the enumerator: one for the query, one for the explicit AddRef. With the
    // two below, the count falls from 7 to the 3 that `OleDataDestroyOwn` expects.
    e->Release();
    e->Release();
    unknown->Release();
    data->Release();
    OleDataDestroyOwn(a);
    OleDataDestroyOwn(b);
}

// Collects the fatal messages of the framework.
struct Diagnostics final : CKiosanDiagnostics {
    // Records and returns, so the framework code runs on after a fatal report and its result can
    // be checked. The argument is kept only as an address to compare.
    void Fatal(const char* format, const void* argument) override {
        messages.push_back(format);
        arguments.push_back(argument);
    }
    std::vector<std::string> messages;
    std::vector<const void*> arguments;
};

// Drains the whole queue even after a match, so a second call sees only quits posted since.
// PeekMessage returns WM_QUIT like an ordinary message, whereas GetMessage would return 0 for it.
bool quitPosted(WPARAM code) {
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = quit || (msg.message == WM_QUIT && msg.wParam == code);
    return quit;
}

TEST_F(DataObject, AFullMapAndAnEmptyOneAreFatal) {
    Diagnostics d;
    KiosanSetContext(&d, nullptr);
    // Plain integers can stand for the outer object and its parts, since the map only stores and
    // adds address differences.
    int outer = 0, parts[2] = {};
    CKiosanIIDMap map(1);
    void* found = reinterpret_cast<void*>(1);
    found = map.Lookup(&outer, IID_IUnknown);
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(quitPosted(KIOSAN_FATAL_EXIT));
    // With a capacity of 1 this entry fits and the next one is refused with the second fatal
    // message.
    map.AddEntry(&outer, IID_IDataObject, &parts[0]);
    map.AddEntry(&outer, IID_IEnumFORMATETC, &parts[1]);
    EXPECT_TRUE(quitPosted(KIOSAN_FATAL_EXIT));
    ASSERT_EQ(d.messages.size(), 2u);
    EXPECT_EQ(d.messages[0],
              "CKiosanIIDMAP::Lookup can't lookup IUnknown if nothing registered. This=%LX");
    EXPECT_EQ(d.arguments[0], &outer);
    EXPECT_EQ(d.messages[1], "CKiosanIIDMap::AddEntry: KIOSAN_INTERFACES SET TOO LOW, Couldn't "
                             "register interface");
    // One entry was accepted, and the count stays negative because nothing called `MarkComplete`.
    EXPECT_EQ(map.Count(), -1);
    // Registered as IDataObject, yet found as IUnknown because it is the first entry. The lookup
    // already works while the count is negative.
    EXPECT_EQ(map.Lookup(&outer, IID_IUnknown), &parts[0]);
    EXPECT_EQ(map.Lookup(&outer, IID_IEnumFORMATETC), nullptr);
    // The context is program-wide and `d` lives on this stack frame, so the pointer must not
    // outlast the test.
    KiosanSetContext(nullptr, nullptr);
}

TEST_F(DataObject, EnumeratorSharesOnePositionAndCount) {
    OleDataObj* o = own();
    for (UINT f : {1u, 8u, 3u, 2u})
        ASSERT_EQ(OleDataAddFormat(o, f), 1);
    Ref<IDataObject> data(OleDataGetInterface(o));
    Ref<IEnumFORMATETC> e;
    // Only the GET direction can be enumerated; the refusal leaves no enumerator behind.
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, e.put()), E_FAIL);
    EXPECT_EQ(e.get(), nullptr);
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, e.put()), S_OK);

    struct Step {
        const char* op;
        ULONG n;
        HRESULT result;
        std::vector<CLIPFORMAT> got;
    };
    // The rows share one enumerator, so each starts where the last one stopped. Over formats 1, 8,
    // 3, 2: next 1 and skip 1 reach position 2, and next 3 gets only 3 and 2, hence S_FALSE. After
    // the reset, skip 5 fails without moving, as the following next 2 still returns 1 and 8; skip
    // 3 with two left fails the same way.
    const Step steps[] = {
        {"next", 1, S_OK, {1}},     {"skip", 1, S_OK, {}},    {"next", 3, S_FALSE, {3, 2}},
        {"next", 1, S_FALSE, {}},   {"reset", 0, S_OK, {}},   {"skip", 5, S_FALSE, {}},
        {"next", 2, S_OK, {1, 8}},  {"skip", 3, S_FALSE, {}}, {"next", 2, S_OK, {3, 2}},
    };
    for (const Step& s : steps) {
        FORMATETC out[4] = {};
        // An unlikely start value shows whether `Next` writes the count even when it delivers
        // nothing.
        ULONG fetched = 99;
        std::string op = s.op;
        HRESULT hr = op == "next"    ? e->Next(s.n, out, &fetched)
                     : op == "skip"  ? e->Skip(s.n)
                                     : e->Reset();
        EXPECT_EQ(hr, s.result) << op << " " << s.n;
        if (op == "next") {
            ASSERT_EQ(fetched, s.got.size()) << op << " " << s.n;
            for (size_t i = 0; i < s.got.size(); ++i) {
                EXPECT_EQ(out[i].cfFormat, s.got[i]);
                EXPECT_EQ(out[i].dwAspect, DVASPECT_CONTENT);
                EXPECT_EQ(out[i].lindex, -1);
            }
        }
    }
    ULONG fetched = 7;
    FORMATETC one{};
    // The fetched count may be left out only when a single element is asked for, as the calls on
    // the clone do below.
    EXPECT_EQ(e->Next(2, &one, nullptr), E_INVALIDARG);
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_INVALIDARG);
    EXPECT_EQ(fetched, 0u);

    // A clone walks the same position.
    e->Reset();
    Ref<IEnumFORMATETC> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    EXPECT_EQ(clone->Next(1, &one, nullptr), S_OK);
    EXPECT_EQ(one.cfFormat, 1);
    // The clone took format 1, so the original continues with 8 although it was reset just before
    // the cloning.
    EXPECT_EQ(e->Next(1, &one, nullptr), S_OK);
    EXPECT_EQ(one.cfFormat, 8);
    // Each of these holds one reference on the object's shared count. Dropping them first lets
    // `OleDataDestroyOwn` bring the count to 0 here.
    clone.reset();
    e.reset();
    data.reset();
    OleDataDestroyOwn(o);
}

TEST_F(DataObject, GetDataRendersOfferedFormatsInTheirMedium) {
    // Only text is rendered although three formats are offered, which separates "not offered" from
    // "offered but not delivered" below.
    m_owner.make = [](UINT format) -> HANDLE {
        if (format == CF_TEXT)
            return textBlock("rendered");
        return nullptr;
    };
    OleDataObj* o = own();
    UINT link = ClipFormatId(CLIP_LINK_SOURCE_DESCRIPTOR);
    ASSERT_EQ(OleDataAddFormat(o, CF_TEXT), 1);
    ASSERT_EQ(OleDataAddFormat(o, CF_METAFILEPICT), 1);
    ASSERT_EQ(OleDataAddFormat(o, link), 1);
    Ref<IDataObject> data(OleDataGetInterface(o));

    // `tymed` is a mask, so one matching bit is enough: global memory or stream accepts text,
    // stream alone does not. `query` is the QueryGetData result; for rows other than S_OK, GetData
    // has to refuse too.
    struct Case {
        UINT format;
        DWORD aspect, tymed;
        HRESULT query;
    } cases[] = {
        {CF_TEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
        {CF_TEXT, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK},
        {CF_TEXT, DVASPECT_ICON, TYMED_HGLOBAL, S_FALSE},
        {CF_TEXT, DVASPECT_CONTENT, TYMED_ISTREAM, S_FALSE},
        {CF_METAFILEPICT, DVASPECT_CONTENT, TYMED_MFPICT, S_OK},
        {CF_METAFILEPICT, DVASPECT_CONTENT, TYMED_HGLOBAL, S_FALSE},
        // Offered in global memory, asked of others as a stream.
        {link, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
        {link, DVASPECT_CONTENT, TYMED_ISTREAM, S_FALSE},
        {CF_DIB, DVASPECT_CONTENT, TYMED_HGLOBAL, S_FALSE},
    };
    for (const Case& c : cases) {
        FORMATETC f{CLIPFORMAT(c.format), nullptr, c.aspect, -1, c.tymed};
        EXPECT_EQ(data->QueryGetData(&f), c.query) << c.format << " " << c.aspect << " " << c.tymed;
        if (c.query != S_OK) {
            STGMEDIUM m{};
            EXPECT_EQ(data->GetData(&f, &m), DV_E_FORMATETC);
        }
    }
    EXPECT_EQ(OleDataHasFormat(o, link), 0) << "asked for as a stream";

    FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&text, &m), S_OK);
    EXPECT_EQ(m.tymed, TYMED_HGLOBAL);
    // A null release object means ReleaseStgMedium frees the block itself, so the receiver owns
    // the rendered data.
    EXPECT_EQ(m.pUnkForRelease, nullptr);
    EXPECT_EQ(textOf(m.hGlobal), "rendered");
    ReleaseStgMedium(&m);
    FORMATETC pict{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    EXPECT_EQ(data->GetData(&pict, &m), E_UNEXPECTED) << "the owner rendered nothing";
    // Two renders in total: neither the queries nor the refused GetData calls above reached the
    // owner's callback.
    EXPECT_EQ(m_owner.rendered, (std::vector<UINT>{CF_TEXT, CF_METAFILEPICT}));

    FORMATETC f{};
    EXPECT_EQ(data->GetCanonicalFormatEtc(&text, &f), E_NOTIMPL);
    EXPECT_EQ(data->SetData(&text, &m, FALSE), E_NOTIMPL);
    DWORD connection = 0;
    EXPECT_EQ(data->DAdvise(&text, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data->DUnadvise(1), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);

    HANDLE h = OleDataGetHandle(o, CF_TEXT);
    ASSERT_NE(h, nullptr) << "the caller owns the rendered block";
    EXPECT_EQ(textOf(h), "rendered");
    GlobalFree(HGLOBAL(h));
    data.reset();
    OleDataDestroyOwn(o);
}

// A compound file in memory with one stream.
IStorage* storageWith(const char* stream, const char* text) {
    auto* bytes = new docfile::CfMemoryLockBytes();
    IStorage* root = nullptr;
    HRESULT hr = StgCreateDocfileOnILockBytes(
        bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root);
    // Drops the creating reference; the new storage holds its own. Doing it before the result
    // check also frees the bytes when creation failed.
    bytes->Release();
    if (FAILED(hr))
        return nullptr;
    // Without a stream name the result is an empty storage, used as the target of GetDataHere.
    if (stream) {
        // The inner scope closes the stream before the storage is handed out. It was opened
        // exclusively, so a reader could not open it while this reference lived.
        Ref<IStream> s;
        root->CreateStream(stream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                           s.put());
        ULONG n = 0;
        s->Write(text, ULONG(std::strlen(text)), &n);
    }
    return root;
}

// A missing stream gives a marker text, distinct from an empty one. At most 63 bytes are read,
// enough for the short test contents.
std::string streamText(IStorage* storage, const char* name) {
    Ref<IStream> s;
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.put())))
        return "(none)";
    char buf[64] = {};
    ULONG n = 0;
    s->Read(buf, sizeof buf - 1, &n);
    return std::string(buf, n);
}

TEST_F(DataObject, EmbeddingsTravelAsStorages) {
    // The block carries the interface pointer, not the storage's bytes, so its size is that of a
    // pointer. The storage's one reference travels with it, which is why it is not released here.
    m_owner.make = [](UINT) -> HANDLE {
        IStorage* s = storageWith("Contents", "embedded bytes");
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof s);
        std::memcpy(GlobalLock(h), &s, sizeof s);
        GlobalUnlock(h);
        return h;
    };
    OleDataObj* o = own();
    UINT embed = ClipFormatId(CLIP_EMBED_SOURCE);
    ASSERT_EQ(OleDataAddFormat(o, embed), 1);
    Ref<IDataObject> data(OleDataGetInterface(o));
    FORMATETC f{CLIPFORMAT(embed), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
    EXPECT_EQ(OleDataCanCreateObject(o, embed), 1);
    EXPECT_EQ(OleDataCanCreateObject(o, CF_TEXT), 0) << "not offered";

    STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    ASSERT_EQ(m.tymed, TYMED_ISTORAGE);
    EXPECT_EQ(streamText(m.pstg, "Contents"), "embedded bytes");
    ReleaseStgMedium(&m);

    // GetDataHere fills a storage the caller supplies, where GetData hands out one. `here` only
    // borrows the pointer and `mine` releases it, so `here` must not go through ReleaseStgMedium.
    Ref<IStorage> mine(storageWith(nullptr, nullptr));
    STGMEDIUM here{};
    here.tymed = TYMED_ISTORAGE;
    here.pstg = mine.get();
    ASSERT_EQ(data->GetDataHere(&f, &here), S_OK);
    EXPECT_EQ(here.tymed, TYMED_ISTORAGE);
    EXPECT_EQ(streamText(mine.get(), "Contents"), "embedded bytes");
    FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->GetDataHere(&text, &here), DV_E_FORMATETC);
    data.reset();
    OleDataDestroyOwn(o);
}

TEST_F(DataObject, PrivateSlotsAndTheFormatList) {
    OleDataObj* o = own();
    int a = 0, b = 0;
    // Eight slots from 512 on make 512 to 519 valid; 511 and 520 probe both edges.
    struct Case {
        UINT format;
        HRESULT result;
    } cases[] = {{511, E_FAIL}, {512, S_OK}, {514, S_OK}, {519, S_OK}, {520, E_FAIL}};
    for (const Case& c : cases) {
        EXPECT_EQ(OleDataSetPrivate(o, &a, c.format), c.result) << c.format;
        EXPECT_EQ(OleDataGetPrivate(o, c.format), c.result == S_OK ? &a : nullptr) << c.format;
    }
    // Replacing frees the old data only once nothing else holds it.
    EXPECT_EQ(OleDataSetPrivate(o, &b, 512), S_OK);
    EXPECT_TRUE(m_owner.freed.empty()) << "514 and 519 still hold it";
    EXPECT_EQ(OleDataSetPrivate(o, &b, 514), S_OK);
    // A null pointer empties the slot. It was the last one holding `a`, so the free callback runs
    // now, once for three uses.
    EXPECT_EQ(OleDataSetPrivate(o, nullptr, 519), S_OK);
    EXPECT_EQ(m_owner.freed, std::vector<void*>{&a});

    // Private formats first, in order, then the offered ones.
    OleDataAddFormat(o, CF_TEXT);
    OleDataAddFormat(o, CF_DIB);
    std::vector<UINT> walked;
    // The size limit ends the loop if the walk should ever cycle instead of returning 0.
    for (UINT f = OleDataNextFormat(o, 0); f && walked.size() < 10; f = OleDataNextFormat(o, f))
        walked.push_back(f);
    // 519 is missing because its slot was emptied above; only filled private slots are walked.
    EXPECT_EQ(walked, (std::vector<UINT>{512, 514, CF_TEXT, CF_DIB}));
    EXPECT_EQ(OleDataNextFormat(o, 0), 512u) << "0 starts over";
    EXPECT_EQ(OleDataHasFormat(o, 514), 1);
    EXPECT_EQ(OleDataHasFormat(o, 513), 0);

    // Starts at 2 because text and DIB already take two of the twelve places. The filled private
    // slots do not count towards the limit.
    for (int i = 2; i < OLE_DATA_MAX_FORMATS; ++i)
        EXPECT_EQ(OleDataAddFormat(o, 0xC100 + UINT(i)), 1);
    EXPECT_EQ(OleDataAddFormat(o, 0xC200), 0) << "a thirteenth format";

    // Destruction frees the remaining data once each.
    m_owner.freed.clear();
    OleDataDestroyOwn(o);
    // `b` sits in both 512 and 514, but is handed to the free callback a single time.
    EXPECT_EQ(m_owner.freed, std::vector<void*>{&b});
}

TEST_F(DataObject, AccessorsAndRefusals) {
    EXPECT_EQ(OleDataCreate(nullptr, freeData, render), nullptr);
    EXPECT_EQ(OleDataCreate(&m_owner, nullptr, render), nullptr);
    EXPECT_EQ(OleDataCreate(&m_owner, freeData, nullptr), nullptr);
    EXPECT_EQ(OleDataWrap(nullptr), nullptr);
    EXPECT_EQ(OleDataGetTag(nullptr), -1);
    EXPECT_EQ(OleDataGetSubKind(nullptr), 0);
    EXPECT_EQ(OleDataGetUserData(nullptr), nullptr);

    OleDataObj* o = own();
    EXPECT_EQ(OleDataGetKind(o), OLE_DATA_OWN);
    // A fresh object has the same tag, -1, that a null object reports.
    EXPECT_EQ(OleDataGetTag(o), -1);
    OleDataSetTag(o, 7);
    EXPECT_EQ(OleDataGetTag(o), 7);
    EXPECT_EQ(OleDataGetUserData(o), &m_owner);
    LONG x = 0, y = 0;
    // The kind 0x11 holds the sub-kind 16 in its upper bits and 1 in its lower four. Setting the
    // sub-kind to 32 may replace only the upper part.
    EXPECT_EQ(OleDataGetSubKind(o), 16);
    EXPECT_EQ(OleDataSetPair(o, 3, 4), E_FAIL) << "only sub-kind 32 keeps the pair";
    OleDataSetSubKind(o, 32);
    EXPECT_EQ(OleDataSetPair(o, 3, 4), S_OK);
    EXPECT_EQ(OleDataGetPair(o, &x, &y), S_OK);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(OleDataGetKind(o) & 0x0F, 1u) << "the sub-kind leaves the low bits";
    OleDataDestroyOwn(o);
}

TEST_F(DataObject, AWrapperAsksTheOtherProgramsObject) {
    // The platform's object over the clipboard's blocks stands for it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // On success the clipboard owns the block, so the test does not free it.
    SetClipboardData(CF_TEXT, textBlock("theirs"));
    CloseClipboard();
    Ref<IDataObject> theirs;
    ASSERT_EQ(OleGetClipboard(theirs.put()), S_OK);
    OleDataObj* w = OleDataWrap(theirs.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(OleDataGetKind(w), OLE_DATA_WRAPPER);
    EXPECT_EQ(OleDataHasFormat(w, CF_TEXT), 1);
    EXPECT_EQ(OleDataHasFormat(w, CF_DIB), 0);
    // A wrapper only passes questions on: it takes neither private data nor additional formats.
    EXPECT_EQ(OleDataSetPrivate(w, &m_owner, 514), E_FAIL) << "no private slots";
    EXPECT_EQ(OleDataAddFormat(w, CF_DIB), 0);
    EXPECT_EQ(OleDataNextFormat(w, 0), UINT(CF_TEXT));
    EXPECT_EQ(OleDataNextFormat(w, CF_TEXT), 0u);
    HANDLE h = OleDataGetHandle(w, CF_TEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(textOf(h), "theirs");
    GlobalFree(HGLOBAL(h));
    // A wrapper starts with one reference, so a single release reaches 0. `OleDataDestroyOwn`
    // would not fit, as it lets go of three.
    EXPECT_EQ(OleDataReleaseCount(w), 0u);
}

TEST_F(DataObject, TheClipboardKeepsOurObjectUntilAnotherCopy) {
    m_owner.make = [](UINT) { return textBlock("ours"); };
    OleDataObj* o = own();
    // Its address in a private slot serves as a witness: it turns up in `freed` when the object is
    // destroyed.
    int markup = 0;
    OleDataSetPrivate(o, &markup, 514);
    OleDataAddFormat(o, CF_TEXT);
    // From here the clipboard's bookkeeping decides when the object ends, so no
    // `OleDataDestroyOwn` follows in this test.
    ASSERT_EQ(OleSetClipboardData(o), S_OK);
    EXPECT_EQ(OleClipIsOurs(), 1);

    OleDataObj* pasted = OleGetClipboardData();
    EXPECT_EQ(pasted, o) << "our own object, not a wrapper";
    // The fetch added a reference even though the pointer is the same, and it has to be given
    // back.
    OleDataRelease(pasted);

    // Rendered only when the clipboard's reader asks.
    EXPECT_TRUE(m_owner.rendered.empty());
    ASSERT_TRUE(OpenClipboard(nullptr));
    // This handle stays the clipboard's property, so it is read but not freed.
    HANDLE h = GetClipboardData(CF_TEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(textOf(h), "ours");
    CloseClipboard();
    EXPECT_EQ(m_owner.rendered, std::vector<UINT>{CF_TEXT});

    // Another copy through the plain clipboard: ours is let go.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, textBlock("someone else"));
    CloseClipboard();
    // Letting go takes two steps: the object stops counting as ours at once, but is destroyed only
    // when `OleGetClipboardData` next finds a foreign object.
    EXPECT_EQ(OleClipIsOurs(), 0);
    EXPECT_TRUE(m_owner.freed.empty()) << "still referenced as the last own object";
    OleDataObj* wrapper = OleGetClipboardData();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(OleDataGetKind(wrapper), OLE_DATA_WRAPPER);
    EXPECT_EQ(m_owner.freed, std::vector<void*>{&markup}) << "the old own object is destroyed";
    OleDataRelease(wrapper);
}

TEST_F(DataObject, ANewCopyReleasesTheOneItReplaces) {
    Owner first, second;
    int one = 0, two = 0;
    OleDataObj* a = OleDataCreate(&first, freeData, render);
    OleDataSetPrivate(a, &one, 512);
    ASSERT_EQ(OleSetClipboardData(a), S_OK);
    OleDataObj* b = OleDataCreate(&second, freeData, render);
    OleDataSetPrivate(b, &two, 512);
    ASSERT_EQ(OleSetClipboardData(b), S_OK);
    // Putting `b` on the clipboard destroys `a` directly, without a fetch in between.
    EXPECT_EQ(first.freed, std::vector<void*>{&one});
    EXPECT_TRUE(second.freed.empty());
    OleSetClipboard(nullptr);
    // Called for its effect: with the clipboard emptied, the fetch drops the bookkeeping's hold on
    // `b`. That has to happen before `second`, which the callbacks write to, leaves scope.
    OleDataRelease(OleGetClipboardData());
    EXPECT_EQ(second.freed, std::vector<void*>{&two});
}

} // namespace
