// SPDX-License-Identifier: MIT
#include "batch_language.h"

#include "showfile/show_file.h"
#include "userfiles/settings.h"

#include <algorithm>
#include <exception>

namespace velkin::batchframe {

namespace {

// The file's text, or nothing when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_utf8_text(const std::filesystem::path& path)
{
    std::string bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The cleaned copy serves only as a test: if it differs, the file held bad bytes and is
    // refused whole instead of being loaded with gaps.
    if (drop_invalid_utf8(bytes) != bytes)
        return std::nullopt;
    return bytes;
}

std::string replace_backslash_n(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length check keeps a backslash at the very end from reading past the view; it is
        // copied as it is. In a, backslash, n, b the pair at i = 1 becomes one line feed and the
        // extra step skips the n, so four characters give three. There is no escape: of two
        // backslashes before an n, the second still forms a pair.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string language_file_name(std::string_view code)
{
    return std::string(code) + ".cfg";
}

TranslationTable load_language_file(const std::filesystem::path& path)
{
    TranslationTable table;
    const std::optional<std::string> text = read_utf8_text(path);
    if (!text)
        return table;
    for (auto& [key, value] : parse_key_value_lines(*text))
        table.insert_or_assign(std::move(key), std::move(value));
    return table;
}

std::string t(const TranslationTable& table, std::string_view key, const NamedValues& values)
{
    const auto it = table.find(std::string(key));
    // A key missing from the table goes through the same steps as a template, so placeholders in
    // the key itself are filled too.
    std::string text = replace_backslash_n(it == table.end() ? key : std::string_view(it->second));
    if (values.empty())
        return text;
    std::optional<std::string> formatted = format_named(text, values);
    return formatted ? std::move(*formatted) : text;
}

bool is_language_code(std::string_view code)
{
    return std::find(LANGUAGE_CODES.begin(), LANGUAGE_CODES.end(), code) != LANGUAGE_CODES.end();
}

std::size_t language_index(std::string_view code)
{
    const auto it = std::find(LANGUAGE_CODES.begin(), LANGUAGE_CODES.end(), code);
    // An unknown code gives 0, just as "de" does, so a caller that must tell them apart asks
    // is_language_code first. This holds only while the default stays first in the array; "fr"
    // gives 2.
    if (it == LANGUAGE_CODES.end())
        return 0;
    return static_cast<std::size_t>(it - LANGUAGE_CODES.begin());
}

std::optional<std::string> _load_last_language(const std::filesystem::path& program_dir)
{
    const std::optional<std::string> text = read_utf8_text(program_dir / CONFIG_FILE_NAME);
    if (!text)
        return std::nullopt;
    for (const auto& [key, value] : parse_key_value_lines(*text)) {
        // The first language line decides, also when its value is empty.
        if (to_lower_ascii(key) == "language")
            return std::string(trim(value));
    }
    return std::nullopt;
}

std::string start_language(const std::optional<std::string>& remembered)
{
    // The comparison is exact, so a remembered "EN" or an empty value starts the program in "de".
    if (remembered && is_language_code(*remembered))
        return *remembered;
    return std::string(DEFAULT_LANGUAGE);
}

void _save_last_language(const std::filesystem::path& program_dir, std::string_view code)
{
    try {
        write_config_lang(program_dir, code);
    } catch (const std::exception&) {
        // The language still changes for the running program.
    }
}

}  // namespace velkin::batchframe
