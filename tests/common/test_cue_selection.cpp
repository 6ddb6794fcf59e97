// SPDX-License-Identifier: MIT
// The cue selection: the two texts as typed, the cues they select in a small list, and the errors
// with what is wrong and where.
#include "cues/cue_name.h"
#include "cues/cue_selection.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velkin {
namespace {

// Ten elements: cue numbers 1 to 10. Element 4 is no object; 7 has its name under `title`, 8 a
// number as its name, 9 none at all (an empty name, then an empty title).
json::Value sample_cues()
{
    return json::parse(R"([
      {"name": "Intro"},
      {"name": "Chorus 1"},
      {"name": "Verse"},
      17,
      {"name": "CHORUS 2"},
      {"name": "Stra\u00dfe"},
      {"name": "", "title": "Caf\u0065\u0301 Finale"},
      {"name": 7},
      {"name": "", "title": ""},
      {"name": "chorus-end?"}
    ])");
}

struct Row {
    const char* numbers;
    const char* pattern;
    std::vector<std::size_t> selected;  // cue numbers, from 1
};

std::vector<std::size_t> numbers_of(const CueSelection& selection, const json::Array& cues)
{
    std::vector<std::size_t> numbers;
    for (std::size_t index : selection.selected_indices(cues))
        numbers.push_back(index + 1);
    return numbers;
}

