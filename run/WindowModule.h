// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window is a module the program loads when it shows one
// (tervalon-window.so, ui/WindowProgram.cpp): beside the program in a build
// tree, in the program's library folder once installed. The headless
// program never loads it, nor the widget, painting and font libraries it
// brings.

#include "run/CommandLine.h"

// The module's entry: QApplication, the Application, its event loop.
using RunWindowFunction = int (*)(int &argc, char **argv, const StartOptions &options);

// Loads the module and runs the window; its exit status, or 1 after saying
// on standard error why the module could not be loaded.
int RunWindow(int &argc, char **argv, const StartOptions &options);
