// SPDX-License-Identifier: MIT
#include "slotshuffle_preset.h"

#include <cstdint>
#include <utility>

namespace velkin::slotshuffle {

using presets::Unapplied;

// Writes the old groups as integers in the order of the new groups, the form apply_preset_settings
// reads back: {3, 4, 1, 2} becomes {"mapping": [3, 4, 1, 2]}.
json::Value preset_settings_json(const Mapping& mapping)
{
    json::Array old_groups;
    for (const int old_group : mapping)
        old_groups.push_back(json::Value(static_cast<std::int64_t>(old_group)));
    json::Object object;
    object.set("mapping", json::Value(std::move(old_groups)));
    return json::Value(std::move(object));
}

PresetApplication apply_preset_settings(const json::Value& settings)
{
    PresetApplication out;
    const json::Value* mapping = settings.is_object() ? settings.find("mapping") : nullptr;
    if (mapping == nullptr) {
        // An object without "mapping" leaves the initial mapping and reports nothing; settings
        // that are no object at all are reported under the name "settings".
        if (!settings.is_object())
            out.unapplied.push_back(
                {Unapplied::Why::value_not_held, "settings", presets::value_text(settings)});
        return out;
    }
    // The four choices are one setting: a list that is not four old groups 1 to 4 is not
    // applied at all, rather than half of it.
    bool whole = mapping->is_array() && mapping->as_array().size() == out.mapping.size();
    // Filled apart from the result, so a bad entry midway leaves no trace: [2, 1, 9, 4] stops at
    // the 9, and out.mapping stays 1, 2, 3, 4.
    Mapping chosen = IDENTITY_MAPPING;
    for (std::size_t i = 0; whole && i < chosen.size(); ++i) {
        const json::Value& old_group = mapping->as_array()[i];
        // The type and size tests come before as_int64, which is reached just for integers that
        // fit.
        whole = old_group.is_integer() && old_group.fits_int64() && old_group.as_int64() >= 1 &&
                old_group.as_int64() <= 4;
        if (whole)
            chosen[i] = static_cast<int>(old_group.as_int64());
    }
    if (whole)
        out.mapping = chosen;
    else
        out.unapplied.push_back(
            {Unapplied::Why::value_not_held, "mapping", presets::value_text(*mapping)});
    return out;
}

}  // namespace velkin::slotshuffle
