// SPDX-License-Identifier: MIT
// The show checks and the metadata display and write-back of the batch tools.
#include "batch_show.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin::batchframe {
namespace {

// Runs the show helpers over small JSON texts: finding the show object and its cue array, reading
// the three metadata texts, writing edited texts back, and doing so on a copy of a whole document.
// Most of the tests walk a table whose rows each parse a document of their own, so no row depends
// on an earlier one. Write-backs are compared as compact JSON text, which makes the order of
// members part of the expected result.
json::Value doc(const char* text)
{
    return json::parse(text);
}

// The two lookups are separate steps: a show whose patternCue is missing, null or an object is
// still usable and only has no cue array. The show is looked for directly in a top-level object,
// so an array that holds such an object gives null.
TEST(ShowChecks, OnlyAnObjectWithAShowObjectIsUsable)
{
    struct Case {
        const char* document;
        bool usable;
        // An empty patternCue array counts as having cues.
        bool has_cues;
    };
    const Case cases[] = {
        {R"({"show":{"patternCue":[{}]}})", true, true},
        {R"({"show":{"patternCue":[]}})", true, true},
        {R"({"show":{}})", true, false},
        {R"({"show":{"patternCue":{"0":{}}}})", true, false},
        {R"({"show":{"patternCue":null}})", true, false},
        {R"([{"show":{}}])", false, false},
        {R"({"show":[]})", false, false},
        {R"({"show":null})", false, false},
        {R"({"shows":{}})", false, false},
        {R"("show")", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const json::Value document = doc(c.document);
        const json::Value* show = show_object_of(document);
        EXPECT_EQ(show != nullptr, c.usable);
        // cue_array_of takes a reference, so it can run only where a show was found. In the
        // unusable rows has_cues is not looked at.
        if (show != nullptr) {
            EXPECT_EQ(cue_array_of(*show) != nullptr, c.has_cues);
        }
    }
}

// "ID" is chosen over "id" unless it is absent or an empty value: "", null, false, zero, [] or {}.
// Name and description have no second key, and a value there that is no string, such as 12, reads
// as the empty text.
TEST(MetadataOf, FieldsShowStringsAndTheIdentifierRule)
{
    struct Case {
        const char* show;
        ShowMetadata expected;
    };
    const Case cases[] = {
        {R"({"name":"Gala","ID":"A1","id":"b2","description":"Abend"})", {"Gala", "A1", "Abend"}},
        {R"({"ID":"","id":"b2"})", {"", "b2", ""}},
        {R"({"ID":null,"id":"b2"})", {"", "b2", ""}},
        {R"({"ID":false,"id":"b2"})", {"", "b2", ""}},
        {R"({"ID":0,"id":"b2"})", {"", "b2", ""}},
        {R"({"ID":-0.0,"id":"b2"})", {"", "b2", ""}},
        {R"({"ID":[],"id":"b2"})", {"", "b2", ""}},
        {R"({"ID":{},"id":"b2"})", {"", "b2", ""}},
        // A non-empty identifier that is no string is chosen and shows as the empty text.
        {R"({"ID":7,"id":"b2"})", {"", "", ""}},
        {R"({"ID":true,"id":"b2"})", {"", "", ""}},
        {R"({"id":"only-lower"})", {"", "only-lower", ""}},
        {R"({"ID":"","id":""})", {"", "", ""}},
        {R"({"name":12,"description":["x"]})", {"", "", ""}},
        {R"({"name":"Größe \u00e9"})", {"Größe é", "", ""}},
        {R"({})", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show);
        // The parsed document is a temporary that ends with this statement, so the metadata must
        // own its texts and not point into the document.
        const ShowMetadata m = metadata_of(doc(c.show));
        EXPECT_EQ(m.name, c.expected.name);
        EXPECT_EQ(m.id, c.expected.id);
        EXPECT_EQ(m.description, c.expected.description);
    }
}

// Writing picks the identifier key by presence, not by content as reading does. For
// {"id":"b2","ID":null} reading shows "b2" from "id", yet the write goes to "ID", which then wins
// on the next read. Only when neither key exists is a new "ID" added at the end.
TEST(WriteBackMetadata, TrimmedTextsSetInPlaceOrLastAndEmptyTextsLeaveMembersAlone)
{
    struct Case {
        const char* name;
        const char* show;
        // In the order name, identifier, description, so {"", "X", ""} edits the identifier alone.
        ShowMetadata fields;
        const char* expected;
    };
    const Case cases[] = {
        {"id_prefers_upper",
         R"({"ID":"A1","id":"b2","x":1})",
         {"", "X", ""},
         R"({"ID":"X","id":"b2","x":1})"},
        {"id_lower_only", R"({"id":"b2","x":1})", {"", " X ", ""}, R"({"id":"X","x":1})"},
        {"id_new_goes_last",
         R"({"name":"N","patternCue":[]})",
         {"", "X", ""},
         R"({"name":"N","patternCue":[],"ID":"X"})"},
        {"upper_present_but_null",
         R"({"id":"b2","ID":null})",
         {"", "X", ""},
         R"({"id":"b2","ID":"X"})"},
        {"empty_fields_untouched",
         R"({"name":"Old","ID":"A1","description":"D"})",
         {"", "", ""},
         R"({"name":"Old","ID":"A1","description":"D"})"},
        {"blank_fields_untouched",
         R"({"name":"Old","description":"D"})",
         {"  ", "\t", " "},
         R"({"name":"Old","description":"D"})"},
        {"unicode_blank_fields_untouched",
         R"({"name":"Old","description":"D"})",
         {"\u00a0", "\u3000", "\u2003\u202f"},
         R"({"name":"Old","description":"D"})"},
        {"unicode_spaces_trimmed",
         R"({"name":"Old"})",
         {"\u3000Neu\u00a0", "", ""},
         R"({"name":"Neu"})"},
        {"name_replaced_in_place",
         R"({"a":1,"name":"Old","b":2})",
         {"  New Name ", "", ""},
         R"({"a":1,"name":"New Name","b":2})"},
        {"non_string_replaced", R"({"name":5})", {"Fünf", "", ""}, R"({"name":"Fünf"})"},
        {"all_new_in_order",
         R"({"patternCue":[]})",
         {"N", "I", "D"},
         R"({"patternCue":[],"name":"N","ID":"I","description":"D"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Value show = doc(c.show);
        write_back_metadata(show, c.fields);
        EXPECT_EQ(json::to_compact(show), c.expected);
    }
}

TEST(CopyWithMetadata, TheLoadedDocumentStaysAsItWas)
{
    const json::Value loaded =
        doc(R"({"show":{"name":"Old","patternCue":[{"duration":1}]},"v":1})");
    // Taken before the copy is made, so a change by copy_with_metadata itself would show as well.
    const std::string before = json::to_compact(loaded);

    json::Value copy = copy_with_metadata(loaded, {"New", "X", ""});
    // Reaches down into a cue of the copy. If the copy shared its arrays or objects with the
    // loaded document, the 99 would appear there too.
    copy.find("show")->find("patternCue")->as_array()[0].as_object().set("duration", 99);

    EXPECT_EQ(json::to_compact(loaded), before);
    EXPECT_EQ(json::to_compact(copy),
              R"({"show":{"name":"New","patternCue":[{"duration":99}],"ID":"X"},"v":1})");
}

}  // namespace
}  // namespace velkin::batchframe
