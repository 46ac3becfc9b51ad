// The text of one story: an append-only unit store, the run list over it,
// positions, tracked positions and markers.
//
// The store only grows at its end; runs say which stretches of it make up the
// text, in order, and which break follows each stretch. A break takes one
// position (offset == run length) but no store unit. Invariants:
//   - the run list is never empty and its last run ends with the end-of-text
//     break; the story's end position is that break;
//   - a run with no text has start 0; only the tail run's text ends at the
//     store's end, so appending extends it;
//   - runs of one attribute range are consecutive, the first flagged
//     kTERunFirstOfRange, the last kTERunLastOfRange;
//   - each run's marker head is the latest marker at or before its end; the
//     start marker sits at (first run, 0) and is never moved or unlinked.
// Tracked positions and markers are moved by every edit; layout boxes named
// by markers are told of every change through TEBox.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TEAttrRange;
struct TEStyle;
struct TERun;

// Break codes stored in runs.
enum TEBreakCode : uint16_t {
    kTEBreakNone = 0,
    kTEBreakEndOfText = 1,
    kTEBreakParagraph = 2,
    kTEBreakLine = 3,
    kTEBreakTab = 4,
};

// The interface's break kinds (1 paragraph, 2 line, 3 tab) as stored codes;
// any other kind is stored as no break.
uint16_t TEBreakCodeFromKind(int kind);

struct TEStore {
    static constexpr uint32_t kChunkUnits = 128;
    static constexpr size_t kTableStep = 10;

    std::vector<std::unique_ptr<char16_t[]>> chunks; // size() is the table's capacity
    int16_t lastChunk = -1;
    uint16_t used = kChunkUnits; // so that the first append opens chunk 0
};

void TEStoreInit(TEStore& store);
void TEStoreFree(TEStore& store);
void TEStoreReset(TEStore& store);
// Makes sure `count` more units fit without any further allocation.
void TEStoreReserve(TEStore& store, uint32_t count);
uint32_t TEStoreAppend(TEStore& store, std::u16string_view units);
void TEStoreRead(const TEStore& store, char16_t* destination, uint32_t index, uint32_t count);
// Gives back the last k units.
void TEStoreCutBack(TEStore& store, uint32_t k);
uint32_t TEStoreSize(const TEStore& store);

enum TERunFlag : uint8_t {
    kTERunFirstOfRange = 1,
    kTERunLastOfRange = 2,
};

struct TEMarker;

struct TERun {
    TERun* next = nullptr;
    TERun* prev = nullptr;
    uint32_t start = 0;
    uint16_t length = 0;
    uint16_t brk = kTEBreakNone;
    uint8_t flags = 0;
    TEAttrRange* range = nullptr;
    TEMarker* markerHead = nullptr;
};

inline uint32_t TERunSpan(const TERun& run) {
    return run.length + (run.brk ? 1u : 0u);
}

struct TEPos {
    TERun* run = nullptr;
    uint16_t offset = 0;
};

inline bool operator==(const TEPos& a, const TEPos& b) {
    return a.run == b.run && a.offset == b.offset;
}

struct TETrackPos : TEPos {
    TETrackPos* next = nullptr;
    int32_t stickLeft = 0;
};

struct TEMarker;

// A layout box: begins at a marker and is told of every change in the text
// it governs. The layout derives its lines and segments from this.
class TEBox {
public:
    virtual ~TEBox() = default;
    virtual void TextInserted(const TEPos& at, uint32_t count) = 0;
    virtual void TextDeleted(const TEPos& at, uint32_t count) = 0;
    virtual void AttrsChanged(const TEPos& at, uint32_t count) = 0;
    virtual void Destroy(int flags) = 0;
    virtual void Invalidate() { flags |= 1; }

    TEMarker* marker = nullptr; // where the box begins
    int32_t level = 0;
    uint8_t flags = 1;
};

struct TEMarker : TEPos {
    TEMarker* later = nullptr;
    TEMarker* earlier = nullptr;
    TEBox* box = nullptr;
};

// The part of a story this module keeps: runs, store, tracked list, markers.
struct TEStoryText {
    explicit TEStoryText(TEStyle* style);
    ~TEStoryText();
    TEStoryText(const TEStoryText&) = delete;
    TEStoryText& operator=(const TEStoryText&) = delete;

    TERun* First() const { return startMarker.run; }

    TEMarker startMarker;
    TEStore store;
    TERun* tail = nullptr;
    TETrackPos* tracked = nullptr;
    TETrackPos end; // the end-of-text break, kept in the tracked list
};

// Runs.
void TERunCreateFirst(TEStoryText& story, TERun& run, TEStyle* style);
TERun* TERunSplit(TEStoryText& story, TERun* run, uint32_t offset);
void TERunInsertText(TEStoryText& story, TEPos at, std::u16string_view units, bool keepRange);
void TERunInsertBreak(TEStoryText& story, TEPos at, uint16_t code, bool split);
void TERunDeleteRange(TEStoryText& story, TEPos from, TEPos to);
void TERunUnlink(TEStoryText& story, TERun* run, int flags);
// Merges n into p when the run-merge rule allows; returns whether it did.
bool TERunMerge(TEStoryText& story, TERun* p, TERun* n);
bool TERunIsBefore(const TERun* a, const TERun* b);
int32_t TERunDistance(const TERun* a, const TERun* b);
void TERunNotifyChanged(TERun* run);

// Positions.
int TEPosCompare(const TEPos& a, const TEPos& b); // -1, 0, 1
bool TEPosStep(const TEStoryText& story, TEPos& pos, int32_t delta);
// The unit at a position: a store unit, or the run's break code.
char16_t TEPosUnit(const TEStoryText& story, const TEPos& pos);
TEPos TEStoryStart(const TEStoryText& story);

void TETrackPosInit(TEStoryText& story, TETrackPos& tracked, const TEPos& from);
void TETrackPosInitAtStart(TEStoryText& story, TETrackPos& tracked);
void TETrackPosFree(TEStoryText& story, TETrackPos& tracked);

// A tracked position that unregisters itself.
class TEScopedTrackPos {
public:
    TEScopedTrackPos(TEStoryText& story, const TEPos& from) : m_story(story) {
        TETrackPosInit(m_story, m_pos, from);
    }
    ~TEScopedTrackPos() { TETrackPosFree(m_story, m_pos); }
    TEScopedTrackPos(const TEScopedTrackPos&) = delete;
    TEScopedTrackPos& operator=(const TEScopedTrackPos&) = delete;
    TETrackPos& operator*() { return m_pos; }
    TETrackPos* operator->() { return &m_pos; }

private:
    TEStoryText& m_story;
    TETrackPos m_pos;
};

// Markers.
void TEMarkerInsert(TEStoryText& story, TEMarker* marker, const TEPos& at);
void TEMarkerFree(TEStoryText& story, TEMarker* marker, int flags);
TEBox* TEMarkerBoxAt(const TEPos& at);
void TEMarkerSetBox(TEMarker* marker, TEBox* box);

// Every position's unit in text order, the end-of-text break included.
std::u16string TEStoryUnits(const TEStoryText& story);
