// SPDX-License-Identifier: MIT
// Operations from rows, the change counts, and the whole apply action against files in a
// temporary folder, with a scripted interaction standing in for the window.
#include "operations.h"

#include "cue_list.h"
#include "cues/change_record.h"
#include "cues/cue_selection.h"
#include "fields.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "temp_dir.h"
#include "time_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using velkin::ChangedOnDiskChoice;
using velkin::CueSelection;
using velkin::parse_cue_selection;
using velkin::blockstamp::apply_changes;
using velkin::blockstamp::backup_path_for;
using velkin::blockstamp::get_selected_operations;
using velkin::blockstamp::Interaction;
using velkin::blockstamp::Lang;
using velkin::blockstamp::LoadedShow;
using velkin::blockstamp::Operation;
using velkin::blockstamp::OperationError;
using velkin::blockstamp::RowState;
using velkin::json::Value;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::time_point_of;
using velkin::testing::write_bytes;

// A fixed time makes the backup names predictable. STAMP below is this moment written out, 14
// March 2026 at 15:09:26, so the two must be changed together.
const QDateTime CLOCK(QDate(2026, 3, 14), QTime(15, 9, 26));
constexpr const char* STAMP = ".bak.20260314-150926";

// Templates that show every placeholder, so a test reads the numbers back from the texts.
Lang test_lang()
{
    Lang lang;
    lang.code = "en";
    // The bars separate the values for split(): confirm_text gives eight parts,
    // confirm_text_selection ten. A bar inside a path or a selection would shift them. A range
    // error is filled in twice, first as "brightness must lie in 0..1" and then inside "Invalid
    // value: {error}".
    lang.data = {
        {"error", "Error"},
        {"no_file_loaded", "No show loaded"},
        {"invalid_value_error", "Invalid value: {error}"},
        {"range_error", "{key} must lie in 0..1"},
        {"no_fields_selected", "No fields"},
        {"confirm_title", "Confirm"},
        {"confirm_text", "{path}|{group}|{key}|{fields}|{cues}|{changed}|{type_changes}|{skipped}"},
        {"log_backup_created", "backup {path}"},
        {"save_failed", "save failed: {error}"},
        {"log_saved", "saved {path} changed={changed} skipped={skipped}"},
        {"done_title", "Done"},
        {"done_text", "{changed}|{skipped}"},
        {"changed_on_disk_text", "changed {path}"},
        {"hard_links_need_backup", "links {path}"},
        {"folder_not_writable", "folder {folder}"},
        {"confirm_text_selection",
         "{path}|{group}|{key}|{fields}|{cues}|{changed}|{type_changes}|{skipped}|{selected}|"
         "{selection}"},
        {"log_saved_selection",
         "saved {path} selection={selection} selected={selected} of {cues} changed={changed} "
         "skipped={skipped}"},
        {"selection_no_cue", "no cue in {selection}"},
    };
    return lang;
}

// Stands in for the window: it writes down each call in order and answers questions from queues
// filled beforehand. An empty queue means no or cancel, so a test that sets no answer ends without
// saving. Tests compare kinds() to check which calls came and in which order.
class FakeInteraction final : public Interaction {
public:
    struct Call {
        std::string kind;  // "error", "question", "changed_on_disk", "reload", "information",
                           // "log", "refresh"
        std::string title;
        std::string text;
    };

    std::deque<bool> answers;  // empty: no
    std::deque<ChangedOnDiskChoice> disk_answers;  // empty: cancel
    QDateTime clock = CLOCK;
    std::vector<Call> calls;
    bool records = false;             // whether the apply is asked for its change records
    velkin::ChangeRecords offered;    // the records offered with the confirmation

    void error(const std::string& title, const std::string& text) override
    {
        calls.push_back({"error", title, text});
    }
    bool ask_yes_no(const std::string& title, const std::string& text) override
    {
        calls.push_back({"question", title, text});
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The last two texts are ignored, so the tests say nothing about them.
    ChangedOnDiskChoice ask_changed_on_disk(const std::string& title, const std::string& text,
                                            const std::string&, const std::string&) override
    {
        calls.push_back({"changed_on_disk", title, text});
        if (disk_answers.empty())
            return ChangedOnDiskChoice::cancel;
        const ChangedOnDiskChoice answer = disk_answers.front();
        disk_answers.pop_front();
        return answer;
    }
    bool wants_change_records() const override { return records; }
    // The confirmation runs through ask_yes_no, so it appears among the calls as "question" and
    // takes its answer from the same queue.
    bool confirm_apply(const std::string& title, const std::string& text,
                       const velkin::ChangeRecords& changes) override
    {
        // Kept as a copy, so a test can compare the records after the apply has returned.
        offered = changes;
        return ask_yes_no(title, text);
    }
    void reload_show() override { calls.push_back({"reload", {}, {}}); }
    void information(const std::string& title, const std::string& text) override
    {
        calls.push_back({"information", title, text});
    }
    void log(const std::string& text) override { calls.push_back({"log", {}, text}); }
    void refresh_preview() override { calls.push_back({"refresh", {}, {}}); }
    // The clock stands still, so repeated applies fall into the same second unless a test changes
    // it.
    QDateTime now() override { return clock; }

    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const Call& call : calls)
            out.push_back(call.kind);
        return out;
    }
    // Returns the one call of this kind. The reference points into calls and becomes invalid once
    // calls is cleared or grows.
    const Call& only(const std::string& kind) const
    {
        const Call* found = nullptr;
        for (const Call& call : calls)
            if (call.kind == kind) {
                // Several matches are recorded as a failure, but the loop goes on and the last
                // match is returned.
                EXPECT_EQ(found, nullptr) << "more than one " << kind;
                found = &call;
            }
        if (found == nullptr)
            throw std::runtime_error("no " + kind);
        // Without a match there is nothing to refer to, which is why the line before throws and so
        // ends the test.
        return *found;
    }
};

// Takes the type from the field catalogue. Unknown keys count as "string", so rows such as
// "custom" with another type are written out in full and do not use row().
std::string type_of(std::string_view key)
{
    for (const auto& field : velkin::blockstamp::COMMON_FIELDS)
        if (field.key == key)
            return std::string(field.type_name);
    return "string";
}

RowState row(std::string_view key, std::string value_text, bool enabled = true)
{
    return {enabled, std::string(key), type_of(key), std::move(value_text)};
}

std::string path_text(const fs::path& path)
{
    return path.string();
}

