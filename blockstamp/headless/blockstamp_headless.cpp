// SPDX-License-Identifier: MIT
#include "blockstamp_headless.h"

#include "blockstamp_preset.h"
#include "cli/headless.h"
#include "cue_list.h"
#include "cues/groups.h"
#include "showfile/show_file.h"

#include <QCommandLineParser>

#include <algorithm>
#include <exception>

namespace velkin::blockstamp {

namespace {

using headless::UsageError;

const char* const DESCRIPTION =
    "Writes the given field values into one group block of every cue of each show (or of the\n"
    "cues --cues and --cue-name select), and saves each show in place after a time-stamped\n"
    "backup copy (SHOW.bak.YYYYMMDD-HHMMSS). Values are taken as the window's field rows take\n"
    "them: the fields 0 to 1 in two decimals, truth values as true/false (yes/no words too),\n"
    "patternId and shape only as offered. --restore BACKUP puts a backup copy back over its\n"
    "show instead; --compare OLD NEW lists what differs between two shows, --history SHOW a\n"
    "show's backups.\n"
    "Without options (or with one show file alone) the window opens.";

const char* const EXAMPLES =
    "  blockstamp --group 2 --set brightness=0.8 --set shape=RADIAL club.json hall.json\n"
    "  blockstamp --group 1 --set blackout=false --create-missing-group --dry-run --json *.json\n"
    "  blockstamp --group 2 --set brightness=0.8 --dry-run --changes club.json\n"
    "  blockstamp --group 1 --set allowStrobe=true --cue-name \"Chorus*\" club.json\n"
    "  blockstamp --group 2 --set brightness=0.8 --set speed=0.5 --save-preset festival\n"
    "  blockstamp --preset festival --set speed=0.40 show.json\n"
    "  blockstamp --compare club.json.bak.20260314-150926 club.json\n"
    "  blockstamp --history club.json --json\n"
    "  blockstamp --restore club.json.bak.20260314-150926 --dry-run\n";

// The first paragraph of a message box text, on one line: the reason without the advice that
// follows it for the window's user.
std::string reason_of(const std::string& text)
{
    // A text with no blank line makes find() give npos, and substr() then keeps the whole text.
    // For example "Bad value.\nCheck it.\n\nPick another." becomes "Bad value. Check it." once the
    // remaining line feed is turned into a space.
    std::string reason = text.substr(0, text.find("\n\n"));
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason;
}

// The window's questions and boxes, answered by the command line: the confirmation is implied
// (declined in a dry run, which thus writes nothing); an error box becomes the show's error.
class BatchInteraction final : public Interaction {
public:
    BatchInteraction(bool dry_run, bool changes) : dry_run_(dry_run), changes_(changes) {}

    void error(const std::string&, const std::string& text) override
    {
        // Only the latest error is kept: a second box replaces the text of the first. The box
        // title is dropped, since the report has room for the reason alone.
        error_ = reason_of(text);
    }
    // Every yes/no question gets the same answer, whatever it asks. A no makes the apply end as
    // cancelled, the status run_show() reads as the dry run's result.
    bool ask_yes_no(const std::string&, const std::string&) override { return !dry_run_; }
    bool wants_change_records() const override { return changes_; }
    // The show was read moments ago: a change since then is another program at work, and
    // nothing is written over it.
    ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string&,
                                            const std::string&, const std::string&) override
    {
        // Stored directly instead of through error(), because the texts passed in are worded as a
        // question for a window's user. Answering reload would not help here, as reload_show()
        // does nothing.
        error_ = "the show was changed on disk by another program while it was processed; "
                 "nothing was written";
        return ChangedOnDiskChoice::cancel;
    }
    void reload_show() override {}
    void information(const std::string&, const std::string&) override {}
    void log(const std::string&) override {}
    void refresh_preview() override {}
    QDateTime now() override { return QDateTime::currentDateTime(); }

