// SPDX-License-Identifier: MIT
// Show files on disk: whole-file reads, atomic whole-file writes, and the two output forms.
#pragma once

#include "byte_progress.h"
#include "file_snapshot.h"
#include "json.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velkin {

// A file that could not be read or written; what() is a readable description naming the file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#ifdef _WIN32
inline constexpr std::string_view PLATFORM_NEWLINE = "\r\n";
#else
inline constexpr std::string_view PLATFORM_NEWLINE = "\n";
#endif

// The whole file's bytes; with a snapshot, also what was read (taken from the same open file).
// With a progress, the bytes read so far of the size the file had when opened. Throws FileError.
std::string read_file_bytes(const std::filesystem::path& path, FileSnapshot* snapshot = nullptr,
                            ByteProgress* progress = nullptr);

// Reads and parses a show file. Throws FileError or json::ParseError (both std::runtime_error).
json::Value read_json(const std::filesystem::path& path);

struct LoadedJson {
    json::Value document;
    FileSnapshot snapshot;
};

// read_json, with the snapshot of the bytes it parsed (the file is read once); the progress
// follows the reading.
LoadedJson read_json_with_snapshot(const std::filesystem::path& path,
                                   ByteProgress* progress = nullptr);

// Writes the compact form over the file, atomically: on any failure the previous file is left
// as it was. The new file keeps the old one's mode, and its owner and group where this process
// may set them. Throws FileError or json::WriteError.
FileSnapshot write_json(const std::filesystem::path& path, const json::Value& document);

// Writes the compact form into the existing file itself (overwrite, then cut to length), so every
// hard link to it sees the new content. Not atomic: only for a file whose backup is complete.
FileSnapshot write_json_in_place(const std::filesystem::path& path, const json::Value& document);

// How many names the existing regular file has (1 for anything else).
std::uintmax_t link_count(const std::filesystem::path& path);

// Whether new files can be created in the folder holding the file, which an atomic save needs;
// false only when the folder refuses (no rights, read-only), not when it is missing.
bool folder_writable(const std::filesystem::path& file);

// The folder holding the file ("." for a bare name).
std::filesystem::path output_folder(const std::filesystem::path& file);

// Whether a tool that writes a new file may write `output`, for a show loaded from `show_path`
// with `snapshot` (invalid when none is loaded). An existing output with several hard links is
// refused rather than separated from its other names (these tools make no backup that an
// in-place write would need); the folder must take a new file; and when the output is the loaded
// show itself (the same file, however named) and that changed on disk, the user must decide.
enum class OutputCheck { ready, show_changed, hard_links, folder_not_writable };
OutputCheck output_check(const std::filesystem::path& output,
                         const std::filesystem::path& show_path, const FileSnapshot& snapshot);

// Both return the snapshot of what they wrote, as a load of the new file would take it.

// Writes the indented form with the platform's line ending, atomically.
FileSnapshot write_json_indented(const std::filesystem::path& path, const json::Value& document);

// The indented form with line feeds, for display.
std::string indented_text(const json::Value& value);

// Replaces the file's content with these bytes, atomically. Throws FileError.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velkin
