// SPDX-License-Identifier: MIT
// slotshuffle: moves, swaps or copies the four group blocks of every cue of a show.
// Optional argument: a show file to open at start ("Open with" from a file manager). Any option
// runs it without a window over any number of shows (see --help). The window lives in its own
// module (window_start.cpp), loaded only then: this program links Qt Core alone.
#include "cli/headless.h"
#include "cli/window_module.h"
#include "slotshuffle_headless.h"
#include "userfiles/resource_dir.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    // Decided before any application object exists: the headless mode needs no display.
    if (velkin::headless::wants_headless(argc, argv))
        return velkin::headless::main_without_window(
            argc, argv, "slotshuffle", [](const QStringList& arguments) {
                const velkin::slotshuffle::Job job = velkin::slotshuffle::parse_arguments(
                    arguments, velkin::settings_directory());
                return velkin::slotshuffle::run_job(job, stdout, stderr);
            });
    return velkin::run_window_module("slotshuffle", argc, argv);
}
