// Header and footer fields. A field in the editable form is its name up to
// the next "]"; the page field may carry "#n" right after it to set the
// number it starts from. "|" moves to the next part of the line (centre,
// then right), "\" takes the next character literally.
#include "exchange/header_footer.h"

#include "exchange/print_job.h"
#include "exchange/printer_state.h"
#include "shell/misc_utils.h"
#include "shell/preferences.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <vector>

namespace {

// Ties a field's id to its editable name. Ids must not be 0, since PrnFieldFromText returns 0 for
// "no field".
struct Field {
    int id;
    const char* name;
};
// Matched in this order.
constexpr Field kFields[] = {{PRN_FIELD_PAGE, "[Page]"},
                             {PRN_FIELD_FILE, "[File]"},
                             {PRN_FIELD_TIME, "[Time]"},
                             {PRN_FIELD_DATE, "[Date]"}};

// Number formats, separators and line formats of dates and times.
constexpr const char* kNumberPadded = "%02d";
constexpr const char* kNumberPlain = "%d";
// Indexed by (code - 1) / 3 in PrnFormatDate: codes 1 to 3 use "/", 4 to 6 "-", and 7 ".".
constexpr const char* kDateSeparators = "/-.";
constexpr char kTimeSeparator = ':';
constexpr const char* kMorning = "AM";
constexpr const char* kAfternoon = "PM";

// Numbering shared by all page fields. PrnSetPageNumbering sets it and pageField reads it, so it
// must be set before a line is expanded.
int g_pagesPerSheet = 1;
// The number before the first page's: base 4 makes the first page 5.
int g_pageBase = 0;

// The size counts the terminator, so longer text is cut to size - 1 bytes: "Page" into 4 bytes
// gives "Pag". A null buffer or a size of zero or less writes nothing.
void putText(char* out, int size, const std::string& text) {
    if (!out || size <= 0)
        return;
    size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Callers also check that a second byte follows, then take both together. Otherwise a trail byte
// equal to "[", "\" or "|" would be read as syntax.
bool leadByte(unsigned char c) {
    return IsDBCSLeadByte(c) != 0;
}

// Sixteen bytes hold any 32-bit int with its sign and terminator.
std::string number(const char* format, int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Skips a field at `p`: its name, then anything up to and with the "]".
const char* skipField(const char* p) {
    // Without a closing "]" the field swallows the rest of the text.
    const char* close = std::strchr(p, ']');
    return close ? close + 1 : p + std::strlen(p);
}

// Expects `p` just after the field's "]" and moves it past a "#n", so that the number is not
// printed as text. A "#" with no digit after it is left alone.
std::string pageField(const char*& p) {
    int start = g_pageBase + 1;
    if (*p == '#' && std::isdigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        start = 0;
        // The bound keeps the number within nine digits, so it cannot overflow an int. Further
        // digits stay in the line as text: "#1234567890" starts from 123456789 and prints a "0"
        // after the number.
        while (std::isdigit(static_cast<unsigned char>(*p)) && start < 100000000)
            start = start * 10 + (*p++ - '0');
    }
    int n = std::max(1, g_pagesPerSheet);
    // Current pages count from 1. With 4 pages per sheet and a start of 1, the third sheet gives 4
    // * 2 + 1 = 9 and prints "9-12".
    int first = n * (PrnGetCurrentPage() - 1) + start;
    if (n == 1)
        return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(first + n - 1);
}

// The caller owns the font and must delete it.
HFONT headerFont(const PrsDevice* dev, const int32_t* resolution, double scale) {
    // The resolution is in pixels per metre; times 0.0254 it is per inch, and 10 / 72 inch is a 10
    // point letter. 23622 per metre is about 600 per inch and gives 83 pixels.
    double px = resolution[1] * 0.0254 * 10 / 72;
    if (dev->previewDrawing)
        px *= scale;
    const char* face = dev->headerFontName[0] ? dev->headerFontName : "Liberation Sans";
    // The negative height asks for the size of the characters themselves, not of the cell with its
    // internal leading.
    return CreateFontA(-std::max(1, int(px + 0.5)), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0,
                       0, 0, 0, face);
}

// Measures with the font now selected in the DC, so the header font must be selected first.
int textWidth(HDC dc, const char* s) {
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, s, int(std::strlen(s)), &size);
    return size.cx;
}

// Draws each line of the text on its own, so "|" starts again from the left part on every line.
void drawBlock(HDC dc, const PrnPresFields* pres, const char* text, const RECT& area, int top,
               int lineHeight) {
    std::string all = text;
    size_t at = 0;
    int y = top;
    // The "<=" lets text that ends in CR LF yield a last empty line, in step with lineCount.
    while (at <= all.size()) {
        size_t end = all.find("\r\n", at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        char* centre = nullptr;
        char* right = nullptr;
        char* left = PrnExpandHeaderLine(pres, line.c_str(), &centre, &right, PrnFileNameField,
                                         PrnDateField, PrnTimeField);
        if (left) {
            TextOutA(dc, area.left, y, left, int(std::strlen(left)));
            if (centre)
                TextOutA(dc, (area.left + area.right) / 2 - textWidth(dc, centre) / 2, y, centre,
                         int(std::strlen(centre)));
            if (right)
                TextOutA(dc, area.right - textWidth(dc, right), y, right, int(std::strlen(right)));
            // The centre and right parts lie inside this same block, so it is freed only after
            // they are drawn, and they are not freed themselves.
            delete[] left;
        }
        y += lineHeight;
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
}

// One more than the number of CR LF pairs, so empty text counts as one line. The footer's position
// depends on this matching what drawBlock draws.
int lineCount(const char* text) {
    int n = 1;
    for (const char* p = text; (p = std::strstr(p, "\r\n")); p += 2)
        ++n;
    return n;
}

} // namespace

const char* PrnFieldName(int field) {
    for (const Field& f : kFields)
        if (f.id == field)
            return f.name;
    return nullptr;
}

// Compares without regard to case and only up to the "]", so "[page]" and "[Page x]" both name the
// page field. Returns 0 when no name fits.
int PrnFieldFromText(const char* text) {
    if (!text)
        return 0;
    for (const Field& f : kFields) {
        // The name without its "]": what follows up to the "]" is free.
        size_t n = std::strlen(f.name) - 1;
        if (strncasecmp(text, f.name, n) == 0)
            return f.id;
    }
    return 0;
}

// Turns the editable form into the coded one: "[Page]|[File]" becomes "#|@". The "|" passes
// through, since both forms use it. Null input gives empty text.
void PrnEncodeHeaderText(char* out, int size, const char* in) {
    std::string coded;
    for (const char* p = in ? in : ""; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        // An escaped pair is copied whole, backslash included, before anything else is tested, so
        // that "\[" does not start a field.
        if (c == '\\' && p[1]) {
            coded += p[0];
            coded += p[1];
            p += 2;
        } else if (leadByte(c) && p[1]) {
            coded.append(p, 2);
            p += 2;
        } else if (c == '[' && PrnFieldFromText(p)) {
            int field = PrnFieldFromText(p);
            p = skipField(p);
            if (field == PRN_FIELD_PAGE) {
                coded += '#';
            } else if (field == PRN_FIELD_FILE) {
                coded += '@';
            }
            // Dates and times have no coded form.
        } else if (c == '\r') {
            coded += '~';
            // CR LF and a lone CR each become a single "~".
            p += p[1] == '\n' ? 2 : 1;
        } else if (c == '#' || c == '@' || c == '~') {
            // Literal characters of the coded form's own.
            coded += '\\';
            coded += char(c);
            ++p;
        } else {
            coded += char(c);
            ++p;
        }
    }
    putText(out, size, coded);
}

// The way back to the editable form: "#~@" becomes "[Page]", CR LF, "[File]". Escapes keep their
// backslash here; it is taken off only when PrnExpandHeaderLine builds the line.
void PrnDecodeHeaderText(char* out, int size, const char* in) {
    std::string text;
    for (const char* p = in ? in : ""; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' && p[1]) {
            text.append(p, 2);
            p += 2;
        } else if (leadByte(c) && p[1]) {
            text.append(p, 2);
            p += 2;
        } else if (c == '#') {
            text += PrnFieldName(PRN_FIELD_PAGE);
            ++p;
            // Further "#" signs straight after the page code stay as they are, so "##5" reads
            // "[Page]#5", the form that sets a starting number.
            while (*p == '#')
                text += *p++;
        } else if (c == '@') {
            text += PrnFieldName(PRN_FIELD_FILE);
            ++p;
        } else if (c == '~') {
            text += "\r\n";
            ++p;
        } else {
            text += char(c);
            ++p;
        }
    }
    putText(out, size, text);
}

// Codes 1 to 7 choose separator and order; any other code uses the international settings. For 7
// March 2024, code 3 gives "07/03/24", code 5 "03-07-24" and code 7 "24.03.07".
std::string PrnFormatDate(int code, int year, int month, int day) {
    if (code < 1 || code > 7) {
        char buf[64] = {};
        IntlFormatDate(year, month, day, buf);
        return buf;
    }
    int yy = year >= 2000 ? year - 2000 : year - 1900;
    char sep = kDateSeparators[(code - 1) / 3];
    std::string y = number(kNumberPadded, yy), m = number(kNumberPadded, month),
                d = number(kNumberPadded, day);
    std::string a, b, c;
    if (code == 1 || code == 4 || code == 7)
        a = y, b = m, c = d;
    else if (code == 2 || code == 5)
        a = m, b = d, c = y;
    else
        a = d, b = m, c = y;
    return a + sep + b + sep + c;
}

// Codes 1 and 2 use the 12-hour clock with a marker, 3 and 4 the 24-hour clock; odd codes pad the
// hour. At 15:05 code 1 gives "03:05 PM", at 9:05 code 4 gives "9:05". Other codes use the
// international settings.
std::string PrnFormatTime(int code, int hour, int minute) {
    if (code < 1 || code > 4) {
        char buf[64] = {};
        IntlFormatTime(hour, minute, buf);
        return buf;
    }
    const char* hourFormat = code % 2 ? kNumberPadded : kNumberPlain;
    std::string mm = number(kNumberPadded, minute);
    if (code >= 3)
        return number(hourFormat, hour) + kTimeSeparator + mm;
    bool afternoon = hour >= 12;
    // Only hours above 12 are reduced, so noon stays 12 although it counts as afternoon.
    int h = hour > 12 ? hour - 12 : hour;
    const char* pref = PrefGetString(afternoon ? PREF_PM_TEXT : PREF_AM_TEXT);
    // An unset or empty preference falls back to the built-in marker.
    std::string marker = pref && *pref ? pref : afternoon ? kAfternoon : kMorning;
    return number(hourFormat, h) + kTimeSeparator + mm + " " + marker;
}

// Both values are clamped here and hold until the next call, for every line expanded in between.
void PrnSetPageNumbering(int pagesPerSheet, int base) {
    g_pagesPerSheet = std::max(1, pagesPerSheet);
    g_pageBase = std::max(0, base);
}

// Works out the base that pageField adds 1 to: a print from page 5 gives 4, so its first page
// reads 5. The preview has base 0.
int PrnPageNumberBase(const PrsDevice* dev, int positionInList) {
    if (!dev || dev->previewDrawing)
        return 0;
    int fromRange = std::max(0, int(dev->firstPage) - 1);
    if (dev->printFormat >= 1 && dev->printFormat <= 3) {
        if (dev->numberFromOne)
            return 0;
        // Numbers follow the position in the list here: the third entry gives base 2 and starts at
        // 3.
        if (dev->numberingKind == 1)
            return std::max(0, positionInList - 1);
        return fromRange;
    }
    return dev->numberingKind == 1 ? 0 : fromRange;
}

// Keeps what follows the last slash or backslash, so both path styles work. Without a path the
// field is empty.
void PrnFileNameField(const PrnPresFields* pres, char* out, int size) {
    const char* path = pres && pres->filePath ? pres->filePath(pres->owner) : nullptr;
    std::string name = path ? path : "";
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    putText(out, size, name);
}

void PrnDateField(const PrnPresFields* pres, char* out, int size) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Without a device the code is 0, which PrnFormatDate hands to the international settings.
    int code = pres && pres->device ? pres->device->dateFormat : 0;
    putText(out, size, PrnFormatDate(code, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
}

void PrnTimeField(const PrnPresFields* pres, char* out, int size) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    int code = pres && pres->device ? pres->device->timeFormat : 0;
    putText(out, size, PrnFormatTime(code, tm.tm_hour, tm.tm_min));
}

// Splits one line into its three parts and fills in the fields. The result is the left part;
// centre and right point into the same block, which the caller frees once with delete[]. A null
// field procedure leaves its field empty.
char* PrnExpandHeaderLine(const PrnPresFields* pres, const char* line, char** centre, char** right,
                          PrnFieldProc fileName, PrnFieldProc date, PrnFieldProc time) {
    std::string parts[3];
    int part = 0;
    // The left part always exists. The others count only once a "|" was met, so the caller gets
    // null for a missing part and an empty string for an empty one.
    bool present[3] = {true, false, false};
    auto field = [&](PrnFieldProc proc) {
        if (!proc)
            return;
        char buf[512] = {};
        proc(pres, buf, sizeof buf);
        parts[part] += buf;
    };
    for (const char* p = line ? line : ""; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' && p[1]) {
            // This is where the backslash is dropped: "\|" prints a "|" and does not change the
            // part.
            parts[part] += p[1];
            p += 2;
        } else if (leadByte(c) && p[1]) {
            parts[part].append(p, 2);
            p += 2;
        } else if (c == '|') {
            // From the second "|" on, everything goes to the right part: "a|b|c|d" gives "a", "b"
            // and "cd".
            part = part == 0 ? 1 : 2;
            present[part] = true;
            ++p;
        } else if (int f = c == '[' ? PrnFieldFromText(p) : 0) {
            // The name is skipped first, so that pageField finds a "#n" directly at `p`.
            p = skipField(p);
            if (f == PRN_FIELD_PAGE)
                parts[part] += pageField(p);
            else
                field(f == PRN_FIELD_FILE ? fileName : f == PRN_FIELD_DATE ? date : time);
        } else {
            parts[part] += char(c);
            ++p;
        }
    }
    // Sized by what the fields really gave.
    size_t total = parts[0].size() + parts[1].size() + parts[2].size() + 3;
    // The zeroed block supplies the three terminators. Parts "ab", "" and "c" take 6 bytes and
    // start at 0, 3 and 4.
    char* out = new char[total]();
    char* at = out;
    char* starts[3];
    for (int i = 0; i < 3; ++i) {
        starts[i] = at;
        std::memcpy(at, parts[i].data(), parts[i].size());
        at += parts[i].size() + 1;
    }
    if (centre)
        *centre = present[1] ? starts[1] : nullptr;
    if (right)
        *right = present[2] ? starts[2] : nullptr;
    return out;
}

// Draws header and footer into `area`, given in device pixels, and takes the height of their lines
// off `remaining` if that is given. With both texts empty it changes nothing.
void PrnDrawHeaderFooter(int positionInList, const PrnPresFields* pres, HDC dc,
                         const int32_t* resolution, const RECT* area, RECT* remaining,
                         int pagesPerSheet, double scale) {
    const PrsDevice* dev = pres ? pres->device : nullptr;
    if (!dev || !dc || !area || (!dev->header[0] && !dev->footer[0]))
        return;
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    // Must come before the drawing, because the page fields read these values as each line is
    // expanded.
    PrnSetPageNumbering(pagesPerSheet, PrnPageNumberBase(dev, positionInList));
    HFONT font = headerFont(dev, resolution, scale);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    SetTextColor(dc, RGB(0, 0, 0));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    int lineHeight = tm.tmAscent + tm.tmDescent;
    if (dev->header[0]) {
        int d = lineHeight * lineCount(dev->header);
        drawBlock(dc, pres, dev->header, *area, area->top + 2 * tm.tmAscent, lineHeight);
        if (remaining)
            remaining->top += d;
    }
    if (dev->footer[0]) {
        int d = lineHeight * lineCount(dev->footer);
        // Placed by its full height, so the last line ends at the bottom: two lines of 12 pixels
        // in an area ending at 800 start at 776.
        drawBlock(dc, pres, dev->footer, *area, area->bottom - d, lineHeight);
        if (remaining)
            remaining->bottom -= d;
    }
    // Restoring selects the old font again; the header font may be deleted only after that.
    RestoreDC(dc, saved);
    DeleteObject(font);
}

void PrnDrawPreviewPage(int positionInList, const PrnPresFields* pres, HDC dc, int,
                        const RECT* target) {
    PrsDevice* dev = pres ? pres->device : nullptr;
    if (!dev || !dc || !target || target->bottom <= target->top)
        return;
    // While this is set, headerFont scales its size and PrnPageNumberBase returns 0. It is cleared
    // on the last line, so a return added in between must clear it too.
    dev->previewDrawing = 1;
    int32_t pageSize[2], bands[4], res[2], devicePage[4];
    PrnGetDeviceMetrics(dev->dc, pageSize, bands, res, devicePage);
    int hpx = PrnGetDeviceCaps(dev->dc, HORZRES), vpx = PrnGetDeviceCaps(dev->dc, VERTRES);
    double perX = res[0] / 10000.0, perY = res[1] / 10000.0; // pixels per 0.1 mm
    // The paper around the printable area, in device pixels.
    double paperL = -bands[0] * perX, paperT = -bands[1] * perY;
    double paperB = vpx + bands[3] * perY;
    // Taken from the heights alone and used for x as well, so the target should have the paper's
    // proportions. The lower bound of 1 avoids a division by zero.
    double scale = double(target->bottom - target->top) / std::max(1.0, paperB - paperT);
    auto mapX = [&](double x) { return LONG(target->left + (x - paperL) * scale + 0.5); };
    auto mapY = [&](double y) { return LONG(target->top + (y - paperT) * scale + 0.5); };
    // Text keeps 3/8 inch from the paper's left and right edges.
    constexpr double kEdge = 95.25;
    // A band narrower than the edge moves the text in by the difference: 60 at 2 pixels per tenth
    // gives 35.25 * 2 = 70.5 pixels. A wider band leaves it at the printable edge.
    double textL = bands[0] < kEdge ? (kEdge - bands[0]) * perX : 0;
    double textR = bands[2] < kEdge ? hpx - (kEdge - bands[2]) * perX : hpx;
    RECT area{mapX(textL), mapY(0), mapX(textR), mapY(vpx)};
    RECT remaining = area;
    int32_t scaledRes[2] = {res[0], res[1]};
    PrnDrawHeaderFooter(positionInList, pres, dc, scaledRes, &area, &remaining, 1, scale);

    int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    HPEN bandPen = CreatePen(PS_NULL, 1, RGB(192, 192, 192));
    HBRUSH bandBrush = CreateSolidBrush(RGB(192, 192, 192));
    SelectObject(dc, bandPen);
    SelectObject(dc, bandBrush);
    LONG l = mapX(0), t = mapY(0), r = mapX(hpx), b = mapY(vpx);
    // The left and right bands run the full height, and the top and bottom ones fit between them,
    // so none overlap.
    RECT bandRects[4] = {{target->left, target->top, l, target->bottom},
                         {l, target->top, r, t},
                         {r, target->top, target->right, target->bottom},
                         {l, b, r, target->bottom}};
    // With a null pen Rectangle fills one pixel less to the right and below, which the added 1
    // makes up for. Empty bands are skipped, or that 1 would still paint a strip.
    for (const RECT& band : bandRects)
        if (band.right > band.left && band.bottom > band.top)
            Rectangle(dc, band.left, band.top, band.right + 1, band.bottom + 1);
    HPEN outline = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    SelectObject(dc, outline);
    // The null brush keeps the outline from painting over the page drawn inside it.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, target->left, target->top, target->right, target->bottom);
    HBRUSH shadow = CreateSolidBrush(RGB(96, 96, 96));
    // The shadow lies outside the target, 8 pixels to the right and below, so the caller must
    // leave room for it.
    RECT right{target->right, target->top + 8, target->right + 8, target->bottom + 8};
    RECT below{target->left + 8, target->bottom, target->right + 8, target->bottom + 8};
    FillRect(dc, &right, shadow);
    FillRect(dc, &below, shadow);
    // Deselects the pens and brushes, which must happen before they are deleted.
    RestoreDC(dc, saved);
    for (HGDIOBJ o : {HGDIOBJ(bandPen), HGDIOBJ(bandBrush), HGDIOBJ(outline), HGDIOBJ(shadow)})
        DeleteObject(o);
    dev->previewDrawing = 0;
}
