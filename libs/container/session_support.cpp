// The library lock, the zero-filling allocator, thread sessions, names and
// times.
#include "libs/container/container_internal.h"

#include "platform/kernel/critical_section.h"
#include "platform/kernel/time_api.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

// Guards the library with one process-wide lock and keeps the engine sessions of each thread in a
// linked list. BenAttachSession finds the calling thread's session of the wanted kind and counts
// another use, or creates and links one; BenReleaseSession takes a use back and tears the session
// down after the last. Neither takes the lock itself, so the list and the counts rely on callers
// holding BenLock, as CBenStorage::Release does. The remaining functions are helpers for memory,
// names, times and the checking of storage modes.
CRITICAL_SECTION& libraryLock() {
    static CRITICAL_SECTION section = [] {
        CRITICAL_SECTION s;
        InitializeCriticalSection(&s);
        return s;
    }();
    return section;
}

// Ties a session to the thread that attached it. Deleting a link leaves the session alone;
// BenReleaseSession deletes the two separately.
struct CBenThreadLink : CBenMemoryBase {
    uint32_t tag = benTag("BSCB");
    pthread_t thread;
    CBenThreadSession* session = nullptr;
    CBenThreadLink* next = nullptr;
};

CBenThreadLink* g_threads = nullptr;

} // namespace

// A critical section may be entered again by the thread that holds it, which the storage methods
// need because they call each other with the lock held.
BenLock::BenLock() {
    EnterCriticalSection(&libraryLock());
}
BenLock::~BenLock() {
    LeaveCriticalSection(&libraryLock());
}

