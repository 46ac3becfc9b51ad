// Shared helpers of the storage layers: the internal mode word and its
// translation from and to STGM flags, mode validation (direct mode only),
// open-conflict checks, and the conversion of names between the 8-bit form
// callers use and the UTF-16 form kept in the directory.
#pragma once

#include "libs/docfile/compound_file.h"

#include <string>
#include <vector>

namespace docfile {

enum : uint16_t {
    CFM_TRANSACTED = 0x0002,
    CFM_TRANSACTEDSHARED = 0x0004,
    CFM_REVERTED = 0x0020,
    CFM_READ = 0x0040,
    CFM_WRITE = 0x0080,
    CFM_DENYREAD = 0x0100,
    CFM_DENYWRITE = 0x0200,
    CFM_PRIORITY = 0x0400,
};

HRESULT CfValidateMode(DWORD stgm);
uint16_t CfModeFromStgm(DWORD stgm);
DWORD CfStgmFromMode(uint16_t mode);
// Whether a child opened with `mode` fits its parent's mode and the open
// siblings of the same name (given by their modes).
HRESULT CfCheckOpenConflict(const std::vector<uint16_t>& openSameName, uint16_t mode,
                            uint16_t parentMode);

// 0, STG_E_INVALIDNAME or STG_E_INVALIDPOINTER.
HRESULT CfValidateName(const char* name);
// The caller's 8-bit (UTF-8) name in the form the directory keeps.
CfEntryName cfNameFromNarrow(const char* name);
// The directory's name as UTF-8, cut at a character boundary so that it
// fits `limit` bytes with its terminator.
std::string cfNameToNarrow(std::u16string_view name, size_t limit);
// A null-terminated caller's list as names; null stays empty.
std::vector<CfEntryName> CfSnbToWide(SNB list);
bool CfNameNotExcluded(const CfEntryName& name, const std::vector<CfEntryName>& list);

// A copy of `s` in task memory, for STATSTG names; null when memory is short.
char* cfTaskString(const std::string& s);

} // namespace docfile
