// SPDX-License-Identifier: MIT
// The save module over the faults it guards against, one row each: special files where a file is
// expected, read-only shows and folders, hard links on a full disk, another program's save racing
// the backup and the write (driven through the named I/O steps), another owner, partial files of
// a killed writer. Each row checks the outcome and every file in the folder afterwards.
#include "sandbox.h"
#include "showfile/file_snapshot.h"
#include "showfile/io_steps.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "temp_dir.h"
#include "time_point.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace velkin;
using namespace velkin::testing;
using Status = SaveOutcome::Status;
using Expect = SavePlan::Expect;

namespace {

// CLOCK is the save time each plan gets, and STAMP is the suffix a backup made at that time
// carries: 2026-03-14 15:09:26 gives ".bak.20260314-150926". The rows find a backup as the show's
// path plus STAMP, so the two constants must change together.
const QDateTime CLOCK(QDate(2026, 3, 14), QTime(15, 9, 26));
const std::string STAMP = ".bak.20260314-150926";
const std::string ORIGINAL = R"({"show":{"name":"vorher","patternCue":[]}})";
// THEIRS, ORIGINAL and OURS all differ, so the bytes found afterwards tell whose save survived.
const std::string THEIRS = R"({"show":{"name":"another program's save"}})";
const std::string OURS = R"({"show":{"name":"ours","patternCue":[1,2,3]}})";

// What the hooks do (they are plain function pointers): `act` once at the I/O step `step`; the
// system call at a fault point fails with its errno once `after` calls went through.
struct Fault {
    // The errno the faulted call fails with; on_fault uses 0 for "no fault here".
    int error = 0;
    // Calls still to be let through. With {EIO, 1} the first call works, and the second and every
    // later one fails.
    int after = 0;
};
struct Hooks {
    std::string step;
    std::function<void()> act;
    // std::less<> lets on_fault look up a string_view directly, without building a std::string for
    // each call.
    std::map<std::string, Fault, std::less<>> faults;
    int held_partial = -1;  // a partial file whose writer is at work (its lock is held)
};
// The hook functions have no context argument, so what they act on must be global. The row loop
// resets it before each row.
Hooks hooks;

void on_step(std::string_view step)
{
    // std::exchange empties hooks.act before the call runs. A save that reaches the same step
    // again, as the overwrite row does when it makes a second backup, then meets no second change.
    if (hooks.act && step == hooks.step)
        std::exchange(hooks.act, nullptr)();
}

// Answers for one system call at the named point: 0 lets it go ahead, anything else is the errno
// it must fail with.
int on_fault(std::string_view point)
{
    const auto fault = hooks.faults.find(point);
    if (fault == hooks.faults.end())
        return 0;
    // The count lives in the global and is used up here, so a fault with after = 1 lets one call
    // pass, drops to 0 and then stays on until the hooks are reset.
    if (fault->second.after > 0) {
        --fault->second.after;
        return 0;
    }
    return fault->second.error;
}

// Another program saving the show its own safe way: a new file renamed over it.
void save_theirs(const fs::path& path)
{
    // The rename gives the path a new inode, while anyone who has the old file open keeps reading
    // the old bytes. The ".theirs" name is gone afterwards, so it never shows up in a row's folder
    // listing.
    write_bytes(path.string() + ".theirs", THEIRS);
    fs::rename(path.string() + ".theirs", path);
}

// Takes the user's place: whenever save_show asks about a changed file, it gets the choice fixed
// in the row.
class Answer final : public SaveQuestions {
public:
    explicit Answer(ChangedOnDiskChoice choice) : choice_(choice) {}
    ChangedOnDiskChoice changed_on_disk(const fs::path&) override
    {
        ++asked;
        return choice_;
    }
    int asked = 0;

private:
    ChangedOnDiskChoice choice_;
};

// Uses lstat, so a symbolic link is judged as a link and not as its target. A missing path gives
// false.
bool is_kind(const fs::path& path, mode_t kind)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// Follows links, unlike is_kind. The word "struct" is needed in the return type because the
// function stat hides the type of the same name.
struct stat stat_of(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Over 2 MiB, so it is copied and written in several pieces.
std::string big_show(const char* name = "groß")
{
    std::string text = R"({"show":{"name":")" + std::string(name) + R"(","patternCue":[)";
    // Adds cues until the text holds at least 2560 * 1024 = 2621440 bytes, then the return closes
    // the brackets. The comma goes before every cue but the first, which keeps the JSON valid.
    for (int i = 0; text.size() < 2560 * 1024; ++i)
        text += (i > 0 ? "," : "") + std::string(R"({"name":"Cue )") + std::to_string(i) +
                R"(","params":{"speed":0.25,"patternId":"Beam"}})";
    return text + "]}}";
}

