// This module owns the file form of a presentation's print settings:
// record 23 (the settings) and record 600 (the saved margins), laid out
// byte by byte in print_settings.h, and the setters of the print-options
// dialog. Reading never trusts the record: a record too short for its
// fields gives only what it holds whole (the orientation), the texts are
// always terminated and out-of-range formats read as 0.
#include "exchange/print_settings.h"

#include "exchange/header_footer.h"
#include "exchange/printer_state.h"
#include "shell/code_page_record.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr WORD kOffOrientation = 2;
constexpr WORD kOffOptions = 4;
constexpr WORD kOffTail = 20;
constexpr WORD kOffStored = 22;
constexpr WORD kOffHeader = 24;
constexpr WORD kOffFooter = 536;
constexpr WORD kOffMargins = 1048;
constexpr WORD kOffOne = 1080;
constexpr WORD kOffFirst = 1082;
constexpr WORD kOffLast = 1084;
constexpr WORD kOffDisplay = 1086;
constexpr WORD kOffDate = 1088;
constexpr WORD kOffTime = 1090;
constexpr WORD kOffFont = 1092;
// The font name ends the record, 1092 + 64 = 1156 bytes, so a changed field size stops the build
// instead of silently shifting the file form.
static_assert(kOffFont + PRN_FONT_NAME_SIZE == PRN_SETTINGS_SIZE);

// Builds the value from single bytes, so neither the host's byte order nor the alignment of p
// matters: E7 03 gives 0x03E7, which is 999.
WORD get16(const BYTE* p) {
    return WORD(p[0] | (p[1] << 8));
}
void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
// Starts at byte 7 so that byte 0 ends up lowest, then copies the bits over with memcpy, which
// avoids an unaligned or wrongly typed read.
double getDouble(const BYTE* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
void putDouble(BYTE* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = BYTE(bits >> (8 * i));
}

// The high word is the major version and the low word the minor one: 0x90004 is 9 and 4.
int major(DWORD version) {
    return int(version >> 16);
}
int minor(DWORD version) {
    return int(version & 0xFFFF);
}

// Reads size bytes whatever the text's length, so the source must hold that many; at most size - 1
// characters survive.
void copyText(char* out, const BYTE* in, size_t size) {
    std::memcpy(out, in, size);
    out[size - 1] = '\0';
}

// Needs 33 bytes from version 10 on and 37 before it. A shorter record leaves both the flag and
// the margins as they were.
void readSavedMargins(PrsDevice* dev, const BYTE* rec, WORD length, DWORD version) {
    WORD at = major(version) >= 10 ? 1 : 5;
    if (length < at + 32)
        return; // too short to hold the margins
    dev->savedMarginsFlag = rec[0] & 1;
    for (int i = 0; i < 4; ++i)
        dev->savedMargins[i] = getDouble(rec + at + 8 * i);
}

// Works in two stages: the orientation needs just the first four bytes, while everything else is
// taken together or not at all, so the device never holds half a record.
void readSettings(PrnPresFields* pres, PrsDevice* dev, const BYTE* rec, WORD length, DWORD version,
                  int keepLayout) {
    if (length < kOffOptions)
        return;
    WORD setting = get16(rec + kOffOrientation);
    // A stored orientation counts only while the capabilities are marked as opened; otherwise, as
    // with an unknown code, the paper decides.
    if (setting > PRN_AS_PAPER || !(PrnGetCapsFlags() & PRN_CAP_OPENED))
        setting = PRN_AS_PAPER;
    dev->orientationSetting = setting;
    bool v10 = major(version) >= 10;
    // Before version 10 the font name may be missing, so 1092 bytes are enough there.
    WORD needed = v10 ? PRN_SETTINGS_SIZE : kOffFont;
    WORD layout = get16(rec);
    if (layout >= 3 && !keepLayout && length >= needed) {
        for (int i = 0; i < 4; ++i)
            dev->margins[i] = getDouble(rec + kOffMargins + 8 * i);
        copyText(dev->header, rec + kOffHeader, PRN_TEXT_SIZE);
        copyText(dev->footer, rec + kOffFooter, PRN_TEXT_SIZE);
        // The cast through int16_t restores the sign: a stored 0xFFFF becomes -1, not 65535.
        dev->storedWord = int16_t(get16(rec + kOffStored));
        std::memcpy(dev->printOptions, rec + kOffOptions, sizeof dev->printOptions);
        dev->printOptionsTail = get16(rec + kOffTail);
        // The range in the record is not read; a loaded presentation starts with pages 1 to 999.
        dev->firstPage = 1;
        dev->lastPage = 999;
        dev->rangeStartMark = 1;
        int display = pres->playerMode ? 1 : get16(rec + kOffDisplay) != 0;
        pres->layoutForDisplay = display;
        WORD time = get16(rec + kOffTime), date = get16(rec + kOffDate);
        // The highest valid date code depends on the version: 5 is kept from version 10 on but
        // becomes 0 in a version 9 file.
        dev->timeFormat = time <= 4 ? time : 0;
        dev->dateFormat = date <= (v10 ? 7 : 2) ? date : 0;
        if (v10)
            copyText(dev->headerFontName, rec + kOffFont, PRN_FONT_NAME_SIZE);
        else
            dev->headerFontName[0] = '\0';
        // Undoes the conversion made by PrnWriteSettings. It has to precede the decoding below,
        // because writing encodes first and converts afterwards.
        if (major(version) >= 9) {
            IntlConvertWinCp(dev->header, 2);
            IntlConvertWinCp(dev->footer, 2);
        }
        if (!v10) {
            // Older files keep the coded form of headers and footers.
            char coded[PRN_TEXT_SIZE];
            // The decoder writes into the field it would be reading from, so it gets a separate
            // copy as its source.
            for (char* text : {dev->header, dev->footer}) {
                std::memcpy(coded, text, PRN_TEXT_SIZE);
                PrnDecodeHeaderText(text, PRN_TEXT_SIZE, coded);
            }
        }
    }
}

} // namespace