// The confirmation's placeholders in order: path, group, key, fields, cues, changed, type
// changes, skipped.
std::vector<std::string> split(const std::string& text)
{
    // Starts with one empty part, so n bars always give n + 1 parts, and a bar at the end gives an
    // empty last part.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '|')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Returns bare names in sorted order. The order of a directory iterator is unspecified, so without
// sorting, comparisons with a list would depend on the file system.
std::vector<fs::path> files_in(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// A show file in a temporary folder, loaded as the main window loads it.
class ApplyTest : public ::testing::Test {
protected:
    // Writes the file and then loads it, so that document, snapshot and cue pointer belong
    // together. Calling it again replaces all of them. Whatever a test writes to the path
    // afterwards counts as another program's change.
    void write_show(const std::string& text, const std::string& name = "club.json")
    {
        path = dir.file(name);
        original = text;
        write_bytes(path, text);
        show.path = path;
        velkin::LoadedJson loaded = velkin::read_json_with_snapshot(path);
        show.document = std::move(loaded.document);
        show.snapshot = loaded.snapshot;
        // The search has to run on show.document after the move, since the pointer kept below must
        // point into the document that the apply will edit.
        const auto found = velkin::blockstamp::find_cue_list(show.document);
        // An ASSERT in a helper leaves only the helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(found.has_value());
        show.cues = found->cues;
        show.cue_path = found->cue_path;
    }

    // The common case: group 1, with a backup and without a selection. The outcome is dropped, so
    // tests using this judge by the calls and the files.
    void apply(const std::vector<RowState>& rows, int group = 1, bool backup = true,
               bool create_missing = false)
    {
        apply_changes(&show, rows, group, backup, create_missing, lang, ui);
    }

    // Applies to a selection and makes no backup, so a successful apply logs a single line.
    velkin::blockstamp::ApplyOutcome apply_to(const CueSelection& selection,
                                              const std::vector<RowState>& rows, int group = 1,
                                              bool create_missing = false)
    {
        return apply_changes(&show, rows, group, false, create_missing, selection, lang, ui);
    }

    std::string cue_text(std::size_t index) const
    {
        return velkin::json::to_compact((*show.cues).at(index));
    }

    TempDir dir;
    fs::path path;
    std::string original;
    // Its cue pointer refers to its own document, so a copy of this struct would still point into
    // the original.
    LoadedShow show;
    Lang lang = test_lang();
    FakeInteraction ui;
};

// Six rows give five operations, because the disabled one is left out. Keys and type names are
// trimmed, but a string value is not: "  warm  " keeps its blanks. "custom" may hold 5, since the
// limits belong to certain keys and not to the float type.
TEST(SelectedOperations, EnabledRowsInOrderWithTrimmedKeyAndType)
{
    const Lang lang = test_lang();
    const std::vector<RowState> rows = {
        row("patternId", "Beam"), {true, "  paletteId ", " string\t", "  warm  "},
        row("brightness", "0,8"), row("speed", "0.1", false),
        row("blackout", " JA "),  {true, "custom", "float", "5"},  // not range-limited
    };
    const std::vector<Operation> operations = get_selected_operations(rows, true, lang);
    ASSERT_EQ(operations.size(), 5u);
    const char* expected[][3] = {{"patternId", "string", R"("Beam")"},
                                 {"paletteId", "string", R"("  warm  ")"},
                                 {"brightness", "float", "0.8"},
                                 {"blackout", "bool", "true"},
                                 {"custom", "float", "5.0"}};
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(operations[i].key, expected[i][0]);
        EXPECT_EQ(operations[i].type_name, expected[i][1]);
        EXPECT_EQ(velkin::json::to_compact(operations[i].value), expected[i][2]);
    }
}

// Trimming must know white space beyond ASCII, such as the no-break space U+00A0 and the
// ideographic space U+3000. These take several bytes in UTF-8, so a byte-wise isspace would not
// remove them.
TEST(SelectedOperations, KeysTypesAndValuesLoseUnicodeWhiteSpaceToo)
{
    const Lang lang = test_lang();
    const std::vector<RowState> rows = {
        {true, "\u00a0speed\u3000", "\u2003float\u00a0", "\u00a00,5\u3000"},
        {true, "\u3000blackout", "bool\u202f", "\u2028ja\u00a0"},
    };
    const std::vector<Operation> operations = get_selected_operations(rows, true, lang);
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0].key, "speed");
    EXPECT_EQ(operations[0].type_name, "float");
    EXPECT_EQ(velkin::json::to_compact(operations[0].value), "0.5");
    EXPECT_EQ(operations[1].key, "blackout");
    EXPECT_EQ(operations[1].type_name, "bool");
    EXPECT_EQ(velkin::json::to_compact(operations[1].value), "true");
}

// With validation the first bad row throws, so the message is about c.bad and never about the
// later "bad" speed. Without validation nothing throws, and a value that fails becomes its raw
// text. That also holds for a readable number out of range: "1.5" stays the string "1.5".
TEST(SelectedOperations, BadValuesFailWhenValidatingAndStayTextOtherwise)
{
    const Lang lang = test_lang();
    struct Case {
        RowState bad;
        const char* message;
    };
    // "nan" is the row to watch: each comparison with NaN is false, so a check that asks whether
    // the value is below 0 or above 1 would let it through.
    const Case cases[] = {
        {row("brightness", "1.5"), "brightness must lie in 0..1"},
        {row("brightness", "1.0000001"), "brightness must lie in 0..1"},
        {row("motionSpeed", "-0.01"), "motionSpeed must lie in 0..1"},
        {row("decay", "nan"), "decay must lie in 0..1"},
        {row("speed", "inf"), "speed must lie in 0..1"},
        {row("energy", "abc"), "Invalid float value: abc"},
        {row("blackout", " maybe "), "Invalid bool value:  maybe "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad.value_text);
        const std::vector<RowState> rows = {row("brightness", "0"), c.bad, row("speed", "bad")};
        try {
            get_selected_operations(rows, true, lang);
            ADD_FAILURE() << "no failure";
        } catch (const OperationError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        const std::vector<Operation> lenient = get_selected_operations(rows, false, lang);
        ASSERT_EQ(lenient.size(), 3u);
        EXPECT_TRUE(velkin::json::identical(lenient[1].value, Value(c.bad.value_text)));
        EXPECT_TRUE(velkin::json::identical(lenient[2].value, Value("bad")));
    }

    // The limits themselves are within.
    for (const char* inside : {"0", "-0", "1", "1,0", "0.5"}) {
        // "-0" becomes -0.0, which compares equal to 0 and so lies within the limits.
        SCOPED_TRACE(inside);
        EXPECT_NO_THROW(
            get_selected_operations(std::vector{row("brightness", inside)}, true, lang));
    }
}

// All these refusals come before the confirmation, so a single error is the only call. Rows are
// checked together: a valid patternId beside a bad brightness is not applied either.
TEST_F(ApplyTest, RefusesWithoutShowFieldsOrValidValues)
{
    write_show(R"({"show":{"patternCue":[{"params":{"brightness":0.5}}]}})");
    struct Case {
        const char* what;
        bool loaded;
        std::vector<RowState> rows;
        const char* text;
    };
    const Case cases[] = {
        {"no show", false, {row("brightness", "0.5")}, "No show loaded"},
        {"no field enabled", true, {row("brightness", "0.5", false)}, "No fields"},
        {"out of range",
         true,
         {row("brightness", "1.5")},
         "Invalid value: brightness must lie in 0..1"},
        {"no number",
         true,
         {row("patternId", "x"), row("brightness", "abc")},
         "Invalid value: Invalid float value: abc"},
        {"no truth value",
         true,
         {row("blackout", "maybe")},
         "Invalid value: Invalid bool value: maybe"},
    };
    const std::string before = velkin::json::to_compact(show.document);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.calls.clear();
        // A null show means that none is loaded. Backup and creation of blocks are switched on, so
        // the empty folder check below also proves that no backup was started.
        apply_changes(c.loaded ? &show : nullptr, c.rows, 1, true, true, lang, ui);
        ASSERT_EQ(ui.kinds(), std::vector<std::string>{"error"});
        EXPECT_EQ(ui.calls[0].title, "Error");
        EXPECT_EQ(ui.calls[0].text, c.text);
    }
    EXPECT_EQ(velkin::json::to_compact(show.document), before);
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"club.json"});
}

// The queue of answers is empty, so the confirmation is declined. The counts have been worked out
// by then, yet neither the loaded document nor the folder may show any trace of it.
TEST_F(ApplyTest, CancelLeavesDocumentFileAndLogUntouched)
{
    write_show(R"({"show":{"patternCue":[{"params":{"brightness":0.5}},{"name":"x","params":null},)"
               R"({"secondaryParams":{}}]}})");
    const Value before = show.document;
    apply({row("brightness", "0.9"), row("blackout", "true")}, 1, true, true);
    ASSERT_EQ(ui.kinds(), std::vector<std::string>{"question"});
    EXPECT_EQ(ui.calls[0].title, "Confirm");
    // Two fields and three cues, of which all three would change: the first gets a new brightness,
    // while the null block and the absent one would be created because the flag is on. So nothing
    // is skipped.
    EXPECT_EQ(ui.calls[0].text, path_text(path) + "|1|params|2|3|3|0|0");
    EXPECT_TRUE(velkin::json::identical(show.document, before));
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"club.json"});
}

