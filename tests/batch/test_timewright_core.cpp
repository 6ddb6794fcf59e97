// SPDX-License-Identifier: MIT
// The settings, the per-cue change and the overview text of the duration and transition tool.
#include "cues/change_record.h"
#include "json/json.h"
#include "timewright_core.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velkin::timewright {
namespace {

// The values are compared as text, not as a machine integer, so numbers beyond 64 bits can be
// checked digit by digit.
TEST(ParseInteger, DecimalIntegersWithBlanksAndSignOnly)
{
    struct Case {
        const char* text;
        const char* expected;  // integer text, or nullptr when refused
    };
    // An accepted text comes back in its shortest form: "+7" loses its sign, "007" its zeros and
    // "-0" becomes 0. The value -9223372036854775809 lies one below the smallest signed 64-bit
    // integer and must come through exact. Blanks are allowed around the number but not inside it,
    // so "- 5" and "1 000" are refused, and so is a whole number in another notation, such as 60.0
    // or 1e3.
    const Case cases[] = {
        {"45", "45"},
        {"  45 \t", "45"},
        {"+7", "7"},
        {"-5", "-5"},
        {"-1", "-1"},
        {"0", "0"},
        {"-0", "0"},
        {"007", "7"},
        {"-007", "-7"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"", nullptr},
        {"   ", nullptr},
        {"4.5", nullptr},
        {"60.0", nullptr},
        {"1e3", nullptr},
        {"- 5", nullptr},
        {"--5", nullptr},
        {"+", nullptr},
        {"0x10", nullptr},
        {"12a", nullptr},
        {"1 000", nullptr},
        {"\xD9\xA4", nullptr},  // a digit of another script
        {"\u00a042\u3000", "42"},  // no-break and ideographic spaces around
        {"\u00a0\u3000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<json::Value> value = parse_integer(c.text);
        // A null expectation marks a refused text. The loop moves on here since there is no value
        // to look into.
        if (c.expected == nullptr) {
            EXPECT_FALSE(value.has_value());
            continue;
        }
        // The assertion ends the test before an empty optional would be dereferenced in the next
        // lines.
        ASSERT_TRUE(value.has_value());
        ASSERT_TRUE(value->is_integer());
        EXPECT_EQ(value->integer_text(), c.expected);
    }
}

// Both sides of the limit are tried: a text of exactly the maximum number of digits is read, and
// one digit more is refused.
TEST(ParseInteger, ATextBeyondTheDocumentsIntegerLimitIsRefused)
{
    EXPECT_FALSE(parse_integer(std::string(json::MAX_INTEGER_DIGITS + 1, '7')).has_value());
    EXPECT_TRUE(parse_integer(std::string(json::MAX_INTEGER_DIGITS, '7')).has_value());
}

// The checks run duration, transition duration, type, and the first failure is the one returned.
// In "duration_first" all three texts are bad and the duration is reported; in "transition_second"
// the duration 10 is good, so the error moves on to "2s" although the type is empty too.
TEST(ReadSettings, ChecksRunInOrderAndTextsCountOnlyInTheirMode)
{
    using DM = DurationMode;
    using TM = TransitionDurationMode;
    using YM = TransitionTypeMode;
    struct Case {
        const char* name;
        SettingsInput input;
        SettingsError error;
        const char* duration;             // compact text, nullptr: left alone
        const char* transition_duration;  // likewise
        const char* type_text;
    };
    // The texts "x" and "y" sit in modes that do not read them and must raise no error. The
    // infinite mode yields -1 and the zero mode 0, so a fixed "-1" ends as the same setting as
    // infinite. Texts in use are trimmed: " 45 " becomes 45 and "  FADE " becomes FADE. A type of
    // nothing but Unicode spaces counts as empty.
    const Case cases[] = {
        {"all_keep",
         {DM::keep, "x", TM::keep, "y", YM::keep, ""},
         SettingsError::none,
         nullptr,
         nullptr,
         ""},
        {"infinite_and_zero",
         {DM::infinite, "x", TM::zero, "y", YM::remove, ""},
         SettingsError::none,
         "-1",
         "0",
         ""},
        {"fixed_with_blanks",
         {DM::fixed, " 45 ", TM::fixed, "+3", YM::set, "  FADE "},
         SettingsError::none,
         "45",
         "3",
         "FADE"},
        {"fixed_minus_one_is_infinite",
         {DM::fixed, "-1", TM::keep, "", YM::keep, ""},
         SettingsError::none,
         "-1",
         nullptr,
         ""},
        {"duration_first",
         {DM::fixed, "4.5", TM::fixed, "bad", YM::set, " "},
         SettingsError::duration_number,
         nullptr,
         nullptr,
         ""},
        {"empty_duration",
         {DM::fixed, "", TM::keep, "", YM::keep, ""},
         SettingsError::duration_number,
         nullptr,
         nullptr,
         ""},
        {"transition_second",
         {DM::fixed, "10", TM::fixed, "2s", YM::set, ""},
         SettingsError::transition_duration_number,
         nullptr,
         nullptr,
         ""},
        {"type_blank",
         {DM::infinite, "", TM::zero, "", YM::set, " \t "},
         SettingsError::type_empty,
         nullptr,
         nullptr,
         ""},
        {"type_of_unicode_spaces_only",
         {DM::keep, "", TM::keep, "", YM::set, "\u00a0\u3000\u2003"},
         SettingsError::type_empty,
         nullptr,
         nullptr,
         ""},
        {"type_ignored_unless_set",
         {DM::keep, "", TM::keep, "", YM::remove, "   "},
         SettingsError::none,
         nullptr,
         nullptr,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsResult result = read_settings(c.input);
        EXPECT_EQ(result.error, c.error);
        // After an error only the error code is checked; the expected values in such rows are
        // fillers.
        if (c.error != SettingsError::none)
            continue;
        const CueSettings& s = result.settings;
        // A lone "-" stands for a setting left alone on both sides of the comparison. It cannot be
        // mistaken for a value, because no JSON value has that text.
        EXPECT_EQ(s.duration ? json::to_compact(*s.duration) : std::string("-"),
                  c.duration ? c.duration : "-");
        EXPECT_EQ(s.transition_duration ? json::to_compact(*s.transition_duration)
                                        : std::string("-"),
                  c.transition_duration ? c.transition_duration : "-");
        EXPECT_EQ(s.type_mode, c.input.type_mode);
        // The text is filled only in the set mode: under remove, the three blanks given as input
        // come back as an empty text and raise no error.
        EXPECT_EQ(s.type_text, c.type_text);
    }
}

// Builds settings directly, without read_settings. An empty optional means that the member is left
// alone, and the defaults leave the type alone too, so a test names only what it changes.
CueSettings settings(std::optional<json::Value> duration, std::optional<json::Value> transition,
                     TransitionTypeMode type_mode = TransitionTypeMode::keep,
                     std::string type_text = "")
{
    return {std::move(duration), std::move(transition), type_mode, std::move(type_text)};
}

// An existing member keeps its place and a missing one is added at the end, duration before
// transition. Whether a cue counts as changed depends on the text of its values: 60 over 60 is no
// change, but 60 over 60.0 is, although the two are equal as numbers.
TEST(ApplyToCue, SetsMembersInPlaceOrLastAndCountsTextualChanges)
{
    using YM = TransitionTypeMode;
    struct Case {
        const char* name;
        const char* cue;
        CueSettings settings;
        const char* expected;
        bool changed;
    };
    // A transition that is no object is replaced, in its place, only when there is something to
    // put into it. Removing the type alone leaves "FADE" as it stands and creates no transition
    // where none was. Removing the last member leaves an empty object behind. In
    // "duration_added_before_transition_set" the transition already exists and keeps its place, so
    // the new duration lands behind it, while inside the transition the type is overwritten and
    // its duration added last.
    const Case cases[] = {
        {"all_keep", R"({"name":"A","duration":5,"transition":{"type":"X"}})",
         settings(std::nullopt, std::nullopt),
         R"({"name":"A","duration":5,"transition":{"type":"X"}})", false},
        {"same_integer_not_counted", R"({"duration":60,"x":1})",
         settings(json::Value(60), std::nullopt), R"({"duration":60,"x":1})", false},
        {"float_becomes_integer", R"({"duration":60.0,"x":1})",
         settings(json::Value(60), std::nullopt), R"({"duration":60,"x":1})", true},
        {"duration_added_last", R"({"name":"A"})", settings(json::Value(-1), std::nullopt),
         R"({"name":"A","duration":-1})", true},
        {"zero_adds_transition_last", R"({"duration":5,"name":"A"})",
         settings(std::nullopt, json::Value(0)),
         R"({"duration":5,"name":"A","transition":{"duration":0}})", true},
        {"new_duration_before_new_transition", R"({"name":"A"})",
         settings(json::Value(9), json::Value(1), YM::set, "NONE"),
         R"({"name":"A","duration":9,"transition":{"duration":1,"type":"NONE"}})", true},
        {"delete_last_member_leaves_empty_object", R"({"transition":{"type":"FADE"},"z":0})",
         settings(std::nullopt, std::nullopt, YM::remove), R"({"transition":{},"z":0})", true},
        {"delete_without_type", R"({"transition":{"duration":3}})",
         settings(std::nullopt, std::nullopt, YM::remove), R"({"transition":{"duration":3}})",
         false},
        {"delete_only_makes_no_transition", R"({"name":"A"})",
         settings(std::nullopt, std::nullopt, YM::remove), R"({"name":"A"})", false},
        {"non_object_kept_when_nothing_set", R"({"transition":"FADE","x":1})",
         settings(json::Value(3), std::nullopt, YM::remove),
         R"({"transition":"FADE","x":1,"duration":3})", true},
        {"non_object_replaced_in_place", R"({"transition":null,"x":1})",
         settings(std::nullopt, std::nullopt, YM::set, "NONE"),
         R"({"transition":{"type":"NONE"},"x":1})", true},
        {"number_transition_replaced", R"({"transition":5})",
         settings(std::nullopt, json::Value(2)), R"({"transition":{"duration":2}})", true},
        {"existing_members_keep_place", R"({"transition":{"type":"A","duration":1,"curve":"s"}})",
         settings(std::nullopt, json::Value(4), YM::set, "B"),
         R"({"transition":{"type":"B","duration":4,"curve":"s"}})", true},
        {"duration_added_before_transition_set", R"({"name":"A","transition":{"type":"X"}})",
         settings(json::Value(9), json::Value(1), YM::set, "NONE"),
         R"({"name":"A","transition":{"type":"NONE","duration":1},"duration":9})", true},
        {"set_type_added_last", R"({"transition":{"duration":1}})",
         settings(std::nullopt, std::nullopt, YM::set, "NONE"),
         R"({"transition":{"duration":1,"type":"NONE"}})", true},
        {"equal_values_not_counted", R"({"duration":-1,"transition":{"duration":0,"type":"NONE"}})",
         settings(json::Value(-1), json::Value(0), YM::set, "NONE"),
         R"({"duration":-1,"transition":{"duration":0,"type":"NONE"}})", false},
        {"float_zero_transition_counted", R"({"transition":{"duration":0.0}})",
         settings(std::nullopt, json::Value(0)), R"({"transition":{"duration":0}})", true},
        {"big_integer_exact", R"({"duration":1})",
         settings(json::Value::integer_from_text("123456789012345678901234567890"), std::nullopt),
         R"({"duration":123456789012345678901234567890})", true},
    };
    for (const Case& c : cases) {
        // Read (in an arena) and built by hand (on the heap, where a member table that grows
        // frees the old one).
        for (const bool read : {true, false}) {
            // The suffix tells the two passes apart, since both run the same case.
            SCOPED_TRACE(std::string(c.name) + (read ? " read" : " built"));
            // Parsed again for each pass: the first pass has already edited its own cue.
            json::Value cue = json::parse(c.cue);
            // The copy of the members is complete before the assignment replaces the value it was
            // taken from.
            if (!read)
                cue = json::Value(json::Object(cue.as_object()));
            // The returned flag and the resulting text are checked separately, so an edit that is
            // made but not reported fails as well.
            EXPECT_EQ(apply_to_cue(cue, c.settings), c.changed);
            EXPECT_EQ(json::to_compact(cue), c.expected);
        }
    }
}

// The durations 1 and 2 become 3 and count; the last cue already has 3 and does not. The type
// removal is set as well but finds no transition to work on, so the count is 2 out of seven
// elements.
TEST(ApplyToCues, ElementsThatAreNoObjectsStayAndDoNotCount)
{
    json::Value cues =
        json::parse(R"([{"duration":1},5,"cue",null,[],{"duration":2},{"duration":3}])");
    const std::size_t changed = apply_to_cues(
        cues.as_array(), settings(json::Value(3), std::nullopt, TransitionTypeMode::remove));
    EXPECT_EQ(changed, 2u);
    EXPECT_EQ(json::to_compact(cues),
              R"([{"duration":3},5,"cue",null,[],{"duration":3},{"duration":3}])");
}

TEST(ApplyToCues, ARecordedEditGivesTheSameCuesAndTakesThemBackExactly)
{
    // Every shape a cue's members come in: missing, null, other types, a transition that is no
    // object, a type between other members, long texts and integers beyond 64 bits.
    const char* const cues = R"([
      {"name":"A","duration":60,"transition":{"type":"FADE","duration":2}},
      {"duration":60.0,"name":"B"},
      {"name":"C","transition":{"a":1,"type":"a type longer than fourteen","b":[2],"c":{"d":3}}},
      {"name":"D","transition":"CUT","x":1},
      {"name":"E","transition":null,"duration":123456789012345678901234567890},
      {"transition":{},"duration":{"odd":true}},
      {"transition":{"duration":0,"type":"NONE"},"duration":-1},
      7, null, "text"
    ])";
    // The settings pass through read_settings, as texts from the user would. Among them are a
    // transition duration beyond 64 bits, a type text longer than the ones it replaces, and "-0",
    // which is written as 0.
    const SettingsInput inputs[] = {
        {},
        {DurationMode::fixed, "60", TransitionDurationMode::zero, "", TransitionTypeMode::set,
         "NONE"},
        {DurationMode::infinite, "", TransitionDurationMode::fixed, "99999999999999999999999",
         TransitionTypeMode::remove, ""},
        {DurationMode::keep, "", TransitionDurationMode::keep, "", TransitionTypeMode::set,
         "a type longer than fourteen bytes"},
        {DurationMode::fixed, "-0", TransitionDurationMode::keep, "", TransitionTypeMode::remove,
         ""},
    };
    for (const SettingsInput& input : inputs) {
        // The three mode numbers, printed one after the other, identify the failing input.
        SCOPED_TRACE(testing::Message() << static_cast<int>(input.duration_mode)
                                        << static_cast<int>(input.transition_duration_mode)
                                        << static_cast<int>(input.type_mode));
        const SettingsResult read = read_settings(input);
        ASSERT_EQ(read.error, SettingsError::none);
        // The overload without an edit serves as the reference. It works on its own parsed copy,
        // so the two results can be compared.
        json::Value expected = json::parse(cues);
        const std::size_t expected_changed = apply_to_cues(expected.as_array(), read.settings);

        json::Value document = json::parse(cues);
        {
            // The inner braces set how long the edit lives. While it exists the document holds the
            // changed cues; when it goes out of scope its destructor puts the old values back,
            // which the check behind the block relies on. Without the braces that check would
            // still see the changes.
            batchframe::DocumentEdit edit(true);
            EXPECT_EQ(apply_to_cues(document.as_array(), read.settings, edit), expected_changed);
            EXPECT_EQ(json::to_compact(document), json::to_compact(expected));
        }
        // Compared with a freshly parsed copy, because the literal above contains spaces and line
        // breaks that the compact text does not.
        EXPECT_EQ(json::to_compact(document), json::to_compact(json::parse(cues)));
    }
}

// A selection changes the cues it holds exactly as a change of every cue would, and leaves every
// other element as it was, byte for byte; an element that is no object keeps its number.
TEST(ApplyToCues, ASelectionChangesItsCuesAndKeepsEveryOtherByte)
{
    const char* const cues = R"([
      {"name":"Intro","duration":60,"transition":{"type":"FADE","duration":2}},
      {"name":"Chorus 1","duration":60.0},
      7,
      {"title":"Chorus 2","transition":"CUT","duration":1.50},
      {"name":"Outro","transition":{"duration":0}},
      {"label":"CHORUS END"}
    ])";
    // These values differ from what each cue holds, so every selected cue is sure to change and
    // the count equals the number of cues picked.
    const CueSettings chosen =
        settings(json::Value(90), json::Value(4), TransitionTypeMode::set, "NONE");
    // The whole list is changed once, and each expected result below takes its changed cues from
    // here.
    json::Value everywhere = json::parse(cues);
    apply_to_cues(everywhere.as_array(), chosen);
    struct Case {
        const char* numbers;
        const char* pattern;
        std::vector<std::size_t> changed_cues;  // numbers from 1
    };
    // The pattern ignores case and looks at whatever names the cue: "chorus*" finds the name in 2,
    // the title in 4 and the label in 6. When both fields are filled a cue must satisfy both:
    // "2-5" with "*o*" leaves 2, 4 and 5, because element 3 is the number 7. A number past the end
    // selects nothing and is no error here.
    const Case cases[] = {
        {"1-2", "", {1, 2}},
        {"3-4", "", {4}},  // 3 is no cue: it stays and is not counted
        {"", "chorus*", {2, 4, 6}},
        {"2-5", "*o*", {2, 4, 5}},
        {"6-", "", {6}},
        {"99", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numbers) + " / " + c.pattern);
        json::Value expected = json::parse(cues);
        // Starts from the untouched list and swaps in the changed cues only. Numbers count from 1
        // and array positions from 0, hence the minus one.
        for (std::size_t number : c.changed_cues)
            expected.as_array()[number - 1] = everywhere.as_array()[number - 1];
        json::Value document = json::parse(cues);
        batchframe::DocumentEdit edit(false);
        const std::size_t changed = apply_to_cues(
            document.as_array(), chosen, parse_cue_selection(c.numbers, c.pattern).selection, edit);
        EXPECT_EQ(changed, c.changed_cues.size());
        // Comparing the whole list also covers the cues outside the selection, such as the 1.50 of
        // cue 4 while only 1 and 2 are chosen.
        EXPECT_EQ(json::to_compact(document), json::to_compact(expected));
    }
}