// Returns IO_ERR_USAGE for a null argument, otherwise the result of the first write that fails, or
// 0. Record 600 is not attempted once record 23 has failed.
int PrnWriteSettings(PrsDevice* dev, IOStream* s) {
    if (!dev || !s)
        return IO_ERR_USAGE;
    DWORD version = IOGetVersion(s);
    bool nine = major(version) == 9 && minor(version) != 0;
    if (!nine && major(version) != 10)
        return 0;
    const PrnPresFields* pres = dev->presentation;
    std::array<BYTE, PRN_SETTINGS_SIZE> rec{};
    put16(rec.data(), major(version) >= 10 ? 4 : 3);
    put16(rec.data() + kOffOrientation, dev->orientationSetting);
    std::memcpy(rec.data() + kOffOptions, dev->printOptions, sizeof dev->printOptions);
    put16(rec.data() + kOffTail, dev->printOptionsTail);
    put16(rec.data() + kOffStored, WORD(dev->storedWord));
    char text[PRN_TEXT_SIZE];
    // Each text is encoded and converted in a local buffer, so the device keeps its own form and
    // can be saved again. Version 9 files take the coded form, version 10 the plain text.
    for (auto [from, at] :
         {std::pair{dev->header, kOffHeader}, std::pair{dev->footer, kOffFooter}}) {
        if (nine) {
            PrnEncodeHeaderText(text, PRN_TEXT_SIZE, from);
        } else {
            std::memcpy(text, from, PRN_TEXT_SIZE);
            text[PRN_TEXT_SIZE - 1] = '\0';
        }
        IntlConvertWinCp(text, 1);
        std::memcpy(rec.data() + at, text, PRN_TEXT_SIZE);
    }
    for (int i = 0; i < 4; ++i)
        putDouble(rec.data() + kOffMargins + 8 * i, dev->margins[i]);
    put16(rec.data() + kOffOne, 1);
    // The file gets the full range whatever range the device holds at the moment, matching the
    // reader, which resets it.
    put16(rec.data() + kOffFirst, 1);
    put16(rec.data() + kOffLast, 999);
    put16(rec.data() + kOffDisplay, WORD(pres && pres->layoutForDisplay ? 1 : 0));
    put16(rec.data() + kOffDate, dev->dateFormat);
    put16(rec.data() + kOffTime, dev->timeFormat);
    std::memcpy(rec.data() + kOffFont, dev->headerFontName, PRN_FONT_NAME_SIZE);
    rec[kOffFont + PRN_FONT_NAME_SIZE - 1] = 0;
    dev->settingsChanged = 0;
    if (int rc = IOWriteRec(s, PRN_REC_SETTINGS, PRN_SETTINGS_SIZE, rec.data()))
        return rc;

    // Sized for the longer version 9 form, where bytes 1 to 4 stay zero; version 10 writes a
    // shorter part of the same array.
    std::array<BYTE, PRN_SAVED_MARGINS_SIZE_9> saved{};
    WORD at = nine ? 5 : 1;
    saved[0] = BYTE(dev->savedMarginsFlag & 1);
    for (int i = 0; i < 4; ++i)
        putDouble(saved.data() + at + 8 * i, dev->savedMargins[i]);
    return IOWriteRec(s, PRN_REC_SAVED_MARGINS,
                      nine ? PRN_SAVED_MARGINS_SIZE_9 : PRN_SAVED_MARGINS_SIZE, saved.data());
}

// Hands back the presentation's device on success and failure alike, so the result does not tell
// whether a record was applied. A record of another type is not read here and stays for the
// caller.
PrsDevice* PrnReadSettings(PrnPresFields* pres, IOStream* s, int keepLayout) {
    if (!pres || !pres->device || !s)
        return pres ? pres->device : nullptr;
    PrsDevice* dev = pres->device;
    WORD type = 0;
    if (IOGetRecType(s, &type) != 0)
        return dev;
    if (type != PRN_REC_SETTINGS && type != PRN_REC_SAVED_MARGINS)
        return dev;
    WORD length = 0;
    BYTE* rec = nullptr;
    if (IOReadRec(s, &length, &rec) != 0 || !rec)
        return dev;
    DWORD version = IOGetVersion(s);
    // Saved margins do not affect the current layout, so this path neither sets the device up
    // again nor clears the changed mark.
    if (type == PRN_REC_SAVED_MARGINS) {
        readSavedMargins(dev, rec, length, version);
        return dev;
    }
    readSettings(pres, dev, rec, length, version, keepLayout);
    dev->settingsChanged = 0;
    PrnSetupDevice(dev, 0);
    return dev;
}