void* CBenMemoryBase::operator new(size_t size) {
    // calloc may return null for size 0, which would look like exhausted memory, so at least one
    // byte is requested.
    void* p = std::calloc(1, size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* CBenMemoryBase::operator new[](size_t size) {
    return CBenMemoryBase::operator new(size);
}
void CBenMemoryBase::operator delete(void* p) {
    std::free(p);
}
void CBenMemoryBase::operator delete[](void* p) {
    std::free(p);
}
void* CBenMemoryBase::operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::calloc(1, size ? size : 1);
}
void CBenMemoryBase::operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

// Kind 1 is asked for by passing a container or an object, kind 0 by passing neither. Returns null
// on failure and writes *hr only then.
CBenThreadSession* BenAttachSession(CMHandle container, CMHandle object, HRESULT* hr) {
    int kind = (container || object) ? 1 : 0;
    pthread_t me = pthread_self();
    CBenThreadSession* other = nullptr;
    for (CBenThreadLink* l = g_threads; l; l = l->next) {
        if (!pthread_equal(l->thread, me))
            continue;
        if (l->session->kind == kind) {
            ++l->session->uses;
            return l->session;
        }
        // A thread has at most one session of each kind, so a link of this thread that did not
        // match must be the other kind.
        other = l->session;
    }
    CBenThreadSession* s = new (std::nothrow) CBenThreadSession;
    if (!s) {
        *hr = E_OUTOFMEMORY;
        return nullptr;
    }
    s->kind = kind;
    CoGetMalloc(MEMCTX_TASK, &s->malloc);
    // The two sessions of a thread share their format values and point at each other. Whichever
    // goes first must clear the other's pointer, here on failure and in BenReleaseSession.
    if (other) {
        s->format1 = other->format1;
        s->format2 = other->format2;
        s->other = other;
        other->other = s;
    }
    int st = CM_STATUS_OK;
    // Kind 1 borrows the session its container already belongs to, while kind 0 starts one. That
    // is why only kind 0 calls EndSession on release.
    if (kind == 1) {
        if (!container)
            container = bentoeng::GetObjectContainer(&st, object);
        s->session = st == CM_STATUS_OK ? bentoeng::GetSession(&st, container) : 0;
    } else {
        s->session = bentoeng::StartSession(&st, BenSessionHandlers, nullptr);
    }
    // The session is not in the list yet, so undoing it means only the back pointer, the allocator
    // and the object itself.
    if (st != CM_STATUS_OK || s->session == 0 || s->session == CMHandle(-1)) {
        *hr = kind == 1 ? STG_E_FILENOTFOUND : E_OUTOFMEMORY;
        if (other)
            other->other = nullptr;
        if (s->malloc)
            s->malloc->Release();
        delete s;
        return nullptr;
    }
    auto* link = new CBenThreadLink;
    link->thread = me;
    link->session = s;
    link->next = g_threads;
    g_threads = link;
    s->uses = 1;
    return s;
}

void BenReleaseSession(CBenThreadSession* s) {
    if (!s)
        return;
    if (s->uses > 1) {
        --s->uses;
        return;
    }
    if (s->kind == 0) {
        int st = CM_STATUS_OK;
        bentoeng::EndSession(&st, s->session, 0);
    }
    // Walking by the address of each next pointer lets the head and the inner links be unhooked in
    // the same way.
    for (CBenThreadLink** l = &g_threads; *l; l = &(*l)->next) {
        if ((*l)->session == s) {
            CBenThreadLink* dead = *l;
            *l = dead->next;
            delete dead;
            break;
        }
    }
    if (s->other)
        s->other->other = nullptr;
    if (s->malloc)
        s->malloc->Release();
    delete s;
    // The engine is shared by all threads, so it is unloaded only when the last link has gone.
    if (!g_threads)
        bentoeng::Unload();
}

bool BenValidName(const char* name) {
    size_t n = std::strlen(name);
    // An empty name passes. Because ':' is refused, CreateStorage can use ":" plus a name as a
    // temporary that no caller could have created.
    return n <= 31 && std::strpbrk(name, "\\/:!") == nullptr;
}

FILETIME BenNow() {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return t;
}

char* BenTaskStrdup(CBenThreadSession* session, const char* text, size_t minimum) {
    size_t n = std::strlen(text) + 1;
    // minimum pads short texts with zeros: "abc" takes 4 bytes with minimum 0 and 32 bytes with
    // minimum 32. The caller frees the result with the task allocator.
    size_t size = n < minimum ? minimum : n;
    char* p = static_cast<char*>(session && session->malloc ? session->malloc->Alloc(size)
                                                            : CoTaskMemAlloc(size));
    if (!p)
        return nullptr;
    std::memset(p, 0, size);
    std::memcpy(p, text, n);
    return p;
}

HRESULT BenCheckMode(DWORD mode) {
    DWORD share = mode & 0x70;
    if (share != 0 && share != 0x10 && share != 0x20 && share != 0x30 && share != 0x40)
        return STG_E_INVALIDFLAG;
    if ((mode & 3) == 3)
        return STG_E_INVALIDFLAG;
    if (mode & STGM_PRIORITY) {
        // Priority mode must be read-only and direct.
        if (mode & (STGM_TRANSACTED | 3))
            return STG_E_INVALIDFLAG;
    } else if (!(mode & STGM_TRANSACTED)) {
        // A direct writer must at least shut out readers: 0x12 passes and 0x22 fails. A direct
        // reader must at least shut out writers: 0x20 passes and 0x40 fails.
        if ((mode & 3) && share != 0x10 && share != 0x30)
            return STG_E_INVALIDFLAG;
        if (!(mode & 3) && share != 0x10 && share != 0x30 && share != 0x20)
            return STG_E_INVALIDFLAG;
    }
    // The mask is the complement of 0x04071073: access, sharing, create, transacted, convert,
    // priority and delete-on-release. Any other bit is refused.
    if (mode & 0xFBF8EF8Cu)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

bool BenModeWithin(DWORD child, const CBenStorageNode* parent) {
    if (parent->mode & STGM_TRANSACTED)
        return true;
    // Access and sharing values: a higher number grants or denies more.
    if ((child & 3) > (parent->mode & 3) || (child & 0x70) > (parent->mode & 0x70))
        return false;
    // Reading is 0 and write-only is 1, so a reading child passes the numeric comparison above and
    // needs this check of its own.
    if ((parent->mode & 3) == 1 && !(child & 3))
        return false;
    return true;
}

bool BenSharingConflict(DWORD a, DWORD b) {
    // Tests what x asks for against what y denies, so it has to run both ways. Two readers with
    // 0x20 get along, while 0x10 conflicts with everything.
    auto oneWay = [](DWORD x, DWORD y) {
        if ((x & 0x70) == 0x10 || (x & STGM_PRIORITY))
            return true;
        if ((x & 3) && (y & 0x70) == 0x20)
            return true;
        // Bit 0 is set only in write-only access, so this catches both reading (0) and read/write
        // (2).
        if (!(x & 1) && (y & 0x70) == 0x30)
            return true;
        return false;
    };
    return oneWay(a, b) || oneWay(b, a);
}
