// SPDX-License-Identifier: MIT
#include "operations.h"

#include "cue_selection.h"
#include "fields.h"
#include "groups.h"
#include "qt_paths.h"
#include "settings.h"
#include "show_file.h"
#include "user_text.h"

#include "io_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>

namespace velkin::blockstamp {

namespace {

namespace fs = std::filesystem;

// Gives up on finding a free backup name after this many numbered tries.
constexpr int MAX_BACKUP_NAME_TRIES = 10000;

std::string path_text(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void append_padded(std::string& out, int number, std::size_t width)
{
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < width)
        out.append(width - length, '0');
    out.append(digits, end);
}

// "%Y%m%d-%H%M%S", built by hand so no locale can touch the digits.
std::string time_stamp(const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    std::string stamp;
    append_padded(stamp, date.year(), 4);
    append_padded(stamp, date.month(), 2);
    append_padded(stamp, date.day(), 2);
    stamp += '-';
    append_padded(stamp, time.hour(), 2);
    append_padded(stamp, time.minute(), 2);
    append_padded(stamp, time.second(), 2);
    return stamp;
}

// Anything at the path counts, a dangling link included.
bool name_taken(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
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

[[noreturn]] void fail_backup(const fs::path& target, const QString& reason)
{
    throw FileError("Cannot write backup file " + path_text(target) + ": " + reason.toStdString());
}

std::string system_reason()
{
    return std::strerror(errno);
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports failure (a late write error can surface here).
    bool close()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Copied per kernel call; also the step at which a test can stop the copy halfway.
constexpr std::size_t COPY_CHUNK = 1024 * 1024;

// The rest of `from` (from its current offset) into `to`, through user space.
bool copy_by_reading(int from, int to)
{
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = EIO;
                return false;
            }
            done += w;
        }
        io_step("backup_copying");
    }
}

// Copies by the kernel (which may share the blocks); falls back to reading and writing where the
// file systems cannot (different ones, or no support).
bool copy_contents(int from, int to)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, COPY_CHUNK, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                      errno == EOPNOTSUPP || errno == EBADF))
            return copy_by_reading(from, to);  // offsets have moved past what was copied
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        io_step("backup_copying");
    }
}

// Gives the finished copy the name without ever replacing a file there. False with EEXIST when
// the name is taken.
bool name_without_replacing(const fs::path& temp, const fs::path& target)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // File systems without the flag: a new link fails on a taken name as well.
    if (::link(temp.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(temp.c_str());
    return true;
}

}  // namespace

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

fs::path backup_path_for(const fs::path& show_path, const QDateTime& now)
{
    fs::path base = show_path;
    base += ".bak." + time_stamp(now);
    if (!name_taken(base))
        return base;
    fs::path candidate;
    for (int n = 2; n <= MAX_BACKUP_NAME_TRIES; ++n) {
        candidate = base;
        char suffix[16] = {'-'};
        const auto [end, ec] = std::to_chars(suffix + 1, suffix + sizeof suffix, n);
        candidate += std::string_view(suffix, static_cast<std::size_t>(end - suffix));
        if (!name_taken(candidate))
            return candidate;
    }
    return candidate;  // every name taken: creating it fails and reports why
}

