// SPDX-License-Identifier: MIT
// timewright without a window: the command line and the run over its shows.
#pragma once

#include "batch_run.h"
#include "timewright_core.h"

#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkin::timewright {

struct Job : batchframe::BatchJob {
    SettingsInput input;
    CueSettings settings;
};

// Reads the command line (arguments[0] is the program); every check that needs no show is made
// here. Throws headless::UsageError.
Job parse_arguments(const QStringList& arguments);

// Prints the message, or runs every show; returns the exit status.
int run_job(const Job& job, std::FILE* out, std::FILE* err);

}  // namespace velkin::timewright
