// SPDX-License-Identifier: MIT
// The heart of the group settings tool: enabled rows become operations, the change counts are
// computed in advance, and an apply writes the values into one group of every cue the cue
// selection holds (every cue by default) and saves the show in place after a time-stamped backup.
// All user interaction is passed in.
//
// An apply: validate the rows; compare the show on disk with its load (another program's change
// is the changed-on-disk question, before anything is counted); count and confirm; then one
// planned save (show_save.h) whose checks run before the values go into the document, and which
// makes the backup, writes and names the show.
#pragma once

#include "cues/change_record.h"
#include "cues/cue_selection.h"
#include "fields.h"
#include "json/json.h"
#include "lang.h"
#include "showfile/file_snapshot.h"
#include "showfile/show_save.h"

#include <QDateTime>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkin::blockstamp {

// What a field row hands to the operations.
struct RowState {
    bool enabled = false;
    std::string key;
    std::string type_name;
    std::string value_text;
};

struct Operation {
    std::string key;
    std::string type_name;
    json::Value value;
};

struct ChangeCounts {
    std::size_t would_change = 0;
    std::size_t type_changes = 0;  // fields, not cues
    std::size_t skipped = 0;
    std::size_t selected = 0;  // the cues counted: all of them, or those the selection holds
};

// The show the main window holds. `cues` points into `document` (it survives moves of the
// document, whose arrays live on the heap).
struct LoadedShow {
    std::filesystem::path path;
    json::Value document;
    json::Array* cues = nullptr;
    std::string cue_path;
    FileSnapshot snapshot;  // what the load read; a save compares the file with it first
};

// A row value that fails validation; what() is the message for "invalid_value_error".
class OperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The enabled row a user gets by setting the field's control to this value, as it would type or
// pick it there: a slider keeps the two-decimal text of its nearest step (a value it cannot
// show, outside 0..1 or no number, stays as given so validation names it); a check box holds
// "true" or "false" for any yes/no word (another text stays as given, likewise); a choice row
// takes only a value it offers (else OperationError); an entry takes the text unchanged.
RowState row_as_picked(const FieldSpec& spec, std::string_view value_text,
                       std::span<const std::string> pattern_id_options);

// Operations of the enabled rows in display order. With validate, the first bad row throws
// OperationError (range errors use the table's "range_error" text); without, a bad value is kept
// as its raw text, as a string.
std::vector<Operation> get_selected_operations(std::span<const RowState> rows, bool validate,
                                               const Lang& lang);

// Counts what applying the operations to the group of every selected cue would change; reads
// only. Cues outside the selection count nowhere (not even as skipped).
ChangeCounts preview_change_counts(const json::Array& cues, std::string_view group_key,
                                   const std::vector<Operation>& operations,
                                   bool create_missing_group, const CueSelection& selection);

// One thing an apply replaced in a cue's group block: the block itself when it was created
// (block_created, no key; old_value null when a null stood there, none when it was absent), else
// one field with the value it held before (none: it was absent).
struct CueChange {
    std::size_t cue = 0;
    bool block_created = false;
    std::string key;
    std::optional<json::Value> old_value;
};

// What the apply action needs from its window. Texts arrive translated, in UTF-8.
class Interaction {
public:
    virtual ~Interaction() = default;
    virtual void error(const std::string& title, const std::string& text) = 0;
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // Whether the apply should note its change records (ApplyOutcome::changes); without, it
    // notes none and spends nothing on them.
    virtual bool wants_change_records() const { return false; }
    // The apply's confirmation; `changes` lists what a yes would change (empty unless
    // wants_change_records), for a window that offers them beside the question.
    virtual bool confirm_apply(const std::string& title, const std::string& text,
                               const ChangeRecords& changes)
    {
        (void)changes;
        return ask_yes_no(title, text);
    }
    // The three-way question about a show changed on disk; the captions of reload and overwrite
    // are given.
    virtual ChangedOnDiskChoice ask_changed_on_disk(const std::string& title,
                                                    const std::string& text,
                                                    const std::string& reload,
                                                    const std::string& overwrite) = 0;
    // Loads the show again from its path, keeping the rows, group and options as they are.
    virtual void reload_show() = 0;
    virtual void information(const std::string& title, const std::string& text) = 0;
    virtual void log(const std::string& text) = 0;
    virtual void refresh_preview() = 0;
    // Called once the document holds the apply's values, before the save, with what was replaced.
    virtual void document_changed(const std::vector<CueChange>& /*replaced*/) {}
    virtual QDateTime now() = 0;

