// SPDX-License-Identifier: MIT
#include "slotshuffle_core.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velkin::slotshuffle {

bool is_permutation(const Mapping& mapping)
{
    Mapping sorted = mapping;
    std::sort(sorted.begin(), sorted.end());
    return sorted == IDENTITY_MAPPING;
}

bool apply_group_mapping_to_cue(json::Value& cue, const Mapping& mapping)
{
    if (!cue.is_object())
        return false;
    for (int old : mapping) {
        if (old < 1 || old > 4)
            throw std::out_of_range("group numbers run from 1 to 4");
    }
    json::Object& members = cue.as_object();

    std::array<json::Value*, 4> slot{};
    std::array<bool, 4> empty{};
    std::array<int, 4> uses{};
    for (std::size_t i = 0; i < GROUP_KEYS.size(); ++i) {
        slot[i] = members.find(GROUP_KEYS[i]);
        empty[i] = slot[i] == nullptr || slot[i]->is_null();
    }
    bool changed = false;
    for (std::size_t n = 0; n < mapping.size(); ++n) {
        const auto old = static_cast<std::size_t>(mapping[n] - 1);
        ++uses[old];
        if (old != n && !(empty[n] && empty[old]))
            changed = true;
    }

    // Take the old blocks out before any slot is written: a block used once moves, one used more
    // often is copied for all but its last use.
    std::array<std::optional<json::Value>, 4> taken;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (!empty[i] && uses[i] > 0)
            taken[i] = std::move(*slot[i]);
    }
    for (std::size_t n = 0; n < mapping.size(); ++n) {
        const auto old = static_cast<std::size_t>(mapping[n] - 1);
        if (!taken[old]) {
            members.remove(GROUP_KEYS[n]);
            continue;
        }
        if (--uses[old] == 0)
            members.set(GROUP_KEYS[n], std::move(*taken[old]));
        else
            members.set(GROUP_KEYS[n], *taken[old]);
    }
    return changed;
}

std::size_t _apply_group_mapping_to_cues(json::Array& cues, const Mapping& mapping)
{
    std::size_t changed = 0;
    for (json::Value& cue : cues) {
        if (apply_group_mapping_to_cue(cue, mapping))
            ++changed;
    }
    return changed;
}

}  // namespace velkin::slotshuffle
