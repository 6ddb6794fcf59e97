// SPDX-License-Identifier: MIT
// The key=value language files of the batch tools: the line parser against a reference written
// from the file rules, the language file loader (through a real file), and the lookup over it.
#include "batch_language.h"
#include "fuzz_support.h"
#include "userfiles/settings.h"

#include <utility>
#include <vector>

using namespace velkin;

namespace {

// The input serves as the text of a language file and passes three stages: the line parser, the
// loader reading the same bytes from a scratch file, and the lookup t. reference rebuilds the
// expected pairs, and with_line_feeds the expected lookup result. The pairs are checked first
// because the expected table is built from them.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Lines end in LF, CR LF or a lone CR.
std::vector<std::pair<std::string, std::string>> reference(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // The rest after the last break is a line too; if empty, it is skipped below.
    lines.push_back(text.substr(start));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string_view line : lines) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first '=' splits: "a = b=c" gives "a" and "b=c", and "=x" is kept with an empty
        // key.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        pairs.emplace_back(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
    }
    return pairs;
}

std::string with_line_feeds(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end, or before another character, is copied as it stands.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto pairs = parse_key_value_lines(text);
    FUZZ_CHECK(pairs == reference(text));

    const std::filesystem::path file = fuzz::scratch_dir() / "xx.cfg";
    fuzz::put_file(file, text);
    const batchframe::TranslationTable table = batchframe::load_language_file(file);
    // One invalid sequence empties the whole table, not just its line.
    if (drop_invalid_utf8(text) != text) {
        FUZZ_CHECK(table.empty());
        return 0;
    }
    batchframe::TranslationTable expected;
    // For a repeated key the last line wins.
    for (const auto& [key, value] : pairs)
        expected.insert_or_assign(key, value);
    FUZZ_CHECK(table == expected);

    const NamedValues values = {{"path", "C:\\new\\show.json"}, {"count", 12}, {"error", "{x}"}};
    for (const auto& [key, value] : table) {
        FUZZ_CHECK(batchframe::t(table, key) == with_line_feeds(value));
        // The text is not compared; the call only has to return for any template.
        const std::string formatted = batchframe::t(table, key, values);
        (void)formatted;
    }
    return 0;
}
