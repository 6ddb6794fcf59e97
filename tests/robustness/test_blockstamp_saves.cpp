// SPDX-License-Identifier: MIT
// The in-place save of the group settings tool under injected faults: whatever fails (the backup
// or the write), the show file keeps its bytes, nothing but a complete backup is left beside it,
// the user reads the failure's own description, and no success is logged or shown.
#include "cue_list.h"
#include "lang.h"
#include "operations.h"
#include "sandbox.h"
#include "showfile/io_steps.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::blockstamp;
using namespace velkin::testing;

namespace {

const QDateTime CLOCK(QDate(2026, 3, 14), QTime(15, 9, 26));
const std::string STAMP = ".bak.20260314-150926";

// The English texts the program ships, so the test sees what the user would see.
Lang shipped_english()
{
    return load_lang(fs::path(VELKIN_SOURCE_DIR) / "resources", "en");
}

// Answers yes and records every call as "kind|text".
class RecordingInteraction final : public Interaction {
public:
    std::vector<std::string> events;

    void error(const std::string&, const std::string& text) override { events.push_back("error|" + text); }
    bool ask_yes_no(const std::string&, const std::string&) override
    {
        events.push_back("question|");
        return true;
    }
    ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string&,
                                            const std::string&, const std::string&) override
    {
        events.push_back("changed_on_disk|");
        return ChangedOnDiskChoice::overwrite;
    }
    void reload_show() override { events.push_back("reload|"); }
    void information(const std::string&, const std::string& text) override
    {
        events.push_back("information|" + text);
    }
    void log(const std::string& text) override { events.push_back("log|" + text); }
    void refresh_preview() override { events.push_back("refresh|"); }
    QDateTime now() override { return CLOCK; }
};

// A show of `cues` cues with small group blocks; about 90 bytes a cue.
std::string show_text(int cues)
{
    std::string text = R"({"show":{"name":"Bühne","patternCue":[)";
    for (int i = 0; i < cues; ++i) {
        if (i > 0)
            text += ',';
        text += R"({"name":"Cue )" + std::to_string(i) + R"(","params":{"brightness":0.5}})";
    }
    return text + "]}}";
}

LoadedShow load(const fs::path& path)
{
    LoadedShow show;
    show.path = path;
    show.document = read_json(path);
    std::optional<CueList> found = find_cue_list(show.document);
    if (found) {
        show.cues = found->cues;
        show.cue_path = found->cue_path;
    }
    return show;
}

// Every cue's group 1 gets a long pattern id, so the saved document is several times the original.
const std::vector<RowState> GROWING_ROWS = {
    {true, "patternId", "string", std::string(400, 'P')},
};

// The texts are loaded by the caller, before any child drops its rights: the checkout may not be
// readable for the unprivileged user.
std::vector<std::string> apply_and_record(LoadedShow& show, bool backup, const Lang& lang)
{
    RecordingInteraction ui;
    apply_changes(&show, GROWING_ROWS, 1, backup, false, lang, ui);
    return ui.events;
}

// A plain child ends a save that would hang (opening a FIFO) within its time-out.
enum class Run { here, child, child_with_size_limit, child_as_nobody };

struct FaultCase {
    const char* name;
    int cues;
    bool backup;
    Run run;
    std::uint64_t size_limit;
    // Changes the folder between load and apply.
    std::function<void(const fs::path& dir)> between;
    const char* reason;    // phrase of the failure's description
    bool backup_survives;  // the fault hit the write after a complete backup
    // The message key that reports it (its text before the first field starts the message).
    const char* message = "save_failed";
};

}  // namespace

