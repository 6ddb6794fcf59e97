// SPDX-License-Identifier: MIT
// The save-as step of both batch tools under injected faults, driven through their windows: an
// existing output file keeps its bytes, no temporary file is left, the error box carries the
// failure's own description, and neither a done line nor a success box follows.
#include "batch_frame.h"
#include "fake_desktop.h"
#include "sandbox.h"
#include "showfile/show_file.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_window.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::testing;
using batchframe::BatchToolFrame;

namespace {

const std::string ORIGINAL = "{\n  \"show\": {\n    \"name\": \"vorher\"\n  }\n}";

// Lets the same tests drive both windows, whose classes and save methods have different names.
// `done_key` is the message key of the log line that must not appear after a failed save.
struct Tool {
    const char* name;
    std::function<std::unique_ptr<BatchToolFrame>(Desktop&, const fs::path&)> make;
    std::function<void(BatchToolFrame&)> save;
    const char* done_key;
};

// The reference casts throw std::bad_cast if a window is paired with the wrong tool, so a mix-up
// in this table ends the test instead of passing silently.
const Tool TOOLS[] = {
    {"timewright",
     [](Desktop& d, const fs::path& p) -> std::unique_ptr<BatchToolFrame> {
         return std::make_unique<timewright::VelkinDurationTransitionTool>(d, p);
     },
     [](BatchToolFrame& w) {
         dynamic_cast<timewright::VelkinDurationTransitionTool&>(w).apply_and_save();
     },
     "log_save_done_duration"},
    {"slotshuffle",
     [](Desktop& d, const fs::path& p) -> std::unique_ptr<BatchToolFrame> {
         return std::make_unique<slotshuffle::VelkinGroupRemapGUI>(d, p);
     },
     [](BatchToolFrame& w) { dynamic_cast<slotshuffle::VelkinGroupRemapGUI&>(w).save_as(); },
     "log_save_done"},
};

// A program folder with the shipped language files, set to English.
void make_program_folder(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const char* code : {"de", "en", "fr", "es"}) {
        const std::string name = std::string(code) + ".cfg";
        fs::copy_file(fs::path(VELKIN_SOURCE_DIR) / "resources" / name, dir / name);
    }
    // The language is fixed because the tests compare parts of the English messages, such as "is
    // read-only".
    write_bytes(dir / "config.cfg", "language=en\n");
}

// A show whose indented form is at least `bytes` long.
std::string show_text(std::size_t bytes)
{
    std::string text = R"({"show":{"name":"Größe","ID":"G1","patternCue":[)";
    // Builds the compact form up to half of `bytes` and counts on the indentation for the rest.
    // For 200 KiB the compact text alone has at least 102400 bytes, already more than the 64 KiB
    // limit it is tested against.
    for (int i = 0; text.size() < bytes / 2; ++i) {
        if (i > 0)
            text += ',';
        text += R"({"name":"Cue )" + std::to_string(i) +
                R"(","duration":60,"params":{"patternId":"Beam","brightness":0.46}})";
    }
    return text + "]}}";
}

QString qpath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

std::string log_text(const BatchToolFrame& window)
{
    // Looks the log up by its object name among all descendants, so the test needs no access to
    // the window's members.
    const auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("txt_log"));
    return log != nullptr ? log->toPlainText().toStdString() : std::string("<no log>");
}

// Runs the save to `output` and returns what the user saw: the desktop's calls made during the
// save ("kind|text") and, last, the log lines the save added ("log|...").
std::vector<std::string> save_and_record(const Tool& tool, BatchToolFrame& window,
                                         FakeDesktop& desktop, const fs::path& output)
{
    // Calls made before this index, such as those from loading the show, are left out of the
    // result.
    const std::size_t first = desktop.calls.size();
    const std::string log_before = log_text(window);
    // Set before the save starts, because the window asks the desktop for the output path while
    // saving.
    desktop.save_answers = {qpath(output)};
    tool.save(window);
    std::vector<std::string> seen;
    for (std::size_t i = first; i < desktop.calls.size(); ++i)
        seen.push_back(desktop.calls[i].kind.toStdString() + "|" +
                       desktop.calls[i].text.toStdString());
    const std::string log_after = log_text(window);
    // Takes only the text past the old length. The minimum covers a log that became shorter, where
    // substr would otherwise throw; the entry is then just "log|".
    seen.push_back("log|" + log_after.substr(std::min(log_before.size(), log_after.size())));
    return seen;
}

