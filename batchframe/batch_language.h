// SPDX-License-Identifier: MIT
// The key=value language files of the batch tools, the lookup over them, and the remembered
// language in "config.cfg". No widgets: the frame window calls these.
#pragma once

#include "cli/text_format.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velkin::batchframe {

// The codes the language menu offers, in menu order; the first is the default.
inline constexpr std::array<std::string_view, 4> LANGUAGE_CODES = {"de", "en", "fr", "es"};
inline constexpr std::string_view DEFAULT_LANGUAGE = "de";

using TranslationTable = std::unordered_map<std::string, std::string>;

// "de.cfg" for "de", and so on.
std::string language_file_name(std::string_view code);

// The key=value pairs of a language file; a later key replaces an earlier one. A file that is
// missing, unreadable or not UTF-8 gives an empty table: its keys then show as themselves.
TranslationTable load_language_file(const std::filesystem::path& path);

// The lookup of the batch tools: the template (the key itself when the table lacks it) with every
// backslash-n pair turned into a line feed; only when values are given is it then formatted, and a
// template that does not format stays as it was after the line-feed step. Values are inserted
// as they are, so a path holding backslash-n is not touched.
std::string t(const TranslationTable& table, std::string_view key, const NamedValues& values = {});

// Whether the code is exactly one of LANGUAGE_CODES.
bool is_language_code(std::string_view code);

// Position of the code in LANGUAGE_CODES; the default's position for anything else.
std::size_t language_index(std::string_view code);

// The remembered code from the program folder's settings file: the value of the first line whose
// key is "language" in any letter case, even when that value is empty; trimmed, case unchanged.
// Nothing when the file is missing, unreadable, not UTF-8 or has no such line.
std::optional<std::string> _load_last_language(const std::filesystem::path& program_dir);

// The start language: the remembered code when it is exactly one of the four, else the default.
std::string start_language(const std::optional<std::string>& remembered);

// Rewrites the settings file as the single line "language=<code>"; a failure is ignored.
void _save_last_language(const std::filesystem::path& program_dir, std::string_view code);

}  // namespace velkin::batchframe
