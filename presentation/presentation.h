// The presentation record: one per open presentation. A presentation owns
// what its pages need to exist and be drawn: the "Pres" and "Text" heaps,
// the graphics port, the view, the colour library, the output device, four
// page lists, four special pages, the name table, the coordinate transform,
// the master-bitmap cache and the document it was read from.
//
// Invariants: pages and everything on them come from the "Pres" heap and
// die with it; a presentation is created whole or not at all (PrsCreate
// undoes a partial record with PrsDestroy); the two colour maps are set
// only while a file is read or written.
#pragma once

#include "presentation/page_geometry.h"

#include "exchange/output_device.h"
#include "objects/core/object_types.h"
#include "shell/coord_transform.h"
#include "shell/memory_manager.h"

#include "platform/win32.h"

#include <cstdint>

struct DocFile;
struct GPPort;
struct ClrLib;
struct TEEnv;
struct PrsPage;
struct PrsPageList;
struct PrsNameTable;
struct PrsBulletState;
struct PrsMasterCache;

// Owner notifications: (owner data, code, p, q) -> the owner's answer.
using PrsOwnerProc = GRParam (*)(void* ownerData, UINT code, GRParam p, GRParam q);

inline constexpr UINT PRS_OWNER_PAGE_FREED = 1;
inline constexpr UINT PRS_OWNER_PAGE_SETUP = 2;
inline constexpr UINT PRS_OWNER_COLOURS = 3;
inline constexpr UINT PRS_OWNER_FILE_MAP = 4;
inline constexpr UINT PRS_OWNER_REDRAW = 5;
inline constexpr UINT PRS_OWNER_PICTURE_STALE = 6;
inline constexpr UINT PRS_OWNER_PAGES_CHECKED = 22;
inline constexpr UINT PRS_OWNER_FLAG_20 = 23;
inline constexpr UINT PRS_OWNER_PAGE_READ = 25;
inline constexpr UINT PRS_OWNER_FLAG_40 = 27;

// Page lists.
inline constexpr int PRS_LIST_PAGES = 0;
inline constexpr int PRS_LIST_MASTERS = 1;
inline constexpr int PRS_LIST_BASE_MASTER = 2;
inline constexpr int PRS_LIST_SIDE = 3;
inline constexpr int PRS_LIST_COUNT = 4;
inline constexpr int PRS_LIST_NONE = 5;

// Settings (indices 1-7 used).
inline constexpr int PRS_SETTING_COUNT = 8;
inline constexpr int PRS_SET_BACK_COLOUR1 = 1;
inline constexpr int PRS_SET_BACK_COLOUR2 = 2;
inline constexpr int PRS_SET_BACK_FILL = 3;
inline constexpr int PRS_SET_LAYOUT = 4;
inline constexpr int PRS_SET_ADVANCE = 5;
inline constexpr int PRS_SET_REF_DC = 6;
inline constexpr int PRS_SET_FLAG8 = 7;

inline constexpr LONG PRS_DEFAULT_BACK_COLOUR = 292; // role "A1"
inline constexpr LONG PRS_FILL_SOLID = 16;

// Message codes of the presentation and its readers.
inline constexpr int PRS_ERR_DAMAGED = 9433;
inline constexpr int PRS_ERR_DAMAGED_PAGE = 9438;
inline constexpr int PRS_ERR_MEMORY = 9467;
inline constexpr int PRS_ERR_PAGE_REC20 = 9531;
inline constexpr int PRS_ERR_OBJECT_MEMORY = 9718;

inline constexpr int PRS_PATH_SIZE = 256;

struct PrsDoc {
    void* ownerData;
    ViewHostProc viewHostProc;
    HDC refDC;
    void* hostHandle;
    HWND hostWindow;
    PrsOwnerProc ownerProc;
    TEEnv* textEnv;
    void* textParts; // the engine port of the text environment
    ViewContext* view;
    GPPort* port;
    ClrLib* colours;
    PrsDevice* device;
    GRParam outputValues[2]; // reported by the creation result; never set here
    PrsBulletState* bullets;
    XfTransform* transform;
    // Page size (0.1 mm), page, printable, margin and saved printable
    // rectangles, page picture size and logical units per inch; its print
    // block is what the output device reads and writes.
    PrsPageSetup geometry;
    PrsPageList* lists[PRS_LIST_COUNT];
    int32_t printInit;
    char summaryPath[PRS_PATH_SIZE];
    WORD* fileColorMap; // counted: count, then palette indices
    WORD* colorMap;
    int32_t* settings; // PRS_SETTING_COUNT entries
    PrsPage* defaultsPage;
    PrsPage* stylePage;
    PrsPage* backgroundPage;
    PrsPage* logoPage;
    PrsPage* bulletPage; // record 83, the picture bullets' page
    PrsPage* mergedBackgroundPage; // the page a merging read replaced, for its caller
    PrsNameTable* names;
    DocFile* doc;
    int32_t open;
    MMHeap presHeap;
    MMHeap textHeap;
    MMHeap portHeap;         // the "Pres" heap
    const DWORD* colorTable; // the 384 drawn colours last announced
    PrsMasterCache* masterCache;
    int32_t ownDC;
    int32_t printInitAgain;
    int32_t serial;
    void* attachedModule; // none in this system
    int32_t destroying;
    HDC creatorDC; // setting 6: the creator's DC, null when the presentation made its own
};

