// Environments, contexts, text objects and stories; the two allocators; the
// numbering of shared attribute sets for the presentation file; colour maps,
// the font-metrics cache and run font selection.
//
// Exceptions may be thrown by the data layer (a full store, an allocation
// that failed inside a container); every function here that the host can
// reach catches them and answers its failure value.
#include "engine_environment.h"

#include "circular_lists.h"
#include "layout_boxes.h"
#include "text_operations.h"
#include "shell/code_page_record.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

TEEnv* gTECurrentEnv = nullptr;

// ---- Entry scope ------------------------------------------------------------

TEEntryScope::TEEntryScope(TEEnv* env) : m_saved(gTECurrentEnv), m_env(env) {
    gTECurrentEnv = env;
    if (env) {
        m_mark = env->entryMark;
        m_context = env->currentContext;
        m_story = env->currentStory;
        std::copy(std::begin(env->switches), std::end(env->switches), std::begin(m_switches));
        env->entryMark = &m_saved; // the running entry's slot; the outer one's comes back
    }
}

TEEntryScope::~TEEntryScope() {
    if (m_env) {
        m_env->metrics.valid = false;
        m_env->currentContext = m_context;
        m_env->currentStory = m_story;
        m_env->entryMark = m_mark;
        std::copy(std::begin(m_switches), std::end(m_switches), std::begin(m_env->switches));
    }
    gTECurrentEnv = m_saved;
}

void TEEnterText(TEEnv& env, TEText& text) {
    env.currentStory = text.story;
    env.currentContext = text.story ? text.story->context : nullptr;
    std::copy(std::begin(text.switches), std::end(text.switches), std::begin(env.switches));
}

// ---- Errors and allocation ------------------------------------------------

void TEReportError(TEEnv& env, int32_t code) {
    if (env.onError)
        env.onError(code);
}

namespace {

// Drops the current story's tracked positions that live on the stack
// between here and the running entry: their owners are being unwound.
[[gnu::noinline]] void DropStackPositions(TEEnv& env) {
    if (!env.currentStory || !env.entryMark)
        return;
    char here = 0;
    auto low = reinterpret_cast<uintptr_t>(&here);
    auto high = reinterpret_cast<uintptr_t>(env.entryMark);
    if (low > high)
        std::swap(low, high);
    TEStoryText& story = env.currentStory->text;
    for (TETrackPos** link = &story.tracked; *link;) {
        auto at = reinterpret_cast<uintptr_t>(*link);
        if (at > low && at < high) {
            TETrackPos* dropped = *link;
            *link = dropped->next;
            dropped->next = nullptr;
        } else {
            link = &(*link)->next;
        }
    }
}

void* AllocFrom(TEEnv& env, MMHeap heap, uint16_t size) {
    void* block = heap ? MMHeapAlloc(heap, size, 0) : nullptr;
    if (!block) {
        TEReportError(env, kTEErrorMemory);
        DropStackPositions(env);
    }
    return block;
}

} // namespace

void* TEEnvAlloc(TEEnv& env, uint16_t size) {
    return AllocFrom(env, env.platform ? env.platform->heap : nullptr, size);
}

void* TEContextAlloc(TEEnv& env, uint16_t size) {
    MMHeap heap = env.currentContext && env.currentContext->heapHolder
                      ? *env.currentContext->heapHolder
                      : nullptr;
    return AllocFrom(env, heap, size);
}

namespace {

void* ScratchFrom(MMHeap heap, TEScratch& slot, uint32_t size) {
    if (slot.block && slot.capacity >= size)
        return slot.block;
    TEHeapFree(slot.block);
    uint32_t rounded = (size + 15) & ~15u;
    slot.block = heap && rounded ? MMHeapAlloc(heap, rounded, 0) : nullptr;
    slot.capacity = slot.block ? rounded : 0;
    return slot.block;
}

} // namespace

void* TEGetScratch(TEEnv& env, int slot, uint32_t size) {
    if (slot < 0 || slot > 3)
        return nullptr;
    void* block = ScratchFrom(env.platform ? env.platform->heap : nullptr, env.scratch[slot], size);
    if (!block)
        TEReportError(env, kTEErrorMemory);
    return block;
}

// ---- Environment ------------------------------------------------------------

