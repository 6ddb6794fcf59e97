// SPDX-License-Identifier: MIT
#include "headless.h"

#include "json.h"
#include "qt_paths.h"
#include "settings.h"
#include "version.h"

#include <QCoreApplication>

#include <cstdint>
#include <exception>
#include <set>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace velkin::headless {

namespace fs = std::filesystem;

namespace {

// Carries a program's run without a window from its arguments to its exit status.
// main_without_window sets up the Qt Core application and calls the program's own function under
// guard_usage, which turns a UsageError into a message and the usage status. That function can use
// the helpers here to register options, collect the shows and check the output paths before work
// starts. run_shows then takes the shows one by one, makes an exception from one a failed report
// so the others still run, and writes one line for each.
const char* const EXIT_STATUS_TEXT =
    "Exit status:\n"
    "  0  every show was done (a dry run included)\n"
    "  1  at least one show failed; the others were still done\n"
    "  2  the command line is wrong; nothing was written\n";

// Keep this in step with plain_line and json_line: it lists the fields in the order they write
// them.
const char* const REPORT_TEXT =
    "Report:\n"
    "  One line per show on standard output, tab-separated: ok, dry-run or failed, then\n"
    "  cues=N selected=N changed=N type_changes=N skipped=N backup=PATH output=PATH show=PATH\n"
    "  (\"-\" for no path; selected counts the cues --cues and --cue-name hold, every cue\n"
    "  without them). With --json, one JSON object per show and line instead, with the members\n"
    "  show, cues, selected, changed, type_changes, skipped, backup, output and error. Failures\n"
    "  are described on standard error.\n";

std::string number_text(std::size_t n)
{
    return std::to_string(n);
}

json::Value optional_text(const std::optional<std::string>& text)
{
    return text ? json::Value(*text) : json::Value();
}

void put(std::FILE* stream, std::string_view text)
{
    // Written by length, since a string_view need not end in a null character.
    std::fwrite(text.data(), 1, text.size(), stream);
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    // When both files exist, the file system decides, so two names linked to one file count as the
    // same. An output that does not exist yet falls through to the comparison of paths.
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec)
            return same;
    }
    // Resolves the part of the path that exists and normalises the rest: with no folder "new",
    // /shows/new/../a.json becomes /shows/a.json.
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return ca == cb;
}

}  // namespace

bool wants_headless(int argc, const char* const* argv)
{
    int shows = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" is counted as a show, while anything longer that starts with a dash decides
        // at once. No argument or one plain path gives false; two paths give true.
        if (argument.size() > 1 && argument.front() == '-')
            return true;
        ++shows;
    }
    return shows > 1;
}

