// Attached-module records are skipped and reading goes on after them.
#include "shell/fixed_services.h"
#include "shell/record_stream_test_support.h"

namespace {

class AttachedModules : public streamtest::StreamTest {};

TEST_F(AttachedModules, RecordsOfTheModuleAreSkipped) {
    using streamtest::longRec;
    using streamtest::shortRec;
    IOStream* s = openBytes(shortRec(701, "mod") + longRec(704, std::string(3000, 'x')) +
                            shortRec(706, "") + shortRec(19, "next") + shortRec(702, "z"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(AppAttachRead(s, nullptr), 0);
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    EXPECT_EQ(type, 19);
    char data[4];
    EXPECT_EQ(IOReadData(s, 4, data), 0);
    EXPECT_EQ(std::string(data, 4), "next");
    IOSkipRec(s);
    EXPECT_EQ(AppAttachRead(s, nullptr), 0) << "a module at the end of the stream";
    EXPECT_TRUE(streamtest::queuedCodes().empty());
    IOClose(s, TRUE);
}

} // namespace
