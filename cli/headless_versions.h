// SPDX-License-Identifier: MIT
// The versions of a show on the command line, alike in all three programs:
//   --compare OLD NEW   the change records between two shows (show_compare.h), tab-separated or,
//                       with --json, as JSON Lines; --cues/--cue-name keep those cues of NEW.
//                       Exit 0: equal, 1: they differ, 2: trouble (a file that is no show).
//   --history SHOW      the show's backups newest first: time, size, cues that differ from the
//                       show now, path (--json: one object each). A backup that is no show is
//                       named on standard error with the reason and left out.
//   --restore BACKUP    the backup's bytes back over its show after a backup of the show as it
//                       is now (--dry-run: only tell), reported as a show's line.
// Compare and history never write.
#pragma once

#include "cues/cue_selection.h"
#include "cli/headless.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace velkin::headless {

struct VersionOptions {
    QCommandLineOption compare;
    QCommandLineOption history;
    QCommandLineOption restore;
};

VersionOptions add_version_options(QCommandLineParser& parser);

struct VersionCommand {
    enum class Kind { compare, history, restore };
    Kind kind = Kind::compare;
    std::filesystem::path first;   // OLD, SHOW or BACKUP
    std::filesystem::path second;  // NEW; the backup's show for a restore
    CueSelection selection;        // compare only
    bool json = false;
    bool dry_run = false;          // restore only
};

// The command the parsed line asks for, or nothing. Each takes only the options named above;
// anything else (another option, a show too many or too few, a backup not named like one) is a
// UsageError, before anything is read.
std::optional<VersionCommand> read_version_command(const QCommandLineParser& parser,
                                                   const VersionOptions& options,
                                                   const SelectionOptions& selection);

// Runs it; returns the exit status.
int run_version_command(const std::string& program, const VersionCommand& command,
                        std::FILE* out, std::FILE* err);

// The lines of --help's examples for these commands, for a program's examples text.
std::string version_examples(const std::string& program);

}  // namespace velkin::headless
