// SPDX-License-Identifier: MIT
// Taking back the last apply of a window. After an apply has saved, the window keeps what the
// undo needs (LastApply): the show, when it was saved and what it wrote, the backup it made (if
// any) and the values it replaced. undo_last_apply() asks first, then plans one save
// (show_save.h) over the show: it expects what the apply wrote (another program's later change is
// the changed-on-disk question), backs up what it replaces, and writes the apply's backup bytes,
// or, when the apply made no backup, the document with the replaced values put back in the
// apply's compact form. Once saved, the document holds the show as restored.
#pragma once

#include "json/json.h"
#include "lang.h"
#include "operations.h"
#include "cli/show_versions.h"
#include "showfile/file_snapshot.h"
#include "showfile/show_save.h"

#include <QDateTime>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::blockstamp {

// The values an apply replaced, able to trade places with those in the document: each swap()
// puts into the cues what the records hold and keeps what was there instead. The first swap of
// an applied document restores it as it was before the apply (members the apply added are
// removed, blocks it created are removed or null again, every other member keeps its place);
// a second one applies the values again.
class RecordedValues {
public:
    RecordedValues() = default;
    RecordedValues(std::string_view group_key, const std::vector<CueChange>& replaced);

    void swap(json::Array& cues);
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        std::size_t cue = 0;
        std::string key;  // empty: the group block itself
        std::optional<json::Value> held;  // none: the member is absent on the other side
    };
    std::string group_key_;
    std::vector<Entry> entries_;
};

// What a saved apply leaves for its undo.
struct LastApply {
    std::filesystem::path path;
    QDateTime time;        // when it was saved
    FileSnapshot written;  // what it wrote, which the undo expects to find
    // What the document was read from (or last written as) right before the apply: when the
    // apply's backup holds exactly these bytes, putting the values back gives the document the
    // undo writes, and no reading is needed.
    FileSnapshot before;
    std::optional<std::filesystem::path> backup;  // the bytes the undo puts back
    RecordedValues values;
};

// The record of an apply that saved; nothing for any other outcome.
std::optional<LastApply> last_apply_of(const LoadedShow& show, const ApplyOutcome& outcome,
                                       int target_group, const FileSnapshot& before,
                                       const QDateTime& time);

struct UndoOutcome {
    enum class Status {
        cancelled,  // the question was answered no
        failed,     // nothing written, or not the restored show (the user has been told why)
        reloaded,   // the show changed on disk and the answer was reload
        undone,
    };
    Status status = Status::cancelled;
    std::optional<std::filesystem::path> backup;  // of the state it replaced
    // Undone, but the apply's backup held other bytes than the document was read from: the show
    // was read again (Interaction::reload_show) instead of putting the values back.
    bool needs_reload = false;
};

// The question's time: the apply's local time, as the log shows it.
std::string apply_time_text(const QDateTime& time);

// Asks, then puts the show back as it was before the apply. `show` is the window's loaded show
// (the one the apply saved); on success its document and snapshot are the restored show's and
// `last` is spent (its values put back). Texts through `ui` as for an apply: the question
// "undo_title"/"undo_text" (or "undo_text_no_backup"), the changed-on-disk question, the log's
// "log_backup_created" and "log_undone", error boxes.
UndoOutcome undo_last_apply(LoadedShow& show, LastApply& last, const Lang& lang, Interaction& ui);

// The show a backup file belongs to (show_versions.h).
using velkin::show_of_backup;

}  // namespace velkin::blockstamp
