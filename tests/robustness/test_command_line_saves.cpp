// SPDX-License-Identifier: MIT
// The real programs on hostile command lines, started with argv as raw bytes (no Qt in between):
// file names that are not UTF-8 or begin with U+FEFF name exactly their file, special files are
// usage errors that write nothing, an empty name is a usage error in the project's own words, a
// failed show reports that it changed nothing, and thousands of shows start at once.
#include "app.h"
#include "cli/headless.h"
#include "fake_desktop.h"
#include "json/json.h"
#include "lang.h"
#include "sandbox.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::testing;

namespace {

struct ProgramRun {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
    bool timed_out = false;
};

// Runs a program of the build in `cwd` with exactly these argument bytes, a UTF-8 locale and no
// display; killed after `timeout_seconds`.
ProgramRun run_program(const char* program, const std::vector<std::string>& arguments,
                       const fs::path& cwd, int timeout_seconds = 60)
{
    const std::string executable = (fs::path(VELKIN_RUNTIME_DIR) / program).string();
    std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    std::vector<char*> argv = {const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    ProgramRun run;
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return run;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(executable.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    if (run.timed_out)
        ::kill(pid, SIGKILL);
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!run.timed_out && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// Removes what is in the folder by the bytes of each name (Qt cannot name a file that is not
// UTF-8, so the temporary folder could not clean up after it).
void remove_by_bytes(const fs::path& dir)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        fs::remove_all(entry.path());
}

const std::string SHOW =
    R"({"show":{"name":"Gala","patternCue":[{"name":"A","duration":60,)"
    R"("params":{"speed":0.1,"blackout":0}}]}})";

// A name Qt's own decoding of argv would turn it into: each invalid byte a U+FFFD.
const std::string INVALID = "bad\xFF.json";
const std::string INVALID_AS_QT_READS_IT = "bad\xEF\xBF\xBD.json";
const std::string BOM_NAME = "\xEF\xBB\xBF" "a.json";

}  // namespace

// File names as bytes: the show and the output named on the command line are exactly the files
// written, never the files their text would decode to.
TEST(CommandLineSaves, NamesThatAreNoUtf8OrBeginWithABomNameExactlyTheirFile)
{
    TempDir dir;
    for (const std::string& name : {INVALID, INVALID_AS_QT_READS_IT, BOM_NAME, std::string("a.json")})
        write_bytes(dir.file(name), SHOW);

    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::string written;            // the file that must change
        std::vector<std::string> kept;  // files that must keep SHOW
    };
    const Case cases[] = {
        {"blockstamp", {"--group", "1", "--set", "speed=0.5", "--no-backup", INVALID}, INVALID,
         {INVALID_AS_QT_READS_IT}},
        {"blockstamp", {"--group", "1", "--set", "speed=0.5", "--no-backup", BOM_NAME}, BOM_NAME,
         {"a.json"}},
        {"timewright", {"--duration", "5", "-o", "out\xFF.json", "a.json"}, "out\xFF.json", {}},
        {"slotshuffle", {"--map", "2,1,3,4", "-o", "\xEF\xBB\xBF" "out.json", "a.json"},
         "\xEF\xBB\xBF" "out.json", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.written);
        const ProgramRun run = run_program(c.program, c.arguments, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(dir.file(c.written)));
        EXPECT_NE(read_bytes(dir.file(c.written)), SHOW);
        for (const std::string& kept : c.kept)
            EXPECT_EQ(read_bytes(dir.file(kept)), SHOW) << kept;
        // The report names the file as it is; messages would show U+FFFD for a byte.
        EXPECT_NE(run.out.find(c.written), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(dir.file("out\xEF\xBF\xBD.json")));
    EXPECT_FALSE(fs::exists(dir.file("out.json")));

    // Texts keep a leading U+FEFF; a byte that is no UTF-8 becomes U+FFFD in the show.
    const ProgramRun texts = run_program(
        "timewright", {"--name", "a\xFF" "b", "--description", "\xEF\xBB\xBF" "BOM", "-o",
                       "texts.json", "a.json"},
        dir.path());
    EXPECT_EQ(texts.status, 0) << texts.err;
    const json::Value saved = read_json(dir.file("texts.json"));
    EXPECT_EQ(saved.find("show")->find("name")->as_string(), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(saved.find("show")->find("description")->as_string(), "\xEF\xBB\xBF" "BOM");
    remove_by_bytes(dir.path());
}

// Whatever the tool: a FIFO, socket or device as a show or as an output is a usage error, at once
// and with nothing written; an empty name is one too, in the project's words only.
TEST(CommandLineSaves, SpecialFilesAndEmptyNamesAreUsageErrors)
{
    TempDir dir;
    write_bytes(dir.file("in.json"), SHOW);
    ASSERT_EQ(::mkfifo(dir.file("pipe.json").c_str(), 0644), 0);
    fs::create_symlink(dir.file("pipe.json"), dir.file("link.json"));
    const bool device =
        is_root() && ::mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* phrase;  // of the message on standard error
    };
    std::vector<Case> cases = {
        {"timewright", {"--duration", "5", "-o", "pipe.json", "in.json"}, "not a regular file"},
        {"slotshuffle", {"--map", "2,1,3,4", "-o", "link.json", "in.json"}, "not a regular file"},
        {"slotshuffle", {"--dry-run", "pipe.json"}, "not a regular file"},
        {"blockstamp", {"--group", "1", "--set", "speed=0.5", "link.json"}, "not a regular file"},
        {"timewright", {"--duration", "5", "-o", "", "in.json"}, "empty"},
        {"timewright", {"--dry-run", ""}, "empty"},
        {"blockstamp", {"--group", "1", "--set", "speed=0.5", ""}, "empty"},
    };
    if (device)
        cases.push_back({"timewright", {"--duration", "5", "-o", "null", "in.json"},
                         "not a regular file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments[c.arguments.size() - 2] + " " +
                     c.arguments.back());
        const ProgramRun run = run_program(c.program, c.arguments, dir.path(), 20);
        EXPECT_FALSE(run.timed_out) << "the program waited on a special file";
        EXPECT_EQ(run.status, headless::EXIT_USAGE) << run.err;
        EXPECT_EQ(run.err.rfind(std::string(c.program) + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.json")));
    if (device) {
        EXPECT_TRUE(fs::is_character_file(dir.file("null")));
    }
    EXPECT_EQ(read_bytes(dir.file("in.json")), SHOW);
    std::vector<std::string> expected = {"in.json", "link.json", "pipe.json"};
    if (device)
        expected.insert(expected.begin() + 2, "null");
    EXPECT_EQ(names_in(dir.path()), expected);
}

// A show whose save failed changed nothing, and its report says so whatever was counted before.
TEST(CommandLineSaves, AFailedShowReportsThatNothingChanged)
{
    TempDir dir;
    write_bytes(dir.file("a.json"), SHOW);
    write_bytes(dir.file("b.json"), SHOW);
    fs::create_directories(dir.file("out") / "b.json");  // a folder where b's output goes
    const ProgramRun batch = run_program(
        "timewright", {"--duration", "5", "--json", "-o", "out", "a.json", "b.json"}, dir.path());
    EXPECT_EQ(batch.status, headless::EXIT_SOME_FAILED) << batch.err;
    EXPECT_NE(batch.out.find(R"("show":"a.json","cues":1,"selected":1,"changed":1,)"),
              std::string::npos)
        << batch.out;
    EXPECT_NE(batch.out.find(R"("show":"b.json","cues":1,"selected":1,"changed":0,)"
                             R"("type_changes":0,"skipped":0,"backup":null,"output":null,)"
                             R"("error":"cannot write)"),
              std::string::npos)
        << batch.out;

    // A hard-linked show without a backup is refused after the count: no type change is done.
    fs::create_hard_link(dir.file("a.json"), dir.file("a link.json"));
    const ProgramRun in_place = run_program(
        "blockstamp", {"--group", "1", "--set", "blackout=true", "--no-backup", "a.json"},
        dir.path());
    EXPECT_EQ(in_place.status, headless::EXIT_SOME_FAILED) << in_place.err;
    EXPECT_EQ(in_place.out.rfind(
                  "failed\tcues=1\tselected=1\tchanged=0\ttype_changes=0\tskipped=0\t", 0),
              0u)
        << in_place.out;
    EXPECT_NE(in_place.err.find("hard link"), std::string::npos) << in_place.err;
}

// Many shows start at once: each output is compared with the shows through one index. The run
// is given far more time than it needs; compared with every show by name, it took minutes.
TEST(CommandLineSaves, ThousandsOfShowsStartAtOnce)
{
    TempDir dir;
    fs::create_directory(dir.file("out"));
    std::vector<std::string> arguments = {"--dry-run", "-o", "out"};
    constexpr int SHOWS = 3000;
    for (int i = 0; i < SHOWS; ++i) {
        const std::string name = "s" + std::to_string(i) + ".json";
        write_bytes(dir.file(name), SHOW);
        arguments.push_back(name);
    }
    const ProgramRun run = run_program("timewright", arguments, dir.path(), 60);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 500);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), SHOWS);
}

// The window's start-up argument takes the same road: the show it opens is the file named.
TEST(CommandLineSaves, TheWindowOpensTheShowNamedByItsBytes)
{
    TempDir dir;
    write_bytes(dir.file(INVALID), SHOW);
    write_bytes(dir.file(INVALID_AS_QT_READS_IT), R"({"show":{"patternCue":[{"params":{}}]}})");
    const std::string argument = dir.file(INVALID).string();
    const char* argv[] = {"blockstamp", argument.c_str()};
    const std::optional<QString> start = headless::window_start_show(2, argv);
    ASSERT_TRUE(start.has_value());

    FakeDesktop desktop;
    blockstamp::App window(blockstamp::load_lang(VELKIN_RUNTIME_DIR, "en"), desktop,
                           VELKIN_RUNTIME_DIR, {"Still"}, dir.path());
    window.load_show_file(*start);
    ASSERT_TRUE(window.show_loaded());
    EXPECT_EQ(window.loaded_show()->path, dir.file(INVALID));
    EXPECT_EQ(window.loaded_show()->cues->size(), 1u);
    EXPECT_EQ((*window.loaded_show()->cues)[0].find("name")->as_string(), "A");
    remove_by_bytes(dir.path());
}
