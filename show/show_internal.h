// What the show's files share and nobody else needs: the module state of
// all shows (one set for the program) and small helpers.
#pragma once

#include "show/show.h"
#include "show/show_session.h"

namespace show_detail {

struct ModuleState {
    int32_t showsRunning = 0;
    int32_t freedDuringRun = 0;
    HWND leftWindow = nullptr; // a finished show's window, kept up for the next one
    HWND leftTutorWindow = nullptr;
};
ModuleState& Module();

ShowObj* FromWindow(HWND hwnd);
// Removes the show window's pending mouse or key messages.
void RemoveMouseInput(ShowObj* show);
void RemoveKeyInput(ShowObj* show);
// Drain between the stages of a display (the audience keeps its input).
void Drain(ShowObj* show, bool keysOnly = false);

UINT_PTR SetShowTimer(HWND hwnd, UINT_PTR id, UINT elapse);
BOOL KillShowTimer(HWND hwnd, UINT_PTR id);

inline bool Has(const ShowObj* s, uint32_t bit) {
    return (s->flags & bit) != 0;
}
inline WORD PageCount(const ShowObj* s) {
    return s->pages && s->pages->count ? s->pages->count(s->pagesData) : 0;
}
inline intptr_t PageAttr(const ShowObj* s, WORD page, int attr) {
    return s->pages && s->pages->getAttr ? s->pages->getAttr(s->pagesData, page, attr) : 0;
}
// Fits the page rectangle's aspect into `into`, centred.
RECT FitPage(const ShowObj* s, const RECT& into);
void CountDraw(ShowObj* s, WORD page);
// String n of a resource string table, or the fallback when it is missing.
const char* TableText(WORD table, WORD n, const char* fallback);

} // namespace show_detail
