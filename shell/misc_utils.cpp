// Miscellaneous utilities.
//
// Time and date texts follow the international preferences; the format
// strings of string table 2 come from the resource library and are filled
// by substitution, never handed to printf.
#include "shell/misc_utils.h"

#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/path_utils.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"
#include "shell/string_utils.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <strings.h>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfDegree = 0.00872664626;

// Fills the first "%d"-style field of a resource format (flags "0" and a
// width honoured) with the number; the rest of the text is copied as is.
std::string fillNumber(const char* format, int value) {
    std::string out;
    bool done = false;
    for (const char* p = format; *p; ++p) {
        if (!done && *p == '%') {
            const char* q = p + 1;
            bool zero = false;
            if (*q == '0') {
                zero = true;
                ++q;
            }
            int width = 0;
            while (*q >= '0' && *q <= '9')
                width = width * 10 + (*q++ - '0');
            if (*q == '.') { // a precision acts like zero padding for integers
                ++q;
                int precision = 0;
                while (*q >= '0' && *q <= '9')
                    precision = precision * 10 + (*q++ - '0');
                if (precision > width)
                    width = precision;
                zero = true;
            }
            if (*q == 'd' || *q == 'i' || *q == 'u') {
                char num[32];
                snprintf(num, sizeof num, zero ? "%0*d" : "%*d", width > 20 ? 20 : width, value);
                out += num;
                p = q;
                done = true;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

} // namespace

int AppExtendPath() {
    char root[PREF_PATH_SIZE];
    PathComponentDir("", root);
    if (root[0] == '\0')
        return 0;
    char current[4096];
    DWORD n = GetEnvironmentVariableA("PATH", current, sizeof current);
    if (n == 0 || n >= sizeof current)
        return 0;
    // This system separates PATH entries with ':'.
    std::string extended = std::string(current) + ":" + root;
    return SetEnvironmentVariableA("PATH", extended.c_str()) ? 1 : 0;
}

void PathAbbreviate(const char* path, char* out, int maximum) {
    int q = maximum / 4;
    if (int(strlen(path)) < maximum) {
        StrCopyN(out, path, PATH_MAX_CHARS);
        return;
    }
    char dirBuf[256], fileBuf[256];
    PathSplit(path, dirBuf, fileBuf);
    std::string d = dirBuf, f = fileBuf;
    if (int(d.size()) > q) {
        auto lastSep = [&] { return d.find_last_of("\\/"); };
        if (lastSep() == std::string::npos) {
            d.resize(size_t(std::max(q - 4, 0)));
            d += "...\\";
        } else {
            bool cut = false;
            while (int(d.size()) > q) {
                size_t at = lastSep();
                if (at == std::string::npos) {
                    d.resize(size_t(std::max(q - 5, 0)));
                    cut = true;
                    break;
                }
                d.resize(at);
            }
            (void)cut;
            d += "\\...\\";
        }
    }
    if (int(d.size() + f.size()) > maximum) {
        int keep = maximum - int(d.size()) - 3;
        f.resize(size_t(std::max(keep, 0)));
        f += "...";
    }
    std::string r = d;
    if (!r.empty() && r.back() != '\\' && r.back() != '/')
        r += '\\';
    r += f;
    StrCopyN(out, r.c_str(), PATH_MAX_CHARS);
}

HMODULE AppLoadLibraryFallback(const char* path) {
    HMODULE m = LoadLibraryA(path);
    UtilMaskFPExceptions();
    if (m != nullptr)
        return m;
    const char* name = PathFindFileName(path);
    if (name == nullptr)
        return nullptr;
    char program[256] = "", dir[256];
    GetModuleFileNameA(nullptr, program, 255);
    PathSplitDirFile(program, dir, nullptr);
    PathAppend(dir, name);
    if (strcasecmp(dir, path) != 0) {
        m = LoadLibraryA(dir);
        UtilMaskFPExceptions();
    }
    return m;
}

HMODULE AppLoadLibraryOrWarn(const char* path) {
    HMODULE m = AppLoadLibraryFallback(path);
    if (m == nullptr) {
        std::string text = std::string("Can't Load Library - ") + (path ? path : "");
        DbgShowBox(AppMainWindow(), text.c_str(), "", MB_OK);
    }
    return m;
}

int UIReplaceControl(HWND dialog, int id, const char* className) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return 0;
    RECT r;
    GetWindowRect(control, &r);
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (h <= 3)
        h = w / 3;
    POINT corner = {r.left, r.top};
    ScreenToClient(dialog, &corner);
    HWND parent = GetParent(control);
    HWND before = GetWindow(control, GW_HWNDPREV);
    DWORD style = DWORD(GetWindowLongPtrA(control, GWL_STYLE));
    HINSTANCE instance = GetModuleHandleA(nullptr);
    DestroyWindow(control);
    HWND created = CreateWindowExA(0, className, "", style, corner.x, corner.y, w, h, parent,
                                   reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
    if (created == nullptr)
        return 0;
    SetWindowPos(created, before, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    return 1;
}

void* UtilMemFill(void* block, BYTE value, DWORD count) {
    BYTE* p = static_cast<BYTE*>(block);
    while (count > 0) {
        DWORD piece = count < 65535 ? count : 65535;
        memset(p, value, piece);
        p += piece;
        count -= piece;
    }
    return block;
}

LONG UtilChecksum(const void* block, DWORD count) {
    const BYTE* p = static_cast<const BYTE*>(block);
    LONG sum = 0;
    while (count > 0) {
        WORD piece = WORD(count < 65535 ? count : 65535);
        sum += UtilByteSum(p, piece);
        p += piece;
        count -= piece;
    }
    return sum;
}

DWORD UtilMemCopy(const void* source, void* destination, LONG count) {
    const BYTE* s = static_cast<const BYTE*>(source);
    BYTE* d = static_cast<BYTE*>(destination);
    DWORD piece = 0;
    while (count > 0) {
        piece = DWORD(count < 2048 ? count : 2048);
        memmove(d, s, piece);
        s += piece;
        d += piece;
        count -= LONG(piece);
    }
    return piece;
}

DWORD UtilMemCopyToBuf(const void* source, void* destination, LONG count) {
    return UtilMemCopy(source, destination, count);
}

DWORD UtilMemCopyBits(const void* source, void* destination, LONG count) {
    return UtilMemCopy(source, destination, count);
}

void IntlFormatDate(int year, int month, int day, char* out) {
    int yy = year >= 2000 ? year - 2000 : year - 1900;
    char sep = PrefGetChar(PREF_DATE_SEPARATOR);
    int a, b, c;
    switch (PrefGetShort(PREF_DATE_ORDER)) {
    case 0: a = month, b = day, c = yy; break;
    case 1: a = day, b = month, c = yy; break;
    case 2: a = yy, b = month, c = day; break;
    default: return;
    }
    sprintf(out, "%02d%c%02d%c%02d", a, sep, b, sep, c);
}

void IntlFormatTime(int hour, int minute, char* out) {
    bool leadingZero = PrefGetShort(PREF_HOUR_LEADING_ZERO) != 0;
    const char* format = ErrGetTableStr(2, leadingZero ? 131 : 132);
    if (format[0] == '\0')
        format = leadingZero ? "%02d" : "%d";
    char sep = PrefGetChar(PREF_TIME_SEPARATOR);
    switch (PrefGetShort(PREF_CLOCK_24)) {
    case 0: {
        const char* suffix = PrefGetString(hour > 11 ? PREF_PM_TEXT : PREF_AM_TEXT);
        int h = hour == 12 ? 12 : hour % 12;
        std::string hourText = fillNumber(format, h);
        snprintf(out, 64, "%s%c%02d %s", hourText.c_str(), sep, minute, suffix ? suffix : "");
        break;
    }
    case 1: {
        std::string hourText = fillNumber(format, hour);
        snprintf(out, 64, "%s%c%02d", hourText.c_str(), sep, minute);
        break;
    }
    default: break;
    }
}

void IntlFormatDuration(DWORD seconds, char* out) {
    char sep = PrefGetChar(PREF_TIME_SEPARATOR);
    DWORD h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h == 0)
        sprintf(out, "%u%c%02u", unsigned(seconds / 60), sep, unsigned(s));
    else
        sprintf(out, "%u%c%02u%c%02u", unsigned(h), sep, unsigned(m), sep, unsigned(s));
}

void UIGetDefaultLogFont(LOGFONTA* font) {
    memset(font, 0, sizeof *font);
    HMODULE resources = ErrResourceModule();
    char text[32] = "";
    LONG baseY = g_uiMetrics.dialogBaseY;
    if (LoadStringA(resources, 9168, text, sizeof text) > 0)
        font->lfHeight = LONG(StrToInt(text) * baseY / 64);
    else
        font->lfHeight = baseY * 13 / 16;
    font->lfWeight = 400;
    switch (IntlGetLanguageId()) {
    case 30:
        font->lfCharSet = 128;
        LoadStringA(resources, 8957, font->lfFaceName, 32);
        break;
    case 31: font->lfCharSet = 136; break;
    case 32: font->lfCharSet = 134; break;
    case 33: font->lfCharSet = 129; break;
    default: StrCopyN(font->lfFaceName, "Helvetica", 31); break;
    }
}

HFONT UICreateDefaultFont() {
    LOGFONTA font;
    UIGetDefaultLogFont(&font);
    return CreateFontIndirectA(&font);
}

HFONT UICreateBoldDefaultFont() {
    LOGFONTA font;
    UIGetDefaultLogFont(&font);
    font.lfWeight = 700;
    return CreateFontIndirectA(&font);
}

double GeoNormalizeAngle(double angle) {
    double a = std::fmod(angle, 2 * kPi);
    if (a < 0)
        a += 2 * kPi;
    return a >= 2 * kPi ? 0 : a;
}

int GeoVectorAngle(POINT v, double* angle) {
    if (v.x == 0 && v.y == 0)
        return 0;
    *angle = GeoNormalizeAngle(std::atan2(double(v.y), double(v.x)));
    return 1;
}

double GeoMidAngle(double a, double b) {
    return GeoNormalizeAngle(a + GeoNormalizeAngle(b - a) / 2);
}

void GeoPolarPoint(POINT c, double angle, LONG radius, POINT* out) {
    out->x = c.x + LONG(std::trunc(radius * std::cos(angle)));
    out->y = c.y + LONG(std::trunc(radius * std::sin(angle)));
}

void GeoArcToBezier(double a, double s, LONG r, POINT c, POINT* out) {
    double half = s / 2;
    double d = double(r) - std::trunc(r * std::cos(half));
    double sh = std::sin(half);
    double h = sh != 0 ? std::trunc(d / sh) : 0;
    LONG l = LONG(std::trunc(h * 4 / 3));
    GeoPolarPoint(c, a + s, r, &out[0]);
    GeoPolarPoint(c, a, r, &out[3]);
    GeoPolarPoint(out[0], a + s - kPi / 2, l, &out[1]);
    GeoPolarPoint(out[3], a + kPi / 2, l, &out[2]);
}

int GeoArcBezierPts(double start, double sweep, SHORT radius, POINT centre, POINT* out) {
    GeoArcToBezier(start, sweep, radius, centre, out);
    return 1;
}

int GeoEllipseArcToBezier(POINT c, SHORT rx, SHORT ry, double startAngle, double sweepAngle,
                          POINT* out) {
    if (std::fabs(sweepAngle) <= kHalfDegree || rx == 0 || !std::isfinite(startAngle) ||
        !std::isfinite(sweepAngle))
        return 0;
    double start = GeoWrapAngleSnap(startAngle);
    double m = GeoWrapAngle(sweepAngle);
    struct Piece {
        double start, sweep;
    } pieces[4];
    int count = 0;
    if (start + m > 3 * kPi + kHalfDegree) {
        pieces[count++] = {kPi, start + m - 3 * kPi};
        m -= pieces[count - 1].sweep;
    }
    if (start + m > 2 * kPi + kHalfDegree) {
        pieces[count++] = {0, start + m - 2 * kPi};
        m -= pieces[count - 1].sweep;
    }
    if (start < kPi && start + m > kPi + kHalfDegree) {
        pieces[count++] = {kPi, start + m - kPi};
        m -= pieces[count - 1].sweep;
    }
    if (m > 0)
        pieces[count++] = {start, m};
    if (count == 0)
        return 0;
    POINT* at = out;
    for (int i = 0; i < count; ++i) {
        GeoArcBezierPts(pieces[i].start, pieces[i].sweep, rx, c, at);
        for (int k = 0; k < 4; ++k)
            at[k].y = LONG(SHORT(LONG(c.y + int64_t(at[k].y - c.y) * ry / rx)));
        if (i + 1 < count)
            at += 3;
    }
    return 4 + 3 * (count - 1);
}
