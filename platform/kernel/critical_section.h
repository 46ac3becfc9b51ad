// Critical sections: recursive locks owned by one thread at a time.
#pragma once

#include "platform/win32/types.h"

#include <pthread.h>

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    LONG recursionCount; // held by the owner only
    DWORD spinCount;
    BOOL initialized;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaving a section the caller does not own does nothing.
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
