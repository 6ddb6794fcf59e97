// SPDX-License-Identifier: MIT
// The comparison of two shows: what counts as a difference, where each is placed, and how the cue
// lists are aligned.
#include "cues/show_compare.h"

#include "cues/change_record.h"
#include "cues/cue_selection.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velkin::ChangeRecords;
using velkin::compare_shows;
using velkin::json::parse;

// Wraps cue texts into a whole show for the tests, which parse two such shows, compare them and
// check the records as text lines. The cues come joined by commas but without the array's
// brackets. The head is a list of members without a closing comma; it must not be empty, because a
// comma is put after it.
std::string show(const std::string& cues, const std::string& head = R"("name":"Gala")")
{
    return R"({"show":{)" + head + R"(,"patternCue":[)" + cues + "]}}";
}

std::string value_text(const std::optional<velkin::json::Value>& value)
{
    // Keeps a side that is missing apart from one that holds a JSON null; the case of a block over
    // a null depends on it.
    return value ? velkin::json::to_compact(*value) : "<absent>";
}

// Each record as "cue|label|where|kind|before|after", the values as compact JSON.
std::vector<std::string> lines(const ChangeRecords& records)
{
    std::vector<std::string> out;
    for (const velkin::ChangeRecord& record : records)
        out.push_back(std::to_string(record.cue) + "|" + record.label + "|" + record.where + "|" +
                      std::string(velkin::change_kind_word(record.kind)) + "|" +
                      value_text(record.before) + "|" + value_text(record.after));
    return out;
}

// One comparison with its full result. The records are compared unsorted, so their order is part
// of what each case demands.
struct Case {
    const char* what;
    std::string before;
    std::string after;
    std::vector<std::string> records;
};

