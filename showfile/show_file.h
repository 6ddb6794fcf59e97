// SPDX-License-Identifier: MIT
// Show files on disk: whole-file reads (regular files only, never blocking), the two output forms,
// and plain atomic writes through the save module (show_save.h), which every write goes through.
#pragma once

#include "json/json.h"
#include "showfile/byte_progress.h"
#include "showfile/file_snapshot.h"
#include "showfile/show_save.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velkin {

// A file that could not be read or written; what() is a readable description naming the file.
class FileError : public std::runtime_error {
public:
    enum class Kind {
        other,
        not_regular_file,  // a FIFO, socket or device where a file was expected
    };
    explicit FileError(const std::string& what, Kind kind = Kind::other)
        : std::runtime_error(what), kind_(kind)
    {
    }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The whole file's bytes; with a snapshot, also what was read (taken from the same open file).
// Anything but a regular file is refused (Kind::not_regular_file) without blocking on it, and no
// more than the size the open file had is read: a file that grows meanwhile is a changed file,
// which its snapshot then tells. With a progress, the bytes read so far of that size. Throws
// FileError.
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

// Plain planned saves (whatever is at the path is replaced, no backup), for files that are not a
// loaded show: each returns the snapshot of what it wrote, as a load of the new file would take
// it, and throws FileError (or the writer's json::WriteError) when nothing was written; the
// previous file is then left as it was.

// The compact form.
FileSnapshot write_json(const std::filesystem::path& path, const json::Value& document);
// The indented form with the platform's line ending.
FileSnapshot write_json_indented(const std::filesystem::path& path, const json::Value& document);
// These bytes (settings, presets and other small files of the tools).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The indented form with line feeds, for display.
std::string indented_text(const json::Value& value);

}  // namespace velkin
