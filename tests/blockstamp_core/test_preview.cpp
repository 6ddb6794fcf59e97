// SPDX-License-Identifier: MIT
// The preview text: the head with the operations, the cue part with each cue's block.
#include "preview.h"

#include "fields.h"
#include "json/json.h"
#include "showfile/show_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using velkin::blockstamp::display_form;
using velkin::blockstamp::Lang;
using velkin::blockstamp::preview_cues_text;
using velkin::blockstamp::preview_head_text;
using velkin::blockstamp::RowState;
using velkin::json::Value;

// Small stand-alone texts with placeholders in braces. The expected strings in the tests are these
// texts with the values filled in, so a changed wording here has to be changed there too. There
// are two group headers because the one for a partial selection also carries {selected}.
Lang test_lang()
{
    Lang lang;
    lang.data = {
        {"preview_header",
         "Group {group} ({key}): {total} cues, {present} with block, {missing} without"},
        {"preview_selected_fields", "Selected fields:"},
        {"preview_no_fields", "No fields selected."},
        {"preview_group_missing", "(no block)"},
        {"preview_no_show", "No show loaded."},
        {"preview_header_selection",
         "Group {group} ({key}): {selected} of {total} cues, {present} with block, {missing} "
         "without"},
        {"preview_selection_invalid", "Bad selection: {error}"},
        {"cue_selection_error_reversed", "{entry} at {position} backwards"},
    };
    return lang;
}

// The rows as the window starts them, with the given keys enabled and values set.
std::vector<RowState>
catalogue_rows(const std::vector<std::pair<std::string, std::string>>& enabled)
{
    // Walks the catalogue rather than the argument, so the rows come out in catalogue order
    // whatever order the caller lists the keys in. A key the catalogue lacks matches no row and is
    // dropped silently, so a misspelt key shows up as a missing field line.
    std::vector<RowState> rows;
    for (const auto& field : velkin::blockstamp::COMMON_FIELDS) {
        RowState state{false, std::string(field.key), std::string(field.type_name),
                       std::string(field.initial_value_text)};
        // There is no break after a match, so if a key is given twice the later value wins.
        for (const auto& [key, value] : enabled)
            if (key == field.key) {
                state.enabled = true;
                state.value_text = value;
            }
        rows.push_back(state);
    }
    return rows;
}

// Four cues chosen for their gaps. Group 2 reads secondaryParams: an object in the first cue,
// absent in the second, null in the third and a string in the fourth, so one block is present and
// three are missing. Group 1 reads params: the first three cues have an object, two of them empty,
// and the fourth has none, so three are present and one is missing.
const char* const SHOW = R"({"cues":[
    {"name":"Intro","params":{"a":1},"secondaryParams":{"brightness":1.0,"nested":{"k":[1,2],"e":{}}}},
    {"title":"Verse","params":{}},
    {"secondaryParams":null,"params":{}},
    {"name":7,"secondaryParams":"text"}
]})";

// The whole cue part of SHOW for group 2. A cue with neither name nor title is labelled <cue>, a
// numeric name is printed as its digits, and null or a string in place of the block counts as no
// block. Each entry ends with a blank line, which lets entries be cut out or joined as plain
// substrings.
const std::string CUES_PART = "001  Intro\n"
                              "{\n"
                              "  \"brightness\": 1.0,\n"
                              "  \"nested\": {\n"
                              "    \"k\": [\n"
                              "      1,\n"
                              "      2\n"
                              "    ],\n"
                              "    \"e\": {}\n"
                              "  }\n"
                              "}\n\n"
                              "002  Verse\n(no block)\n\n"
                              "003  <cue>\n(no block)\n\n"
                              "004  7\n(no block)\n\n";

