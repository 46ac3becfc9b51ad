// A page context over a fresh heap and view for the object-core tests, and
// a recorder of the messages that test classes receive.
#pragma once

#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"

#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <vector>

struct SentMessage {
    UINT message;
    WORD handledBy; // class id of the procedure, or property id + 100
    GRObject* object;
    GRParam p1;
    GRParam p2;
};

inline std::vector<SentMessage>& sentLog() {
    static std::vector<SentMessage> log;
    return log;
}

inline void logSent(UINT message, WORD by, GRObject* object, GRParam p1, GRParam p2) {
    sentLog().push_back({message, by, object, p1, p2});
}

class ObjectCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        m_heap = MMHeapCreate("ObjectTest", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        m_view = ViewContext{};
        m_view.ghostHeap = m_heap;
        m_view.presHeap = m_heap;
        m_view.lineUnit = 1;
        m_ctx = GRContext{};
        m_ctx.view = &m_view;
        m_ctx.heap = m_heap;
        GRInitHeader(&m_ctx.selGroup, GR_CLASS_SELGROUP, &m_ctx, nullptr);
        GRInitHeader(&m_view.dragGroup, GR_CLASS_SELGROUP, &m_ctx, nullptr);
        sentLog().clear();
    }

    void TearDown() override {
        // Objects left in the list are freed with their heap.
        MMHeapDestroy(m_heap);
    }

    int listLength() const {
        int n = 0;
        for (GRObject* o = m_ctx.head; o; o = o->next)
            ++n;
        return n;
    }

    MMHeap m_heap = nullptr;
    ViewContext m_view{};
    GRContext m_ctx{};
};
