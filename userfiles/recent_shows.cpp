// SPDX-License-Identifier: MIT
#include "userfiles/recent_shows.h"

#include "json/json.h"
#include "showfile/show_file.h"
#include "userfiles/qt_paths.h"
#include "userfiles/settings.h"

#include <QLockFile>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>

namespace velkin::recent {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t FORMAT_VERSION = 1;
// Another tool holds the lock only for a read and a write of a tiny file.
constexpr int LOCK_WAIT_MS = 250;

const char HEX_DIGITS[] = "0123456789abcdef";

std::string hex_of(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        out += HEX_DIGITS[value >> 4];
        out += HEX_DIGITS[value & 0x0F];
    }
    return out;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes, or an empty text when the hexadecimal is not whole.
std::string bytes_of(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return {};
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

json::Value entry_of(const fs::path& show)
{
    const std::string& bytes = show.native();
    if (drop_invalid_utf8(bytes) == bytes)
        return json::Value(bytes);
    json::Object object;
    object.set("bytes", json::Value(hex_of(bytes)));
    return json::Value(std::move(object));
}

// The same file name for the list: the absolute, lexically normal path.
fs::path listed_form(const fs::path& show)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(show, ec);
    return (ec ? show : absolute).lexically_normal();
}

void write_list(const fs::path& settings_dir, const std::vector<fs::path>& shows)
{
    try {
        std::error_code ec;
        fs::create_directories(settings_dir, ec);
        write_file_atomically(recent_file(settings_dir), recent_bytes(shows));
    } catch (const std::exception&) {
        // A list that cannot be written is only not remembered.
    }
}

// Holds the list's lock while it exists, if it could be had in time; a change goes ahead
// without it rather than keep a window waiting.
class ListLock {
public:
    explicit ListLock(const fs::path& settings_dir)
        : lock_(to_qstring(recent_file(settings_dir)) + QStringLiteral(".lock"))
    {
        std::error_code ec;
        fs::create_directories(settings_dir, ec);
        lock_.tryLock(LOCK_WAIT_MS);
    }

private:
    QLockFile lock_;
};

}  // namespace

fs::path recent_file(const fs::path& settings_dir)
{
    return settings_dir / std::string(RECENT_FILE_NAME);
}

std::string recent_bytes(const std::vector<fs::path>& shows)
{
    json::Array entries;
    for (const fs::path& show : shows)
        entries.push_back(entry_of(show));
    json::Object object;
    object.set("version", json::Value(FORMAT_VERSION));
    object.set("shows", json::Value(std::move(entries)));
    return json::to_indented(json::Value(std::move(object)), "\n") + "\n";
}

std::vector<fs::path> parse_recent(std::string_view bytes)
{
    std::vector<fs::path> shows;
    json::Value document;
    try {
        document = json::parse(bytes);
    } catch (const json::ParseError&) {
        return shows;
    }
    const json::Value* list = document.is_object() ? document.find("shows") : nullptr;
    if (list == nullptr || !list->is_array())
        return shows;
    for (const json::Value& entry : list->as_array()) {
        std::string path;
        if (entry.is_string()) {
            path = std::string(entry.as_string());
        } else if (const json::Value* hex = entry.is_object() ? entry.find("bytes") : nullptr;
                   hex != nullptr && hex->is_string()) {
            path = bytes_of(hex->as_string());
        }
        // Only absolute paths without a NUL byte name a show the list can offer.
        if (path.empty() || path.find('\0') != std::string::npos || !fs::path(path).is_absolute())
            continue;
        const fs::path show(path);
        if (std::find(shows.begin(), shows.end(), show) == shows.end())
            shows.push_back(show);
        if (shows.size() == MAX_RECENT_SHOWS)
            break;
    }
    return shows;
}

std::vector<fs::path> read_recent_shows(const fs::path& settings_dir)
{
    try {
        const fs::path file = recent_file(settings_dir);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            return {};
        // A list is a few hundred bytes; anything far bigger is no list of ours.
        if (fs::file_size(file, ec) > 1 << 20)
            return {};
        return parse_recent(read_file_bytes(file));
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<fs::path> remember_recent_show(const fs::path& settings_dir, const fs::path& show)
{
    const ListLock lock(settings_dir);
    const fs::path listed = listed_form(show);
    std::vector<fs::path> shows = read_recent_shows(settings_dir);
    shows.erase(std::remove(shows.begin(), shows.end(), listed), shows.end());
    shows.insert(shows.begin(), listed);
    if (shows.size() > MAX_RECENT_SHOWS)
        shows.resize(MAX_RECENT_SHOWS);
    write_list(settings_dir, shows);
    return shows;
}

void clear_recent_shows(const fs::path& settings_dir)
{
    const ListLock lock(settings_dir);
    write_list(settings_dir, {});
}

fs::path last_show_folder(const fs::path& settings_dir)
{
    for (const fs::path& show : read_recent_shows(settings_dir)) {
        std::error_code ec;
        if (fs::is_directory(show.parent_path(), ec))
            return show.parent_path();
    }
    return {};
}

}  // namespace velkin::recent
