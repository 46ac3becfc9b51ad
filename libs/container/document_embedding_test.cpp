// The player's document container over the real storage library: embedded
// objects saved into a presentation come back when the file is opened.
#include "libs/container/container_test_util.h"

#include "platform/testkit/temp_registry.h"
#include "platform/win32/kernel.h"
#include "shell/document_container.h"
#include "shell/document_test_support.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"
#include "shell/registry_paths.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace container::test;

namespace {

// What the document container asked of the library, forwarded unchanged.
struct Call {
    std::string name;
    DWORD mode;
    DWORD reserved;
    HRESULT result;
};
std::vector<Call> g_calls;
DocStgOpenProc g_realOpen = nullptr;
DocStgCreateProc g_realCreate = nullptr;

HRESULT recordOpen(const char* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                   IStorage** out) {
    HRESULT hr = g_realOpen(name, priority, mode, exclude, reserved, out);
    g_calls.push_back({name, mode, reserved, hr});
    return hr;
}
HRESULT recordCreate(const char* name, DWORD mode, DWORD reserved, IStorage** out) {
    HRESULT hr = g_realCreate(name, mode, reserved, out);
    g_calls.push_back({name, mode, reserved, hr});
    return hr;
}

class DocumentEmbedding : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The shell binds the library by its bare name, as the player does
        // from the installation root.
        const char* root = std::getenv("PGT_ROOT");
        platform::appendExtLibPath(root ? root : platform::programDirectory() + "/../root");
    }
    void SetUp() override {
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ErrClearQueue();
        DocSetStorageProcs(nullptr, nullptr);
        DocSetCompoundProcs(nullptr, nullptr);
        DocResetStorageChoice();
        g_calls.clear();
    }
    void TearDown() override {
        DocSetStorageProcs(nullptr, nullptr);
        DocSetCompoundProcs(nullptr, nullptr);
        DocResetStorageChoice();
        ErrClearQueue();
    }

    // A new document with one embedded object holding `payload`, saved as
    // a presentation file: records 117 and 118 around an ordinary record.
    // The container the document worked in is kept in *container.
    void saveWithObject(const std::string& file, const std::string& payload,
                        std::string* container = nullptr) {
        DocFile* made = nullptr;
        ASSERT_EQ(DocNew(FALSE, &made), 0);
        IStorage* embeddings = nullptr;
        ASSERT_EQ(DocNewObjStorage(made, &embeddings, 0), 1);
        ASSERT_NE(embeddings, nullptr);
        char name[32];
        DocObjStorageName(1, name);
        {
            Ref<IStorage> object;
            ASSERT_EQ(embeddings->CreateStorage(name, kCreate, 0, 0, object.put()), S_OK);
            ASSERT_EQ(writeStream(object.get(), "data", payload), S_OK);
            ASSERT_EQ(object->Commit(0), S_OK);
        }
        ASSERT_EQ(writeWithEmbeddings(made, file.c_str()), 0);
        std::string temp = made->tempContainer;
        if (container) {
            std::ifstream in(temp, std::ios::binary);
            container->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        DocFree(made);
        EXPECT_FALSE(std::filesystem::exists(temp)); // the working container goes with it
    }

    // "Use Bento", read again at the next container made.
    static void setUseBento(DWORD value) { ASSERT_TRUE(DocTestSetUseBento(value)); }

    // The payload of object 1 as the reopened document sees it.
    std::string reopenObject(const std::string& file) {
        DocFile* read = nullptr;
        EXPECT_EQ(DocOpen(file.c_str(), TRUE, &read), 0);
        if (!read)
            return "<not opened>";
        WORD type = 0;
        IOGetRecType(DocGetStream(read), &type);
        EXPECT_EQ(type, DOC_REC_EMBED_INFO);
        EXPECT_EQ(DocReadEmbedInfo(read, DocGetStream(read)), 0);
        std::string got = "<no embeddings>";
        if (read->embeddings) {
            Ref<IStorage> object;
            got = read->embeddings->OpenStorage("Object1", nullptr, kRO, nullptr, 0,
                                                object.put()) == S_OK
                      ? readStream(object.get(), "data")
                      : "<no object>";
        }
        std::string temp = read->tempContainer;
        DocClose(read);
        DocRemoveTempFile(read);
        DocFree(read);
        EXPECT_FALSE(std::filesystem::exists(temp));
        return got;
    }

    testkit::TempRegistry registry;
    testkit::TempDir dir;
};

} // namespace

