// SPDX-License-Identifier: MIT
// Group numbers 1-4 and the cue members that hold their blocks.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velkin {

inline constexpr std::array<std::string_view, 4> GROUP_KEYS = {
    "params", "secondaryParams", "tertiaryParams", "quaternaryParams"};

// The key of group 1-4; throws std::out_of_range for any other number.
std::string_view group_key(int group_number);

// The group number 1-4 of a key, or nothing.
std::optional<int> group_number_of(std::string_view key);

}  // namespace velkin
