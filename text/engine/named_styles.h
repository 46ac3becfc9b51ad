// Named paragraph styles of one story and the style-sheet text.
//
// A story's sheet holds a built-in default style (no name, always first) and
// named styles in the order made. Every style names a shared attribute set
// and holds one reference on it; changing a style replaces its set and tells
// every attribute range that uses it.
//
// Style-sheet text, 16-bit units:
//   0-5  total length in units, header included, six zero-padded digits
//   6    check digit: the sum of the six digits modulo 10
//   7-   one record per style, default first: "{name=" name items "}"
// The items are "," and an attribute item for every attribute (default
// style) or for those that differ from the default style (named styles);
// while shared sets are being numbered for writing, a single ",r=" and the
// set's number instead.
//
// A sheet outlives the attribute ranges of its story: its styles, the
// default style included, are named by those ranges.
#pragma once

#include "attribute_sets.h"
#include "attribute_text_form.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TEAttrRange;
class TEStyleSheet;

struct TEStyle {
    TEStyle* next = nullptr;
    TEStyleSheet* sheet = nullptr;
    TEAttrRange* ranges = nullptr; // ranges using the style, newest first
    bool named = false;            // the default style has no name
    std::u16string name;
    TEAttrNode* set = nullptr;
};

// Error codes the engine reports to its host.
enum TEErrorCode : int32_t {
    kTEErrorMemory = 1,
    kTEErrorStyleSheet = 2,
    kTEErrorNumbering = 3,
};

// The numbering of shared sets while a presentation is written or read.
struct TESetNumbering {
    bool writing = false;
    bool reading = false;
    std::vector<TEAttrNode*> index;
};

// What a sheet needs from its environment.
struct TEStyleEnv {
    TESharedSets* sets = nullptr;
    TEAttrNode* defaultSet = nullptr; // the environment's default attributes
    TEColorMaps maps;
    TESetNumbering* numbering = nullptr; // may be null: never numbering
    std::function<void(int32_t)> onError;
};

constexpr size_t kTEStyleNameMax = 50;

class TEStyleSheet {
public:
    explicit TEStyleSheet(const TEStyleEnv& env);
    ~TEStyleSheet();
    TEStyleSheet(const TEStyleSheet&) = delete;
    TEStyleSheet& operator=(const TEStyleSheet&) = delete;

    TEStyle* Default() { return &m_default; }
    const TEStyleEnv& Env() const { return m_env; }

    // A new named style on `base` (the default style when null).
    TEStyle* Make(std::u16string_view name, TEStyle* base);
    // The style of that name, made on `base` when missing (TEDefineStyle).
    TEStyle* Define(std::u16string_view name, TEStyle* base);
    // Exact comparison; an empty name is the default style (TEFindStyle).
    TEStyle* Find(std::u16string_view name);
    // Named styles only. Ranges still using it move to the default style.
    void Delete(TEStyle* style);

    void GetAttrs(TEStyle* style, TEAttrList& list);
    intptr_t GetAttr(TEStyle* style, int n);
    void SetAttrs(TEStyle* style, const TEAttrList& list);
    // One attribute; the slot carries the value itself (strings: the address).
    void SetAttr(TEStyle* style, intptr_t value, int n);
    void Rebase(TEStyle* style, TEStyle* other);

    size_t TextLength();
    std::u16string Write();
    // Reads style-sheet text; a fault reports kTEErrorStyleSheet and ends the
    // reading, keeping the styles read before it.
    bool Read(std::u16string_view text);
    void CopyFrom(TEStyleSheet& source);

private:
    void TakeSet(TEStyle* style, TEAttrNode* node); // node already referenced
    void NotifyRanges(TEStyle* style);
    void WriteItems(TEStyle* style, std::u16string& out);
    void ReadAttrs(TEStyle* style, std::u16string_view text);
    TEAttrNode* LookupNumbered(int32_t n);
    void Report(int32_t code);
    void Free(TEStyle* style);

    TEStyleEnv m_env;
    TEStyle m_default;
};

inline TEStyle* TENextStyle(const TEStyle* style) {
    return style ? style->next : nullptr;
}
