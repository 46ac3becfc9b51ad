// Opens arbitrary bytes as a container file and walks everything in it.
#include "libs/container/container.h"

#include "platform/win32/kernel.h"
#include "platform/win32/memory.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Feeds each input to the library as a container file, first reading the tree through this
// recursive walk, then opening the file again for update and adding a stream. Elements that fail
// to open are skipped, since damaged input is expected to produce errors. Fixed limits keep a
// damaged or cyclic directory from running on: storages nested more than 8 below the root are not
// entered, and at most 256 entries are taken from each.
void walk(IStorage* storage, int depth) {
    IEnumSTATSTG* e = nullptr;
    if (depth > 8 || FAILED(storage->EnumElements(0, nullptr, 0, &e)))
        return;
    STATSTG st;
    int budget = 256;
    while (budget-- > 0 && e->Next(1, &st, nullptr) == S_OK) {
        // Copied first, because the enumerator's string belongs to the caller and is freed on the
        // next line.
        std::string name = st.pwcsName ? st.pwcsName : "";
        CoTaskMemFree(st.pwcsName);
        if (st.type == STGTY_STREAM) {
            IStream* s = nullptr;
            if (SUCCEEDED(storage->OpenStream(name.c_str(), nullptr, 0x10, 0, &s))) {
                char buf[4096];
                ULONG got = 0;
                // At most 64 reads of 4,096 bytes, so a stream claiming a huge size costs no more
                // than 256 KB.
                for (int i = 0; i < 64 && SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got; ++i) {
                }
                s->Release();
            }
        } else if (st.type == STGTY_STORAGE) {
            IStorage* sub = nullptr;
            if (SUCCEEDED(storage->OpenStorage(name.c_str(), nullptr, 0x10, nullptr, 0, &sub))) {
                walk(sub, depth + 1);
                sub->Release();
            }
        }
    }
    e->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The library unloads its engine when the last session ends; the fuzzer
    // keeps counters inside the engine, so it stays loaded for the run.
    static void* engine = [] {
        Dl_info self{};
        if (!dladdr(reinterpret_cast<void*>(&StgOpenBento), &self) || !self.dli_fname)
            return static_cast<void*>(nullptr);
        std::string dir = self.dli_fname;
        // Keeps the trailing slash. With no slash, npos + 1 wraps to 0, the directory is empty and
        // the bare library name is looked up.
        dir = dir.substr(0, dir.find_last_of('/') + 1);
        return dlopen((dir + "libvrcont21.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    }();
    (void)engine;
    static std::string path = [] {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        return std::string(dir) + "/container_fuzz_" + std::to_string(getpid()) + ".bnt";
    }();
    // Opening with "wb" truncates, so no bytes of a longer earlier input remain.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenBento(path.c_str(), nullptr, 0x10, nullptr, 0, &root))) {
        walk(root, 0);
        root->Release();
    }
    // Opened for update too: the close must not turn damage into a crash.
    if (SUCCEEDED(StgOpenBento(path.c_str(), nullptr, 0x12, nullptr, 0, &root))) {
        IStream* s = nullptr;
        if (SUCCEEDED(root->CreateStream("new", 0x1012, 0, 0, &s))) {
            // Gives the update pass a real change to store before the root is released.
            s->Write("x", 1, nullptr);
            s->Release();
        }
        root->Release();
    }
    std::remove(path.c_str());
    return 0;
}