// Traces a full apply to group 2. Intro goes from 1.0 to 0.8, Verse already has 0.8, and the last
// two cues have no secondaryParams, which may not be created here. That gives one changed and two
// skipped out of four.
TEST_F(ApplyTest, WritesTheGroupOfEveryCueAfterABackup)
{
    write_show(R"({"show": {"name": "Club", "patternCue": [
        {"name": "Intro", "secondaryParams": {"brightness": 1.0, "x": 1}},
        {"name": "Verse", "secondaryParams": {"x": 2, "brightness": 0.8}},
        {"name": "Outro"}, {"params": {}}
    ]}, "extra": [1.50, 1E2, "é"]})");

    ui.answers = {true};
    apply({row("brightness", "0.80")}, 2);

    // The backup is logged before the save; the preview is refreshed and the user informed only
    // after the file has been written.
    ASSERT_EQ(ui.kinds(),
              (std::vector<std::string>{"question", "log", "log", "refresh", "information"}));
    EXPECT_EQ(ui.calls[0].text, path_text(path) + "|2|secondaryParams|1|4|1|0|2");
    const fs::path backup = path.string() + STAMP;
    EXPECT_EQ(ui.calls[1].text, "backup " + path_text(backup));
    EXPECT_EQ(ui.calls[2].text, "saved " + path_text(path) + " changed=1 skipped=2");
    EXPECT_EQ(ui.calls[4].title, "Done");
    EXPECT_EQ(ui.calls[4].text, "1|2");

    // The backup is a copy of the bytes, while the show is written anew from the document: blanks
    // disappear, 1.50 becomes 1.5 and 1E2 becomes 100.0.
    EXPECT_EQ(read_bytes(backup), original);
    const std::string expected = R"({"show":{"name":"Club","patternCue":[)"
                                 R"({"name":"Intro","secondaryParams":{"brightness":0.8,"x":1}},)"
                                 R"({"name":"Verse","secondaryParams":{"x":2,"brightness":0.8}},)"
                                 R"({"name":"Outro"},{"params":{}}]},"extra":[1.5,100.0,"é"]})";
    EXPECT_EQ(read_bytes(path), expected);
    EXPECT_EQ(velkin::json::to_compact(show.document), expected);
}

// Runs one cue per row through a whole apply and checks the confirmed counts, the reported counts,
// the cue in memory, the file and the way back to the old cue.
TEST_F(ApplyTest, CountsAndResultsForEachKindOfBlock)
{
    struct Case {
        const char* what;
        const char* cue;  // group 2 is tested; "params" only makes the cue a cue
        std::vector<RowState> rows;
        bool create_missing;
        const char* counts;  // would change | type changes | skipped
        const char* after;
    };
    // An absent or null block is created only with the flag; a string, number or array in its
    // place is skipped even then. A cue counts once as changed however many fields differ, while
    // type changes count fields: in the row with speed, blackout and allowFog one cue changes and
    // two fields change type.
    const Case cases[] = {
        {"absent, flag off",
         R"({"params":{},"name":"c"})",
         {row("brightness", "0.5")},
         false,
         "0|0|1",
         R"({"params":{},"name":"c"})"},
        {"absent, flag on: exactly the enabled fields, added last",
         R"({"params":{},"name":"c"})",
         {row("brightness", "0.5"), row("blackout", "true")},
         true,
         "1|0|0",
         R"({"params":{},"name":"c","secondaryParams":{"brightness":0.5,"blackout":true}})"},
        {"null, flag off",
         R"({"params":{},"secondaryParams":null,"name":"c"})",
         {row("brightness", "0.5")},
         false,
         "0|0|1",
         R"({"params":{},"secondaryParams":null,"name":"c"})"},
        {"null, flag on: replaced where it stands",
         R"({"params":{},"secondaryParams":null,"name":"c"})",
         {row("brightness", "0.5")},
         true,
         "1|0|0",
         R"({"params":{},"secondaryParams":{"brightness":0.5},"name":"c"})"},
        {"string member",
         R"({"params":{},"secondaryParams":"text"})",
         {row("brightness", "0.5")},
         true,
         "0|0|1",
         R"({"params":{},"secondaryParams":"text"})"},
        {"number member",
         R"({"params":{},"secondaryParams":5})",
         {row("brightness", "0.5")},
         true,
         "0|0|1",
         R"({"params":{},"secondaryParams":5})"},
        {"array member",
         R"({"params":{},"secondaryParams":[]})",
         {row("brightness", "0.5")},
         true,
         "0|0|1",
         R"({"params":{},"secondaryParams":[]})"},
        {"integer 1 stays against 1.0",
         R"({"params":{},"secondaryParams":{"brightness":1}})",
         {row("brightness", "1.0")},
         false,
         "0|0|0",
         R"({"params":{},"secondaryParams":{"brightness":1}})"},
        {"0 to true: a type change",
         R"({"params":{},"secondaryParams":{"blackout":0}})",
         {row("blackout", "true")},
         false,
         "1|1|0",
         R"({"params":{},"secondaryParams":{"blackout":true}})"},
        {"quoted 0.5 to the number",
         R"({"params":{},"secondaryParams":{"speed":"0.5"}})",
         {row("speed", "0.5")},
         false,
         "1|1|0",
         R"({"params":{},"secondaryParams":{"speed":0.5}})"},
        {"type changes count fields",
         R"({"params":{},"secondaryParams":{"speed":"0.5","blackout":0,"allowFog":true}})",
         {row("speed", "0.5"), row("blackout", "true"), row("allowFog", "1")},
         false,
         "1|2|0",
         R"({"params":{},"secondaryParams":{"speed":0.5,"blackout":true,"allowFog":true}})"},
        {"existing member keeps its place, new one last",
         R"({"params":{},"secondaryParams":{"a":1,"speed":0.25,"z":2}})",
         {row("speed", "0.5"), row("shape", "SPIRAL")},
         false,
         "1|0|0",
         R"({"params":{},"secondaryParams":{"a":1,"speed":0.5,"z":2,"shape":"SPIRAL"}})"},
        {"same text stays",
         R"({"params":{},"secondaryParams":{"patternId":"Still"}})",
         {row("patternId", "Still")},
         false,
         "0|0|0",
         R"({"params":{},"secondaryParams":{"patternId":"Still"}})"},
        {"letter case counts",
         R"({"params":{},"secondaryParams":{"patternId":"still"}})",
         {row("patternId", "Still")},
         false,
         "1|0|0",
         R"({"params":{},"secondaryParams":{"patternId":"Still"}})"},
        {"an object is replaced",
         R"({"params":{},"secondaryParams":{"shape":{"k":1}}})",
         {row("shape", "RANDOM")},
         false,
         "1|1|0",
         R"({"params":{},"secondaryParams":{"shape":"RANDOM"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fresh;
        write_bytes(fresh.file("s.json"), std::string(R"({"cues":[)") + c.cue + "]}");
        LoadedShow loaded;
        loaded.path = fresh.file("s.json");
        // Loaded without a snapshot, and the list of calls below shows that no question about a
        // change on disk is asked in that case.
        loaded.document = velkin::read_json(loaded.path);
        const auto found = velkin::blockstamp::find_cue_list(loaded.document);
        ASSERT_TRUE(found.has_value());
        loaded.cues = found->cues;

        FakeInteraction fake;
        fake.answers = {true};
        const velkin::blockstamp::ApplyOutcome outcome =
            apply_changes(&loaded, c.rows, 2, false, c.create_missing, lang, fake);
        ASSERT_EQ(fake.kinds(),
                  (std::vector<std::string>{"question", "log", "refresh", "information"}));
        // What the apply says it replaced puts the cue back as it was.
        for (const velkin::blockstamp::CueChange& change : outcome.replaced)
            EXPECT_EQ(change.cue, 0u);
        // cue_before takes the changed cue and the replaced values and rebuilds the old cue. For a
        // skipped or equal cue it must give the cue back as it is.
        EXPECT_EQ(velkin::json::to_compact(
                      velkin::blockstamp::cue_before((*loaded.cues)[0], "secondaryParams", outcome.replaced)),
                  velkin::json::to_compact(velkin::json::parse(c.cue)));
        const std::vector<std::string> confirm = split(fake.calls[0].text);
        ASSERT_EQ(confirm.size(), 8u);
        // Parts 5 to 7 are the cues that would change, the type changes and the skipped cues.
        EXPECT_EQ(confirm[5] + "|" + confirm[6] + "|" + confirm[7], c.counts);
        // The numbers confirmed are the numbers reported.
        EXPECT_EQ(fake.calls[3].text, confirm[5] + "|" + confirm[7]);
        EXPECT_EQ(velkin::json::to_compact((*loaded.cues)[0]), c.after);
        EXPECT_EQ(read_bytes(loaded.path), std::string(R"({"cues":[)") + c.after + "]}");
    }
}

// The values go into the cue list loaded when the user confirms: should another load have taken
// the show's place while the question was open, the apply works on that one, never on the list
// it counted before.
TEST_F(ApplyTest, AShowLoadedDuringTheQuestionIsTheOneChanged)
{
    write_show(R"({"cues":[{"params":{"brightness":0.5}},{"params":{"brightness":0.25}}]})");
    // Acts during the confirmation: it loads another show into the same LoadedShow before saying
    // yes. Everything else is passed on to the fixture's fake, so the calls are recorded there.
    class Reloading final : public Interaction {
    public:
        Reloading(LoadedShow& show, FakeInteraction& rest) : show_(show), rest_(rest) {}
        bool ask_yes_no(const std::string& title, const std::string& text) override
        {
            // Called to record the question only. The fake's queue is empty and it would say no,
            // but its answer is dropped and true is returned below.
            rest_.ask_yes_no(title, text);
            write_bytes(show_.path, R"({"cues":[{"params":{}},{"x":1},{"params":{"brightness":0.9}}]})");
            velkin::LoadedJson loaded = velkin::read_json_with_snapshot(show_.path);
            // Document, snapshot and cue pointer must be replaced together. The old pointer refers
            // to the document that goes away here, and an old snapshot would no longer fit the
            // file just written.
            show_.document = std::move(loaded.document);
            show_.snapshot = loaded.snapshot;
            show_.cues = velkin::blockstamp::find_cue_list(show_.document)->cues;
            return true;
        }
        void error(const std::string& title, const std::string& text) override
        {
            rest_.error(title, text);
        }
        ChangedOnDiskChoice ask_changed_on_disk(const std::string& title, const std::string& text,
                                                const std::string& reload,
                                                const std::string& overwrite) override
        {
            return rest_.ask_changed_on_disk(title, text, reload, overwrite);
        }
        void reload_show() override { rest_.reload_show(); }
        void information(const std::string& title, const std::string& text) override
        {
            rest_.information(title, text);
        }
        void log(const std::string& text) override { rest_.log(text); }
        void refresh_preview() override { rest_.refresh_preview(); }
        QDateTime now() override { return rest_.now(); }

    private:
        LoadedShow& show_;
        FakeInteraction& rest_;
    } reloading(show, ui);

    const std::vector<RowState> rows = {row("brightness", "0.9")};
    const velkin::blockstamp::ApplyOutcome outcome =
        apply_changes(&show, rows, 1, false, false, lang, reloading);
    ASSERT_EQ(ui.kinds(), (std::vector<std::string>{"question", "log", "refresh", "information"}));
    // The question still shows the counts of the first show, two changed and none skipped. The
    // report below says one and one: the empty block gains a brightness, the cue without params is
    // skipped, and the third already has 0.9.
    EXPECT_EQ(ui.calls[0].text, path_text(path) + "|1|params|1|2|2|0|0");
    EXPECT_EQ(ui.calls[3].text, "1|1");
    EXPECT_EQ(outcome.changed, 1u);
    EXPECT_EQ(outcome.skipped, 1u);
    const std::string expected =
        R"({"cues":[{"params":{"brightness":0.9}},{"x":1},{"params":{"brightness":0.9}}]})";
    EXPECT_EQ(velkin::json::to_compact(show.document), expected);
    EXPECT_EQ(read_bytes(path), expected);
}

// 1 and 1.00 are the same number, so the integer stays an integer in the file. The apply
// nevertheless runs to its end with a backup, a save and a report of zero changes.
TEST_F(ApplyTest, NothingToChangeStillBacksUpAndSaves)
{
    write_show("{\n  \"cues\": [\n    {\"params\": {\"brightness\": 1, \"shape\": \"RANDOM\"}},\n"
               "    {\"secondaryParams\": {}}\n  ]\n}\n");
    ui.answers = {true};
    apply({row("brightness", "1.00"), row("shape", "RANDOM")});

    ASSERT_EQ(ui.kinds(),
              (std::vector<std::string>{"question", "log", "log", "refresh", "information"}));
    EXPECT_EQ(ui.calls[0].text, path_text(path) + "|1|params|2|2|0|0|1");
    EXPECT_EQ(ui.calls[2].text, "saved " + path_text(path) + " changed=0 skipped=1");
    EXPECT_EQ(ui.calls[4].text, "0|1");
    EXPECT_EQ(read_bytes(path.string() + STAMP), original);
    // Rewritten in the compact form although no value changed.
    EXPECT_EQ(read_bytes(path),
              R"({"cues":[{"params":{"brightness":1,"shape":"RANDOM"}},{"secondaryParams":{}}]})");
}

// Without a backup the log has only the line about the save, and the folder still holds one file.
TEST_F(ApplyTest, WithoutBackupNoCopyIsMade)
{
    write_show(R"({"cues":[{"params":{"speed":0.1}}]})");
    ui.answers = {true};
    apply({row("speed", "0.2")}, 1, false);
    ASSERT_EQ(ui.kinds(), (std::vector<std::string>{"question", "log", "refresh", "information"}));
    EXPECT_EQ(ui.calls[1].text, "saved " + path_text(path) + " changed=1 skipped=0");
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"club.json"});
    EXPECT_EQ(read_bytes(path), R"({"cues":[{"params":{"speed":0.2}}]})");
}