    const std::string& error_text() const { return error_; }

private:
    bool dry_run_;
    bool changes_;
    std::string error_;
};

// The match is exact, including case. The result points into COMMON_FIELDS itself, not to a copy,
// and parse_arguments() relies on that to work out the row's index; an unknown key gives nullptr.
const FieldSpec* field_named(std::string_view key)
{
    for (const FieldSpec& spec : COMMON_FIELDS)
        if (spec.key == key)
            return &spec;
    return nullptr;
}

// Joined in table order as "a, b, c", with no separator before the first key. Both the help of
// --set and the unknown-field error use it, so the two follow the table when a field is added.
std::string field_keys()
{
    std::string keys;
    for (const FieldSpec& spec : COMMON_FIELDS)
        keys += (keys.empty() ? "" : ", ") + std::string(spec.key);
    return keys;
}

// Handles one show from reading to saving. Expected failures come back in report.error instead of
// being thrown, so each show gets a report of its own.
headless::ShowReport run_show(const Job& job, const std::filesystem::path& path, const Lang& lang)
{
    headless::ShowReport report;
    report.dry_run = job.dry_run;
    LoadedShow show;
    try {
        // The document and its snapshot come from one read, so the snapshot describes the very
        // bytes the document was parsed from.
        LoadedJson read = read_json_with_snapshot(path);
        show.document = std::move(read.document);
        show.snapshot = read.snapshot;
    } catch (const std::exception& failure) {
        report.error = std::string("cannot read the show: ") + failure.what();
        return report;
    }
    // Search only after the document has been moved into `show`: the cue list found is a pointer
    // to cues inside that document, and the apply edits them through it.
    std::optional<CueList> found = find_cue_list(show.document);
    if (!found) {
        report.error = "no cue list found in the show";
        return report;
    }
    show.path = path;
    show.cues = found->cues;
    show.cue_path = std::move(found->cue_path);
    report.cues = show.cues->size();

    BatchInteraction ui(job.dry_run, job.changes);
    ApplyOutcome outcome = apply_changes(&show, job.rows, job.group, job.make_backup,
                                               job.create_missing_group, job.selection, lang, ui);
    report.selected = job.selection.count(*show.cues);
    report.type_changes = outcome.counts.type_changes;
    // Filled in ahead of the switch, so that a backup made before a failed save is still reported.
    if (outcome.backup)
        report.backup = headless::path_text(*outcome.backup);
    switch (outcome.status) {
    // Nothing was written, so the counts are what the apply would have done and report.output
    // stays unset. The saved case below uses the counts of what was really changed.
    case ApplyOutcome::Status::cancelled:  // the dry run's answer
        report.changed = outcome.counts.would_change;
        report.skipped = outcome.counts.skipped;
        report.changes = std::move(outcome.changes);
        break;
    case ApplyOutcome::Status::saved:
        report.changed = outcome.changed;
        report.skipped = outcome.skipped;
        report.output = headless::path_text(path);
        report.changes = std::move(outcome.changes);
        break;
    case ApplyOutcome::Status::refused:
        // The window's box for an empty cue list speaks of no show being loaded.
        report.error = show.cues->empty() ? "the show's cue list is empty" : ui.error_text();
        break;
    case ApplyOutcome::Status::save_failed:
        report.error = ui.error_text();
        break;
    }
    return report;
}

}  // namespace

