// SPDX-License-Identifier: MIT
// The mapping of new groups to old groups and how it rearranges the group blocks of every cue.
#include "cues/change_record.h"
#include "json/json.h"
#include "slotshuffle_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkin::slotshuffle {
namespace {

// Checks how a mapping rearranges the blocks params, secondaryParams, tertiaryParams and
// quaternaryParams of a cue, where place i of the mapping names the old group, 1 to 4, that new
// group i takes. One table of cues runs through the plain call and through a recorded edit, which
// must give the same text and then take it back. Later tests cover moved and copied blocks, whole
// cue lists with and without a selection, and the change records. A mapping such as {1, 1, 3, 4}
// is no permutation, because group 2 is used nowhere.
TEST(IsPermutation, ExactlyOneOfEachOldGroup)
{
    struct Case {
        Mapping mapping;
        bool expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, true},  {{2, 1, 3, 4}, true},  {{4, 3, 2, 1}, true},
        {{1, 1, 3, 4}, false}, {{3, 3, 3, 3}, false}, {{2, 2, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.mapping));
        EXPECT_EQ(is_permutation(c.mapping), c.expected);
    }
}

struct MappingCase {
    const char* name;
    Mapping mapping;
    const char* cue;
    const char* expected;
    // The expected return value: whether a slot took its content from another slot, not whether
    // the text differs. Swapping two equal blocks gives true with the same text, while dropping
    // null members under the identity gives false with a shorter one.
    bool changed;
};
// A slot is empty when its member is absent or null; false counts as a block and is moved. A block
// takes the place of the target's member, even a null one, or goes last if there is none, and a
// slot left empty loses its member. With {2, 3, 1, 4} and blocks in groups 1 and 2 only, params
// takes the second block, secondaryParams takes the empty third slot and disappears, and
// tertiaryParams is added last with the first block.
const MappingCase MAPPING_CASES[] = {
    {"identity_untouched",
     {1, 2, 3, 4},
     R"({"name":"A","params":{"a":1},"secondaryParams":{"b":2}})",
     R"({"name":"A","params":{"a":1},"secondaryParams":{"b":2}})",
     false},
    {"identity_removes_null_members",
     {1, 2, 3, 4},
     R"({"params":null,"name":"A","tertiaryParams":{"c":3},"quaternaryParams":null})",
     R"({"name":"A","tertiaryParams":{"c":3}})",
     false},
    {"swap_keeps_places",
     {2, 1, 3, 4},
     R"({"params":{"a":1},"x":0,"secondaryParams":{"b":2}})",
     R"({"params":{"b":2},"x":0,"secondaryParams":{"a":1}})",
     true},
    {"swap_equal_content_counts",
     {2, 1, 3, 4},
     R"({"params":{"a":1},"secondaryParams":{"a":1}})",
     R"({"params":{"a":1},"secondaryParams":{"a":1}})",
     true},
    {"swap_single_block_moves_last",
     {2, 1, 3, 4},
     R"({"params":{"a":1},"name":"A"})",
     R"({"name":"A","secondaryParams":{"a":1}})",
     true},
    {"swap_of_two_empty_slots",
     {2, 1, 3, 4},
     R"({"params":null,"tertiaryParams":{"c":3}})",
     R"({"tertiaryParams":{"c":3}})",
     false},
    {"null_member_receives_block_in_place",
     {2, 1, 3, 4},
     R"({"params":null,"x":0,"secondaryParams":{"b":2}})",
     R"({"params":{"b":2},"x":0})",
     true},
    {"copy_group_one_to_two",
     {1, 1, 3, 4},
     R"({"params":{"a":1},"name":"A"})",
     R"({"params":{"a":1},"name":"A","secondaryParams":{"a":1}})",
     true},
    {"copy_over_existing_block",
     {1, 1, 3, 4},
     R"({"secondaryParams":{"b":2},"params":{"a":1}})",
     R"({"secondaryParams":{"a":1},"params":{"a":1}})",
     true},
    {"copy_of_empty_over_existing",
     {1, 1, 3, 4},
     R"({"secondaryParams":{"b":2}})",
     R"({})",
     true},
    {"copy_with_both_empty",
     {1, 1, 3, 4},
     R"({"name":"A","secondaryParams":null})",
     R"({"name":"A"})",
     false},
    {"two_groups_take_an_empty_slot",
     {3, 3, 3, 4},
     R"({"params":{"a":1},"secondaryParams":{"b":2},"quaternaryParams":{"d":4}})",
     R"({"quaternaryParams":{"d":4}})",
     true},
    {"rotation",
     {4, 1, 2, 3},
     R"({"params":1,"secondaryParams":2,"tertiaryParams":3,"quaternaryParams":4})",
     R"({"params":4,"secondaryParams":1,"tertiaryParams":2,"quaternaryParams":3})",
     true},
    {"other_members_untouched",
     {4, 2, 3, 1},
     R"({"a":[1],"quaternaryParams":false,"z":{}})",
     R"({"a":[1],"z":{},"params":false})",
     true},
    {"cycle_through_an_absent_slot",
     {2, 3, 1, 4},
     R"({"params":{"a":1},"n":0,"secondaryParams":{"b":2}})",
     R"({"params":{"b":2},"n":0,"tertiaryParams":{"a":1}})",
     true},
    {"reverse_with_null_and_absent_slots",
     {4, 3, 2, 1},
     R"({"quaternaryParams":{"d":4},"params":null,"secondaryParams":{"b":2},"x":1})",
     R"({"params":{"d":4},"x":1,"tertiaryParams":{"b":2}})",
     true},
    {"one_block_copied_twice_others_dropped",
     {2, 2, 2, 4},
     R"({"params":{"a":1},"secondaryParams":{"b":2},"tertiaryParams":{"c":3},"quaternaryParams":{"d":4}})",
     R"({"params":{"b":2},"secondaryParams":{"b":2},"tertiaryParams":{"b":2},"quaternaryParams":{"d":4}})",
     true},
    {"swap_and_copy_into_an_absent_slot",
     {2, 1, 1, 4},
     R"({"params":[1],"secondaryParams":"two","z":null})",
     R"({"params":"two","secondaryParams":[1],"z":null,"tertiaryParams":[1]})",
     true},
};

