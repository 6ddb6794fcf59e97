// SPDX-License-Identifier: MIT
#include "cli/preset_command.h"

#include "cli/headless.h"
#include "showfile/show_file.h"
#include "userfiles/qt_paths.h"

#include <exception>
#include <system_error>

namespace velkin::presets {

namespace fs = std::filesystem;

namespace {

// Writes by length and not as a format string, so a percent sign in a preset's name or path is
// printed as it is.
void put(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

// For messages only: a quote inside the text is not escaped, so the result is not fit for a shell.
std::string single_quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Joins the names as "Intro, Outro". An empty listing, which is also what a missing settings
// folder leads to, gives "none" so that the message still reads as a sentence.
std::string names_of(const Listing& listing)
{
    std::string names;
    for (const Entry& entry : listing.presets)
        names += (names.empty() ? "" : ", ") + entry.name;
    return names.empty() ? "none" : names;
}

}  // namespace

PresetOptions add_preset_options(QCommandLineParser& parser)
{
    PresetOptions options{
        QCommandLineOption(QStringLiteral("preset"),
                           QStringLiteral("Applies a preset saved in the window (or by "
                                          "--save-preset), or a preset file, before the other "
                                          "options, which override it."),
                           QStringLiteral("NAME|FILE")),
        QCommandLineOption(QStringLiteral("save-preset"),
                           QStringLiteral("Saves the settings the other options give as a preset "
                                          "of that name, as the window would (no show needed); "
                                          "a preset of the same name is replaced."),
                           QStringLiteral("NAME")),
        QCommandLineOption(QStringLiteral("list-presets"),
                           QStringLiteral("Lists the presets, one per line: name, a tab, "
                                          "file.")),
    };
    parser.addOption(options.preset);
    parser.addOption(options.save_preset);
    parser.addOption(options.list_presets);
    return options;
}

PresetCommand read_preset_command(const QCommandLineParser& parser, const PresetOptions& options,
                                  std::string_view tool, const fs::path& settings_dir)
{
    PresetCommand command;
    command.tool = std::string(tool);
    // Without a settings folder `folder` stays empty, and the functions below test for that before
    // they list or save. `save` is left unset here, since the preset can be made only once the
    // other options are read.
    if (!settings_dir.empty())
        command.folder = preset_folder(settings_dir, tool);
    command.list = parser.isSet(options.list_presets);
    return command;
}

// A saved preset's name goes before a file path. When both exist the preset is used, and the file
// is reached only by a spelling that matches no preset, such as a longer path.
std::optional<Preset> requested_preset(const QCommandLineParser& parser,
                                       const PresetOptions& options, const PresetCommand& command)
{
    if (!parser.isSet(options.preset))
        return std::nullopt;
    const QString argument = parser.value(options.preset);
    const std::string text = argument.toStdString();
    // Declared outside the block because the last message names the presets it holds; without a
    // folder it stays empty.
    Listing listing;
    if (!command.folder.empty()) {
        listing = list_presets(command.folder, command.tool);
        if (const std::optional<Entry> entry = find_preset(listing, text)) {
            try {
                return read_preset(entry->file, command.tool);
            } catch (const PresetError& failure) {
                // A preset that is found but unreadable ends the search. Falling through to a file
                // of the same name would apply other settings than the ones asked for.
                throw headless::UsageError("the preset " + single_quoted(text) +
                                           " cannot be read: " + failure.what());
            }
        }
    }
    // Made from the QString and not from `text`, because a file name need not be valid UTF-8.
    const fs::path file = to_path(argument);
    std::error_code ec;
    // With `ec` a failing lookup counts as "no such file" instead of throwing, so it ends in the
    // usage error below.
    if (!text.empty() && fs::is_regular_file(file, ec)) {
        try {
            return read_preset(file, command.tool);
        } catch (const PresetError& failure) {
            throw headless::UsageError(headless::path_text(file) + " is no preset of " +
                                       command.tool + ": " + failure.what());
        }
    }
    throw headless::UsageError("there is no preset named " + single_quoted(text) +
                               " (the presets: " + names_of(listing) + ") and no such file");
}

std::optional<std::string> save_preset_name(const QCommandLineParser& parser,
                                            const PresetOptions& options)
{
    if (!parser.isSet(options.save_preset))
        return std::nullopt;
    // The name is cleaned before it is checked, and the cleaned form is returned, so the checked
    // name and the saved name are the same.
    std::string name = clean_name(parser.value(options.save_preset).toStdString());
    if (const NameProblem problem = check_name(name); problem != NameProblem::none)
        throw headless::UsageError("--save-preset: " + describe(problem));
    return name;
}

void refuse_partial_preset(const Preset& preset, const std::vector<Unapplied>& unapplied)
{
    throw headless::UsageError("the preset " + single_quoted(preset.name) +
                               " cannot be applied whole: " + describe(unapplied));
}

// Listing comes before saving, so when both are asked for, the list shows the presets as they were
// before this save. Skipped files are named on `err` but do not change the status; only a failed
// save does.
int run_preset_command(const PresetCommand& command, const std::string& program, std::FILE* out,
                       std::FILE* err)
{
    if (command.list) {
        // No settings folder means an empty list and no error, whereas a save without one fails
        // below.
        const Listing listing =
            command.folder.empty() ? Listing{} : list_presets(command.folder, command.tool);
        for (const Entry& entry : listing.presets)
            put(out, entry.name + "\t" + headless::path_text(entry.file) + "\n");
        for (const Skipped& skipped : listing.skipped)
            put(err, program + ": preset file " + headless::path_text(skipped.file) +
                         " skipped: " + skipped.reason + "\n");
        // Flushed before the save, so the list comes before the save's note when both streams go
        // to the same place.
        std::fflush(out);
    }
    if (command.save) {
        if (command.folder.empty()) {
            put(err, program + ": the preset cannot be saved: there is no settings folder\n");
            return headless::EXIT_SOME_FAILED;
        }
        try {
            const fs::path file = save_preset(command.folder, command.tool, *command.save);
            put(err, program + ": preset " + single_quoted(command.save->name) + " saved in " +
                         headless::path_text(file) + "\n");
        } catch (const std::exception& failure) {
            // Any standard exception from the save ends here as a message and EXIT_SOME_FAILED;
            // the list printed above stays valid.
            put(err, program + ": the preset " + single_quoted(command.save->name) +
                         " cannot be saved: " + failure.what() + "\n");
            return headless::EXIT_SOME_FAILED;
        }
    }
    return headless::EXIT_ALL_DONE;
}

}  // namespace velkin::presets
