// SPDX-License-Identifier: MIT
#include "cli/headless_versions.h"

#include "json/json.h"
#include "userfiles/qt_paths.h"
#include "cues/show_compare.h"
#include "showfile/show_file.h"
#include "cli/show_versions.h"

#include <QDateTime>

#include <sys/stat.h>

#include <chrono>
#include <charconv>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string_view>

namespace velkin::headless {

namespace {

namespace fs = std::filesystem;

// Only these options may come with the command.
void allow_only(const QCommandLineParser& parser, const char* command,
                std::initializer_list<const char*> allowed)
{
    // optionNames() gives the names found on this command line, as typed and without dashes, so a
    // short alias would be compared by its own letter and refused unless it is in `allowed`. With
    // --restore and --cues on one line, "restore" passes as the command itself and "cues" matches
    // neither "dry-run" nor "json", so it is refused.
    for (const QString& name : parser.optionNames()) {
        bool ok = name == QLatin1String(command);
        for (const char* other : allowed)
            ok = ok || name == QLatin1String(other);
        if (ok)
            continue;
        // For compare the list becomes "--json, --cues, --cue-name", and a stray --dry-run reads
        // "--compare takes no other option than --json, --cues, --cue-name, not --dry-run".
        std::string list;
        for (const char* other : allowed)
            list += std::string(list.empty() ? "" : ", ") + "--" + other;
        throw UsageError(std::string("--") + command + " takes no other option" +
                         (list.empty() ? "" : " than " + list) + ", not --" + name.toStdString());
    }
}

// There, and a regular file (a link to one included); else a usage error naming its role.
void require_regular_file(const fs::path& path, const std::string& role)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw UsageError(role + " " + display_text(path) + " does not exist; nothing was written");
    if (!S_ISREG(st.st_mode))
        throw UsageError(role + " " + display_text(path) +
                         " is not a regular file; nothing was written");
}

// Digits without locale grouping, so scripts can read them. The largest 64-bit value has 20 digits
// and fits the 24 characters, which is why `ec` is not looked at. to_chars writes no terminating
// zero, so the string is built from the range up to `end`.
std::string number_text(std::uintmax_t n)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    return std::string(digits, end);
}

