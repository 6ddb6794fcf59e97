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

struct Job {
    std::optional<std::string> message;  // --help or --version: print this, run nothing
    SettingsInput input;
    CueSettings settings;
    batchframe::MetadataInput metadata;
    std::vector<std::filesystem::path> shows;
    std::vector<std::filesystem::path> outputs;  // empty in a dry run without -o
    bool dry_run = false;
    bool json = false;
};

// Reads the command line (arguments[0] is the program); every check that needs no show is made
// here. Throws headless::UsageError.
Job parse_arguments(const QStringList& arguments);

// Prints the message, or runs every show; returns the exit status.
int run_job(const Job& job, std::FILE* out, std::FILE* err);

}  // namespace velkin::timewright
