// SPDX-License-Identifier: MIT
// Each program keeps its window in a module of its own, "<program>-window.so", loaded only when a
// window opens: the program itself links Qt Core alone, so a run without a window (--help, a batch
// over many shows) never loads the GUI libraries, their fonts or their plugins.
//
// The program's main() decides between the two faces before any application object exists; for a
// window it calls run_window_module(), which finds the module (beside the program in the build
// tree or a portable folder, else in the installed modules folder), loads it and calls its one
// entry point, velkin_window_main, with main's arguments. The module builds the QApplication and
// the window and returns the exit status. A module that is missing, cannot be loaded or has no
// entry point is reported on standard error and gives EXIT_NO_WINDOW; nothing of it runs.
#pragma once

#include <string_view>

// The entry point every window module defines (and exports: it is the only symbol a module
// exports). It owns the process from here: QApplication, window, event loop.
extern "C" __attribute__((visibility("default"))) int velkin_window_main(int argc, char** argv);

namespace velkin {

// The exit status when the window cannot be opened because its module is missing or damaged.
inline constexpr int EXIT_NO_WINDOW = 3;

// Loads the window module of `program` (its name, e.g. "blockstamp") and runs its entry point with
// these arguments; returns what the entry point returns, or EXIT_NO_WINDOW after a message on
// standard error when the module cannot be used.
int run_window_module(std::string_view program, int argc, char** argv);

}  // namespace velkin
