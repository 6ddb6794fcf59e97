// SPDX-License-Identifier: MIT
#include "undo.h"

#include "cues/groups.h"
#include "showfile/show_file.h"

#include <exception>
#include <functional>
#include <utility>

namespace velkin::blockstamp {

namespace {

namespace fs = std::filesystem;

std::string path_text(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Trades the object's member under `key` with `held`: both present, their values change places
// (the member keeps its place); one side absent, the value moves over (an added member goes
// last, which is where the apply put it).
void swap_member(json::Object& object, std::string_view key, std::optional<json::Value>& held)
{
    json::Value* member = object.find(key);
    if (member != nullptr && held.has_value()) {
        std::swap(*member, *held);
    } else if (member != nullptr) {
        held = std::move(*member);
        object.remove(key);
    } else if (held.has_value()) {
        object.set(key, std::move(*held));
        held.reset();
    }
}

}  // namespace

RecordedValues::RecordedValues(std::string_view group_key, const std::vector<CueChange>& replaced)
    : group_key_(group_key)
{
    entries_.reserve(replaced.size());
    std::size_t created_cue = static_cast<std::size_t>(-1);
    for (const CueChange& change : replaced) {
        if (change.block_created) {
            created_cue = change.cue;
            entries_.push_back({change.cue, {}, change.old_value});
        } else if (change.cue != created_cue) {
            // A created block's own members go with it.
            entries_.push_back({change.cue, change.key, change.old_value});
        }
    }
}

void RecordedValues::swap(json::Array& cues)
{
    for (Entry& entry : entries_) {
        if (entry.cue >= cues.size() || !cues[entry.cue].is_object())
            continue;
        json::Object& cue = cues[entry.cue].as_object();
        if (entry.key.empty()) {
            swap_member(cue, group_key_, entry.held);
            continue;
        }
        json::Value* block = cue.find(group_key_);
        if (block != nullptr && block->is_object())
            swap_member(block->as_object(), entry.key, entry.held);
    }
}

std::optional<LastApply> last_apply_of(const LoadedShow& show, const ApplyOutcome& outcome,
                                       int target_group, const FileSnapshot& before,
                                       const QDateTime& time)
{
    if (outcome.status != ApplyOutcome::Status::saved)
        return std::nullopt;
    LastApply last;
    last.path = show.path;
    last.time = time;
    last.written = show.snapshot;
    last.before = before;
    last.backup = outcome.backup;
    last.values = RecordedValues(group_key(target_group), outcome.replaced);
    return last;
}

std::string apply_time_text(const QDateTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss")).toStdString();
}

UndoOutcome undo_last_apply(LoadedShow& show, LastApply& last, const Lang& lang, Interaction& ui)
{
    UndoOutcome outcome;
    const std::string show_path = path_text(last.path);
    NamedValues question = {{"path", show_path}, {"time", apply_time_text(last.time)}};
    if (last.backup)
        question.emplace_back("backup", path_text(*last.backup));
    if (!ui.ask_yes_no(lang.t("undo_title"),
                       lang.t(last.backup ? "undo_text" : "undo_text_no_backup", question)))
        return outcome;
    outcome.status = UndoOutcome::Status::failed;

    // With a backup, its bytes go back as they are.
    std::string bytes;
    FileSnapshot read;  // hashed while it is read
    if (last.backup) {
        std::string why;
        ui.run_step(Interaction::Step::backup, [&] {
            try {
                bytes = read_file_bytes(*last.backup, &read);
            } catch (const std::exception& failure) {
                why = failure.what();
            }
        });
        if (!why.empty()) {
            ui.error(lang.t("error"), lang.t("undo_backup_unreadable",
                                             {{"backup", path_text(*last.backup)},
                                              {"error", why}}));
            return outcome;
        }
    }

    // Without one, the document with the recorded values put back, as the apply wrote it; they
    // go in once every check has passed, and come out again should the save then fail.
    bool put_back = false;
    json::Array* cues = show.cues;
    std::function<void()> put_back_values;
    if (!last.backup)
        put_back_values = [&] {
            last.values.swap(*cues);
            put_back = true;
        };
    InteractionSaveQuestions questions(ui, lang, std::move(put_back_values));
    SavePlan save;
    save.path = last.path;
    save.expect = SavePlan::Expect::snapshot;
    save.expected = last.written;
    save.backup = true;
    save.backup_time = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(ui.now().toMSecsSinceEpoch()));
    save.content = last.backup ? SaveContent::bytes(bytes)
                               : SaveContent::document(show.document, json::Form::compact);
    const SaveOutcome saved = save_show(save, questions);

    for (const fs::path& backup : saved.earlier_backups)
        ui.log(lang.t("log_backup_created", {{"path", path_text(backup)}}));
    if (saved.backup) {
        outcome.backup = saved.backup;
        ui.log(lang.t("log_backup_created", {{"path", path_text(*saved.backup)}}));
    }
    if (!saved.saved()) {
        if (put_back)
            last.values.swap(*cues);  // the document stays the show as it is on disk
        if (saved.status == SaveOutcome::Status::reload)
            outcome.status = UndoOutcome::Status::reloaded;
        report_unsaved(saved, show_path, lang, ui);
        return outcome;
    }

    show.snapshot = saved.written;
    if (last.backup) {
        // The document was read from these very bytes before the apply: the recorded values
        // make it that show again. Otherwise only reading them tells what it is.
        if (last.before.valid && last.before.size == read.size && last.before.hash == read.hash)
            last.values.swap(*cues);
        else
            outcome.needs_reload = true;
    }
    outcome.status = UndoOutcome::Status::undone;
    ui.log(lang.t("log_undone", {{"path", show_path}, {"time", apply_time_text(last.time)}}));
    if (outcome.needs_reload)
        ui.reload_show();  // which shows it
    else
        ui.refresh_preview();
    return outcome;
}

}  // namespace velkin::blockstamp
