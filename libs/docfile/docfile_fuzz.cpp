// Opens a compound file held in memory and walks everything in it: every
// storage, every stream read to its end, then a few changes and a commit,
// so that damaged tables meet the writers as well as the readers, and a
// write reported kept is checked to be there.
#include "libs/docfile/memory_lock_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void walk(IStorage* stg, int depth) {
    IEnumSTATSTG* en = nullptr;
    if (FAILED(stg->EnumElements(0, nullptr, 0, &en)))
        return;
    STATSTG st{};
    ULONG got = 0;
    int seen = 0;
    while (en->Next(1, &st, &got) == S_OK && got == 1 && seen++ < 200) {
        if (st.type == STGTY_STORAGE && depth < 16) {
            IStorage* sub = nullptr;
            if (SUCCEEDED(stg->OpenStorage(st.pwcsName, nullptr,
                                           STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           &sub))) {
                walk(sub, depth + 1);
                sub->Release();
            }
        } else if (st.type == STGTY_STREAM) {
            IStream* s = nullptr;
            if (SUCCEEDED(stg->OpenStream(st.pwcsName, nullptr,
                                          STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &s))) {
                std::vector<uint8_t> buf(4096);
                ULONG n = 0;
                while (SUCCEEDED(s->Read(buf.data(), ULONG(buf.size()), &n)) && n > 0) {
                }
                s->Write("xyz", 3, &n);
                s->SetSize(pgtMakeUlarge(5000));
                s->Release();
            }
        }
        docfile::cfTaskFree(st.pwcsName);
    }
    en->Release();
    IStream* fresh = nullptr;
    if (SUCCEEDED(stg->CreateStream("fuzz", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                    0, &fresh))) {
        fresh->Write("hello", 5, nullptr);
        fresh->Release();
    }
    stg->DestroyElement("fuzz");
}

// A write and a Commit that both answered success must be there when the
// file is opened again.
void writeKeptOrRefused(docfile::CfMemoryLockBytes* lb, IStorage* root) {
    static const char kText[] = "kept";
    IStream* s = nullptr;
    ULONG put = 0;
    bool kept = SUCCEEDED(root->CreateStream(
                    "kept", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s)) &&
                SUCCEEDED(s->Write(kText, 4, &put)) && put == 4;
    if (s)
        s->Release();
    kept = SUCCEEDED(root->Commit(0)) && kept;
    root->Release();
    if (!kept)
        return;
    IStorage* again = nullptr;
    char back[8] = {};
    ULONG got = 0;
    if (FAILED(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                          &again)))
        std::abort();
    s = nullptr;
    if (FAILED(again->OpenStream("kept", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s)) ||
        FAILED(s->Read(back, sizeof back, &got)) || got != 4 || std::memcmp(back, kText, 4) != 0)
        std::abort();
    s->Release();
    again->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Files far larger than the input cannot come from it; keep memory bounded.
    auto* lb = new docfile::CfMemoryLockBytes(std::vector<uint8_t>(data, data + size), 64u << 20);
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                             nullptr, 0, &root))) {
        walk(root, 0);
        writeKeptOrRefused(lb, root);
    }
    lb->Release();
    return 0;
}