TEST(BlockstampSaveFailures, TheShowFileSurvivesEveryInjectedFault)
{
    const Lang lang = shipped_english();
    const std::string saved_prefix = lang.t("log_saved").substr(0, lang.t("log_saved").find('{'));
    const std::string failed_prefix = lang.t("save_failed").substr(0, lang.t("save_failed").find('{'));
    ASSERT_FALSE(saved_prefix.empty());
    ASSERT_FALSE(failed_prefix.empty());

    const auto nothing = [](const fs::path&) {};
    const FaultCase cases[] = {
        // The original (about 5 KiB) fits under the limit, the grown document (about 45 KiB) not.
        {"file size limit, write fails after the backup", 100, true, Run::child_with_size_limit,
         16 * 1024, nothing, "File too large", true},
        {"file size limit, no backup", 100, false, Run::child_with_size_limit, 16 * 1024, nothing,
         "File too large", false},
        // Grown document under 16 KiB: its only chunk is the final one.
        {"file size limit, document under 16 KiB", 8, false, Run::child_with_size_limit, 2048,
         nothing, "File too large", false},
        // The original itself is beyond the limit: the backup copy fails part-way.
        {"file size limit, backup fails part-way", 200, true, Run::child_with_size_limit, 4096,
         nothing, "File too large", false},
        {"folder not writable, backup fails (uid 65534)", 30, true, Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             ::chmod(dir.c_str(), 0555);
             ::chmod((dir / "show.json").c_str(), 0666);
         },
         "cannot be written, so the show cannot be saved safely", false,
         "folder_not_writable"},
        {"folder not writable, no backup (uid 65534)", 30, false, Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             ::chmod(dir.c_str(), 0555);
             ::chmod((dir / "show.json").c_str(), 0666);
         },
         "cannot be written, so the show cannot be saved safely", false,
         "folder_not_writable"},
        // Refused before the backup: no copy of a show that is then not saved.
        {"file not writable (uid 65534)", 30, true, Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             ::chmod(dir.c_str(), 0777);
             ::chmod((dir / "show.json").c_str(), 0444);
         },
         "is read-only", false, "show_not_writable"},
        {"show replaced by a folder after loading", 30, true, Run::here, 0,
         [](const fs::path& dir) {
             fs::remove(dir / "show.json");
             fs::create_directory(dir / "show.json");
         },
         "folder", false},
        {"show replaced by a folder after loading, no backup", 30, false, Run::here, 0,
         [](const fs::path& dir) {
             fs::remove(dir / "show.json");
             fs::create_directory(dir / "show.json");
         },
         "folder", false},
        {"show deleted after loading", 30, true, Run::here, 0,
         [](const fs::path& dir) { fs::remove(dir / "show.json"); }, "No such file", false},
        // Refused before the backup: the show's own folder takes no new file.
        {"show reached by a link into a read-only folder (uid 65534)", 30, true,
         Run::child_as_nobody, 0,
         [](const fs::path& dir) {
             fs::create_directory(dir / "ro");
             fs::rename(dir / "show.json", dir / "ro" / "show.json");
             fs::create_symlink(dir / "ro" / "show.json", dir / "show.json");
             ::chmod(dir.c_str(), 0777);
             ::chmod((dir / "ro" / "show.json").c_str(), 0666);
             ::chmod((dir / "ro").c_str(), 0555);
         },
         "cannot be written, so the show cannot be saved safely", false, "folder_not_writable"},
        // Never opened: a FIFO would block the save for ever.
        {"show replaced by a FIFO after loading", 30, true, Run::child, 0,
         [](const fs::path& dir) {
             fs::remove(dir / "show.json");
             ::mkfifo((dir / "show.json").c_str(), 0644);
         },
         "is not a regular file", false, "not_regular_file"},
    };

    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        open_for_everyone(temp.path());
        const fs::path dir = temp.file("shows");
        fs::create_directory(dir);
        const WritableAgain unlock_afterwards(dir);
        const fs::path path = dir / "show.json";
        const std::string original = show_text(c.cues);
        write_bytes(path, original);
        LoadedShow show = load(path);
        ASSERT_NE(show.cues, nullptr);
        c.between(dir);
        const bool show_exists = fs::is_regular_file(path);
        const bool show_is_fifo = fs::is_fifo(fs::symlink_status(path));
        const std::vector<std::string> before = names_in(dir);

        std::vector<std::string> events;
        if (c.run == Run::here) {
            events = apply_and_record(show, c.backup, lang);
        } else {
            const ChildOutcome outcome = run_in_child([&] {
                if (c.run == Run::child_with_size_limit)
                    limit_file_size(c.size_limit);
                if (c.run == Run::child_as_nobody) {
                    const std::string why = drop_to_nobody();
                    if (!why.empty())
                        return pack({"skip|" + why});
                }
                return pack(apply_and_record(show, c.backup, lang));
            }, c.run == Run::child ? 20 : 120);
            ASSERT_TRUE(outcome.finished) << outcome.failure;
            events = unpack(outcome.report);
        }
        if (!events.empty() && events[0].rfind("skip|", 0) == 0) {
            std::cout << "skipped (" << c.name << "): " << events[0] << '\n';
            continue;
        }

        // What the user saw: the confirmation, perhaps the backup line, then the failure with its
        // own description, and nothing after it.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front(), "question|");
        const std::string& last = events.back();
        const std::string message_prefix =
            lang.t(c.message).substr(0, lang.t(c.message).find('{'));
        EXPECT_EQ(last.rfind("error|" + message_prefix, 0), 0u) << last;
        EXPECT_NE(last.find(c.reason), std::string::npos) << last;
        for (const std::string& e : events) {
            EXPECT_NE(e.rfind("information|", 0), 0u) << e;
            EXPECT_NE(e.rfind("refresh|", 0), 0u) << e;
            EXPECT_NE(e.rfind("log|" + saved_prefix, 0), 0u) << e;
        }
        EXPECT_EQ(events.size(), c.backup_survives ? 3u : 2u);

        // What is on disk: the show as it was, and at most the complete backup beside it.
        if (show_exists)
            EXPECT_TRUE(holds_bytes(path, original));
        else
            EXPECT_FALSE(fs::is_regular_file(path));
        if (show_is_fifo) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
        }
        if (fs::exists(dir / "ro")) {
            ::chmod((dir / "ro").c_str(), 0755);
            EXPECT_TRUE(holds_bytes(dir / "ro" / "show.json", original));
            EXPECT_EQ(names_in(dir / "ro"), std::vector<std::string>{"show.json"});
        }
        std::vector<std::string> expected = before;
        if (c.backup_survives) {
            expected.push_back("show.json" + STAMP);
            std::sort(expected.begin(), expected.end());
            EXPECT_TRUE(holds_bytes(path.string() + STAMP, original));
        }
        EXPECT_EQ(names_in(dir), expected);
    }
}