TEST(CueOverview, OneLinePerCueWithPlaceholdersForMissingValues)
{
    struct Case {
        const char* name;
        const char* cues;
        const char* expected;
    };
    // A missing duration leaves the place after "duration=" empty, while a missing name, type or
    // transition duration gets a text in angle brackets. An empty string is a value and not a gap:
    // the name "" prints as nothing, giving two blanks before the bar. Numbers appear in the
    // document's compact form, so 2.50 reads 2.5 and 1E20 reads 1e+20. Elements that are no
    // objects take a line and a number as well.
    const Case cases[] = {
        {"full", R"([{"name":"Intro","duration":60,"transition":{"type":"NONE","duration":2}}])",
         "[1] Intro | duration=60, transition.type=NONE, transition.duration=2\n"},
        {"missing_everything", R"([{}])",
         "[1] <ohne Name> | duration=, transition.type=<kein type>, "
         "transition.duration=<kein duration>\n"},
        {"transition_not_object", R"([{"name":"A","duration":-1,"transition":"FADE"}])",
         "[1] A | duration=-1, transition.type=<kein type>, transition.duration=<kein duration>\n"},
        {"numbers_as_written",
         R"([{"name":"","duration":2.50,"transition":{"duration":1E20,"type":""}}])",
         "[1]  | duration=2.5, transition.type=, transition.duration=1e+20\n"},
        {"other_values_as_compact_json",
         R"([{"name":null,"duration":true,"transition":{"type":{"a": [1, 2]},"duration":[]}}])",
         "[1] null | duration=true, transition.type={\"a\":[1,2]}, transition.duration=[]\n"},
        {"nan_and_big_integer",
         R"([{"name":"Größe","duration":NaN,"transition":{"duration":123456789012345678901}}])",
         "[1] Größe | duration=NaN, transition.type=<kein type>, "
         "transition.duration=123456789012345678901\n"},
        {"numbers_from_one_and_non_objects", R"([{"name":"A"},7,"text",{"name":"D"}])",
         "[1] A | duration=, transition.type=<kein type>, transition.duration=<kein duration>\n"
         "[2] 7\n"
         "[3] \"text\"\n"
         "[4] D | duration=, transition.type=<kein type>, transition.duration=<kein duration>\n"},
        {"empty_list", "[]", "Keine Cues vorhanden.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parsed list is kept in a variable because the function receives a pointer into it.
        const json::Value cues = json::parse(c.cues);
        EXPECT_EQ(cue_overview_text(&cues.as_array()), c.expected);
    }
    // A null pointer, for a show with no cue list, reads the same as an empty list.
    EXPECT_EQ(cue_overview_text(nullptr), "Keine Cues vorhanden.\n");
}


// cue, where, kind, before and after as the list shows them.
std::vector<std::string> shown_records(const ChangeRecords& records)
{
    std::vector<std::string> out;
    // The order of the records is kept, so the comparisons below also fix the order in which
    // changes are noted.
    for (const ChangeRecord& record : records)
        out.push_back(change_tsv_line(record));
    return out;
}

TEST(TimewrightRecords, EachChangedMemberPathOnceWithItsValuesAndTheCountUnchanged)
{
    struct Case {
        const char* name;
        const char* cues;
        CueSettings settings;
        std::vector<std::string> records;
    };
    // Sets all three members at once; what a cue already holds then decides which records appear.
    CueSettings all;
    all.duration = json::Value(1);
    all.transition_duration = json::Value(0);
    all.type_mode = TransitionTypeMode::set;
    all.type_text = "CUT";
    CueSettings remove;
    remove.type_mode = TransitionTypeMode::remove;
    // A record is written per changed member path, not per setting. When the transition itself is
    // created or replaced there is one record with the whole new object, none for its parts. "type
    // changed" marks a value of another JSON type, as the text '60' turning into 1, while 1.0 to 1
    // and NaN to 0 stay numbers and read "changed". Strings are quoted in the before and after
    // columns, so '60' and 60 can be told apart.
    const Case cases[] = {
        {"1.0 becomes 1 (its text changes), the same 0 stays",
         R"([{"name":"A","duration":1.0,"transition":{"duration":0,"type":"CUT"}}])", all,
         {"1\t001  A\tduration\tchanged\t1.0\t1"}},
        {"a new transition object is one change of the member, over a text too",
         R"([{"name":"B","duration":1},{"duration":1,"transition":"x"}])", all,
         {"1\t001  B\ttransition\tadded\t<absent>\t{\"duration\":0,\"type\":\"CUT\"}",
          "2\t002  <cue>\ttransition\ttype changed\t'x'\t{\"duration\":0,\"type\":\"CUT\"}"}},
        {"type changes and NaN",
         R"([{"name":"C","duration":"60","transition":{"duration":NaN,"type":7}}])", all,
         {"1\t001  C\tduration\ttype changed\t'60'\t1",
          "1\t001  C\ttransition.duration\tchanged\tnan\t0",
          "1\t001  C\ttransition.type\ttype changed\t7\t'CUT'"}},
        {"a removed type; none where there was none",
         R"([{"name":"D","transition":{"type":"FADE"}},{"transition":{}},5])", remove,
         {"1\t001  D\ttransition.type\tremoved\t'FADE'\t<absent>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Value cues = json::parse(c.cues);
        // Copied before the edit, so that the plain overload below starts from the same cues.
        json::Value counted = cues;
        ChangeRecords records;
        batchframe::DocumentEdit edit(false);
        // A default selection limits nothing: the count must equal that of the overload that takes
        // no selection.
        const std::size_t changed =
            apply_to_cues(cues.as_array(), c.settings, CueSelection(), edit, &records);
        // The first field is the cue's number from 1, the second the number padded to three digits
        // with its name, or <cue> where it has none.
        EXPECT_EQ(shown_records(records), c.records);
        EXPECT_EQ(changed, apply_to_cues(counted.as_array(), c.settings));
        EXPECT_TRUE(json::identical(cues, counted));  // noting changes nothing
    }
}

}  // namespace
}  // namespace velkin::timewright
