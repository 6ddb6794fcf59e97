// SPDX-License-Identifier: MIT
// The undo of an apply against files in a temporary folder: the exact bytes it puts back with and
// without the apply's backup, the backup of what it replaces, another program's change, and the
// names of backup files.
#include "undo.h"

#include "cue_list.h"
#include "fields.h"
#include "json/json.h"
#include "showfile/io_steps.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velkin::ChangedOnDiskChoice;
using velkin::blockstamp::ApplyOutcome;
using velkin::blockstamp::Interaction;
using velkin::blockstamp::LastApply;
using velkin::blockstamp::Lang;
using velkin::blockstamp::LoadedShow;
using velkin::blockstamp::RowState;
using velkin::blockstamp::UndoOutcome;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

const QDateTime APPLY_CLOCK(QDate(2026, 3, 14), QTime(15, 9, 26));
const QDateTime UNDO_CLOCK(QDate(2026, 3, 14), QTime(15, 12, 5));
constexpr const char* APPLY_STAMP = ".bak.20260314-150926";
constexpr const char* UNDO_STAMP = ".bak.20260314-151205";

Lang test_lang()
{
    Lang lang;
    lang.code = "en";
    lang.data = {
        {"error", "Error"},
        {"confirm_title", "Confirm"},
        {"confirm_text", "{changed}"},
        {"log_backup_created", "backup {path}"},
        {"log_saved", "saved"},
        {"save_failed", "save failed: {error}"},
        {"changed_on_disk_text", "changed {path}"},
        {"undo_title", "Undo"},
        {"undo_text", "undo {path} of {time} from {backup}"},
        {"undo_text_no_backup", "undo {path} of {time} without backup"},
        {"undo_backup_unreadable", "unreadable {backup}: {error}"},
        {"log_undone", "undone {path} of {time}"},
    };
    return lang;
}

class FakeInteraction final : public Interaction {
public:
    std::deque<bool> answers;                      // empty: no
    std::deque<ChangedOnDiskChoice> disk_answers;  // empty: cancel
    QDateTime clock = APPLY_CLOCK;
    std::vector<std::string> calls;  // "kind: text"

    void error(const std::string&, const std::string& text) override
    {
        calls.push_back("error: " + text);
    }
    bool ask_yes_no(const std::string&, const std::string& text) override
    {
        calls.push_back("question: " + text);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string& text,
                                            const std::string&, const std::string&) override
    {
        calls.push_back("changed_on_disk: " + text);
        if (disk_answers.empty())
            return ChangedOnDiskChoice::cancel;
        const ChangedOnDiskChoice answer = disk_answers.front();
        disk_answers.pop_front();
        return answer;
    }
    void reload_show() override { calls.push_back("reload: "); }
    void information(const std::string&, const std::string&) override {}
    void log(const std::string& text) override { calls.push_back("log: " + text); }
    void refresh_preview() override { calls.push_back("refresh: "); }
    QDateTime now() override { return clock; }
};

RowState row(std::string_view key, std::string value_text)
{
    for (const auto& field : velkin::blockstamp::COMMON_FIELDS)
        if (field.key == key)
            return {true, std::string(key), std::string(field.type_name), std::move(value_text)};
    return {true, std::string(key), "string", std::move(value_text)};
}