// A full disk: the show on a 64 KiB tmpfs of this process's own.
TEST(BlockstampSaveFailures, AFullDiskKeepsTheShowAndLeavesNoPartialBackup)
{
    const Lang lang = shipped_english();
    const std::string saved_prefix = lang.t("log_saved").substr(0, lang.t("log_saved").find('{'));
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with backup" : "without backup");
        TempDir temp;
        const fs::path dir = temp.file("disk");
        fs::create_directory(dir);
        PrivateMount disk(dir, 64 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs here: " << disk.why_not();
        const fs::path path = dir / "show.json";
        const std::string original = show_text(100);  // about 5 KiB, grows to about 45 KiB
        write_bytes(path, original);
        fill_until_free(dir / "filler", 4096);
        LoadedShow show = load(path);
        ASSERT_NE(show.cues, nullptr);
        const std::vector<std::string> before = names_in(dir);

        const std::vector<std::string> events = apply_and_record(show, backup, lang);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_NE(events[1].find("No space left on device"), std::string::npos) << events[1];
        for (const std::string& e : events)
            EXPECT_NE(e.rfind("log|" + saved_prefix, 0), 0u);
        EXPECT_TRUE(holds_bytes(path, original));
        EXPECT_EQ(names_in(dir), before);
    }
}

// A show replaced by another file between load and apply: the backup holds what the file held at
// that moment, so the replacing file's bytes are not lost when the loaded show is written over it.
TEST(BlockstampSaves, AShowReplacedAfterLoadingIsBackedUpAsItWasThen)
{
    TempDir temp;
    const fs::path path = temp.file("show.json");
    write_bytes(path, show_text(3));
    LoadedShow show = load(path);
    const std::string replacement = show_text(5);
    write_bytes(temp.file("other.json"), replacement);
    fs::rename(temp.file("other.json"), path);

    const std::vector<std::string> events = apply_and_record(show, true, shipped_english());
    ASSERT_EQ(events.back().rfind("information|", 0), 0u) << events.back();
    EXPECT_TRUE(holds_bytes(path.string() + STAMP, replacement));
    EXPECT_EQ(json::to_compact(read_json(path)), json::to_compact(show.document));
}

