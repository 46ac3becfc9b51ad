// The link between a show and its networked session.
#include "show/show_session.h"

namespace {

// One table serves every show, and only its pointer is kept, so the table must outlive its use.
const ShowSessionHooks* g_hooks = nullptr;

} // namespace

void ShowSetSessionHooks(const ShowSessionHooks* hooks) {
    g_hooks = hooks;
}

const ShowSessionHooks* ShowSessionOf(const ShowObj* show) {
    // Null covers a missing show, no session and no installed hooks, so one test is enough.
    return show && show->session ? g_hooks : nullptr;
}

void ShowAttachSession(ShowObj* show, TeamSession* session, uint32_t modeBits) {
    if (!show)
        return;
    constexpr uint32_t roles = SHOW_PRESENTER | SHOW_AUDIENCE;
    if (session) {
        show->session = session;
        // Masking keeps stray bits in modeBits from switching on unrelated show flags.
        show->sessionMode = modeBits & roles;
        show->flags |= show->sessionMode;
    } else {
        // Only the link is dropped; the session object is not freed here.
        show->session = nullptr;
        show->sessionMode = 0;
        show->flags &= ~roles;
    }
}

TeamSession* ShowGetSession(const ShowObj* show) {
    return show ? show->session : nullptr;
}
