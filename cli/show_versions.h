// SPDX-License-Identifier: MIT
// The versions of a show on disk: the time-stamped backups the save module leaves beside it
// (SHOW.bak.YYYYmmdd-HHMMSS, or ...-N when that name was taken), reading any version for a
// comparison, and putting a backup back over its show. Reading never writes; the restore is one
// planned save (show_save.h), which backs the show up as it is first, so a restore can itself be
// undone.
#pragma once

#include "cues/change_record.h"
#include "showfile/file_snapshot.h"
#include "json/json.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkin {

// The show a backup file belongs to: its name without ".bak.YYYYmmdd-HHMMSS" or
// ".bak.YYYYmmdd-HHMMSS-N" at the end; nothing when it is not named like a backup.
std::optional<std::filesystem::path> show_of_backup(const std::filesystem::path& backup);

struct BackupFile {
    std::filesystem::path path;
    QDateTime time;          // from its name, local time
    unsigned sequence = 1;   // N of "-N": later backups of the same second
    std::uintmax_t size = 0;
};

// The show's backups in its folder, newest first (by the time in the name, then N). Files that
// vanish while the folder is read are left out. Throws FileError when the folder cannot be read.
std::vector<BackupFile> backups_of(const std::filesystem::path& show);

// A file that is no show, or could not be read: what() names the file and the reason.
class NotAShow : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a version of a show for a comparison: the file must be there, a regular file, JSON and
// hold a cue list (compared_cue_list). Throws NotAShow.
json::Value read_show_version(const std::filesystem::path& path);

// How many cues differ between two versions of a show (cues_named of their comparison).
std::size_t cues_differing(const json::Value& before, const json::Value& after);

// A restore, planned: the backup, its show, and the bytes read.
struct RestoreResult {
    std::size_t cues = 0;        // in the backup
    std::size_t differing = 0;   // cues that differ from the show as it is now
    std::optional<std::filesystem::path> backup_made;
    bool written = false;
    std::string error;           // empty when it went as asked
};

// Puts the backup's bytes back over its show, after a backup of the show as it is now (a
// dry run only reads and compares). The show read at the start is the one replaced: changed
// meanwhile by another program, it is not written. `now` names the new backup.
RestoreResult restore_backup(const std::filesystem::path& backup,
                             const std::filesystem::path& show, bool dry_run,
                             std::chrono::system_clock::time_point now);

}  // namespace velkin
