// SPDX-License-Identifier: MIT
#include "cli/headless.h"

#include "cli/version.h"
#include "json/json.h"
#include "userfiles/qt_paths.h"
#include "userfiles/settings.h"

#include <QCoreApplication>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace velkin::headless {

namespace fs = std::filesystem;

namespace {

// Carries the command-line runs that need no window, from options and checks to the report for
// each show. main_without_window creates the application and runs the caller's function under
// guard_usage, which turns a UsageError into a message and its own exit status. show_arguments and
// output_paths throw that error for a wrong command line, so they belong before run_shows, which
// takes an exception as the failure of one show and goes on with the next. wants_headless and
// window_start_show work on the raw argv, without a parser or an application object.
const char* const EXIT_STATUS_TEXT =
    "Exit status:\n"
    "  0  every show was done (a dry run included)\n"
    "  1  at least one show failed; the others were still done\n"
    "  2  the command line is wrong (a show or output that is a FIFO, socket or device, or an\n"
    "     empty file name, included); nothing was written\n";

// The names and their order are written out by hand here and must be kept in step with plain_line
// and json_line.
const char* const REPORT_TEXT =
    "Report:\n"
    "  One line per show on standard output, tab-separated: ok, dry-run or failed, then\n"
    "  cues=N selected=N changed=N type_changes=N skipped=N backup=PATH output=PATH show=PATH\n"
    "  (\"-\" for no path; selected counts the cues --cues and --cue-name hold, every cue\n"
    "  without them). With --json, one JSON object per show and line instead, with the members\n"
    "  show, cues, selected, changed, type_changes, skipped, backup, output and error. A failed\n"
    "  show changed nothing (its counts are 0); why is described on standard error.\n";

std::string number_text(std::size_t n)
{
    return std::to_string(n);
}

json::Value optional_text(const std::optional<std::string>& text)
{
    // An absent text becomes a default-constructed value, so the member still appears in the JSON
    // object.
    return text ? json::Value(*text) : json::Value();
}

void put(std::FILE* stream, std::string_view text)
{
    // Writes by length, so the text is never taken as a format and a zero byte does not cut it
    // short.
    std::fwrite(text.data(), 1, text.size(), stream);
}

// A file by its device and inode: two names of one file give the same key.
using FileKey = std::pair<std::uint64_t, std::uint64_t>;

// A FIFO, socket or device (a link to one included) is neither read as a show nor replaced by an
// output: waiting on it or replacing it is never what the command line meant. Returns the file's
// key, or nothing when there is no file.
std::optional<FileKey> refuse_special_file(const fs::path& path, const char* role)
{
    struct stat st {};
    // stat follows links, so a link is judged by its target, and a link to nothing counts as no
    // file. So does any other path that stat cannot look up.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Folders pass, since the callers treat them in their own way. The message promises that
    // nothing was written, so this check has to run before the first output.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw UsageError(std::string(role) + " " + display_text(path) +
                         " is not a regular file (a FIFO, socket or device); nothing was written");
    return FileKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileKey> file_key(const fs::path& path)
{
    // The same key without the refusal, for shows that are only being compared with the outputs.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

bool wants_headless(int argc, const char* const* argv)
{
    int shows = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Any option settles it at once. A lone "-" is too short to be an option and counts as a
        // show: "a.json" alone gives false, "a.json b.json" and "--json a.json" give true.
        if (argument.size() > 1 && argument.front() == '-')
            return true;
        ++shows;
    }
    return shows > 1;
}

std::string path_text(const fs::path& path)
{
    // u8string() yields char8_t, which std::string does not take directly, so the units are copied
    // over one by one. Bytes that are not UTF-8 survive this, which is why json_line needs its
    // second attempt.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string plain_line(const ShowReport& report)
{
    // A failure outranks a dry run, so a failed dry run reads "failed".
    std::string line = report.error ? "failed" : report.dry_run ? "dry-run" : "ok";
    line += "\tcues=" + number_text(report.cues);
    line += "\tselected=" + number_text(report.selected);
    line += "\tchanged=" + number_text(report.changed);
    line += "\ttype_changes=" + number_text(report.type_changes);
    line += "\tskipped=" + number_text(report.skipped);
    line += "\tbackup=" + report.backup.value_or("-");
    line += "\toutput=" + report.output.value_or("-");
    line += "\tshow=" + report.show;
    return line;
}

std::string json_line(const ShowReport& report)
{
    // JSON integers are signed 64-bit values here, hence the cast from size_t.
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
    try {
        // The exact paths are tried first; only a text the writer refuses leads to the cleaned
        // copy, so valid paths are never altered.
        return json::to_compact(value);
    } catch (const json::WriteError&) {
        // A path that is no valid text: the writer refuses it, so report it by its valid part.
        json::Value cleaned = value;
        // These are the members that can hold text; the rest are numbers. find() can be used
        // unchecked because all four were set above, and absent ones are skipped since they are
        // not strings.
        for (const char* key : {"show", "backup", "output", "error"}) {
            json::Value* member = cleaned.find(key);
            if (member->is_string())
                *member = json::Value(drop_invalid_utf8(member->as_string()));
        }
        return json::to_compact(cleaned);
    }
}

std::vector<fs::path> output_paths(const std::vector<fs::path>& shows, const fs::path& output,
                                   std::vector<bool>* exists)
{
    // All checks are made before the list is returned, so one bad output stops the run before any
    // show is handled. The result has one output per show, in the same order, and exists, if
    // given, is filled to match.
    if (output.empty())
        throw UsageError("-o/--output needs a file or folder name, not an empty text");
    std::error_code ec;
    std::vector<fs::path> outputs;
    if (shows.size() == 1) {
        // With an error_code, a path that does not exist simply gives false instead of throwing,
        // and a new output file is the normal case here.
        if (fs::is_directory(output, ec))
            throw UsageError("the output " + display_text(output) +
                             " is a folder; with one show, -o names the output file");
        outputs.push_back(output);
    } else {
        if (!fs::is_directory(output, ec))
            throw UsageError("with several shows, -o must name an existing folder: " +
                             display_text(output));
        std::unordered_set<std::string> names;
        names.reserve(shows.size());
        for (const fs::path& show : shows) {
            // Only the last part of the path is kept in the output folder: "a/x.json" and
            // "b/x.json" would both become "x.json" there, and the second would overwrite the
            // first.
            if (!names.insert(show.filename().native()).second)
                throw UsageError("two shows have the same file name " +
                                 display_text(show.filename()) + "; their outputs would collide");
            outputs.push_back(output / show.filename());
        }
    }
    // One index of the shows by file, so each output is looked up once however many shows run.
    std::map<FileKey, std::size_t> show_files;
    // Shows that cannot be looked up get no entry, as no output can be the same file. If a show is
    // named twice, emplace keeps the first index.
    for (std::size_t i = 0; i < shows.size(); ++i)
        if (const std::optional<FileKey> key = file_key(shows[i]))
            show_files.emplace(*key, i);
    if (exists != nullptr)
        exists->assign(outputs.size(), false);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const fs::path& target = outputs[i];
        const std::optional<FileKey> key = refuse_special_file(target, "the output");
        // An output that does not exist yet cannot replace anything, so there is nothing to
        // compare.
        if (!key)
            continue;
        if (exists != nullptr)
            (*exists)[i] = true;
        // Comparing device and inode rather than names also finds a show reached by another
        // spelling, such as "./a.json" for "a.json", or through a link.
        const auto show = show_files.find(*key);
        if (show != show_files.end())
            throw UsageError("the output " + display_text(target) + " would replace the show " +
                             display_text(shows[show->second]));
    }
    return outputs;
}

CommonOptions add_common_options(QCommandLineParser& parser, bool with_output)
{
    // A single dash then introduces a whole word, so "-json" means "--json" and is not split into
    // the letters j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The help and version options are registered with the parser by the calls that create them;
    // the others are only built here and need addOption below.
    CommonOptions options{
        parser.addHelpOption(),
        parser.addVersionOption(),
        QCommandLineOption(QStringLiteral("dry-run"),
                           QStringLiteral("Report what would change; write nothing.")),
        QCommandLineOption(QStringLiteral("json"),
                           QStringLiteral("Report one JSON object per show and line.")),
        QCommandLineOption(QStringLiteral("changes"),
                           QStringLiteral("After each show's line, one line per changed place: "
                                          "cue, label, where, kind, before and after, separated "
                                          "by tabs (with --json one object each, with the show).")),
        std::nullopt,
    };
    // Without with_output the member stays empty, so callers must test it before asking the parser
    // for its value.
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
    parser.addOption(options.changes);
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
    // Call this after the parser has read the arguments. An option that was not given has an empty
    // value, and that empty text is what the selection parser receives.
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
    // rfind with position 0 tests only the start of the text. In "Usage: ./bin/tool [options]" the
    // name begins at 7 and the next space is at 17, so those 10 characters give way to the
    // application's name. Text that starts differently is left alone.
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
    for (const QString& argument : parser.positionalArguments()) {
        // Checked before the conversion to a path, so an empty argument gets a message of its own.
        // A show that does not exist passes this loop, because refuse_special_file objects only to
        // what it finds.
        if (argument.isEmpty())
            throw UsageError("a show file name is empty");
        shows.push_back(path_argument(argument));
        refuse_special_file(shows.back(), "the show");
    }
    if (shows.empty())
        throw UsageError("no show file given");
    return shows;
}

fs::path path_argument(const QString& argument)
{
    return to_path(argument);
}

std::string text_argument(const QString& argument)
{
    QString text = argument;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A low surrogate from U+DC80 to U+DCFF with no high surrogate before it stands for a raw
        // byte and has no valid UTF-8 form, so it becomes U+FFFD. The same unit within a pair is
        // ordinary text: U+1F480 is D83D DC80 and stays.
        const bool escaped_byte = unit >= 0xDC80 && unit <= 0xDCFF &&
                                  (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
        if (escaped_byte)
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text.toStdString();
}

int run_shows(const std::string& program, const std::vector<fs::path>& shows, bool json,
              const std::function<ShowReport(std::size_t index)>& run_one, std::FILE* out,
              std::FILE* err)
{
    // Progress is shown only for several shows and on a terminal, so an error stream sent to a
    // file holds no control sequences.
    const bool progress = shows.size() > 1 && ::isatty(::fileno(err)) == 1;
    int status = EXIT_ALL_DONE;
    for (std::size_t i = 0; i < shows.size(); ++i) {
        if (progress) {
            // The carriage return and the erase sequence overwrite the previous progress line. As
            // no newline ends it, it must be flushed to appear.
            put(err, "\r\x1b[K[" + number_text(i + 1) + "/" + number_text(shows.size()) + "] " +
                         display_text(shows[i]));
            std::fflush(err);
        }
        ShowReport report;
        try {
            report = run_one(i);
        } catch (const std::exception& failure) {
            report = ShowReport{};
            report.error = failure.what();
        }
        // Set here for both outcomes, because the report of a show that threw starts out blank.
        report.show = path_text(shows[i]);
        if (report.error) {
            // A failed show changed nothing, whatever was counted before it failed.
            report.changed = 0;
            report.type_changes = 0;
            report.skipped = 0;
            report.output.reset();  // a backup it made stays named: it is there
            report.changes.clear();
        }
        if (progress) {
            // The progress line goes before anything else reaches the terminal.
            put(err, "\r\x1b[K");
            std::fflush(err);
        }
        if (report.error) {
            // The status is never set back, so one failure decides the result even when later
            // shows succeed.
            status = EXIT_SOME_FAILED;
            put(err, program + ": " + display_text(shows[i]) + ": " + *report.error + "\n");
        }
        put(out, (json ? json_line(report) : plain_line(report)) + "\n");
        std::string lines;
        for (const ChangeRecord& record : report.changes) {
            lines += json ? change_json_line(report.show, record) : change_tsv_line(record);
            lines += '\n';
            // Changes are written in batches of about 65536 bytes, which avoids a write per record
            // and keeps a show with very many changes from building one huge string.
            if (lines.size() >= 1 << 16) {
                put(out, lines);
                lines.clear();
            }
        }
        put(out, lines);
        // Flushed after each show, so a program reading through a pipe sees a result as soon as
        // that show is done.
        std::fflush(out);
    }
    return status;
}

int guard_usage(const std::string& program, const std::function<int()>& run)
{
    try {
        // Only UsageError is handled here; other exceptions pass through to the caller.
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
    // addHelpOption may also register "help-all" but returns only the help option, so the other is
    // asked for by name. Call this before show_arguments, which throws when no show is given, as
    // with a plain --help.
    if (parser.isSet(options.help) || parser.isSet(QStringLiteral("help-all")))
        return help_text(parser, examples);
    if (parser.isSet(options.version))
        return QCoreApplication::applicationName().toStdString() + " " +
               QCoreApplication::applicationVersion().toStdString() + "\n";
    return std::nullopt;
}

std::optional<QString> window_start_show(int argc, const char* const* argv)
{
    // The count is tested first, so argv[1] is read only when it is there. An empty argument
    // counts as no show.
    if (argc < 2 || argv[1][0] == '\0')
        return std::nullopt;
    std::error_code ec;
    const fs::path given(argv[1]);
    // Resolved against the current folder now, so a later change of folder cannot make the name
    // point elsewhere. If that fails, the path is passed on as given.
    const fs::path absolute = fs::absolute(given, ec);
    return to_escaped_qstring(ec ? given : absolute);
}

int main_without_window(int argc, char** argv, const char* program,
                        const std::function<int(const QStringList& arguments)>& run)
{
    QCoreApplication application(argc, argv);
    // Name and version must be set before run is called, since help_text and help_or_version read
    // them back from the application.
    QCoreApplication::setApplicationName(QString::fromLatin1(program));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELKIN_VERSION));
    // From argv itself: QCoreApplication::arguments() replaces bytes that are not UTF-8 and drops
    // a leading U+FEFF, and so would name another file.
    const QStringList arguments = decode_arguments(argc, argv);
    return guard_usage(program, [&] { return run(arguments); });
}

}  // namespace velkin::headless
