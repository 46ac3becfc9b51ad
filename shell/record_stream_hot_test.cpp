// The inline record calls against the full operations: three streams over
// one file, read by the same random calls, must answer alike. One is read
// through the inline calls with the large read-only block, one through the
// full operations only, and one through the inline calls with the small
// block of a stream opened for writing.
#include "shell/record_stream_test_support.h"

#include <random>
#include <sstream>

using namespace streamtest;

namespace {

class HotRecordTest : public StreamTest {};

// Records of every form: short and long headers, type 30000, empty ones,
// ones ending at and about the 4096- and 32768-byte block edges, piece
// chains, and now and then a cut last record.
std::string randomRecords(std::mt19937& rng) {
    std::string bytes = header10();
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    while (bytes.size() < 90000) {
        unsigned kind = pick(20);
        uint16_t type = uint16_t(20 + pick(40));
        if (kind == 0) {
            unsigned pieces = 1 + pick(3);
            for (unsigned i = 0; i < pieces; ++i)
                bytes +=
                    shortRec(uint16_t(type | IO_REC_CONTINUED), pattern(IO_PIECE_SIZE, int(i)));
            bytes += shortRec(type, pattern(pick(300)));
        } else if (kind == 1) {
            bytes += longRec(type, pattern(pick(5000), int(kind)));
        } else if (kind == 2) {
            bytes += shortRec(IO_TYPE_SHORT_ALWAYS, pattern(pick(40)));
        } else if (kind == 3) {
            bytes += shortRec(type, "");
        } else if (kind < 7) {
            // Data ending a few bytes either side of the next block edge.
            long edge = long(bytes.size() / IO_BLOCK_SIZE + 1) * IO_BLOCK_SIZE;
            long length = edge + long(pick(17)) - 8 - long(bytes.size()) - 4;
            bytes += shortRec(type, pattern(size_t(std::max(length, 0L)), int(kind)));
        } else {
            bytes += (kind & 1 ? longRec : shortRec)(type,
                                                     pattern(pick(kind < 8 ? 600 : 72), int(kind)));
        }
    }
    if (pick(3) == 0)
        bytes.resize(bytes.size() - 1 - pick(8));
    return bytes;
}

struct Reader {
    IOStream* s;
    bool fullOnly;
};

// One call on one stream, told as text: what it returned and what it wrote.
// A read mostly asks for the length last answered, give or take a byte.
std::string call(const Reader& r, unsigned op, unsigned arg, DWORD goTo, DWORD& length) {
    IOStream* s = r.s;
    std::ostringstream out;
    ErrClearQueue();
    switch (op) {
    case 0: {
        WORD type = 0;
        int rc = r.fullOnly ? io_detail::getRecTypeSlow(s, &type) : IOGetRecType(s, &type);
        out << "type " << rc << ' ' << type;
        break;
    }
    case 1: {
        length = 0;
        int rc = r.fullOnly ? io_detail::getRecLenSlow(s, &length) : IOGetRecLen(s, &length);
        out << "length " << rc << ' ' << length;
        break;
    }
    case 2: {
        DWORD want = arg % 4 ? length + arg / 4 % 3 - 1 : arg / 4 % 330;
        WORD count = WORD(std::min<DWORD>(want, 8000));
        std::vector<BYTE> data(count + 16u, 0xEE);
        int rc = r.fullOnly ? io_detail::readDataSlow(s, count, data.data())
                            : IOReadData(s, count, data.data());
        out << "read " << rc << ' ' << std::string(data.begin(), data.end());
        break;
    }
    case 3: {
        int rc = r.fullOnly ? io_detail::skipRecSlow(s) : IOSkipRec(s);
        out << "skip " << rc;
        break;
    }
    case 4: {
        DWORD pos = 0;
        IOGetPos(s, &pos);
        out << "where " << IOTell(s) << ' ' << IOCurPos(s) << ' ' << IOGetRecPos(s) << ' '
            << IOGetRecStart(s) << ' ' << pos;
        break;
    }
    case 5: {
        WORD type = 0;
        BOOL continued = FALSE;
        int rc = IOPeekRecType(s, &type, &continued);
        out << "peek " << rc << ' ' << type << ' ' << continued;
        break;
    }
    case 6:
        out << "seek " << IOSeek(s, arg % 9, 1, nullptr) << ' ' << IOTell(s);
        break;
    case 7:
        out << "goto " << IOGotoRec(s, goTo);
        break;
    case 8: {
        WORD length = 0;
        BYTE* data = nullptr;
        int rc = IOReadRec(s, &length, &data);
        out << "whole " << rc << ' ' << length << ' ';
        if (rc == 0)
            out << std::string(reinterpret_cast<char*>(data), length);
        break;
    }
    default:
        out << "pieces " << IOSkipPieces(s);
        break;
    }
    for (WORD code : queuedCodes())
        out << " error " << code;
    return out.str();
}

TEST_F(HotRecordTest, InlineCallsAnswerAsTheFullOperationsWhateverTheBlock) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        write("in.bin", randomRecords(rng));
        Reader readers[] = {
            {open("in.bin", 17), false}, {open("in.bin", 17), true}, {open("in.bin", 18), false}};
        for (const Reader& r : readers)
            ASSERT_NE(r.s, nullptr);
        DWORD remembered = IOGetRecPos(readers[0].s);
        DWORD lengths[3] = {};
        for (unsigned step = 0; step < 4000; ++step) {
            // Mostly the reader's walk, type, length, data and skip in turn,
            // with any other call now and then.
            unsigned op = rng() % 8 ? step % 4 : rng() % 10;
            unsigned arg = rng();
            std::string answers[3];
            for (int i = 0; i < 3; ++i)
                answers[i] = call(readers[i], op, arg, remembered, lengths[i]);
            ASSERT_EQ(answers[1], answers[0]) << "step " << step;
            ASSERT_EQ(answers[2], answers[0]) << "step " << step;
            if (rng() % 20 == 0)
                remembered = IOGetRecPos(readers[0].s);
        }
        for (const Reader& r : readers)
            IOClose(r.s, TRUE);
    }
}

} // namespace
