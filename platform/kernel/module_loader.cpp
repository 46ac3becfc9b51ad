// Modules over dlopen.
//
// A name is mapped to its Linux file first (libraryFileName), then tried in
// the search order. An absolute name is tried as given; a relative one in
// the program's directory and then in each directory of the extended
// library path. Missing components are matched without regard to case, so
// paths the player composes from registry roots work on case-sensitive
// file systems. dlopen always gets a path with a "/", so it never searches
// on its own.
#include "platform/kernel/module_loader.h"

#include "platform/kernel/code_page.h"
#include "platform/kernel/dos_path.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

struct Module {
    void* dl = nullptr;
    std::string path; // UTF-8
    int refs = 0;
    bool program = false; // the program, or a library linked into it: never unloaded
};

HandleTable<Module>& modules() {
    // Never destroyed: libraries free what they loaded from their own
    // destructors, which run at exit after static objects are gone.
    static HandleTable<Module>& table = *new HandleTable<Module>(HandleKind::Module);
    return table;
}

std::mutex g_mutex; // guards the list below, the program handle and the counts
std::vector<std::string> g_extLibPath;
void* g_programHandle = nullptr;
void* g_programDl = nullptr;

thread_local std::vector<std::string> t_lastSearch;
thread_local std::string t_lastError;

std::string programFile() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0)
        return {};
    path.resize(size_t(n));
    return path;
}

HMODULE programModule() {
    std::lock_guard lock(g_mutex);
    if (!g_programHandle) {
        auto m = std::make_unique<Module>();
        m->dl = g_programDl = dlopen(nullptr, RTLD_NOW);
        m->path = programFile();
        m->program = true;
        g_programHandle = modules().add(std::move(m));
    }
    return static_cast<HMODULE>(g_programHandle);
}

Module* moduleOf(HMODULE module) {
    return modules().get(module ? static_cast<void*>(module) : programModule());
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool endsWithNoCase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (lowerAscii(s[s.size() - tail.size() + i]) != lowerAscii(tail[i]))
            return false;
    return true;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// UTF-8 text of the process-code-page name, separators normalised and a
// mapped drive letter replaced.
std::string hostName(const char* name) {
    std::string path = dosPathNormalise(toUtf8(name));
    if (char drive = dosPathDrive(path)) {
        if (auto dir = driveMapLookup(drive))
            path = *dir + "/" + path.substr(path.size() > 2 && path[2] == '/' ? 3 : 2);
    }
    return path;
}

// Tries one candidate; the handle of the loaded (or already loaded) module.
HMODULE tryLoad(const std::string& candidate) {
    t_lastSearch.push_back(candidate);
    if (access(candidate.c_str(), F_OK) != 0) {
        t_lastError = candidate + ": no such file";
        return nullptr;
    }
    void* dl = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* why = dlerror();
        t_lastError = why ? why : "dlopen failed";
        return nullptr;
    }
    t_lastError.clear();
    std::lock_guard lock(g_mutex);
    void* found = nullptr;
    modules().forEach([&](void* handle, Module* m) {
        if (!found && m->dl == dl && dl != g_programDl)
            found = handle;
    });
    if (found) {
        dlclose(dl); // the library keeps the reference it already had
        ++modules().get(found)->refs;
        return static_cast<HMODULE>(found);
    }
    auto m = std::make_unique<Module>();
    m->dl = dl;
    m->path = candidate;
    m->refs = 1;
    return static_cast<HMODULE>(modules().add(std::move(m)));
}

} // namespace

std::string libraryFileName(std::string_view dllName) {
    std::string name = dosPathNormalise(dllName);
    size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (endsWithNoCase(base, ".so") || base.find(".so.") != std::string::npos)
        return dir + base;
    if (endsWithNoCase(base, ".dll"))
        base.resize(base.size() - 4);
    for (char& c : base)
        c = lowerAscii(c);
    return dir + "lib" + base + ".so";
}

void appendExtLibPath(std::string_view text) {
    std::string list(text);
    std::vector<std::string> dirs;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.pop_back();
        size_t first = entry.find_first_not_of(" \t");
        entry = first == std::string::npos ? std::string() : entry.substr(first);
        if (!entry.empty()) {
            std::string dir = hostName(entry.c_str());
            while (dir.size() > 1 && dir.back() == '/')
                dir.pop_back();
            // A relative entry would search the working directory.
            if (dir.front() == '/')
                dirs.push_back(dir);
        }
        start = end + 1;
    }
    std::lock_guard lock(g_mutex);
    g_extLibPath.insert(g_extLibPath.end(), dirs.begin(), dirs.end());
}

