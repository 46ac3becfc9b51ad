// The presentation summary: record 2 read into its in-memory form, the
// conversion of the older record-2 layouts, and the show-word test the play
// list makes before it plays a file.
//
// Fields are taken byte by byte from the record; a short record leaves the
// fields it does not reach at zero (version 10) or at the conversion
// defaults (older versions), so no length in the file is ever trusted.
#include "presentation/document_header.h"

#include "shell/document_container.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstring>

namespace {

WORD le16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}

int32_t le32(const BYTE* p) {
    return int32_t(DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24));
}

void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

void put32(BYTE* p, int32_t value) {
    DWORD v = DWORD(value);
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

// The 10 bytes at 621 of a converted summary before the mapping.
constexpr BYTE kConvertedOptionsTail[10] = {0, 0, 0, 0, 5, 0, 1, 0, 0, 0};

// Decodes the 631-byte file form into the summary.
void decode(const BYTE* b, PrsSummary* out) {
    out->flagWord = le16(b + 0);
    std::memcpy(out->text, b + 2, sizeof out->text);
    out->pageWidthMm = le32(b + 258);
    out->pageHeightMm = le32(b + 262);
    for (int i = 0; i < 4; ++i) {
        out->pageRect[i] = le32(b + 266 + 4 * i);
        out->printRect[i] = le32(b + 282 + 4 * i);
        out->marginRect[i] = int16_t(le16(b + 587 + 2 * i));
    }
    out->writtenWord = le16(b + 298);
    out->words300[0] = le16(b + 300);
    out->words300[1] = le16(b + 302);
    std::memcpy(out->block304, b + 304, sizeof out->block304);
    out->word328 = le16(b + 328);
    std::memcpy(out->pathText, b + 330, sizeof out->pathText);
    out->pathText[sizeof out->pathText - 1] = '\0';
    out->byte586 = b[586];
    out->word595 = le16(b + 595);
    out->setting1 = le32(b + 597);
    out->setting2 = le32(b + 601);
    out->setting3 = le16(b + 605);
    out->word607 = le16(b + 607);
    out->showWord = le16(b + 609);
    std::memcpy(out->options, b + 611, sizeof out->options);
}

} // namespace

void PrsSummaryToBytes(const PrsSummary* s, BYTE* b) {
    std::memset(b, 0, PRS_SUMMARY_SIZE);
    put16(b + 0, s->flagWord);
    std::memcpy(b + 2, s->text, sizeof s->text);
    put32(b + 258, s->pageWidthMm);
    put32(b + 262, s->pageHeightMm);
    for (int i = 0; i < 4; ++i) {
        put32(b + 266 + 4 * i, s->pageRect[i]);
        put32(b + 282 + 4 * i, s->printRect[i]);
        put16(b + 587 + 2 * i, WORD(s->marginRect[i]));
    }
    put16(b + 298, s->writtenWord);
    put16(b + 300, s->words300[0]);
    put16(b + 302, s->words300[1]);
    std::memcpy(b + 304, s->block304, sizeof s->block304);
    put16(b + 328, s->word328);
    std::memcpy(b + 330, s->pathText, sizeof s->pathText);
    b[586] = s->byte586;
    put16(b + 595, s->word595);
    put32(b + 597, s->setting1);
    put32(b + 601, s->setting2);
    put16(b + 605, s->setting3);
    put16(b + 607, s->word607);
    put16(b + 609, s->showWord);
    std::memcpy(b + 611, s->options, sizeof s->options);
}

void PrsSummaryFromBytes(const BYTE* data, DWORD length, PrsSummary* out) {
    if (!out)
        return;
    BYTE b[PRS_SUMMARY_SIZE];
    // Record 100 is read separately and may already be in place.
    PrsSummaryToBytes(out, b);
    std::memset(b, 0, PRS_SUMMARY_REC_SIZE);
    if (data)
        std::memcpy(b, data, std::min<DWORD>(length, PRS_SUMMARY_REC_SIZE));
    decode(b, out);
}