std::string iso_time(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

void say(std::FILE* err, const std::string& program, const std::string& text)
{
    std::fprintf(err, "%s: %s\n", program.c_str(), text.c_str());
}

// Both shows are read before the first line is printed, so a file that is no show leaves `out`
// empty. That case returns EXIT_USAGE (2), because 1 already means that the shows differ.
int run_compare(const std::string& program, const VersionCommand& command, std::FILE* out,
                std::FILE* err)
{
    json::Value before;
    json::Value after;
    try {
        before = read_show_version(command.first);
        after = read_show_version(command.second);
    } catch (const NotAShow& failure) {
        say(err, program, failure.what());
        return EXIT_USAGE;
    }
    // The filter stays empty when every cue is selected. Otherwise the lambda refers to `command`
    // by reference, which holds because compare_shows is called before this function returns.
    CueFilter only;
    if (!command.selection.is_all())
        only = [&](std::size_t index, const json::Value& cue) {
            return command.selection.selects(index, cue);
        };
    const ChangeRecords records = compare_shows(before, after, only);
    // Only the JSON records carry the show's path, that of NEW; the tab-separated line is made
    // from the record alone.
    const std::string shown = path_text(command.second);
    for (const ChangeRecord& record : records) {
        const std::string line =
            command.json ? change_json_line(shown, record) : change_tsv_line(record);
        std::fputs(line.c_str(), out);
        std::fputc('\n', out);
    }
    // EXIT_SOME_FAILED stands here for "they differ", not for a failure: three records print three
    // lines and give 1, no record prints nothing and gives 0.
    return records.empty() ? EXIT_ALL_DONE : EXIT_SOME_FAILED;
}

// Only a failure to list the backups ends this with EXIT_USAGE. A damaged show or backup gets a
// note on `err`, the other backups are still listed and the status remains 0.
int run_history(const std::string& program, const VersionCommand& command, std::FILE* out,
                std::FILE* err)
{
    std::vector<BackupFile> backups;
    try {
        backups = backups_of(command.first);
    } catch (const std::exception& failure) {
        say(err, program, failure.what());
        return EXIT_USAGE;
    }
    // The show as it is now; a damaged one leaves the counts unknown, the list still useful.
    std::optional<json::Value> now;
    // On failure `now` stays empty, which the loop below takes as "count unknown". The show is
    // read once here and compared with each backup in turn.
    try {
        now = read_show_version(command.first);
    } catch (const NotAShow& failure) {
        say(err, program, std::string(failure.what()) + "; cues that differ are not counted");
    }
    for (const BackupFile& backup : backups) {
        // Declared inside the loop so that one backup's count cannot carry over to the next. Empty
        // means unknown, which is not the same as 0, a backup whose cues all match.
        std::optional<std::size_t> differing;
        try {
            // The backup is read even when `now` is empty: a backup that is no show must be left
            // out whether or not there is something to compare it with.
            const json::Value version = read_show_version(backup.path);
            if (now)
                differing = cues_differing(version, *now);
        } catch (const NotAShow& failure) {
            say(err, program, std::string(failure.what()) + "; left out");
            continue;
        }
        std::string line;
        if (command.json) {
            json::Object object;
            object.set("backup", json::Value(path_text(backup.path)));
            object.set("time", json::Value(iso_time(backup.time)));
            // The size is an unsigned integer of the widest type, so it goes in as digits rather
            // than through a signed cast that could not hold its upper half.
            object.set("size", json::Value::integer_from_text(number_text(backup.size)));
            object.set("cues_differing", differing ? json::Value(static_cast<std::int64_t>(*differing))
                                                   : json::Value());
            // The object is turned into text before anything is printed, so a path that JSON
            // cannot hold costs this one backup its line and leaves no half-written record. The
            // tab-separated branch has no such step and still lists that backup.
            try {
                line = json::to_compact(json::Value(std::move(object)));
            } catch (const json::WriteError&) {
                say(err, program, display_text(backup.path) + ": its name is no UTF-8; left out");
                continue;
            }
        } else {
            // Four fields in a fixed order, for example time, 2048, 3 and the path. When the show
            // itself could not be read the third is "-", so the path stays in the fourth column.
            line = iso_time(backup.time) + '\t' + number_text(backup.size) + '\t' +
                   (differing ? number_text(*differing) : std::string("-")) + '\t' +
                   path_text(backup.path);
        }
        std::fputs(line.c_str(), out);
        std::fputc('\n', out);
    }
    return EXIT_ALL_DONE;
}

// A restore is handed to run_shows as a run over one show, the backup's target, so its report
// line, error text and exit status come out as for any other run. The callback ignores its index
// because there is just one show.
int run_restore(const std::string& program, const VersionCommand& command, std::FILE* out,
                std::FILE* err)
{
    return run_shows(
        program, {command.second}, command.json,
        [&](std::size_t) {
            ShowReport report;
            report.dry_run = command.dry_run;
            const RestoreResult result = restore_backup(command.first, command.second,
                                                        command.dry_run,
                                                        std::chrono::system_clock::now());
            report.cues = result.cues;
            // A restore takes no cue selection and replaces the whole file, so the selected count
            // equals the cue count.
            report.selected = result.cues;
            report.changed = result.differing;
            // Set before the error is looked at: when the restore fails after the backup was made,
            // the report must still name that backup.
            if (result.backup_made)
                report.backup = path_text(*result.backup_made);
            // An error takes precedence over an output path. With neither an error nor a write,
            // `output` stays empty and the plain line shows "-" for it.
            if (!result.error.empty())
                report.error = result.error;
            else if (result.written)
                report.output = path_text(command.second);
            return report;
        },
        out, err);
}

}  // namespace

// The returned options are what read_version_command later looks up in the parser. allow_only gets
// the same names as plain strings, so renaming an option here means changing its string there too.
VersionOptions add_version_options(QCommandLineParser& parser)
{
    VersionOptions options{
        QCommandLineOption(
            QStringLiteral("compare"),
            QStringLiteral("Compare the show OLD with the show given as the argument (NEW): one "
                           "line per difference (cue, label, where, kind, before, after), JSON "
                           "Lines with --json; --cues and --cue-name keep those cues of NEW. "
                           "Layout and member order do not count. Exit 0 when equal, 1 when they "
                           "differ, 2 on trouble. Writes nothing."),
            QStringLiteral("OLD")),
        QCommandLineOption(
            QStringLiteral("history"),
            QStringLiteral("List the backups of SHOW (SHOW.bak.YYYYmmdd-HHMMSS), newest first: "
                           "time, size, number of cues that differ from the show now, path. "
                           "Takes only --json besides. Writes nothing."),
            QStringLiteral("SHOW")),
        QCommandLineOption(
            QStringLiteral("restore"),
            QStringLiteral("Put the bytes of this backup file back over its show (its name "
                           "without .bak.YYYYmmdd-HHMMSS or -N), after backing up the show as it "
                           "is now. Takes only --dry-run and --json besides."),
            QStringLiteral("BACKUP")),
    };
    parser.addOption(options.compare);
    parser.addOption(options.history);
    parser.addOption(options.restore);
    return options;
}