std::vector<fs::path> files_in(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// A show loaded as the window loads it, an apply on it, and its undo.
class UndoTest : public ::testing::Test {
protected:
    void load(const std::string& text)
    {
        for (const fs::path& left : files_in(dir.path()))
            fs::remove(dir.path() / left);
        path = dir.file("club.json");
        write_bytes(path, text);
        show = LoadedShow();
        show.path = path;
        velkin::LoadedJson loaded = velkin::read_json_with_snapshot(path);
        show.document = std::move(loaded.document);
        show.snapshot = loaded.snapshot;
        const auto found = velkin::blockstamp::find_cue_list(show.document);
        ASSERT_TRUE(found.has_value());
        show.cues = found->cues;
        show.cue_path = found->cue_path;
        ui = FakeInteraction();
    }

    // Applies and keeps what the window keeps for the undo.
    void apply(const std::vector<RowState>& rows, int group, bool backup, bool create_missing)
    {
        ui.answers = {true};
        ui.clock = APPLY_CLOCK;
        const velkin::FileSnapshot before = show.snapshot;
        const ApplyOutcome outcome =
            velkin::blockstamp::apply_changes(&show, rows, group, backup, create_missing, lang, ui);
        ASSERT_EQ(outcome.status, ApplyOutcome::Status::saved);
        last = velkin::blockstamp::last_apply_of(show, outcome, group, before, ui.now());
        ASSERT_TRUE(last.has_value());
        applied = read_bytes(path);
        ui.calls.clear();
    }

    UndoOutcome undo(bool yes = true)
    {
        ui.answers = {yes};
        ui.clock = UNDO_CLOCK;
        return velkin::blockstamp::undo_last_apply(show, *last, lang, ui);
    }

    std::string document_text() const { return velkin::json::to_compact(show.document); }

    TempDir dir;
    fs::path path;
    LoadedShow show;
    Lang lang = test_lang();
    FakeInteraction ui;
    std::optional<LastApply> last;
    std::string applied;
};

struct UndoCase {
    const char* name;
    std::string original;
    std::vector<RowState> rows;
    int group = 1;
    bool create_missing = false;
};

// The kinds of change an apply makes, each on a file whose layout a rewrite would not keep.
const std::vector<UndoCase>& undo_cases()
{
    static const std::vector<UndoCase> cases = {
        {"a changed member keeps its place",
         "{\"cues\": [{\"params\": {\"speed\": 0.1, \"shape\": \"RADIAL\"}}]}\n",
         {row("speed", "0.2")}},
        {"added members go again",
         "{\"cues\":[{\"params\":{\"speed\":0.1}},{\"params\":{}}]}",
         {row("brightness", "0.8"), row("shape", "RANDOM")}},
        {"type changes: a number for a truth value, a quoted number",
         "{\"cues\":[{\"params\":{\"blackout\":0,\"speed\":\"0.5\"}}]}",
         {row("blackout", "true"), row("speed", "0.5")}},
        {"created blocks: absent and null",
         "{\"cues\":[{\"name\":\"A\"},{\"params\":null,\"name\":\"B\"},{\"params\":{}}]}",
         {row("speed", "0.3")},
         1,
         true},
        {"1 stays for 1.0, NaN goes back",
         "{\"cues\":[{\"secondaryParams\":{\"brightness\":1,\"speed\":NaN}}]}",
         {row("brightness", "1.0"), row("speed", "0.5")},
         2},
        {"cue list under show, indented with CRLF",
         "{\r\n  \"show\": {\r\n    \"patternCue\": [\r\n      {\r\n        \"params\": {\r\n"
         "          \"speed\": 0.25e0\r\n        }\r\n      }\r\n    ]\r\n  }\r\n}\r\n",
         {row("speed", "0.4")}},
    };
    return cases;
}

// With the apply's backup, the show gets its own bytes back, whatever their layout; what the
// undo replaced is a whole backup of its own, so the undo can be undone from it.
TEST_F(UndoTest, WithTheApplysBackupTheShowGetsItsOwnBytesBack)
{
    for (const UndoCase& c : undo_cases()) {
        SCOPED_TRACE(c.name);
        load(c.original);
        const std::string loaded = document_text();
        apply(c.rows, c.group, true, c.create_missing);
        ASSERT_NE(applied, c.original);

        const UndoOutcome outcome = undo();
        ASSERT_EQ(outcome.status, UndoOutcome::Status::undone);
        EXPECT_EQ(read_bytes(path), c.original);
        EXPECT_EQ(read_bytes(path.string() + UNDO_STAMP), applied);
        EXPECT_EQ(outcome.backup, fs::path(path.string() + UNDO_STAMP));
        // The document is the restored show, put back without reading it again.
        EXPECT_FALSE(outcome.needs_reload);
        EXPECT_EQ(document_text(), loaded);
        const std::string show_text = path.string();
        EXPECT_EQ(ui.calls,
                  (std::vector<std::string>{
                      "question: undo " + show_text + " of 15:09:26 from " + show_text +
                          APPLY_STAMP,
                      "log: backup " + show_text + UNDO_STAMP,
                      "log: undone " + show_text + " of 15:09:26", "refresh: "}));
        // What it wrote is what the window now expects on disk.
        EXPECT_EQ(velkin::disk_state(path, show.snapshot), velkin::DiskState::unchanged);
    }
}

// Without a backup, the document with the recorded values put back, in the apply's compact form:
// the original bytes when the show was compact already, else its compact form.
TEST_F(UndoTest, WithoutABackupTheRecordedValuesGoBackInTheApplysForm)
{
    for (const UndoCase& c : undo_cases()) {
        SCOPED_TRACE(c.name);
        load(c.original);
        const std::string compact = document_text();
        apply(c.rows, c.group, false, c.create_missing);
        ASSERT_TRUE(files_in(dir.path()) == std::vector<fs::path>{"club.json"});

        const UndoOutcome outcome = undo();
        ASSERT_EQ(outcome.status, UndoOutcome::Status::undone);
        EXPECT_EQ(read_bytes(path), compact);
        EXPECT_EQ(read_bytes(path.string() + UNDO_STAMP), applied);
        EXPECT_EQ(document_text(), compact);
        EXPECT_EQ(ui.calls.front(),
                  "question: undo " + path.string() + " of 15:09:26 without backup");
    }
}

TEST_F(UndoTest, ADeclinedQuestionOrAnUnreadableBackupWritesNothing)
{
    load(undo_cases()[1].original);
    apply(undo_cases()[1].rows, 1, true, false);
    const std::string applied_document = document_text();

    EXPECT_EQ(undo(false).status, UndoOutcome::Status::cancelled);
    fs::remove(path.string() + APPLY_STAMP);
    EXPECT_EQ(undo().status, UndoOutcome::Status::failed);
    ASSERT_EQ(ui.calls.size(), 3u);
    EXPECT_EQ(ui.calls[2].rfind("error: unreadable " + path.string() + APPLY_STAMP + ": ", 0), 0u)
        << ui.calls[2];

    EXPECT_EQ(read_bytes(path), applied);
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"club.json"});
    EXPECT_EQ(document_text(), applied_document);
}

