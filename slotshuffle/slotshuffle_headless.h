// SPDX-License-Identifier: MIT
// slotshuffle without a window: the command line and the run over its shows.
#pragma once

#include "batch_run.h"
#include "cli/preset_command.h"
#include "slotshuffle_core.h"

#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkin::slotshuffle {

struct Job : batchframe::BatchJob {
    Mapping mapping = IDENTITY_MAPPING;
    presets::PresetCommand presets;
};

// "2,1,3,4": for new groups 1 to 4 the old group each takes, as the four menus offer them
// (1 to 4). Throws headless::UsageError.
Mapping parse_mapping(const std::string& text);

// Reads the command line (arguments[0] is the program); the mapping is a preset's (--preset) or
// the initial one, unless --map gives it. Every check that needs no show is made here. The
// presets are those in settings_dir (none when it is empty). Throws headless::UsageError.
Job parse_arguments(const QStringList& arguments, const std::filesystem::path& settings_dir = {});

// Prints the message, or lists or saves the presets as asked and runs every show; returns the
// exit status.
int run_job(const Job& job, std::FILE* out, std::FILE* err);

}  // namespace velkin::slotshuffle
