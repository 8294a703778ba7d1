// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's modules (the window, the keyring) are loaded only when a run
// needs them, so a headless bot without a keyring login carries none of their
// libraries. A module is looked for beside the running program (a build
// tree), then in the program's library folder where the install puts it, and
// first in $TERVALON_MODULE_DIR when that is set (the tests); a program
// raised by a file capability ignores that variable.

#include <string>

// The entry `function` of the module named `module` (without its suffix:
// ".so" on Linux, ".dll" on Windows; never unloaded), or null with the
// loader's reasons in why.
void *LoadModuleFunction(const char *module, const char *function, std::string *why);