std::vector<std::string> extLibPath() {
    std::lock_guard lock(g_mutex);
    return g_extLibPath;
}

void clearExtLibPath() {
    std::lock_guard lock(g_mutex);
    g_extLibPath.clear();
}

std::vector<std::string> lastLibrarySearch() {
    return t_lastSearch;
}
std::string lastLibraryError() {
    return t_lastError;
}

std::string programDirectory() {
    std::string file = programFile();
    size_t slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : file.substr(0, slash);
}

void* moduleNativeHandle(HMODULE module) {
    Module* m = moduleOf(module);
    return m ? m->dl : nullptr;
}

} // namespace platform

using namespace platform;

HMODULE LoadLibraryA(LPCSTR fileName) {
    t_lastSearch.clear();
    t_lastError.clear();
    if (!fileName || !*fileName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string host = hostName(fileName);
    // A drive that maps nowhere: the library is looked for by its name.
    if (dosPathDrive(host))
        host = baseName(host);
    std::string mapped = libraryFileName(host);
    std::vector<std::string> candidates;
    if (mapped.front() == '/') {
        candidates.push_back(mapped);
    } else {
        while (mapped.rfind("./", 0) == 0)
            mapped.erase(0, 2);
        // A bare name that is already loaded is that module, as in Win32.
        if (mapped.find('/') == std::string::npos) {
            DWORD saved = GetLastError();
            if (HMODULE loaded = GetModuleHandleA(fileName)) {
                std::lock_guard lock(g_mutex);
                if (Module* m = modules().get(loaded)) {
                    ++m->refs;
                    t_lastSearch.push_back(m->path);
                    return loaded;
                }
            }
            SetLastError(saved);
        }
        candidates.push_back(programDirectory() + "/" + mapped);
        for (const std::string& dir : extLibPath())
            candidates.push_back(dir + "/" + mapped);
    }
    for (const std::string& candidate : candidates) {
        if (HMODULE m = tryLoad(matchPathCase(candidate)))
            return m;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE, DWORD flags) {
    if (flags & ~LOAD_LIBRARY_AS_DATAFILE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(fileName);
}

BOOL FreeLibrary(HMODULE module) {
    void* dl = nullptr;
    {
        std::lock_guard lock(g_mutex);
        Module* m = module ? modules().get(module) : nullptr;
        if (!m) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (m->program)
            return TRUE;
        if (--m->refs > 0)
            return TRUE;
        dl = modules().remove(module)->dl;
    }
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    Module* m = moduleOf(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(m->dl, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (m->dl != g_programDl) {
        // dlsym also finds what the library's dependencies define; a name
        // the library itself lacks is not its export.
        struct link_map* own = nullptr;
        struct link_map* at = nullptr;
        Dl_info info;
        if (dlinfo(m->dl, RTLD_DI_LINKMAP, &own) == 0 &&
            dladdr1(symbol, &info, reinterpret_cast<void**>(&at), RTLD_DL_LINKMAP) != 0 &&
            own != at) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName)
        return programModule();
    std::string wanted = libraryFileName(hostName(moduleName));
    bool byPath = wanted.find('/') != std::string::npos;
    void* found = nullptr;
    std::lock_guard lock(g_mutex);
    modules().forEach([&](void* handle, Module* m) {
        if (found || m->dl == g_programDl)
            return;
        const std::string have = byPath ? m->path : baseName(m->path);
        if (pathNameEqualsNoCase(have, byPath ? wanted : baseName(wanted)))
            found = handle;
    });
    if (!found && !byPath) {
        // A library the program was linked with is loaded without us; it
        // gets an entry that is never unloaded.
        if (void* dl = dlopen(baseName(wanted).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            struct link_map* map = nullptr;
            dlinfo(dl, RTLD_DI_LINKMAP, &map);
            auto m = std::make_unique<Module>();
            m->dl = dl;
            m->path = map && map->l_name ? map->l_name : baseName(wanted);
            m->program = true;
            found = modules().add(std::move(m));
        }
    }
    if (!found)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return static_cast<HMODULE>(found);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    Module* m = moduleOf(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string name = nativeName(m->path);
    if (name.size() >= size) {
        std::memcpy(fileName, name.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, name.c_str(), name.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return DWORD(name.size());
}
