// SPDX-License-Identifier: MIT
// blockstamp without a window: the command line and the run over its shows, each through the
// window's own apply with the confirmation answered by the command line.
#pragma once

#include "cli/headless_versions.h"
#include "cli/preset_command.h"
#include "lang.h"
#include "operations.h"

#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkin::blockstamp {

struct Job {
    std::optional<std::string> message;  // --help or --version: print this, run nothing
    int group = 1;
    std::vector<RowState> rows;  // the enabled rows, in display order
    CueSelection selection;      // --cues and --cue-name
    bool make_backup = true;
    bool create_missing_group = false;
    bool dry_run = false;
    bool json = false;
    bool changes = false;  // --changes
    std::vector<std::filesystem::path> shows;  // none when only a preset is saved or listed
    presets::PresetCommand presets;
    // --compare, --history or --restore: nothing else runs.
    std::optional<headless::VersionCommand> versions;
};

// Reads the command line (arguments[0] is the program). The settings start as a fresh window's,
// take a preset (--preset) whole and then the options. Every value is checked as its row would
// take it and then by the apply's own validation, before any show is touched. The presets are
// those in settings_dir (none when it is empty). Throws headless::UsageError.
Job parse_arguments(const QStringList& arguments, std::span<const std::string> pattern_id_options,
                    const Lang& lang, const std::filesystem::path& settings_dir = {});

// Prints the message, or lists or saves the presets as asked and then applies the job to every
// show in place; returns the exit status.
int run_job(const Job& job, const Lang& lang, std::FILE* out, std::FILE* err);

}  // namespace velkin::blockstamp