// The name has 245 characters and the stamp adds 20. That makes 265, beyond the 255 bytes that
// common file systems allow for a name, so creating the backup fails while the show itself could
// be written.
TEST_F(ApplyTest, FailedBackupLeavesTheShowFileUntouched)
{
    // The show's name fits, the backup's name is too long for the file system.
    write_show(R"({"cues":[{"params":{"speed":0.1}}]})", std::string(240, 'n') + ".json");
    ui.answers = {true};
    apply({row("speed", "0.2")});

    ASSERT_EQ(ui.kinds(), (std::vector<std::string>{"question", "error"}));
    EXPECT_EQ(ui.calls[1].title, "Error");
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the prefix. The next line makes sure that a reason follows it.
    EXPECT_EQ(ui.calls[1].text.rfind("save failed: ", 0), 0u) << ui.calls[1].text;
    EXPECT_GT(ui.calls[1].text.size(), std::string("save failed: ").size());
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{path.filename()});
    // The document holds the new values; a later apply saves them.
    EXPECT_EQ(cue_text(0), R"({"params":{"speed":0.2}})");
}

// Makes the copy fail half-way by limiting the file size for this process. A partial backup must
// not stay behind, since it would look like a complete one.
TEST_F(ApplyTest, BackupCutShortIsRemovedAndTheShowFileUntouched)
{
    std::string text = R"({"cues":[{"params":{"speed":0.1}})";
    // The show grows to at least 256 KiB, far above the 16 KiB limit set below, so the copy is
    // certain to reach the limit.
    while (text.size() < 256 * 1024)
        text += R"(,{"params":{"speed":0.1,"patternId":"Still"}})";
    text += "]}";
    write_show(text);
    ui.answers = {true};

    // Files may grow to 16 KiB only, so the copy fails part way.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Writing beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is the path under test.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    apply({row("speed", "0.2")});
    // Limit and handler are restored before the next ASSERT. A failing ASSERT leaves the function,
    // and the tests after it would then run under the small limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_EQ(ui.kinds(), (std::vector<std::string>{"question", "error"}));
    EXPECT_EQ(ui.calls[1].text.rfind("save failed: ", 0), 0u) << ui.calls[1].text;
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"club.json"});
}

