// SPDX-License-Identifier: MIT
// Finding the cue list of any show document.
#pragma once

#include "json/json.h"

#include <cstddef>
#include <optional>
#include <string>

namespace velkin {

// Limits of the search below the obvious places.
inline constexpr std::size_t MAX_VISITED_CONTAINERS = 20000;
inline constexpr std::size_t MAX_ARRAY_ELEMENTS_DESCENDED = 200;

// An object holding at least one of the four group keys (whatever its value).
bool is_cue_like(const json::Value& value);

// The cue list: the very array inside the document (changes through it change the document), and
// the text telling where it was found ("show.patternCue", "cues", "root.data.items", ...).
struct CueList {
    json::Array* cues = nullptr;
    std::string cue_path;
};

// First candidate by the fixed search order, or nothing. Never throws.
std::optional<CueList> find_cue_list(json::Value& document);

}  // namespace velkin
