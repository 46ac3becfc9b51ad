// Critical sections over recursive POSIX mutexes (see critical_section.h).
#include "platform/kernel/critical_section.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    if (!section)
        return FALSE;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    section->recursionCount = 0;
    section->spinCount = spinCount;
    section->initialized = rc == 0;
    return section->initialized;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    if (section && section->initialized && pthread_mutex_lock(&section->mutex) == 0)
        ++section->recursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    if (!section || !section->initialized || pthread_mutex_trylock(&section->mutex) != 0)
        return FALSE;
    ++section->recursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (!section || !section->initialized)
        return;
    // Taking the recursive mutex once more tells whether the caller owns it
    // without touching the count of another thread's section.
    if (pthread_mutex_trylock(&section->mutex) != 0)
        return; // another thread holds it
    if (section->recursionCount == 0) {
        pthread_mutex_unlock(&section->mutex); // it was free: not ours to leave
        return;
    }
    --section->recursionCount;
    pthread_mutex_unlock(&section->mutex);
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section || !section->initialized)
        return;
    pthread_mutex_destroy(&section->mutex);
    section->initialized = FALSE;
}