// The escape is inside a raw string, so it reaches the JSON parser as six characters. The backup
// copies bytes and succeeds; only turning the document back into text fails, which is why the log
// line comes before the error.
TEST_F(ApplyTest, FailedWriteIsReportedAfterTheBackup)
{
    // A lone surrogate reads, but the file format cannot hold it.
    write_show(R"({"show":{"name":"\ud800","patternCue":[{"params":{"speed":0.1}}]}})");
    ui.answers = {true};
    apply({row("speed", "0.2")});

    ASSERT_EQ(ui.kinds(), (std::vector<std::string>{"question", "log", "error"}));
    EXPECT_EQ(ui.calls[1].text, "backup " + path_text(path.string() + STAMP));
    EXPECT_EQ(ui.calls[2].text.rfind("save failed: ", 0), 0u) << ui.calls[2].text;
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(read_bytes(path.string() + STAMP), original);
    EXPECT_EQ(files_in(dir.path()).size(), 2u);  // no temporary file left behind
}

TEST_F(ApplyTest, AppliesWithinOneSecondKeepEveryBackup)
{
    write_show(R"({"cues":[{"params":{"speed":0.1}}]})");
    const std::string base = path.string() + STAMP;
    std::vector<std::string> saved = {original};
    for (const char* speed : {"0.2", "0.3", "0.3"}) {
        ui.answers = {true};
        apply({row("speed", speed)});
        saved.push_back(read_bytes(path));
    }
    EXPECT_EQ(read_bytes(base), saved[0]);
    EXPECT_EQ(read_bytes(base + "-2"), saved[1]);  // holds the first apply's result
    EXPECT_EQ(read_bytes(base + "-3"), saved[2]);
    EXPECT_EQ(saved[3], R"({"cues":[{"params":{"speed":0.3}}]})");
    EXPECT_EQ(files_in(dir.path()).size(), 4u);
    std::vector<std::string> backup_logs;
    for (const auto& call : ui.calls)
        if (call.kind == "log" && call.text.rfind("backup ", 0) == 0)
            backup_logs.push_back(call.text);
    EXPECT_EQ(backup_logs,
              (std::vector<std::string>{"backup " + base, "backup " + base + "-2",
                                        "backup " + base + "-3"}));
}

// A newly created file gets its mode from the process's umask, so the show's mode has to be
// carried over on purpose, both to the saved show and to the backup.
TEST_F(ApplyTest, ShowAndBackupKeepTheShowsPermissions)
{
    write_show(R"({"cues":[{"params":{"speed":0.1}}]})");
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, mode);
    ui.answers = {true};
    apply({row("speed", "0.2")});
    ASSERT_EQ(ui.kinds().back(), "information");
    EXPECT_EQ(fs::status(path).permissions(), mode);
    EXPECT_EQ(fs::status(path.string() + STAMP).permissions(), mode);
}

