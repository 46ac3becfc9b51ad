// The engine's environment, contexts, text objects and stories.
//
// An environment (one per presentation) holds the platform binding, the
// host's callbacks, the shared attribute sets and the scratch buffers; a
// context (one per page) holds the page's text objects; a text object (one
// per text block) owns a story (text, named styles, tracked positions) and
// a frame. Records are allocated from the platform heap or the context's
// heap; a failed allocation reports code 1 to the error callback and
// answers null, never an exception across this interface.
//
// The current environment, context and story are engine-wide and set by
// the interface entries (TEEntryScope) for the time of one call.
#pragma once

#include "attribute_ranges.h"
#include "attribute_sets.h"
#include "attribute_text_form.h"
#include "engine_platform.h"
#include "named_styles.h"
#include "text_frames.h"
#include "text_store.h"

#include <cstdint>
#include <string_view>

struct TEContext;
struct TEText;
struct TEStory;
class TELine;

using TEErrorProc = void (*)(int32_t code);

struct TEContextLinks {
    TEContextLinks* prev = nullptr;
    TEContextLinks* next = nullptr;
};

struct TETextLinks {
    TETextLinks* prev = nullptr;
    TETextLinks* next = nullptr;
};

struct TEScratch {
    void* block = nullptr;
    uint32_t capacity = 0;
};

struct TEMetricsCache {
    bool valid = false;
    uint8_t defaultChar = 32;
    int16_t width = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
};

struct TEEnv {
    TEColorMaps maps;
    TEPlatformInfo* platform = nullptr;
    TEErrorProc onError = nullptr;
    TERedrawProc redraw = nullptr;
    intptr_t hostValue = 0;
    TEEraseProc erase = nullptr;
    bool eraseRestoresScreen = false; // `erase` copies back what the port's screen DC shows
    void* entryMark = nullptr; // the running interface entry's saved-environment slot
    TEContextLinks contexts;   // circular, head here
    TEContext* currentContext = nullptr;
    TEStory* currentStory = nullptr;
    int32_t switches[kTEAttrCount] = {};
    TESharedSets sets;
    TEAttrNode* defaultSet = nullptr;
    TESetNumbering numbering;
    TEMetricsCache metrics;
    TEOffscreen* offscreen = nullptr;
    uint16_t lengthReserve = 19;
    TEScratch scratch[4];
};

struct TESetRef {
    TESetRef* prev = nullptr;
    TESetRef* next = nullptr;
    TEAttrNode* set = nullptr;
    uint16_t count = 0;
};

struct TEContext : TEContextLinks {
    TEEnv* env = nullptr;
    MMHeap* heapHolder = nullptr;
    TETextLinks texts; // circular, head here
    TESetRef setRefs;  // circular, head here
};

struct TEStory {
    TEStory(TEContext* context, TEText* owner, const TEStyleEnv& styleEnv);
    TEContext* context;
    TEText* owner;
    TEStyleSheet sheet; // holds the default style, which heads the named ones
    TEStoryText text;
};

// The paragraph-drag state the editing operations keep.
struct TEDragState {
    TELine* first = nullptr;
    TELine* last = nullptr;
    bool lineShown = false;
    bool dropValid = false;
    int16_t top = 0, bottom = 0;
    POINT point{0, 0};
    int16_t side = 0;
};

inline constexpr uint8_t kTETextLayoutValid = 1;
inline constexpr uint8_t kTETextActive = 2;

struct TEText : TETextLinks {
    intptr_t owner = 0;
    TEStory* story = nullptr;
    int16_t minWidth = 0; // 0: the frame's width follows the text
    int16_t angle = 0;
    void* pathText = nullptr;
    int32_t hostLong = 0;
    int32_t switches[kTEAttrCount] = {};
    TESpan selection; // an empty selection at the start until moved
    TESpan* highlight = nullptr;
    TEAttrValueList* typing = nullptr;
    TEFrame frame;
    int32_t lastOp = 0;
    uint8_t flags = 0;
    TEDragState drag;
    int16_t layoutWord = 1;
    int32_t hostValue = 0;
    int16_t hostWord = 0;
    int32_t wordWrap = 0;
    uint16_t leadByte = 0;
};

// ---- The current environment ----------------------------------------------

extern TEEnv* gTECurrentEnv;

