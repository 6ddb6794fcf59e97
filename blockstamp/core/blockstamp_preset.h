// SPDX-License-Identifier: MIT
// blockstamp's presets: the target group, the two options and every field row's enabled flag and
// value text, as the settings column of the window shows them; never the show.
//
// The window saves what its controls show and applies a preset by setting its controls to what
// apply_preset_settings gives, as the user would; the command line starts from the settings of
// a fresh window, applies the preset the same way and lets its own options override it. A part
// of a preset that a control cannot take is named and changes nothing.
#pragma once

#include "fields.h"
#include "json/json.h"
#include "operations.h"
#include "userfiles/presets.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::blockstamp {

inline constexpr std::string_view PRESET_TOOL = "blockstamp";

struct PresetSettings {
    int group = 1;
    bool make_backup = true;
    bool create_missing_group = false;
    std::vector<RowState> rows;  // one per catalogue field, in catalogue order
};

// What a freshly opened window shows: group 1, the backup on, no groups created, and every row
// off at its initial value as its control shows it (the sliders in two decimals, a pattern id
// the catalogue does not offer replaced by the first it does).
PresetSettings initial_preset_settings(std::span<const std::string> pattern_id_options);

// Whether the field's control can show the value: a slider a number from 0 to 1, a check box a
// yes/no word, a choice one of its values; an entry anything.
bool row_holds(const FieldSpec& spec, std::string_view value_text,
               std::span<const std::string> pattern_id_options);

// The preset's "settings" object.
json::Value preset_settings_json(const PresetSettings& settings);

struct PresetApplication {
    PresetSettings settings;
    std::vector<presets::Unapplied> unapplied;
};

// The settings after applying a preset's "settings" over `current` (which holds every row):
// the group and the options it gives; each row it names enabled or not with its value as the
// control shows it; every row it does not name switched off, its value kept. A row whose value
// the control cannot hold is switched off, a group outside 1 to 4 or an option that is no truth
// value keeps the current one; each is named, like a field the catalogue does not have.
PresetApplication apply_preset_settings(const json::Value& settings, const PresetSettings& current,
                                        std::span<const std::string> pattern_id_options);

}  // namespace velkin::blockstamp