fs::path make_backup(const fs::path& show_path, const QDateTime& now)
{
    Descriptor source(::open(show_path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat show_stat {};
    if (source.get() < 0 || ::fstat(source.get(), &show_stat) != 0)
        throw FileError("Could not read \"" + path_text(show_path) + "\": " + system_reason());

    // A hidden name that no backup name can match, so a copy cut off by a killed process is
    // never taken for a backup.
    const fs::path folder = output_folder(show_path);
    std::string temp_leaf = ".";
    temp_leaf += path_text(show_path.filename());
    temp_leaf += ".partial-XXXXXX";
    std::string temp_name = (folder / temp_leaf).string();
    Descriptor copy(::mkostemp(temp_name.data(), O_CLOEXEC));
    if (copy.get() < 0) {
        const QString reason = QString::fromLocal8Bit(system_reason());
        fail_backup(backup_path_for(show_path, now), reason);
    }
    const fs::path temp(temp_name);
    io_step("backup_temp_created");
    // The reason first: choosing a name looks at the folder and changes errno.
    const auto give_up = [&](const fs::path* target) {
        const QString reason = QString::fromLocal8Bit(system_reason());
        ::unlink(temp.c_str());
        fail_backup(target != nullptr ? *target : backup_path_for(show_path, now), reason);
    };
    // The copy is no more readable than the show itself.
    if (::fchmod(copy.get(), show_stat.st_mode & 0777) != 0 ||
        !copy_contents(source.get(), copy.get()) || ::fsync(copy.get()) != 0 || !copy.close())
        give_up(nullptr);
    io_step("backup_synced");

    // Another program may take the chosen name meanwhile; then choose again.
    constexpr int ATTEMPTS = 5;
    fs::path target;
    for (int attempt = 1;; ++attempt) {
        target = backup_path_for(show_path, now);
        if (name_without_replacing(temp, target))
            break;
        if (errno != EEXIST || attempt == ATTEMPTS)
            give_up(&target);
    }
    // The new name itself is durable only once the folder is flushed.
    Descriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() >= 0)
        ::fsync(folder_fd.get());
    io_step("backup_done");
    return target;
}

bool ready_to_save(const LoadedShow& show, bool make_backup_copy, const Lang& lang,
                   Interaction& ui)
{
    const std::string show_path = path_text(show.path);
    std::string why;
    const DiskState state =
        show.snapshot.valid ? disk_state(show.path, show.snapshot, &why) : DiskState::unchanged;
    if (state == DiskState::unreadable) {
        ui.error(lang.t("error"),
                 lang.t("save_failed",
                        {{"error", "Could not read \"" + show_path + "\": " + why}}));
        return false;
    }
    const bool in_place = link_count(show.path) > 1;
    if (in_place && !make_backup_copy) {
        ui.error(lang.t("error"), lang.t("hard_links_need_backup", {{"path", show_path}}));
        return false;
    }
    // The backup and an atomic save both create files beside the show.
    if ((make_backup_copy || !in_place) && !folder_writable(show.path)) {
        ui.error(lang.t("error"),
                 lang.t("folder_not_writable", {{"folder", path_text(output_folder(show.path))}}));
        return false;
    }
    if (state == DiskState::changed) {
        switch (ui.ask_changed_on_disk(lang.t("changed_on_disk_title"),
                                       lang.t("changed_on_disk_text", {{"path", show_path}}),
                                       lang.t("changed_on_disk_reload"),
                                       lang.t("changed_on_disk_overwrite"))) {
        case ChangedOnDiskChoice::overwrite:
            break;
        case ChangedOnDiskChoice::reload:
            ui.reload_show();
            return false;
        case ChangedOnDiskChoice::cancel:
            return false;
        }
    }
    return true;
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
    const bool confirmed = ui.ask_yes_no(
        lang.t("confirm_title"), lang.t(part ? "confirm_text_selection" : "confirm_text", question));
    if (!confirmed)
        return outcome;
    // From here on a refusal is a failure of the save (the user's own cancel included: nothing
    // was written).
    outcome.status = ApplyOutcome::Status::save_failed;
    if (!ready_to_save(*show, make_backup_copy, lang, ui))
        return outcome;

    // The plan's pointers belong to the cue list it was made for; should another list have
    // taken its place meanwhile, the values go into that one, planned afresh.
    json::Array& cues = *show->cues;
    if (plan.cues != &cues || plan.cue_count != cues.size())
        plan = plan_changes(cues, key, operations, create_missing_group, selection);
    const std::size_t changed = carry_out(plan, cues, key, operations, outcome.replaced);
    const std::size_t skipped = plan.counts.skipped;
    ui.document_changed(outcome.replaced);
    outcome.changed = changed;
    outcome.skipped = skipped;
    outcome.status = ApplyOutcome::Status::save_failed;

    // Saved even when nothing changed. The backup comes first; if it fails, the show file is
    // not touched.
    try {
        if (make_backup_copy) {
            const QDateTime now = ui.now();
            fs::path backup;
            ui.run_step(Interaction::Step::backup,
                        [&] { backup = make_backup(show->path, now); });
            outcome.backup = backup;
            ui.log(lang.t("log_backup_created", {{"path", path_text(backup)}}));
        }
        // Several names for one file: overwrite it, so every name sees the new show (its backup
        // is complete by now); an atomic replacement would leave the other names on the old one.
        ui.run_step(Interaction::Step::writing, [&] {
            show->snapshot = link_count(show->path) > 1
                                 ? write_json_in_place(show->path, show->document)
                                 : write_json(show->path, show->document);
        });
    } catch (const std::exception& failure) {
        ui.error(lang.t("error"), lang.t("save_failed", {{"error", failure.what()}}));
        return outcome;
    }

    if (part)
        ui.log(lang.t("log_saved_selection", {{"path", show_path},
                                              {"selection", selection.description()},
                                              {"selected", plan.counts.selected},
                                              {"cues", cues.size()},
                                              {"changed", changed},
                                              {"skipped", skipped}}));
    else
        ui.log(lang.t("log_saved",
                      {{"path", show_path}, {"changed", changed}, {"skipped", skipped}}));
    ui.refresh_preview();
    ui.information(lang.t("done_title"),
                   lang.t("done_text", {{"changed", changed}, {"skipped", skipped}}));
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