// Where the save runs. A file size limit or dropped rights would stay with the process and spoil
// the cases after it, so those two get a child of their own.
enum class Run { here, child_with_size_limit, child_as_nobody };

// `size_limit` counts only for `child_with_size_limit` and is 0 elsewhere. `reason` is looked for
// anywhere in the error text, while the text of `message` has to start it.
struct FaultCase {
    const char* name;
    std::size_t show_bytes;
    Run run;
    std::uint64_t size_limit;
    // Prepares the output folder (holding out.json) and returns the path the user picks.
    std::function<fs::path(const fs::path& dir)> prepare;
    const char* reason;
    // The message key that reports it (its text before the first field starts the message).
    const char* message = "msg_error_save_body";
};

// Every TEST_P of this suite runs once per entry in TOOLS.
class BatchSaveFailures : public ::testing::TestWithParam<Tool> {};

}  // namespace

// For each fault: build a fresh folder, load the show without any fault, run the save under the
// fault, then compare what the user saw and what is on disk.
TEST_P(BatchSaveFailures, AnExistingOutputFileSurvivesEveryInjectedFault)
{
    const Tool& tool = GetParam();
    const auto plain = [](const fs::path& dir) { return dir / "out.json"; };
    // The two size cases fail at different moments: a show of about 200 KiB meets its 64 KiB limit
    // while still being written, whereas one of about 10 KiB meets its 4096 byte limit at the
    // final flush.
    const FaultCase cases[] = {
        {"file size limit reached in the middle of the document", 200 * 1024,
         Run::child_with_size_limit, 64 * 1024, plain, "File too large"},
        {"file size limit hit by the final flush of a document under 16 KiB", 10 * 1024,
         Run::child_with_size_limit, 4096, plain, "File too large"},
        {"folder not writable (uid 65534)", 4096, Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             ::chmod(dir.c_str(), 0555);
             ::chmod((dir / "out.json").c_str(), 0666);
             // The file itself stays writable for everyone, so only the folder's missing write bit
             // can be what stops the save.
             return dir / "out.json";
         },
         "cannot be written, so the file cannot be saved safely", "msg_error_folder_not_writable"},
        {"file not writable (uid 65534)", 4096, Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             ::chmod(dir.c_str(), 0777);
             ::chmod((dir / "out.json").c_str(), 0444);
             // The reverse of the case before: the folder would allow a replacement, and only the
             // file's own mode speaks against it.
             return dir / "out.json";
         },
         "is read-only", "msg_error_file_not_writable"},
        // Special files are refused, never replaced by a regular file.
        {"chosen path is a FIFO", 4096, Run::here, 0,
         [](const fs::path& dir) {
             ::mkfifo((dir / "pipe.json").c_str(), 0644);
             return dir / "pipe.json";
         },
         "is not a regular file", "msg_error_not_regular_file"},
        {"chosen path is a link to a FIFO", 4096, Run::here, 0,
         [](const fs::path& dir) {
             ::mkfifo((dir / "pipe").c_str(), 0644);
             // The user picks the link, not the FIFO. Both names are in the folder before the save
             // and must both be there after it.
             fs::create_symlink(dir / "pipe", dir / "link.json");
             return dir / "link.json";
         },
         "is not a regular file", "msg_error_not_regular_file"},
        {"chosen path is a folder", 4096, Run::here, 0,
         [](const fs::path& dir) {
             fs::create_directory(dir / "folder.json");
             return dir / "folder.json";
         },
         "folder"},
        {"parent folder missing", 4096, Run::here, 0,
         [](const fs::path& dir) { return dir / "gone" / "out.json"; },
         "No such file or directory"},
    };

    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        open_for_everyone(temp.path());
        make_program_folder(temp.file("program"));
        write_bytes(temp.file("in.json"), show_text(c.show_bytes));
        const fs::path dir = temp.file("out");
        fs::create_directory(dir);
        // Declared after `temp`, so it is destroyed first and the folder is writable again when
        // the temp folder is removed, also when an assertion leaves the test early.
        const WritableAgain unlock_afterwards(dir);
        write_bytes(dir / "out.json", ORIGINAL);
        const fs::path output = c.prepare(dir);
        // Listed after `prepare`, so the pipes, links and folders made there count as expected and
        // any additional name is a leftover.
        const std::vector<std::string> before = names_in(dir);

        FakeDesktop desktop;
        // The window is made and loaded before the fork. The child inherits it ready to save, and
        // the fault touches only the save, not the reading of the language files or the show.
        std::unique_ptr<BatchToolFrame> window = tool.make(desktop, temp.file("program"));
        window->load_show(qpath(temp.file("in.json")));
        ASSERT_TRUE(window->show_loaded());
        ASSERT_TRUE(desktop.of_kind("error").empty());
        // Message texts carry fields in braces, so only the part before the first one is compared.
        // Without a brace, find gives npos and substr keeps the whole text.
        const std::string done_prefix =
            window->t(tool.done_key).substr(0, window->t(tool.done_key).find('{'));

        std::vector<std::string> seen;
        if (c.run == Run::here) {
            seen = save_and_record(tool, *window, desktop, output);
        } else {
            // The child works on its own copy of `desktop` and `window`; what it records there
            // never reaches the parent. That is why the entries come back packed through the
            // report.
            const ChildOutcome outcome = run_in_child([&] {
                if (c.run == Run::child_with_size_limit)
                    limit_file_size(c.size_limit);
                if (c.run == Run::child_as_nobody) {
                    // A process that is not root gets an empty reason and goes on, since
                    // permission bits bind it already. Where root cannot drop its rights, the save
                    // is not tried, as root would pass the permission checks.
                    const std::string why = drop_to_nobody();
                    if (!why.empty())
                        return pack({"skip|" + why});
                }
                return pack(save_and_record(tool, *window, desktop, output));
            });
            ASSERT_TRUE(outcome.finished) << outcome.failure;
            seen = unpack(outcome.report);
        }
        // Only this case is passed over and the loop goes on; GTEST_SKIP would leave the whole
        // test and lose the remaining cases.
        if (!seen.empty() && seen[0].rfind("skip|", 0) == 0) {
            std::cout << "skipped (" << c.name << "): " << seen[0] << '\n';
            continue;
        }

        // The save dialog, one error box with the failure's description, no success anywhere.
        ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
        EXPECT_EQ(seen[0].rfind("save_file|", 0), 0u) << seen[0];
        // Read from the window's own language table, so the test follows a reworded message as
        // long as the key stays.
        const std::string message_prefix =
            window->t(c.message).substr(0, window->t(c.message).find('{'));
        EXPECT_EQ(seen[1].rfind("error|" + message_prefix, 0), 0u) << seen[1];
        EXPECT_NE(seen[1].find(c.reason), std::string::npos) << seen[1];
        EXPECT_EQ(seen[2].find(done_prefix), std::string::npos) << seen[2];

        // Checked by the parent, on the real file system, after the child has ended.
        EXPECT_TRUE(holds_bytes(dir / "out.json", ORIGINAL));
        EXPECT_EQ(names_in(dir), before);
        // Looks at the type only. Opening a FIFO to read it would block until a writer came.
        if (fs::exists(dir / "pipe")) {
            EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
        }
        // symlink_status describes the entry itself, so a link put in the pipe's place would not
        // pass as the FIFO.
        if (fs::exists(fs::symlink_status(dir / "pipe.json"))) {
            EXPECT_EQ(fs::symlink_status(dir / "pipe.json").type(), fs::file_type::fifo);
        }
    }
}