TEST(ApplyGroupMapping, RearrangesBlocksAndCountsBlocksTakenFromAnotherSlot)
{
    for (const MappingCase& c : MAPPING_CASES) {
        // Read (in an arena) and built by hand (on the heap, where a member table that grows
        // frees the old one).
        for (const bool read : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (read ? " read" : " built"));
            json::Value cue = json::parse(c.cue);
            if (!read)
                cue = json::Value(json::Object(cue.as_object()));
            EXPECT_EQ(apply_group_mapping_to_cue(cue, c.mapping), c.changed);
            EXPECT_EQ(json::to_compact(cue), c.expected);
        }
    }
}

// Uses the same table as the plain call, so the two forms cannot drift apart in their text or
// their return value.
TEST(ApplyGroupMapping, ARecordedEditGivesTheSameCueAndTakesItBackExactly)
{
    for (const MappingCase& c : MAPPING_CASES) {
        SCOPED_TRACE(c.name);
        json::Value cue = json::parse(c.cue);
        {
            batchframe::DocumentEdit edit(true);
            EXPECT_EQ(apply_group_mapping_to_cue(cue, c.mapping, edit), c.changed);
            EXPECT_EQ(json::to_compact(cue), c.expected);
        }
        // Dropped null members must return as well, and to their old places: in
        // identity_removes_null_members "params":null has to stand first again.
        EXPECT_EQ(json::to_compact(cue), json::to_compact(json::parse(c.cue)));
    }
}

