// The play list.
//
// Between plays the main dialog's list box is the list; while a list plays
// the PlayList record holds one entry per item, each with the presentation
// and show object opened for it. Entries made on request of a show
// (SHOW_OWNER_OPEN_PATH) have position 0 and are freed when the show
// releases them.
#include "player/play_list.h"

#include "objects/core/view_context.h"
#include "presentation/document_header.h"
#include "presentation/presentation.h"
#include "presentation/presentation_reader.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/record_stream.h"
#include "show/show.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// The list that show callbacks act on. A show hands back only its entry, which has no pointer to
// the list.
PlayList* g_list = nullptr;

constexpr WORD kDamagedFile = 9433;
constexpr int kMaxLine = 255;

char* copyPath(const char* path) {
    size_t n = std::strlen(path);
    auto* copy = static_cast<char*>(MMAlloc(n + 1, 0));
    if (copy)
        std::memcpy(copy, path, n + 1);
    return copy;
}

// Makes a separately allocated entry that owns a copy of the path. If the copy fails, the record
// is freed as well, so the caller gets a complete entry or null.
PlayListEntry* newEntry(const char* path, LONG position) {
    auto* entry = static_cast<PlayListEntry*>(MMAlloc(sizeof(PlayListEntry), 1));
    if (!entry)
        return nullptr;
    entry->path = copyPath(path);
    if (!entry->path) {
        MMFree(entry);
        return nullptr;
    }
    entry->position = position;
    return entry;
}

// Adds a path after the selected item, or at the end.
void addToListBox(HWND listBox, const char* path) {
    // With item 2 selected the path goes in at index 3. Without a selection the answer is
    // negative, and index -1 appends.
    LRESULT selected = SendMessageA(listBox, LB_GETCURSEL, 0, 0);
    WPARAM at = selected >= 0 ? WPARAM(selected + 1) : WPARAM(-1);
    SendMessageA(listBox, LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(path));
}

// These two codes let the reading of a list file go on. Any other failure stops it at that line.
bool isRemovable(WORD code) {
    return code == PL_MISSING || code == PL_TOO_OLD;
}

// The first bytes of a file, or why they could not be read.
struct FileStart {
    WORD problem = 0;                // PL_NO_PERMISSION, PL_UNREADABLE, PL_EMPTY or 0
    bool presentationHeader = false; // it begins as a presentation does
};

FileStart readFileStart(const char* path) {
    FileStart out;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The error code is read at once, before another system call can replace it.
        out.problem = GetLastError() == ERROR_ACCESS_DENIED ? PL_NO_PERMISSION : PL_UNREADABLE;
        return out;
    }
    char head[64] = {};
    DWORD got = 0;
    if (!ReadFile(h, head, sizeof head, &got, nullptr))
        out.problem = PL_UNREADABLE;
    else if (got == 0)
        out.problem = PL_EMPTY;
    CloseHandle(h);
    // The header record's tag lies within its first bytes.
    constexpr std::string_view tag = "PAGEANTRA";
    // The view is bounded by the bytes actually read, so a zero byte in the header does not end
    // the search and unread bytes take no part in it.
    out.presentationHeader = std::string_view(head, got).find(tag) != std::string_view::npos;
    return out;
}

// The message of `code` about `path`, as the error box would show it.
std::string messageAbout(WORD code, const char* path) {
    // Without a resource module or a text for the code, the bare path serves as the message.
    char* text = ErrResourceModule() ? ErrAllocMessage(code) : nullptr;
    if (!text)
        return std::string(path);
    char out[512];
    const char* args[] = {path};
    ErrFormat(out, sizeof out, text, 1, args);
    ErrFreeString(text);
    return out;
}

// Adapts the callback to the signature ShowCreate expects and drops the fourth argument.
uintptr_t showOwnerProc(uintptr_t ownerData, UINT code, uintptr_t a, uintptr_t) {
    return uintptr_t(PlayListShowCallback(reinterpret_cast<void*>(ownerData), code, LONG_PTR(a)));
}

} // namespace

