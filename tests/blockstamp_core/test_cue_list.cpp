// SPDX-License-Identifier: MIT
// Finding the cue list by the fixed search order, and the labels cues are listed under.
#include "cue_list.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using velkin::blockstamp::cue_label;
using velkin::blockstamp::find_cue_list;
using velkin::blockstamp::is_cue_like;
using velkin::json::Value;

// The group key alone makes this object count as a cue; an empty "params" is enough, so the tables
// stay short.
constexpr std::string_view CUE = R"({"params":{}})";

// "[cue]" spelled out, so the cases read as documents.
std::string text_with_cues(std::string_view pattern)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Near the end of the pattern substr returns fewer than five characters, so the comparison
        // simply fails. The loop condition keeps i below the size, which is what substr needs to
        // not throw.
        if (pattern.substr(i, 5) == "[cue]") {
            out += '[';
            out += CUE;
            out += ']';
            // Four, not five, because the loop's own ++i takes the last step: in "[cue]}" the
            // index goes from 0 to 4 here and to 5 in the loop header, where the brace is copied
            // next.
            i += 4;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// One row of the search table. The text in "what" only goes into the trace, so that a failing row
// can be told from its neighbours.
struct FindCase {
    const char* what;
    const char* document;  // "[cue]" stands for an array holding one cue
    const char* path;      // nullptr: no cue list
};

// Pins the order of precedence: a usable show.patternCue wins, then the top-level members cues,
// cue and patternCue, then a general search through the document. Paths from the fixed places
// carry no prefix, while those from the general search start with "root", so the expected path
// also tells which stage found the list.
TEST(FindCueList, FollowsTheSearchOrder)
{
    // Two rows fix the order of the general search. With "a" and "b" side by side the answer is
    // root.b.y, since the later sibling is explored first. Under "outer" the answer is
    // root.outer.list although "inner" stands before it, because the direct members of a container
    // are tested before the search goes deeper.
    const FindCase cases[] = {
        {"show.patternCue first", R"({"cues":[cue],"show":{"patternCue":[cue]}})",
         "show.patternCue"},
        {"empty show.patternCue falls to cues",
         R"({"show":{"patternCue":[]},"cues":[{"params":{},"name":"a"},{"secondaryParams":1}]})",
         "cues"},
        {"cues before cue before patternCue", R"({"patternCue":[cue],"cue":[cue],"cues":[cue]})",
         "cues"},
        {"cue before patternCue", R"({"patternCue":[cue],"cue":[cue]})", "cue"},
        {"top-level patternCue", R"({"x":1,"patternCue":[cue]})", "patternCue"},
        {"show that is no object", R"({"show":[{"patternCue":[cue]}],"other":{"list":[cue]}})",
         "root.other.list"},
        {"a number element spoils a list",
         R"({"show":{"patternCue":[{"params":{}},5]},"cue":[cue]})", "cue"},
        {"a number element spoils it everywhere", R"({"show":{"patternCue":[{"params":{}},5]}})",
         nullptr},
        {"one element with params null is enough", R"({"list":[{"a":1},{"params":null},{}]})",
         "root.list"},
        {"objects without group keys are no cues", R"({"list":[{"a":1},{"cue":{}}]})", nullptr},
        {"a non-string group key value still counts", R"({"list":[{"quaternaryParams":"x"}]})",
         "root.list"},
        {"empty array is no candidate", R"({"list":[]})", nullptr},
        {"the top level is never returned", R"([{"params":{}},{"params":{}}])", nullptr},
        {"an array inside an array is never returned", R"({"a":[[{"params":{}}]]})", nullptr},
        {"but an object inside an array is searched", R"({"a":[{"b":{"c":[cue]}}]})",
         "root.a[0].b.c"},
        {"last sibling explored first", R"({"a":{"x":[cue]},"b":{"y":[cue]}})", "root.b.y"},
        {"members tested before anything below them",
         R"({"outer":{"inner":{"x":[cue]},"list":[cue]}})", "root.outer.list"},
        {"nested arrays in the path", R"({"shows":[{"n":1},{"list":[cue]}]})",
         "root.shows[1].list"},
        {"no containers at all", R"(42)", nullptr},
        {"nothing that looks like cues", R"({"show":{"name":"x","patternCue":"none"}})", nullptr},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The parsed document has to stay alive as long as the result is used, because the result
        // points into it and holds no array of its own.
        Value document = velkin::json::parse(text_with_cues(c.document));
        const auto found = find_cue_list(document);
        if (c.path == nullptr) {
            // The streamed path is evaluated only when the expectation fails, which is exactly
            // when found holds a value, so the dereference is valid there.
            EXPECT_FALSE(found.has_value()) << found->cue_path;
            continue;
        }
        // An ASSERT leaves the whole test function, so the lines below never dereference an empty
        // result; the remaining rows are then not run.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->cue_path, c.path);
        ASSERT_NE(found->cues, nullptr);
        EXPECT_FALSE(found->cues->empty());
    }
}

// The result is a pointer into the caller's document and not a copy. Callers rely on this: they
// edit cues through it and then write the document out.
TEST(FindCueList, ReturnsTheArrayInsideTheDocument)
{
    Value document = velkin::json::parse(R"({"data":{"items":[{"params":{"a":1}}]}})");
    const auto found = find_cue_list(document);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cue_path, "root.data.items");
    (*found->cues)[0].as_object().set("name", "changed");
    // The new "name" stands after "params", so setting an unknown key appends it and leaves the
    // existing member order alone.
    EXPECT_EQ(velkin::json::to_compact(document),
              R"({"data":{"items":[{"params":{"a":1},"name":"changed"}]}})");

    // The same document gives the same array and path every time.
    const auto again = find_cue_list(document);
    ASSERT_TRUE(again.has_value());
    // Compares the addresses, not the contents: a search neither copies nor moves the list, even
    // after one of its cues was edited.
    EXPECT_EQ(again->cues, found->cues);
    EXPECT_EQ(again->cue_path, found->cue_path);
}

