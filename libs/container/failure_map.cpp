/*
 * Turns engine statuses and Win32 error numbers into the HRESULTs the storage functions return.
 * Statuses are looked up in a fixed table, with the caller's fallback for numbers it lacks. Win32
 * errors are mapped by adding the number to a base, and failed path lookups have a narrower
 * mapping of their own. No state changes here, so a result depends on the arguments alone.
 */
#include "libs/container/failure_map.h"

namespace {

struct StatusEntry {
    int status;
    HRESULT hr;
};

constexpr HRESULT kCorrupt = HRESULT(0x800300FAu);

constexpr StatusEntry kStatusTable[] = {
    {0, kCorrupt},
    {1, STG_E_READFAULT},
    {12, STG_E_READFAULT},
    {13, STG_E_READFAULT},
    {14, STG_E_READFAULT},
    {2, STG_E_INVALIDFUNCTION},
    {3, STG_E_INVALIDFUNCTION},
    {61, STG_E_ACCESSDENIED},
    {62, STG_E_ACCESSDENIED},
    {63, STG_E_ACCESSDENIED},
    {1001, STG_E_FILENOTFOUND},
    {1002, kCorrupt},
    {1003, STG_E_WRITEFAULT},
    {1004, STG_E_INSUFFICIENTMEMORY},
    {1005, STG_E_SEEKERROR},
    {1006, STG_E_SEEKERROR},
    {1009, STG_E_SEEKERROR},
    {1007, STG_E_READFAULT},
    {1011, STG_E_READFAULT},
    {1012, STG_E_READFAULT},
    {1014, STG_E_READFAULT},
    {1015, STG_E_READFAULT},
    {1016, STG_E_READFAULT},
    {1017, STG_E_READFAULT},
    {1008, STG_E_WRITEFAULT},
    {1010, STG_E_WRITEFAULT},
    {1013, STG_E_WRITEFAULT},
    {1018, STG_E_WRITEFAULT},
    {1019, STG_E_INVALIDNAME},
};

} // namespace

HRESULT BenMapStatus(int status, HRESULT fallback) {
    if (status == 1000)
        return S_OK;
    if (status < 0)
        return HRESULT(status);
    for (const StatusEntry& e : kStatusTable)
        if (e.status == status)
            return e.hr;
    return fallback;
}

HRESULT BenMapWin32(DWORD error) {
    // 0 and 18 (no more files) are treated as 112, disk full, giving 0x80030070. Listed numbers go
    // into the storage facility; an unlisted one such as 1392 gives 0x80000570.
    if (error == 0 || error == 18)
        error = 112;
    static const DWORD kSameNumber[] = {1,  2,  3,  4,  5,  6,  8,   9,   19,  25,
                                        29, 30, 32, 33, 80, 87, 112, 254, 255, 259};
    for (DWORD e : kSameNumber)
        if (e == error)
            return HRESULT(0x80030000u + error);
    return HRESULT(0x80000000u + error);
}

HRESULT BenMapFindError(DWORD error) {
    if (error == 53 || error == 161 || error == 1203)
        return STG_E_INVALIDNAME;
    return STG_E_FILENOTFOUND;
}
