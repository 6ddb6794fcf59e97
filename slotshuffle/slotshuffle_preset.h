// SPDX-License-Identifier: MIT
// slotshuffle's presets: the mapping of the four menus; never the show or its data. The window
// applies a preset by choosing in its menus what apply_preset_settings gives; the command line
// applies it over the initial mapping and lets --map override it.
#pragma once

#include "json/json.h"
#include "slotshuffle_core.h"
#include "userfiles/presets.h"

#include <string_view>
#include <vector>

namespace velkin::slotshuffle {

inline constexpr std::string_view PRESET_TOOL = "slotshuffle";

// The preset's "settings" object: {"mapping": [old group of new group 1, ..., of new group 4]}.
json::Value preset_settings_json(const Mapping& mapping);

struct PresetApplication {
    Mapping mapping = IDENTITY_MAPPING;
    std::vector<presets::Unapplied> unapplied;
};

// The mapping a preset's "settings" gives; the initial mapping when it gives none, or when its
// mapping is not four old groups 1 to 4, which is then named.
PresetApplication apply_preset_settings(const json::Value& settings);

}  // namespace velkin::slotshuffle
