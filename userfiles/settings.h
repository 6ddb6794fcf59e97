// SPDX-License-Identifier: MIT
// The settings file "config.cfg" and the key=value line format it shares with the batch tools'
// language files; how the files of the settings folder (config.cfg, the recent list, presets)
// are read and written, and what is told about one the tools must leave alone.
//
// A settings file is never read beyond MAX_SETTINGS_FILE_BYTES: a larger one is no file of ours
// (damaged) and counts as missing. A file with several hard links is never replaced (that would
// part it from its other names), so it is not written. Both are told to the user once per file
// and process: the readers and writers note them here, and each window takes the notes and shows
// them (WindowMenus); a run without a window has no such files to write.
#pragma once

#include "cues/user_text.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin {

inline constexpr std::string_view CONFIG_FILE_NAME = "config.cfg";
// The most any file of the settings folder holds (config.cfg is one line, the recent list a few
// hundred bytes).
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 1 << 20;

// A file of the settings folder that is left alone, and why.
struct SettingsNotice {
    enum class Kind {
        hard_links,  // several names share it: it is not written, so the change is not kept
        too_large,   // bigger than MAX_SETTINGS_FILE_BYTES: damaged, not read
    };
    Kind kind = Kind::hard_links;
    std::filesystem::path file;

    bool operator==(const SettingsNotice&) const = default;
};

// Notes it, unless this process has noted the same file and kind before.
void note_settings_notice(const SettingsNotice& notice);
// The notes not taken yet, oldest first; each is handed out once. Thread-safe.
std::vector<SettingsNotice> take_settings_notices();

// The bytes of a file of the settings folder: nothing when it is missing or cannot be read, and
// nothing (noted as too_large) when it is larger than MAX_SETTINGS_FILE_BYTES, which is then not
// read.
std::optional<std::string> read_settings_file(const std::filesystem::path& file);

// Replaces a file of the settings folder atomically through the save module. A file with several
// hard links is left as it is and noted; any other failure only means the change is not kept.
// True when written.
bool write_settings_file(const std::filesystem::path& file, std::string_view bytes);

// The key=value pairs of a text, in order. Lines end in LF, CR LF or a lone CR; a line (trimmed)
// is skipped when empty, starting with '#', or holding no '='; it splits at its first '=' and
// both sides are trimmed.
std::vector<std::pair<std::string, std::string>> parse_key_value_lines(std::string_view text);

// The first non-empty value of a "language" line (key in any case), lower-cased; default_code when
// the file is missing, unreadable, too large (read_settings_file) or has no such line.
std::string read_config_lang(const std::filesystem::path& dir, std::string_view default_code = "de");

// Replaces the file with the single line "language=<code>" (trimmed, lower case) and the platform
// line ending, by write_settings_file. Failures are ignored: the language still changes for the
// running program.
void write_config_lang(const std::filesystem::path& dir, std::string_view code);

// Trims ASCII white space (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);

}  // namespace velkin