// as_nobody saves in a child process that has given up its rights, since root is not held back by
// permission bits. as_root rows are skipped when the test does not run as root.
enum class Run { here, as_nobody, as_root };

// One planned save. The loop uses the members in a fixed order: prepare, the snapshot of the path,
// arm, save_show, the common checks and last check.
struct Row {
    const char* name;
    Run run;
    // Sets up the folder (which holds show.json with ORIGINAL) and returns the path to save.
    std::function<fs::path(const fs::path& dir)> prepare;
    // What the plan claims about the path: snapshot means the file as it was loaded, new_file
    // means nothing is there yet, and any makes no claim.
    Expect expect;
    bool backup;
    // Used only if the save asks. The rows for a vanished show and for a file created meanwhile
    // choose overwrite, so they also prove that this answer does not change how they end.
    ChangedOnDiskChoice answer;
    // Sets the hooks (after the load's snapshot is taken).
    std::function<void(const fs::path& dir, const fs::path& path)> arm;
    Status status;
    SaveRefusal refusal;
    const char* reason;  // a phrase of the outcome's reason ("" for none)
    // Checks the folder afterwards.
    std::function<void(const fs::path& dir, const SaveOutcome& outcome)> check;
    // These two come last and have defaults, so a row can leave them out. Rows that need several
    // pieces of data give a big show instead.
    std::string original = ORIGINAL;  // the show's bytes before
    std::string content = OURS;       // what the save writes
};

fs::path show_in(const fs::path& dir)
{
    return dir / "show.json";
}

// The folder holds exactly these names and the show these bytes.
void expect_folder(const fs::path& dir, std::vector<std::string> names, const std::string& show)
{
    // Sorting here lets a row list its names in any order, and this is why the vector is taken by
    // value.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(dir), names);
    EXPECT_TRUE(holds_bytes(show_in(dir), show));
}

const auto SHOW = [](const fs::path& dir) { return show_in(dir); };
const auto NO_HOOKS = [](const fs::path&, const fs::path&) {};

}  // namespace