DWORD FDlgConvertOldSummary(const BYTE* record, DWORD length, BYTE* out) {
    std::memset(out, 0, PRS_SUMMARY_REC9_SIZE);
    if (!record)
        return 0;
    std::memcpy(out, record, std::min<DWORD>(length, 322));
    DWORD converted = std::min<DWORD>(length, 322);
    if (length >= 324) {
        // The 4-byte value at 322 keeps its low half.
        out[322] = record[322];
        out[323] = record[323];
        converted = 324;
    }
    if (length > 326) {
        DWORD moved = std::min<DWORD>(length - 326, PRS_SUMMARY_REC9_SIZE - 324);
        std::memcpy(out + 324, record + 326, moved);
        converted = 324 + moved;
    }
    if (le16(out) != 0)
        put16(out, 2);
    return converted;
}

void FDlgConvertSummary(const BYTE* record, DWORD length, PrsSummary* summary, DWORD version) {
    if (!summary)
        return;
    BYTE b[PRS_SUMMARY_SIZE] = {};
    b[586] = 255;
    put32(b + 597, 292);
    put32(b + 601, 292);
    put16(b + 605, 16);
    std::memcpy(b + 621, kConvertedOptionsTail, sizeof kConvertedOptionsTail);

    BYTE v9[PRS_SUMMARY_REC9_SIZE] = {};
    DWORD have = 0;
    if (record) {
        if ((version >> 16) <= 8) {
            have = FDlgConvertOldSummary(record, length, v9);
        } else {
            have = std::min<DWORD>(length, PRS_SUMMARY_REC9_SIZE);
            std::memcpy(v9, record, have);
        }
        std::memcpy(b, record, std::min<DWORD>(length, 4));
    }
    // A field is taken only when the older record reaches its end.
    auto move = [&](DWORD from, DWORD to, DWORD size) {
        if (from + size <= have)
            std::memcpy(b + to, v9 + from, size);
    };
    if (have >= 2)
        std::memcpy(b, v9, 2);
    move(2, 2, 256);
    move(258, 258, 40);
    move(310, 298, 2);
    move(312, 300, 2);
    move(314, 302, 2);
    move(318, 304, 24);
    move(342, 328, 2);
    move(344, 611, 10);
    move(354, 621, 10);
    move(364, 330, 256);
    move(620, 586, 1);
    move(621, 587, 8);
    move(629, 597, 10);
    move(639, 595, 2);
    put16(b + 607, 0);
    put16(b + 609, 0);
    decode(b, summary);
}

int FDlgReadHeaderRec(void*, PrsSummary* summary, IOStream* stream, DWORD version) {
    WORD length = 0;
    BYTE* record = nullptr;
    IOReadRec(stream, &length, &record);
    if (!summary)
        return 1;
    if (version >= IO_VERSION_10)
        PrsSummaryFromBytes(record, length, summary);
    else
        FDlgConvertSummary(record, length, summary, version);
    return 1;
}

int FDlgCanShowDoc(DocFile* doc) {
    IOStream* s = doc ? DocGetStream(doc) : nullptr;
    if (!s)
        return 0;
    DWORD version = DocGetVersion(doc);
    if (version == IO_VERSION_8_0)
        return 0;
    int answer = 0;
    int rc = IOCatchErrJump(s, [&] {
        WORD type = 0;
        IOGetRecType(s, &type);
        // The end record ends the search: what follows it belongs to no
        // presentation. A failed header read reads as the same type.
        constexpr WORD kEndRecord = 14;
        static_assert(kEndRecord == IO_TYPE_FAILED);
        while (type != kEndRecord && type != IO_TYPE_NONE) {
            if (type == PRS_REC_SUMMARY) {
                PrsSummary summary{};
                FDlgReadHeaderRec(nullptr, &summary, s, version);
                answer = summary.showWord == 0;
                return 0;
            }
            IOSkipRec(s);
            IOGetRecType(s, &type);
        }
        return 0;
    });
    return rc == 0 ? answer : 0;
}
