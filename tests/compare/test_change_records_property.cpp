// SPDX-License-Identifier: MIT
// The change records of every tool tell the truth: for applies of the three tools' cores over
// generated shows (odd values included: nulls, texts where objects belong, missing keys, 1 and
// 1.0, NaN, huge integers, repeated names), with and without a cue selection, the records the
// apply makes are exactly the comparison of the document before with the document written.
#include "cues/change_record.h"
#include "cue_list.h"
#include "cues/cue_selection.h"
#include "document_edit.h"
#include "json/json.h"
#include "operations.h"
#include "cues/show_compare.h"
#include "showfile/show_file.h"
#include "slotshuffle_core.h"
#include "temp_dir.h"
#include "timewright_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using velkin::ChangeRecord;
using velkin::ChangeRecords;
using velkin::CueSelection;
using velkin::json::Value;

// Values as a show may hold them where the tools look, written as text so that the document
// keeps their spelling (1 and 1.0, -0.0, NaN, an integer beyond 64 bits).
const std::vector<std::string> ODD_VALUES = {
    "null", "0", "1", "1.0", "-0.0", "0.0", "NaN", "0.5", "\"off\"", "\"on\"", "\"FADE\"", "true",
    "false", "[]", "{}", "[1,2]", "{\"a\":1}", "123456789012345678901234567890", "-1", "2", "60",
    "\"\"", "\"NONE\"",
};
// Written as JSON text, quotes included. "Chorus" stands twice, so two draws in seven give it and
// repeated names turn up often, which is what makes selecting by name and aligning cues hard. The
// empty name, the null and the number cover cues without a usable name.
const std::vector<std::string> NAMES = {"\"Intro\"", "\"Chorus\"", "\"Chorus\"", "\"\"", "null",
                                        "7", "\"Outro\""};
const std::vector<std::string> FIELDS = {"intensity", "color", "speed", "shape", "k"};
const std::vector<std::string> GROUPS = {"params", "secondaryParams", "tertiaryParams",
                                         "quaternaryParams"};

// Builds random shows as JSON text, with block() and transition() feeding cue() and cue() feeding
// show(), which alone parses the result. Every choice comes from one seeded generator, so a run
// repeats as long as the order of the draws stays the same; one more draw anywhere changes all the
// shows after it.
class ShowMaker {
public:
    explicit ShowMaker(unsigned seed) : random_(seed) {}

    // Gives 0 to n - 1, so n must be at least 1. coin(15) is true for the draws 0 to 14 out of
    // 100.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool coin(int percent) { return below(100) < percent; }
    // The list must not be empty. The result refers into the list passed in, so a caller that
    // passes a temporary has to copy the element within the same statement, as the tests below do.
    template <typename T> const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    }

    std::string block()
    {
        if (coin(15))
            return pick(ODD_VALUES);  // no object where a block belongs
        std::string text = "{";
        // Stays true until a field is really written, so skipped fields at the start leave no
        // stray comma. If every field is skipped, the block is a valid empty object.
        bool first = true;
        for (const std::string& field : FIELDS) {
            if (!coin(50))
                continue;
            text += (first ? "\"" : ",\"") + field + "\":" + pick(ODD_VALUES);
            first = false;
        }
        return text + "}";
    }

    std::string transition()
    {
        if (coin(25))
            return pick(ODD_VALUES);  // "FADE", null, a number...
        std::string text = "{";
        bool first = true;
        for (const char* field : {"type", "duration", "curve"}) {
            if (!coin(60))
                continue;
            // The std::string around the quote is needed because field is a plain C string here,
            // and two of those cannot be added.
            text += std::string(first ? "\"" : ",\"") + field + "\":" + pick(ODD_VALUES);
            first = false;
        }
        return text + "}";
    }

    std::string cue()
    {
        if (coin(4))
            return pick(ODD_VALUES);  // an element that is no cue
        // Gathered in a list first, so that the members can be shuffled before the commas are set
        // between them.
        std::vector<std::string> members;
        if (coin(80))
            members.push_back("\"name\":" + pick(NAMES));
        if (coin(70))
            members.push_back("\"duration\":" + pick(ODD_VALUES));
        if (coin(70))
            members.push_back("\"transition\":" + transition());
        for (const std::string& group : GROUPS)
            if (coin(55))
                members.push_back("\"" + group + "\":" + block());
        if (coin(20))
            members.push_back("\"extra\":" + pick(ODD_VALUES));
        // Members in any order.
        std::shuffle(members.begin(), members.end(), random_);
        std::string text = "{";
        for (std::size_t i = 0; i < members.size(); ++i)
            text += (i > 0 ? "," : "") + members[i];
        return text + "}";
    }

    // A show of the batch tools' form; at least one cue-like cue, so that blockstamp finds it.
    Value show()
    {
        // The fixed first cue carries a params block, and up to eight random ones follow, which
        // gives shows of one to nine cues.
        std::string text = R"({"show":{"name":"Gala","ID":"A1","patternCue":[{"params":{}})";
        const int cues = below(9);
        for (int i = 0; i < cues; ++i)
            text += "," + cue();
        return velkin::json::parse(text + "]}}");
    }

    // Draws one of four forms with equal chance: the default selection, numbers alone, a name
    // alone, or numbers and a name pattern together. A show may have fewer cues than the numbers
    // ask for, so some selections match nothing.
    CueSelection selection()
    {
        switch (below(4)) {
        case 0:
            return CueSelection();
        case 1:
            return velkin::parse_cue_selection("2-4,7", "").selection;
        case 2:
            return velkin::parse_cue_selection("", "Chorus").selection;
        default:
            return velkin::parse_cue_selection("1-5", "*o*").selection;
        }
    }

    std::mt19937& random() { return random_; }

