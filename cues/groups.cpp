// SPDX-License-Identifier: MIT
#include "cues/groups.h"

#include <stdexcept>
#include <string>

namespace velkin {

// Turns a group number into its cue member key and back, both through GROUP_KEYS, whose order is
// therefore the numbering.
std::string_view group_key(int group_number)
{
    if (group_number < 1 || group_number > 4)
        throw std::out_of_range("group number " + std::to_string(group_number) + " is not 1 to 4");
    // Group 1 sits at index 0, so group 4 reads index 3.
    return GROUP_KEYS[static_cast<std::size_t>(group_number - 1)];
}

std::optional<int> group_number_of(std::string_view key)
{
    for (std::size_t i = 0; i < GROUP_KEYS.size(); ++i)
        if (GROUP_KEYS[i] == key)
            return static_cast<int>(i) + 1;
    return std::nullopt;
}

}  // namespace velkin
