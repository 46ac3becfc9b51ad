/*
 * Carries out clicks on page objects during a show, from finding the object to running its action.
 * ShowDoClickAction is the centre: without a given object it looks one up through
 * ShowObjectAtPoint, then either works out a target page or calls the program, media or linked
 * presentation helpers. A target page is stored as the page before it, because the caller's
 * forward step lands on it. Movie actions hold the show until playback ends, then restore focus
 * and screen, in that order. Besides the ShowObj, the code keeps a confirm callback and the ids of
 * started processes.
 */
#include "show/click_actions.h"

#include "show/build_images.h"
#include "show/show_internal.h"
#include "show/show_panels.h"
#include "show/show_media.h"
#include "show/show_settings.h"

#include "media/media_item.h"
#include "media/media_object.h"
#include "media/media_playback.h"
#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "presentation/pages.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/registry_paths.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <strings.h>
#include <string>

extern char** environ;

using namespace show_detail;

namespace {

// While null, AskUser shows its own message box.
ShowConfirmProc g_confirm = nullptr;
std::vector<pid_t> g_children;

int AskUser(HWND owner, const char* text) {
    if (g_confirm)
        return g_confirm(owner, text);
    // No is the default button, so pressing Enter by reflex does not start the program.
    return UIMessageBox(owner, text, TableText(23, 11, "Show"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                        0);
}

// Started programs are not waited for; those that ended are collected here.
void ReapChildren() {
    // Zero from waitpid means still running. An id means the process ended and is now collected,
    // and -1 is an error, as when it was already waited for elsewhere. Both drop the entry, and i
    // stays put because the next entry has moved into its place.
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        if (waitpid(g_children[i], &status, WNOHANG) != 0)
            g_children.erase(g_children.begin() + long(i));
        else
            ++i;
    }
}

// Accepts rectangles with either top or bottom as the larger value, but expects left <= right. All
// four edges count as inside.
bool Contains(const GRRect& r, GRPoint p) {
    int32_t top = r.top > r.bottom ? r.top : r.bottom, bottom = r.top > r.bottom ? r.bottom : r.top;
    return p.x >= r.left && p.x <= r.right && p.y >= bottom && p.y <= top;
}

// The front-most object under the point decides for its whole context: if it has no settings, it
// hides any object with settings behind it and the result is null. The first loop spares the
// bounds calls when no object here has settings.
GRObject* HitInContext(GRContext* context, GRPoint point) {
    bool any = false;
    for (GRObject* o = context ? context->head : nullptr; o && !any; o = o->next)
        any = ShowSettingsOf(o) != nullptr;
    if (!any)
        return nullptr;
    for (GRObject* o = context->head; o; o = o->next) { // front-most first
        GRRect bounds{};
        GRGetBounds(o, &bounds);
        if (Contains(bounds, point))
            return ShowSettingsOf(o) ? o : nullptr;
    }
    return nullptr;
}

// Gives the 1-based number of the first page with this name, or 0, which ShowDoClickAction treats
// as no page. Letter case counts.
WORD NamedPage(const ShowObj* show, const char* target) {
    size_t n = std::strlen(target) + 1; // the terminating zero is compared too
    // With the zero included, "Tw" does not match "Two". Names of 79 characters or more are
    // compared by their first 79 only.
    if (n > 79)
        n = 79;
    // The p != 0 test ends the loop if the WORD counter wraps past 65535.
    for (WORD p = 1, count = PageCount(show); p <= count && p != 0; ++p) {
        PrsPage* page = ShowGetPageRecord(show, p);
        const char* name = page ? page->name
                                : (show->pages->displayName ? show->pages->displayName(show->pagesData, p)
                                                            : "");
        if (std::strncmp(name, target, n) == 0)
            return p;
    }
    return 0;
}

} // namespace

void ShowSetConfirmProc(ShowConfirmProc proc) {
    g_confirm = proc;
}