TEST(Preview, ListsTheEnabledFieldsThenEveryCuesBlock)
{
    const Value document = velkin::json::parse(SHOW);
    // This is a reference into the parsed document, so the document has to stay alive as long as
    // the cues are used.
    const auto& cues = document.find("cues")->as_array();
    const Lang lang = test_lang();
    // Enabled in the opposite order: the catalogue order decides.
    const auto rows = catalogue_rows({{"shape", "RANDOM"}, {"brightness", "1.00"}});

    // The value is shown as parsed, not as typed: the text 1.00 comes out as 1.0, and the string
    // gets quotes.
    const std::string head = preview_head_text(cues, 2, rows, lang);
    EXPECT_EQ(head,
              "Group 2 (secondaryParams): 4 cues, 1 with block, 3 without\n"
              "\n"
              "Selected fields:\n"
              "- brightness (float) = 1.0\n"
              "- shape (string) = 'RANDOM'\n"
              "\n\n");
    EXPECT_EQ(preview_cues_text(cues, 2, lang), CUES_PART);
}

// With part of the cues selected the header says how many of all, counts the blocks among them,
// and the cue part lists them alone under the labels of their places in the list.
TEST(Preview, ASelectionListsItsCuesUnderTheirOwnLabels)
{
    const Value document = velkin::json::parse(SHOW);
    const auto& cues = document.find("cues")->as_array();
    const Lang lang = test_lang();
    const auto rows = catalogue_rows({{"brightness", "0.50"}});
    const std::string fields = "Selected fields:\n- brightness (float) = 0.5\n\n\n";

    // The open range runs to the last cue, so of four cues this picks 1, 3 and 4. Only the first
    // has a group 2 block, hence 1 with and 2 without.
    const velkin::CueSelection some = velkin::parse_cue_selection("1, 3-", "").selection;
    EXPECT_EQ(preview_head_text(cues, 2, rows, lang, some),
              "Group 2 (secondaryParams): 3 of 4 cues, 1 with block, 2 without\n\n" + fields);
    // The expected text is CUES_PART with the entry of cue 2 cut out. The remaining labels stay
    // 001, 003 and 004 and are not renumbered.
    EXPECT_EQ(preview_cues_text(cues, 2, lang, some),
              CUES_PART.substr(0, CUES_PART.find("002  ")) +
                  CUES_PART.substr(CUES_PART.find("003  ")));
    // In group 1 the same three cues give two blocks: cue 3 has an empty params object, which
    // counts as present, and cue 4 has no params.
    EXPECT_EQ(velkin::blockstamp::preview_present_count(cues, 1, some), 2u);

    // The second argument selects by name. VERSE finds the cue titled Verse, so case is ignored
    // and a title serves as the name.
    const velkin::CueSelection named = velkin::parse_cue_selection("", "VERSE").selection;
    EXPECT_EQ(preview_cues_text(cues, 2, lang, named), "002  Verse\n(no block)\n\n");
    EXPECT_EQ(preview_head_text(cues, 1, rows, lang, named),
              "Group 1 (params): 1 of 4 cues, 1 with block, 0 without\n\n" + fields);

    // Every cue selected: the header and the cues read as without a selection.
    const velkin::CueSelection every = velkin::parse_cue_selection("1-", "").selection;
    EXPECT_EQ(preview_head_text(cues, 2, rows, lang, every), preview_head_text(cues, 2, rows, lang));
    EXPECT_EQ(preview_cues_text(cues, 2, lang, every), CUES_PART);

    // A number past the end of the list is no parse error; it just selects nothing. The head still
    // lists the fields, while the cue part is empty.
    const velkin::CueSelection none = velkin::parse_cue_selection("9", "").selection;
    EXPECT_EQ(preview_head_text(cues, 2, rows, lang, none),
              "Group 2 (secondaryParams): 0 of 4 cues, 0 with block, 0 without\n\n" + fields);
    EXPECT_EQ(preview_cues_text(cues, 2, lang, none), "");

    const velkin::ParsedCueSelection bad = velkin::parse_cue_selection("1, 4-2", "");
    // Has to be an ASSERT, since the next statement dereferences the error.
    ASSERT_FALSE(bad.ok());
    // The message is built in two steps: the reversed-range text takes the entry and its position,
    // and the result goes into {error}. Positions count characters from 1, so in "1, 4-2" the
    // entry 4-2 starts at 4.
    EXPECT_EQ(velkin::blockstamp::preview_invalid_selection_head_text(*bad.error, rows, lang),
              "Bad selection: 4-2 at 4 backwards\n\n" + fields);
}

