// SPDX-License-Identifier: MIT
// The preset models of the batch tools: timewright's three mode settings with their texts and
// slotshuffle's mapping, saved and applied back, and the parts a preset cannot set named while
// the rest applies.
#include "slotshuffle_preset.h"
#include "timewright_preset.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

using presets::Unapplied;

// Checks that preset settings survive the trip to JSON and back, and that whatever cannot be
// applied is reported instead of guessed. Saving turns a tool's settings into a JSON value;
// applying reads such a value and returns the resulting settings with a list of unapplied parts,
// each holding its name and the offending JSON as compact text. Timewright judges its settings one
// by one, so one bad part leaves the others usable, while slotshuffle takes its four-number
// mapping whole or falls back to the identity mapping.
TEST(TimewrightPreset, SettingsComeBackAsTheyWereSaved)
{
    const timewright::SettingsInput settings{
        timewright::DurationMode::infinite, " 45 ", timewright::TransitionDurationMode::fixed,
        "abc",  // the window keeps any text in an entry; only a save reads it
        timewright::TransitionTypeMode::remove, "F\u00c4DE"};
    // The texts are stored as typed: the blanks around 45 stay, and "abc" is kept although it is
    // no number. The enum value remove is written as the word "delete".
    const json::Value saved = timewright::preset_settings_json(settings);
    EXPECT_EQ(json::to_compact(saved),
              R"({"duration":{"mode":"infinite","text":" 45 "},)"
              R"("transition_duration":{"mode":"fixed","text":"abc"},)"
              R"("transition_type":{"mode":"delete","text":"FÄDE"}})");
    // Applying starts from default settings, so whatever matches afterwards came from the preset.
    const timewright::PresetApplication applied =
        timewright::apply_preset_settings(saved, timewright::SettingsInput{});
    EXPECT_TRUE(applied.unapplied.empty());
    // Comparing the second save with the first covers all six fields at once.
    EXPECT_EQ(json::to_compact(timewright::preset_settings_json(applied.input)),
              json::to_compact(saved));
}

TEST(TimewrightPreset, ASettingThatCannotBeSetKeepsItsValueAndIsNamed)
{
    struct Case {
        const char* settings;
        const char* part;  // nullptr: applies whole
        const char* value;
    };
    // The reported value is the smallest piece at fault: the unknown mode word, the text that is a
    // number instead of a string, or the whole entry when it has no mode or is no object. "remove"
    // fails because the saved word is "delete".
    const Case cases[] = {
        {R"({"duration": {"mode": "fixed", "text": "30"}})", nullptr, ""},
        {R"({"duration": {"mode": "sometimes", "text": "30"}})", "duration", "\"sometimes\""},
        {R"({"duration": {"mode": "fixed", "text": 30}})", "duration", "30"},
        {R"({"duration": {"text": "30"}})", "duration", "{\"text\":\"30\"}"},
        {R"({"duration": "fixed"})", "duration", "\"fixed\""},
        {R"({"transition_type": {"mode": "remove"}})", "transition_type", "\"remove\""},
    };
    // The modes start away from keep, so a result of keep shows that applying reset them and did
    // not just leave them alone. The texts "99" and "CUT" show the opposite for the entries.
    timewright::SettingsInput current;
    current.duration_mode = timewright::DurationMode::infinite;
    current.duration_text = "99";
    current.transition_duration_mode = timewright::TransitionDurationMode::zero;
    current.type_mode = timewright::TransitionTypeMode::set;
    current.type_text = "CUT";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const timewright::PresetApplication applied =
            timewright::apply_preset_settings(json::parse(c.settings), current);
        // What the preset leaves out, or cannot set, keeps: mode "keep", text as it was.
        EXPECT_EQ(applied.input.transition_duration_mode, timewright::TransitionDurationMode::keep);
        EXPECT_EQ(applied.input.transition_duration_text, current.transition_duration_text);
        if (c.part == nullptr) {
            EXPECT_TRUE(applied.unapplied.empty());
            EXPECT_EQ(applied.input.duration_mode, timewright::DurationMode::fixed);
            EXPECT_EQ(applied.input.duration_text, "30");
            continue;
        }
        // A fatal check, because the next lines read element 0 and an empty list would have none.
        ASSERT_EQ(applied.unapplied.size(), 1u);
        EXPECT_EQ(applied.unapplied[0].part, c.part);
        EXPECT_EQ(applied.unapplied[0].value, c.value);
        // This holds for the transition_type case too, where the preset has no duration: a missing
        // part and a refused one end the same way.
        EXPECT_EQ(applied.input.duration_mode, timewright::DurationMode::keep);
        EXPECT_EQ(applied.input.duration_text, "99");
        EXPECT_EQ(applied.input.type_mode, timewright::TransitionTypeMode::keep);
        EXPECT_EQ(applied.input.type_text, "CUT");
    }
}

TEST(SlotshufflePreset, TheMappingComesBackOrIsNamedAsAWhole)
{
    // Numbers may repeat: 2 appears twice and 1 not at all, so a mapping need not be a
    // permutation.
    const json::Value saved = slotshuffle::preset_settings_json({2, 2, 4, 3});
    EXPECT_EQ(json::to_compact(saved), R"({"mapping":[2,2,4,3]})");
    const slotshuffle::PresetApplication applied = slotshuffle::apply_preset_settings(saved);
    EXPECT_TRUE(applied.unapplied.empty());
    EXPECT_EQ(applied.mapping, (slotshuffle::Mapping{2, 2, 4, 3}));

    // A mapping needs exactly four integers from 1 to 4. The list tries three and five entries, 5
    // and 0 just outside the range, a number given as a string, and a string in place of the
    // array.
    const char* const refused[] = {
        R"({"mapping": [2, 1, 3]})",          R"({"mapping": [2, 1, 3, 5]})",
        R"({"mapping": [2, 1, 3, "4"]})",     R"({"mapping": [2, 1, 3, 4, 1]})",
        R"({"mapping": "2,1,3,4"})",          R"({"mapping": [2, 1, 3, 0]})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        const slotshuffle::PresetApplication partial =
            slotshuffle::apply_preset_settings(json::parse(text));
        // The valid entries of a refused mapping are not used: [2,1,3,5] does not swap the first
        // two groups.
        EXPECT_EQ(partial.mapping, slotshuffle::IDENTITY_MAPPING);
        ASSERT_EQ(partial.unapplied.size(), 1u);
        EXPECT_EQ(partial.unapplied[0].part, "mapping");
        // The parsed temporary lives until the end of this expression, so the pointer from find is
        // still good while to_compact reads it.
        EXPECT_EQ(partial.unapplied[0].value,
                  json::to_compact(*json::parse(text).find("mapping")));
    }
    // A preset without a mapping moves nothing.
    EXPECT_EQ(slotshuffle::apply_preset_settings(json::parse("{}")).mapping,
              slotshuffle::IDENTITY_MAPPING);
}

}  // namespace
}  // namespace velkin
