// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ModuleLoader.h"

#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
// Finds a module's file and returns the address of one function in it. Each platform branch
// supplies the same helpers, for the program's folder, the override folder, the last error,
// opening and symbol lookup, so LoadModuleFunction is written once. It tries the candidate paths
// in order and gathers a reason for each failure.
constexpr char Suffix[] = ".dll";

// The folder of the running program, from Windows (UTF-8).
std::string programDir()
{
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return equal to the buffer size means the path was cut short, so it is not used.
    if (n == 0 || n >= MAX_PATH)
        return ".";
    std::wstring file(path, n);
    // Cuts at the last separator: C:\app\bot.exe becomes C:\app.
    file.resize(file.find_last_of(L"\\/"));
    // The first call only measures; the length is passed explicitly, so no terminator is counted.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, file.data(), int(file.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, file.data(), int(file.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

const char *givenDir()
{
    return std::getenv("TERVALON_MODULE_DIR");
}

std::string lastError()
{
    const DWORD code = ::GetLastError();
    char text[512] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                     text, sizeof text, nullptr);
    std::string why = n ? std::string(text, n) : "error " + std::to_string(code);
    // System messages end in a line break, which would split the list of reasons.
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
        why.pop_back();
    return why;
}

void *open(const std::string &path)
{
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0);
    std::wstring wide(size_t(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), wide.data(), size);
    // The module's own folder first for what it links, then the program's.
    return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void *symbol(void *module, const char *name)
{
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
constexpr char Suffix[] = ".so";

// The folder of the running program, from the kernel.
std::string programDir()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    // readlink() writes no terminator, so the length comes from n. /opt/app/bot gives /opt/app
    // below, and /bot gives an empty folder, which still works once '/' is appended.
    const std::string file(path, size_t(n));
    return file.substr(0, file.rfind('/'));
}

const char *givenDir()
{
    return ::secure_getenv("TERVALON_MODULE_DIR");
}

std::string lastError()
{
    // dlerror() clears the message it returns, so it is called once for each failure.
    const char *why = ::dlerror();
    return why ? why : "unknown error";
}

void *open(const std::string &path)
{
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // module's symbols from libraries loaded later.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *symbol(void *module, const char *name)
{
    return ::dlsym(module, name);
}
#endif
} // namespace

void *LoadModuleFunction(const char *module, const char *function, std::string *why)
{
    const std::string fileName = module + std::string(Suffix);
    const std::string dir = programDir();
    std::vector<std::string> paths;
    // An empty value counts as unset; otherwise the path would start at the root folder.
    if (const char *given = givenDir(); given && *given)
        paths.push_back(std::string(given) + '/' + fileName);
    paths.push_back(dir + '/' + fileName);
    // Here the name is a macro holding a string literal, joined at compile time, not the
    // environment variable.
    paths.push_back(dir + "/" TERVALON_MODULE_DIR "/" + fileName);
    std::string reasons;
    for (const std::string &path : paths) {
        if (void *handle = open(path)) {
            if (void *entry = symbol(handle, function))
                return entry;
            reasons += "\n  " + path + ": " + lastError();
            // A module that loads but lacks the function ends the search; later folders are not
            // tried.
            break;
        }
#ifdef _WIN32
        reasons += "\n  " + path + ": " + lastError();
#else
        reasons += "\n  " + lastError(); // names the file itself
#endif
    }
    // Written only on failure, each reason on its own indented line after a leading line break; a
    // null why is allowed.
    if (why)
        *why = reasons;
    return nullptr;
}