// Each row gets a fresh folder with its own show, so rows do not depend on each other. A new row
// needs a prepare function that returns the path to save, and a check that accounts for every name
// left in the folder.
TEST(SaveModule, EachFaultEndsAsPlannedAndLeavesOnlyWholeFiles)
{
    // Gives the show a second name for the same inode. Renaming a new file over show.json would
    // part the two names and leave the other one with the old bytes, so such a show has to be
    // written in place.
    const auto hard_linked = [](const fs::path& dir) {
        fs::create_hard_link(show_in(dir), dir / "other name.json");
        return show_in(dir);
    };
    const auto both_names_hold = [](const fs::path& dir, const std::string& bytes) {
        EXPECT_TRUE(holds_bytes(show_in(dir), bytes));
        EXPECT_TRUE(holds_bytes(dir / "other name.json", bytes));
        // Equal bytes would also be true of two separate copies; the equal inode proves that the
        // names still share one file.
        EXPECT_EQ(stat_of(show_in(dir)).st_ino, stat_of(dir / "other name.json").st_ino);
    };
    // As the show on disk, this keeps the backup busy for several pieces, so another program's
    // save can fall into the middle of the copy.
    const std::string big = big_show();
    // As the new content, this takes more than one write, so a fault can strike after the first
    // piece has already reached the show.
    const std::string big_other = big_show("neu");

    const Row rows[] = {
        // Special files: refused, never opened for writing, never replaced.
        {"a FIFO as output", Run::here,
         [](const fs::path& dir) {
             // Opening a FIFO for writing normally blocks until a reader comes, so a save that
             // opened it before checking its type would hang here.
             EXPECT_EQ(::mkfifo((dir / "out.json").c_str(), 0644), 0);
             return dir / "out.json";
         },
         Expect::any, false, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused,
         SaveRefusal::not_regular_file, "not a regular file",
         [](const fs::path& dir, const SaveOutcome&) {
             EXPECT_TRUE(is_kind(dir / "out.json", S_IFIFO));
             expect_folder(dir, {"out.json", "show.json"}, ORIGINAL);
         }},
        {"a socket as output", Run::here,
         [](const fs::path& dir) {
             // Only bind makes the node in the folder. Closing the descriptor does not remove it,
             // so the save meets a socket nobody listens on.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string name = (dir / "out.json").string();
             // Copies at most one byte less than sun_path holds; the zeroed struct supplies the
             // terminator.
             std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
             return dir / "out.json";
         },
         Expect::any, false, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused,
         SaveRefusal::not_regular_file, "not a regular file",
         [](const fs::path& dir, const SaveOutcome&) {
             EXPECT_TRUE(is_kind(dir / "out.json", S_IFSOCK));
         }},
        {"a device node as output (root)", Run::as_root,
         [](const fs::path& dir) {
             // Making a device node needs root's rights, hence Run::as_root.
             EXPECT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return dir / "null";
         },
         Expect::any, false, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused,
         SaveRefusal::not_regular_file, "not a regular file",
         [](const fs::path& dir, const SaveOutcome&) {
             EXPECT_TRUE(is_kind(dir / "null", S_IFCHR));
             expect_folder(dir, {"null", "show.json"}, ORIGINAL);
         }},
        {"a link to a FIFO as the show, with a backup", Run::here,
         [](const fs::path& dir) {
             // The link itself looks harmless; only its target is a FIFO. The row asks for a
             // backup as well, and the listing in its check shows that none was started.
             EXPECT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
             fs::create_symlink(dir / "pipe", dir / "link.json");
             return dir / "link.json";
         },
         Expect::any, true, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused,
         SaveRefusal::not_regular_file, "not a regular file",
         [](const fs::path& dir, const SaveOutcome&) {
             EXPECT_TRUE(is_kind(dir / "pipe", S_IFIFO));
             expect_folder(dir, {"link.json", "pipe", "show.json"}, ORIGINAL);
         }},
        {"a folder as output", Run::here,
         [](const fs::path& dir) {
             fs::create_directory(dir / "out.json");
             return dir / "out.json";
         },
         Expect::any, false, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused,
         SaveRefusal::folder, "folder",
         [](const fs::path& dir, const SaveOutcome&) {
             EXPECT_TRUE(fs::is_directory(dir / "out.json"));
         }},
        // Every refusal comes before the backup.
        {"a read-only show with a backup (uid 65534)", Run::as_nobody,
         [](const fs::path& dir) {
             ::chmod(show_in(dir).c_str(), 0444);
             // The folder stays at 0777, so a rename over the show would succeed in spite of its
             // 0444. The refusal can only come from looking at the file's own mode.
             return show_in(dir);
         },
         Expect::snapshot, true, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused,
         SaveRefusal::file_not_writable, "not writable",
         [](const fs::path& dir, const SaveOutcome&) {
             expect_folder(dir, {"show.json"}, ORIGINAL);
         }},
        {"a link into a read-only folder, with a backup (uid 65534)", Run::as_nobody,
         [](const fs::path& dir) {
             fs::create_directory(dir / "ro");
             // The real file moves into "ro" and a link takes its old place. The outer folder
             // stays writable, so the save must test the folder of the link's target and not the
             // one the link is in.
             fs::rename(show_in(dir), dir / "ro" / "real.json");
             fs::create_symlink(dir / "ro" / "real.json", show_in(dir));
             ::chmod((dir / "ro").c_str(), 0555);
             return show_in(dir);
         },
         Expect::snapshot, true, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused,
         SaveRefusal::folder_not_writable, "cannot be written",
         [](const fs::path& dir, const SaveOutcome& outcome) {
             // The folder reported is the one that could not be written, after following the link.
             EXPECT_EQ(outcome.where, dir / "ro");
             ::chmod((dir / "ro").c_str(), 0755);
             EXPECT_EQ(names_in(dir), (std::vector<std::string>{"ro", "show.json"}));
             EXPECT_EQ(names_in(dir / "ro"), std::vector<std::string>{"real.json"});
             EXPECT_TRUE(holds_bytes(dir / "ro" / "real.json", ORIGINAL));
         }},
        {"a hard-linked show without a backup", Run::here, hard_linked, Expect::snapshot, false,
         ChangedOnDiskChoice::cancel, NO_HOOKS, Status::refused, SaveRefusal::hard_links,
         "hard link",
         [&](const fs::path& dir, const SaveOutcome&) {
             // An in-place write that broke off would leave no whole copy without a backup. The
             // save therefore refuses, and the two names show that nothing was added.
             both_names_hold(dir, ORIGINAL);
             EXPECT_EQ(names_in(dir).size(), 2u);
         }},
        // A hard-linked show is written in place, after its backup, its length reserved first.
        {"a hard-linked show", Run::here, hard_linked, Expect::snapshot, true,
         ChangedOnDiskChoice::cancel, NO_HOOKS, Status::saved, SaveRefusal::none, "",
         [&](const fs::path& dir, const SaveOutcome& outcome) {
             EXPECT_TRUE(outcome.in_place);
             both_names_hold(dir, OURS);
             EXPECT_TRUE(holds_bytes(show_in(dir).string() + STAMP, ORIGINAL));
             // Three names: the show, its second name and the backup.
             EXPECT_EQ(names_in(dir).size(), 3u);
         }},
        {"a hard-linked show on a full disk: the reservation refuses", Run::here, hard_linked,
         Expect::snapshot, true, ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path&) { hooks.faults["save_reserving"] = {ENOSPC, 0}; },
         Status::failed, SaveRefusal::none, "No space left on device (the show is unchanged)",
         [&](const fs::path& dir, const SaveOutcome& outcome) {
             // The reservation fails before the first byte is written, so both names still hold
             // the old show and the status is failed, not damaged.
             both_names_hold(dir, ORIGINAL);
             // Guards the dereference below. Inside a lambda a failed ASSERT leaves only the
             // lambda, and the loop goes on with the next row.
             ASSERT_TRUE(outcome.backup.has_value());
             EXPECT_TRUE(holds_bytes(*outcome.backup, ORIGINAL));
             EXPECT_EQ(names_in(dir).size(), 3u);
         },
         ORIGINAL, big_other},
        {"a hard-linked show that cannot be reserved, failing part-way", Run::here, hard_linked,
         Expect::snapshot, true, ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path&) {
             // Unlike ENOSPC in the row above, this errno does not end the save: it goes on to
             // write without a reservation.
             hooks.faults["save_reserving"] = {EOPNOTSUPP, 0};  // not supported here ...
             hooks.faults["save_writing"] = {EIO, 1};  // ... and the disk fails after a piece
         },
         Status::damaged, SaveRefusal::none, "is damaged",
         [&](const fs::path& dir, const SaveOutcome& outcome) {
             ASSERT_TRUE(outcome.backup.has_value());
             // The show now holds a mix of old and new bytes, so the message must name the backup,
             // the whole copy to go back to.
             EXPECT_NE(outcome.reason.find("restore it from \"" + outcome.backup->string()),
                       std::string::npos)
                 << outcome.reason;
             EXPECT_TRUE(holds_bytes(*outcome.backup, ORIGINAL));
             EXPECT_EQ(names_in(dir).size(), 3u);
         },
         ORIGINAL, big_other},
        // Another program's save: found by the final check, never lost.
        {"replaced by another program during the backup, left alone", Run::here, SHOW,
         Expect::snapshot, true, ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path& path) {
             // The swap happens while the old show is being copied.
             hooks.step = "backup_copying";
             hooks.act = [path] { save_theirs(path); };
         },
         Status::changed_on_disk, SaveRefusal::none, "changed on disk",
         [&](const fs::path& dir, const SaveOutcome&) {
             expect_folder(dir, {"show.json", "show.json" + STAMP}, THEIRS);
             // The backup is wholly the old show, not a mix of old and THEIRS, because the rename
             // left the old inode untouched for the copy already under way.
             EXPECT_TRUE(holds_bytes(show_in(dir).string() + STAMP, big));
         },
         big},
        {"replaced by another program during the backup, overwritten", Run::here, SHOW,
         Expect::snapshot, true, ChangedOnDiskChoice::overwrite,
         [](const fs::path&, const fs::path& path) {
             // Here the answer lets the save go on. It then backs up what it is about to replace,
             // so THEIRS gets a backup of its own.
             hooks.step = "backup_copying";
             hooks.act = [path] { save_theirs(path); };
         },
         Status::saved, SaveRefusal::none, "",
         [&](const fs::path& dir, const SaveOutcome& outcome) {
             // Each backup holds what was there when it was made: nothing is lost.
             expect_folder(dir, {"show.json", "show.json" + STAMP, "show.json" + STAMP + "-2"},
                           OURS);
             // Both backups carry the same time. The first took the plain STAMP name, so the
             // second gets "-2" and does not overwrite it.
             EXPECT_TRUE(holds_bytes(show_in(dir).string() + STAMP, big));
             EXPECT_TRUE(holds_bytes(show_in(dir).string() + STAMP + "-2", THEIRS));
             // backup names only the latest copy; the ones made before the question are listed
             // here.
             EXPECT_EQ(outcome.earlier_backups,
                       std::vector<fs::path>{show_in(dir).string() + STAMP});
             EXPECT_EQ(outcome.backup, fs::path(show_in(dir).string() + STAMP + "-2"));
         },
         big},
        {"replaced once the new file is whole, left alone", Run::here, SHOW, Expect::snapshot,
         false, ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path& path) {
             // At this step the new content is complete but not yet under the show's name, so a
             // change made now must still be noticed.
             hooks.step = "save_before_commit";
             hooks.act = [path] { save_theirs(path); };
         },
         Status::changed_on_disk, SaveRefusal::none, "changed on disk",
         [](const fs::path& dir, const SaveOutcome&) {
             // The only name left is show.json, so the finished new file was thrown away.
             expect_folder(dir, {"show.json"}, THEIRS);
         }},
        {"replaced once the new file is whole, reloaded", Run::here, SHOW, Expect::snapshot,
         false, ChangedOnDiskChoice::reload,
         [](const fs::path&, const fs::path& path) {
             hooks.step = "save_before_commit";
             hooks.act = [path] { save_theirs(path); };
         },
         Status::reload, SaveRefusal::none, "changed on disk",
         [](const fs::path& dir, const SaveOutcome&) {
             // Reload leaves the disk just as cancel does; only the status differs, telling the
             // caller to load the show again.
             expect_folder(dir, {"show.json"}, THEIRS);
         }},
        {"a hard-linked show rewritten in place once reserved", Run::here, hard_linked,
         Expect::snapshot, true, ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path& path) {
             hooks.step = "save_before_commit";
             hooks.act = [path] {
                 std::string edited = ORIGINAL;
                 // "vorher" and "danach" both have six letters and the same file is rewritten, so
                 // neither size nor inode gives the change away.
                 edited.replace(edited.find("vorher"), 6, "danach");
                 write_bytes(path, edited);  // the same length, through the same file
             };
         },
         Status::changed_on_disk, SaveRefusal::none, "changed on disk",
         [&](const fs::path& dir, const SaveOutcome&) {
             std::string edited = ORIGINAL;
             edited.replace(edited.find("vorher"), 6, "danach");
             // Both names keep the other program's edit: the save stopped after reserving and
             // wrote none of OURS.
             both_names_hold(dir, edited);
         }},
        {"changed before the save began: no backup of it is named", Run::here, SHOW,
         Expect::snapshot, true, ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path& path) { write_bytes(path, THEIRS); },
         Status::changed_on_disk, SaveRefusal::none, "changed on disk",
         [](const fs::path& dir, const SaveOutcome&) {
             // arm writes THEIRS after the snapshot and before save_show, so the show already
             // differs when the save starts. No backup stays in the folder, as it would hold a
             // version this user never loaded.
             expect_folder(dir, {"show.json"}, THEIRS);
         }},
        {"touched: the same bytes are no change", Run::here, SHOW, Expect::snapshot, true,
         ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path& path) {
             // Leaves the access time alone and sets the modification time to 1000 seconds after
             // the epoch. The time no longer fits the snapshot but the bytes do, so the save must
             // go by content.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         Status::saved, SaveRefusal::none, "",
         [](const fs::path& dir, const SaveOutcome&) {
             expect_folder(dir, {"show.json", "show.json" + STAMP}, OURS);
             EXPECT_TRUE(holds_bytes(show_in(dir).string() + STAMP, ORIGINAL));
         }},
        {"a new file another program makes meanwhile", Run::here,
         [](const fs::path& dir) { return dir / "out.json"; }, Expect::new_file, false,
         ChangedOnDiskChoice::overwrite,
         [](const fs::path&, const fs::path& path) {
             // The path is free when the plan is made and taken just before the commit. A plain
             // rename would silently replace the other program's file.
             hooks.step = "save_before_commit";
             hooks.act = [path] { write_bytes(path, THEIRS); };
         },
         Status::changed_on_disk, SaveRefusal::none, "was created by another program",
         [](const fs::path& dir, const SaveOutcome&) {
             expect_folder(dir, {"out.json", "show.json"}, ORIGINAL);
             EXPECT_TRUE(holds_bytes(dir / "out.json", THEIRS));
         }},
        {"the show vanished", Run::here,
         [](const fs::path& dir) {
             // The loop then finds no file to read and only marks the empty snapshot valid, which
             // stands for a show that was loaded and has since gone.
             fs::remove(show_in(dir));
             return show_in(dir);
         },
         Expect::snapshot, false, ChangedOnDiskChoice::overwrite, NO_HOOKS, Status::refused,
         SaveRefusal::vanished, "No such file",
         [](const fs::path& dir, const SaveOutcome&) { EXPECT_TRUE(names_in(dir).empty()); }},
        // The show's owner keeps reading its backup.
        {"another owner's show (root)", Run::as_root,
         [](const fs::path& dir) {
             ::chmod(show_in(dir).c_str(), 0640);
             // Root saves a show that belongs to uid 65534. With mode 0640, files left in root's
             // ownership would shut that user out of both show and backup.
             EXPECT_EQ(::chown(show_in(dir).c_str(), 65534, 65534), 0);
             return show_in(dir);
         },
         Expect::snapshot, true, ChangedOnDiskChoice::cancel, NO_HOOKS, Status::saved,
         SaveRefusal::none, "",
         [](const fs::path& dir, const SaveOutcome&) {
             for (const fs::path& file : {show_in(dir), fs::path(show_in(dir).string() + STAMP)}) {
                 SCOPED_TRACE(file.string());
                 const struct stat st = stat_of(file);
                 EXPECT_EQ(st.st_uid, 65534u);
                 EXPECT_EQ(st.st_gid, 65534u);
                 // The mask drops the file type bits and keeps the permission, set-id and sticky
                 // bits.
                 EXPECT_EQ(st.st_mode & 07777, 0640u);
             }
             EXPECT_TRUE(holds_bytes(show_in(dir).string() + STAMP, ORIGINAL));
         }},
        // Where no unnamed file can be made, partial names serve; a killed writer's are removed
        // by the next save of the show, a living writer's are not.
        {"partial files of a killed and of a living writer", Run::here,
         [](const fs::path& dir) {
             write_bytes(dir / ".show.json.partial-Killed", "cut off");
             write_bytes(dir / ".show.json.partial-Living", "in the making");
             // Same ending as the killed writer's file but another show's name, so this save must
             // not remove it.
             write_bytes(dir / ".other.json.partial-Killed", "another show's");
             // The descriptor is kept in hooks because it must stay open from prepare to check;
             // closing it would release the lock.
             hooks.held_partial = ::open((dir / ".show.json.partial-Living").c_str(), O_RDONLY);
             // A flock belongs to the open file, not to the process. When the save opens the same
             // file anew, it finds it locked although both run in this process.
             EXPECT_EQ(::flock(hooks.held_partial, LOCK_EX), 0);
             return show_in(dir);
         },
         Expect::snapshot, true, ChangedOnDiskChoice::cancel,
         [](const fs::path&, const fs::path&) { hooks.faults["unnamed_file"] = {EOPNOTSUPP, 0}; },
         Status::saved, SaveRefusal::none, "",
         [](const fs::path& dir, const SaveOutcome&) {
             ::close(std::exchange(hooks.held_partial, -1));
             // Only the unlocked partial file of this very show is gone; the locked one and the
             // other show's remain.
             expect_folder(dir,
                           {".other.json.partial-Killed", ".show.json.partial-Living", "show.json",
                            "show.json" + STAMP},
                           OURS);
             EXPECT_TRUE(holds_bytes(show_in(dir).string() + STAMP, ORIGINAL));
         }},
    };

    set_io_step_hook(&on_step);
    set_io_fault_hook(&on_fault);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.run == Run::as_root && !is_root()) {
            std::cout << "skipped (" << row.name << "): not run as root\n";
            continue;
        }
        // Must come before prepare, which may store held_partial, and before arm, which sets the
        // faults. It also clears an act or fault the last row did not use up.
        hooks = Hooks();
        TempDir temp;
        // The child running as uid 65534 has to pass through this folder to reach "shows".
        open_for_everyone(temp.path());
        const fs::path dir = temp.file("shows");
        fs::create_directory(dir);
        ::chmod(dir.c_str(), 0777);
        write_bytes(show_in(dir), row.original);
        ::chmod(show_in(dir).c_str(), 0666);
        const fs::path path = row.prepare(dir);
        SavePlan plan;
        plan.path = path;
        plan.expect = row.expect;
        // The snapshot is taken before arm runs, so whatever arm or its hook changes counts as
        // done after the load.
        if (row.expect == Expect::snapshot && fs::exists(path))
            read_file_bytes(path, &plan.expected);
        else if (row.expect == Expect::snapshot)
            plan.expected.valid = true;
        plan.backup = row.backup;
        plan.backup_time = time_point_of(CLOCK);
        plan.content = SaveContent::bytes(row.content);
        row.arm(dir, path);

        Answer answer(row.answer);
        SaveOutcome outcome;
        if (row.run == Run::as_nobody) {
            // Giving up root cannot be undone in the test process, so a child does it. Its outcome
            // comes back as strings, with the enums sent as numbers.
            const ChildOutcome child = run_in_child([&] {
                const std::string why = drop_to_nobody();
                if (!why.empty())
                    return pack({"skip", why});
                const SaveOutcome o = save_show(plan, answer);
                return pack({std::to_string(static_cast<int>(o.status)),
                             std::to_string(static_cast<int>(o.refusal)), o.reason,
                             o.where.string()});
            });
            ASSERT_TRUE(child.finished) << child.failure;
            const std::vector<std::string> got = unpack(child.report);
            // A skip sends two strings and a real outcome four, so the exact count is checked only
            // after the skip is ruled out.
            ASSERT_GE(got.size(), 2u);
            if (got[0] == "skip") {
                std::cout << "skipped (" << row.name << "): " << got[1] << '\n';
                continue;
            }
            ASSERT_EQ(got.size(), 4u);
            // Only these four fields cross over from the child. backup, in_place and written keep
            // their defaults, so an as_nobody row must not check them, and one that expects saved
            // would fail the comparison of written below.
            outcome.status = static_cast<Status>(std::stoi(got[0]));
            outcome.refusal = static_cast<SaveRefusal>(std::stoi(got[1]));
            outcome.reason = got[2];
            outcome.where = got[3];
        } else {
            outcome = save_show(plan, answer);
        }
        // Cast to int so that a failure prints readable numbers; scoped enums have no stream
        // output.
        EXPECT_EQ(static_cast<int>(outcome.status), static_cast<int>(row.status)) << outcome.reason;
        EXPECT_EQ(static_cast<int>(outcome.refusal), static_cast<int>(row.refusal));
        EXPECT_NE(outcome.reason.find(row.reason), std::string::npos) << outcome.reason;
        if (row.status == Status::saved) {
            EXPECT_TRUE(holds_bytes(path, row.content));
            // The snapshot that the save returns must match what a fresh load sees. Otherwise a
            // later save that expects it would take this program's own write for someone else's.
            const FileSnapshot loaded = read_json_with_snapshot(path).snapshot;
            EXPECT_EQ(outcome.written.hash, loaded.hash);
            EXPECT_EQ(outcome.written.inode, loaded.inode);
        }
        row.check(dir, outcome);
    }
    // The hooks are global to the save module, so they are removed before other tests in this
    // process save.
    set_io_step_hook(nullptr);
    set_io_fault_hook(nullptr);
}

// The plain writers keep an existing file's mode, owner and group and replace it whole (a new
// file), through a symbolic link as well.
TEST(SaveModule, APlainSaveKeepsModeOwnerAndGroupAndWritesThroughALink)
{
    TempDir dir;
    const fs::path path = dir.file("real.json");
    write_bytes(path, "{}");
    // 0640 is not what a new file usually gets, so finding it afterwards means that the mode was
    // carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Only root may give a file away. Without root the owner checks below still run, but with the
    // user's own ids.
    if (is_root()) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    fs::create_symlink(path, dir.file("link.json"));
    const struct stat before = stat_of(path);

    write_json(dir.file("link.json"), json::parse("{\"a\":1}"));
    const struct stat after = stat_of(path);
    // A rename over the link's own name would have turned it into a plain file and left real.json
    // as it was.
    EXPECT_TRUE(fs::is_symlink(dir.file("link.json")));
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not overwritten
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_bytes(path), "{\"a\":1}");
    // Just the link and its target: no temporary file remains next to either.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.json", "real.json"}));
}
