// Loading a table file: the input is written as the file, then sessions are
// opened and text converted through whatever tables it holds.
#include "strlib_internal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/strlib_tables_fuzz_" + std::to_string(getpid()) + ".tlb";
    strlib::resetTableLibrary(true);
    // Letting go of a file's tables must leave none of its blocks behind.
    if (strlib::sharedBlocksOf(path) != 0)
        __builtin_trap();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    const char* paths[] = {path.c_str(), nullptr};
    qxSTRSetTLBPath(paths, 3);
    for (uint16_t csid :
         {uint16_t(9), uint16_t(0), QXSTR_CSID_VMBCS, QXSTR_CSID_UTF8, uint16_t(2832)}) {
        qxSTRSession* ucs = nullptr;
        qxSTRSession* s = nullptr;
        if (strlib::openSession(&ucs, QXSTR_CSID_UCS2) == 0 && strlib::openSession(&s, csid) == 0) {
            char text[] = "Az\x82\xE9\x10\x82\xA0";
            uint8_t wide[64];
            if (qxSTRCpyXlate(ucs, s, wide, sizeof wide, text, 0) == 0) {
                char back[32];
                qxSTRCpyXlate(s, ucs, back, sizeof back, wide, 0);
            }
            uint16_t cp = 850, id = 0;
            qxSTRCsidConv(&id, &cp, 1);
            qxSTRTableListEntry* list = nullptr;
            if (qxSTRGetTableList(s, 1, &list) == 0)
                qxSTRFreeTableList(list);
        }
        qxSTRCloseStrSession(s);
        qxSTRCloseStrSession(ucs);
    }
    std::remove(path.c_str());
    return 0;
}
