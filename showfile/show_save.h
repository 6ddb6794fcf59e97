// SPDX-License-Identifier: MIT
// The one way a show, an output or a backup reaches the disk. A caller plans the save (where,
// what it expects to find there, whether a backup is wanted, what to write) and save_show()
// carries it out in one order:
//
//  1. Resolve: symbolic links are followed to the file they name; anything but a regular file
//     (folder, FIFO, socket, device) is refused without being opened for writing.
//  2. Refuse early: every check that can refuse (not a regular file, read-only show, folder that
//     takes no new file, hard links without a backup) runs before anything is written.
//  3. Check and back up from one descriptor: the file is opened once; that descriptor is compared
//     with what the plan expects (same size and content hash: unchanged, whatever the time
//     stamps say) and is the one the backup copies from, into an unnamed file that only gets its
//     name (never replacing another file) once it is whole. A difference is the changed-on-disk
//     question, asked before any backup has a name.
//  4. Write: a new file beside the show (unnamed where the file system allows, so a killed
//     process leaves nothing), flushed; a show with several hard links is written in place
//     instead, after its backup, with its new length reserved first so a full disk refuses before
//     any byte of it changes.
//  5. Final check: right before the new file takes the show's name (or the first byte is written
//     in place), the file is compared again with what step 3 checked; a change found then removes
//     the new file, leaves the show as the other program wrote it and asks again.
//  6. Name and flush: the new file replaces the show by one rename, keeping its owner, group and
//     mode (as the backup does), and the folder is flushed so the name survives a power cut.
//
// The outcome is a value: what was done, or why nothing was (or, only after an in-place write
// failed part-way, that the show is damaged and which backup restores it).
#pragma once

#include "json/json.h"
#include "showfile/file_snapshot.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

#ifdef _WIN32
inline constexpr std::string_view PLATFORM_NEWLINE = "\r\n";
#else
inline constexpr std::string_view PLATFORM_NEWLINE = "\n";
#endif

// What a save writes: produced into a sink, possibly more than once (a save that is asked to
// overwrite after a late change starts again). A producer that throws ends the save as failed;
// the show is then untouched.
struct SaveContent {
    std::function<void(json::Sink&)> produce;

    // The document in one of the two forms (compact with line feeds, indented with the
    // platform's line ending). The document must outlive the save.
    static SaveContent document(const json::Value& value, json::Form form);
    // These bytes as they are; they must outlive the save.
    static SaveContent bytes(std::string_view bytes);
};

struct SavePlan {
    std::filesystem::path path;

    // What the caller expects at the path.
    enum class Expect {
        any,       // whatever is there when the save starts (or nothing)
        new_file,  // nothing: a file found there is another program's, never replaced
        snapshot,  // the content of `expected` (what the caller loaded or last wrote)
    };
    Expect expect = Expect::any;
    FileSnapshot expected;  // with Expect::snapshot

    // A byte copy of the file as found, named backup_path_for(path, backup_time), first. The file
    // must then be there (else it counts as vanished).
    bool backup = false;
    std::chrono::system_clock::time_point backup_time;

    SaveContent content;
};

// Why a save was refused before anything was written.
enum class SaveRefusal {
    none,
    vanished,             // the expected file is no longer there
    unreadable,           // it cannot be opened or read (reason says why)
    folder,               // a folder has the name
    not_regular_file,     // a FIFO, socket or device has the name
    file_not_writable,    // the file (or its file system) is read-only for this process
    folder_not_writable,  // no new file can be made beside it (or beside the link for a backup)
    hard_links,           // several names share it: it can only be written in place, after a backup
};

// The slow steps: copying the backup (and comparing the file meanwhile), writing and naming the
// new file. Without a backup, the file is compared where save_show was called, as the question
// may follow.
enum class SaveStep { backup, writing };

// What a save asks of whoever planned it. The defaults suit a run without a window: a changed
// file is left alone, and the steps run where they are called.
class SaveQuestions {
public:
    virtual ~SaveQuestions() = default;
    // The file no longer holds what the plan expected (Expect::snapshot only).
    virtual ChangedOnDiskChoice changed_on_disk(const std::filesystem::path& path);
    // Runs a slow step and passes on what it throws; a window runs it away from its event loop.
    virtual void run_step(SaveStep step, const std::function<void()>& work);
    // Every check has passed and every question been answered; nothing is written yet. The last
    // moment to change what the content produces. Once for each start of the sequence.
    virtual void ready_to_write() {}
};

struct SaveOutcome {
    enum class Status {
        saved,
        refused,          // a check said no (refusal, reason); nothing written
        changed_on_disk,  // changed since expected; left alone (the answer was cancel)
        reload,           // changed since expected; the answer was reload; nothing written
        failed,           // a backup or write failed; the show is as it was (reason)
        damaged,          // an in-place write failed part-way: restore from `backup` (reason)
    };
    Status status = Status::failed;
    SaveRefusal refusal = SaveRefusal::none;
    std::string reason;  // English, naming the file: for the report and the {error} of a box
    std::string detail;  // of a failed or damaged write: the system's own words, without the file
    std::filesystem::path where;  // the file or folder the refusal or reason is about
    // When the content's producer failed: what it threw.
    std::exception_ptr cause;
    // The whole backup of what this save replaced (or would have).
    std::optional<std::filesystem::path> backup;
    // Backups of earlier starts of the sequence, when a late change was answered with overwrite:
    // each holds what was there then.
    std::vector<std::filesystem::path> earlier_backups;
    FileSnapshot written;  // when saved: what a load of the new file would take
    bool in_place = false;

    bool saved() const { return status == Status::saved; }
};

SaveOutcome save_show(const SavePlan& plan, SaveQuestions& questions);
// With the default questions.
SaveOutcome save_show(const SavePlan& plan);

// The backup's path: the path with ".bak.<%Y%m%d-%H%M%S>" appended to its file name; when that
// name is taken, "-2", "-3", ... is added so no existing file is ever overwritten.
std::filesystem::path backup_path_for(const std::filesystem::path& path,
                                      std::chrono::system_clock::time_point now);

// The folder holding the file ("." for a bare name).
std::filesystem::path output_folder(const std::filesystem::path& file);

}  // namespace velkin
