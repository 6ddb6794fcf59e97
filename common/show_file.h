// Show files on disk: whole-file reads, atomic whole-file writes, and the two output forms.
#pragma once

#include "json.h"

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

// The whole file's bytes. Throws FileError.
std::string read_file_bytes(const std::filesystem::path& path);

// Reads and parses a show file. Throws FileError or json::ParseError (both std::runtime_error).
json::Value read_json(const std::filesystem::path& path);

// Writes the compact form over the file, atomically: on any failure the previous file is left
// as it was. Throws FileError or json::WriteError.
void write_json(const std::filesystem::path& path, const json::Value& document);

// Writes the indented form with the platform's line ending, atomically.
void write_json_indented(const std::filesystem::path& path, const json::Value& document);

// The indented form with line feeds, for display.
std::string indented_text(const json::Value& value);

// Replaces the file's content with these bytes, atomically. Throws FileError.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velkin
