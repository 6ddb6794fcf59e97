// SPDX-License-Identifier: MIT
#include "cues/cue_name.h"

#include <charconv>
#include <exception>
#include <string_view>

namespace velkin {

namespace {

// Turns a JSON cue into display text: cue_name_source() picks the member, cue_name_text() spells
// its value by type, and cue_label() puts the cue's number before it. A missing or unwritable name
// becomes the placeholder only in the label; cue_name_text() itself returns nothing.
constexpr std::string_view NO_NAME = "<cue>";

}  // namespace

const json::Value* cue_name_source(const json::Value& cue)
{
    for (std::string_view key : {"name", "title", "label"}) {
        const json::Value* candidate = cue.find(key);
        // A name that is empty-like does not end the search, so title and then label get their
        // turn.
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

std::string cue_label(const json::Value& cue, std::size_t index)
{
    std::string name = cue_name_text(cue).value_or(std::string(NO_NAME));

    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index + 1);
    const auto length = static_cast<std::size_t>(end - digits);
    std::string label;
    label.reserve(3 + length + 2 + name.size());
    // Index 6 gives 007, index 999 gives 1000 without padding.
    if (length < 3)
        label.append(3 - length, '0');
    label.append(digits, end);
    label += "  ";
    label += name;
    return label;
}

}  // namespace velkin