// Saved over its own file, the loaded show asks about another program's change only when the
// bytes differ: a touch, or the same bytes written again, is no change.
TEST_P(BatchSaveFailures, TheLoadedShowTouchedOnDiskIsSavedOverWithoutAQuestion)
{
    const Tool& tool = GetParam();
    TempDir temp;
    make_program_folder(temp.file("program"));
    const fs::path show = temp.file("in.json");
    const std::string text = show_text(2048);
    write_bytes(show, text);
    FakeDesktop desktop;
    std::unique_ptr<BatchToolFrame> window = tool.make(desktop, temp.file("program"));
    window->load_show(qpath(show));
    ASSERT_TRUE(window->show_loaded());

    // Leaves the access time alone and sets the modification time to 1000 seconds after the epoch,
    // so the file looks changed by its time while its bytes are the same.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, show.c_str(), times, 0), 0);
    std::vector<std::string> seen = save_and_record(tool, *window, desktop, show);
    // Three entries are the save dialog, the success box and the log. A question in between would
    // be a further desktop call and make it four.
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[1].rfind("information|", 0), 0u) << seen[1];

    // Read back from disk instead of reusing `text`, because the save writes the show in its own
    // layout and the bytes need not match the compact input.
    const std::string saved = read_bytes(show);
    write_bytes(show, saved);  // another program writes the same bytes
    seen = save_and_record(tool, *window, desktop, show);
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[1].rfind("information|", 0), 0u) << seen[1];
    EXPECT_TRUE(desktop.of_kind("changed_on_disk").empty());
}