std::string path_text(const fs::path& path)
{
    // u8string yields char8_t, which does not convert to std::string, so the bytes are copied
    // over. A Linux file name need not be valid UTF-8, and json_line has to allow for that.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string plain_line(const ShowReport& report)
{
    // An error outranks the dry run, so a dry run that fails is reported as failed.
    std::string line = report.error ? "failed" : report.dry_run ? "dry-run" : "ok";
    line += "\tcues=" + number_text(report.cues);
    line += "\tselected=" + number_text(report.selected);
    line += "\tchanged=" + number_text(report.changed);
    line += "\ttype_changes=" + number_text(report.type_changes);
    line += "\tskipped=" + number_text(report.skipped);
    // The "-" keeps the number of columns the same when there is no path.
    line += "\tbackup=" + report.backup.value_or("-");
    line += "\toutput=" + report.output.value_or("-");
    line += "\tshow=" + report.show;
    return line;
}

std::string json_line(const ShowReport& report)
{
    const auto count = [](std::size_t n) { return json::Value(static_cast<std::int64_t>(n)); };
    json::Object object;
    object.set("show", json::Value(report.show));
    object.set("cues", count(report.cues));
    object.set("selected", count(report.selected));
    object.set("changed", count(report.changed));
    object.set("type_changes", count(report.type_changes));
    object.set("skipped", count(report.skipped));
    object.set("backup", optional_text(report.backup));
    object.set("output", optional_text(report.output));
    object.set("error", optional_text(report.error));
    const json::Value value(std::move(object));
    // The report is first written unaltered; only when the writer refuses it are invalid bytes
    // dropped, which can make a path differ from the one on disk.
    try {
        return json::to_compact(value);
    } catch (const json::WriteError&) {
        // A path that is no valid text: the writer refuses it, so report it by its valid part.
        json::Value cleaned = value;
        // These four keys were set above, so find has a member to return for each. Members that
        // hold no text are left alone.
        for (const char* key : {"show", "backup", "output", "error"}) {
            json::Value* member = cleaned.find(key);
            if (member->is_string())
                *member = json::Value(drop_invalid_utf8(member->as_string()));
        }
        return json::to_compact(cleaned);
    }
}

// The result runs parallel to the shows: outputs[i] belongs to shows[i]. The checks finish before
// the list is returned, so a bad combination is refused as a whole.
std::vector<fs::path> output_paths(const std::vector<fs::path>& shows, const fs::path& output)
{
    std::error_code ec;
    std::vector<fs::path> outputs;
    if (shows.size() == 1) {
        if (fs::is_directory(output, ec))
            throw UsageError("the output " + path_text(output) +
                             " is a folder; with one show, -o names the output file");
        outputs.push_back(output);
    } else {
        if (!fs::is_directory(output, ec))
            throw UsageError("with several shows, -o must name an existing folder: " +
                             path_text(output));
        std::set<fs::path> names;
        for (const fs::path& show : shows) {
            // Only the file name is carried over to the folder, so a/x.json and b/x.json would
            // both become x.json there.
            if (!names.insert(show.filename()).second)
                throw UsageError("two shows have the same file name " +
                                 path_text(show.filename()) + "; their outputs would collide");
            outputs.push_back(output / show.filename());
        }
    }
    for (const fs::path& target : outputs)
        for (const fs::path& show : shows)
            if (same_file(target, show))
                throw UsageError("the output " + path_text(target) + " would replace the show " +
                                 path_text(show));
    return outputs;
}

CommonOptions add_common_options(QCommandLineParser& parser, bool with_output)
{
    // Makes "-json" mean "--json"; Qt's default would read it as the separate letters j, s, o and
    // n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The help and version calls register their options as they create them. The others are only
    // built here and need addOption below.
    CommonOptions options{
        parser.addHelpOption(),
        parser.addVersionOption(),
        QCommandLineOption(QStringLiteral("dry-run"),
                           QStringLiteral("Report what would change; write nothing.")),
        QCommandLineOption(QStringLiteral("json"),
                           QStringLiteral("Report one JSON object per show and line.")),
        std::nullopt,
    };
    // Without an output option, options.output stays empty and the parser does not know -o.
    // Registering it before dry-run and json also puts it ahead of them in the help.
    if (with_output) {
        options.output = QCommandLineOption(
            {QStringLiteral("o"), QStringLiteral("output")},
            QStringLiteral("The output file (one show), or an existing folder that receives each "
                           "output under its show's file name (several shows). Required unless "
                           "--dry-run."),
            QStringLiteral("PATH"));
        parser.addOption(*options.output);
    }
    parser.addOption(options.dry_run);
    parser.addOption(options.json);
    parser.addPositionalArgument(QStringLiteral("SHOW"), QStringLiteral("Show files (JSON)."),
                                 QStringLiteral("SHOW..."));
    return options;
}

SelectionOptions add_selection_options(QCommandLineParser& parser)
{
    SelectionOptions options{
        QCommandLineOption(QStringLiteral("cues"),
                           QStringLiteral("Only these cues: numbers from 1 and ranges, separated "
                                          "by commas, e.g. \"1-40, 55, 60-\" (60- runs to the "
                                          "last cue)."),
                           QStringLiteral("LIST")),
        QCommandLineOption(QStringLiteral("cue-name"),
                           QStringLiteral("Only cues whose name (name, else title, else label) "
                                          "matches, with * and ? and in any letter case, e.g. "
                                          "\"Chorus*\"."),
                           QStringLiteral("PATTERN")),
    };
    parser.addOption(options.cues);
    parser.addOption(options.cue_name);
    return options;
}

CueSelection SelectionOptions::value(const QCommandLineParser& parser) const
{
    // An option that was not given reads as empty text, so the parser of selections gets two
    // strings either way.
    const ParsedCueSelection parsed =
        parse_cue_selection(parser.value(cues).toStdString(), parser.value(cue_name).toStdString());
    if (!parsed.ok())
        throw UsageError("--cues: " + english_message(*parsed.error));
    return parsed.selection;
}

std::string help_text(const QCommandLineParser& parser, const std::string& examples)
{
    std::string text = parser.helpText().toStdString();
    // The usage line names the program as typed; the manual wants its plain name.
    const std::string usage = "Usage: ";
    // Replaces only the word after "Usage: ". For "Usage: ./bin/tool [options]" the search starts
    // at 7 and finds the space at 17, so ten characters give way to the application name. Help
    // text that starts differently is left as it is.
    if (text.rfind(usage, 0) == 0) {
        const std::size_t end = text.find(' ', usage.size());
        text.replace(usage.size(), end - usage.size(),
                     QCoreApplication::applicationName().toStdString());
    }
    text += '\n';
    text += REPORT_TEXT;
    text += '\n';
    text += EXIT_STATUS_TEXT;
    text += "\nExamples:\n";
    text += examples;
    return text;
}

std::vector<fs::path> show_arguments(const QCommandLineParser& parser)
{
    std::vector<fs::path> shows;
    for (const QString& argument : parser.positionalArguments())
        shows.push_back(to_path(argument));
    // Callers can rely on at least one show in the returned list.
    if (shows.empty())
        throw UsageError("no show file given");
    return shows;
}

int run_shows(const std::string& program, const std::vector<fs::path>& shows, bool json,
              const std::function<ShowReport(std::size_t index)>& run_one, std::FILE* out,
              std::FILE* err)
{
    // Progress needs several shows and a terminal, so a redirected error stream gets no control
    // sequences.
    const bool progress = shows.size() > 1 && ::isatty(::fileno(err)) == 1;
    int status = EXIT_ALL_DONE;
    for (std::size_t i = 0; i < shows.size(); ++i) {
        if (progress) {
            // The carriage return and erase sequence overwrite the previous progress text. There
            // is no newline, hence the flush.
            put(err, "\r\x1b[K[" + number_text(i + 1) + "/" + number_text(shows.size()) + "] " +
                         path_text(shows[i]));
            std::fflush(err);
        }
        ShowReport report;
        try {
            report = run_one(i);
        } catch (const std::exception& failure) {
            // Starts from an empty report, so a show that threw has zero counts and no paths.
            report = ShowReport{};
            report.error = failure.what();
        }
        // Set here for both outcomes, so a failed report names its show too and run_one need not
        // fill it in.
        report.show = path_text(shows[i]);
        if (progress) {
            // The progress line goes before anything else reaches the terminal.
            put(err, "\r\x1b[K");
            std::fflush(err);
        }
        if (report.error) {
            // Later successes do not reset the status: one failure among many shows decides it.
            status = EXIT_SOME_FAILED;
            put(err, program + ": " + report.show + ": " + *report.error + "\n");
        }
        // A failed show gets its line here as well, which keeps the output at one line per show,
        // in the order given.
        put(out, (json ? json_line(report) : plain_line(report)) + "\n");
        // Flushed after each show, so a program reading through a pipe sees the result before the
        // next show starts.
        std::fflush(out);
    }
    return status;
}

int guard_usage(const std::string& program, const std::function<int()>& run)
{
    try {
        // Only UsageError is handled here; any other exception passes on to the caller.
        return run();
    } catch (const UsageError& failure) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                     failure.what(), program.c_str());
        return EXIT_USAGE;
    }
}

std::optional<std::string> help_or_version(const QCommandLineParser& parser,
                                           const CommonOptions& options,
                                           const std::string& examples)
{
    // Qt's addHelpOption registers "help-all" along with the help option, so it is asked for by
    // name. Help wins when the version is requested too. The text is returned, not printed, which
    // leaves output and exit to the caller.
    if (parser.isSet(options.help) || parser.isSet(QStringLiteral("help-all")))
        return help_text(parser, examples);
    if (parser.isSet(options.version))
        return QCoreApplication::applicationName().toStdString() + " " +
               QCoreApplication::applicationVersion().toStdString() + "\n";
    return std::nullopt;
}

int main_without_window(int argc, char** argv, const char* program,
                        const std::function<int(const QStringList& arguments)>& run)
{
    // Must exist before arguments() is called and stay alive while run works. The name and version
    // set next are what help_text and help_or_version print.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(program));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELKIN_VERSION));
    // Qt's list starts with the program name, as argv does, so run receives that too.
    const QStringList arguments = QCoreApplication::arguments();
    return guard_usage(program, [&] { return run(arguments); });
}

}  // namespace velkin::headless