TEStyleEnv TEEnvStyleEnv(TEEnv& env) {
    TEStyleEnv style;
    style.sets = &env.sets;
    style.defaultSet = env.defaultSet;
    style.maps = env.maps;
    style.numbering = &env.numbering;
    TEEnv* e = &env;
    style.onError = [e](int32_t code) { TEReportError(*e, code); };
    return style;
}

TEEnv* TECreateEnv(const TEPlatformInfo& info, TEErrorProc onError) {
    TEPlatformInfo* platform = TEPlatformCopy(info);
    TEScratch slot0;
    if (platform)
        ScratchFrom(info.heap, slot0, 19 + 200);
    if (!platform || !slot0.block) {
        TEHeapFree(slot0.block);
        if (platform)
            TEPlatformFree(platform);
        if (onError)
            onError(kTEErrorMemory);
        return nullptr;
    }
    void* block = MMHeapAlloc(info.heap, sizeof(TEEnv), 0);
    if (!block) {
        TEHeapFree(slot0.block);
        TEPlatformFree(platform);
        if (onError)
            onError(kTEErrorMemory);
        return nullptr;
    }
    TEEnv* env = nullptr;
    try {
        env = new (block) TEEnv();
        env->platform = platform;
        env->onError = onError;
        env->scratch[0] = slot0;
        TEListInitHead(env->contexts);
        std::fill(std::begin(env->switches), std::end(env->switches), 1);
        TEAttrSet defaults;
        TEAttrSetDefaults(defaults);
        env->defaultSet = env->sets.FindOrAdd(defaults);
    } catch (...) {
        if (env)
            env->~TEEnv();
        MMHeapFree(block);
        TEHeapFree(slot0.block);
        TEPlatformFree(platform);
        if (onError)
            onError(kTEErrorMemory);
        return nullptr;
    }
    return env;
}

void TEDestroyEnv(TEEnv* env) {
    if (!env)
        return;
    TEEntryScope scope(env);
    while (!TEListIsEmpty(env->contexts))
        TEDestroyContext(static_cast<TEContext*>(env->contexts.next), 0);
    if (env->numbering.reading)
        TEEndAttrSetRead(env);
    TEEndAttrSetWrite(env);
    env->sets.Release(env->defaultSet);
    env->defaultSet = nullptr;
    for (TEScratch& slot : env->scratch)
        TEHeapFree(slot.block);
    if (env->offscreen)
        TEOffscreenFree(*env->platform, env->offscreen);
    if (env->platform && env->platform->port)
        TEPortRelease(env->platform->port);
    TEPlatformFree(env->platform);
    env->~TEEnv();
    MMHeapFree(env);
}

// ---- Contexts -----------------------------------------------------------------

TEContext* TECreateContext(TEEnv* env, MMHeap* heap) {
    if (!env)
        return nullptr;
    TEContext* context = TEEnvNew<TEContext>(*env);
    if (!context)
        return nullptr;
    TEListInitHead(context->texts);
    TEListInitHead(context->setRefs);
    context->env = env;
    context->heapHolder = heap && *heap ? TEHeapHolderAlloc(*heap) : nullptr;
    if (!context->heapHolder)
        TEReportError(*env, kTEErrorMemory);
    TEListLinkAfter(static_cast<TEContextLinks&>(*context), env->contexts);
    return context;
}

void TEDestroyContext(TEContext* context, int flags) {
    if (!context)
        return;
    TEEnv& env = *context->env;
    // Text objects are always taken down: their stories hold references on
    // the shared sets and memory of their own, which no page heap frees.
    (void)flags;
    while (!TEListIsEmpty(context->texts))
        TEDestroyText(static_cast<TEText*>(context->texts.next));
    while (!TEListIsEmpty(context->setRefs)) {
        TESetRef* ref = context->setRefs.next;
        TEListUnlink(*ref);
        env.sets.Release(ref->set);
        TEFreeRecord(ref);
    }
    TEListUnlink(static_cast<TEContextLinks&>(*context));
    TEHeapFree(context->heapHolder);
    if (env.currentContext == context)
        env.currentContext = nullptr;
    TEFreeRecord(context);
}