// Uses a tiny real file system, so the kernel itself reports the lack of space in the middle of
// the save.
TEST_P(BatchSaveFailures, AFullDiskKeepsTheExistingOutputFile)
{
    const Tool& tool = GetParam();
    // Both shows exceed the 4096 bytes left free. The first would fit on an empty 64 KiB disk, the
    // second would not fit even there.
    for (const std::size_t show_bytes : {std::size_t(10 * 1024), std::size_t(100 * 1024)}) {
        SCOPED_TRACE(show_bytes);
        TempDir temp;
        make_program_folder(temp.file("program"));
        write_bytes(temp.file("in.json"), show_text(show_bytes));
        const fs::path dir = temp.file("disk");
        fs::create_directory(dir);
        // Declared after `temp`, so the disk is unmounted before the temp folder is deleted.
        PrivateMount disk(dir, 64 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs here: " << disk.why_not();
        // Has to come after the mount, which hides whatever the folder held before, and ahead of
        // the filler, which takes the space.
        write_bytes(dir / "out.json", ORIGINAL);
        fill_until_free(dir / "filler", 4096);
        // Includes the filler, so an equal listing afterwards shows that a partly written
        // temporary file was removed again.
        const std::vector<std::string> before = names_in(dir);

        FakeDesktop desktop;
        std::unique_ptr<BatchToolFrame> window = tool.make(desktop, temp.file("program"));
        // The input and the program folder lie outside the small disk, so loading is not affected
        // by the lack of space.
        window->load_show(qpath(temp.file("in.json")));
        ASSERT_TRUE(window->show_loaded());
        const std::vector<std::string> seen = save_and_record(tool, *window, desktop, dir / "out.json");
        ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
        EXPECT_NE(seen[1].find("No space left on device"), std::string::npos) << seen[1];
        EXPECT_TRUE(desktop.of_kind("information").empty());
        EXPECT_TRUE(holds_bytes(dir / "out.json", ORIGINAL));
        EXPECT_EQ(names_in(dir), before);
    }
}

// Saving over an output that is a symbolic link writes the link's target and keeps the link, and
// an existing output keeps its mode.
TEST_P(BatchSaveFailures, SavingOverALinkOrAProtectedFileKeepsLinkAndMode)
{
    const Tool& tool = GetParam();
    TempDir temp;
    make_program_folder(temp.file("program"));
    write_bytes(temp.file("in.json"), show_text(2048));
    const fs::path target = temp.file("real.json");
    const fs::path link = temp.file("out.json");
    // The target gets the mode 0640 next, before the link is made, so that a file newly created
    // with the usual 0644 would be told apart from one whose mode was kept.
    write_bytes(target, ORIGINAL);
    ::chmod(target.c_str(), 0640);
    fs::create_symlink(target, link);

    FakeDesktop desktop;
    std::unique_ptr<BatchToolFrame> window = tool.make(desktop, temp.file("program"));
    window->load_show(qpath(temp.file("in.json")));
    const std::vector<std::string> seen = save_and_record(tool, *window, desktop, link);
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[1].rfind("information|", 0), 0u) << seen[1];
    // Tests the name itself without following it; a save that replaced the link by a regular file
    // would fail here.
    EXPECT_TRUE(fs::is_symlink(link));
    // Read through the target's own path, so the new show must have arrived there and not just
    // under the link's name. "G1" comes from show_text; the old content has no ID.
    EXPECT_EQ(read_json(target).find("show")->find("ID")->as_string(), "G1");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask removes the file type bits, which st_mode holds along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(temp.path()),
              (std::vector<std::string>{"in.json", "out.json", "program", "real.json"}));
}

// The tool's name becomes the last part of each test name, as in ".../timewright", so a failure
// shows which tool it belongs to. GoogleTest accepts only letters, digits and underscores there
// and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(BothTools, BatchSaveFailures, ::testing::ValuesIn(TOOLS),
                         [](const ::testing::TestParamInfo<Tool>& info) {
                             return std::string(info.param.name);
                         });
