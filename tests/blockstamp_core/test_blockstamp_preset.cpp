// SPDX-License-Identifier: MIT
// blockstamp's preset model: a fresh window's settings, the preset's settings object and back, and
// a preset applied over the current settings, with every part the controls cannot take named and
// changing nothing.
#include "blockstamp_preset.h"

#include "fields.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkin::blockstamp {
namespace {

using presets::Unapplied;

// The order matters, because a fresh window is expected to show "Beam" for patternId. Adding
// "Still" would break the cases below that use it as a pattern the control does not offer.
const std::vector<std::string> PATTERNS = {"Beam", "Wave"};  // no "Still": the first is offered

// Finds a row by key, so the expectations do not depend on row order. The result refers into the
// settings passed in, so those must outlive it; the callers pass named locals.
const RowState& row(const PresetSettings& settings, std::string_view key)
{
    for (const RowState& r : settings.rows)
        if (r.key == key)
            return r;
    // A missing key throws, so the test fails with the key in the message instead of reading a row
    // that is not there.
    throw std::logic_error("no row " + std::string(key));
}

TEST(BlockstampPreset, AFreshWindowShowsEveryRowOffAtItsControlsValue)
{
    const PresetSettings initial = initial_preset_settings(PATTERNS);
    EXPECT_EQ(initial.group, 1);
    EXPECT_TRUE(initial.make_backup);
    EXPECT_FALSE(initial.create_missing_group);
    // This has to be an ASSERT: the loop below indexes rows by the size of COMMON_FIELDS and would
    // read past the end if there were fewer.
    ASSERT_EQ(initial.rows.size(), COMMON_FIELDS.size());
    for (std::size_t i = 0; i < COMMON_FIELDS.size(); ++i) {
        EXPECT_EQ(initial.rows[i].key, COMMON_FIELDS[i].key);
        EXPECT_EQ(initial.rows[i].type_name, COMMON_FIELDS[i].type_name);
        EXPECT_FALSE(initial.rows[i].enabled);
    }
    EXPECT_EQ(row(initial, "patternId").value_text, "Beam");
    EXPECT_EQ(row(initial, "brightness").value_text, "1.00");
    EXPECT_EQ(row(initial, "speed").value_text, "0.50");
    EXPECT_EQ(row(initial, "audioReactivity").value_text, "true");
    EXPECT_EQ(row(initial, "shape").value_text, "RANDOM");
    EXPECT_EQ(row(initial, "paletteId").value_text, "");
}

TEST(BlockstampPreset, SettingsComeBackAsTheyWereSaved)
{
    PresetSettings settings = initial_preset_settings(PATTERNS);
    settings.group = 3;
    settings.make_backup = false;
    settings.create_missing_group = true;
    // Each matching row is replaced whole, in the order enabled, key, type name, text. The new
    // value is built completely before the assignment, so reading r on the right-hand side is
    // sound.
    for (RowState& r : settings.rows) {
        if (r.key == "speed")
            r = {true, r.key, r.type_name, "0.40"};
        // This row is off but still carries text, with outer spaces, a comma and quotes. It shows
        // that an off row's text is saved too, untrimmed and correctly escaped.
        if (r.key == "paletteId")
            r = {false, r.key, r.type_name, " warm, \"amber\" "};
        if (r.key == "patternId")
            r = {true, r.key, r.type_name, "Wave"};
        if (r.key == "blackout")
            r = {true, r.key, r.type_name, "true"};
    }
    const json::Value saved = preset_settings_json(settings);
    // Applied over a window set otherwise, the preset gives back exactly what was saved.
    PresetSettings other = initial_preset_settings(PATTERNS);
    // The target differs from the saved settings in group, both options and its enabled rows, so a
    // part that apply leaves alone shows up: brightness, for one, is on here and off in the
    // preset.
    other.group = 2;
    for (RowState& r : other.rows)
        r.enabled = true;
    // Going through indented text and the parser checks that the settings survive being written
    // out and read, not just handed over in memory.
    const PresetApplication applied =
        apply_preset_settings(json::parse(json::to_indented(saved)), other, PATTERNS);
    EXPECT_TRUE(applied.unapplied.empty());
    // Comparing the compact text covers the options and every row in one go, including rows not
    // checked by name below.
    EXPECT_EQ(json::to_compact(preset_settings_json(applied.settings)), json::to_compact(saved));
    EXPECT_EQ(applied.settings.group, 3);
    EXPECT_EQ(row(applied.settings, "paletteId").value_text, " warm, \"amber\" ");
    EXPECT_FALSE(row(applied.settings, "paletteId").enabled);
    EXPECT_TRUE(row(applied.settings, "speed").enabled);
    EXPECT_FALSE(row(applied.settings, "brightness").enabled);
}

TEST(BlockstampPreset, ValuesAreTakenAsTheirControlsTakeThem)
{
    const json::Value settings = json::parse(R"({"rows": [
        {"key": "brightness", "enabled": true, "value": 0.8},
        {"key": "speed", "enabled": true, "value": " 0,125 "},
        {"key": "blackout", "enabled": true, "value": "ja"},
        {"key": "allowFog", "enabled": true, "value": false},
        {"key": "decay", "enabled": true}
    ]})");
    PresetSettings current = initial_preset_settings(PATTERNS);
    const PresetApplication applied = apply_preset_settings(settings, current, PATTERNS);
    EXPECT_TRUE(applied.unapplied.empty());
    EXPECT_EQ(row(applied.settings, "brightness").value_text, "0.80");
    // The outer spaces are dropped and the comma is read as a decimal point, giving 0.125. That
    // lies exactly halfway between two texts of two decimals, and the lower one is expected.
    EXPECT_EQ(row(applied.settings, "speed").value_text, "0.12");
    // An accepted word is stored in the control's own form, so "ja" becomes "true".
    EXPECT_EQ(row(applied.settings, "blackout").value_text, "true");
    EXPECT_EQ(row(applied.settings, "allowFog").value_text, "false");
    // A row without a value keeps the one its control shows.
    EXPECT_EQ(row(applied.settings, "decay").value_text, "0.50");
    // decay is off in a fresh window, so its on state can only have come from the preset, even
    // though the row gives no value.
    EXPECT_TRUE(row(applied.settings, "decay").enabled);
    // Group and options the preset does not give stay as they were.
    EXPECT_EQ(applied.settings.group, current.group);
    EXPECT_EQ(applied.settings.make_backup, current.make_backup);
}