void TEContextRefSet(TEContext& context, TEAttrNode* set) {
    for (TESetRef* r = context.setRefs.next; r != &context.setRefs; r = r->next) {
        if (r->set == set) {
            ++r->count;
            return;
        }
    }
    TESetRef* ref = TEEnvNew<TESetRef>(*context.env);
    if (!ref)
        return;
    ref->set = set;
    ref->count = 1;
    context.env->sets.AddRef(set);
    TEListLinkAfter(*ref, context.setRefs);
}

void TEContextReleaseSet(TEContext& context, TEAttrNode* set) {
    for (TESetRef* r = context.setRefs.next; r != &context.setRefs; r = r->next) {
        if (r->set != set)
            continue;
        if (--r->count == 0) {
            TEListUnlink(*r);
            context.env->sets.Release(r->set);
            TEFreeRecord(r);
        }
        return;
    }
}

TEAttrNode* TEContextReplaceSet(TEContext& context, TEAttrNode* old, const TEAttrSet& values) {
    TEAttrNode* result = context.env->sets.FindOrAdd(values);
    if (result != old) {
        TEContextRefSet(context, result);
        TEContextReleaseSet(context, old);
    }
    context.env->sets.Release(result);
    return result;
}

// ---- Text objects ---------------------------------------------------------------

TEStory::TEStory(TEContext* ctx, TEText* text, const TEStyleEnv& styleEnv)
    : context(ctx), owner(text), sheet(styleEnv), text(sheet.Default()) {}

void TEStoryInsertPlain(TEStoryText& story, TEPos at, std::u16string_view text) {
    TEScopedTrackPos pos(story, at);
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != u'\r' && text[j] != u'\n' && text[j] != u'\t' &&
               text[j] != u'\v')
            ++j;
        if (j > i)
            TERunInsertText(story, *pos, text.substr(i, j - i), false);
        if (j == text.size())
            break;
        char16_t c = text[j];
        uint16_t code = c == u'\t' ? kTEBreakTab : c == u'\v' ? kTEBreakLine : kTEBreakParagraph;
        if (c == u'\r' && j + 1 < text.size() && text[j + 1] == u'\n')
            ++j;
        TERunInsertBreak(story, *pos, code, false);
        i = j + 1;
    }
}

namespace {

void FreeText(TEText* text) {
    TEEnv& env = *gTECurrentEnv;
    // The text's selection record lives beside it and goes with it.
    TETextEditFree(*text);
    if (text->story) {
        TEStoryText& story = text->story->text;
        TETrackPosFree(story, text->selection.start);
        TETrackPosFree(story, text->selection.end);
        if (text->highlight) {
            TESpanFree(story, *text->highlight);
            TEFreeRecord(text->highlight);
        }
        TELayoutFree(*text);
        text->story->~TEStory();
        TEHeapFree(text->story);
    }
    TEFreeRecord(text->typing);
    TEListUnlink(static_cast<TETextLinks&>(*text));
    TEFrameTakeDown(text->frame);
    if (env.currentStory == text->story)
        env.currentStory = nullptr;
    text->~TEText();
    TEHeapFree(text);
}

} // namespace

TEText* TECreateText(TEContext* context, const char16_t* units, uint32_t count, intptr_t owner) {
    if (!context || (count && !units))
        return nullptr;
    TEEnv& env = *context->env;
    TEEntryScope scope(&env);
    env.currentContext = context;
    TEText* text = TEEnvNew<TEText>(env);
    if (!text)
        return nullptr;
    try {
        TEFrameInit(text->frame);
        text->owner = owner;
        void* block = TEContextAlloc(env, sizeof(TEStory));
        if (!block) {
            TEListUnlink(static_cast<TETextLinks&>(*text));
            text->~TEText();
            TEHeapFree(text);
            return nullptr;
        }
        text->story = new (block) TEStory(context, text, TEEnvStyleEnv(env));
        TEListLinkAfter(static_cast<TETextLinks&>(*text), context->texts);
        std::fill(std::begin(text->switches), std::end(text->switches), 1);
        TEEnterText(env, *text);
        TEStoryText& story = text->story->text;
        if (count)
            TEStoryInsertPlain(story, TEStoryStart(story), std::u16string_view(units, count));
        if (!TELineInitFirst(*text)) {
            FreeText(text);
            return nullptr;
        }
        TESpanFromPositions(story, text->selection, TEStoryStart(story), TEStoryStart(story));
        text->highlight = TEEnvNew<TESpan>(env);
        if (!text->highlight) {
            FreeText(text);
            return nullptr;
        }
        TESpanFromPositions(story, *text->highlight, TEStoryStart(story), TEStoryStart(story));
    } catch (...) {
        TEReportError(env, kTEErrorMemory);
        FreeText(text);
        return nullptr;
    }
    return text;
}

