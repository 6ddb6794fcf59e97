// SPDX-License-Identifier: MIT
// blockstamp --restore BACKUP: a backup file's bytes back over its show (the backup's name
// without its time stamp), after a backup of the show as it is now; one planned save, reported
// as a line like every other run. --dry-run tells what would happen and writes nothing.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace velkin::blockstamp {

struct Restore {
    std::filesystem::path backup;
    std::filesystem::path show;
};

QCommandLineOption add_restore_option(QCommandLineParser& parser);

// The restore the parsed command line asks for, or nothing. Besides --restore it takes only
// --dry-run and --json. A backup not named like one, a backup or show that is not there (or no
// regular file), or any other option or show is a headless::UsageError; nothing is written then.
std::optional<Restore> read_restore_option(const QCommandLineParser& parser,
                                           const QCommandLineOption& restore);

// Restores (or, in a dry run, only reads and compares) and reports; returns the exit status.
int run_restore(const Restore& restore, bool dry_run, bool json, std::FILE* out, std::FILE* err);

}  // namespace velkin::blockstamp
