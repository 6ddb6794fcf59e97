// SPDX-License-Identifier: MIT
// timewright's presets: the three mode settings with the texts beside them, as the window shows
// them; never the show or its data. The window applies a preset by setting its radio buttons and
// entries to what apply_preset_settings gives; the command line applies it over the settings of
// a fresh window and lets its own options override it.
#pragma once

#include "json/json.h"
#include "timewright_core.h"
#include "userfiles/presets.h"

#include <string_view>
#include <vector>

namespace velkin::timewright {

inline constexpr std::string_view PRESET_TOOL = "timewright";

// The preset's "settings" object: "duration", "transition_duration" and "transition_type", each
// {"mode": ..., "text": ...} with the modes keep/infinite/fixed, keep/zero/fixed and
// keep/set/delete.
json::Value preset_settings_json(const SettingsInput& input);

struct PresetApplication {
    SettingsInput input;
    std::vector<presets::Unapplied> unapplied;
};

// The settings after applying a preset's "settings" over `current`: each setting it gives takes
// its mode and text; one it leaves out keeps its value (mode "keep", text unchanged), and so does
// one with a mode it does not know or a text that is no text, which is named.
PresetApplication apply_preset_settings(const json::Value& settings, const SettingsInput& current);

}  // namespace velkin::timewright
