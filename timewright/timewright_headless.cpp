// SPDX-License-Identifier: MIT
#include "timewright_headless.h"

#include "timewright_preset.h"
#include "userfiles/qt_paths.h"

#include <QCommandLineParser>

namespace velkin::timewright {

namespace {

using headless::UsageError;

// Turns a command line into a Job and then carries that Job out. Parsing first settles the
// requests that end it early (help or version, version commands, a preset list), then layers the
// settings: the defaults, a preset over them, the single options last. The merged texts are
// checked together through read_settings, and a wrong one ends in a UsageError before a show is
// touched. Running handles the preset command first and then passes apply_to_cues, bound to the
// job's settings and selection, to the batch run.
const char* const DESCRIPTION =
    "Sets the duration, the transition duration and the transition type of every cue of each\n"
    "show (or of the cues --cues and --cue-name select), and saves each result, indented, to a\n"
    "new file. An option left out keeps that value. Without options (or with one show file\n"
    "alone) the window opens.";

const char* const EXAMPLES =
    "  timewright --duration 60 --transition-duration instant -o out/ club.json hall.json\n"
    "  timewright --duration infinite --remove-transition-type --json -o gala-new.json gala.json\n"
    "  timewright --cues 40-55 --transition-duration 8 -o gala-act2.json gala.json\n"
    "  timewright --duration 60 --dry-run --changes gala.json\n"
    "  timewright --duration 45 --transition-duration 2 --transition-type FADE --save-preset tv\n"
    "  timewright --preset tv --transition-duration 3 -o out/ club.json\n"
    "  timewright --compare club.json.bak.20260314-150926 club.json\n"
    "  timewright --history club.json --json\n"
    "  timewright --restore club.json.bak.20260314-150926 --dry-run\n";

// toStdString gives UTF-8, so a transition type with letters outside ASCII keeps them.
std::string text_of(const QString& text)
{
    return text.toStdString();
}

}  // namespace

Job parse_arguments(const QStringList& arguments, const std::filesystem::path& settings_dir)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(DESCRIPTION));
    const headless::CommonOptions common = headless::add_common_options(parser, true);
    const QCommandLineOption duration(
        QStringLiteral("duration"),
        QStringLiteral("Every cue's duration: infinite (written as -1) or a whole number."),
        QStringLiteral("infinite|N"));
    const QCommandLineOption transition_duration(
        QStringLiteral("transition-duration"),
        QStringLiteral("Every transition's duration: instant (0) or a whole number."),
        QStringLiteral("instant|N"));
    const QCommandLineOption transition_type(
        QStringLiteral("transition-type"), QStringLiteral("Every transition's type, e.g. NONE."),
        QStringLiteral("TYPE"));
    const QCommandLineOption remove_type(QStringLiteral("remove-transition-type"),
                                         QStringLiteral("Removes every transition's type."));
    parser.addOption(duration);
    parser.addOption(transition_duration);
    parser.addOption(transition_type);
    parser.addOption(remove_type);
    const headless::SelectionOptions selection = headless::add_selection_options(parser);
    const batchframe::MetadataOptions metadata = batchframe::add_metadata_options(parser);
    const presets::PresetOptions preset_options = presets::add_preset_options(parser);
    const headless::VersionOptions version_options = headless::add_version_options(parser);

    // parse() reports a bad option by returning false and leaves the process running, so the
    // caller gets an exception and decides the exit status itself.
    if (!parser.parse(arguments))
        throw UsageError(text_of(parser.errorText()));
    Job job;
    // Asked before any setting is read, so help still appears beside a duration that would be
    // refused.
    job.message = headless::help_or_version(parser, common, EXAMPLES);
    if (job.message)
        return job;
    job.versions = headless::read_version_command(parser, version_options, selection);
    if (job.versions)
        return job;
    job.presets = presets::read_preset_command(parser, preset_options, PRESET_TOOL, settings_dir);
    // Only a list request ends here. A save request goes on, because the preset is built from the
    // settings merged below.
    if (job.presets.list)
        return job;

    // A reference into the job: the preset and the options below write straight into what the job
    // carries.
    SettingsInput& input = job.input;
    if (const std::optional<presets::Preset> preset =
            presets::requested_preset(parser, preset_options, job.presets)) {
        // The preset goes in before the options, so an option wins over it. With a preset of
        // duration 45 and transition duration 2, "--transition-duration 3" gives 45 and 3.
        const PresetApplication applied = apply_preset_settings(preset->settings(), input);
        // The preset's result is a separate copy; its leftovers are dealt with before that copy
        // replaces the job's input.
        if (!applied.unapplied.empty())
            presets::refuse_partial_preset(*preset, applied.unapplied);
        input = applied.input;
    }
    // A mode without a number leaves the entry beside "fixed" as it was, as in the window.
    if (parser.isSet(duration)) {
        const QString value = parser.value(duration);
        // The word is compared exactly: "Infinite" falls to the fixed branch and is refused by
        // read_settings as no number. "-1" also takes that branch and ends as the same value that
        // infinite writes.
        if (value == QStringLiteral("infinite")) {
            input.duration_mode = DurationMode::infinite;
        } else {
            input.duration_mode = DurationMode::fixed;
            input.duration_text = text_of(value);
        }
    }
    if (parser.isSet(transition_duration)) {
        const QString value = parser.value(transition_duration);
        // The option's word is "instant", while a preset file writes this mode as "zero". A plain
        // "0" is stored as fixed with the text 0 and sets the same value in the cues.
        if (value == QStringLiteral("instant")) {
            input.transition_duration_mode = TransitionDurationMode::zero;
        } else {
            input.transition_duration_mode = TransitionDurationMode::fixed;
            input.transition_duration_text = text_of(value);
        }
    }
    // Checked before either is applied; the else-if below would otherwise let the type win and
    // drop the removal silently.
    if (parser.isSet(transition_type) && parser.isSet(remove_type))
        throw UsageError("--transition-type and --remove-transition-type exclude each other");
    if (parser.isSet(transition_type)) {
        input.type_mode = TransitionTypeMode::set;
        input.type_text = text_of(parser.value(transition_type));
    } else if (parser.isSet(remove_type)) {
        input.type_mode = TransitionTypeMode::remove;
    }

    // Reads the merged input once, so texts from a preset pass the same checks as texts from
    // options. It stops at the first failure, so one error is reported at a time.
    const SettingsResult read = read_settings(input);
    switch (read.error) {
    case SettingsError::none:
        break;
    // A text the option did not give came from the preset.
    case SettingsError::duration_number:
        // Names the source of the bad text: "--duration abc" gives "--duration must be infinite or
        // a whole number, not 'abc'", while the same text from a preset is reported as the
        // preset's duration.
        throw UsageError((parser.isSet(duration) ? "--duration" : "the preset's duration") +
                         std::string(" must be infinite or a whole number, not '") +
                         input.duration_text + "'");
    case SettingsError::transition_duration_number:
        throw UsageError((parser.isSet(transition_duration) ? "--transition-duration"
                                                            : "the preset's transition duration") +
                         std::string(" must be instant or a whole number, not '") +
                         input.transition_duration_text + "'");
    // The type is trimmed before this check, so a type of blanks alone ends here too.
    case SettingsError::type_empty:
        throw UsageError((parser.isSet(transition_type) ? "--transition-type"
                                                        : "the preset's transition type") +
                         std::string(" must not be empty"));
    }
    job.settings = read.settings;
    if (const std::optional<std::string> name = presets::save_preset_name(parser, preset_options)) {
        // Built from the input and not from the checked settings, so the modes and the texts
        // beside them are kept, even a text its mode does not use. Coming after the checks, it
        // never stores settings that read_settings refuses.
        job.presets.save = presets::make_preset(PRESET_TOOL, *name, preset_settings_json(input));
        // Saving a preset needs no show.
        if (parser.positionalArguments().isEmpty())
            return job;
    }
    job.read_shared_options(parser, common, metadata, selection);
    return job;
}

int run_job(const Job& job, std::FILE* out, std::FILE* err)
{
    if (job.presets.asked()) {
        const int status = presets::run_preset_command(job.presets, "timewright", out, err);
        // Shows are processed only after the preset command succeeded; a failed save ends the run
        // with its status. Without shows, the preset command was the whole job.
        if (status != headless::EXIT_ALL_DONE || job.shows.empty())
            return status;
    }
    // The selection travels with the settings, so cues outside it are skipped, and the returned
    // count covers only cues whose content changed.
    return job.run("timewright", true,
                   [&](json::Array& cues, batchframe::DocumentEdit& edit, ChangeRecords* records) {
                       return apply_to_cues(cues, job.settings, job.selection, edit, records);
                   }, out, err);
}

}  // namespace velkin::timewright