// An array member "items" of `count` objects; the one at `holder_index` holds a cue list.
Value array_with_holder_at(std::size_t count, std::size_t holder_index)
{
    velkin::json::Array items;
    for (std::size_t i = 0; i < count; ++i) {
        velkin::json::Object element;
        // An index at or beyond count never matches, and the array then holds no cue list at all.
        if (i == holder_index)
            element.set("list", velkin::json::parse(text_with_cues("[cue]")));
        items.emplace_back(std::move(element));
    }
    velkin::json::Object top;
    top.set("items", Value(std::move(items)));
    return Value(std::move(top));
}

// Checks both sides of the limit: index 199 is the 200th element and is still entered, index 200
// is not. The array "items" is no candidate itself, since its elements carry "list" but no group
// key, so a result can only come from descending into the holder.
TEST(FindCueList, DescendsIntoTheFirst200ElementsOnly)
{
    Value at_199 = array_with_holder_at(300, 199);
    const auto found = find_cue_list(at_199);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cue_path, "root.items[199].list");

    Value at_200 = array_with_holder_at(300, 200);
    EXPECT_FALSE(find_cue_list(at_200).has_value());
}

// The limit of 200 applies to descending into elements, not to judging a candidate. The one
// cue-like element sits at index 250, beyond that limit, and still makes the list count.
TEST(FindCueList, TestsEveryElementOfACandidate)
{
    // 300 objects, only the 251st cue-like: still a candidate, returned whole.
    velkin::json::Array cues;
    for (int i = 0; i < 300; ++i) {
        velkin::json::Object cue;
        cue.set("name", i);
        if (i == 250)
            cue.set("tertiaryParams", Value::object());
        cues.emplace_back(std::move(cue));
    }
    velkin::json::Object holder;
    holder.set("list", Value(std::move(cues)));
    velkin::json::Object top;
    top.set("holder", Value(std::move(holder)));
    Value document(std::move(top));

    const auto found = find_cue_list(document);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cue_path, "root.holder.list");
    EXPECT_EQ(found->cues->size(), 300u);

    // One element that is no object, even at the end, spoils it.
    found->cues->emplace_back(1);
    // The number was appended through the pointer, so it is in the document itself. As the
    // document holds no other candidate, the second search comes back empty.
    EXPECT_FALSE(find_cue_list(document).has_value());
}

// {"a":{"x":[cue]},"b":{<wide> empty objects}}: "b" is explored first, its empty objects each
// cost one visit, and "a" is the container visited after them.
Value document_needing_visits(std::size_t wide)
{
    velkin::json::Object b;
    // Thousands of members follow, so the room is taken once. The keys k0, k1 and so on are all
    // different; a repeated key would replace a member and make the visit count too small.
    b.reserve(wide);
    for (std::size_t i = 0; i < wide; ++i)
        b.set("k" + std::to_string(i), Value::object());
    velkin::json::Object a;
    a.set("x", velkin::json::parse(text_with_cues("[cue]")));
    velkin::json::Object top;
    // "a" has to be added before "b": the later sibling is explored first, and only then do the
    // empty objects use up visits before "a" gets its turn.
    top.set("a", Value(std::move(a)));
    top.set("b", Value(std::move(b)));
    return Value(std::move(top));
}

