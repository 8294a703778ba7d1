// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/WindowModule.h"

#include "storage/ModuleLoader.h"

#include <cstdio>
#include <string>

int RunWindow(int &argc, char **argv, const StartOptions &options)
{
    std::string why;
    const auto run = reinterpret_cast<RunWindowFunction>(LoadModuleFunction("tervalon-window", "TervalonRunWindow", &why));
    if (!run) {
        std::fprintf(stderr, "Tervalon cannot load its window:%s\n", why.c_str());
        return 1;
    }
    return run(argc, argv, options);
}