TEST(Preview, CueRangesPutTogetherGiveTheWholeCuePart)
{
    const Value document = velkin::json::parse(SHOW);
    const auto& cues = document.find("cues")->as_array();
    const Lang lang = test_lang();
    const struct {
        std::vector<std::size_t> cuts;  // range bounds, the list's size beyond it included
    } cases[] = {{{0, 4}}, {{0, 1, 4}}, {{0, 2, 2, 3, 4}}, {{0, 3, 99}}};
    // Neighbouring cuts form half-open ranges, so 0, 2, 2, 3, 4 gives cues 0-1, an empty range,
    // cue 2 and cue 3. A bound of 99 is cut back to the list's size.
    for (const auto& c : cases) {
        std::string joined;
        for (std::size_t i = 1; i < c.cuts.size(); ++i)
            joined += preview_cues_text(cues, 2, lang, c.cuts[i - 1], c.cuts[i]);
        EXPECT_EQ(joined, CUES_PART) << ::testing::PrintToString(c.cuts);
    }
    EXPECT_EQ(preview_cues_text(cues, 2, lang, 1, 2).substr(0, 5), "002  ");  // numbered in the list
    // A start behind the end, or one at the size of the list, gives empty text instead of an
    // error.
    EXPECT_EQ(preview_cues_text(cues, 2, lang, 3, 1), "");
    EXPECT_EQ(preview_cues_text(cues, 2, lang, 4, 9), "");
}

TEST(Preview, WithoutFieldsShowsTheNoFieldsText)
{
    const Value document = velkin::json::parse(SHOW);
    const auto& cues = document.find("cues")->as_array();
    const Lang lang = test_lang();
    EXPECT_EQ(preview_head_text(cues, 1, catalogue_rows({}), lang),
              "Group 1 (params): 4 cues, 3 with block, 1 without\n\nNo fields selected.\n\n");
    // The first 24 characters are exactly the label line and the three lines of the first block.
    EXPECT_EQ(preview_cues_text(cues, 1, lang).substr(0, 24), "001  Intro\n{\n  \"a\": 1\n}\n");
    EXPECT_EQ(velkin::blockstamp::preview_no_show_text(lang), "No show loaded.");
}

TEST(Preview, ShowsValuesThatFailToParseAsTheirText)
{
    const Value document = velkin::json::parse(SHOW);
    const auto& cues = document.find("cues")->as_array();
    // Neither abc nor 2 is accepted for its float field here, so both appear as quoted text,
    // whereas JA is read as a bool and shown as True. The expected lines again follow the
    // catalogue, with speed before blackout.
    const auto rows = catalogue_rows({{"brightness", "abc"}, {"blackout", "JA"}, {"speed", "2"}});
    const std::string head = preview_head_text(cues, 3, rows, test_lang());
    EXPECT_NE(head.find("- brightness (float) = 'abc'\n- speed (float) = '2'\n"
                        "- blackout (bool) = True\n"),
              std::string::npos)
        << head;
}

TEST(Preview, CuePartMatchesTheIndentedTextOfEachBlock)
{
    // Blocks of every shape, among them one holding a string the file format cannot hold.
    const Value document = velkin::json::parse(R"({"cues":[
        {"params":{"s":"ä\n\"q\"","n":-0.0,"big":123456789012345678901234567890,"f":1e-07,
                   "x":[[],{},[{"y":null}]],"t":true,"nan":NaN}},
        {"params":{}},
        {"params":{"bad":"\ud800x","\udc00":1}}
    ]})");
    const auto& cues = document.find("cues")->as_array();
    const std::string text = preview_cues_text(cues, 1, test_lang());

    // The first block is checked against the general indenting function, so the two ways of
    // writing JSON must agree on escapes, negative zero, big integers, exponents, empty containers
    // and NaN.
    const std::string first = velkin::indented_text(*cues[0].find("params"));
    const std::string expected_start =
        "001  <cue>\n" + first + "\n\n002  <cue>\n{}\n\n003  <cue>\n";
    EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
    // The third block is spelled out by hand: each lone surrogate, in a value or in a key, becomes
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(text.substr(expected_start.size()),
              "{\n  \"bad\": \"\xEF\xBF\xBDx\",\n  \"\xEF\xBF\xBD\": 1\n}\n\n");
}