PlayList* PlayListCurrent() {
    return g_list;
}

void PlayListSetCurrent(PlayList* list) {
    g_list = list;
}

// Sets only the count and the entries. The host is set separately through PlayListSetHost.
int PlayListInit(PlayList* list) {
    list->count = 0;
    list->entries = nullptr;
    return 1;
}

void PlayListSetHost(PlayList* list, const PlayListHost& host) {
    list->host = host;
}

// Returns 0 for a file that can be played, otherwise the code of the first test it fails, from the
// path to the content. It posts nothing and empties the error queue at the end, including errors
// queued before the call, so callers post their own message afterwards.
WORD PlayListCheckFile(const char* path) {
    int kind = PATH_KIND_NONE;
    if (PathGetKind(path, &kind) != 0)
        return PL_BAD_PATH;
    if (kind == PATH_KIND_NONE)
        return PL_MISSING;
    if (kind == PATH_KIND_DIRECTORY)
        return PL_IS_FOLDER;
    FileStart start = readFileStart(path);
    if (start.problem)
        return start.problem;
    DocFile* doc = nullptr;
    WORD result = 0;
    if (DocOpen(path, TRUE, &doc) != 0 || !doc) {
        // DocOpen gives no usable reason here, so the first bytes decide: a file that begins like
        // a presentation is damaged, anything else is not one.
        result = start.presentationHeader ? PL_DAMAGED : PL_NOT_PRESENTATION;
    } else if ((doc->version >> 16) < 10) {
        // The major version is in the upper 16 bits, and everything below 10 is refused.
        // PlayListOpenEntry refuses only 9.1 and 9.4, so an 8.0 file can be opened by a show but
        // not added to the list.
        result = PL_TOO_OLD;
    } else if (!FDlgCanShowDoc(doc)) {
        result = PL_NOT_SHOWABLE;
    }
    // Tested apart from the result, so that a document left behind by a failed open is released
    // too.
    if (doc) {
        DocClose(doc);
        DocFree(doc);
    }
    ErrClearQueue();
    return result;
}

int PlayListAddFile(HWND listBox, const char* path) {
    WORD code = PlayListCheckFile(path);
    if (code == PL_NOT_SHOWABLE) {
        ErrPostStr(ERR_STOP, PL_NOT_SHOWABLE, path);
        // The file is still added: the restriction is reported, but it does not keep the file off
        // the list.
        code = 0;
    }
    if (code == 0) {
        addToListBox(listBox, path);
        return 1;
    }
    if (code != PL_NOT_PRESENTATION) {
        ErrPostStr(ERR_STOP, code, path);
        return 0;
    }

    // Not a presentation: perhaps a list file, one path a line.
    ErrClearQueue();
    IOStream* s = nullptr;
    if (IOOpen(path, IO_READ | IO_BYTE_FILE, &s) != 0 || !s) {
        ErrClearQueue();
        ErrPostStr(ERR_STOP, PL_NOT_PRESENTATION, path);
        return 0;
    }
    int added = 0, missing = 0, restricted = 0, lines = 0;
    bool bad = false, badFirst = false;
    std::string firstFailure; // the message of the first line that cannot be played
    char line[kMaxLine + 1];
    for (;;) {
        WORD count = 0;
        // The end of the file and a read error both end the loop quietly.
        if (IOReadLine(s, line, kMaxLine, &count) != 0 || count == 0)
            break;
        // A count of 1 is passed over as a line too short to name a file. Such lines are not
        // counted, so the first line below means the first with content.
        if (count <= 1)
            continue;
        ++lines;
        WORD lineCode = PlayListCheckFile(line);
        if (lineCode == 0 || lineCode == PL_NOT_SHOWABLE) {
            if (lineCode == PL_NOT_SHOWABLE)
                ++restricted;
            addToListBox(listBox, line);
            ++added;
        } else if (isRemovable(lineCode)) {
            ++missing;
        } else {
            bad = true;
            // A first line that fails for such a reason, a folder's name for instance, means the
            // file is probably no list at all. It is then reported as not a presentation.
            badFirst = lines == 1;
        }
        // The text is made now, because the line buffer is overwritten by the next read.
        if (lineCode != 0 && lineCode != PL_NOT_SHOWABLE && firstFailure.empty())
            firstFailure = messageAbout(lineCode, line);
        if (bad)
            break;
    }
    IOClose(s, TRUE);
    ErrClearQueue();
    if (badFirst || lines == 0) {
        ErrPostStr(ERR_STOP, PL_NOT_PRESENTATION, path);
        return 0;
    }
    if (bad || missing) {
        // Lines already accepted stay in the list box. With three lines of which the second is
        // missing, two are added, the message names the missing one, and the result is 0.
        ErrPostStr2(ERR_STOP, PL_LIST_HAS_BAD, path, firstFailure.c_str());
        return 0;
    }
    if (restricted) {
        ErrPostStr(ERR_STOP, PL_LIST_HAS_RESTRICTED, path);
        return 0;
    }
    return added > 0 ? 1 : 0;
}