// What the modules beside the presentation (master images, picture bullets,
// object classes) hook into creation and destruction; a null hook is
// skipped. created runs after the settings are set and before the colour
// library exists; 0 fails the creation.
struct PrsDocHooks {
    void (*registerClasses)();
    int (*created)(PrsDoc* doc);
    void (*destroying)(PrsDoc* doc);
};
void PrsSetDocHooks(const PrsDocHooks* hooks);

// What the creator fills in.
struct PrsCreateBlock {
    void* ownerData;
    PrsOwnerProc ownerProc;    // null: answers 0
    ViewHostProc viewHostProc; // null: answers 0
    HDC refDC;                 // null: a memory DC of the presentation's own
    void* hostHandle;
    HWND hostWindow;
    int32_t printInit;
    DocFile* doc;
};

// What PrsCreate reports on success.
struct PrsCreateResult {
    TEEnv* textEnv;
    ViewContext* view;
    GPPort* port;
    GRParam outputValues[2];
    XfTransform* transform;
    ClrLib* colours;
    const DWORD* colorTable;
    PrsDevice* device;
    PrsPageList* lists[3];
};

int PrsInitLibrary();
PrsDoc* PrsCreate(const PrsCreateBlock* block, PrsCreateResult* result);
int PrsDestroy(PrsDoc* doc);
void CreatePages(PrsDoc* doc);
GRParam PrsNotifyOwner(PrsDoc* doc, UINT code, GRParam p, GRParam q);

struct PrsReaderCtx;
using PrsReaderProc = int (*)(PrsReaderCtx* context, WORD type, DWORD* handled);
// Reads the document with PrsLoad (its path as caller data); the
// presentation comes back even when reading failed (the error is queued).
PrsDoc* PrsOpenDoc(DocFile* doc, PrsReaderProc reader, void* userData);
PrsDoc* PrsOpenFile(const char* path, PrsReaderProc reader, void* userData);

// Accessors.
ViewContext* PrsGetViewCtx(const PrsDoc* doc);
GPPort* PrsGetPort(const PrsDoc* doc);
ClrLib* PrsGetColorLib(const PrsDoc* doc);
DocFile* PrsGetDocFile(const PrsDoc* doc);
void PrsSetDocFile(PrsDoc* doc, DocFile* file);
PrsPageList* PrsGetPageList(const PrsDoc* doc, int n);
PrsPageList* PrsGetMasterList(const PrsDoc* doc);
PrsPage* PrsGetDefaultsPage(const PrsDoc* doc);
PrsPage* PrsGetStylePage(const PrsDoc* doc);
PrsPage* PrsGetBackgroundPage(const PrsDoc* doc);
PrsPage* PrsGetLogoPage(const PrsDoc* doc);
GRParam PrsGetOutputValue(const PrsDoc* doc);
const DWORD* PrsGetColorTable(const PrsDoc* doc);
void PrsGetPageSetup(const PrsDoc* doc, PrsPageSetup* out);
int32_t PrsGetSetting(const PrsDoc* doc, int n);
void PrsSetSetting(PrsDoc* doc, int n, int32_t value);
void PrsSetOpenFlag(PrsDoc* doc, int flag);
int PrsGetOpenFlag(const PrsDoc* doc);
PrsNameTable* PrsGetNameTable(const PrsDoc* doc);

// Colour maps and the colour library's notification.
LONG PrsColorLibNotify(void* doc, const DWORD* colours, const WORD* map, DWORD flags);
void PrsSetFileColorMap(PrsDoc* doc, const WORD* map);
void PrsSetColorMap(PrsDoc* doc, const WORD* map);

// Walks over lists 0-3, each page in list order.
void PrsResolveAllMasters(PrsDoc* doc);
void PrsClearMasterLinks(PrsDoc* doc);
using PrsObjectProc = GRParam (*)(GRParam value, PrsPage* page, GRObject* object, void* data);
GRParam PrsForEachObject(PrsDoc* doc, GRParam value, PrsObjectProc proc, void* data);

// The presentation that owns a context (the page that owns it tells).
PrsDoc* PrsOfContext(const GRContext* context);
