// SPDX-License-Identifier: MIT
#include "blockstamp_restore.h"

#include "cli/headless.h"
#include "cue_list.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "undo.h"
#include "userfiles/qt_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace velkin::blockstamp {

namespace {

namespace fs = std::filesystem;
using headless::UsageError;

// There, and a regular file (a link to one included); else a usage error naming its role.
void require_regular_file(const fs::path& path, const std::string& role)
{
    struct stat st {};
    // stat follows links, so a link is judged by the file it leads to.
    if (::stat(path.c_str(), &st) != 0)
        throw UsageError(role + " " + display_text(path) + " does not exist; nothing was written");
    if (!S_ISREG(st.st_mode))
        throw UsageError(role + " " + display_text(path) +
                         " is not a regular file; nothing was written");
}

// The cues of the backup that differ from the show's cue at the same place (every cue of the
// backup when the show reads as no show at all, which a damaged show does not).
std::size_t differing_cues(const json::Array& restored, const std::string& current_bytes)
{
    try {
        // The list found below is reached through a pointer, so the parsed value has to live until
        // the comparison ends.
        json::Value current = json::parse(current_bytes);
        const std::optional<CueList> found = find_cue_list(current);
        if (found) {
            const json::Array& cues = *found->cues;
            std::size_t differing = 0;
            // Runs to the longer list, so a place that only one side has counts as different: 5
            // cues in the backup against 7 in the show, the first 5 identical, gives 2. Cues are
            // matched by place alone, so one inserted at the front shifts and can change all that
            // follow.
            for (std::size_t i = 0; i < std::max(restored.size(), cues.size()); ++i)
                if (i >= restored.size() || i >= cues.size() ||
                    !json::identical(restored[i], cues[i]))
                    ++differing;
            // Only the cue lists are compared; 0 does not mean that the two files are equal.
            return differing;
        }
    } catch (const std::exception&) {
        // Not readable as a show: everything changes.
    }
    // Reached after a parse failure and also when the JSON parses but holds no cue list.
    return restored.size();
}

// Reads and checks the backup before the show, then compares, then saves. A failed read or save
// comes back in the report's error, with the fields filled so far kept.
headless::ShowReport restore_show(const Restore& restore, bool dry_run)
{
    headless::ShowReport report;
    report.dry_run = dry_run;
    // These three outlive the try block: the cue list is used for the counts, and the raw bytes
    // are what gets saved.
    std::string bytes;
    std::optional<CueList> found;
    json::Value restored;
    try {
        bytes = read_file_bytes(restore.backup);
        restored = json::parse(bytes);
        found = find_cue_list(restored);
    } catch (const std::exception& failure) {
        report.error = "cannot read the backup " + display_text(restore.backup) + ": " +
                       failure.what();
        return report;
    }
    if (!found) {
        report.error = "no cue list found in the backup " + display_text(restore.backup) +
                       "; nothing was written";
        return report;
    }
    report.cues = found->cues->size();
    // A restore replaces the whole file, so all cues of the backup count as selected.
    report.selected = report.cues;

    FileSnapshot snapshot;
    std::string current;
    try {
        // The snapshot comes from the same read as the compared bytes, so the save below is tied
        // to the state that was counted.
        current = read_file_bytes(restore.show, &snapshot);
    } catch (const std::exception& failure) {
        report.error = std::string("cannot read the show: ") + failure.what();
        return report;
    }
    // Set before the dry run leaves, so both kinds of run report the same count.
    report.changed = differing_cues(*found->cues, current);
    if (dry_run)
        return report;

    SavePlan plan;
    plan.path = restore.show;
    plan.expect = SavePlan::Expect::snapshot;  // another program's change meanwhile: not written
    plan.expected = snapshot;
    plan.backup = true;
    plan.backup_time = std::chrono::system_clock::now();
    // The backup's bytes go in as read, not written anew from the parsed JSON, so spacing and
    // number formats stay as they were.
    plan.content = SaveContent::bytes(bytes);
    const SaveOutcome saved = save_show(plan);
    // Noted before the outcome is checked, so a failed save that got as far as its backup still
    // names it.
    if (saved.backup)
        report.backup = headless::path_text(*saved.backup);
    if (!saved.saved()) {
        report.error = saved.reason;
        return report;
    }
    report.output = headless::path_text(restore.show);
    return report;
}

}  // namespace

QCommandLineOption add_restore_option(QCommandLineParser& parser)
{
    const QCommandLineOption restore(
        QStringLiteral("restore"),
        QStringLiteral("Put the bytes of this backup file back over its show (its name without "
                       ".bak.YYYYMMDD-HHMMSS or -N), after backing up the show as it is now. "
                       "Takes only --dry-run and --json besides."),
        QStringLiteral("BACKUP"));
    parser.addOption(restore);
    return restore;
}

std::optional<Restore> read_restore_option(const QCommandLineParser& parser,
                                           const QCommandLineOption& restore)
{
    if (!parser.isSet(restore))
        return std::nullopt;
    // An allowlist: an option added to the parser later is refused here until it is named. Qt
    // lists the names as typed, so an alias would need its own entry.
    for (const QString& name : parser.optionNames())
        if (name != QLatin1String("restore") && name != QLatin1String("dry-run") &&
            name != QLatin1String("json"))
            throw UsageError("--restore takes no other option than --dry-run and --json, not --" +
                             name.toStdString());
    // value() returns just the last of several, so a repeated --restore is refused instead of
    // dropping the earlier files.
    if (parser.values(restore).size() != 1)
        throw UsageError("--restore takes one backup file");
    if (!parser.positionalArguments().isEmpty())
        throw UsageError("--restore takes no show: the show is the backup's name without its "
                         "time stamp");
    const QString argument = parser.value(restore);
    // "--restore=" counts as set but carries an empty value.
    if (argument.isEmpty())
        throw UsageError("the backup file name is empty");
    Restore result;
    result.backup = headless::path_argument(argument);
    // Goes by the name alone, before any file is looked at: a.json.bak.YYYYMMDD-HHMMSS-2 belongs
    // to a.json.
    const std::optional<fs::path> show = show_of_backup(result.backup);
    if (!show)
        throw UsageError("--restore takes a backup file named SHOW.bak.YYYYMMDD-HHMMSS (or "
                         "...-N), not " + display_text(result.backup));
    result.show = *show;
    require_regular_file(result.backup, "the backup");
    // The show must still exist: a restore does not bring back a deleted one.
    require_regular_file(result.show, "the show");
    return result;
}

int run_restore(const Restore& restore, bool dry_run, bool json, std::FILE* out, std::FILE* err)
{
    // The list holds a single show, so the callback ignores its index.
    return headless::run_shows(
        "blockstamp", {restore.show}, json,
        [&](std::size_t) { return restore_show(restore, dry_run); }, out, err);
}

}  // namespace velkin::blockstamp