// Another program saved the show after the apply: the undo asks; cancel keeps that program's
// bytes (and the document as the apply left it), overwrite backs them up and restores.
TEST_F(UndoTest, AnotherProgramsLaterChangeIsAskedAboutAndKeptOnCancel)
{
    const std::string theirs = "{\"cues\":[{\"params\":{\"speed\":0.9}}]}";
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup);
        load(undo_cases()[0].original);
        const std::string compact = document_text();
        apply(undo_cases()[0].rows, 1, backup, false);
        const std::string applied_document = document_text();
        write_bytes(path, theirs);

        ui.disk_answers = {ChangedOnDiskChoice::cancel};
        EXPECT_EQ(undo().status, UndoOutcome::Status::failed);
        EXPECT_EQ(ui.calls.back(), "changed_on_disk: changed " + path.string());
        EXPECT_EQ(read_bytes(path), theirs);
        EXPECT_EQ(files_in(dir.path()).size(), backup ? 2u : 1u);
        EXPECT_EQ(document_text(), applied_document);

        ui.calls.clear();
        ui.disk_answers = {ChangedOnDiskChoice::overwrite};
        EXPECT_EQ(undo().status, UndoOutcome::Status::undone);
        EXPECT_EQ(read_bytes(path), backup ? undo_cases()[0].original : compact);
        EXPECT_EQ(read_bytes(path.string() + UNDO_STAMP), theirs);
    }
}

