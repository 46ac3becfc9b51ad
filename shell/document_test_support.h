// Writing a document's embedded objects into a presentation file, for tests
// of the document container with a fake or the real storage library.
#pragma once

#include "shell/document_container.h"
#include "shell/record_stream.h"
#include "shell/registry_paths.h"

// A version-10 file: record 117 announcing the objects, an ordinary record,
// record 118 carrying the container, and the closing record 14.
inline int writeWithEmbeddings(DocFile* doc, const char* path) {
    IOStream* s = nullptr;
    if (int rc = IOOpen(path, 24, &s))
        return rc;
    IOSetVersion(s, 0xA0004);
    IOWriteFileHeader(s, 1);
    int rc = DocWriteEmbedInfo(doc, s);
    IOPutRec(s, 19, 0, nullptr);
    if (rc == 0)
        rc = DocWriteEmbeddings(doc, s);
    IOPutRec(s, 14, 0, nullptr);
    int closed = IOClose(s, FALSE);
    return rc ? rc : closed;
}

// Sets "Use Bento" (in the test's own registry) and has it read again at
// the next container made; false when the key cannot be written.
inline bool DocTestSetUseBento(DWORD value) {
    HKEY key = nullptr;
    if (!PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, &key))
        return false;
    RegCloseKey(key);
    if (!PrefPlayerKeySetDword(nullptr, "Use Bento", value))
        return false;
    DocResetStorageChoice();
    return true;
}
