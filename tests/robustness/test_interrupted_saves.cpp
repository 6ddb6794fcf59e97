// SPDX-License-Identifier: MIT
// A process killed in the middle of the backup or the save: a child stops at a named step of the
// file operations and is killed there (SIGKILL, so nothing of its own runs any more). Whatever the
// step, the show holds either its old or its new bytes, whole, the folder holds no file but the
// show and whole backups (nothing half-made under any name, hidden or not), and the next apply
// works.
#include "cue_list.h"
#include "lang.h"
#include "operations.h"
#include "showfile/io_steps.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::blockstamp;
using namespace velkin::testing;

namespace {

const QDateTime CLOCK(QDate(2026, 3, 14), QTime(15, 9, 26));

// Confirms every question and overwrites.
class Yes final : public Interaction {
public:
    void error(const std::string&, const std::string& text) override { errors.push_back(text); }
    bool ask_yes_no(const std::string&, const std::string&) override { return true; }
    ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string&,
                                            const std::string&, const std::string&) override
    {
        return ChangedOnDiskChoice::overwrite;
    }
    void reload_show() override {}
    void information(const std::string&, const std::string&) override {}
    void log(const std::string&) override {}
    void refresh_preview() override {}
    QDateTime now() override { return CLOCK; }

    std::vector<std::string> errors;
};

// Over 1 MiB, so the backup is copied in more than one step.
std::string big_show()
{
    std::string text = R"({"show":{"name":"Gala","patternCue":[)";
    for (int i = 0; text.size() < 1536 * 1024; ++i) {
        if (i > 0)
            text += ',';
        text += R"({"name":"Cue )" + std::to_string(i) + R"(","params":{"speed":0.1}})";
    }
    return text + "]}}";
}

LoadedShow load(const fs::path& path)
{
    LoadedShow show;
    LoadedJson loaded = read_json_with_snapshot(path);
    show.path = path;
    show.document = std::move(loaded.document);
    show.snapshot = loaded.snapshot;
    const std::optional<CueList> found = find_cue_list(show.document);
    show.cues = found->cues;
    show.cue_path = found->cue_path;
    return show;
}

// What the child's hook looks for.
int report_fd = -1;
std::string_view stop_step;

void stop_here(std::string_view step)
{
    if (step != stop_step)
        return;
    const char stopped = 's';
    (void)::write(report_fd, &stopped, 1);
    for (;;)
        ::pause();
}

// Runs the body in a child that stops at the step's first arrival and is killed there. True
// when the child reached the step; false when it finished without reaching it.
bool kill_at(std::string_view step, const std::function<void()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        report_fd = fds[1];
        stop_step = step;
        set_io_step_hook(&stop_here);
        body();
        const char finished = 'f';
        (void)::write(report_fd, &finished, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    pollfd wait_for{fds[0], POLLIN, 0};
    char seen = 0;
    if (::poll(&wait_for, 1, 60'000) != 1 || ::read(fds[0], &seen, 1) != 1)
        seen = 0;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    if (seen == 0)
        throw std::runtime_error("the child neither stopped nor finished");
    return seen == 's';
}

bool is_backup_name(const std::string& name)
{
    return name.rfind("show.json.bak.", 0) == 0;
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(InterruptedSaves, AKilledApplyLeavesTheShowWholeAndNoPartialBackup)
{
    const std::string original = big_show();
    Lang lang;
    lang.code = "en";
    const std::vector<RowState> rows = {{true, "speed", "float", "0.2"}};
    std::string applied;
    {
        // What a whole apply writes, for comparison.
        TempDir reference;
        write_bytes(reference.file("show.json"), original);
        LoadedShow show = load(reference.file("show.json"));
        Yes ui;
        apply_changes(&show, rows, 1, false, false, lang, ui);
        applied = read_bytes(reference.file("show.json"));
        ASSERT_NE(applied, original);
    }

    const struct {
        const char* step;
        bool backup;
    } points[] = {
        {"backup_temp_created", true}, {"backup_copying", true}, {"backup_synced", true},
        {"backup_done", true},         {"save_writing", true},   {"save_before_commit", true},
        {"save_writing", false},       {"save_before_commit", false},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(std::string(point.step) + (point.backup ? " with backup" : ""));
        TempDir dir;
        const fs::path path = dir.file("show.json");
        write_bytes(path, original);
        LoadedShow show = load(path);

        const bool stopped = kill_at(point.step, [&] {
            Yes ui;
            apply_changes(&show, rows, 1, point.backup, false, lang, ui);
        });
        EXPECT_TRUE(stopped);

        const std::string now = read_bytes(path);
        EXPECT_TRUE(now == original || now == applied) << "show holds " << now.size() << " bytes";
        int backups = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name == "show.json")
                continue;
            EXPECT_TRUE(is_backup_name(name)) << name << " was left behind";
            if (!is_backup_name(name))
                continue;
            ++backups;
            EXPECT_EQ(read_bytes(entry.path()), original) << name << " is no whole copy";
        }
        EXPECT_LE(backups, 1);

        // Whatever was left behind, the next apply (by a process that lives) succeeds.
        LoadedShow again = load(path);
        Yes ui;
        apply_changes(&again, rows, 1, true, false, lang, ui);
        EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
        EXPECT_EQ(read_bytes(path), applied);
    }
}

TEST(InterruptedSaves, AKilledSaveOfANewFileLeavesTheOldOneWhole)
{
    TempDir dir;
    const fs::path out = dir.file("out.json");
    const std::string old_text = "{\"old\":true}";
    const json::Value document = json::parse(big_show());
    for (const char* step : {"save_writing", "save_before_commit"}) {
        SCOPED_TRACE(step);
        write_bytes(out, old_text);
        EXPECT_TRUE(kill_at(step, [&] { write_json_indented(out, document); }));
        EXPECT_EQ(read_bytes(out), old_text);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.json"});
    }
}

// Where the file system makes no unnamed files, a killed backup or save leaves a hidden partial
// file; the next save of that show removes it (its writer holds no lock on it any more).
TEST(InterruptedSaves, PartialFilesOfAKilledSaveAreRemovedByTheNextOne)
{
    const std::string original = big_show();
    Lang lang;
    lang.code = "en";
    const std::vector<RowState> rows = {{true, "speed", "float", "0.2"}};
    for (const char* step : {"backup_copying", "save_writing"}) {
        SCOPED_TRACE(step);
        TempDir dir;
        const fs::path path = dir.file("show.json");
        write_bytes(path, original);
        LoadedShow show = load(path);
        EXPECT_TRUE(kill_at(step, [&] {
            set_io_fault_hook([](std::string_view point) {
                return point == "unnamed_file" ? EOPNOTSUPP : 0;
            });
            Yes ui;
            apply_changes(&show, rows, 1, true, false, lang, ui);
        }));
        std::vector<std::string> left = names_in(dir.path());
        ASSERT_EQ(left.size(), 2u + (std::string(step) == "save_writing" ? 1u : 0u));
        EXPECT_EQ(left.front().rfind(".show.json.partial-", 0), 0u) << left.front();

        LoadedShow again = load(path);
        Yes ui;
        apply_changes(&again, rows, 1, true, false, lang, ui);
        EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
        for (const std::string& name : names_in(dir.path()))
            EXPECT_TRUE(name == "show.json" || is_backup_name(name)) << name << " was left behind";
    }
}