private:
    std::mt19937 random_;
};

// The reference leads into the document itself, so an apply through it edits that document. The
// lookups are not checked: the document must have show.patternCue as an array, as every show from
// ShowMaker does.
velkin::json::Array& cues_of(Value& document)
{
    return document.find("show")->find("patternCue")->as_array();
}

std::string text_of(const std::optional<Value>& value)
{
    // A missing value must not look like a JSON null, which prints as "null".
    return value ? velkin::json::to_compact(*value) : "<absent>";
}

std::string describe(const ChangeRecord& record)
{
    // Everything a record says goes into the line, so a wrong cue number, label, place, kind or
    // value each makes two lines differ.
    return std::to_string(record.cue) + " [" + record.label + "] " + record.where + " " +
           std::string(velkin::change_kind_word(record.kind)) + " " + text_of(record.before) +
           " -> " + text_of(record.after);
}

// The records as comparable lines, in a fixed order: a set of differences, each once.
std::vector<std::string> lines_of(const ChangeRecords& records)
{
    std::vector<std::string> lines;
    for (const ChangeRecord& record : records)
        lines.push_back(describe(record));
    // Sorting takes the order of the records out of the comparison. A record made twice still
    // shows, because both lines stay in the list.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Compares in two steps. A record whose two sides are equal is reported by itself, with the record
// in the trace; one with an absent side passes this step. Then the records made by the tool and
// those found by comparing the two documents must match line for line, so a missing, surplus or
// wrong record fails.
void expect_truthful(const ChangeRecords& made, const Value& before, const Value& after)
{
    for (const ChangeRecord& record : made) {
        SCOPED_TRACE(describe(record));
        EXPECT_FALSE(record.before && record.after &&
                     velkin::same_content(*record.before, *record.after))
            << "a record with equal sides";
    }
    EXPECT_EQ(lines_of(made), lines_of(velkin::compare_shows(before, after)));
}

constexpr int SHOWS = 300;
constexpr int SAVED_SHOWS = 120;  // each of these is written to disk

TEST(ChangeRecordsProperty, SlotshuffleRecordsAreTheComparison)
{
    ShowMaker maker(2601);
    for (int round = 0; round < SHOWS; ++round) {
        const Value before = maker.show();
        // The apply works on this copy; before has to stay as generated, since the comparison
        // needs both states.
        Value after = before;
        velkin::slotshuffle::Mapping mapping{};
        // Each of the four entries is drawn from 1 to 4 by itself, so two groups may well be given
        // the same number. The trace prints them in a row, for example "2214".
        for (int& old : mapping)
            old = 1 + maker.below(4);
        const CueSelection selection = maker.selection();
        SCOPED_TRACE(velkin::json::to_compact(before) + " mapping " + std::to_string(mapping[0]) +
                     std::to_string(mapping[1]) + std::to_string(mapping[2]) +
                     std::to_string(mapping[3]) + " selection " + selection.description());
        ChangeRecords records;
        velkin::batchframe::DocumentEdit edit(false);
        velkin::slotshuffle::_apply_group_mapping_to_cues(cues_of(after), mapping, selection, edit,
                                                          &records);
        expect_truthful(records, before, after);
    }
}

TEST(ChangeRecordsProperty, TimewrightRecordsAreTheComparison)
{
    using namespace velkin::timewright;
    ShowMaker maker(2602);
    for (int round = 0; round < SHOWS; ++round) {
        const Value before = maker.show();
        Value after = before;
        SettingsInput input;
        // The cast takes 0, 1 or 2. A mode with a higher number would not be tried until the bound
        // is raised with it.
        input.duration_mode = static_cast<DurationMode>(maker.below(3));
        input.duration_text = maker.pick(std::vector<std::string>{"60", "1", "-1", "007"});
        input.transition_duration_mode = static_cast<TransitionDurationMode>(maker.below(3));
        input.transition_duration_text = maker.pick(std::vector<std::string>{"2", "0", "1"});
        input.type_mode = static_cast<TransitionTypeMode>(maker.below(3));
        input.type_text = maker.pick(std::vector<std::string>{"FADE", "NONE", "off"});
        const SettingsResult read = read_settings(input);
        // Each text in the lists above must be acceptable in every mode, "-1" and "007" included.
        // A refused one ends the whole test here, not just this round.
        ASSERT_EQ(read.error, SettingsError::none);
        const CueSelection selection = maker.selection();
        SCOPED_TRACE(velkin::json::to_compact(before) + " selection " + selection.description());
        ChangeRecords records;
        velkin::batchframe::DocumentEdit edit(false);
        apply_to_cues(cues_of(after), read.settings, selection, edit, &records);
        expect_truthful(records, before, after);
    }
}

// The apply of blockstamp through its whole action, reading back the file it wrote.
class RecordingInteraction final : public velkin::blockstamp::Interaction {
public:
    void error(const std::string&, const std::string& text) override { errors.push_back(text); }
    // Agreeing to every question lets the apply run on to the save.
    bool ask_yes_no(const std::string&, const std::string&) override { return true; }
    bool wants_change_records() const override { return true; }
    velkin::ChangedOnDiskChoice ask_changed_on_disk(const std::string&, const std::string&,
                                                    const std::string&,
                                                    const std::string&) override
    {
        // No one else writes the file between the read and the apply, so this answer is not
        // expected to be needed.
        return velkin::ChangedOnDiskChoice::cancel;
    }
    void reload_show() override {}
    void information(const std::string&, const std::string&) override {}
    void log(const std::string&) override {}
    void refresh_preview() override {}
    // A fixed time keeps the run independent of the clock.
    QDateTime now() override { return QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)); }

    std::vector<std::string> errors;
};

