// SPDX-License-Identifier: MIT
// The start of timewright's window, built as the module the program loads when a window opens
// (cli/window_module.h).
#include "batch_window_start.h"
#include "cli/window_module.h"
#include "timewright_window.h"

int velkin_window_main(int argc, char** argv)
{
    return velkin::batchframe::run_batch_window<velkin::timewright::VelkinDurationTransitionTool>(
        argc, argv, QStringLiteral("org.velkintools.timewright"));
}