TEST(DisplayForm, QuotesEscapesAndSpellsValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value value;
        const char* shown;
    };
    const Case cases[] = {
        {"RANDOM", "'RANDOM'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"a\nb\rc\td", "'a\\nb\\rc\\td'"},
        {std::string_view("\x01\x1f\x7f", 3), "'\\x01\\x1f\\x7f'"},
        {std::string_view("nul\0", 4), "'nul\\x00'"},
        {"Größe é", "'Größe é'"},
        {"\xC2\x85", "'\\x85'"},                     // U+0085, a control character
        {"\xC2\xA0", "'\\xa0'"},                     // no-break space
        {"\xE2\x80\x8B", "'\\u200b'"},               // zero-width space, a format character
        {"\xE2\x80\xA8", "'\\u2028'"},               // line separator
        {"\xEE\x80\x80", "'\\ue000'"},               // private use
        {"\xED\xA0\x80", "'\\ud800'"},               // lone surrogate
        {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80'"},  // emoji, printable
        {"\xF3\xA0\x80\x81", "'\\U000e0001'"},       // language tag, a format character
        {true, "True"},
        {false, "False"},
        {7, "7"},
        {-12, "-12"},
        {Value::integer_from_text("123456789012345678901234567890"),
         "123456789012345678901234567890"},
        {1.0, "1.0"},
        {0.8, "0.8"},
        {1e16, "1e+16"},
        {1e-5, "1e-05"},
        {-0.0, "-0.0"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {Value(), "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(display_form(c.value), c.shown);
    }
}

}  // namespace

TEST(Preview, CueLineIndexMatchesTheLineFeedsOfTheText)
{
    const Value shapes = velkin::json::parse(R"({"cues":[
        {"name":"two\nlines","params":{"s":"a\nb","x":[[],{},[{"y":null}]],"o":{"p":{"q":[1]}}}},
        {"params":{}},
        {"params":[]},
        {"params":7},
        {"title":"","label":"L","params":{"bad":"\ud800x"}}
    ]})");
    const Value show = velkin::json::parse(SHOW);
    Lang two_line_missing = test_lang();
    // The missing-block text now holds two line feeds of its own, so an index that counted it as
    // one line would drift from the first cue without a block.
    two_line_missing.data["preview_group_missing"] = "(no\nblock)\n";
    struct Case {
        const char* what;
        const Value* document;
        Lang lang;
    };
    const Case cases[] = {{"every shape", &shapes, test_lang()},
                          {"the show", &show, test_lang()},
                          {"missing text of several lines", &show, two_line_missing}};
    for (const Case& c : cases) {
        const auto& cues = c.document->find("cues")->as_array();
        for (int group = 1; group <= 4; ++group) {
            SCOPED_TRACE(std::string(c.what) + ", group " + std::to_string(group));
            const std::vector<std::size_t> first_lines =
                velkin::blockstamp::preview_cue_first_lines(cues, group, c.lang);
            // One element more than there are cues: the last is the line count of the whole text.
            // It is an ASSERT because the loop below indexes the vector.
            ASSERT_EQ(first_lines.size(), cues.size() + 1);
            std::size_t line = 0;
            for (std::size_t i = 0; i < cues.size(); ++i) {
                EXPECT_EQ(first_lines[i], line) << "cue " << i;
                // Rendering one cue at a time gives its exact share of the text. For SHOW in group
                // 2 with the plain texts the entries hold 12, 3, 3 and 3 line feeds, so the first
                // lines are 0, 12, 15 and 18 and the final element is 21.
                const std::string entry = preview_cues_text(cues, group, c.lang, i, i + 1);
                line += static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '\n'));
            }
            EXPECT_EQ(first_lines.back(), line);
        }
    }
}
