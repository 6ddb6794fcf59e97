// SPDX-License-Identifier: MIT
// The cue selection's two texts from any bytes: the numbers up to the first NUL, the name pattern
// up to the next, then the cue names to match. An error names a place inside its text; a pattern
// that is not UTF-8 is always refused; what parses selects consistently through every query, and
// its own texts (what a log line or a field shows) parse back to the very same selection.
#include "cues/cue_selection.h"
#include "fuzz_support.h"
#include "json/json.h"
#include "cues/user_text.h"

#include <string>
#include <string_view>
#include <vector>

using namespace velkin;

namespace {

std::string_view take_until_nul(std::string_view& rest)
{
    const std::size_t nul = rest.find('\0');
    const std::string_view part = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    return part;
}

std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view numbers = take_until_nul(rest);
    const std::string_view pattern = take_until_nul(rest);

    // The cue list: one cue per remaining NUL-separated name (valid UTF-8 only, as a show's texts
    // are), with an element that is no cue every fourth place.
    json::Array cues;
    while (!rest.empty() && cues.size() < 64) {
        const std::string_view name = take_until_nul(rest);
        if (cues.size() % 4 == 3)
            cues.push_back(json::Value(static_cast<std::int64_t>(cues.size())));
        json::Object cue;
        if (invalid_utf8_at(name) == std::string_view::npos)
            cue.set("name", json::Value(name));
        cues.push_back(json::Value(std::move(cue)));
    }

    const ParsedCueSelection parsed = parse_cue_selection(numbers, pattern);
    const bool pattern_is_text = invalid_utf8_at(trim_space(pattern)) == std::string_view::npos;
    if (!parsed.ok()) {
        const CueSelectionError& error = *parsed.error;
        FUZZ_CHECK(error.position >= 1);
        FUZZ_CHECK(!english_message(error).empty());
        FUZZ_CHECK(message_key(error.problem).starts_with("cue_selection_error_"));
        if (in_name_pattern(error)) {
            FUZZ_CHECK(!pattern_is_text);
            FUZZ_CHECK(error.position <= characters(pattern) + 1);
        } else {
            FUZZ_CHECK(error.position <= characters(numbers) + 1);
        }
        FUZZ_CHECK(parsed.selection.is_default());
        return 0;
    }
    FUZZ_CHECK(pattern_is_text);
    const CueSelection& selection = parsed.selection;
    FUZZ_CHECK(selection.is_default() ==
               (trim_space(numbers).empty() && trim_space(pattern).empty()));

    const std::vector<std::size_t> indices = selection.selected_indices(cues);
    std::size_t objects = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const bool selected = selection.selects(i, cues[i]);
        const bool listed = at < indices.size() && indices[at] == i;
        FUZZ_CHECK(selected == listed);
        if (listed) {
            ++at;
            if (cues[i].is_object())
                ++objects;
        }
    }
    FUZZ_CHECK(at == indices.size());  // in order, each once
    FUZZ_CHECK(selection.count(cues) == objects);
    FUZZ_CHECK(selection.finds_no_cue(&cues) == (!selection.is_default() && objects == 0));
    FUZZ_CHECK(selection.finds_no_cue(nullptr) == !selection.is_default());

    // Round trip: the texts as the selection gives them back select exactly the same cues.
    const ParsedCueSelection again =
        parse_cue_selection(selection.numbers_text(), selection.name_pattern());
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.selection.numbers_text() == selection.numbers_text());
    FUZZ_CHECK(again.selection.name_pattern() == selection.name_pattern());
    FUZZ_CHECK(again.selection.description() == selection.description());
    FUZZ_CHECK(again.selection.selected_indices(cues) == indices);

    // A pattern without wildcards is a name: it selects each cue of that name (letter case and
    // blanks at either end aside), among the numbers chosen.
    const std::string_view exact = selection.name_pattern();
    if (exact.find_first_of("*?") == std::string_view::npos) {
        const ParsedCueSelection by_name = parse_cue_selection("", exact);
        for (std::size_t i = 0; i < cues.size(); ++i) {
            const json::Value* name = cues[i].is_object() ? cues[i].find("name") : nullptr;
            if (name != nullptr && name->is_string() && trim_space(name->as_string()) == exact)
                FUZZ_CHECK(by_name.selection.selects(i, cues[i]));
        }
    }
    return 0;
}