std::optional<VersionCommand> read_version_command(const QCommandLineParser& parser,
                                                   const VersionOptions& options,
                                                   const SelectionOptions& selection)
{
    const bool compare = parser.isSet(options.compare);
    const bool history = parser.isSet(options.history);
    const bool restore = parser.isSet(options.restore);
    // No version command was given, so the caller is free to go on with an ordinary run.
    if (!compare && !history && !restore)
        return std::nullopt;
    if (int(compare) + int(history) + int(restore) > 1)
        throw UsageError("--compare, --history and --restore go one at a time");
    VersionCommand command;
    // Looked up by name because the option object belongs to the common options. It must have been
    // added to the parser before, as must "dry-run" below.
    command.json = parser.isSet(QStringLiteral("json"));
    const QStringList shows = parser.positionalArguments();
    if (compare) {
        command.kind = VersionCommand::Kind::compare;
        allow_only(parser, "compare", {"json", "cues", "cue-name"});
        // Counting the values catches a repeated option: --compare A --compare B NEW holds two,
        // and value() alone would quietly use the last.
        if (parser.values(options.compare).size() != 1 || shows.size() != 1)
            throw UsageError("--compare takes two shows: --compare OLD NEW");
        command.first = path_argument(parser.value(options.compare));
        command.second = path_argument(shows.front());
        if (command.first.empty() || command.second.empty())
            throw UsageError("a show's file name is empty");
        // This can throw as well, for a cue list that cannot be read, so a bad list is refused
        // before either show is opened.
        command.selection = selection.value(parser);
        return command;
    }
    if (history) {
        command.kind = VersionCommand::Kind::history;
        allow_only(parser, "history", {"json"});
        // SHOW is the option's own value, so a further argument on the line is one show too many.
        if (parser.values(options.history).size() != 1 || !shows.isEmpty())
            throw UsageError("--history takes one show: --history SHOW");
        command.first = path_argument(parser.value(options.history));
        if (command.first.empty())
            throw UsageError("the show's file name is empty");
        return command;
    }
    command.kind = VersionCommand::Kind::restore;
    allow_only(parser, "restore", {"dry-run", "json"});
    command.dry_run = parser.isSet(QStringLiteral("dry-run"));
    if (parser.values(options.restore).size() != 1)
        throw UsageError("--restore takes one backup file");
    if (!shows.isEmpty())
        throw UsageError("--restore takes no show: the show is the backup's name without its "
                         "time stamp");
    const QString argument = parser.value(options.restore);
    if (argument.isEmpty())
        throw UsageError("the backup file name is empty");
    command.first = path_argument(argument);
    // The target is derived from the backup's name alone: club.json.bak. plus a time stamp gives
    // club.json. A name without that ending gives nothing and is refused, since there would be no
    // show to write to.
    const std::optional<fs::path> show = show_of_backup(command.first);
    if (!show)
        throw UsageError("--restore takes a backup file named SHOW.bak.YYYYMMDD-HHMMSS (or "
                         "...-N), not " + display_text(command.first));
    command.second = *show;
    // Both files must be there already, so a restore does not bring back a show that was deleted.
    // Checking here reports the problem as a usage error before run_restore starts.
    require_regular_file(command.first, "the backup");
    require_regular_file(command.second, "the show");
    return command;
}

int run_version_command(const std::string& program, const VersionCommand& command,
                        std::FILE* out, std::FILE* err)
{
    switch (command.kind) {
    case VersionCommand::Kind::compare:
        return run_compare(program, command, out, err);
    case VersionCommand::Kind::history:
        return run_history(program, command, out, err);
    case VersionCommand::Kind::restore:
        return run_restore(program, command, out, err);
    }
    // The switch has no default, so a compiler can warn when a new Kind is left out. This return
    // is reached only for a value outside the enumeration.
    return EXIT_USAGE;
}

// Each line is indented by two spaces and ends with a line break, so the result can be joined to a
// program's other examples as it is.
std::string version_examples(const std::string& program)
{
    return "  " + program + " --compare club.json.bak.20260314-150926 club.json\n" +
           "  " + program + " --history club.json --json\n" +
           "  " + program + " --restore club.json.bak.20260314-150926 --dry-run\n";
}

}  // namespace velkin::headless