void PlayListRemove(HWND listBox) {
    LRESULT selected = SendMessageA(listBox, LB_GETCURSEL, 0, 0);
    if (selected < 0)
        return;
    SendMessageA(listBox, LB_DELETESTRING, WPARAM(selected), 0);
    LRESULT left = SendMessageA(listBox, LB_GETCOUNT, 0, 0);
    // The selection stays at the same index or moves to the new last item. Removing item 2 of
    // three leaves two, so item 1 is selected; removing item 0 selects the new item 0.
    if (left > 0)
        SendMessageA(listBox, LB_SETCURSEL, WPARAM(selected < left ? selected : left - 1), 0);
}

// Turns the list box into an array of entries, plays it and takes the array apart again. It
// returns -1 cast to a pointer when there is no current list or the list box reports an error.
PlayList* PlayListPlay(HWND listBox) {
    PlayList* list = g_list;
    LRESULT count = SendMessageA(listBox, LB_GETCOUNT, 0, 0);
    if (count < 0 || !list)
        return reinterpret_cast<PlayList*>(-1);
    list->count = LONG(count);
    list->entries =
        count ? static_cast<PlayListEntry*>(MMAlloc(sizeof(PlayListEntry) * size_t(count), 1)) : nullptr;
    if (count && !list->entries) {
        list->count = 0;
        return list;
    }
    for (LONG i = 0; i < list->count; ++i) {
        char text[kMaxLine + 1] = "";
        LRESULT length = SendMessageA(listBox, LB_GETTEXTLEN, i, 0);
        // Text that would overrun the buffer is not fetched. The entry keeps an empty path, so
        // positions still match the list box.
        if (length >= 0 && length <= kMaxLine)
            SendMessageA(listBox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        list->entries[i].path = copyPath(text);
        // Positions start at 1, because 0 marks an entry that is freed on release.
        list->entries[i].position = i + 1;
    }
    PlayListRun(list);
    // The list's presentations and shows go with the list.
    for (LONG i = 0; i < list->count; ++i) {
        // The return value is ignored: the entries are parts of one block, so only their paths are
        // freed singly and the block goes last.
        PlayListReleaseEntry(&list->entries[i]);
        MMFree(list->entries[i].path);
    }
    MMFree(list->entries);
    list->entries = nullptr;
    list->count = 0;
    return list;
}

// Plays from current, which shows can change through PlayListShowCallback while they run. That is
// why the loop reads current and startPage anew on each pass.
void PlayListRun(PlayList* list) {
    list->current = 1;
    list->startPage = 1;
    while (list->current >= 1 && list->current <= list->count) {
        PlayListEntry* entry = &list->entries[list->current - 1];
        ShowObj* show = PlayListOpenEntry(list, entry);
        // Clearing the queue matters, because the checks below take any queued error as a reason
        // to stop. A file that failed to open leaves show null and result 0, so its error is shown
        // and the list moves on.
        if (ErrPeekQueue(0, nullptr, nullptr)) {
            ErrShowLast();
            ErrClearQueue();
        }
        int32_t result = 0;
        while (show) {
            ShowObj* next = nullptr;
            result = ShowRun(show, list->host.owner, WORD(list->startPage), 2, &next);
            if (!next || result == 1 || result == 2 || ErrPeekQueue(0, nullptr, nullptr))
                break;
            // The following show is not the current list item. With current at 0 the list ends
            // after it, unless a show sets a position again through SHOW_OWNER_REPLAY_ENTRY.
            list->current = 0;
            list->startPage = 1;
            show = next;
        }
        // Result 1 ends the whole list, while 0 goes on to the next item.
        if (list->current == 0 || result == 1 || ErrPeekQueue(0, nullptr, nullptr))
            break;
        if (result == 0) {
            ++list->current;
            list->startPage = 1;
        }
        // Any other result replays the entry and page set by command 15.
    }
    ShowDestroyLeftWindow(0);
}

ShowObj* PlayListOpenEntry(const PlayList* list, PlayListEntry* entry) {
    // An entry that is already open is returned as it is, so a show may ask for an item before its
    // turn without loading it twice.
    if (entry->show)
        return entry->show;
    UIBeginWait(0);
    ShowObj* result = nullptr;
    DocFile* doc = nullptr;
    // The loop runs once. Each failure breaks out of it, so UIEndWait is reached on every path and
    // matches UIBeginWait.
    do {
        if (DocOpen(entry->path, TRUE, &doc) != 0 || !doc)
            break;
        if (doc->version == IO_VERSION_9_1 || doc->version == IO_VERSION_9_4) {
            ErrPostStr(ERR_STOP, PL_TOO_OLD, entry->path);
            DocClose(doc);
            DocFree(doc);
            break;
        }
        PrsCreateBlock block{};
        block.ownerData = entry;
        block.doc = doc;
        PrsCreateResult created{};
        entry->presentation = PrsCreate(&block, &created);
        if (!entry->presentation) {
            // Until the presentation exists, the document has to be released here. The failure
            // paths further down leave it to PrsDestroy.
            DocClose(doc);
            DocFree(doc);
            break;
        }
        const PlayListHost host = list ? list->host : PlayListHost{};
        // The show has to exist before the file is read, because PlayListReaderCallback stores
        // option records in entry->show during PrsLoad.
        entry->show = ShowCreate(entry->presentation, host.programModule, host.showHeap,
                                 reinterpret_cast<uintptr_t>(entry), showOwnerProc);
        if (!entry->show) {
            PrsDestroy(entry->presentation);
            entry->presentation = nullptr;
            break;
        }
        PrsSummary summary{};
        int rc = PrsLoad(entry->presentation, doc->stream, entry->path, &summary, 0,
                         PlayListReaderCallback, entry);
        if (rc == kDamagedFile) {
            // The reader's notice names no file: this one does.
            ErrClearQueue();
            ErrPostStr(ERR_STOP, PL_DAMAGED, entry->path);
            // The show is freed before the presentation it was made from. Both pointers are then
            // cleared, so a later PlayListReleaseEntry does not free them again.
            ShowFree(entry->show);
            PrsDestroy(entry->presentation);
            entry->show = nullptr;
            entry->presentation = nullptr;
            break;
        }
        PrsPageSetup setup{};
        // The page setup comes from the file, so the view's page size can be set only after
        // loading.
        PrsGetPageSetup(entry->presentation, &setup);
        ViewSetPageSize(PrsGetViewCtx(entry->presentation), &setup.print.pageRect,
                        int32_t(setup.unitsPerInch), 0);
        result = entry->show;
    } while (false);
    UIEndWait(0);
    return result;
}

// Closes the show and its presentation but keeps the path, so a list item can be opened again. It
// returns 1 when the caller must also free the entry with PlayListFreeEntry.
int PlayListReleaseEntry(PlayListEntry* entry) {
    if (entry->show)
        ShowFree(entry->show);
    if (entry->presentation)
        PrsDestroy(entry->presentation);
    entry->show = nullptr;
    entry->presentation = nullptr;
    return entry->position == 0 ? 1 : 0;
}

// Only for entries allocated on their own; an item of a playing list lies inside the array and
// cannot be freed singly.
void PlayListFreeEntry(PlayListEntry* entry) {
    if (!entry)
        return;
    MMFree(entry->path);
    MMFree(entry);
}

LONG_PTR PlayListShowCallback(void* data, UINT command, LONG_PTR argument) {
    auto* entry = static_cast<PlayListEntry*>(data);
    PlayList* list = g_list;
    switch (command) {
    case SHOW_OWNER_OPEN_PATH: {
        auto* path = reinterpret_cast<const char*>(argument);
        // Position 0 makes the later SHOW_OWNER_FREE_SHOW free the record as well. If the open
        // fails, no show will ever release it, so that is done below.
        PlayListEntry* made = path ? newEntry(path, 0) : nullptr;
        if (!made)
            return 0;
        ShowObj* show = PlayListOpenEntry(list, made);
        if (!show) {
            PlayListReleaseEntry(made);
            PlayListFreeEntry(made);
            return 0;
        }
        return reinterpret_cast<LONG_PTR>(show);
    }
    case SHOW_OWNER_FREE_SHOW:
        if (entry && PlayListReleaseEntry(entry))
            PlayListFreeEntry(entry);
        return 0;
    case SHOW_OWNER_ENTRY_NAME:
        // Positions count from 1, so argument 3 reads entries[2]. Anything outside the list gives
        // 0.
        if (list && argument >= 1 && argument <= list->count)
            return reinterpret_cast<LONG_PTR>(list->entries[argument - 1].path);
        return 0;
    case SHOW_OWNER_LIST_INDEX:
        return entry ? entry->position : 0;
    case SHOW_OWNER_REPLAY_ENTRY:
        if (list && entry) {
            // Takes effect once the running show returns to PlayListRun. An entry at position 0
            // sets current to 0, which ends the list.
            list->current = entry->position;
            list->startPage = LONG(argument);
        }
        return 0;
    case SHOW_OWNER_OPEN_ENTRY:
        // A position outside the list opens nothing.
        if (list && argument >= 1 && argument <= list->count)
            return reinterpret_cast<LONG_PTR>(PlayListOpenEntry(list, &list->entries[argument - 1]));
        return 0;
    default:
        return 0;
    }
}

// Called by the reader for records during PrsLoad. With handled at 0 the stream is left where it
// is; with 1 the record has been consumed here.
int PlayListReaderCallback(PrsReaderCtx* reader, WORD tag, DWORD* handled) {
    auto* entry = reader ? static_cast<PlayListEntry*>(reader->userData) : nullptr;
    if (!entry) {
        *handled = 0;
        return -1;
    }
    if ((tag != '^' && tag != 'g') || !entry->show) {
        *handled = 0;
        return 0;
    }
    *handled = 1;
    WORD length = 0;
    BYTE* record = nullptr;
    IOReadRec(reader->stream, &length, &record);
    ShowReadOptionBytes(entry->show, tag, record, length);
    return 0;
}

int PlayListDestroy(PlayList* list) {
    if (list) {
        // A list that was played has already been emptied by PlayListPlay. What can remain is the
        // single entry at position 0 that remote mode keeps.
        if (list->entries && list->count == 1 && list->entries[0].position == 0) {
            PlayListReleaseEntry(list->entries);
            PlayListFreeEntry(list->entries);
        }
        list->entries = nullptr;
        list->count = 0;
        // The handle is copied first, since the list is not read again once its memory is
        // unlocked. After that only the pointer's value is compared, to keep PlayListShowCallback
        // from using a freed list.
        HGLOBAL memory = list->memory;
        GlobalUnlock(memory);
        GlobalFree(memory);
        if (g_list == list)
            g_list = nullptr;
    }
    return 1;
}
