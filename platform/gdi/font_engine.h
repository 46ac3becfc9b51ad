// The font engine: faces found through fontconfig, opened with FreeType and
// kept per device size, with their metrics, advances, kerning and rendered
// glyphs cached.
//
// Rounding rule: every metric is measured unhinted (FT_LOAD_NO_HINTING,
// linear advances) at the device em size as a real number and rounded once
// to whole device pixels, half away from zero. A character's advance is
// its own rounded value, and pens move by those whole pixels, so a run's
// extent is exactly the sum of its characters' widths (plus the DC's
// character extra); kerning pairs are reported, never applied implicitly.
// The same face at the same device size measures the same on every DC.
//
// Everything here runs under fontLock(): FreeType faces are not
// thread-safe, and the caches are shared by all DCs.
#pragma once

#include "platform/win32/gdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::gdi {

std::recursive_mutex& fontLock();

// How bytes of a symbol font map to characters.
enum class SymbolMap : uint8_t { None, Symbol, Wingdings };

// The face chosen for a request: the file fontconfig found, and what the
// request asked for that the file lacks (drawn synthetically).
struct FaceChoice {
    std::string file;
    int index = 0;
    std::string family;     // the face name reported for the request
    std::string realFamily; // the family of the file
    bool synthBold = false;
    bool synthItalic = false;
    BYTE pitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    BYTE charSet = ANSI_CHARSET;
    SymbolMap symbols = SymbolMap::None;
    bool valid() const { return !file.empty(); }
};

// Resolves a face name, weight, italic flag and pitch-and-family: known old
// faces through the substitute table, other names through fontconfig, a
// missing face by pitch and family. Cached.
FaceChoice chooseFace(std::string_view face, int weight, bool italic, BYTE pitchAndFamily,
                      BYTE charSet);

// The installed face a substitute name stands for ("Helv" -> "Liberation
// Sans"), or empty when the name is not one of the substitutes.
std::string substituteFace(std::string_view face);

// Faces that enumeration reports: installed scalable families plus the
// substitute names whose target is installed, sorted by name.
struct FamilyEntry {
    std::string name;
    BYTE pitchAndFamily;
    BYTE charSet;
    bool hasBold;
    bool hasItalic;
};
const std::vector<FamilyEntry>& enumerableFamilies();

// Device-pixel metrics of one face at one size.
struct DeviceMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int underlinePosition = 0; // below the baseline, positive down
    int underlineThickness = 1;
    int strikeoutPosition = 0; // above the baseline
    int strikeoutThickness = 1;
};

struct GlyphImage {
    int left = 0; // from the pen position to the first column
    int top = 0;  // from the baseline up to the first row
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage; // width x height, 0..255
};

// One face at one device em size and horizontal scale. Characters the face
// lacks are measured and drawn with a fallback face at the same size.
class FontInstance {
public:
    // Takes ownership of `face`, opened from `file`, which it keeps alive.
    FontInstance(void* face, std::shared_ptr<const std::vector<uint8_t>> file,
                 const FaceChoice& choice, double ppem, double xScale);
    ~FontInstance();
    FontInstance(const FontInstance&) = delete;
    FontInstance& operator=(const FontInstance&) = delete;

    const FaceChoice& choice() const { return m_choice; }
    const DeviceMetrics& metrics() const { return m_metrics; }
    double ppem() const { return m_ppem; }
    bool fixedPitch() const;

    // Whole device pixels, x scale applied.
    int advance(char32_t ch);
    // a + b + c == advance(ch); b is the ink width (at least 1).
    void abc(char32_t ch, int& a, int& b, int& c);
    // Device pixels (rounded) of the pair; 0 without a pair.
    int kerning(char32_t first, char32_t second);
    bool hasKerning() const;

    // The glyph rotated by `angle` tenths of a degree counter-clockwise on
    // the device; aliased glyphs have coverage 0 or 255 only. The pointer
    // stays valid until the next call.
    const GlyphImage* glyph(char32_t ch, int angle, bool aliased);
    // Glyph images made so far (each stays cached with the instance).
    size_t cachedGlyphs() const { return m_glyphs.size(); }

    // The instance that draws `ch`: this one, or at the same size a face
    // fontconfig finds for a character this face lacks (null: none has it).
    FontInstance* drawing(char32_t ch);

private:
    unsigned glyphIndex(char32_t ch);
    std::unordered_map<std::string, std::shared_ptr<FontInstance>> m_fallbacks;
    void* m_face; // FT_Face
    std::shared_ptr<const std::vector<uint8_t>> m_file;
    FaceChoice m_choice;
    double m_ppem;
    double m_xScale;
    DeviceMetrics m_metrics;
    int m_asciiAdvance[128];
    std::unordered_map<char32_t, int> m_advances;
    std::unordered_map<uint64_t, std::unique_ptr<GlyphImage>> m_glyphs;
};

// The shared instance of a face at a device size (em pixels, 1/64 steps,
// clamped to 1..4000).
std::shared_ptr<FontInstance> fontInstance(const FaceChoice& choice, double ppem, double xScale);

// The em size for a LOGFONT height already in device pixels: negative is
// the character height (em), positive the cell height, 0 a default.
double emSizeForHeight(const FaceChoice& choice, double deviceHeight, int dpiY);

// The face's natural average character width per em pixel (for lfWidth).
double averageWidthPerEm(const FaceChoice& choice);

} // namespace platform::gdi