void TEDestroyText(TEText* text) {
    if (!text)
        return;
    TEEnv* env = text->story && text->story->context ? text->story->context->env : gTECurrentEnv;
    // Inside an entry of the same environment no scope of its own: leaving
    // one would give back a current story that is gone by then.
    std::optional<TEEntryScope> scope;
    if (gTECurrentEnv != env)
        scope.emplace(env);
    text->flags &= static_cast<uint8_t>(~kTETextActive);
    TEEnterText(*env, *text);
    FreeText(text);
}

// ---- Numbering of shared sets -------------------------------------------------

uint16_t TEBeginAttrSetWrite(TEEnv* env) {
    if (!env)
        return 0;
    if (env->numbering.reading || env->numbering.writing) {
        TEReportError(*env, kTEErrorNumbering);
        return 0;
    }
    env->numbering.index.clear();
    uint16_t n = 0;
    for (TEAttrNode* node = env->sets.First(); node; node = env->sets.Next(node)) {
        node->number = n++;
        env->numbering.index.push_back(node);
    }
    env->numbering.writing = true;
    return n;
}

namespace {

TEAttrNode* WrittenSet(TEEnv* env, uint16_t n) {
    if (!env)
        return nullptr;
    if (!env->numbering.writing || n >= env->numbering.index.size()) {
        TEReportError(*env, kTEErrorNumbering);
        return nullptr;
    }
    return env->numbering.index[n];
}

} // namespace

uint32_t TEGetAttrSetTextLength(TEEnv* env, uint16_t n) {
    TEAttrNode* node = WrittenSet(env, n);
    return node ? static_cast<uint32_t>(TEAttrTextLength(node->set, env->maps)) : 0;
}

uint32_t TEGetAttrSetTextMb(TEEnv* env, uint16_t n, char* buffer, uint32_t size) {
    TEAttrNode* node = WrittenSet(env, n);
    if (!node || !buffer || !size)
        return 0;
    std::u16string text = TEAttrTextWrite(node->set, env->maps);
    return static_cast<uint32_t>(TEToNative(buffer, size, text.data(), text.size()));
}

void TEEndAttrSetWrite(TEEnv* env) {
    if (!env || !env->numbering.writing)
        return;
    env->numbering.index.clear();
    env->numbering.writing = false;
}

int TEBeginAttrSetRead(TEEnv* env, uint16_t count) {
    if (!env)
        return 0;
    if (env->numbering.reading || env->numbering.writing) {
        TEReportError(*env, kTEErrorNumbering);
        return 0;
    }
    try {
        env->numbering.index.assign(count, nullptr);
    } catch (const std::bad_alloc&) {
        TEReportError(*env, kTEErrorMemory);
        return 0;
    }
    env->numbering.reading = true;
    return 1;
}

int TESetAttrSetTextMb(TEEnv* env, uint16_t n, uint32_t size, const char* text) {
    if (!env)
        return 0;
    if (!env->numbering.reading || n >= env->numbering.index.size()) {
        TEReportError(*env, kTEErrorNumbering);
        return 0;
    }
    if (!text)
        size = 0;
    size = static_cast<uint32_t>(strnlen(text ? text : "", size));
    if (size > 0xFFFF) {
        TEReportError(*env, kTEErrorStyleSheet);
        return 0;
    }
    auto* units = static_cast<char16_t*>(TEGetScratch(*env, 1, (size + 1) * 2));
    if (!units)
        return 0;
    size_t count = 0;
    if (size && IntlNativeToTextN(reinterpret_cast<WCHAR*>(units), size + 1, text,
                                  static_cast<WORD>(size)) == 0) {
        while (count < size && units[count])
            ++count;
    } else {
        for (uint32_t i = 0; i < size; ++i)
            units[count++] = static_cast<unsigned char>(text[i]);
    }
    try {
        TEAttrSet set = TEAttrTextRead(std::u16string_view(units, count), env->maps);
        TEAttrNode* node = env->sets.FindOrAdd(set);
        // A slot given twice keeps one reference only.
        env->sets.Release(env->numbering.index[n]);
        env->numbering.index[n] = node;
    } catch (const std::bad_alloc&) {
        TEReportError(*env, kTEErrorMemory);
        return 0;
    }
    return 1;
}