// Stores the code unchecked. Callers keep it within 0 to 7, since a larger one would be written
// out and come back as 0.
void PrnSetDateFormat(PrnPresFields* pres, WORD code) {
    if (pres && pres->device)
        pres->device->dateFormat = code;
}

void PrnSetTimeFormat(PrnPresFields* pres, WORD code) {
    if (pres && pres->device)
        pres->device->timeFormat = code;
}

// Copies one way per call: a nonzero flag saves the current margins, zero brings the saved ones
// back. Two saves in a row therefore lose the first.
void PrnSwapSavedMargins(PrnPresFields* pres, int flag) {
    if (!pres || !pres->device)
        return;
    PrsDevice* dev = pres->device;
    dev->savedMarginsFlag = flag ? 1 : 0;
    if (flag)
        std::copy(dev->margins, dev->margins + 4, dev->savedMargins);
    else
        std::copy(dev->savedMargins, dev->savedMargins + 4, dev->margins);
}

// Centres a 3:2 frame (2:3 on a portrait page) and turns the space around it into margins, at 254
// page units to the inch. A page of 10000 x 7272 has the ratio 1.375, below 1.5, so the width
// limits: 9937 wide, 6624.67 high, giving 31.5 units or 0.124 inch at the sides and 323.67 units
// or 1.274 inch above and below. A square page counts as landscape.
void PrnFitMarginsToAspect(PrsDevice* dev) {
    if (!dev || !dev->presentation)
        return;
    double w = dev->presentation->pageWidth, h = dev->presentation->pageHeight;
    if (w <= 0 || h <= 0)
        return;
    bool portrait = w < h;
    double shape = portrait ? 2.0 / 3.0 : 3.0 / 2.0;
    double threshold = portrait ? 0.666 : 1.5;
    double width, height;
    if (w / h < threshold) {
        width = w - 63;
        height = width / shape;
    } else {
        height = h - 63;
        width = height * shape;
    }
    double spareW = (w - width) / 2, spareH = (h - height) / 2;
    dev->margins[0] = dev->margins[1] = spareW / 254.0;
    dev->margins[2] = dev->margins[3] = spareH / 254.0;
}

void PrnSettingsToRecord(const PrnPresFields* pres, PrnSettingsRecord* r) {
    if (!pres || !pres->device || !r)
        return;
    const PrsDevice* d = pres->device;
    r->numberingKind = d->numberingKind;
    r->printFormat = d->printFormat;
    r->orientationSetting = d->orientationSetting;
    std::memcpy(r->header, d->header, PRN_TEXT_SIZE);
    std::memcpy(r->footer, d->footer, PRN_TEXT_SIZE);
    std::copy(d->margins, d->margins + 4, r->margins);
    r->firstPage = d->firstPage;
    r->lastPage = d->lastPage;
    r->rangeStartMark = d->rangeStartMark;
    r->layoutForDisplay = pres->layoutForDisplay;
    r->storedWord = d->storedWord;
    r->numberFromOne = d->numberFromOne;
    r->optionsWord = d->optionsWord;
    r->timeFormat = d->timeFormat;
    r->dateFormat = d->dateFormat;
    std::memcpy(r->headerFontName, d->headerFontName, PRN_FONT_NAME_SIZE);
}

// The counterpart of PrnSettingsToRecord, and the two must list the same fields. The texts go
// through copyText because a record filled in by a caller may lack its terminators.
void PrnSettingsFromRecord(PrnPresFields* pres, const PrnSettingsRecord* r) {
    if (!pres || !pres->device || !r)
        return;
    PrsDevice* d = pres->device;
    d->numberingKind = r->numberingKind;
    d->printFormat = r->printFormat;
    d->orientationSetting = r->orientationSetting;
    copyText(d->header, reinterpret_cast<const BYTE*>(r->header), PRN_TEXT_SIZE);
    copyText(d->footer, reinterpret_cast<const BYTE*>(r->footer), PRN_TEXT_SIZE);
    std::copy(r->margins, r->margins + 4, d->margins);
    d->firstPage = r->firstPage;
    d->lastPage = r->lastPage;
    d->rangeStartMark = r->rangeStartMark;
    pres->layoutForDisplay = r->layoutForDisplay;
    d->storedWord = r->storedWord;
    d->numberFromOne = r->numberFromOne;
    d->optionsWord = r->optionsWord;
    d->timeFormat = r->timeFormat;
    d->dateFormat = r->dateFormat;
    copyText(d->headerFontName, reinterpret_cast<const BYTE*>(r->headerFontName),
             PRN_FONT_NAME_SIZE);
    // Marks the device as differing from its file until the settings are next written or read.
    d->settingsChanged = 1;
}
