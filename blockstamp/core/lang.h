// SPDX-License-Identifier: MIT
// The translation tables of the group settings tool: one JSON object per language in "lang/".
#pragma once

#include "cli/text_format.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velkin::blockstamp {

inline constexpr std::array<std::string_view, 4> LANGUAGE_CODES = {"de", "en", "fr", "es"};

struct Lang {
    std::unordered_map<std::string, std::string> data;  // key -> template
    std::string code;                                   // the code that was asked for

    // The template for the key (the key itself when missing), formatted with the values; the
    // unchanged template when formatting fails.
    std::string t(std::string_view key, const NamedValues& values = {}) const;
};

// "lang/<code>.json" below the resource folder, "lang/de.json" when that is missing; the
// built-in two-entry table when the file cannot be read or holds no JSON object.
Lang load_lang(const std::filesystem::path& resource_dir, std::string_view code);

// Whether the code has a language file of its own below the resource folder.
bool has_language_file(const std::filesystem::path& resource_dir, std::string_view code);

}  // namespace velkin::blockstamp