// Quotes are dropped and may start mid-word, so a"b c"d gives the single word ab cd. A pair of
// quotes with nothing between them still makes an empty word, which is why inWord is kept apart
// from word. There is no escape character, an unclosed quote runs to the end, and null gives no
// words.
std::vector<std::string> ShowSplitCommand(const char* command) {
    // Blanks separate the words; double quotes keep blanks inside one.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char* c = command ? command : ""; *c; ++c) {
        if (*c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (*c == ' ' || *c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// The preference and the empty command are checked before the question, so the user is asked only
// about something that could be started. The question shows the command as written, not the split
// words.
long ShowRunProgram(ShowObj* show, const char* command) {
    ReapChildren();
    if (PrefReadPlayerDword(nullptr, SHOW_PREF_RUN_PROGRAMS, 1) == 0)
        return -1;
    std::vector<std::string> words = ShowSplitCommand(command);
    if (words.empty())
        return -1;
    std::string question = std::string(TableText(23, 320, "This page wants to run the program:")) +
                           "\n\n" + command + "\n\n" + TableText(23, 321, "Run it?");
    if (AskUser(show ? show->window : nullptr, question.c_str()) != IDYES)
        return -1;
    // These pointers lead into the strings of words, so words must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The program is looked up on PATH and inherits this process's environment. Failure comes back
    // as a non-zero error number, not as -1 with errno.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    g_children.push_back(pid);
    return long(pid);
}

namespace {

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Asks the owner twice, in a fixed order, and sets byPath only when the second request supplied
// the show. The path is passed as a raw pointer into the caller's string.
ShowObj* AskOwnerFor(ShowObj* show, const std::string& path, bool* byPath) {
    auto a = reinterpret_cast<uintptr_t>(path.c_str());
    *byPath = false;
    if (auto* s = reinterpret_cast<ShowObj*>(ShowNotifyOwner(show, SHOW_OWNER_OPEN_PATH_FIRST, a, 0)))
        return s;
    auto* s = reinterpret_cast<ShowObj*>(ShowNotifyOwner(show, SHOW_OWNER_OPEN_PATH, a, 0));
    *byPath = s != nullptr;
    return s;
}

} // namespace

int ShowOpenLinkedPresentation(ShowObj* show, const char* path) {
    if (!show || !path || !*path)
        return 0;
    // The home folder is worked out on the first link and then kept. For /decks/a.prs it is
    // /decks.
    if (show->homeDirectory.empty()) {
        const char* own = show->pages && show->pages->filePath ? show->pages->filePath(show->pagesData)
                                                              : nullptr;
        show->homeDirectory = DirectoryOf(own ? own : "").substr(0, 254);
    }
    bool byPath = false;
    ShowObj* next = AskOwnerFor(show, path, &byPath);
    // Second try: with home /decks, a link to /elsewhere/next.prs is asked for again as
    // /decks/next.prs. This is skipped when the link already points into the home folder, since it
    // would repeat the same request.
    if (!next && !show->homeDirectory.empty() &&
        strcasecmp(DirectoryOf(path).c_str(), show->homeDirectory.c_str()) != 0) {
        std::string there = (show->homeDirectory + "/" + FileNameOf(path)).substr(0, 254);
        next = AskOwnerFor(show, there, &byPath);
    }
    if (!next) {
        ErrShowLast();
        return 0;
    }
    // A failed first try may have left errors queued although a later one succeeded.
    ErrClearQueue();
    // The next show inherits the home folder, so links followed from there still fall back to the
    // folder of the first presentation.
    next->homeDirectory = std::move(show->homeDirectory);
    show->homeDirectory.clear();
    // Set or cleared explicitly either way, so a flag already present on the returned show does
    // not decide who frees it.
    if (byPath)
        next->flags |= SHOW_OWNER_FREES;
    else
        next->flags &= ~uint32_t(SHOW_OWNER_FREES);
    show->nextShow = next;
    if (byPath) {
        // Kept on the screen until the next show's window is up.
        Module().leftWindow = show->window;
        Module().leftTutorWindow = show->tutorWindow;
    }
    // SendMessageA returns only after the window has handled the message, so the window's stored
    // value is cleared after the quit handling and not before it.
    SendMessageA(show->window, WMU_SHOWQUIT, 0, 0);
    SetWindowLongPtrA(show->window, 0, 0);
    return 1;
}

std::vector<GRObject*> ShowClickObjects(PrsPage* page) {
    std::vector<PrsPage*> chain;
    // Inserting at the front puts the deepest master first. The limit of 64 also ends a chain of
    // masters that loops.
    for (PrsPage* p = page; p && chain.size() < 64; p = PrsPageGetMaster(p))
        chain.insert(chain.begin(), p);
    std::vector<GRObject*> out;
    for (PrsPage* p : chain)
        for (GRObject* o = p->objects ? GRBackObject(p->objects) : nullptr; o; o = o->prev)
            if (ShowSettingsOf(o))
                out.push_back(o);
    return out;
}

// Each context is judged alone: an object without settings on the page blocks objects behind it on
// that page, but the masters are still searched.
GRObject* ShowHitClickObject(PrsPage* page, GRPoint point) {
    for (int depth = 0; page && depth < 64; page = PrsPageGetMaster(page), ++depth)
        if (GRObject* o = HitInContext(page->objects, point))
            return o;
    return nullptr;
}

GRObject* ShowObjectAtPoint(ShowObj* show, POINT point) {
    PrsPage* page = ShowGetCurrentPage(show);
    const RECT& f = show->showRect; // the page's place on the window
    if (page == nullptr || f.right <= f.left || f.bottom <= f.top)
        return nullptr;
    // The same fit as the display: the page rectangle onto the fitted rectangle.
    GRRect at = TransBuildUnmapRect(show, RECT{point.x, point.y, point.x, point.y});
    return ShowHitClickObject(page, GRPoint{at.left, at.top});
}

// On duplicates the first in ShowClickObjects order wins, so a master's object comes before one on
// the page itself.
GRObject* ShowFindRoleObject(ShowObj* show, int role) {
    for (GRObject* o : ShowClickObjects(ShowGetCurrentPage(show)))
        if (int(ShowSettingsGet(o, SS_TUTOR_ROLE)) == role)
            return o;
    return nullptr;
}

// Moves r to the media's size and returns the same value. Placement 0 or 1 centres on r, 2 to 10
// choose a cell of a three by three grid over the window, row by row, and any other value keeps
// r's left and top corner.
RECT ShowPlaceMediaRect(const ShowObj* show, RECT* r, const RECT& m, int placement) {
    int width = m.right - m.left, height = m.bottom - m.top;
    RECT w{};
    if (show && show->window)
        GetWindowRect(show->window, &w);
    int ww = w.right - w.left, wh = w.bottom - w.top;
    if (placement == 0)
        placement = 1;
    int left = r->left, top = r->top;
    if (placement == 1) {
        // Media larger than r sticks out evenly: for r from 100 to 200 and width 320, left is 100
        // + (-220 >> 1) = -10.
        left = r->left + ((r->right - r->left - width) >> 1);
        top = r->top + ((r->bottom - r->top - height) >> 1);
    } else if (placement >= 2 && placement <= 10) {
        // Placement 6 gives column 1 and row 1, the centre: in a 640 by 480 window at 0,0, media
        // of 320 by 240 lands at 160,120.
        int column = (placement - 2) % 3, row = (placement - 2) / 3;
        left = column == 0 ? w.left : column == 1 ? w.left + ww / 2 - width / 2 : w.right - width;
        top = row == 0 ? w.top : row == 1 ? w.top + wh / 2 - height / 2 : w.bottom - height;
    }
    r->left = left;
    r->top = top;
    r->right = left + width;
    r->bottom = top + height;
    return *r;
}

int ShowIsMovieObject(GRObject* object) {
    if (!object || object->classId != GR_CLASS_MEDIA)
        return 0;
    MediaItem* item = MediaObjGetItem(object);
    return item && MediaItemGetProp(item, MEDIA_PROP_KIND) == 2 ? 1 : 0;
}

void ShowStopMedia(ShowObj* show) {
    (void)show;
    MediaStopAll(1);
}

// Draws nothing unless the show's window has the focus, so callers must give the focus back first.
// With useItem 0 a null item means the whole client area; otherwise an item rectangle is required,
// and the object must be a movie or have click media.
void ShowRestoreArea(ShowObj* show, GRObject* object, const RECT* item, int useItem) {
    if (!show || Has(show, SHOW_STOP) || GetFocus() != show->window || !show->imageDC)
        return;
    HDC dc = GetDC(show->window);
    if (!dc)
        return;
    RECT area{};
    if (useItem == 0) {
        if (item)
            area = *item;
        else
            GetClientRect(show->window, &area);
    } else {
        ShowObjSettings* s = ShowSettingsOf(object);
        if (!item || !(ShowIsMovieObject(object) || (s && s->clickMedia))) {
            ReleaseDC(show->window, dc);
            return;
        }
        area = *item;
    }
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, show->imageDC,
           area.left, area.top, SRCCOPY);
    ReleaseDC(show->window, dc);
}

GRParam ShowPlayMediaObject(ShowObj* show, GRObject* object, const RECT* itemRect) {
    ShowObjSettings* s = ShowSettingsOf(object);
    if (!object || (!s && !itemRect))
        return 0;
    ShowPublishScreenCopy(show);
    show->penState = 0;
    // A build item's rectangle is used when it has an area; otherwise the object's click
    // rectangle.
    RECT target = itemRect && itemRect->right > itemRect->left && itemRect->bottom > itemRect->top
                      ? *itemRect
                      : s->clickRect;
    HDC dc = GetDC(show->window);
    MediaPlayRequest request{show->window, dc, show->window, 0, 3, 1, &target};
    GRParam answer = GRPlayMedia(object, &request);
    ReleaseDC(show->window, dc);
    return answer;
}

namespace {

// While a movie plays the show waits for it, then takes the keyboard back
// and puts the screen back from its copy.
void afterMedia(ShowObj* show) {
    if (!Has(show, SHOW_AUDIENCE)) {
        ShowPumpWhilePlaying(show, MediaIsMovieActive);
        // Must come before the restore, which does nothing while another window has the focus.
        SetFocus(show->window);
        ShowRestoreArea(show, nullptr, nullptr, 0);
    }
}

// Action 12: the click movie placed as the object asks.
void playClickMovie(ShowObj* show, ShowObjSettings* s) {
    MediaItem* item = s->clickMedia;
    if (!item)
        return;
    if (!MediaItemGetProp(item, MEDIA_PROP_IS_ANIMATION) && !MediaItemIsOpen(item))
        MediaItemOpen(item, show->window, show->window);
    RECT natural{};
    MediaItemGetSize(item, &natural);
    // A copy, so the placement does not alter the object's own click rectangle.
    RECT r = s->clickRect;
    ShowPlaceMediaRect(show, &r, RECT{0, 0, natural.right - natural.left, natural.bottom - natural.top},
                       s->mediaPlacement);
    // A looping item gets -1 in place of its play count.
    int repeat = MediaItemGetProp(item, MEDIA_PROP_LOOP) ? -1 : int(MediaItemGetProp(item, MEDIA_PROP_COUNT));
    MediaItemPlay(show->window, show->window, item, repeat, &r, 3);
}

} // namespace

// The checks run from the state of the show down to the object, and each may use up the click
// before the action is reached. Only a valid target page leads to the final 0; media, program and
// link actions leave target at 0 and return 1.
int ShowDoClickAction(ShowObj* show, HWND refocus, const POINT* point, GRObject* object) {
    if (Has(show, SHOW_PREVIEW))
        return 0;
    auto plainClick = [&] { return Has(show, SHOW_TUTOR) && !Has(show, SHOW_TUTOR_KEPT) ? 1 : 0; };
    if (ShowIsRehearsePaused(show))
        return plainClick();
    if (show->stepHold == 2) {
        // The click completes a build step that waits.
        show->stepHold = 0;
        KillShowTimer(show->window, SHOW_TIMER_BUILD);
        return 1;
    }
    if (object == nullptr && point)
        object = ShowObjectAtPoint(show, *point);
    if (object == nullptr)
        return plainClick();
    WORD target = 0;
    int result = 0;
    // With the pointer hidden the user cannot aim, so the object's action is ignored and the click
    // just moves on.
    if (!show->pointerVisible && !Has(show, SHOW_AUDIENCE)) {
        target = ShowNextVisiblePage(show, show->currentPage);
    } else {
        int action = int(ShowSettingsGet(object, SS_CLICK_ACTION));
        WORD effect = WORD(ShowSettingsOf(object) ? ShowSettingsOf(object)->buildEffect : 0);
        if (action == SHOW_CLICK_NONE || (effect >= 33 && effect <= 35))
            return plainClick();
        // Any other held step also takes the click: the hold ends here and the action needs
        // another click.
        if (show->stepHold != 0) {
            show->stepHold = 0;
            KillShowTimer(show->window, SHOW_TIMER_BUILD);
            return 1;
        }
        // Stops the automatic advance, which could otherwise fire while the action runs.
        KillShowTimer(show->window, SHOW_TIMER_ADVANCE);
        ShowObjSettings* s = ShowSettingsOf(object);
        // The audience runs these actions itself, at the same place of its page.
        const ShowSessionHooks* session = ShowSessionOf(show);
        // The point is sent in page coordinates because the audience's window may differ in size.
        // The test goes by number, so an action added above SHOW_CLICK_RUN is forwarded too.
        if (session && session->click && point && Has(show, SHOW_PRESENTER) &&
            (action == SHOW_CLICK_PAUSE || action >= SHOW_CLICK_RUN)) {
            GRRect at = TransBuildUnmapRect(show, RECT{point->x, point->y, point->x, point->y});
            session->click(show, POINT{at.left, at.top});
        }
        switch (action) {
        case SHOW_CLICK_NEXT:
            target = ShowNextVisiblePage(show, show->currentPage);
            break;
        case SHOW_CLICK_PREV:
            target = ShowPrevVisiblePage(show, show->currentPage);
            break;
        case SHOW_CLICK_FIRST:
            target = ShowFirstVisiblePage(show);
            break;
        case SHOW_CLICK_LAST:
            target = ShowLastVisiblePage(show);
            break;
        case SHOW_CLICK_LAST_VIEWED:
            target = WORD(show->lastViewedPage);
            break;
        case SHOW_CLICK_END:
            show->flags |= SHOW_QUIT;
            PostMessageA(show->window, WM_QUIT, 0, 0);
            break;
        case SHOW_CLICK_PAUSE:
            show->flags ^= SHOW_PAUSED;
            break;
        case SHOW_CLICK_CHOOSE:
            // Paused while the dialog is open. The flag is cleared afterwards even if the show was
            // paused before.
            show->flags |= SHOW_PAUSED;
            target = ShowRunGotoDialog(show);
            if (refocus)
                SetFocus(refocus);
            show->flags &= ~uint32_t(SHOW_PAUSED);
            break;
        case SHOW_CLICK_NAMED:
            target = NamedPage(show, s->targetPage);
            break;
        case SHOW_CLICK_RUN:
            // The presenter gets an error and the audience does nothing, so this action starts a
            // program only in a show that is neither.
            if (Has(show, SHOW_PRESENTER)) {
                ErrPost(0, SHOW_ERR_NO_PROGRAM);
                ErrShowLastFor(show->window);
            } else if (!Has(show, SHOW_AUDIENCE)) {
                ShowRunProgram(show, s->command);
            }
            break;
        case SHOW_CLICK_PLAY_SELF:
            // An object with builds set is not played here; the click goes on to the next visible
            // page instead.
            if (ShowSettingsGet(object, SS_BUILDS)) {
                target = ShowNextVisiblePage(show, show->currentPage);
            } else {
                ShowPlayMediaObject(show, object, nullptr);
                afterMedia(show);
            }
            break;
        case SHOW_CLICK_SOUND:
            if (s && s->clickMedia)
                MediaItemPlay(show->window, show->window, s->clickMedia, 1, nullptr, 3);
            break;
        case SHOW_CLICK_MOVIE:
            if (s && s->clickMedia) {
                playClickMovie(show, s);
                afterMedia(show);
            }
            break;
        case SHOW_CLICK_OPEN:
            if (Has(show, SHOW_PRESENTER) || Has(show, SHOW_REHEARSE)) {
                ErrPost(0, SHOW_ERR_NO_LINKED_SHOW);
                ErrShowLastFor(show->window);
            } else if (!Has(show, SHOW_AUDIENCE)) {
                ShowOpenLinkedPresentation(show, s->command);
            }
            break;
        default:
            break;
        }
    }
    // Target 0 covers both actions without a page and a page that was not found.
    if (target < 1 || target > PageCount(show))
        return 1;
    show->previousPage = int16_t(show->currentPage);
    // SHOW_CLICK_LAST_VIEWED has already read the old value, so repeated clicks can switch between
    // two pages: from page 3 with 2 last viewed, it goes to 2 and remembers 3.
    show->lastViewedPage = int16_t(show->currentPage);
    show->flags |= SHOW_PLACED;
    if (Has(show, SHOW_REHEARSE))
        ShowRehearseJump(show, WORD(target - 1));
    // Forward even for a jump back, since the page is stored one too low: target 2 is kept as 1,
    // and target 1 as 0.
    show->direction = 1;
    show->currentPage = WORD(target - 1);
    return result;
}