// The question about another program's change comes first, before the counts are confirmed.
TEST_F(ApplyTest, AShowChangedOnDiskAsksBeforeTheConfirmation)
{
    // Differs from the loaded show in both value and number of cues, so the checks can tell the
    // other program's bytes from the old and the new ones.
    const std::string theirs = R"({"cues":[{"params":{"speed":0.7}},{"params":{}}]})";
    struct Case {
        ChangedOnDiskChoice answer;
        std::vector<std::string> kinds;
        std::string show_after;  // empty: theirs
        bool backup;             // a backup holding theirs
    };
    // Cancel and reload end the apply at once, before anything is counted. Overwrite goes on with
    // the loaded document: the other program's second cue disappears from the show and survives in
    // the backup alone, which is taken from the file on disk.
    const Case cases[] = {
        {ChangedOnDiskChoice::cancel, {"changed_on_disk"}, "", false},
        {ChangedOnDiskChoice::reload, {"changed_on_disk", "reload"}, "", false},
        {ChangedOnDiskChoice::overwrite,
         {"changed_on_disk", "question", "log", "log", "refresh", "information"},
         R"({"cues":[{"params":{"speed":0.2}}]})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // The rows share one folder, so it is emptied first. files_in has collected the names
        // before the first one is removed, so no directory is changed while it is being read.
        for (const fs::path& left : files_in(dir.path()))
            fs::remove(dir.path() / left);
        write_show(R"({"cues":[{"params":{"speed":0.1}}]})");
        write_bytes(path, theirs);  // another program saves the show
        // A new fake drops the calls and the unused answers of the row before.
        ui = FakeInteraction();
        ui.answers = {true};
        ui.disk_answers = {c.answer};
        apply({row("speed", "0.2")});

        EXPECT_EQ(ui.kinds(), c.kinds);
        EXPECT_EQ(ui.only("changed_on_disk").text, "changed " + path_text(path));
        EXPECT_EQ(read_bytes(path), c.show_after.empty() ? theirs : c.show_after);
        EXPECT_EQ(files_in(dir.path()).size(), c.backup ? 2u : 1u);
        if (c.backup)
            EXPECT_EQ(read_bytes(path.string() + STAMP), theirs);
        else  // nothing applied to the loaded document either
            EXPECT_EQ(cue_text(0), R"({"params":{"speed":0.1}})");
    }
}

// The same bytes are the same show: a touch, another program writing the same bytes, or a change
// and a change back asks nothing, and the time stamps to compare with are the file's from then on.
TEST_F(ApplyTest, TheSameBytesOnDiskAreNoChangeWhateverTheirTimeStamps)
{
    const std::string text = R"({"cues":[{"params":{"speed":0.1}}]})";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"touched",
         [](const fs::path& p) {
             // Leaves the access time alone and sets the modification time to 1000 seconds after
             // the epoch, so the time stamp surely differs while the bytes stay the same.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
        {"the same bytes written again", [&](const fs::path& p) { write_bytes(p, text); }},
        {"changed and changed back",
         [&](const fs::path& p) {
             // The first write really changes the content; the second restores it. What counts is
             // the content when the apply looks, not that something happened in between.
             write_bytes(p, R"({"cues":[]})");
             write_bytes(p, text);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& left : files_in(dir.path()))
            fs::remove(dir.path() / left);
        write_show(text);
        c.change(path);
        ui = FakeInteraction();
        ui.answers = {true};
        apply({row("speed", "0.2")});
        EXPECT_EQ(ui.kinds(),
                  (std::vector<std::string>{"question", "log", "log", "refresh", "information"}));
        EXPECT_EQ(read_bytes(path.string() + STAMP), text);
        EXPECT_EQ(read_bytes(path), R"({"cues":[{"params":{"speed":0.2}}]})");
    }
}

// The save changes the file itself, so the snapshot has to be brought up to date with it. With the
// old snapshot the second apply would open with a question about a change on disk. The calls of
// both applies add up here, since the fake is not reset between them.
TEST_F(ApplyTest, AfterItsOwnSaveTheShowCountsAsUnchanged)
{
    write_show(R"({"cues":[{"params":{"speed":0.1}}]})");
    for (const char* speed : {"0.2", "0.3"}) {
        ui.answers = {true};
        apply({row("speed", speed)});
    }
    EXPECT_EQ(ui.kinds(), (std::vector<std::string>{"question", "log", "log", "refresh",
                                                     "information", "question", "log", "log",
                                                     "refresh", "information"}));
}

// The show must not come into being again from the document in memory, whether or not a backup is
// wanted.
TEST_F(ApplyTest, AVanishedShowIsReportedAndNotWrittenAgain)
{
    for (bool backup : {true, false}) {
        SCOPED_TRACE(backup);
        write_show(R"({"cues":[{"params":{"speed":0.1}}]})");
        fs::remove(path);
        ui = FakeInteraction();
        ui.answers = {true};
        apply({row("speed", "0.2")}, 1, backup);
        // Found before anything is counted or confirmed.
        ASSERT_EQ(ui.kinds(), (std::vector<std::string>{"error"}));
        // This is part of the system's own text for a missing file, so the user learns the reason.
        EXPECT_NE(ui.calls[0].text.find("No such file"), std::string::npos) << ui.calls[0].text;
        EXPECT_TRUE(files_in(dir.path()).empty());
    }
}

// Replacing a file by renaming a new one over it would leave the other name with the old content.
// Such a show is therefore written in place. An interrupted write could then damage the only copy,
// so this is done only when there is a backup.
TEST_F(ApplyTest, AShowWithSeveralHardLinksIsWrittenInPlaceAfterItsBackup)
{
    write_show(R"({"cues":[{"params":{"speed":0.1}}]})");
    const fs::path other = dir.file("other name.json");
    fs::create_hard_link(path, other);

    ui.answers = {true};
    // Without a backup the apply is refused, though only after the user has confirmed; the file
    // keeps its bytes.
    apply({row("speed", "0.2")}, 1, false);
    ASSERT_EQ(ui.kinds(), (std::vector<std::string>{"question", "error"}));
    EXPECT_EQ(ui.calls[1].text, "links " + path_text(path));
    EXPECT_EQ(read_bytes(path), original);

    ui = FakeInteraction();
    ui.answers = {true};
    apply({row("speed", "0.2")});
    ASSERT_EQ(ui.kinds().back(), "information");
    const std::string saved = R"({"cues":[{"params":{"speed":0.2}}]})";
    EXPECT_EQ(read_bytes(path), saved);
    EXPECT_EQ(read_bytes(other), saved);
    // Two links after the save show that both names still belong to one file, not to two files
    // with equal content.
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_EQ(read_bytes(path.string() + STAMP), original);
}

// The stamp is added after the whole name, extension included. While a name is taken the numbers
// go on from -2, with no -1.
TEST(BackupPath, StampsTheWholeFileNameAndNeverReusesAName)
{
    TempDir dir;
    const fs::path show = dir.file("club.json");
    const QDateTime early(QDate(2026, 1, 2), QTime(3, 4, 5));
    const std::string base = dir.file("club.json.bak.20260102-030405").string();

    EXPECT_EQ(backup_path_for(show, time_point_of(early)).string(), base);
    write_bytes(base, "taken");
    EXPECT_EQ(backup_path_for(show, time_point_of(early)).string(), base + "-2");
    // A test that follows links would report this name as free, because the target does not exist.
    // The name is still occupied, so the link itself has to be looked at.
    fs::create_symlink(dir.file("nowhere"), base + "-2");  // a dangling link takes the name too
    EXPECT_EQ(backup_path_for(show, time_point_of(early)).string(), base + "-3");
}

// Calls save_show directly. The plan expects the file to match a snapshot that is marked valid,
// but there is no file, so the save is refused as vanished before a backup or a new show is
// created.
TEST(MakeBackup, FailsForAMissingShowAndLeavesNothing)
{
    TempDir dir;
    velkin::SavePlan plan;
    plan.path = dir.file("missing.json");
    plan.expect = velkin::SavePlan::Expect::snapshot;
    plan.expected.valid = true;
    plan.backup = true;
    plan.backup_time = time_point_of(CLOCK);
    plan.content = velkin::SaveContent::bytes("{}");
    const velkin::SaveOutcome outcome = velkin::save_show(plan);
    EXPECT_EQ(outcome.status, velkin::SaveOutcome::Status::refused);
    EXPECT_EQ(outcome.refusal, velkin::SaveRefusal::vanished);
    EXPECT_FALSE(outcome.backup.has_value());
    EXPECT_TRUE(files_in(dir.path()).empty());
}

// Every kind of old value against every kind of new value, several operations per cue, a key
// named twice: the counts confirmed must be the counts reported after the save, and the changed
// count must be the number of blocks whose content differs afterwards.
TEST_F(ApplyTest, ConfirmedCountsAlwaysMatchTheSavedOnes)
{
    // The values include pairs that look alike but differ in kind or by a hair: "0.5" as text and
    // number, 1 and true, 0 and -0.0, and 2^53 + 1, which is compared with the float 2^53 in the
    // last row set.
    const char* const old_values[] = {
        "0",          "1",    "0.5", "1.0", "true", "false", "\"0.5\"",
        "\"RANDOM\"", "null", "NaN", "{}",  "[1]",  "-0.0",  "9007199254740993"};
    const char* const members[] = {"absent", "null", "\"text\"", "object"};
    const std::vector<std::vector<RowState>> row_sets = {
        {row("brightness", "0.5"), row("blackout", "true")},
        {row("speed", "1"), row("shape", "RANDOM"), row("allowFog", "false")},
        {{true, "custom", "float", "nan"}, row("brightness", "0")},
        // The same key twice: the second undoes the first where the block held 0.5.
        {row("brightness", "1"), {true, "brightness", "float", "0.5"}},
        {{true, "custom", "float", "9007199254740992"}, {true, "custom", "bool", "1"}},
    };

    // A fixed seed gives the same documents on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        // Unsigned arithmetic wraps around at 2^32, which is the intended modulus here.
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after very few steps, so the lower eight are
        // dropped before the remainder is taken.
        return (seed >> 8) % bound;
    };
    // Fifteen documents of twelve cues, with five row sets and both settings of the flag, make 150
    // applies.
    for (int round = 0; round < 15; ++round) {
        std::string text = R"({"cues":[)";
        for (int cue = 0; cue < 12; ++cue) {
            text += cue == 0 ? "" : ",";
            // With "params" present each element is a cue whatever its second block holds, so the
            // list is always found.
            text += R"({"params":{})";
            const std::string member = members[next(4)];
            if (member == "object") {
                text += R"(,"secondaryParams":{)";
                bool first = true;
                for (const char* key :
                     {"brightness", "blackout", "speed", "shape", "allowFog", "custom"}) {
                    // Leaves out about one key in three, so that a row sometimes adds a member and
                    // sometimes replaces one.
                    if (next(3) == 0)
                        continue;
                    text += first ? "" : ",";
                    first = false;
                    text +=
                        std::string("\"") + key + "\":" + old_values[next(std::size(old_values))];
                }
                text += "}";
            } else if (member != "absent") {
                text += R"(,"secondaryParams":)" + member;
            }
            text += "}";
        }
        text += "]}";
        SCOPED_TRACE(text);

        for (const auto& rows : row_sets) {
            for (bool create_missing : {false, true}) {
                TempDir fresh;
                write_bytes(fresh.file("s.json"), text);
                LoadedShow loaded;
                loaded.path = fresh.file("s.json");
                loaded.document = velkin::read_json(loaded.path);
                loaded.cues = velkin::blockstamp::find_cue_list(loaded.document)->cues;
                // A deep copy of the values, taken before the apply edits the list in place.
                const velkin::json::Array before = *loaded.cues;

                FakeInteraction fake;
                fake.answers = {true};
                const velkin::blockstamp::ApplyOutcome outcome =
                    apply_changes(&loaded, rows, 2, false, create_missing, lang, fake);
                ASSERT_EQ(fake.kinds().back(), "information");

                // What the apply says it replaced, in cue order, puts every cue back as it was.
                auto record = outcome.replaced.begin();
                for (std::size_t i = 0; i < before.size(); ++i) {
                    const auto first = record;
                    // Takes the run of records that belong to cue i. A cue without records gets an
                    // empty span and must then be unchanged.
                    while (record != outcome.replaced.end() && record->cue == i)
                        ++record;
                    const velkin::json::Value restored = velkin::blockstamp::cue_before(
                        (*loaded.cues)[i], "secondaryParams",
                        std::span<const velkin::blockstamp::CueChange>(first, record));
                    EXPECT_TRUE(velkin::json::identical(restored, before[i])) << "cue " << i;
                }
                // The walk only moves forward, so a record that is out of order stops it early and
                // shows up here as a rest.
                EXPECT_EQ(record, outcome.replaced.end()) << "records out of cue order";

                std::size_t changed = 0;
                std::size_t skipped = 0;
                for (std::size_t i = 0; i < before.size(); ++i) {
                    const Value* old_block = before[i].find("secondaryParams");
                    const Value* new_block = (*loaded.cues)[i].find("secondaryParams");
                    // The counts are worked out again from the two states alone. A block that is
                    // no object after the apply was skipped. An object counts as changed if there
                    // was no block before or if its content differs, which includes a block
                    // created in place of null.
                    if (new_block == nullptr || !new_block->is_object())
                        ++skipped;
                    else if (old_block == nullptr ||
                             !velkin::json::identical(*old_block, *new_block))
                        ++changed;
                }
                const std::vector<std::string> confirm = split(fake.calls[0].text);
                ASSERT_EQ(confirm.size(), 8u);
                EXPECT_EQ(confirm[5], std::to_string(changed));
                EXPECT_EQ(confirm[7], std::to_string(skipped));
                EXPECT_EQ(fake.calls.back().text,
                          std::to_string(changed) + "|" + std::to_string(skipped));
            }
        }
    }
}

}  // namespace