void TEEndAttrSetRead(TEEnv* env) {
    if (!env || !env->numbering.reading)
        return;
    for (TEAttrNode* node : env->numbering.index)
        if (node)
            env->sets.Release(node);
    env->numbering.index.clear();
    env->numbering.reading = false;
}

TEAttrNode* TELookupAttrSet(TEEnv& env, int32_t n) {
    TESetNumbering& num = env.numbering;
    if (!num.reading && !num.writing) {
        TEReportError(env, kTEErrorNumbering);
        return env.sets.First();
    }
    if (num.index.empty()) {
        TEReportError(env, kTEErrorNumbering);
        return nullptr;
    }
    if (n < 0 || static_cast<size_t>(n) >= num.index.size()) {
        TEReportError(env, kTEErrorNumbering);
        return num.index[0];
    }
    return num.index[static_cast<size_t>(n)];
}

TEAttrNode* TEFindOrAddSet(TEEnv& env, const TEAttrSet& set) {
    return env.sets.FindOrAdd(set);
}

// ---- Colour maps ----------------------------------------------------------------

void TESetColorMap(TEEnv* env, const uint16_t* map) {
    if (env)
        env->maps.first = map;
}

void TESetColorMap2(TEEnv* env, const uint16_t* map) {
    if (env)
        env->maps.second = map;
}

int32_t TEMapColor(TEEnv& env, int32_t index, int which) {
    return TEMapColor(env.maps, index, which);
}

int32_t TEMapColorIn(TEEnv& env, int32_t index) {
    return TEMapColorIn(env.maps, index);
}

// ---- Metrics and fonts ------------------------------------------------------------

const TEMetricsCache& TEEnvMetrics(TEEnv& env) {
    if (!env.metrics.valid) {
        TEFontMetrics m;
        if (env.platform && TEGetFontMetrics(*env.platform, m)) {
            env.metrics.defaultChar = m.breakChar;
            env.metrics.width = m.breakWidth;
            env.metrics.ascent = m.ascent;
            env.metrics.descent = m.descent;
        } else {
            env.metrics.defaultChar = 32;
            env.metrics.width = env.metrics.ascent = env.metrics.descent = 0;
        }
        env.metrics.valid = true;
    }
    return env.metrics;
}

void TEEnvInvalidateMetrics(TEEnv& env) {
    env.metrics.valid = false;
}

TEAttrSet TEEnvEffective(TEEnv& env, const TERangeAttrs& attrs) {
    return TERangeEffective(attrs, env.switches);
}

int TEFontSelect(TEEnv& env, const TERangeAttrs& attrs) {
    if (!env.platform)
        return 0;
    const TEPlatformInfo& p = *env.platform;
    TEAttrSet a = TEEnvEffective(env, attrs);
    TESetTextShadow(p, static_cast<int16_t>(a.textShadowDir),
                    static_cast<int16_t>(a.textShadowWidth),
                    static_cast<uint32_t>(a.textShadowColor));
    TESetBulletShadow(p, static_cast<int16_t>(a.bulletShadowDir),
                      static_cast<int16_t>(a.bulletShadowWidth),
                      static_cast<uint32_t>(a.bulletShadowColor));
    uint32_t script = a.fontEffect == 1 ? 1u : a.fontEffect == 2 ? 2u : 0u;
    TESetTextScript(p, script);
    int16_t size = a.fontEffect != 0 ? static_cast<int16_t>(a.fontSize / 2) : a.fontSize;
    // A segment selects its font for measuring and again for drawing: the
    // metrics of a font the port keeps stay, until the DC changes (whoever
    // changes it invalidates them).
    bool kept = false;
    int selected = TEPortFontSelect(p, TEAttrString(a, kTEFontName), size, a.fontEmphasis,
                                    static_cast<uint32_t>(a.fontColor), &kept);
    if (!kept)
        env.metrics.valid = false;
    return selected;
}