TEST(ChangeRecordsProperty, BlockstampRecordsAreTheComparison)
{
    using namespace velkin::blockstamp;
    velkin::testing::TempDir dir;
    const std::filesystem::path path = dir.file("show.json");
    Lang lang;
    lang.code = "en";
    ShowMaker maker(2603);
    const std::vector<std::tuple<std::string, std::string>> VALUES = {
        {"float", "1"}, {"float", "1.0"}, {"float", "0.5"}, {"float", "nan"}, {"float", "0"},
        {"float", "-0.0"}, {"string", "off"}, {"string", "on"}, {"bool", "true"},
        {"bool", "false"}, {"string", ""},
    };
    int applied = 0;
    for (int round = 0; round < SAVED_SHOWS; ++round) {
        const Value before = maker.show();
        // Each round overwrites the same file and loads it again, so that the document and its
        // snapshot belong together as they do after opening a show.
        velkin::write_json(path, before);
        LoadedShow show;
        show.path = path;
        velkin::LoadedJson loaded = velkin::read_json_with_snapshot(path);
        show.document = std::move(loaded.document);
        show.snapshot = loaded.snapshot;
        // The list is looked up after the document has been moved into show, so that it is found
        // in the very document handed to apply_changes.
        const auto found = find_cue_list(show.document);
        if (!found)
            continue;  // an element that is no object hides the list from blockstamp
        show.cues = found->cues;
        std::vector<RowState> rows;
        const int count = 1 + maker.below(3);
        for (int i = 0; i < count; ++i) {
            // Keys outside the 0..1 range rule, so that any value passes; a key twice as well.
            const auto& [type, text] = maker.pick(VALUES);
            rows.push_back({true, maker.pick(std::vector<std::string>{"color", "speed", "k"}),
                            type, text});
        }
        const int group = 1 + maker.below(4);
        const bool create = maker.coin(50);
        const CueSelection selection = maker.selection();
        SCOPED_TRACE(velkin::json::to_compact(before) + " group " + std::to_string(group) +
                     " selection " + selection.description());
        RecordingInteraction ui;
        const ApplyOutcome outcome =
            apply_changes(&show, rows, group, false, create, selection, lang, ui);
        if (outcome.status != ApplyOutcome::Status::saved)
            continue;  // a selection without cues is refused: nothing written, nothing listed
        ++applied;
        // The state after is read back from disk, so the records are held against what was saved,
        // not against the document in memory.
        expect_truthful(outcome.changes, before, velkin::read_json(path));
    }
    // Two kinds of round are skipped above. Without this bound the test could pass with hardly a
    // show compared; at least 61 of the 120 must have been saved.
    EXPECT_GT(applied, SAVED_SHOWS / 2);
}

}  // namespace