// Turns the command line into a Job, or throws UsageError. Help, version commands and preset
// listing return early, before the checks that demand a group and fields, so they work without
// either. For the rest, later sources override earlier ones: initial settings, then the preset,
// then the options.
Job parse_arguments(const QStringList& arguments, std::span<const std::string> pattern_id_options,
                    const Lang& lang, const std::filesystem::path& settings_dir)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(DESCRIPTION));
    const headless::CommonOptions common = headless::add_common_options(parser, false);
    const QCommandLineOption group(QStringLiteral("group"),
                                   QStringLiteral("The group to change, 1 to 4. Required unless "
                                                  "a preset gives it."),
                                   QStringLiteral("N"));
    const QCommandLineOption set(
        QStringLiteral("set"),
        QStringLiteral("A field and its new value; repeat for more fields. Keys: ") +
            QString::fromStdString(field_keys()) + QLatin1Char('.'),
        QStringLiteral("KEY=VALUE"));
    const QCommandLineOption no_backup(QStringLiteral("no-backup"),
                                       QStringLiteral("Make no backup copy before saving."));
    const QCommandLineOption create_missing(
        QStringLiteral("create-missing-group"),
        QStringLiteral("Give a cue without the group (or with null) a new block."));
    parser.addOption(group);
    parser.addOption(set);
    parser.addOption(no_backup);
    parser.addOption(create_missing);
    const headless::SelectionOptions selection = headless::add_selection_options(parser);
    const presets::PresetOptions preset_options = presets::add_preset_options(parser);
    const headless::VersionOptions version_options = headless::add_version_options(parser);

    // parse() reports a bad command line through its return value, where
    // QCommandLineParser::process() would end the program itself; the caller thus gets a
    // UsageError like any other.
    if (!parser.parse(arguments))
        throw UsageError(parser.errorText().toStdString());
    Job job;
    job.message = headless::help_or_version(parser, common, EXAMPLES);
    if (job.message)
        return job;
    job.versions = headless::read_version_command(parser, version_options, selection);
    if (job.versions)
        return job;
    job.presets = presets::read_preset_command(parser, preset_options, PRESET_TOOL, settings_dir);
    if (job.presets.list)
        return job;

    // The settings of a freshly opened window, then the preset as the window applies it, then
    // the options.
    PresetSettings settings = initial_preset_settings(pattern_id_options);
    const std::optional<presets::Preset> preset =
        presets::requested_preset(parser, preset_options, job.presets);
    if (preset) {
        PresetApplication applied =
            apply_preset_settings(preset->settings(), settings, pattern_id_options);
        // A preset that applies only in part is turned down before its settings are taken over, so
        // a run never goes ahead with some of its values missing.
        if (!applied.unapplied.empty())
            presets::refuse_partial_preset(*preset, applied.unapplied);
        settings = std::move(applied.settings);
    }
    const std::optional<std::string> save_name =
        presets::save_preset_name(parser, preset_options);
    // Saving a preset needs no show; anything else runs over shows.
    const bool runs = !save_name || !parser.positionalArguments().isEmpty();

    if (parser.isSet(group)) {
        const QString group_text = parser.value(group);
        // The length is tested first, so an empty value never reaches the index and "12" is
        // refused instead of being read as 1. The digit then converts by its code: '3' is 51, less
        // 48 for '0', which gives 3.
        if (group_text.size() != 1 || group_text[0] < QLatin1Char('1') ||
            group_text[0] > QLatin1Char('4'))
            throw UsageError("--group must be 1, 2, 3 or 4, not '" + group_text.toStdString() +
                             "'");
        settings.group = group_text[0].unicode() - '0';
    } else if (!preset && runs) {
        throw UsageError("--group is required");
    }

    // Each --set is that row enabled and set as its control takes the value; the rows keep the
    // display order, whatever the order of the options.
    std::vector<bool> set_here(COMMON_FIELDS.size(), false);
    for (const QString& assignment : parser.values(set)) {
        const std::string text = assignment.toStdString();
        // Split at the first equals sign, so the value may contain more of them. "speed=0.5"
        // splits at 5 into "speed" and "0.5"; "shape=" passes an empty value on to
        // row_as_picked().
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            throw UsageError("--set takes KEY=VALUE, not '" + text + "'");
        const std::string key = text.substr(0, equals);
        const FieldSpec* spec = field_named(key);
        if (spec == nullptr)
            throw UsageError("unknown field '" + key + "'; the fields are: " + field_keys());
        // The distance from the start of the table is the row's index, so settings.rows must keep
        // the same order and length as COMMON_FIELDS.
        const auto index = static_cast<std::size_t>(spec - COMMON_FIELDS.data());
        // Only a repeat among the --set options is an error. A row filled by the preset is simply
        // replaced, as with --preset festival --set speed=0.40.
        if (set_here[index])
            throw UsageError("field '" + key + "' is set twice");
        set_here[index] = true;
        try {
            settings.rows[index] = row_as_picked(*spec, std::string_view(text).substr(equals + 1),
                                                 pattern_id_options);
        } catch (const OperationError& failure) {
            throw UsageError(failure.what());
        }
    }
    // These two switches work one way: a preset that turns the backup off, or block creation on,
    // cannot be reversed from the command line.
    if (parser.isSet(no_backup))
        settings.make_backup = false;
    if (parser.isSet(create_missing))
        settings.create_missing_group = true;

    // The job takes just the enabled rows, while settings.rows stays complete for the preset saved
    // further down.
    for (const RowState& row : settings.rows)
        if (row.enabled)
            job.rows.push_back(row);
    if (job.rows.empty() && runs)
        throw UsageError("no field to set: give at least one --set KEY=VALUE (or a preset that "
                         "sets fields)");
    // The apply's own validation, once, before any show.
    try {
        // The result is thrown away; the call is made for its exception. A bad value thus stops
        // the command before the first show is touched, instead of failing again for each one.
        get_selected_operations(job.rows, true, lang);
    } catch (const OperationError& failure) {
        throw UsageError(std::string("invalid value: ") + failure.what());
    }

    job.selection = selection.value(parser);
    job.group = settings.group;
    job.make_backup = settings.make_backup;
    job.create_missing_group = settings.create_missing_group;
    // The preset stores the merged settings, meaning those of a loaded preset with this command's
    // options on top. The cue selection, the dry run and the output options are not part of them.
    if (save_name)
        job.presets.save =
            presets::make_preset(PRESET_TOOL, *save_name, preset_settings_json(settings));
    job.dry_run = parser.isSet(common.dry_run);
    job.json = parser.isSet(common.json);
    job.changes = parser.isSet(common.changes);
    // Left empty when the command only saves a preset, which run_job() takes as the sign to stop
    // after saving.
    if (runs)
        job.shows = headless::show_arguments(parser);
    return job;
}

// The order matches the early returns of parse_arguments(): a Job with a message or a version
// command has its later members unfilled, so those cases must be handled first.
int run_job(const Job& job, const Lang& lang, std::FILE* out, std::FILE* err)
{
    if (job.message) {
        std::fputs(job.message->c_str(), out);
        return headless::EXIT_ALL_DONE;
    }
    if (job.versions)
        return headless::run_version_command("blockstamp", *job.versions, out, err);
    if (job.presets.asked()) {
        const int status = presets::run_preset_command(job.presets, "blockstamp", out, err);
        // A preset command that fails ends the run here, before any show is changed. After a
        // successful save the shows named on the same command line are still processed.
        if (status != headless::EXIT_ALL_DONE || job.shows.empty())
            return status;
    }
    return headless::run_shows(
        "blockstamp", job.shows, job.json,
        [&](std::size_t i) { return run_show(job, job.shows[i], lang); }, out, err);
}

}  // namespace velkin::blockstamp
