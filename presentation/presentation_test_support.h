// Test support: the fixture that opens what the presentation builder
// (presentation_test_builder.h) writes, with the builder's test object
// class registered and the error boxes counted instead of shown.
#pragma once

#include "presentation/colour_library.h"
#include "presentation/document_header.h"
#include "presentation/page_reader.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_reader.h"
#include "presentation/presentation_test_builder.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "shell/debug_trace.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace prstest {

inline std::vector<WORD> queuedCodes() {
    std::vector<WORD> codes;
    for (int i = 0; const ErrEntry* e = ErrQueueEntry(i); ++i)
        codes.push_back(e->code);
    return codes;
}

inline std::vector<std::string> pageNames(const PrsPageList* head) {
    std::vector<std::string> out;
    for (int i = 1; PrsPage* p = PrsPageNthPage(const_cast<PrsPageList*>(head), i); ++i)
        out.push_back(p->name);
    return out;
}

// Boxes the error queue would show, counted instead of shown.
inline int& shownBoxes() {
    static int n = 0;
    return n;
}
inline int countBox(HWND, const char*, const char*, UINT, DWORD) {
    ++shownBoxes();
    return 1;
}

inline int countDbgBox(HWND, const char*, const char*, UINT) {
    return 1;
}

// The strings of table 2 that page naming uses, as the resource library
// would hold them (tests run without one).
inline void installPageWords() {
    std::string table;
    for (int i = 0; i <= 477; ++i) {
        if (i == 18)
            table += "Page";
        else if (i == 26 || i == 303)
            table += "Master";
        table += '\0';
    }
    table += '\xFF';
    ErrInstallStrTable(2, reinterpret_cast<const BYTE*>(table.data()), DWORD(table.size()));
}

class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ErrClearQueue();
        ErrSetBoxProc(countBox);
        DbgSetBoxProc(countDbgBox); // missing string tables would ask on screen
        shownBoxes() = 0;
        IOResetSkipList();
        ClrInstallBuiltinNames(); // no resource library in tests
        installPageWords();
        PrsInitLibrary();
        if (!GRIsClassRegistered(kTestClass)) {
            ASSERT_EQ(GRRegisterClass(kTestClass, testObjectProc, 0, sizeof(TestObjectData)), 1);
        }
    }
    void TearDown() override {
        for (PrsDoc* d : m_docs)
            PrsDestroy(d);
        ErrClearQueue();
    }

    std::string path(const std::string& name) const { return (m_dir.path() / name).string(); }

    PrsDoc* create(const PrsCreateBlock* block = nullptr) {
        PrsDoc* doc = PrsCreate(block, nullptr);
        if (doc)
            m_docs.push_back(doc);
        return doc;
    }

    // Writes the description, opens it as a document and reads it into a
    // new presentation; the result of PrsLoad goes to *result.
    PrsDoc* load(const PresentationBuilder& b, int* result, PrsSummary* summary = nullptr,
                 const std::string& name = "deck.prs") {
        std::string file = b.write(path(name));
        EXPECT_FALSE(file.empty());
        return loadFile(file, result, summary, true);
    }

    // Opens a file as a document and reads it into a new presentation; the
    // result of PrsLoad goes to *result. The error queue is emptied first
    // when asked; a non-zero readAs reads the stream as that version.
    PrsDoc* loadFile(const std::string& file, int* result, PrsSummary* summary = nullptr,
                     bool clearErrors = false, DWORD readAs = 0) {
        DocFile* docFile = nullptr;
        EXPECT_EQ(DocOpen(file.c_str(), TRUE, &docFile), 0);
        if (!docFile)
            return nullptr;
        PrsCreateBlock block{};
        block.printInit = 1;
        block.doc = docFile;
        PrsDoc* doc = create(&block);
        EXPECT_NE(doc, nullptr);
        if (!doc) {
            DocFree(docFile);
            return nullptr;
        }
        PrsSummary local{};
        if (clearErrors)
            ErrClearQueue();
        if (readAs)
            IOSetVersion(DocGetStream(docFile), readAs);
        *result = PrsLoad(doc, DocGetStream(docFile), file.c_str(), summary ? summary : &local, 0,
                          nullptr, nullptr);
        return doc;
    }

    // A file of pages "Good one", a damaged page and "Good two" (holding
    // object 2) was read: only the damaged page is lost, the load succeeds
    // and the page's message was shown.
    void expectOnlyTheDamagedPageLost(PrsDoc* doc, int rc) {
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
        EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)),
                  (std::vector<std::string>{"Good one", "Good two"}));
        EXPECT_EQ(objectValues(PrsPageNthPage(PrsGetPageList(doc, 0), 2)),
                  (std::vector<int32_t>{2}));
        EXPECT_EQ(shownBoxes(), 1) << "the damaged page's message is shown";
    }

    // A read failed: lists 0 and 1 hold one empty page each, none of them
    // the page `readName` the file began with, and no colour map stays.
    void expectNothingOfTheFileLeft(PrsDoc* doc, const char* readName) {
        for (int n : {0, 1}) {
            ASSERT_EQ(PrsPageCount(PrsGetPageList(doc, n)), 1) << n;
            PrsPage* left = PrsPageNthPage(PrsGetPageList(doc, n), 1);
            EXPECT_STRNE(left->name, readName);
            EXPECT_TRUE(objectValues(left).empty());
        }
        EXPECT_EQ(doc->fileColorMap, nullptr);
        EXPECT_EQ(doc->colorMap, nullptr);
    }

    testkit::TempDir m_dir;
    std::vector<PrsDoc*> m_docs;
};

} // namespace prstest