// Equal text could not tell a moved block from a copied one, so the addresses of the blocks are
// compared. A cycle of three cannot be done with a single exchange, so the undo has to reverse
// several steps in the right order.
TEST(ApplyGroupMapping, MovedBlocksChangePlacesWithoutBeingCopied)
{
    json::Value cue = json::parse(
        R"({"params":{"a":1},"secondaryParams":{"b":2},"tertiaryParams":{"c":3},"x":0})");
    const json::Object* a = &cue.find("params")->as_object();
    const json::Object* b = &cue.find("secondaryParams")->as_object();
    const json::Object* c = &cue.find("tertiaryParams")->as_object();
    {
        batchframe::DocumentEdit edit(true);
        // New group 1 takes old 3, group 2 takes old 1 and group 3 takes old 2, so the order a, b,
        // c becomes c, a, b.
        apply_group_mapping_to_cue(cue, {3, 1, 2, 4}, edit);
        EXPECT_EQ(&cue.find("params")->as_object(), c);
        EXPECT_EQ(&cue.find("secondaryParams")->as_object(), a);
        EXPECT_EQ(&cue.find("tertiaryParams")->as_object(), b);
    }
    // The edit has ended here, and the same three objects must be back under their first names.
    EXPECT_EQ(&cue.find("params")->as_object(), a);
    EXPECT_EQ(&cue.find("secondaryParams")->as_object(), b);
    EXPECT_EQ(&cue.find("tertiaryParams")->as_object(), c);
}

TEST(ApplyGroupMapping, CopiesAreIndependentBlocks)
{
    json::Value cue = json::parse(R"({"params":{"brightness":0.5}})");
    // Groups 2 to 4 have no member yet, so their copies are added behind params in the order of
    // the slots.
    apply_group_mapping_to_cue(cue, {1, 1, 1, 1});
    // Changes the source after copying. If a copy shared its content with params, its brightness
    // would become 1.0 too.
    cue.find("params")->as_object().set("brightness", 1.0);
    EXPECT_EQ(json::to_compact(cue),
              R"({"params":{"brightness":1.0},"secondaryParams":{"brightness":0.5},)"
              R"("tertiaryParams":{"brightness":0.5},"quaternaryParams":{"brightness":0.5}})");
}

// Only the first and fifth elements hold a block to move, hence the count of 2. The number, the
// null and the string are passed over but keep their places in the list.
TEST(ApplyGroupMappingToCues, CountsChangedCuesAndLeavesNonObjectsAlone)
{
    json::Value cues = json::parse(
        R"([{"params":{"a":1}},{"name":"no blocks"},7,null,{"secondaryParams":{"b":2}},"x"])");
    EXPECT_EQ(_apply_group_mapping_to_cues(cues.as_array(), {2, 1, 3, 4}), 2u);
    EXPECT_EQ(
        json::to_compact(cues),
        R"([{"secondaryParams":{"a":1}},{"name":"no blocks"},7,null,{"params":{"b":2}},"x"])");

    // Runs on the cues already swapped: under the identity each group takes its own block, so
    // nothing is counted.
    EXPECT_EQ(_apply_group_mapping_to_cues(cues.as_array(), IDENTITY_MAPPING), 0u);
}