// Each part the controls cannot take is named, changes nothing (its row is off), and the rest of
// the preset still applies.
TEST(BlockstampPreset, PartsTheControlsCannotTakeAreNamedAndTheRestApplies)
{
    // Each case sets either members or row and leaves the other null, so exactly one part of the
    // preset is refused.
    struct Case {
        const char* members;  // members of the settings besides "rows"
        const char* row;      // a row beside the one that always applies: speed on at 0.30
        // The value is the refused JSON in compact form, so a string keeps its quotes: 5 gives 5,
        // but "2" gives "\"2\"". An unknown field has an empty value. A row without a usable key
        // is reported under "rows" with its whole content.
        Unapplied expected;
    };
    // Text is accepted for a numeric row but not for group, hence the refusal of "2". The motion
    // case shows that a bad value is reported even when its row is off. With a bad enabled, the
    // part is the row's key and the value is that of enabled.
    const Case cases[] = {
        {R"("group": 5)", nullptr, {Unapplied::Why::value_not_held, "group", "5"}},
        {R"("group": "2")", nullptr, {Unapplied::Why::value_not_held, "group", "\"2\""}},
        {R"("make_backup": "no")", nullptr,
         {Unapplied::Why::value_not_held, "make_backup", "\"no\""}},
        {R"("create_missing_group": 1)", nullptr,
         {Unapplied::Why::value_not_held, "create_missing_group", "1"}},
        {nullptr, R"({"key": "colour", "enabled": true, "value": "red"})",
         {Unapplied::Why::unknown_field, "colour", ""}},
        {nullptr, R"({"key": "brightness", "enabled": true, "value": "1.5"})",
         {Unapplied::Why::value_not_held, "brightness", "\"1.5\""}},
        {nullptr, R"({"key": "motion", "enabled": false, "value": -0.1})",
         {Unapplied::Why::value_not_held, "motion", "-0.1"}},
        {nullptr, R"({"key": "energy", "enabled": true, "value": "NaN"})",
         {Unapplied::Why::value_not_held, "energy", "\"NaN\""}},
        {nullptr, R"({"key": "blackout", "enabled": true, "value": "maybe"})",
         {Unapplied::Why::value_not_held, "blackout", "\"maybe\""}},
        {nullptr, R"({"key": "shape", "enabled": true, "value": "radial"})",
         {Unapplied::Why::value_not_held, "shape", "\"radial\""}},
        {nullptr, R"({"key": "patternId", "enabled": true, "value": "Still"})",
         {Unapplied::Why::value_not_held, "patternId", "\"Still\""}},
        {nullptr, R"({"key": "paletteId", "enabled": true, "value": {"a": 1}})",
         {Unapplied::Why::value_not_held, "paletteId", "{\"a\":1}"}},
        {nullptr, R"({"key": "paletteId", "enabled": "yes", "value": "x"})",
         {Unapplied::Why::value_not_held, "paletteId", "\"yes\""}},
        {nullptr, R"({"enabled": true, "value": "x"})",
         {Unapplied::Why::value_not_held, "rows", "{\"enabled\":true,\"value\":\"x\"}"}},
        {nullptr, R"(["speed", true])",
         {Unapplied::Why::value_not_held, "rows", "[\"speed\",true]"}},
    };
    for (const Case& c : cases) {
        const std::string members = c.members ? std::string(c.members) + ", " : "";
        // With members set to "group": 5, this gives {"group": 5, "rows": [{speed row}]}. With row
        // set instead, that row follows the speed row.
        const std::string text = "{" + members +
                                 R"("rows": [{"key": "speed", "enabled": true, "value": "0.3"})" +
                                 (c.row ? std::string(", ") + c.row : "") + "]}";
        SCOPED_TRACE(text);
        PresetSettings current = initial_preset_settings(PATTERNS);
        // These three differ from a fresh window, so falling back to the defaults instead of
        // keeping the current settings would be caught.
        current.group = 4;
        current.make_backup = false;
        current.create_missing_group = true;
        for (RowState& r : current.rows)
            r.enabled = true;  // a row the preset cannot set must not stay on
        const PresetApplication applied =
            apply_preset_settings(json::parse(text), current, PATTERNS);

        // The lines below read element 0, so the count must hold first. A failure here leaves the
        // whole test, and the remaining cases do not run.
        ASSERT_EQ(applied.unapplied.size(), 1u);
        EXPECT_EQ(applied.unapplied[0].why, c.expected.why);
        EXPECT_EQ(applied.unapplied[0].part, c.expected.part);
        EXPECT_EQ(applied.unapplied[0].value, c.expected.value);
        EXPECT_EQ(applied.settings.group, 4);
        EXPECT_FALSE(applied.settings.make_backup);
        EXPECT_TRUE(applied.settings.create_missing_group);
        for (const RowState& r : applied.settings.rows) {
            SCOPED_TRACE(r.key);
            // Rows the preset never mentions also end up off, unlike the group and options, which
            // keep their current state when absent.
            EXPECT_EQ(r.enabled, r.key == "speed");
            // Only the text of speed changes, from "0.3" in the preset to "0.30". Other rows keep
            // their current text although they are switched off.
            EXPECT_EQ(r.value_text, r.key == "speed" ? "0.30" : row(current, r.key).value_text);
        }
    }
}

