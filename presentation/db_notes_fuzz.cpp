// Damaged database notes against the item stream: the input is a list of
// items (a selector byte naming "PGT_LEN" or a data item, a 16-bit length,
// the value) put into a fresh note of an in-memory database, then read,
// seeked, written and reset through the stream and opened as a document.
#include "presentation/db_notes.h"

#include "platform/testkit/temp_registry.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/registry_paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

DWORD g_db = 0;

bool ready() {
    static bool ok = [] {
        if (!MMIsReady() && MMInit(nullptr) != 0)
            return false;
        static testkit::TempRegistry registry; // the run's own settings
        const char* root = std::getenv("PGT_ROOT");
        HKEY key = nullptr;
        if (!root || !PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, &key))
            return false;
        RegCloseKey(key);
        PrefRegSetString(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, "LocalPath", root);
        PrefResetRegistryCaches();
        return TessaryEnsureLoaded() == 1 && DbOpenDatabase(":memory:", &g_db) == 0;
    }();
    return ok;
}

void check(const DbNoteItemStream* s) {
    if (s->position > DB_ITEM_DATA || s->itemLength > DB_ITEM_DATA)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready())
        __builtin_trap(); // the client must bind, or nothing is tested
    ErrClearQueue();
    DWORD note = 0;
    if (DbNoteCreate(g_db, &note))
        return 0;
    size_t at = 0;
    while (at + 3 <= size) {
        uint8_t selector = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        length = std::min(length, size - at);
        char name[9] = "PGT_LEN";
        if (selector != 0xFF)
            DbItemName(WORD(selector % 6), name);
        DbItemAppend(note, 0, name, DB_ITEM_TYPE, data + at, DWORD(length));
        at += length;
    }

    DbNoteItemStream* s = nullptr;
    if (DbItemStreamOpen(note, 0, &s) == 0 && s) {
        std::vector<BYTE> buffer(40000);
        unsigned mix = unsigned(size * 2654435761u);
        for (int step = 0; step < 64; ++step) {
            mix = mix * 1103515245u + 12345u;
            WORD got = 0;
            switch (mix >> 29) {
            case 0:
            case 1:
            case 2:
                DbItemStreamRead(s, buffer.data(), WORD(1 + (mix >> 8) % 40000), &got);
                if (got > 40000)
                    __builtin_trap();
                break;
            case 3:
            case 4:
                DbItemStreamSeek(s, LONG((mix >> 4) % 60000) - 10000, WORD((mix >> 2) % 3), nullptr);
                break;
            case 5:
                DbItemStreamWrite(s, data, DWORD(std::min<size_t>(size, 20000)));
                break;
            case 6:
                DbItemStreamSeek(s, 0, 0, nullptr);
                break;
            default:
                if ((mix & 0xF) == 0)
                    DbItemStreamReset(s);
                break;
            }
            check(s);
        }
        DbItemStreamFree(s);
    }

    // The same note as a document: its header is checked, nothing more.
    if (DbItemStreamOpen(note, 0, &s) == 0 && s) {
        DocFile* doc = nullptr;
        if (DocOpenOnDbItem(s, &doc) == 0)
            DocFree(doc);
    } else if (s) {
        DbItemStreamFree(s);
    }
    DWORD id = 0;
    DbNoteGetId(note, &id);
    DbNoteClose(note);
    DbNoteDelete(g_db, id, 0);
    return 0;
}