// Makes an environment current for one interface entry and restores the
// one before on every way out.
class TEEntryScope {
public:
    explicit TEEntryScope(TEEnv* env);
    ~TEEntryScope();
    TEEntryScope(const TEEntryScope&) = delete;
    TEEntryScope& operator=(const TEEntryScope&) = delete;

private:
    TEEnv* m_saved;
    TEEnv* m_env;
    // What a nested entry on the same environment gives back on exit.
    void* m_mark = nullptr;
    TEContext* m_context = nullptr;
    TEStory* m_story = nullptr;
    int32_t m_switches[kTEAttrCount] = {};
};

// Makes a text object's story and context current and loads its switches.
void TEEnterText(TEEnv& env, TEText& text);

// ---- Creation and destruction ---------------------------------------------

TEEnv* TECreateEnv(const TEPlatformInfo& info, TEErrorProc onError);
void TEDestroyEnv(TEEnv* env);
TEContext* TECreateContext(TEEnv* env, MMHeap* heap);
void TEDestroyContext(TEContext* context, int flags);
// Plain text: "\r" (or "\n") ends a paragraph, "\v" breaks a line, "\t" is
// a tab. (The markup reader takes this place once it exists.)
TEText* TECreateText(TEContext* context, const char16_t* text, uint32_t count, intptr_t owner);
void TEDestroyText(TEText* text);
TEStyleEnv TEEnvStyleEnv(TEEnv& env);
// Inserts plain text (breaks as for TECreateText) at a position.
void TEStoryInsertPlain(TEStoryText& story, TEPos at, std::u16string_view text);

// ---- Allocation -------------------------------------------------------------

void* TEEnvAlloc(TEEnv& env, uint16_t size);
void* TEContextAlloc(TEEnv& env, uint16_t size);
// Placement helpers over the two allocators; null after a reported failure.
template <typename T, typename... Args> T* TEEnvNew(TEEnv& env, Args&&... args) {
    void* block = TEEnvAlloc(env, static_cast<uint16_t>(sizeof(T)));
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
template <typename T> void TEFreeRecord(T* record) {
    if (record) {
        record->~T();
        TEHeapFree(record);
    }
}
void* TEGetScratch(TEEnv& env, int slot, uint32_t size);
void TEReportError(TEEnv& env, int32_t code);

// ---- Shared attribute sets --------------------------------------------------

TEAttrNode* TEFindOrAddSet(TEEnv& env, const TEAttrSet& set);
void TEContextRefSet(TEContext& context, TEAttrNode* set);
void TEContextReleaseSet(TEContext& context, TEAttrNode* set);
TEAttrNode* TEContextReplaceSet(TEContext& context, TEAttrNode* old, const TEAttrSet& values);

uint16_t TEBeginAttrSetWrite(TEEnv* env);
uint32_t TEGetAttrSetTextLength(TEEnv* env, uint16_t n);
// Writes the set's text in the native code page, terminated and cut to
// `size` bytes; returns the bytes written, 0 on misuse.
uint32_t TEGetAttrSetTextMb(TEEnv* env, uint16_t n, char* buffer, uint32_t size);
void TEEndAttrSetWrite(TEEnv* env);
int TEBeginAttrSetRead(TEEnv* env, uint16_t count);
int TESetAttrSetTextMb(TEEnv* env, uint16_t n, uint32_t size, const char* text);
void TEEndAttrSetRead(TEEnv* env);
// Set n of the numbering in progress (the style sheets' ",r=" items).
TEAttrNode* TELookupAttrSet(TEEnv& env, int32_t n);

// ---- Colour maps, metrics and fonts -----------------------------------------

void TESetColorMap(TEEnv* env, const uint16_t* map);
void TESetColorMap2(TEEnv* env, const uint16_t* map);
int32_t TEMapColor(TEEnv& env, int32_t index, int which);
int32_t TEMapColorIn(TEEnv& env, int32_t index);

const TEMetricsCache& TEEnvMetrics(TEEnv& env);
void TEEnvInvalidateMetrics(TEEnv& env);
// Selects the font of a range's attributes; 1 when selected.
int TEFontSelect(TEEnv& env, const TERangeAttrs& attrs);
// The effective attributes of a range under the environment's switches.
TEAttrSet TEEnvEffective(TEEnv& env, const TERangeAttrs& attrs);