TEST_F(DocumentEmbedding, ObjectSavedInPresentationReopensThroughLoadedLibrary) {
    std::string file = dir.str() + "/with object.pgt";
    saveWithObject(file, "ole-native-bytes");
    EXPECT_EQ(reopenObject(file), "ole-native-bytes");
    // The library was found: nothing said it was missing.
    EXPECT_EQ(ErrQueueEntry(0), nullptr);
}

TEST_F(DocumentEmbedding, ShellsModeAndFlagWordsAreAcceptedByLibrary) {
    HMODULE lib = LoadLibraryA("VRCONTNR.DLL");
    ASSERT_NE(lib, nullptr) << "the storage library is not in the installation root";
    g_realOpen = reinterpret_cast<DocStgOpenProc>(
        reinterpret_cast<void*>(GetProcAddress(lib, "StgOpenBento")));
    g_realCreate = reinterpret_cast<DocStgCreateProc>(
        reinterpret_cast<void*>(GetProcAddress(lib, "StgCreateBento")));
    ASSERT_NE(g_realOpen, nullptr);
    ASSERT_NE(g_realCreate, nullptr);
    DocSetStorageProcs(recordOpen, recordCreate);

    std::string file = dir.str() + "/flags.pgt";
    saveWithObject(file, "x");
    EXPECT_EQ(reopenObject(file), "x");
    FreeLibrary(lib);

    // Create for a working container (deleted on release), then open of the
    // extracted one; both carry the shared-writer word with deny-write.
    ASSERT_EQ(g_calls.size(), 2u);
    struct Want {
        DWORD mode;
        DWORD reserved;
    };
    const Want want[] = {{0x1022u | DWORD(STGM_DELETEONRELEASE), BEN_SHARED_WRITER},
                         {0x22u, BEN_SHARED_WRITER}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_calls[i].mode, want[i].mode);
        EXPECT_EQ(g_calls[i].reserved, want[i].reserved);
        EXPECT_EQ(g_calls[i].result, S_OK);
        EXPECT_FALSE(g_calls[i].name.empty());
    }
}

// "Use Bento" chooses the library a new embeddings container is made with;
// an extracted container is opened by the library its data belongs to,
// whatever the setting is when it is read.
TEST_F(DocumentEmbedding, ContainerKindFollowsTheSettingAndTheData) {
    const std::string compoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const std::string bentoMagic("\xA4\x43\x4D\xA5\x48\x64\x72\xD7", 8);
    for (DWORD writtenWith : {1u, 0u}) {
        SCOPED_TRACE(writtenWith);
        std::string file = dir.str() + "/kind" + std::to_string(writtenWith) + ".pgt";
        setUseBento(writtenWith);
        std::string container;
        saveWithObject(file, "payload " + std::to_string(writtenWith), &container);
        ASSERT_GE(container.size(), 24u);
        if (writtenWith) {
            EXPECT_EQ(container.substr(container.size() - 24, 8), bentoMagic);
        } else {
            EXPECT_EQ(container.substr(0, 8), compoundSignature);
        }
        for (DWORD readWith : {1u, 0u}) {
            SCOPED_TRACE(readWith);
            setUseBento(readWith);
            EXPECT_EQ(reopenObject(file), "payload " + std::to_string(writtenWith));
        }
    }
    EXPECT_EQ(ErrQueueEntry(0), nullptr);
}

// The compound-file library is asked with its own words: exclusive
// access, no flag word.
TEST_F(DocumentEmbedding, CompoundContainersAreMadeAndOpenedExclusively) {
    HMODULE lib = LoadLibraryA("VRDOCFIL.DLL");
    ASSERT_NE(lib, nullptr) << "the compound-file library is not in the installation root";
    g_realOpen = reinterpret_cast<DocStgOpenProc>(
        reinterpret_cast<void*>(GetProcAddress(lib, "StgOpenStorage")));
    g_realCreate = reinterpret_cast<DocStgCreateProc>(
        reinterpret_cast<void*>(GetProcAddress(lib, "StgCreateDocfile")));
    ASSERT_NE(g_realOpen, nullptr);
    ASSERT_NE(g_realCreate, nullptr);
    DocSetCompoundProcs(recordOpen, recordCreate);
    setUseBento(0);

    std::string file = dir.str() + "/compound.pgt";
    saveWithObject(file, "c");
    EXPECT_EQ(reopenObject(file), "c");
    DocSetCompoundProcs(nullptr, nullptr);
    FreeLibrary(lib);

    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].mode, 0x1012u | DWORD(STGM_DELETEONRELEASE));
    EXPECT_EQ(g_calls[1].mode, 0x12u);
    for (const Call& c : g_calls) {
        EXPECT_EQ(c.reserved, 0u);
        EXPECT_EQ(c.result, S_OK);
    }
}
