// Every message the player can post reads as its own sentence in the
// English resource library: the codes named in the modules the program is
// made of, and every code an operating-system error maps to.
#include "player/play_list.h"

#include "objects/core/object_api.h"
#include "objects/core/port/port_text_state.h"
#include "presentation/name_table.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/code_page_record.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/file_system.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/record_stream.h"
#include "show/show.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

TEST(MessageTexts, EveryCodeThePlayerPostsHasItsOwnText) {
    ASSERT_EQ(MMInit(nullptr), 0); // the string tables load into its heaps
    const char* root = std::getenv("PGT_ROOT");
    ASSERT_NE(root, nullptr);
    HMODULE resources = LoadLibraryA((std::string(root) + "/VWRESEN.DLL").c_str());
    ASSERT_NE(resources, nullptr);
    std::set<WORD> codes = {
        IO_ERR_CHAIN_TOO_LONG,
        IO_ERR_USAGE,
        IO_ERR_BAD_TYPE,
        IO_ERR_BAD_LENGTH,
        IO_ERR_SHORT_WRITE,
        IO_ERR_NO_BUFFER,
        DOC_ERR_NO_EMBEDDINGS,
        DOC_ERR_BAD_VERSION,
        DOC_ERR_NO_LIBRARY,
        DOC_ERR_CANNOT_OPEN,
        DOC_ERR_DELETE_FAILED,
        DOC_ERR_BACKUP_FAILED,
        DOC_ERR_TARGET_READ_ONLY,
        MM_ERR_NO_MEMORY,
        MM_ERR_LOW_MEMORY,
        PL_NOT_PRESENTATION,
        PL_MISSING,
        PL_TOO_OLD,
        PL_NOT_SHOWABLE,
        PL_BAD_PATH,
        PL_LIST_HAS_BAD,
        PL_LIST_HAS_RESTRICTED,
        PRS_ERR_DAMAGED,
        PRS_ERR_DAMAGED_FILE,
        PRS_ERR_DAMAGED_PAGE,
        PRS_ERR_PAGE_REC20,
        WORD(PRS_ERR_MEMORY),
        PRS_ERR_NO_MEMORY,
        PRS_ERR_SAVE_TARGET_IS_DIR,
        PRS_ERR_HEADER_WRITE,
        SHOW_ERR_NO_MEMORY,
        FONT_ERR_NO_FONT,
        GR_ERR_NO_MEMORY,
        INTL_ERR_NO_LIBRARY,
        PATH_ERR_BAD_PATH,
    };
    // Whatever the system answers comes through the error map; an error the
    // map does not know is shown with the text of 9967.
    for (LONG os = 1; os < 0x5000; ++os)
        if (int code = FSMapOSError(os); code >= 9401)
            codes.insert(WORD(code == 10030 ? 9967 : code));
    for (WORD code : codes) {
        char text[512] = "";
        ASSERT_TRUE(ErrLoadMessage(resources, code, text, sizeof text)) << code;
        const std::string placeholder = "(message " + std::to_string(code) + ")";
        EXPECT_EQ(std::string(text).find(placeholder), std::string::npos) << code << ": " << text;
        EXPECT_GT(std::string(text).size(), 10u) << code;
    }
    FreeLibrary(resources);
    MMTerminate();
}

} // namespace
