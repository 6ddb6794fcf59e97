// SPDX-License-Identifier: MIT
// The preset options all three command lines share: --preset NAME|FILE, applied before the other
// options (which override it), --save-preset NAME, which saves the settings the command line
// gives as the window would save them, and --list-presets. The tool's own parser turns a preset
// into its settings with the tool's preset model; this file finds, lists and saves the files.
#pragma once

#include "userfiles/presets.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::presets {

struct PresetOptions {
    QCommandLineOption preset;
    QCommandLineOption save_preset;
    QCommandLineOption list_presets;
};

PresetOptions add_preset_options(QCommandLineParser& parser);

// What a command line asks of the presets besides applying one.
struct PresetCommand {
    std::string tool;
    std::filesystem::path folder;  // the tool's presets; empty when there is no settings folder
    bool list = false;
    std::optional<Preset> save;  // the preset --save-preset makes, once the settings are known

    bool asked() const { return list || save.has_value(); }
};

// The command's tool, folder and --list-presets from a parsed command line.
PresetCommand read_preset_command(const QCommandLineParser& parser, const PresetOptions& options,
                                  std::string_view tool,
                                  const std::filesystem::path& settings_dir);

// The preset that --preset names, when it is given: the tool's preset of that name, else the
// file at that path. Throws headless::UsageError naming what is wrong.
std::optional<Preset> requested_preset(const QCommandLineParser& parser,
                                       const PresetOptions& options, const PresetCommand& command);

// The name --save-preset gives, checked, when it is given. Throws headless::UsageError.
std::optional<std::string> save_preset_name(const QCommandLineParser& parser,
                                            const PresetOptions& options);

// The usage error for a preset that cannot be applied whole, naming each part.
[[noreturn]] void refuse_partial_preset(const Preset& preset,
                                        const std::vector<Unapplied>& unapplied);

// Lists the presets ("NAME<tab>FILE" per line on `out`, each skipped file named on `err`) and
// saves the preset, as asked; the save is noted on `err`. Returns the exit status: all done, or
// some failed when the preset could not be saved.
int run_preset_command(const PresetCommand& command, const std::string& program, std::FILE* out,
                       std::FILE* err);

}  // namespace velkin::presets