// With the limit at 20000, 19997 empty objects make "a" the 20000th visit, which still counts. One
// more object makes it the 20001st, and the list is not found. The array "x" needs no visit of its
// own, because it is tested while "a" is visited.
TEST(FindCueList, StopsAfter20000Containers)
{
    // Visits: the top level, "b", the empty objects, then "a" as visit number wide + 3.
    Value within = document_needing_visits(velkin::blockstamp::MAX_VISITED_CONTAINERS - 3);
    const auto found = find_cue_list(within);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cue_path, "root.a.x");

    Value beyond = document_needing_visits(velkin::blockstamp::MAX_VISITED_CONTAINERS - 2);
    EXPECT_FALSE(find_cue_list(beyond).has_value());
}

// Nests 900 objects, each under the key "d", around one object with the list. Both the parser and
// the search must cope with that depth, and the path must name each level without being cut short.
TEST(FindCueList, DeepNestingNamesTheWholePath)
{
    const int depth = 900;
    std::string text;
    std::string expected = "root";
    for (int i = 0; i < depth; ++i) {
        text += R"({"d":)";
        expected += ".d";
    }
    text += text_with_cues(R"({"list":[cue]})");
    // Closes the 900 outer objects only; the innermost object brings its own brace.
    text.append(depth, '}');
    expected += ".list";

    Value document = velkin::json::parse(text);
    const auto found = find_cue_list(document);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cue_path, expected);
}

// What counts is that the key is there, not what it holds: null and an empty array pass. The key
// is compared with its letter case, so "Params" fails, and a string "params" inside an array is no
// member.
TEST(IsCueLike, NeedsAnObjectWithAGroupKey)
{
    EXPECT_TRUE(is_cue_like(velkin::json::parse(R"({"params":null})")));
    EXPECT_TRUE(is_cue_like(velkin::json::parse(R"({"x":1,"quaternaryParams":[]})")));
    EXPECT_FALSE(is_cue_like(velkin::json::parse(R"({"Params":{}})")));
    EXPECT_FALSE(is_cue_like(velkin::json::parse(R"(["params"])")));
    EXPECT_FALSE(is_cue_like(Value("params")));
}

// One row of the label table. The index counts from 0, while the number in the label counts from
// 1.
struct LabelCase {
    const char* cue;
    std::size_t index;
    const char* label;
};

// The number is the index plus one, padded with zeros to three digits but never cut: 11 gives 012
// and 999 gives 1000. Then name, title and label are tried in that order, whatever their order in
// the cue. Empty strings, null, false, zeros and empty containers count as no name; if nothing is
// left the label reads <cue>. Values that are no strings are shown in their JSON form.
TEST(CueLabel, NumbersTheCueAndPicksTheFirstNonEmptyName)
{
    const LabelCase cases[] = {
        {R"({"name":"Intro"})", 0, "001  Intro"},
        {R"({})", 11, "012  <cue>"},
        {R"({"name":"Intro"})", 98, "099  Intro"},
        {R"({"name":"Intro"})", 999, "1000  Intro"},
        {R"({"name":"Intro"})", 12344, "12345  Intro"},
        {R"({"name":"","title":"Title","label":"Label"})", 0, "001  Title"},
        {R"({"name":null,"title":0,"label":"Label"})", 0, "001  Label"},
        {R"({"name":false,"title":[],"label":{}})", 0, "001  <cue>"},
        {R"({"name":0.0,"title":-0.0})", 0, "001  <cue>"},
        {R"({"label":"L","title":"T"})", 0, "001  T"},
        {R"({"name":7})", 0, "001  7"},
        {R"({"name":1.5})", 0, "001  1.5"},
        {R"({"name":2.0})", 0, "001  2.0"},
        {R"({"name":1e20})", 0, "001  1e+20"},
        {R"({"name":123456789012345678901234567890})", 0, "001  123456789012345678901234567890"},
        {R"({"name":true})", 0, "001  true"},
        {R"({"name":[1,"a"]})", 0, R"(001  [1,"a"])"},
        {R"({"name":{"k":1.0}})", 0, R"(001  {"k":1.0})"},
        {R"({"name":" Ünïcode "})", 0, "001   Ünïcode "},
        {R"("not an object")", 2, "003  <cue>"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.cue);
        EXPECT_EQ(cue_label(velkin::json::parse(c.cue), c.index), c.label);
    }
}

}  // namespace
