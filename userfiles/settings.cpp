// SPDX-License-Identifier: MIT
#include "userfiles/settings.h"

#include "showfile/show_file.h"

namespace velkin {

namespace {

// An explicit list instead of std::isspace keeps the result independent of the locale and avoids
// undefined behaviour for negative char values. Bytes of multi-byte UTF-8 characters never match.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Copies nothing: the result points into the caller's characters, so they must outlive it. Text
// made up only of white space comes back empty.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Bytes outside A to Z pass through unchanged, so UTF-8 sequences stay intact but accented
// capitals are not lowered.
std::string to_lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_key_value_lines(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // start equals text.size() for empty text or after a final line break; that pass sees an empty
    // line and leaves at the break below.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        if (!line.empty() && line.front() != '#') {
            // "a=b=c" gives key "a" and value "b=c"; "=x" is kept with an empty key, and repeated
            // keys all stay in the list.
            const std::size_t eq = line.find('=');
            if (eq != std::string_view::npos)
                pairs.emplace_back(std::string(trim(line.substr(0, eq))),
                                   std::string(trim(line.substr(eq + 1))));
        }
        if (end == text.size())
            break;
        // CR LF must count as one break: in "a=1\r\nb=2" end is 3 and start becomes 5.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return pairs;
}

std::string read_config_lang(const std::filesystem::path& dir, std::string_view default_code)
{
    try {
        const std::filesystem::path file = dir / std::string(CONFIG_FILE_NAME);
        // With an error code, exists() reports a failed lookup as false rather than throwing,
        // which also leads to the default.
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            return std::string(default_code);
        const std::string text = drop_invalid_utf8(read_file_bytes(file));
        for (const auto& [key, value] : parse_key_value_lines(text))
            if (to_lower_ascii(key) == "language" && !value.empty())
                return to_lower_ascii(value);
    } catch (...) {
        // Unreadable settings fall back to the default, silently.
    }
    return std::string(default_code);
}

void write_config_lang(const std::filesystem::path& dir, std::string_view code)
{
    try {
        const std::string line =
            "language=" + to_lower_ascii(trim(code)) + std::string(PLATFORM_NEWLINE);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);  // the per-user folder may not exist yet
        write_file_atomically(dir / std::string(CONFIG_FILE_NAME), line);
    } catch (...) {
        // A settings file that cannot be written only means the choice is not remembered.
    }
}

}  // namespace velkin
