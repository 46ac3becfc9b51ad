// Damaged presentation files against the record reader and the document
// open path: the input is a record stream held in memory, opened the way a
// document opens its file, then walked record by record with every way of
// reading a record that the readers use.
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void walk(IOStream* s, DocFile* doc, uint8_t salt) {
    IOBeginRead(s);
    IOCatchErrJump(s, [&] {
        for (unsigned n = 0, choice = salt; n < 4000; ++n, choice = choice * 5 + 1) {
            WORD type = 0;
            IOGetRecType(s, &type);
            if (type == IO_TYPE_FAILED || type == IO_TYPE_NONE)
                return 0;
            if (type == DOC_REC_EMBED_INFO && doc) {
                DocReadEmbedInfo(doc, s);
                continue;
            }
            DWORD length = 0;
            IOGetRecLen(s, &length);
            BYTE small[64];
            switch (choice & 3) {
            case 0: {
                WORD got = 0;
                BYTE* buf = nullptr;
                IOReadRec(s, &got, &buf);
                continue; // the stream already stands behind the record
            }
            case 1:
                IOReadData(s, WORD(std::min<DWORD>(length, sizeof small)), small);
                break;
            case 2: {
                std::vector<BYTE> big(std::min<DWORD>(length, 70000));
                IOReadLarge(s, DWORD(big.size()), big.data());
                break;
            }
            default:
                if (n % 7 == 0)
                    IOGotoRec(s, IOGetRecPos(s));
                break;
            }
            IOSkipRec(s);
        }
        return 0;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!MMIsReady() && MMInit(nullptr) != 0)
        return 0;
    ErrClearQueue();
    uint8_t salt = size ? data[size - 1] : 0;
    {
        MemoryItemStream item(data, size);
        DocFile* doc = nullptr;
        if (DocOpenOnDbItem(&item, &doc) == 0) {
            walk(doc->stream, doc, salt);
            DocFree(doc);
        }
    }
    {
        // Without the header check, straight into the record walk.
        MemoryItemStream item(data, size);
        IOStream* s = nullptr;
        if (IOOpenOnStorage(&item, nullptr, &s) == 0) {
            walk(s, nullptr, uint8_t(salt + 1));
            IOClose(s, TRUE);
        }
    }
    ErrClearQueue();
    return 0;
}
