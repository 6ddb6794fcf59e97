// SPDX-License-Identifier: MIT
#include "operations.h"

#include "cue_list.h"
#include "cues/cue_selection.h"
#include "cues/groups.h"
#include "cues/user_text.h"
#include "fields.h"
#include "cues/show_compare.h"
#include "showfile/show_file.h"
#include "showfile/show_save.h"
#include "userfiles/settings.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>

namespace velkin::blockstamp {

namespace {

namespace fs = std::filesystem;

std::string path_text(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool needs_set(const json::Value* old_value, const json::Value& new_value)
{
    return old_value == nullptr || !same_json_value(*old_value, new_value);
}

// One key the operations name in a block, as the apply would leave it: the member it found there
// (nullptr: absent) and the operation whose value ends up in it (NO_OPERATION: none sets it). `V`
// is json::Value when the walk plans an apply, const json::Value when it only counts.
constexpr std::size_t NO_OPERATION = static_cast<std::size_t>(-1);

template <typename V> struct TouchedKey {
    std::string_view key;
    V* original = nullptr;
    std::size_t last_set = NO_OPERATION;
};

// Follows the apply through one block, operation by operation (a later operation on the same key
// sees what an earlier one set), looking each key up once; `block` is nullptr for a block the
// apply creates. Adds the block's type changes (each operation against the member it found) and
// tells whether the block's content would change. `touched` is scratch space, reused from block
// to block; it ends with one entry per key, in the order of the first operation naming it.
template <typename V, typename Obj>
bool walk_block(Obj* block, const std::vector<Operation>& operations,
                std::vector<TouchedKey<V>>& touched, std::size_t& type_changes)
{
    touched.clear();
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const Operation& operation = operations[i];
        auto entry = touched.begin();
        while (entry != touched.end() && entry->key != operation.key)
            ++entry;
        if (entry == touched.end()) {
            touched.push_back({operation.key, block != nullptr ? block->find(operation.key) : nullptr,
                               NO_OPERATION});
            entry = touched.end() - 1;
        }
        if (entry->original != nullptr &&
            value_kind(*entry->original) != value_kind(operation.value))
            ++type_changes;
        const json::Value* current = entry->last_set != NO_OPERATION
                                         ? &operations[entry->last_set].value
                                         : entry->original;
        if (needs_set(current, operation.value))
            entry->last_set = i;
    }
    bool changes = false;
    for (const TouchedKey<V>& entry : touched)
        if (entry.last_set != NO_OPERATION &&
            (entry.original == nullptr ||
             !json::identical(*entry.original, operations[entry.last_set].value)))
            changes = true;
    return changes;
}

// Starts loading the object's first lines (a document read from a file keeps an object's members
// right behind it). A prefetch never faults, wherever the lines end.
void fetch_lines(const json::Object& object, int lines)
{
    const auto at = reinterpret_cast<std::uintptr_t>(&object);
    for (int line = 0; line < lines; ++line)
        __builtin_prefetch(reinterpret_cast<const void*>(at + 64 * static_cast<unsigned>(line)));
}

// Each cue is a chain of pointers (the cue, its members, the block, its members) that the
// processor cannot guess ahead; loading the cues a few steps ahead hides most of the waiting.
constexpr std::size_t FETCH_CUE_AHEAD = 16;
constexpr std::size_t FETCH_BLOCK_AHEAD = 8;

template <typename Cues>
void fetch_ahead(const Cues& cues, std::size_t index, std::string_view group_key)
{
    if (index + FETCH_CUE_AHEAD < cues.size() && cues[index + FETCH_CUE_AHEAD].is_object())
        fetch_lines(cues[index + FETCH_CUE_AHEAD].as_object(), 5);
    if (index + FETCH_BLOCK_AHEAD < cues.size()) {
        const json::Value* block = cues[index + FETCH_BLOCK_AHEAD].find(group_key);
        if (block != nullptr && block->is_object())
            fetch_lines(block->as_object(), 6);
    }
}

// The change counts of the operations on the group of every selected cue; `note` sees each cue the apply
// would write into (index, the group member or nullptr when absent, whether the block is created,
// the touched keys). `Cues` is const when only counting.
template <typename Cues, typename Note>
ChangeCounts walk_cues(Cues& cues, std::string_view group_key,
                       const std::vector<Operation>& operations, bool create_missing_group,
                       const CueSelection& selection, Note&& note)
{
    using V = std::remove_reference_t<decltype(cues[0])>;
    using Obj = std::conditional_t<std::is_const_v<V>, const json::Object, json::Object>;
    ChangeCounts counts;
    std::vector<TouchedKey<V>> touched;
    touched.reserve(operations.size());
    const bool every_cue = selection.is_all();
    for (std::size_t index = 0; index < cues.size(); ++index) {
        fetch_ahead(cues, index, group_key);
        V& cue = cues[index];
        // A cue outside the selection is neither counted nor touched.
        if (!every_cue && !selection.selects(index, cue))
            continue;
        ++counts.selected;
        V* member = cue.find(group_key);  // nullptr as well when the cue is no object
        const bool create = cue.is_object() && (member == nullptr || member->is_null()) &&
                            create_missing_group;
        if (!create && (member == nullptr || !member->is_object())) {
            ++counts.skipped;
            continue;
        }
        const bool changes =
            create ? walk_block<V>(static_cast<Obj*>(nullptr), operations, touched,
                                   counts.type_changes)
                   : walk_block<V>(&member->as_object(), operations, touched, counts.type_changes);
        if (changes)
            ++counts.would_change;
        note(index, member, create, touched);
    }
    return counts;
}

// What the confirmed apply will write, found by the count before the question so that the apply
// itself looks nothing up: per cue that gets a value, the member slots to overwrite and the keys
// to add. The pointers stay valid while the document is not changed, and nothing changes it
// between the count and the apply (the question is modal; a reload ends the apply before it).
struct PlannedSet {
    json::Value* slot = nullptr;  // the member to overwrite; nullptr: the key is added
    std::uint32_t operation = 0;  // whose value goes there
};

struct PlannedBlock {
    std::size_t cue = 0;
    json::Value* member = nullptr;  // the group member; nullptr when absent (then created)
    bool create = false;
    std::size_t first_set = 0;  // its range in ChangePlan::sets
    std::size_t set_count = 0;
};

struct ChangePlan {
    const json::Array* cues = nullptr;  // the cue list it was made for, and its length
    std::size_t cue_count = 0;
    ChangeCounts counts;
    std::vector<PlannedBlock> blocks;
    std::vector<PlannedSet> sets;
};

ChangePlan plan_changes(json::Array& cues, std::string_view group_key,
                        const std::vector<Operation>& operations, bool create_missing_group,
                        const CueSelection& selection)
{
    ChangePlan plan;
    plan.cues = &cues;
    plan.cue_count = cues.size();
    plan.counts = walk_cues(
        cues, group_key, operations, create_missing_group, selection,
        [&](std::size_t cue, json::Value* member, bool create,
            const std::vector<TouchedKey<json::Value>>& touched) {
            PlannedBlock block{cue, member, create, plan.sets.size(), 0};
            for (const TouchedKey<json::Value>& entry : touched)
                if (entry.last_set != NO_OPERATION)
                    plan.sets.push_back({entry.original, static_cast<std::uint32_t>(entry.last_set)});
            block.set_count = plan.sets.size() - block.first_set;
            if (block.set_count > 0)
                plan.blocks.push_back(block);
        });
    return plan;
}

// The records of what carrying out the plan changes, read from the plan before it is carried out:
// per block it writes into, the created block as one record (its content: the values set), else
// one record per member whose value it changes ("params.intensity"), with the value found there
// and the operation's value.
ChangeRecords plan_records(const ChangePlan& plan, const json::Array& cues,
                           std::string_view group_key, const std::vector<Operation>& operations)
{
    ChangeRecords records;
    records.reserve(plan.sets.size());
    for (const PlannedBlock& planned : plan.blocks) {
        const std::string label = cue_label(cues[planned.cue], planned.cue);
        const std::span<const PlannedSet> sets(plan.sets.data() + planned.first_set,
                                               planned.set_count);
        if (planned.create) {
            json::Object block;
            block.reserve(sets.size());
            for (const PlannedSet& set : sets)
                block.set(operations[set.operation].key, operations[set.operation].value);
            records.push_back({planned.cue + 1, label, std::string(group_key),
                               ChangeKind::block_created,
                               planned.member != nullptr ? std::optional<json::Value>(json::Value())
                                                         : std::nullopt,
                               json::Value(std::move(block))});
            continue;
        }
        for (const PlannedSet& set : sets) {
            const json::Value& after = operations[set.operation].value;
            // A value written over its equal (a NaN over a NaN, a key set and set back) changes
            // nothing in the file, so it is no change.
            if (set.slot != nullptr && same_content(*set.slot, after))
                continue;
            std::optional<json::Value> before;
            if (set.slot != nullptr)
                before = *set.slot;
            const ChangeKind kind = change_kind(before, after);
            std::string where(group_key);
            where += '.';
            where += operations[set.operation].key;
            records.push_back({planned.cue + 1, label, std::move(where), kind, std::move(before),
                               after});
        }
    }
    return records;
}

// Carries out the plan, noting in `replaced` what each touched key held first (a created block
// first of all), and returns the number of blocks whose content changed. Existing members are
// overwritten in place before any key is added, since adding may move a block's members.
std::size_t carry_out(const ChangePlan& plan, json::Array& cues, std::string_view group_key,
                      const std::vector<Operation>& operations, std::vector<CueChange>& replaced)
{
    std::size_t records = plan.sets.size();
    for (const PlannedBlock& block : plan.blocks)
        records += block.create ? 1 : 0;
    replaced.reserve(replaced.size() + records);
    std::size_t changed = 0;
    for (const PlannedBlock& planned : plan.blocks) {
        json::Value* block = planned.member;
        if (planned.create) {
            replaced.push_back({planned.cue, true, {},
                                block != nullptr ? std::optional<json::Value>(json::Value())
                                                 : std::nullopt});
            if (block != nullptr)
                *block = json::Value::object();  // a null is replaced where it stands
            else
                block = &cues[planned.cue].as_object().set(group_key, json::Value::object());
        }
        const std::span<const PlannedSet> sets(plan.sets.data() + planned.first_set,
                                               planned.set_count);
        bool changes = false;
        bool adds = false;
        for (const PlannedSet& set : sets) {
            const Operation& operation = operations[set.operation];
            if (set.slot == nullptr) {
                replaced.push_back({planned.cue, false, operation.key, std::nullopt});
                changes = adds = true;
                continue;
            }
            changes = changes || !json::identical(*set.slot, operation.value);
            replaced.push_back({planned.cue, false, operation.key, *set.slot});
            *set.slot = operation.value;
        }
        if (adds) {
            json::Object& object = block->as_object();
            for (const PlannedSet& set : sets)
                if (set.slot == nullptr)
                    object.set(operations[set.operation].key, operations[set.operation].value);
        }
        if (changes)
            ++changed;
    }
    return changed;
}

}  // namespace

void report_unsaved(const SaveOutcome& saved, const std::string& show_path, const Lang& lang,
                    Interaction& ui)
{
    switch (saved.status) {
    case SaveOutcome::Status::saved:
    case SaveOutcome::Status::changed_on_disk:  // the user's own cancel
        return;
    case SaveOutcome::Status::reload:
        ui.reload_show();
        return;
    case SaveOutcome::Status::damaged:
        ui.error(lang.t("error"), lang.t("show_damaged", {{"path", show_path},
                                                          {"backup", path_text(*saved.backup)},
                                                          {"error", saved.detail}}));
        return;
    case SaveOutcome::Status::failed:
        ui.error(lang.t("error"), lang.t("save_failed", {{"error", saved.reason}}));
        return;
    case SaveOutcome::Status::refused:
        break;
    }
    switch (saved.refusal) {
    case SaveRefusal::hard_links:
        ui.error(lang.t("error"), lang.t("hard_links_need_backup", {{"path", show_path}}));
        return;
    case SaveRefusal::folder_not_writable:
        ui.error(lang.t("error"),
                 lang.t("folder_not_writable", {{"folder", path_text(saved.where)}}));
        return;
    case SaveRefusal::not_regular_file:
        ui.error(lang.t("error"), lang.t("not_regular_file", {{"path", show_path}}));
        return;
    case SaveRefusal::file_not_writable:
        ui.error(lang.t("error"), lang.t("show_not_writable", {{"path", show_path}}));
        return;
    case SaveRefusal::none:
    case SaveRefusal::vanished:
    case SaveRefusal::unreadable:
    case SaveRefusal::folder:
    case SaveRefusal::owner_not_kept:
        ui.error(lang.t("error"), lang.t("save_failed", {{"error", saved.reason}}));
        return;
    }
}

std::vector<Operation> get_selected_operations(std::span<const RowState> rows, bool validate,
                                               const Lang& lang)
{
    std::vector<Operation> operations;
    for (const RowState& row : rows) {
        if (!row.enabled)
            continue;
        std::string key(trim_space(row.key));
        std::string type_name(trim_space(row.type_name));
        json::Value value;
        try {
            value = parse_value(type_name, row.value_text);
            if (type_name == "float" && is_numeric_0_to_1(key)) {
                const double number = value.as_double();
                if (!(number >= 0.0 && number <= 1.0))  // NaN is never within
                    throw OperationError(lang.t("range_error", {{"key", key}}));
            }
        } catch (const ValueError& failure) {
            if (validate)
                throw OperationError(failure.what());
            value = json::Value(row.value_text);
        } catch (const OperationError&) {
            if (validate)
                throw;
            value = json::Value(row.value_text);
        }
        operations.push_back({std::move(key), std::move(type_name), std::move(value)});
    }
    return operations;
}

ChangeCounts preview_change_counts(const json::Array& cues, std::string_view group_key,
                                   const std::vector<Operation>& operations,
                                   bool create_missing_group, const CueSelection& selection)
{
    return walk_cues(cues, group_key, operations, create_missing_group, selection,
                     [](std::size_t, const json::Value*, bool,
                        const std::vector<TouchedKey<const json::Value>>&) {});
}

ChangedOnDiskChoice InteractionSaveQuestions::changed_on_disk(const fs::path& path)
{
    return ask_changed_on_disk(ui_, lang_, path);
}

void InteractionSaveQuestions::run_step(SaveStep step, const std::function<void()>& work)
{
    ui_.run_step(step == SaveStep::backup ? Interaction::Step::backup : Interaction::Step::writing,
                 work);
}

void InteractionSaveQuestions::ready_to_write()
{
    // A second start of the save writes the same document again.
    if (written_)
        return;
    written_ = true;
    if (before_write_)
        before_write_();
}

ChangedOnDiskChoice ask_changed_on_disk(Interaction& ui, const Lang& lang, const fs::path& path)
{
    return ui.ask_changed_on_disk(lang.t("changed_on_disk_title"),
                                  lang.t("changed_on_disk_text", {{"path", path_text(path)}}),
                                  lang.t("changed_on_disk_reload"),
                                  lang.t("changed_on_disk_overwrite"));
}

bool check_show_on_disk(LoadedShow& show, const Lang& lang, Interaction& ui)
{
    for (;;) {
        if (!show.snapshot.valid)
            return true;  // nothing was read to compare with
        std::string why;
        FileSnapshot current;
        switch (disk_state(show.path, show.snapshot, &why, &current)) {
        case DiskState::unchanged:
            // The same bytes: from now on, its present time stamps are the ones to compare.
            show.snapshot = current;
            return true;
        case DiskState::not_regular_file:
            ui.error(lang.t("error"), lang.t("not_regular_file", {{"path", path_text(show.path)}}));
            return false;
        case DiskState::unreadable:
            ui.error(lang.t("error"),
                     lang.t("save_failed", {{"error", "Could not read \"" + path_text(show.path) +
                                                          "\": " + why}}));
            return false;
        case DiskState::changed:
            break;
        }
        switch (ask_changed_on_disk(ui, lang, show.path)) {
        case ChangedOnDiskChoice::overwrite:
            // What is there now is what the user agreed to replace.
            show.snapshot = current;
            return true;
        case ChangedOnDiskChoice::cancel:
            return false;
        case ChangedOnDiskChoice::reload: {
            const FileSnapshot before = show.snapshot;
            ui.reload_show();
            // A reload that did not take (the file no longer loads) ends the apply; the user has
            // been told why. One that did is checked again, then counted and confirmed.
            if (show.snapshot.valid && show.snapshot.hash == before.hash &&
                show.snapshot.size == before.size && show.snapshot.mtime_ns == before.mtime_ns &&
                show.snapshot.inode == before.inode)
                return false;
            break;
        }
        }
    }
}

RowState row_as_picked(const FieldSpec& spec, std::string_view value_text,
                       std::span<const std::string> pattern_id_options)
{
    RowState row{true, std::string(spec.key), std::string(spec.type_name),
                 std::string(value_text)};
    switch (row_control(spec)) {
    case RowControl::slider:
        try {
            const double value = parse_value(spec.type_name, value_text).as_double();
            if (value >= 0.0 && value <= 1.0)
                row.value_text = slider_text(slider_step(value));
        } catch (const ValueError&) {
            // Kept as given: the operations' validation names the bad value.
        }
        break;
    case RowControl::toggle:
        try {
            row.value_text = parse_value("bool", value_text).as_bool() ? "true" : "false";
        } catch (const ValueError&) {
            // Kept as given, likewise.
        }
        break;
    case RowControl::choice: {
        const std::vector<std::string> choices = row_choices(spec, pattern_id_options);
        if (std::find(choices.begin(), choices.end(), value_text) == choices.end()) {
            std::string offered;
            for (const std::string& choice : choices)
                offered += (offered.empty() ? "" : ", ") + choice;
            throw OperationError(row.key + ": '" + row.value_text +
                                 "' is not one of the choices: " + offered);
        }
        break;
    }
    case RowControl::entry:
        break;
    }
    return row;
}

ApplyOutcome apply_changes(LoadedShow* show, std::span<const RowState> rows, int target_group,
                           bool make_backup_copy, bool create_missing_group, const Lang& lang,
                           Interaction& ui)
{
    return apply_changes(show, rows, target_group, make_backup_copy, create_missing_group,
                         CueSelection(), lang, ui);
}

ApplyOutcome apply_changes(LoadedShow* show, std::span<const RowState> rows, int target_group,
                           bool make_backup_copy, bool create_missing_group,
                           const CueSelection& selection, const Lang& lang, Interaction& ui)
{
    ApplyOutcome outcome;
    if (show == nullptr || show->cues == nullptr || show->cues->empty()) {
        ui.error(lang.t("error"), lang.t("no_file_loaded"));
        return outcome;
    }

    std::vector<Operation> operations;
    try {
        operations = get_selected_operations(rows, true, lang);
    } catch (const OperationError& failure) {
        ui.error(lang.t("error"), lang.t("invalid_value_error", {{"error", failure.what()}}));
        return outcome;
    }
    if (operations.empty()) {
        ui.error(lang.t("error"), lang.t("no_fields_selected"));
        return outcome;
    }
    // Writing the show unchanged is never what a selection was meant for.
    if (selection.finds_no_cue(show->cues)) {
        ui.error(lang.t("error"),
                 lang.t("selection_no_cue", {{"selection", selection.description()}}));
        return outcome;
    }

    // The show on disk first: a change by another program is settled before the counts, so after
    // a reload they are the reloaded show's and the user confirms once.
    if (!check_show_on_disk(*show, lang, ui))
        return outcome;

    const std::string_view key = group_key(target_group);
    ChangePlan plan =
        plan_changes(*show->cues, key, operations, create_missing_group, selection);
    const ChangeCounts counts = plan.counts;
    outcome.counts = counts;
    outcome.status = ApplyOutcome::Status::cancelled;
    const std::string show_path = path_text(show->path);
    // With part of the cues selected, the question says which and how many.
    const bool part = counts.selected < plan.cue_count;
    NamedValues question = {{"path", show_path},
                            {"group", target_group},
                            {"key", key},
                            {"fields", operations.size()},
                            {"cues", plan.cue_count},
                            {"changed", counts.would_change},
                            {"type_changes", counts.type_changes},
                            {"skipped", counts.skipped}};
    if (part) {
        question.emplace_back("selected", counts.selected);
        question.emplace_back("selection", selection.description());
    }
    const bool records = ui.wants_change_records();
    if (records)
        outcome.changes = plan_records(plan, *show->cues, key, operations);
    const bool confirmed = ui.confirm_apply(
        lang.t("confirm_title"), lang.t(part ? "confirm_text_selection" : "confirm_text", question),
        outcome.changes);
    if (!confirmed)
        return outcome;
    // From here on a refusal is a failure of the save (the user's own cancel included: nothing
    // was written).
    outcome.status = ApplyOutcome::Status::save_failed;

    // The values go into the document once the save's checks have passed (and the show, if it
    // changed meanwhile, is to be overwritten), right before the backup gets its name.
    InteractionSaveQuestions questions(ui, lang, [&] {
        // The plan's pointers belong to the cue list it was made for; should another list have
        // taken its place meanwhile, the values go into that one, planned afresh.
        json::Array& cues = *show->cues;
        if (plan.cues != &cues || plan.cue_count != cues.size()) {
            plan = plan_changes(cues, key, operations, create_missing_group, selection);
            if (records)
                outcome.changes = plan_records(plan, cues, key, operations);
        }
        outcome.changed = carry_out(plan, cues, key, operations, outcome.replaced);
        outcome.skipped = plan.counts.skipped;
        ui.document_changed(outcome.replaced);
    });
    // Saved even when nothing changed. The backup comes first; if it fails, the show file is
    // not touched.
    SavePlan save;
    save.path = show->path;
    if (show->snapshot.valid) {
        save.expect = SavePlan::Expect::snapshot;
        save.expected = show->snapshot;
    }
    save.backup = make_backup_copy;
    // The save's one time: the backup's name holds it and the undo's question names it.
    outcome.saved_at = ui.now();
    if (make_backup_copy)
        save.backup_time = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(outcome.saved_at.toMSecsSinceEpoch()));
    save.content = SaveContent::document(show->document, json::Form::compact);
    const SaveOutcome saved = save_show(save, questions);

