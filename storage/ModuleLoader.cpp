// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ModuleLoader.h"

#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {
// The folder of the running program, from the kernel.
std::string programDir()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string file(path, size_t(n));
    return file.substr(0, file.rfind('/'));
}
} // namespace

void *LoadModule(const char *fileName, std::string *why)
{
    const std::string dir = programDir();
    std::vector<std::string> paths;
    if (const char *given = ::secure_getenv("TERVALON_MODULE_DIR"); given && *given)
        paths.push_back(std::string(given) + '/' + fileName);
    paths.push_back(dir + '/' + fileName);
    paths.push_back(dir + "/" TERVALON_MODULE_DIR "/" + fileName);
    std::string reasons;
    for (const std::string &path : paths) {
        if (void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
        reasons += std::string("\n  ") + ::dlerror();
    }
    if (why)
        *why = reasons;
    return nullptr;
}
