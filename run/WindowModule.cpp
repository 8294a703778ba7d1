// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/WindowModule.h"

#include "storage/ModuleLoader.h"

#include <cstdio>
#include <string>

#include <dlfcn.h>

int RunWindow(int &argc, char **argv, const StartOptions &options)
{
    std::string why;
    void *module = LoadModule("tervalon-window.so", &why);
    const auto run = module ? reinterpret_cast<RunWindowFunction>(::dlsym(module, "TervalonRunWindow")) : nullptr;
    if (!run) {
        std::fprintf(stderr, "Tervalon cannot load its window:%s\n", module ? ::dlerror() : why.c_str());
        return 1;
    }
    return run(argc, argv, options);
}