// A write that fails once the values are back in the document takes them out again: the
// document stays the show on disk, and the undo can be tried again.
TEST_F(UndoTest, AFailedWriteLeavesTheDocumentAsTheApplyLeftIt)
{
    load(undo_cases()[3].original);
    const std::string loaded = document_text();
    apply(undo_cases()[3].rows, 1, false, true);
    const std::string applied_document = document_text();

    velkin::set_io_fault_hook(
        [](std::string_view point) { return point == "save_writing" ? ENOSPC : 0; });
    const UndoOutcome failed = undo();
    velkin::set_io_fault_hook(nullptr);
    EXPECT_EQ(failed.status, UndoOutcome::Status::failed);
    EXPECT_EQ(ui.calls.back().rfind("error: save failed: ", 0), 0u) << ui.calls.back();
    EXPECT_EQ(read_bytes(path), applied);
    EXPECT_EQ(document_text(), applied_document);

    ASSERT_EQ(undo().status, UndoOutcome::Status::undone);
    EXPECT_EQ(document_text(), loaded);
    EXPECT_EQ(read_bytes(path), loaded);
}

TEST_F(UndoTest, KeepsTheShowsModeAndHardLinks)
{
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup);
        load("{\"cues\":[{\"params\":{\"speed\":0.1}}]}");
        const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        fs::permissions(path, mode);
        const fs::path other = dir.file("other name.json");
        fs::create_hard_link(path, other);
        // Several names can only be written in place, after a backup: the apply makes one.
        apply({row("speed", "0.2")}, 1, true, false);
        if (!backup)
            last->backup.reset();  // as after an apply without one

        ASSERT_EQ(undo().status, UndoOutcome::Status::undone);
        EXPECT_EQ(read_bytes(path), "{\"cues\":[{\"params\":{\"speed\":0.1}}]}");
        EXPECT_EQ(read_bytes(other), read_bytes(path));
        EXPECT_EQ(fs::hard_link_count(path), 2u);
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(fs::status(path.string() + UNDO_STAMP).permissions(), mode);
    }
}

// The apply's backup no longer holds what the document was read from (another program's bytes
// were overwritten by the apply): they go back, and the show is read again to show them.
TEST_F(UndoTest, ABackupOfOtherBytesThanTheDocumentsIsReadAgain)
{
    load(undo_cases()[0].original);
    apply(undo_cases()[0].rows, 1, true, false);
    const std::string other = "{\"cues\":[{\"params\":{\"speed\":0.7}}]}";
    write_bytes(path.string() + APPLY_STAMP, other);

    const UndoOutcome outcome = undo();
    EXPECT_EQ(outcome.status, UndoOutcome::Status::undone);
    EXPECT_TRUE(outcome.needs_reload);
    EXPECT_EQ(ui.calls.back(), "reload: ");
    EXPECT_EQ(read_bytes(path), other);
}

TEST(BackupNames, TheShowOfABackupIsItsNameWithoutTheStamp)
{
    struct Case {
        const char* backup;
        const char* show;  // nullptr: not named like a backup
    };
    const Case cases[] = {
        {"/shows/club.json.bak.20260314-150926", "/shows/club.json"},
        {"/shows/club.json.bak.20260314-150926-2", "/shows/club.json"},
        {"/shows/club.json.bak.20260314-150926-12", "/shows/club.json"},
        {"club.json.bak.20260314-150926", "club.json"},
        {"/shows/a.bak.20260101-000000.json.bak.20260314-150926",
         "/shows/a.bak.20260101-000000.json"},
        {"/shows/club.json", nullptr},
        {"/shows/club.json.bak", nullptr},
        {"/shows/club.json.bak.2026031-150926", nullptr},
        {"/shows/club.json.bak.20260314-150926-", nullptr},
        {"/shows/club.json.bak.20260314_150926", nullptr},
        {"/shows/club.json.bak.20260314-150926.json", nullptr},
        {"/shows/.bak.20260314-150926", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backup);
        const std::optional<fs::path> show = velkin::blockstamp::show_of_backup(c.backup);
        if (c.show == nullptr)
            EXPECT_FALSE(show.has_value()) << *show;
        else
            EXPECT_EQ(show, fs::path(c.show));
    }
}

}  // namespace