    for (const fs::path& backup : saved.earlier_backups)
        ui.log(lang.t("log_backup_created", {{"path", path_text(backup)}}));
    if (saved.backup) {
        outcome.backup = saved.backup;
        ui.log(lang.t("log_backup_created", {{"path", path_text(*saved.backup)}}));
    }
    if (!saved.saved()) {
        report_unsaved(saved, show_path, lang, ui);
        return outcome;
    }
    show->snapshot = saved.written;

    if (part)
        ui.log(lang.t("log_saved_selection", {{"path", show_path},
                                              {"selection", selection.description()},
                                              {"selected", plan.counts.selected},
                                              {"cues", plan.cue_count},
                                              {"changed", outcome.changed},
                                              {"skipped", outcome.skipped}}));
    else
        ui.log(lang.t("log_saved", {{"path", show_path},
                                    {"changed", outcome.changed},
                                    {"skipped", outcome.skipped}}));
    ui.refresh_preview();
    ui.information(lang.t("done_title"), lang.t("done_text", {{"changed", outcome.changed},
                                                               {"skipped", outcome.skipped}}));
    outcome.status = ApplyOutcome::Status::saved;
    return outcome;
}

json::Value cue_before(const json::Value& cue, std::string_view group_key,
                       std::span<const CueChange> changes)
{
    json::Value before = cue;
    json::Value* block = before.find(group_key);
    if (block == nullptr || !block->is_object())
        return before;
    for (const CueChange& change : changes) {
        if (change.block_created) {
            if (change.old_value.has_value())
                *block = json::Value();  // a null, kept in its place
            else
                before.as_object().remove(group_key);
            return before;
        }
    }
    for (const CueChange& change : changes) {
        if (change.old_value.has_value())
            block->as_object().set(change.key, *change.old_value);
        else
            block->as_object().remove(change.key);
    }
    return before;
}

}  // namespace velkin::blockstamp