// A show reached through a symbolic link, saved twice within one second: the link stays a link,
// its target takes the new content and keeps its mode, and each backup (beside the link) is a
// byte copy of what the file held before that save.
TEST(BlockstampSaves, ASymlinkedShowStaysALinkAndEachBackupCopiesItsOwnState)
{
    TempDir temp;
    const fs::path target = temp.file("real.json");
    const fs::path link = temp.file("show.json");
    write_bytes(target, show_text(4));
    ::chmod(target.c_str(), 0640);
    fs::create_symlink(target, link);
    LoadedShow show = load(link);

    std::vector<std::string> states = {read_bytes(target)};
    for (const char* value : {"0.25", "0.75"}) {
        RecordingInteraction ui;
        const std::vector<RowState> rows = {{true, "brightness", "float", value}};
        apply_changes(&show, rows, 1, true, false, shipped_english(), ui);
        ASSERT_EQ(ui.events.back().rfind("information|", 0), 0u) << ui.events.back();
        states.push_back(read_bytes(target));
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_NE(states[1], states[0]);
    EXPECT_NE(states[2], states[1]);
    EXPECT_TRUE(holds_bytes(link.string() + STAMP, states[0]));
    EXPECT_TRUE(holds_bytes(link.string() + STAMP + "-2", states[1]));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(temp.path()),
              (std::vector<std::string>{"real.json", "show.json", "show.json" + STAMP,
                                        "show.json" + STAMP + "-2"}));
}

namespace {

// Another program's save, the safe way: a new file renamed over the show, at a named step.
fs::path racing_show;
std::string racing_bytes;

void save_theirs_at_backup_synced(std::string_view step)
{
    if (step != "backup_synced" || racing_show.empty())
        return;
    write_bytes(racing_show.string() + ".theirs", racing_bytes);
    fs::rename(racing_show.string() + ".theirs", racing_show);
    racing_show.clear();
}

// Answers the confirmation yes and a change on disk as the command line does: leave it alone.
class LeaveChangesAlone final : public Interaction {
public:
    std::vector<std::string> events;
    void error(const std::string&, const std::string& text) override { events.push_back("error|" + text); }
    bool ask_yes_no(const std::string&, const std::string&) override
    {
        events.push_back("question|");
        return true;
    }
    ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string&,
                                            const std::string&, const std::string&) override
    {
        events.push_back("changed_on_disk|");
        return ChangedOnDiskChoice::cancel;
    }
    void reload_show() override { events.push_back("reload|"); }
    void information(const std::string&, const std::string& text) override
    {
        events.push_back("information|" + text);
    }
    void log(const std::string& text) override { events.push_back("log|" + text); }
    void refresh_preview() override { events.push_back("refresh|"); }
    QDateTime now() override { return CLOCK; }
};

LoadedShow load_with_snapshot(const fs::path& path)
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

}  // namespace

// Another program saves the show while the apply copies its backup: the check right before the
// new file takes the show's name finds it, and the other program's show stays as it wrote it;
// the backup keeps what the apply found. Nothing claims success.
TEST(BlockstampSaves, AnotherProgramsSaveDuringTheApplyIsNeverLost)
{
    TempDir temp;
    const fs::path path = temp.file("show.json");
    const std::string original = show_text(3000);
    write_bytes(path, original);
    LoadedShow show = load_with_snapshot(path);
    racing_show = path;
    racing_bytes = show_text(7);
    set_io_step_hook(&save_theirs_at_backup_synced);
    LeaveChangesAlone ui;
    apply_changes(&show, GROWING_ROWS, 1, true, false, shipped_english(), ui);
    set_io_step_hook(nullptr);

    EXPECT_TRUE(racing_show.empty()) << "the backup was not made";
    EXPECT_TRUE(holds_bytes(path, racing_bytes));
    EXPECT_TRUE(holds_bytes(path.string() + STAMP, original));
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"show.json", "show.json" + STAMP}));
    ASSERT_GE(ui.events.size(), 2u);
    EXPECT_EQ(ui.events.front(), "question|");
    EXPECT_NE(std::find(ui.events.begin(), ui.events.end(), "changed_on_disk|"), ui.events.end());
    for (const std::string& e : ui.events) {
        EXPECT_NE(e.rfind("information|", 0), 0u) << e;
        EXPECT_NE(e.rfind("refresh|", 0), 0u) << e;
    }
}

