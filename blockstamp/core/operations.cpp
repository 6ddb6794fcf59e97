// SPDX-License-Identifier: MIT
#include "operations.h"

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
#include <cstring>
#include <optional>
#include <system_error>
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

// Whether applying the operations in order would change the block's content; reads only. It
// follows the apply step by step (a later operation on the same key sees what an earlier one
// set), so the count it gives is the count the apply reports.
// `staged` is scratch space, reused from block to block.
bool block_would_change(const json::Object& block, const std::vector<Operation>& operations,
                        std::vector<std::pair<std::string_view, const json::Value*>>& staged)
{
    // What the apply would have set so far, one entry per key.
    staged.clear();
    for (const Operation& operation : operations) {
        auto entry = staged.begin();
        while (entry != staged.end() && entry->first != operation.key)
            ++entry;
        const json::Value* current =
            entry != staged.end() ? entry->second : block.find(operation.key);
        if (!needs_set(current, operation.value))
            continue;
        if (entry != staged.end())
            entry->second = &operation.value;
        else
            staged.emplace_back(operation.key, &operation.value);
    }
    for (const auto& [key, value] : staged) {
        const json::Value* before = block.find(key);
        if (before == nullptr || !json::identical(*before, *value))
            return true;
    }
    return false;
}

// Sets each operation's value where the block lacks the key or holds a different value, noting
// in `replaced` what each touched key held first, and tells whether the block's content changed.
// Only the operations' keys can change, and an existing member keeps its place, so comparing the
// touched members with what they held is exact.
bool apply_to_block(json::Object& block, const std::vector<Operation>& operations,
                    std::size_t cue, std::vector<CueChange>& replaced)
{
    const std::size_t first = replaced.size();
    for (const Operation& operation : operations) {
        json::Value* old_value = block.find(operation.key);
        if (!needs_set(old_value, operation.value))
            continue;
        const bool seen = std::any_of(replaced.begin() + static_cast<std::ptrdiff_t>(first),
                                      replaced.end(),
                                      [&](const CueChange& c) { return c.key == operation.key; });
        if (!seen)
            replaced.push_back({cue, false, operation.key,
                                old_value != nullptr ? std::optional<json::Value>(*old_value)
                                                     : std::nullopt});
        block.set(operation.key, operation.value);
    }
    for (std::size_t i = first; i < replaced.size(); ++i) {
        const json::Value* now = block.find(replaced[i].key);
        if (!replaced[i].old_value.has_value() || now == nullptr ||
            !json::identical(*replaced[i].old_value, *now))
            return true;
    }
    return false;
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
                                   bool create_missing_group)
{
    const json::Object empty_block;
    ChangeCounts counts;
    std::vector<std::pair<std::string_view, const json::Value*>> staged;
    staged.reserve(operations.size());
    for (const json::Value& cue : cues) {
        const json::Value* member = cue.find(group_key);
        const json::Object* block = nullptr;
        if (!cue.is_object())
            block = nullptr;  // cannot take a block; skipped as the apply skips it
        else if ((member == nullptr || member->is_null()) && create_missing_group)
            block = &empty_block;
        else if (member != nullptr && member->is_object())
            block = &member->as_object();
        if (block == nullptr) {
            ++counts.skipped;
            continue;
        }
        for (const Operation& operation : operations) {
            const json::Value* old_value = block->find(operation.key);
            if (old_value != nullptr && value_kind(*old_value) != value_kind(operation.value))
                ++counts.type_changes;
        }
        if (block_would_change(*block, operations, staged))
            ++counts.would_change;
    }
    return counts;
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

    const std::string_view key = group_key(target_group);
    json::Array& cues = *show->cues;
    const ChangeCounts counts = preview_change_counts(cues, key, operations, create_missing_group);
    outcome.counts = counts;
    outcome.status = ApplyOutcome::Status::cancelled;
    const std::string show_path = path_text(show->path);
    const bool confirmed = ui.ask_yes_no(lang.t("confirm_title"),
                                         lang.t("confirm_text",
                                                {{"path", show_path},
                                                 {"group", target_group},
                                                 {"key", key},
                                                 {"fields", operations.size()},
                                                 {"cues", cues.size()},
                                                 {"changed", counts.would_change},
                                                 {"type_changes", counts.type_changes},
                                                 {"skipped", counts.skipped}}));
    if (!confirmed)
        return outcome;
    // From here on a refusal is a failure of the save (the user's own cancel included: nothing
    // was written).
    outcome.status = ApplyOutcome::Status::save_failed;
    if (!ready_to_save(*show, make_backup_copy, lang, ui))
        return outcome;

    std::size_t changed = 0;
    std::size_t skipped = 0;
    for (std::size_t index = 0; index < cues.size(); ++index) {
        json::Value& cue = cues[index];
        json::Value* block = cue.find(key);
        if (cue.is_object() && (block == nullptr || block->is_null()) && create_missing_group) {
            outcome.replaced.push_back({index, true, {},
                                        block != nullptr ? std::optional<json::Value>(json::Value())
                                                         : std::nullopt});
            block = &cue.as_object().set(key, json::Value::object());  // a null stays in place
        }
        if (block == nullptr || !block->is_object()) {
            ++skipped;
            continue;
        }
        if (apply_to_block(block->as_object(), operations, index, outcome.replaced))
            ++changed;
    }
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

    ui.log(lang.t("log_saved", {{"path", show_path}, {"changed", changed}, {"skipped", skipped}}));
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
