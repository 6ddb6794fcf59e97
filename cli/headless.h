// SPDX-License-Identifier: MIT
// What the three programs share when they run without a window: choosing that mode, the cue
// selection's options, the report of each show (plain and JSON Lines), the output paths of -o,
// progress and the exit status.
#pragma once

#include "cues/change_record.h"
#include "cues/cue_selection.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkin::headless {

// Exit statuses.
inline constexpr int EXIT_ALL_DONE = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Whether these arguments ask for the headless mode: any option, or more than one show. Decided
// before any application object exists, so the window's QApplication is never built for it.
bool wants_headless(int argc, const char* const* argv);

// A command line that cannot run; nothing has been written to any show.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The result of one show, as the report gives it.
struct ShowReport {
    std::string show;
    std::size_t cues = 0;
    std::size_t selected = 0;  // the cues the selection holds (every cue without one)
    std::size_t changed = 0;
    std::size_t type_changes = 0;
    std::size_t skipped = 0;
    std::optional<std::string> backup;
    std::optional<std::string> output;
    std::optional<std::string> error;
    bool dry_run = false;
    // --changes: one record per changed place, printed after the show's line (none when failed).
    ChangeRecords changes;
};

// "ok", "dry-run" or "failed", then cues=, selected=, changed=, type_changes=, skipped=, backup=,
// output= and show=, separated by tabs; a missing path is "-". No line break.
std::string plain_line(const ShowReport& report);

// One JSON object with the members show, cues, selected, changed, type_changes, skipped, backup,
// output and error (absent ones null). No line break.
std::string json_line(const ShowReport& report);

// Where each show's output goes: with one show, `output` itself; with several, `output` must be an
// existing folder and each show keeps its file name there. Refuses an empty name, an output that
// is a FIFO, socket or device, one that would replace one of the shows (the same file by device
// and inode, found through one index of the shows) and two shows with the same file name.
// Throws UsageError. `exists`, when given, tells for each output whether a file is there now.
std::vector<std::filesystem::path> output_paths(const std::vector<std::filesystem::path>& shows,
                                                const std::filesystem::path& output,
                                                std::vector<bool>* exists = nullptr);

// The parts of the command line all three programs have.
struct CommonOptions {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption dry_run;
    QCommandLineOption json;
    QCommandLineOption changes;
    std::optional<QCommandLineOption> output;
};

// Adds --help, --version, --dry-run, --json, --changes (and -o/--output when asked) and the SHOW arguments.
CommonOptions add_common_options(QCommandLineParser& parser, bool with_output);

// --cues LIST and --cue-name PATTERN, which all three programs take alike.
struct SelectionOptions {
    QCommandLineOption cues;
    QCommandLineOption cue_name;

    // The selection they make; the default (every cue) when neither is given. A list that cannot
    // be read is a UsageError naming what is wrong and where.
    CueSelection value(const QCommandLineParser& parser) const;
};

SelectionOptions add_selection_options(QCommandLineParser& parser);

// The parser's help text with the exit statuses and the examples added at its end.
std::string help_text(const QCommandLineParser& parser, const std::string& examples);

// The shows named on the command line, as the bytes of argv; at least one, none empty and none a
// FIFO, socket or device, else UsageError.
std::vector<std::filesystem::path> show_arguments(const QCommandLineParser& parser);

// A path given as an option's value, as the bytes of argv (the arguments must come from
// decode_arguments, as main_without_window hands them over).
std::filesystem::path path_argument(const QString& argument);

// A text given as an option's value, in UTF-8: a byte of argv that was no UTF-8 becomes U+FFFD
// (a show's texts must be valid UTF-8); a leading U+FEFF stays.
std::string text_argument(const QString& argument);

// Runs each show in turn and reports it: one line on `out` per show (followed by its change
// records, as change_tsv_line or, with `json`, change_json_line gives them), the reason of a failure on
// `err` ("<program>: <show>: <reason>"), and, when `err` is a terminal and there are several
// shows, the progress on `err`. An exception escaping `run_one` fails that show only. A failed
// show reports changed, type_changes and skipped as 0 and no output, whatever `run_one` counted
// (a backup it made is still named): its error says why. Returns EXIT_ALL_DONE or
// EXIT_SOME_FAILED.
int run_shows(const std::string& program, const std::vector<std::filesystem::path>& shows,
              bool json, const std::function<ShowReport(std::size_t index)>& run_one,
              std::FILE* out, std::FILE* err);

// The text of a path as the report shows it (UTF-8 on this platform's file names).
std::string path_text(const std::filesystem::path& path);

// Runs `run` and returns its exit status; a UsageError from it is reported on stderr with a hint
// to --help and gives EXIT_USAGE.
int guard_usage(const std::string& program, const std::function<int()>& run);

// The text --help or --version asks for, or nothing when the command line asks for a run. The
// parser must have parsed the arguments.
std::optional<std::string> help_or_version(const QCommandLineParser& parser,
                                           const CommonOptions& options,
                                           const std::string& examples);

// The show a window opens at start ("Open with" from a file manager): the first argument as an
// absolute path, carried losslessly (qt_paths.h), or nothing when none or an empty one is given.
std::optional<QString> window_start_show(int argc, const char* const* argv);

// The program without a window: only a QCoreApplication (no display is needed), the program's
// name and the suite's version set, then `run` on its arguments (decoded from argv by
// decode_arguments, so paths keep their bytes) under guard_usage.
int main_without_window(int argc, char** argv, const char* program,
                        const std::function<int(const QStringList& arguments)>& run);

}  // namespace velkin::headless