// A show with two names on a full disk is written in place: its new length is reserved first, so
// the full disk refuses before any byte of it changes, and both names keep the whole show.
TEST(BlockstampSaves, AHardLinkedShowOnAFullDiskKeepsBothNamesWhole)
{
    TempDir temp;
    const fs::path dir = temp.file("disk");
    fs::create_directory(dir);
    PrivateMount disk(dir, 64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs here: " << disk.why_not();
    const fs::path path = dir / "show.json";
    const std::string original = show_text(100);  // about 5 KiB, grows to about 45 KiB
    write_bytes(path, original);
    fs::create_hard_link(path, dir / "other name.json");
    fill_until_free(dir / "filler", 16 * 1024);  // room for the backup, not for the growth
    LoadedShow show = load(path);

    const std::vector<std::string> events = apply_and_record(show, true, shipped_english());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().rfind("error|", 0), 0u) << events.back();
    EXPECT_NE(events.back().find("No space left on device"), std::string::npos) << events.back();
    EXPECT_NE(events.back().find("unchanged"), std::string::npos) << events.back();
    EXPECT_TRUE(holds_bytes(path, original));
    EXPECT_TRUE(holds_bytes(dir / "other name.json", original));
    EXPECT_TRUE(holds_bytes(path.string() + STAMP, original));
}

// Run as root on another user's show, the backup is that user's, with the show's mode, as the
// saved show is: its owner can still read it.
TEST(BlockstampSaves, TheBackupOfAnotherUsersShowIsTheirs)
{
    if (!is_root())
        GTEST_SKIP() << "only root can save another user's show";
    TempDir temp;
    const fs::path path = temp.file("show.json");
    write_bytes(path, show_text(4));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    LoadedShow show = load(path);
    const std::vector<std::string> events = apply_and_record(show, true, shipped_english());
    ASSERT_EQ(events.back().rfind("information|", 0), 0u) << events.back();
    for (const std::string& file : {path.string(), path.string() + STAMP}) {
        SCOPED_TRACE(file);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

namespace {

int in_place_fault(std::string_view point)
{
    static int writes = 0;
    if (point == "save_reserving")
        return EOPNOTSUPP;  // a file system that cannot reserve
    if (point == "save_writing")
        return ++writes > 1 ? EIO : 0;  // the disk fails after the first piece
    return 0;
}

}  // namespace

// Where the new length cannot be reserved and the in-place write fails after its first byte, the
// user reads plainly that the show is damaged and which complete backup restores it.
TEST(BlockstampSaves, ADamagedShowNamesTheBackupThatRestoresIt)
{
    TempDir temp;
    const fs::path path = temp.file("show.json");
    const std::string original = show_text(20000);  // about 1.8 MiB, written in several pieces
    write_bytes(path, original);
    fs::create_hard_link(path, temp.file("other name.json"));
    LoadedShow show = load(path);
    const Lang lang = shipped_english();
    set_io_fault_hook(&in_place_fault);
    const std::vector<std::string> events = apply_and_record(show, true, lang);
    set_io_fault_hook(nullptr);

    ASSERT_FALSE(events.empty());
    const std::string damaged = lang.t("show_damaged").substr(0, lang.t("show_damaged").find('{'));
    EXPECT_EQ(events.back().rfind("error|" + damaged, 0), 0u) << events.back();
    EXPECT_NE(events.back().find(path.string() + STAMP), std::string::npos) << events.back();
    EXPECT_NE(events.back().find("is damaged"), std::string::npos) << events.back();
    EXPECT_NE(events.back().find("Input/output error"), std::string::npos) << events.back();
    EXPECT_TRUE(holds_bytes(path.string() + STAMP, original));
}
