// Small helpers shared by the compound-file tests: owning pointers for
// COM objects and quick ways to make, read and write elements.
#pragma once

#include "libs/docfile/file_lock_bytes.h"
#include "libs/docfile/memory_lock_bytes.h"

#include "platform/testkit/com_ref.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <vector>

namespace docfile::test {

// A fresh directory under the temporary directory, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "docfileXXXXXX").string();
        if (mkdtemp(t.data()))
            m_path = t;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path p = m_path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string slurpFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

using testkit::Ref;

constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;

inline std::string statName(STATSTG& st) {
    std::string n = st.pwcsName ? st.pwcsName : "";
    cfTaskFree(st.pwcsName);
    st.pwcsName = nullptr;
    return n;
}

inline void writeStream(IStorage* stg, const char* name, const std::string& data) {
    Ref<IStream> s;
    ASSERT_EQ(stg->CreateStream(name, kRW | STGM_CREATE, 0, 0, s.put()), S_OK) << name;
    ULONG put = 0;
    ASSERT_EQ(s->Write(data.data(), ULONG(data.size()), &put), S_OK);
    ASSERT_EQ(put, data.size());
}

inline std::string readStream(IStorage* stg, const char* name) {
    Ref<IStream> s;
    HRESULT hr = stg->OpenStream(name, nullptr, kRO, 0, s.put());
    if (FAILED(hr))
        return "<open failed " + std::to_string(uint32_t(hr)) + ">";
    std::string out;
    char buf[7000];
    ULONG got = 0;
    while (s->Read(buf, sizeof buf, &got) == S_OK && got > 0)
        out.append(buf, got);
    return out;
}

// Names of a storage's children in enumeration order.
inline std::vector<std::string> listNames(IStorage* stg) {
    std::vector<std::string> out;
    Ref<IEnumSTATSTG> en;
    if (FAILED(stg->EnumElements(0, nullptr, 0, en.put())))
        return out;
    STATSTG st{};
    ULONG got = 0;
    while (en->Next(1, &st, &got) == S_OK)
        out.push_back(statName(st));
    return out;
}

// Byte strings compared without printing them whole.
inline ::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << ", first difference at " << i;
}

inline std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

// A root storage created on a fresh in-memory byte array.
struct MemFile {
    CfMemoryLockBytes* lb = new CfMemoryLockBytes();
    Ref<IStorage> root;
    MemFile() {
        EXPECT_EQ(StgCreateDocfileOnILockBytes(lb, kRW | STGM_CREATE, 0, root.put()), S_OK);
    }
    ~MemFile() {
        root.reset();
        lb->Release();
    }
    const std::vector<uint8_t>& bytes() const { return lb->bytes(); }
};

} // namespace docfile::test