TEST(BlockstampPreset, RowsAreHeldOnlyAsTheirControlsCanShowThem)
{
    struct Case {
        const char* key;
        const char* text;
        bool held;
    };
    // "1.0001" would show as 1.00 at two decimals yet is refused, so the number itself is checked
    // and not its rounded text. Shape names are case-sensitive, and empty text is fine for a
    // palette but not for a number.
    const Case cases[] = {
        {"brightness", "0", true},        {"brightness", "1,0", true},
        {"brightness", "1.0001", false},  {"brightness", "inf", false},
        {"brightness", "", false},        {"blackout", "nein", true},
        {"blackout", "2", false},         {"shape", "SPIRAL", true},
        {"shape", "spiral", false},       {"patternId", "Wave", true},
        {"patternId", "Still", false},    {"paletteId", "", true},
        {"fxPaletteId", "any text at all", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        // Stays null if the key is not in the table, which the ASSERT below catches before the
        // pointer is used. The loop takes references, so it points at the table's own entry.
        const FieldSpec* spec = nullptr;
        for (const FieldSpec& s : COMMON_FIELDS)
            if (s.key == c.key)
                spec = &s;
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(row_holds(*spec, c.text, PATTERNS), c.held);
    }
    // The position is fixed here and confirmed by the next line, so reordering the table stops the
    // test instead of checking another field.
    const FieldSpec& palette = COMMON_FIELDS[1];
    ASSERT_EQ(palette.key, "paletteId");
    // The longest text the row holds is 32767 characters; one more is refused.
    EXPECT_TRUE(row_holds(palette, std::string(32767, 'x'), PATTERNS));
    EXPECT_FALSE(row_holds(palette, std::string(32768, 'x'), PATTERNS));
}

}  // namespace
}  // namespace velkin::blockstamp
