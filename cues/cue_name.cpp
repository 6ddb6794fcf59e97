// SPDX-License-Identifier: MIT
#include "cues/cue_name.h"

#include <exception>
#include <string_view>

namespace velkin {

const json::Value* cue_name_source(const json::Value& cue)
{
    for (std::string_view key : {"name", "title", "label"}) {
        const json::Value* candidate = cue.find(key);
        if (candidate != nullptr && !candidate->is_empty_like())
            return candidate;
    }
    return nullptr;
}

std::optional<std::string> cue_name_text(const json::Value& cue)
{
    const json::Value* name = cue_name_source(cue);
    if (name == nullptr)
        return std::nullopt;
    if (name->is_string())
        return std::string(name->as_string());
    if (name->is_integer())
        return name->integer_text();
    if (name->is_float())
        return json::format_double(name->as_double());
    if (name->is_bool())
        return std::string(name->as_bool() ? "true" : "false");
    try {
        return json::to_compact(*name);
    } catch (const std::exception&) {
        return std::nullopt;  // holds a string that cannot be written
    }
}

}  // namespace velkin