TEST(ShowCompare, RecordsEachDifferenceOnce)
{
    const std::string a = R"({"name":"A","duration":5,"params":{"intensity":1,"color":"red"}})";
    const std::string b = R"({"name":"B","transition":{"type":"FADE","duration":2}})";
    const std::string c = R"({"name":"C"})";
    // How to read the expected lines: cue 0 with an empty label is the show itself, and an empty
    // place means the cue as a whole. A label is the number in three digits, two spaces and the
    // name, or "<cue>" without one. Numbers count in the new list, except for a removed cue. In
    // the swapped pair the members of the old cue come first, then those the new one adds. A new
    // parameter block reads "block created", whereas a new transition reads "added".
    const Case cases[] = {
        {"the same show in another layout and member order", show(a + "," + b),
         "{ \"show\" : {\n  \"patternCue\" : [ {\"params\":{\"color\":\"red\",\"intensity\":1},"
         "\"duration\":5,\"name\":\"A\"},\n" + b + "],\n \"name\" : \"Gala\" } }",
         {}},
        {"1 and 1.0 differ; a NaN equals a NaN; -0.0 is not 0.0",
         show(R"({"name":"A","params":{"a":1,"b":NaN,"c":-0.0}})"),
         show(R"({"name":"A","params":{"a":1.0,"b":NaN,"c":0.0}})"),
         {"1|001  A|params.a|changed|1|1.0", "1|001  A|params.c|changed|-0.0|0.0"}},
        {"huge integers exactly", show(R"({"k":123456789012345678901234567890})"),
         show(R"({"k":123456789012345678901234567891})"),
         {"1|001  <cue>|k|changed|123456789012345678901234567890|123456789012345678901234567891"}},
        {"the show's name, identifier and description", show(a, R"("name":"Gala","ID":"A1")"),
         show(a, R"("name":"Gala 2","description":"d","ID":"A1")"),
         {R"(0||show.name|changed|"Gala"|"Gala 2")", R"(0||show.description|added|<absent>|"d")"}},
        {"a block field by field, added and removed as one record",
         show(R"({"params":{"a":1,"b":2},"secondaryParams":{"x":1}})"),
         show(R"({"params":{"a":1,"b":3,"c":true},"tertiaryParams":{"y":2}})"),
         {"1|001  <cue>|params.b|changed|2|3", "1|001  <cue>|params.c|added|<absent>|true",
          "1|001  <cue>|secondaryParams|removed|{\"x\":1}|<absent>",
          "1|001  <cue>|tertiaryParams|block created|<absent>|{\"y\":2}"}},
        {"a block over a null is created; a text replaced by a block changes type",
         show(R"({"params":null,"secondaryParams":"off"})"),
         show(R"({"params":{"a":1},"secondaryParams":{"a":1}})"),
         {"1|001  <cue>|params|block created|null|{\"a\":1}",
          R"(1|001  <cue>|secondaryParams|type changed|"off"|{"a":1})"}},
        {"the transition member by member, a text in its place as a whole",
         show(R"({"transition":{"type":"FADE","duration":1}},{"transition":"FADE"})"),
         show(R"({"transition":{"type":"CUT","duration":1}},{"transition":{"duration":2}})"),
         {R"(1|001  <cue>|transition.type|changed|"FADE"|"CUT")",
          R"(2|002  <cue>|transition|type changed|"FADE"|{"duration":2})"}},
        {"an inserted cue is one record; the cues after it are not changed",
         show(a + "," + b + "," + c), show(a + R"(,{"name":"New"},)" + b + "," + c),
         {"2|002  New||added|<absent>|{\"name\":\"New\"}"}},
        {"a removed cue is one record, numbered in the old list", show(a + "," + b + "," + c),
         show(a + "," + c), {"2|002  B||removed|" + std::string(b) + "|<absent>"}},
        {"left-over cues with the same name pair as changed, the others are added",
         show(a + "," + R"({"name":"B","duration":1})" + "," + c),
         show(a + R"(,{"name":"X"},{"name":"B","duration":2},)" + c),
         {"2|002  X||added|<absent>|{\"name\":\"X\"}", "3|003  B|duration|changed|1|2"}},
        {"repeated names: the first of equal neighbours is the one kept",
         show(R"({"name":"R","k":1},{"name":"R","k":2})"),
         show(R"({"name":"R","k":1},{"name":"R","k":1},{"name":"R","k":2})"),
         {"2|002  R||added|<absent>|{\"name\":\"R\",\"k\":1}"}},
        {"equal lengths pair by position", show(a + "," + b), show(b + "," + a),
         {R"(1|001  B|name|changed|"A"|"B")", "1|001  B|duration|removed|5|<absent>",
          "1|001  B|params|removed|{\"intensity\":1,\"color\":\"red\"}|<absent>",
          "1|001  B|transition|added|<absent>|{\"type\":\"FADE\",\"duration\":2}",
          R"(2|002  A|name|changed|"B"|"A")", "2|002  A|transition|removed|{\"type\":\"FADE\",\"duration\":2}|<absent>",
          "2|002  A|duration|added|<absent>|5",
          "2|002  A|params|block created|<absent>|{\"intensity\":1,\"color\":\"red\"}"}},
        {"an element that is no cue as a whole", show("1," + a), show("\"x\"," + a),
         {R"(1|001  <cue>||type changed|1|"x")"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Both sides are parsed from text, so spellings such as 1 and 1.0 reach the comparison as
        // they were written.
        EXPECT_EQ(lines(compare_shows(parse(test.before), parse(test.after))), test.records);
    }
}

TEST(ShowCompare, AlignsLongListsWithScatteredEdits)
{
    // 3,000 cues; the new list lacks every 100th and has a cue inserted after every 150th.
    std::string old_cues;
    std::string new_cues;
    for (int i = 0; i < 3000; ++i) {
        // Every name from C0 to C2999 occurs once, so there is one sensible way to align the two
        // lists.
        const std::string cue = R"({"name":"C)" + std::to_string(i) + R"(","params":{"a":1}})";
        old_cues += (i > 0 ? "," : "") + cue;
        // Leaves out 50, 150 and so on up to 2950, which makes 30 cues.
        if (i % 100 != 50)
            new_cues += (new_cues.empty() ? "" : ",") + cue;
        // Adds a cue after 10, 160 and so on up to 2860, which makes 20. At least ten untouched
        // cues lie between an insertion and the nearest gap, so an added cue has no reason to be
        // paired with a removed one.
        if (i % 150 == 10)
            new_cues += R"(,{"name":"N","params":{"a":2}})";
    }
    const ChangeRecords records = compare_shows(parse(show(old_cues)), parse(show(new_cues)));
    std::size_t added = 0;
    std::size_t removed = 0;
    for (const velkin::ChangeRecord& record : records) {
        // A place would mean that two different cues were paired and compared member by member,
        // which is what a slipped alignment looks like.
        EXPECT_TRUE(record.where.empty()) << record.where;
        added += record.kind == velkin::ChangeKind::added ? 1 : 0;
        removed += record.kind == velkin::ChangeKind::removed ? 1 : 0;
    }
    EXPECT_EQ(added, 20u);
    EXPECT_EQ(removed, 30u);
    EXPECT_EQ(records.size(), 50u);
    // Each record concerns a cue of its own, so the count of cues equals the count of records,
    // although added cues are numbered in the new list and removed ones in the old.
    EXPECT_EQ(velkin::cues_named(records), 50u);
}

TEST(ShowCompare, LimitsToSelectedCuesOfTheNewShow)
{
    const auto before = parse(show(R"({"name":"A","k":1},{"name":"B","k":1},{"name":"C","k":1})",
                                   R"("name":"Old")"));
    const auto after = parse(show(R"({"name":"A","k":2},{"name":"C","k":2})", R"("name":"New")"));
    // Number 2 is C in the new show, though it was third in the old one. The selection must go by
    // the new position, and the change to A, the removal of B and the show's new name must all
    // stay out.
    const velkin::CueSelection selection = velkin::parse_cue_selection("2", "").selection;
    const ChangeRecords records = compare_shows(
        before, after,
        [&](std::size_t index, const velkin::json::Value& cue) { return selection.selects(index, cue); });
    EXPECT_EQ(lines(records), std::vector<std::string>{"2|002  C|k|changed|1|2"});
    // Without a filter the same pair gives all four, which shows that the single record above is
    // due to the selection.
    EXPECT_EQ(lines(compare_shows(before, after)).size(), 4u);  // name, A, B removed, C
}

TEST(ShowCompare, SameContentIgnoresMemberOrderOnly)
{
    // The order of members is ignored at every depth, here also inside an object within an array,
    // and the two NaN values count as equal.
    EXPECT_TRUE(velkin::same_content(parse(R"({"a":1,"b":[1,{"c":NaN,"d":2}]})"),
                                     parse(R"({"b":[1,{"d":2,"c":NaN}],"a":1})")));
    // Shows of equal content must hash alike, or a lookup by hash would miss cues whose members
    // merely stand in another order.
    EXPECT_EQ(velkin::content_hash(parse(R"({"a":1,"b":{"c":1,"d":2}})")),
              velkin::content_hash(parse(R"({"b":{"d":2,"c":1},"a":1})")));
    // The order of array elements does count, in contrast to that of members.
    EXPECT_FALSE(velkin::same_content(parse("[1,2]"), parse("[2,1]")));
    EXPECT_FALSE(velkin::same_content(parse("1"), parse("1.0")));
    // A member holding null is not the same as no member at all.
    EXPECT_FALSE(velkin::same_content(parse(R"({"a":1})"), parse(R"({"a":1,"b":null})")));
}

}  // namespace