// The mapping moves the blocks of the cues the selection holds, exactly as it would in every cue,
// and leaves every other element as it was, byte for byte (null members included).
TEST(ApplyGroupMappingToCues, ASelectionRemapsItsCuesAndKeepsEveryOtherByte)
{
    // The third element is no cue but still takes up a number, so "Chorus 2" is number 4.
    const char* const cues = R"([
      {"name":"Intro","params":{"a":1},"secondaryParams":{"b":2}},
      {"name":"Chorus 1","params":{"a":3},"tertiaryParams":null},
      "not a cue",
      {"name":"Chorus 2","secondaryParams":{"b":4},"params":null},
      {"name":"Outro","params":{"a":5}}
    ])";
    const Mapping swap = {2, 1, 3, 4};
    json::Value everywhere = json::parse(cues);
    // Serves as the reference: each case below takes its selected cues from this fully remapped
    // list and the others from a fresh parse.
    _apply_group_mapping_to_cues(everywhere.as_array(), swap);
    struct Case {
        const char* numbers;
        const char* pattern;
        std::vector<std::size_t> changed_cues;  // numbers from 1
    };
    // Numbers and pattern must both match when both are given: "4-" covers 4 and 5, and "*2"
    // leaves only 4. The pattern ignores case, and an empty text sets no limit. The range "2-4"
    // also covers the string at 3, which is not counted.
    const Case cases[] = {
        {"1", "", {1}},
        {"2-4", "", {2, 4}},
        {"", "CHORUS ?", {2, 4}},
        {"4-", "*2", {4}},
        {"1-", "outro", {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numbers) + " / " + c.pattern);
        json::Value expected = json::parse(cues);
        // Cue numbers start at 1 and array positions at 0.
        for (std::size_t number : c.changed_cues)
            expected.as_array()[number - 1] = everywhere.as_array()[number - 1];
        json::Value document = json::parse(cues);
        batchframe::DocumentEdit edit(false);
        const std::size_t changed = _apply_group_mapping_to_cues(
            document.as_array(), swap, parse_cue_selection(c.numbers, c.pattern).selection, edit);
        // Every cue listed in the cases holds a block in group 1 or 2, so the swap changes each of
        // them and the count equals the length of the list.
        EXPECT_EQ(changed, c.changed_cues.size());
        EXPECT_EQ(json::to_compact(document), json::to_compact(expected));
    }
    // The starting mapping drops null members only in the cues the selection holds.
    json::Value document = json::parse(cues);
    batchframe::DocumentEdit edit(false);
    // Cue 4 loses its null params here, yet the result is 0, since dropping a null member is not a
    // move between slots.
    EXPECT_EQ(_apply_group_mapping_to_cues(document.as_array(), IDENTITY_MAPPING,
                                           parse_cue_selection("4", "").selection, edit),
              0u);
    EXPECT_EQ(json::to_compact(document.as_array()[1]),
              R"({"name":"Chorus 1","params":{"a":3},"tertiaryParams":null})");
    EXPECT_EQ(json::to_compact(document.as_array()[3]),
              R"({"name":"Chorus 2","secondaryParams":{"b":4}})");
}


TEST(SlotshuffleRecords, EachDifferenceTheMoveMakesOnce)
{
    // Swap 1 and 2, copy 3 into 4. Two blocks swapped are listed field by field; a null member the
    // move drops is a removal; a block moved onto an equal one changes nothing in the file and is
    // not listed (the count still counts that cue, as it always has).
    const Mapping mapping = {2, 1, 3, 3};
    // In A the first two blocks differ and quaternaryParams takes the empty third slot, so its
    // null goes. In B the swap meets two empty slots, which drops the null params, and
    // tertiaryParams is copied into quaternaryParams. C has no blocks, and D holds two equal ones.
    json::Value cues = json::parse(
        R"([{"name":"A","params":{"x":1},"secondaryParams":{"x":2},"quaternaryParams":null},)"
        R"({"name":"B","params":null,"tertiaryParams":{"y":1}},)"
        R"({"name":"C"},"no cue",{"name":"D","params":{"x":1},"secondaryParams":{"x":1}}])");
    // Copied before the mapping runs, so the second call, without records, starts from the same
    // cues.
    json::Value counted = cues;
    ChangeRecords records;
    batchframe::DocumentEdit edit(false);
    const std::size_t changed =
        _apply_group_mapping_to_cues(cues.as_array(), mapping, CueSelection(), edit, &records);
    std::vector<std::string> lines;
    for (const ChangeRecord& record : records)
        lines.push_back(change_tsv_line(record));
    // Each line gives the cue number, its label, the path, the kind of change, and the old and new
    // values, split by tabs. A JSON null is written as None and a missing member as <absent>. A
    // block that did not exist before is one line with its whole content, not one line for each
    // field.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1\t001  A\tparams.x\tchanged\t1\t2",
                         "1\t001  A\tsecondaryParams.x\tchanged\t2\t1",
                         "1\t001  A\tquaternaryParams\tremoved\tNone\t<absent>",
                         "2\t002  B\tparams\tremoved\tNone\t<absent>",
                         "2\t002  B\tquaternaryParams\tblock created\t<absent>\t{\"y\":1}",
                     }));
    // Asking for records must not alter the count; the last check below does the same for the cues
    // themselves.
    EXPECT_EQ(changed, _apply_group_mapping_to_cues(counted.as_array(), mapping));
    EXPECT_EQ(changed, 3u);  // A, B and D, as counted before
    EXPECT_TRUE(json::identical(cues, counted));
}

}  // namespace
}  // namespace velkin::slotshuffle
