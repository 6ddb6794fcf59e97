// SPDX-License-Identifier: MIT
// timewright: sets duration, transition duration and transition type of every cue of a show.
// Optional argument: a show file to open at start ("Open with" from a file manager). Any option
// runs it without a window over any number of shows (see --help). The window lives in its own
// module (window_start.cpp), loaded only then: this program links Qt Core alone.
#include "cli/headless.h"
#include "cli/window_module.h"
#include "timewright_headless.h"
#include "userfiles/resource_dir.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    // Decided before any application object exists: the headless mode needs no display.
    if (velkin::headless::wants_headless(argc, argv))
        return velkin::headless::main_without_window(
            argc, argv, "timewright", [](const QStringList& arguments) {
                const velkin::timewright::Job job = velkin::timewright::parse_arguments(
                    arguments, velkin::settings_directory());
                return velkin::timewright::run_job(job, stdout, stderr);
            });
    return velkin::run_window_module("timewright", argc, argv);
}
