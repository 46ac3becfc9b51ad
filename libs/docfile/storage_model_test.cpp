// A long random sequence of changes checked against a plain model of the
// tree, then again after the file is closed and opened anew.
#include "libs/docfile/docfile_test_util.h"

#include <cstdio>
#include <map>
#include <random>
#include <set>

using namespace docfile;
using namespace docfile::test;

namespace {

struct Model {
    std::set<std::string> storages{""}; // paths; "" is the root
    std::map<std::string, std::string> streams;

    static std::string parentOf(const std::string& p) {
        size_t slash = p.rfind('/');
        return slash == std::string::npos ? "" : p.substr(0, slash);
    }
    static std::string leaf(const std::string& p) {
        size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    }
    static std::string join(const std::string& dir, const std::string& name) {
        return dir.empty() ? name : dir + "/" + name;
    }
    bool exists(const std::string& p) const { return storages.count(p) || streams.count(p); }
    // Case-blind, as the directory compares names.
    bool clash(const std::string& dir, const std::string& name) const {
        auto up = [](std::string s) {
            for (char& c : s)
                c = char(toupper(static_cast<unsigned char>(c)));
            return s;
        };
        for (const auto& group : {std::vector<std::string>(storages.begin(), storages.end())}) {
            for (const std::string& p : group)
                if (!p.empty() && parentOf(p) == dir && up(leaf(p)) == up(name))
                    return true;
        }
        for (const auto& [p, _] : streams)
            if (parentOf(p) == dir && up(leaf(p)) == up(name))
                return true;
        return false;
    }
    void removeTree(const std::string& p) {
        for (auto it = streams.begin(); it != streams.end();)
            it = (it->first == p || it->first.rfind(p + "/", 0) == 0) ? streams.erase(it)
                                                                      : std::next(it);
        for (auto it = storages.begin(); it != storages.end();)
            it = (*it == p || it->rfind(p + "/", 0) == 0) ? storages.erase(it) : std::next(it);
    }
};

// Opens the storage at `path` below `root`, keeping the chain alive.
struct Opened {
    std::vector<std::unique_ptr<Ref<IStorage>>> chain;
    IStorage* at = nullptr;
    Opened(IStorage* root, const std::string& path, DWORD mode) {
        at = root;
        std::string rest = path;
        while (!rest.empty()) {
            size_t slash = rest.find('/');
            std::string part = rest.substr(0, slash);
            chain.push_back(std::make_unique<Ref<IStorage>>());
            EXPECT_EQ(at->OpenStorage(part.c_str(), nullptr, mode, nullptr, 0, chain.back()->put()),
                      S_OK)
                << path;
            at = chain.back()->get();
            rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        }
    }
};

void checkAgainst(IStorage* root, const Model& m) {
    for (const auto& [path, data] : m.streams) {
        Opened dir(root, Model::parentOf(path), kRO);
        ASSERT_TRUE(dir.at);
        EXPECT_TRUE(sameBytes(readStream(dir.at, Model::leaf(path).c_str()), data)) << path;
    }
    for (const std::string& s : m.storages) {
        Opened dir(root, s, kRO);
        size_t children = 0;
        for (const auto& [p, _] : m.streams)
            children += Model::parentOf(p) == s;
        for (const std::string& p : m.storages)
            children += !p.empty() && Model::parentOf(p) == s;
        EXPECT_EQ(listNames(dir.at).size(), children) << s;
    }
}

} // namespace

TEST(DocfileModel, RandomChangesMatchTheModel) {
    MemFile f;
    Model m;
    std::mt19937 rng(2024);
    auto pick = [&](const auto& container) {
        auto it = container.begin();
        std::advance(it, rng() % container.size());
        return *it;
    };
    const uint32_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 511, 512, 513, 9000, 30000};
    for (int step = 0; step < 1500; ++step) {
        std::string dir = pick(m.storages);
        auto at = std::make_unique<Opened>(f.root.get(), dir, kRW);
        std::string name = std::string(1, char('a' + rng() % 6)) + std::to_string(rng() % 12);
        std::string path = Model::join(dir, name);
        switch (rng() % 7) {
        case 0:
        case 1: { // create or replace a stream
            if (m.storages.count(path) || (m.clash(dir, name) && !m.streams.count(path)))
                break;
            std::string data = pattern(sizes[rng() % std::size(sizes)], step);
            writeStream(at->at, name.c_str(), data);
            m.streams[path] = data;
            break;
        }
        case 2: { // write inside or past the end of an existing stream
            if (!m.streams.count(path))
                break;
            std::string p = path;
            Ref<IStream> s;
            ASSERT_EQ(at->at->OpenStream(name.c_str(), nullptr, kRW, 0, s.put()), S_OK);
            std::string& data = m.streams[p];
            uint32_t off = uint32_t(rng() % (data.size() + 600));
            std::string piece = pattern(sizes[rng() % std::size(sizes)], step + 1);
            ASSERT_EQ(s->Seek(pgtMakeLarge(off), STREAM_SEEK_SET, nullptr), S_OK);
            ASSERT_EQ(s->Write(piece.data(), ULONG(piece.size()), nullptr), S_OK);
            if (!piece.empty()) {
                if (data.size() < off + piece.size())
                    data.resize(off + piece.size(), '\0');
                data.replace(off, piece.size(), piece);
            }
            break;
        }
        case 3: { // change a stream's size
            if (!m.streams.count(path))
                break;
            std::string p = path;
            Ref<IStream> s;
            ASSERT_EQ(at->at->OpenStream(name.c_str(), nullptr, kRW, 0, s.put()), S_OK);
            uint32_t size = sizes[rng() % std::size(sizes)];
            ASSERT_EQ(s->SetSize(pgtMakeUlarge(size)), S_OK);
            m.streams[p].resize(size, '\0');
            break;
        }
        case 4: { // make a storage, not too deep
            if (std::count(dir.begin(), dir.end(), '/') >= 2 || m.clash(dir, name))
                break;
            Ref<IStorage> s;
            ASSERT_EQ(at->at->CreateStorage(name.c_str(), kRW, 0, 0, s.put()), S_OK) << path;
            m.storages.insert(path);
            break;
        }
        case 5: { // destroy something in this storage
            if (!m.exists(path))
                break;
            ASSERT_EQ(at->at->DestroyElement(name.c_str()), S_OK) << path;
            m.removeTree(path);
            break;
        }
        default: { // rename a stream of this storage
            std::string to = name + "r";
            if (!m.streams.count(path) || m.clash(dir, to))
                break;
            ASSERT_EQ(at->at->RenameElement(name.c_str(), to.c_str()), S_OK);
            m.streams[Model::join(dir, to)] = m.streams[path];
            m.streams.erase(path);
            break;
        }
        }
        at.reset();
        if (step % 300 == 299)
            checkAgainst(f.root.get(), m);
    }
    checkAgainst(f.root.get(), m);
    // The walk must have built something worth checking.
    EXPECT_GT(m.streams.size(), 40u);
    EXPECT_GT(m.storages.size(), 5u);
    std::printf("%zu streams, %zu storages, %zu bytes\n", m.streams.size(), m.storages.size(),
                f.bytes().size());
    f.root.reset();
    IStorage* again = nullptr;
    ASSERT_EQ(StgOpenStorageOnILockBytes(f.lb, nullptr, kRO, nullptr, 0, &again), S_OK);
    checkAgainst(again, m);
    again->Release();
    // Nothing freed stays in the file beyond its last used sector.
    EXPECT_EQ(f.bytes().size() % 512, 0u);
}