    // The slow steps of the save. A window runs `work` away from its event loop with a sign that
    // it is busy; it returns when the work has, and passes on what the work throws.
    enum class Step { backup, writing };
    virtual void run_step(Step /*step*/, const std::function<void()>& work) { work(); }
};

// The backup's path (show_save.h).
using velkin::backup_path_for;

// Tells the user through `ui` why a save of the show did not happen, in the table's words (a
// reload answer reloads the show; the user's own cancel needs no words).
void report_unsaved(const SaveOutcome& saved, const std::string& show_path, const Lang& lang,
                    Interaction& ui);

// The changed-on-disk question about the show at `path`, in the table's words.
ChangedOnDiskChoice ask_changed_on_disk(Interaction& ui, const Lang& lang,
                                        const std::filesystem::path& path);

// The questions of a save of the show, answered through `ui`: the changed-on-disk question in the
// table's words and the slow steps as the interaction's steps. `before_write` runs once, right
// before anything gets a name, however often the save starts (the apply's values, the undo's
// put-back values go into the document then, after every check has passed).
class InteractionSaveQuestions final : public SaveQuestions {
public:
    InteractionSaveQuestions(Interaction& ui, const Lang& lang, std::function<void()> before_write)
        : ui_(ui), lang_(lang), before_write_(std::move(before_write))
    {
    }

    ChangedOnDiskChoice changed_on_disk(const std::filesystem::path& path) override;
    void run_step(SaveStep step, const std::function<void()>& work) override;
    void ready_to_write() override;

private:
    Interaction& ui_;
    const Lang& lang_;
    std::function<void()> before_write_;
    bool written_ = false;
};

// Compares the show on disk with what its load read (by content: the same bytes are unchanged
// whatever their time stamps, which the snapshot then takes on). A change is the changed-on-disk
// question: overwrite goes on (the snapshot becomes the file as it is now), reload reloads through
// `ui` and checks again, cancel stops. A file that is gone, unreadable or no regular file is
// reported through `ui`. True when the apply may go on.
bool check_show_on_disk(LoadedShow& show, const Lang& lang, Interaction& ui);

// A copy of the cue with its group block as it was before the changes (all of that cue's).
json::Value cue_before(const json::Value& cue, std::string_view group_key,
                       std::span<const CueChange> changes);

// How an apply ended, for a caller that reports it other than through the boxes.
struct ApplyOutcome {
    enum class Status { refused, cancelled, save_failed, saved };
    Status status = Status::refused;  // refused: stopped before the confirmation
    ChangeCounts counts;              // what the confirmation stated (from the confirmation on)
    std::size_t changed = 0;          // after the apply
    std::size_t skipped = 0;
    std::optional<std::filesystem::path> backup;
    // The changes made to the document, in cue order (from the confirmation on): a view can still
    // show the show as it was when the save fails.
    std::vector<CueChange> replaced;
    // What the apply changes (or, when cancelled, would have changed), one record per changed
    // place in cue order, when the interaction wants them (from the confirmation on).
    ChangeRecords changes;
};

// The whole apply action, on the cues the selection holds; the others stay exactly as they are.
// A selection that holds no cue of the show is refused with an error box, before the question.
// When it holds only part of the cues, the question and the save's log line say which and how
// many. `show` is nullptr when no show is loaded.
ApplyOutcome apply_changes(LoadedShow* show, std::span<const RowState> rows, int target_group,
                           bool make_backup_copy, bool create_missing_group,
                           const CueSelection& selection, const Lang& lang, Interaction& ui);
// The same on every cue.
ApplyOutcome apply_changes(LoadedShow* show, std::span<const RowState> rows, int target_group,
                   bool make_backup_copy, bool create_missing_group, const Lang& lang,
                   Interaction& ui);

}  // namespace velkin::blockstamp
