// Helpers of the container tests: owning pointers, files and quick element
// access through IStorage.
#pragma once

#include "libs/container/container.h"

#include "platform/testkit/temp_dir.h"
#include "platform/win32/memory.h"

#include "platform/testkit/com_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace container::test {

using testkit::Ref;

// Shortcuts for tests that build a container, read it back or compare whole trees. Single streams
// are written and read in one call, while the listing and dump helpers enumerate a storage and
// take ownership of each returned name. The dump recurses through sub-storages and turns contents
// into hex, so two trees can be compared as plain lists of lines.
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreate = STGM_CREATE | kRW;

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are flushed before a
    // caller reopens the path.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string takeName(STATSTG& st) {
    std::string n = st.pwcsName ? st.pwcsName : "";
    CoTaskMemFree(st.pwcsName);
    // Cleared so that a second call on the same record returns an empty name instead of freeing
    // twice.
    st.pwcsName = nullptr;
    return n;
}

// Replaces a stream of the same name. The result is the first failure, or that of the write.
inline HRESULT writeStream(IStorage* s, const char* name, const std::string& bytes) {
    Ref<IStream> st;
    HRESULT hr = s->CreateStream(name, kCreate, 0, 0, st.put());
    if (FAILED(hr))
        return hr;
    ULONG put = 0;
    return st->Write(bytes.data(), ULONG(bytes.size()), &put);
}

inline std::string readStream(IStorage* s, const char* name) {
    Ref<IStream> st;
    // The marker tells a stream that will not open from an empty one, which reads as "".
    if (FAILED(s->OpenStream(name, nullptr, kRO, 0, st.put())))
        return "<missing>";
    std::string out;
    char buf[4096];
    ULONG got = 0;
    while (SUCCEEDED(st->Read(buf, sizeof buf, &got)) && got)
        out.append(buf, got);
    return out;
}

// "name" for streams, "name/" for storages, in enumeration order.
inline std::vector<std::string> listNames(IStorage* s) {
    std::vector<std::string> out;
    Ref<IEnumSTATSTG> e;
    if (FAILED(s->EnumElements(0, nullptr, 0, e.put())))
        return out;
    STATSTG st;
    while (e->Next(1, &st, nullptr) == S_OK)
        out.push_back(takeName(st) + (st.type == STGTY_STORAGE ? "/" : ""));
    return out;
}

} // namespace container::test

namespace container::test {

inline std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not become negative indexes: 0xD0 gives "d0".
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The whole tree as the test tool prints it: "path\tstream\thex" and
// "path\tstorage" lines, sorted.
inline void dumpInto(IStorage* s, const std::string& prefix, std::vector<std::string>& out) {
    Ref<IEnumSTATSTG> e;
    if (FAILED(s->EnumElements(0, nullptr, 0, e.put())))
        return;
    STATSTG st;
    while (e->Next(1, &st, nullptr) == S_OK) {
        std::string name = takeName(st);
        std::string full = prefix + name;
        if (st.type == STGTY_STREAM) {
            out.push_back(full + "\tstream\t" + hex(readStream(s, name.c_str())));
        } else {
            out.push_back(full + "\tstorage");
            Ref<IStorage> sub;
            // A storage that will not open still keeps its own line, but nothing below it is
            // listed.
            if (SUCCEEDED(s->OpenStorage(name.c_str(), nullptr, kRO, nullptr, 0, sub.put())))
                dumpInto(sub.get(), full + "/", out);
        }
    }
}

inline std::vector<std::string> dumpTree(IStorage* s) {
    std::vector<std::string> out;
    dumpInto(s, "", out);
    // Sorting removes the enumeration order from comparisons; each line carries its full path, so
    // nesting is still visible.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace container::test
