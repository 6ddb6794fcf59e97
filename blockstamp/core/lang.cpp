// SPDX-License-Identifier: MIT
#include "lang.h"

#include "showfile/show_file.h"

#include <optional>
#include <system_error>

namespace velkin::blockstamp {

namespace {

// Loads one language's texts from a JSON file and serves them by key. load_lang picks the path,
// read_table reads it, and Lang::t then answers from the table in memory. Failures are not
// reported to the caller: a bad file leads to the built-in table, a missing key to the key itself.
constexpr std::string_view LANG_DIR = "lang";
constexpr std::string_view DEFAULT_CODE = "de";

std::unordered_map<std::string, std::string> built_in_table()
{
    return {{"app_title", "Velkin Group Settings Tool"}, {"language", "Language:"}};
}

std::filesystem::path language_file(const std::filesystem::path& resource_dir,
                                    std::string_view code)
{
    return resource_dir / std::string(LANG_DIR) / (std::string(code) + ".json");
}

// The file's string members; a member holding anything else is left out, so its key shows as
// itself. Nothing when the file cannot be read or is no JSON object.
std::optional<std::unordered_map<std::string, std::string>>
read_table(const std::filesystem::path& path)
{
    try {
        const json::Value document = read_json(path);
        if (!document.is_object())
            return std::nullopt;
        std::unordered_map<std::string, std::string> table;
        table.reserve(document.as_object().size());
        for (const json::Member& member : document.as_object())
            if (member.value.is_string())
                table.emplace(member.key(), member.value.as_string());
        return table;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::string Lang::t(std::string_view key, const NamedValues& values) const
{
    const auto found = data.find(std::string(key));
    // A view into the table or the caller's key, valid for this call; the returned string is a
    // copy of its own.
    const std::string_view templ = found != data.end() ? std::string_view(found->second) : key;
    if (std::optional<std::string> text = format_named(templ, values))
        return std::move(*text);
    return std::string(templ);
}

Lang load_lang(const std::filesystem::path& resource_dir, std::string_view code)
{
    std::filesystem::path path = language_file(resource_dir, code);
    std::error_code ec;
    // With the error code overload, a failed lookup counts as a missing file instead of throwing.
    if (!std::filesystem::exists(path, ec))
        path = language_file(resource_dir, DEFAULT_CODE);

    Lang lang;
    // A file that exists but is broken goes straight to the built-in table; the default language
    // is not tried.
    if (auto table = read_table(path))
        lang.data = std::move(*table);
    else
        lang.data = built_in_table();
    // Stays the requested code even when the default file was loaded, so it does not prove which
    // language the texts are in.
    lang.code = std::string(code);
    return lang;
}

bool has_language_file(const std::filesystem::path& resource_dir, std::string_view code)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(language_file(resource_dir, code), ec);
}

}  // namespace velkin::blockstamp
