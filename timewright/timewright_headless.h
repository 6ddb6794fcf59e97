// SPDX-License-Identifier: MIT
// timewright without a window: the command line and the run over its shows.
#pragma once

#include "batch_run.h"
#include "cli/preset_command.h"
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
    presets::PresetCommand presets;
};

// Reads the command line (arguments[0] is the program); the settings start as a fresh window's,
// take a preset (--preset) whole and then the options. Every check that needs no show is made
// here. The presets are those in settings_dir (none when it is empty). Throws
// headless::UsageError.
Job parse_arguments(const QStringList& arguments, const std::filesystem::path& settings_dir = {});

// Prints the message, or lists or saves the presets as asked and runs every show; returns the
// exit status.
int run_job(const Job& job, std::FILE* out, std::FILE* err);

}  // namespace velkin::timewright
