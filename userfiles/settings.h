// SPDX-License-Identifier: MIT
// The settings file "config.cfg" and the key=value line format it shares with the batch tools'
// language files.
#pragma once

#include "cues/user_text.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin {

inline constexpr std::string_view CONFIG_FILE_NAME = "config.cfg";

// The key=value pairs of a text, in order. Lines end in LF, CR LF or a lone CR; a line (trimmed)
// is skipped when empty, starting with '#', or holding no '='; it splits at its first '=' and
// both sides are trimmed.
std::vector<std::pair<std::string, std::string>> parse_key_value_lines(std::string_view text);

// The first non-empty value of a "language" line (key in any case), lower-cased; default_code when
// the file is missing, unreadable or has no such line.
std::string read_config_lang(const std::filesystem::path& dir, std::string_view default_code = "de");

// Replaces the file with the single line "language=<code>" (trimmed, lower case) and the platform
// line ending. Failures are ignored: the language still changes for the running program.
void write_config_lang(const std::filesystem::path& dir, std::string_view code);

// Trims ASCII white space (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);

}  // namespace velkin
