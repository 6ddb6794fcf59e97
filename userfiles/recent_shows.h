// SPDX-License-Identifier: MIT
// The shows opened last, shared by the three tools: one small file, "recent.json", in the settings
// folder beside "config.cfg", so a show opened in one tool is offered by the others.
//
// Each change reads the file afresh, changes the list and writes it back atomically, under a lock
// file that another tool holding it for long never makes us wait for; so tools running side by
// side each add their shows. A missing or damaged file is an empty list, never a failure, and a
// file that cannot be written only means the list is not remembered. Paths are kept as the bytes
// the file system gave (a name that is no UTF-8 is stored as its bytes in hexadecimal).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::recent {

inline constexpr std::string_view RECENT_FILE_NAME = "recent.json";
inline constexpr std::size_t MAX_RECENT_SHOWS = 8;

// The list's file in the settings folder.
std::filesystem::path recent_file(const std::filesystem::path& settings_dir);

// The shows, newest first, at most MAX_RECENT_SHOWS; empty when the file is missing or damaged.
std::vector<std::filesystem::path> read_recent_shows(const std::filesystem::path& settings_dir);

// Puts the show (made absolute) at the top of the list, dropping an older entry of the same path
// and whatever falls beyond the limit; returns the list as it now stands.
std::vector<std::filesystem::path> remember_recent_show(const std::filesystem::path& settings_dir,
                                                         const std::filesystem::path& show);

// Empties the list.
void clear_recent_shows(const std::filesystem::path& settings_dir);

// The folder of the newest show whose folder still exists; empty when there is none. The tools'
// open dialogs start there.
std::filesystem::path last_show_folder(const std::filesystem::path& settings_dir);

// The file's text for a list (what the functions above write).
std::string recent_bytes(const std::vector<std::filesystem::path>& shows);

// The list in a file's text; entries that are no paths are dropped, and an unreadable text is
// an empty list.
std::vector<std::filesystem::path> parse_recent(std::string_view bytes);

}  // namespace velkin::recent