namespace {

// Six cues: names to select by, blocks of every kind in group 2.
const char* const SELECTION_SHOW = R"({"show": {"name": "Gala", "patternCue": [
    {"name": "Intro", "secondaryParams": {"brightness": 1.0, "x": 1}},
    {"name": "Chorus 1", "secondaryParams": {"x": 2}},
    {"title": "Verse", "secondaryParams": null},
    {"name": "CHORUS 2", "secondaryParams": {"brightness": 0.25, "y": [1, 2.50]}},
    {"name": "Bridge", "params": {"brightness": 0.5}},
    {"label": "chorus end", "secondaryParams": {"brightness": 0.8}}
]}, "extra": [1.50, 1E2]})";

// The document the apply to every cue writes, with each cue outside `chosen` (numbers from 1)
// put back as the file had it: what an apply to those cues alone must write, byte for byte.
std::string expected_for(const std::vector<std::size_t>& chosen,
                         const std::vector<RowState>& rows, int group, bool create_missing)
{
    TempDir dir;
    write_bytes(dir.file("all.json"), SELECTION_SHOW);
    LoadedShow all;
    all.path = dir.file("all.json");
    all.document = velkin::read_json(all.path);
    all.cues = velkin::blockstamp::find_cue_list(all.document)->cues;
    FakeInteraction ui;
    ui.answers = {true};
    // No selection is given, so this apply covers all cues and provides the new form of each one.
    apply_changes(&all, rows, group, false, create_missing, test_lang(), ui);

    Value expected = velkin::json::parse(SELECTION_SHOW);
    velkin::json::Array& cues = expected.find("show")->find("patternCue")->as_array();
    // Only the chosen cues are taken from the full result; the rest stay as parsed from the
    // original text. The numbers count from 1, the array from 0.
    for (std::size_t number : chosen)
        cues[number - 1] = (*all.cues)[number - 1];
    return velkin::json::to_compact(expected);
}

}  // namespace

// Checks that numbers and a name pattern narrow the apply, and that the cues outside come out
// exactly as a plain load and save would write them.
TEST_F(ApplyTest, ASelectionChangesExactlyItsCuesAndKeepsEveryOtherByte)
{
    struct Case {
        const char* numbers;
        const char* pattern;
        bool create_missing;
        std::vector<std::size_t> chosen;
        const char* question;  // changed, type changes, skipped, selected, selection
        const char* saved;
    };
    // In the first row cue 2 gains a brightness, cue 3 has a null block and is skipped, and cue 4
    // changes from 0.25. The pattern ignores letter case and also looks at title and label, so
    // "chorus*" finds 2, 4 and 6. Numbers and pattern must both fit: of 1-3 and 6 only Verse
    // matches "?e*". The text " 5 ,1" is shown tidied but in the order typed.
    const Case cases[] = {
        {"2-4", "", false, {2, 3, 4}, "2|0|1|3|2-4",
         "selection=2-4 selected=3 of 6 changed=2 skipped=1"},
        {"", "chorus*", false, {2, 4, 6}, "2|0|0|3|\"chorus*\"",
         "selection=\"chorus*\" selected=3 of 6 changed=2 skipped=0"},
        {"1-3, 6", "?e*", true, {3}, "1|0|0|1|1-3, 6 \u00b7 \"?e*\"",
         "selection=1-3, 6 \u00b7 \"?e*\" selected=1 of 6 changed=1 skipped=0"},
        {" 5 ,1", "", false, {1, 5}, "1|0|1|2|5, 1",
         "selection=5, 1 selected=2 of 6 changed=1 skipped=1"},
    };
    const std::vector<RowState> rows = {row("brightness", "0.8")};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numbers) + " / " + c.pattern);
        // Needed in each round, because the round before has saved its changes to the file and the
        // document.
        write_show(SELECTION_SHOW);
        ui.calls.clear();
        ui.answers = {true};
        const velkin::ParsedCueSelection parsed = parse_cue_selection(c.numbers, c.pattern);
        ASSERT_TRUE(parsed.ok());
        const auto outcome = apply_to(parsed.selection, rows, 2, c.create_missing);
        EXPECT_EQ(outcome.status, velkin::blockstamp::ApplyOutcome::Status::saved);
        EXPECT_EQ(read_bytes(path), expected_for(c.chosen, rows, 2, c.create_missing));
        const std::vector<std::string> asked = split(ui.only("question").text);
        ASSERT_EQ(asked.size(), 10u);
        // The number of cues stays the size of the whole list; the selected ones are counted in a
        // part of their own.
        EXPECT_EQ(asked[4], "6");
        EXPECT_EQ(asked[5] + "|" + asked[6] + "|" + asked[7] + "|" + asked[8] + "|" + asked[9],
                  c.question);
        EXPECT_EQ(ui.only("log").text, "saved " + path_text(path) + " " + c.saved);
        EXPECT_EQ(outcome.counts.selected, c.chosen.size());
    }
}

// The three rows are empty for different reasons: the numbers start after the last cue, the
// pattern fits no name, and Bridge is cue 5 and so lies outside 1-3. The user gets an error in
// place of a confirmation about nothing, although a yes is waiting in the queue.
TEST_F(ApplyTest, ASelectionHoldingNoCueIsRefusedAndNothingIsWritten)
{
    write_show(SELECTION_SHOW);
    for (const auto& [numbers, pattern] :
         {std::pair{"7-", ""}, std::pair{"", "nothing*"}, std::pair{"1-3", "bridge"}}) {
        SCOPED_TRACE(numbers + std::string(" / ") + pattern);
        ui.calls.clear();
        ui.answers = {true};
        const CueSelection selection = parse_cue_selection(numbers, pattern).selection;
        const auto outcome = apply_to(selection, {row("brightness", "0.8")}, 2);
        EXPECT_EQ(outcome.status, velkin::blockstamp::ApplyOutcome::Status::refused);
        ASSERT_EQ(ui.kinds(), std::vector<std::string>{"error"});
        EXPECT_EQ(ui.calls[0].text, "no cue in " + selection.description());
    }
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"club.json"});
}

// A selection that holds every cue is no selection: the question, the log and the bytes are the
// apply's without one. On every kind of show the fuzzers start from, in every group.
TEST(ApplySelection, EveryCueSelectedGivesTheBytesAndTextsOfNoSelection)
{
    const fs::path shows = fs::path(VELKIN_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "shows";
    std::size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(shows)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = read_bytes(entry.path());
        // Parsing here only sorts out the files that are no JSON; the result is dropped, since
        // each run reads its own copy.
        try {
            velkin::json::parse(text);
        } catch (const std::exception&) {
            continue;  // a fuzzer's seed that is no show file at all
        }
        for (int group = 1; group <= 4; ++group) {
            // With the pattern "*" no numbers, an open range and a range far beyond the end all
            // hold every cue.
            for (const char* numbers : {"", "1-", "1-99999"}) {
                // Runs one apply in its own folder and returns the file's bytes and all recorded
                // texts as one string. A null selection picks the overload that takes none, so the
                // two overloads are compared with each other.
                const auto run = [&](const CueSelection* selection) {
                    TempDir dir;
                    write_bytes(dir.file("s.json"), text);
                    LoadedShow show;
                    show.path = dir.file("s.json");
                    show.document = velkin::read_json(show.path);
                    const auto found = velkin::blockstamp::find_cue_list(show.document);
                    // Both runs then return the same text, so a document without a cue list
                    // compares as equal.
                    if (!found)
                        return std::string("no cue list");
                    show.cues = found->cues;
                    FakeInteraction ui;
                    ui.answers = {true};
                    const std::vector<RowState> rows = {row("brightness", "0.3"),
                                                        row("blackout", "true")};
                    if (selection == nullptr)
                        apply_changes(&show, rows, group, false, true, test_lang(), ui);
                    else
                        apply_changes(&show, rows, group, false, true, *selection, test_lang(),
                                      ui);
                    // What the user sees and the file holds, wherever the folder is.
                    std::string seen = read_bytes(show.path);
                    for (const FakeInteraction::Call& call : ui.calls)
                        seen += "\n" + call.kind + ": " + call.text;
                    // The two runs use different temporary folders, whose names occur in the
                    // texts. They are replaced by a fixed word, or the comparison would always
                    // fail.
                    const std::string folder = dir.path().string();
                    for (std::size_t at = seen.find(folder); at != std::string::npos;
                         at = seen.find(folder, at))
                        seen.replace(at, folder.size(), "DIR");
                    return seen;
                };
                const CueSelection selection = parse_cue_selection(numbers, "*").selection;
                EXPECT_EQ(run(&selection), run(nullptr)) << "group " << group << ", " << numbers;
                ++compared;
            }
        }
    }
    // One readable show gives twelve comparisons, four groups times three number texts. This keeps
    // the test from passing when the folder is empty or nothing in it parses.
    EXPECT_GE(compared, 12u);
}

