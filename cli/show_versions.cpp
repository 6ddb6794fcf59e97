// SPDX-License-Identifier: MIT
#include "cli/show_versions.h"

#include "userfiles/qt_paths.h"
#include "cues/show_compare.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string_view>
#include <system_error>

namespace velkin {

namespace {

namespace fs = std::filesystem;

// Recognises a show's backups by their file names, loads versions of a show for comparison, and
// puts a backup back over its show. The lookup from backup to show and the listing from show to
// backups share one stamp check, so both accept the same stamps. A restore parses the backup,
// counts how its cues differ from the show now on disk, and hands the raw bytes to one planned
// save tied to the snapshot taken at that read. Failures to read are thrown by the loading
// functions but returned as text by the restore.
bool all_digits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// "YYYYmmdd-HHMMSS", optionally followed by "-N".
bool is_backup_stamp(std::string_view stamp)
{
    // The length test comes first, since it keeps stamp[8] and both substr calls in range. Only
    // the shape is checked, not whether the digits form a real date.
    if (stamp.size() < 15 || !all_digits(stamp.substr(0, 8)) || stamp[8] != '-' ||
        !all_digits(stamp.substr(9, 6)))
        return false;
    // With "-2" after the 15 characters, the dash is at 15 and the digits start at 16. A bare
    // trailing dash is refused, because all_digits rejects empty text.
    return stamp.size() == 15 || (stamp[15] == '-' && all_digits(stamp.substr(16)));
}

// Where the stamp starts in a backup's file name, or npos.
std::size_t stamp_at(const std::string& name)
{
    // The last ".bak." counts, so a backup of a backup loses only its final stamp.
    const std::size_t at = name.rfind(".bak.");
    if (at == std::string::npos || at == 0 || !is_backup_stamp(std::string_view(name).substr(at + 5)))
        return std::string::npos;
    return at + 5;
}

}  // namespace

std::optional<fs::path> show_of_backup(const fs::path& backup)
{
    const std::string name = backup.filename().native();
    const std::size_t at = stamp_at(name);
    if (at == std::string::npos)
        return std::nullopt;
    fs::path show = backup;
    // Drops the five characters of ".bak." too: for "a.json.bak.STAMP" the stamp starts at 11, and
    // the first 6 characters give "a.json".
    show.replace_filename(name.substr(0, at - 5));
    return show;
}

std::vector<BackupFile> backups_of(const fs::path& show)
{
    const fs::path folder = output_folder(show);
    const std::string prefix = show.filename().native() + ".bak.";
    std::vector<BackupFile> found;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        throw FileError("Could not read the folder \"" + display_text(folder) +
                        "\": " + error.message());
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().native();
        // The prefix test makes the substr valid. The stamp test also drops backups of backups,
        // whose remaining text goes on with ".bak." after the first stamp.
        if (!name.starts_with(prefix) || !is_backup_stamp(std::string_view(name).substr(prefix.size())))
            continue;
        std::error_code size_error;
        const std::uintmax_t size = entry.file_size(size_error);
        if (size_error)
            continue;  // gone meanwhile, or no file
        const std::string stamp = name.substr(prefix.size());
        BackupFile backup;
        // Named as the show is (a bare name stays bare).
        backup.path = show.parent_path() / entry.path().filename();
        backup.size = size;
        backup.time = QDateTime::fromString(QString::fromLatin1(stamp.substr(0, 15)),
                                            QStringLiteral("yyyyMMdd-HHmmss"));
        // Without "-N" the sequence keeps its default of 1.
        if (stamp.size() > 16) {
            const auto [end, ec] = std::from_chars(stamp.data() + 16, stamp.data() + stamp.size(),
                                                   backup.sequence);
            // The digits were checked above, so only a number too large for the field fails; 0
            // puts it behind the higher numbers of that second.
            if (ec != std::errc())
                backup.sequence = 0;
        }
        found.push_back(std::move(backup));
    }
    std::sort(found.begin(), found.end(), [](const BackupFile& a, const BackupFile& b) {
        if (a.time != b.time)
            return a.time > b.time;
        if (a.sequence != b.sequence)
            return a.sequence > b.sequence;
        // "-2" and "-02" give equal sequences; the path keeps their order independent of the
        // folder's.
        return a.path > b.path;
    });
    return found;
}

json::Value read_show_version(const fs::path& path)
{
    json::Value document;
    try {
        // A syntax error has its own handler, so that its line and column reach the message.
        document = json::parse_consuming(read_file_bytes(path));
    } catch (const json::ParseError& failure) {
        throw NotAShow("\"" + display_text(path) + "\" is no show: not JSON (line " +
                       std::to_string(failure.line()) + ", column " +
                       std::to_string(failure.column()) + ": " + failure.reason() + ")");
    } catch (const std::exception& failure) {
        // FileError names the file and says why (gone, no regular file, unreadable).
        throw NotAShow(failure.what());
    }
    if (compared_cue_list(document) == nullptr)
        throw NotAShow("\"" + display_text(path) + "\" is no show: it holds no cue list");
    return document;
}

std::size_t cues_differing(const json::Value& before, const json::Value& after)
{
    return cues_named(compare_shows(before, after));
}

RestoreResult restore_backup(const fs::path& backup, const fs::path& show, bool dry_run,
                             std::chrono::system_clock::time_point now)
{
    RestoreResult result;
    std::string bytes;
    json::Value restored;
    try {
        // The bytes are kept beside the parsed value: parsing serves the checks and counts, while
        // the save gets the text as it was read.
        bytes = read_file_bytes(backup);
        restored = json::parse(bytes);
    } catch (const std::exception& failure) {
        result.error = "cannot read the backup " + display_text(backup) + ": " + failure.what();
        return result;
    }
    const json::Array* cues = compared_cue_list(restored);
    if (cues == nullptr) {
        result.error = "no cue list found in the backup " + display_text(backup) +
                       "; nothing was written";
        return result;
    }
    result.cues = cues->size();

    FileSnapshot snapshot;
    std::string current;
    try {
        // The snapshot comes from the same read as the compared bytes, so the count and the later
        // save check concern the same content.
        current = read_file_bytes(show, &snapshot);
    } catch (const std::exception& failure) {
        result.error = std::string("cannot read the show: ") + failure.what();
        return result;
    }
    // Has its own try because a show damaged beyond parsing must not stop its restore.
    try {
        result.differing = cues_differing(json::parse(current), restored);
    } catch (const std::exception&) {
        result.differing = cues->size();  // not readable as a show: every cue comes back
    }
    if (dry_run)
        return result;

    SavePlan plan;
    plan.path = show;
    plan.expect = SavePlan::Expect::snapshot;  // another program's change meanwhile: not written
    plan.expected = snapshot;
    plan.backup = true;
    plan.backup_time = now;
    plan.content = SaveContent::bytes(bytes);
    const SaveOutcome saved = save_show(plan);
    // Copied before the outcome is checked, so a backup reported by a failed save is still passed
    // on.
    result.backup_made = saved.backup;
    if (!saved.saved()) {
        result.error = saved.reason;
        return result;
    }
    result.written = true;
    return result;
}

}  // namespace velkin