TEST(CueSelection, ValidTextsSelectTheseCues)
{
    const json::Value cues = sample_cues();
    const Row rows[] = {
        {"", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"  ", " ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"3", "", {3}},
        {"1-3, 5", "", {1, 2, 3, 5}},
        {" 2 - 4 ,9", "", {2, 3, 4, 9}},
        {"8-", "", {8, 9, 10}},
        {"8 -", "", {8, 9, 10}},
        {"10-", "", {10}},
        {"11-", "", {}},
        {"5, 1-2, 2-3, 1", "", {1, 2, 3, 5}},
        {"3-3", "", {3}},
        {"007", "", {7}},
        {"99", "", {}},
        {"1-99999999999", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // White space beyond ASCII around the entries.
        {"\u00a02\u3000,\t3", "", {2, 3}},
        // The name pattern: whole names, * and ?, letter case and Unicode folding.
        {"", "chorus*", {2, 5, 10}},
        {"", "Chorus ?", {2, 5}},
        {"", "*2", {5}},
        {"", "intro", {1}},
        {"", "INTR", {}},
        {"", "*o*", {1, 2, 5, 10}},
        {"", "STRASSE", {6}},
        {"", "stra?e", {}},  // ? is one character of the folded name: ß folds to ss
        {"", "stra??e", {6}},
        {"", "caf\u00e9 finale", {7}},  // composed pattern, decomposed name
        {"", "CAF\u00c9*", {7}},
        {"", "7", {8}},
        {"", "*end?", {10}},  // a literal ? in the name is matched by ?
        // A cue without a name (and the element that is no cue) matches only * and the empty
        // pattern.
        {"4, 9", "*", {4, 9}},
        {"4, 9", "**", {4, 9}},
        {"4, 9", "?*", {}},
        {"4, 9", "<cue>", {}},
        // Both texts: a cue must match both.
        {"1-5", "chorus*", {2, 5}},
        {"6-", "CHORUS*", {10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("numbers '") + row.numbers + "', pattern '" + row.pattern + "'");
        const ParsedCueSelection parsed = parse_cue_selection(row.numbers, row.pattern);
        ASSERT_TRUE(parsed.ok()) << english_message(*parsed.error);
        EXPECT_EQ(numbers_of(parsed.selection, cues.as_array()), row.selected);
        for (std::size_t i = 0; i < cues.as_array().size(); ++i)
            EXPECT_EQ(parsed.selection.selects(i, cues.as_array()[i]),
                      std::count(row.selected.begin(), row.selected.end(), i + 1) == 1)
                << "cue " << i + 1;
    }
}

// Names and patterns that are the same text without regard to case, written in any canonically
// equivalent way, match; others do not.
TEST(CueSelection, NamesMatchByUnicodeCaseFoldingInAnyCanonicalSpelling)
{
    struct Pair {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Pair pairs[] = {
        {"\u00c4rger", "\u00e4RGER", true},             // Latin-1
        {"A\u0308rger", "\u00e4rger", true},            // decomposed name, composed pattern
        {"\u00e4rger", "a\u0308RGER", true},            // and the other way round
        {"\u0152uvre", "\u0153UVRE", true},             // Latin Extended-A
        {"Stra\u00dfe", "STRASSE", true},                // full folding: one letter, two
        {"Stra\u1e9ee", "strasse", true},                // capital sharp s
        {"\u01f0", "J\u030c", true},                    // folds into a letter and a mark
        {"\u01f0", "\u01f0", true},
        {"\u00b5-Cue", "\u039c-CUE", true},             // micro sign and capital mu
        {"\u03a3\u03bf\u03c6\u03af\u03b1", "\u03c3\u03bf\u03c6\u03b9\u0301\u03b1", true},
        {"\u212b", "\u00e5", true},                     // angstrom sign
        {"\u212a\u00e4lte", "k\u00c4LTE", true},       // kelvin sign
        {"ca\u0301fe", "caf?", false},                   // the accent is on the a
        {"cafe\u0301", "caf?", true},
        {"\u0130stanbul", "i\u0307stanbul", true},
        {"\u0130stanbul", "istanbul", false},
        {"\u00e4rger", "arger", false},
        {"\xff\xfe", "??", true},  // not UTF-8: two replacement characters
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(std::string(pair.name) + " ~ " + pair.pattern);
        json::Object cue;
        cue.set("name", json::Value(pair.name));
        const json::Value element(std::move(cue));
        EXPECT_EQ(parse_cue_selection("", pair.pattern).selection.selects(0, element),
                  pair.matches);
    }
}

TEST(CueSelection, InvalidNumbersNameTheProblemTheEntryAndItsPosition)
{
    struct Bad {
        const char* numbers;
        CueSelectionProblem problem;
        const char* entry;
        std::size_t position;
        const char* message;
    };
    const Bad rows[] = {
        {"5-2", CueSelectionProblem::reversed, "5-2", 1,
         "'5-2' at position 1 runs backwards: write the smaller number first"},
        {"1-40, 55, 9-3", CueSelectionProblem::reversed, "9-3", 11, nullptr},
        {"0", CueSelectionProblem::zero, "0", 1, "'0' at position 1: cue numbers count from 1"},
        {"3, 0-4", CueSelectionProblem::zero, "0-4", 4, nullptr},
        {"2-000", CueSelectionProblem::zero, "2-000", 1, nullptr},
        {"x", CueSelectionProblem::not_a_number, "x", 1,
         "'x' at position 1 is no cue number: write numbers and ranges like 1-40, 55, 60-"},
        {"1, 2a", CueSelectionProblem::not_a_number, "2a", 4, nullptr},
        {"1.5", CueSelectionProblem::not_a_number, "1.5", 1, nullptr},
        {"+3", CueSelectionProblem::not_a_number, "+3", 1, nullptr},
        {"1 2", CueSelectionProblem::not_a_number, "1 2", 1, nullptr},
        {"4-x", CueSelectionProblem::not_a_number, "4-x", 1, nullptr},
        {"1--3", CueSelectionProblem::not_a_range, "1--3", 1,
         "'1--3' at position 1 is no range: write FROM-TO, or FROM- up to the last cue"},
        {"-5", CueSelectionProblem::not_a_range, "-5", 1, nullptr},
        {"1-2-3", CueSelectionProblem::not_a_range, "1-2-3", 1, nullptr},
        {"7,  -", CueSelectionProblem::not_a_range, "-", 5, nullptr},
        {"1,,2", CueSelectionProblem::empty_entry, "", 3,
         "an empty entry at position 3: two commas in a row, or a comma at the start or the end"},
        {",1", CueSelectionProblem::empty_entry, "", 1, nullptr},
        {"1, 2,", CueSelectionProblem::empty_entry, "", 5, nullptr},
        {"1, 2, ", CueSelectionProblem::empty_entry, "", 5, nullptr},
        {"99999999999999999999999", CueSelectionProblem::too_large, "99999999999999999999999", 1,
         "'99999999999999999999999' at position 1 is too large for a cue number"},
        // Positions count characters, not bytes.
        {"\u00a0\u00e4", CueSelectionProblem::not_a_number, "\u00e4", 2, nullptr},
        {"\u00e4\u00e4, 1-", CueSelectionProblem::not_a_number, "\u00e4\u00e4", 1, nullptr},
        {"1,\u00e4\u00e4, 5--", CueSelectionProblem::not_a_number, "\u00e4\u00e4", 3, nullptr},
        {"1, 22, \u00fc-3", CueSelectionProblem::not_a_number, "\u00fc-3", 8, nullptr},
    };
    for (const Bad& row : rows) {
        SCOPED_TRACE(row.numbers);
        const ParsedCueSelection parsed = parse_cue_selection(row.numbers, "chorus*");
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(*parsed.error, (CueSelectionError{row.problem, row.entry, row.position}));
        if (row.message) {
            EXPECT_EQ(english_message(*parsed.error), row.message);
        }
        // Nothing is selected by halves: the result holds the default selection.
        EXPECT_TRUE(parsed.selection.is_all());
    }
}

TEST(CueSelection, EachProblemHasItsOwnTranslationKey)
{
    const CueSelectionProblem problems[] = {
        CueSelectionProblem::empty_entry, CueSelectionProblem::not_a_number,
        CueSelectionProblem::zero,        CueSelectionProblem::reversed,
        CueSelectionProblem::not_a_range, CueSelectionProblem::too_large,
    };
    std::vector<std::string_view> keys;
    for (CueSelectionProblem problem : problems) {
        const std::string_view key = message_key(problem);
        EXPECT_TRUE(key.starts_with("cue_selection_error_")) << key;
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << key;
        keys.push_back(key);
    }
}

TEST(CueSelection, DefaultAndCountsAndDescription)
{
    const json::Value cues = sample_cues();
    const json::Array& list = cues.as_array();

    const CueSelection all;
    EXPECT_TRUE(all.is_all());
    EXPECT_EQ(all.count(list), 9u);  // element 4 is no cue
    EXPECT_FALSE(all.finds_no_cue(&list));
    EXPECT_FALSE(all.finds_no_cue(nullptr));  // the default never refuses a show
    EXPECT_EQ(all.description(), "");

    const CueSelection numbers = parse_cue_selection(" 60 - ,1- 3 , 5 ", "").selection;
    EXPECT_FALSE(numbers.is_all());
    EXPECT_EQ(numbers.numbers_text(), "60-, 1-3, 5");
    EXPECT_EQ(numbers.description(), "60-, 1-3, 5");
    EXPECT_EQ(numbers.count(list), 4u);

    // Only the element that is no cue: nothing to change.
    const CueSelection no_cue = parse_cue_selection("4", "").selection;
    EXPECT_EQ(no_cue.selected_indices(list), std::vector<std::size_t>{3});
    EXPECT_EQ(no_cue.count(list), 0u);
    EXPECT_TRUE(no_cue.finds_no_cue(&list));
    EXPECT_TRUE(no_cue.finds_no_cue(nullptr));

    const CueSelection both = parse_cue_selection("1-5", "  Chorus* ").selection;
    EXPECT_EQ(both.name_pattern(), "Chorus*");
    EXPECT_EQ(both.description(), "1-5 \u00b7 \"Chorus*\"");
    EXPECT_EQ(parse_cue_selection("", "*").selection.description(), "\"*\"");
    // A pattern of stars alone and no numbers select every element, as the default does.
    const CueSelection stars = parse_cue_selection("", "**").selection;
    EXPECT_TRUE(stars.is_all());
    EXPECT_EQ(stars.count(list), 9u);
    EXPECT_FALSE(stars.finds_no_cue(nullptr));
    // Numbers that reach every cue still make a selection, one that holds every cue.
    const CueSelection every = parse_cue_selection("1-", "").selection;
    EXPECT_FALSE(every.is_all());
    EXPECT_EQ(every.count(list), 9u);
    EXPECT_FALSE(every.finds_no_cue(&list));
    EXPECT_TRUE(every.finds_no_cue(nullptr));
}

TEST(CueName, FirstNonEmptyOfNameTitleLabelSpelledAsTheFileWritesIt)
{
    struct NameRow {
        const char* cue;
        std::optional<std::string> name;
    };
    const NameRow rows[] = {
        {R"({"name": "Intro", "title": "x"})", "Intro"},
        {R"({"name": "", "title": "T", "label": "L"})", "T"},
        {R"({"name": null, "title": 0, "label": "L"})", "L"},
        {R"({"name": 1.5})", "1.5"},
        {R"({"name": 70000000000000000000})", "70000000000000000000"},
        {R"({"name": true})", "true"},
        {R"({"name": false, "label": [1, "a"]})", "[1,\"a\"]"},
        {R"({"name": [], "title": {}})", std::nullopt},
        {R"({"params": {}})", std::nullopt},
        {R"(["name"])", std::nullopt},
        {R"({"name": ["\ud800"]})", std::nullopt},  // cannot be written
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.cue);
        EXPECT_EQ(cue_name_text(json::parse(row.cue)), row.name);
    }
}

}  // namespace
}  // namespace velkin