// Counts without applying: the cue list is const here. Only the brightness of group 2 is set.
TEST(PreviewChangeCounts, CountOnlyTheSelectedCues)
{
    const Value document = velkin::json::parse(SELECTION_SHOW);
    const velkin::json::Array& cues = document.find("show")->find("patternCue")->as_array();
    const std::vector<Operation> operations =
        get_selected_operations(std::vector{row("brightness", "0.8")}, true, test_lang());
    struct Case {
        const char* numbers;
        bool create_missing;
        std::size_t would_change, skipped, selected;
    };
    // Over all six cues, 1, 2 and 4 would change, 6 already has 0.8, and 3 and 5 have no block.
    // Hence three changed and two skipped, or five and none when blocks may be created. The range
    // 7- holds no cue and gives zeros, not an error.
    const Case cases[] = {
        {"", false, 3, 2, 6},     {"", true, 5, 0, 6},     {"1-2", false, 2, 0, 2},
        {"3, 5", false, 0, 2, 2}, {"3, 5", true, 2, 0, 2}, {"6", false, 0, 0, 1},
        {"7-", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        const auto counts = velkin::blockstamp::preview_change_counts(
            cues, "secondaryParams", operations, c.create_missing,
            parse_cue_selection(c.numbers, "").selection);
        EXPECT_EQ(counts.would_change, c.would_change);
        EXPECT_EQ(counts.skipped, c.skipped);
        EXPECT_EQ(counts.selected, c.selected);
    }
}

namespace {

using velkin::blockstamp::ApplyOutcome;
using velkin::blockstamp::cue_label;
using velkin::blockstamp::find_cue_list;

// cue, where, kind, before and after as the list shows them.
struct ShownRecord {
    // Counts from 1, as the user sees it.
    std::size_t cue;
    std::string where;
    velkin::ChangeKind kind;
    std::string before;
    std::string after;
    // Compares member by member; comparing two vectors of these needs it.
    bool operator==(const ShownRecord&) const = default;
};

// Turns the values into the texts of the list, so that expected records can be written as plain
// strings. A value that was not there becomes "<absent>".
std::vector<ShownRecord> shown(const velkin::ChangeRecords& records)
{
    std::vector<ShownRecord> out;
    for (const velkin::ChangeRecord& record : records)
        out.push_back({record.cue, record.where, record.kind,
                       velkin::change_value_text(record.before),
                       velkin::change_value_text(record.after)});
    return out;
}

// Checks the records against the confirmation and against the saved file. Cue 2 gives no record,
// because 1 equals 1.0; cue 6 has a string in place of the block and is skipped; cue 7 is equal
// already. A created block is one record for the whole block, not one for each field, and an old
// null shows as "None" where a missing block shows as "<absent>".
TEST_F(ApplyTest, ChangeRecordsAreTheChangeTheApplyMakes)
{
    using K = velkin::ChangeKind;
    write_show(R"({"show":{"patternCue":[)"
               R"({"name":"a","params":{"brightness":0.55,"blackout":0}},)"  // changed, type
               R"({"name":"b","params":{"brightness":1,"blackout":true}},)"  // 1 vs 1.0: none
               R"({"name":"c","params":{"brightness":NaN}},)"                 // NaN, added
               R"({"name":"d"},)"                                            // block created
               R"({"name":"e","params":null},)"                              // created on null
               R"({"name":"f","params":"off"},)"                             // skipped
               R"({"name":"g","params":{"brightness":1.0,"blackout":true}}]}})");
    // The records are made only when the interaction asks for them.
    ui.records = true;
    ui.answers = {true};
    const ApplyOutcome outcome = apply_changes(
        &show, std::vector<RowState>{row("brightness", "1.0"), row("blackout", "yes")}, 1, false,
        true, lang, ui);
    ASSERT_EQ(outcome.status, ApplyOutcome::Status::saved);
    const std::vector<ShownRecord> expected = {
        {1, "params.brightness", K::changed, "0.55", "1.0"},
        {1, "params.blackout", K::type_changed, "0", "True"},
        {3, "params.brightness", K::changed, "nan", "1.0"},
        {3, "params.blackout", K::added, "<absent>", "True"},
        {4, "params", K::block_created, "<absent>", R"({"brightness":1.0,"blackout":true})"},
        {5, "params", K::block_created, "None", R"({"brightness":1.0,"blackout":true})"},
    };
    EXPECT_EQ(shown(outcome.changes), expected);
    // What the confirmation offered is what was saved, and each record's after is in the file.
    EXPECT_EQ(shown(ui.offered), expected);
    std::set<std::size_t> cues;
    Value saved = velkin::read_json(path);
    const auto found = find_cue_list(saved);
    ASSERT_TRUE(found.has_value());
    for (const velkin::ChangeRecord& record : outcome.changes) {
        SCOPED_TRACE(record.cue);
        cues.insert(record.cue);
        // The record counts cues from 1, the array from 0.
        const Value& cue = found->cues->at(record.cue - 1);
        EXPECT_EQ(record.label, cue_label(cue, record.cue - 1));
        // For a field, "where" reads like "params.speed"; cutting off the seven characters of
        // "params." leaves the key. A created block is named "params" alone and is looked up as a
        // whole.
        const Value* at = record.kind == K::block_created ? cue.find("params")
                                                          : cue.find("params")->find(
                                                                std::string_view(record.where).substr(7));
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(velkin::json::identical(*at, *record.after));
    }
    // A cue may have several records, so the set counts different cues: 1, 3, 4 and 5, which
    // matches the number reported as changed.
    EXPECT_EQ(cues.size(), outcome.changed);
    EXPECT_EQ(outcome.counts.would_change, outcome.changed);
}

// The first apply asks for no records and gets none. The second gets them although the user says
// no, so they describe what the apply would do. The selection 2- leaves out cue 1, and the others
// keep their numbers from the whole list.
TEST_F(ApplyTest, ChangeRecordsOnlyWhenAskedAndOnlyForTheSelectedCues)
{
    write_show(R"({"show":{"patternCue":[{"params":{"speed":0.1}},{"params":{"speed":0.2}},)"
               R"({"params":{"speed":0.3}}]}})");
    ui.answers = {false};
    ApplyOutcome outcome = apply_to(CueSelection(), {row("speed", "0.5")});
    EXPECT_EQ(outcome.status, ApplyOutcome::Status::cancelled);
    EXPECT_TRUE(outcome.changes.empty());

    ui.records = true;
    ui.answers = {false};
    outcome = apply_to(parse_cue_selection("2-", "").selection, {row("speed", "0.5")});
    EXPECT_EQ(outcome.status, ApplyOutcome::Status::cancelled);
    EXPECT_EQ(shown(outcome.changes),
              (std::vector<ShownRecord>{
                  {2, "params.speed", velkin::ChangeKind::changed, "0.2", "0.5"},
                  {3, "params.speed", velkin::ChangeKind::changed, "0.3", "0.5"}}));
    // Both applies were cancelled, so the file still holds its first bytes.
    EXPECT_EQ(read_bytes(path), original);
}

}  // namespace
