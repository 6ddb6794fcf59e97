// SPDX-License-Identifier: MIT
// A preset file from any bytes: parse_preset accepts only a usable preset of the tool, whose
// name is one check_name allows and whose file stem stays safe and within its limit; what it
// accepts is written back by preset_bytes and reads as the same preset, byte for byte on the
// second round. A typed name is refused or kept as text without direction marks.
#include "fuzz_support.h"
#include "json/json.h"
#include "userfiles/presets.h"
#include "cues/user_text.h"

#include <exception>
#include <string>

using namespace velkin;
using namespace velkin::presets;

namespace {

bool holds_direction_mark(std::string_view utf8)
{
    for (std::string_view mark : {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C",
                                  "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"})
        if (utf8.find(mark) != std::string_view::npos)
            return true;
    return false;
}

void check_stem(std::string_view name)
{
    const std::string stem = file_stem_for(name);
    FUZZ_CHECK(!stem.empty());
    FUZZ_CHECK(stem.size() <= MAX_STEM_BYTES);
    FUZZ_CHECK(stem.find_first_of("/\\:*?\"<>|") == std::string::npos);
    FUZZ_CHECK(stem.front() != '.');
    FUZZ_CHECK(stem.back() != '.' && stem.back() != ' ');
    FUZZ_CHECK(invalid_utf8_at(stem) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The input as a typed name.
    const std::string typed = clean_name(bytes);
    if (check_name(typed) == NameProblem::none) {
        FUZZ_CHECK(invalid_utf8_at(typed) == std::string_view::npos);
        FUZZ_CHECK(!holds_direction_mark(typed));
        FUZZ_CHECK(same_name(typed, typed));
        check_stem(typed);
    }

    // The input as a preset file.
    Preset preset;
    try {
        preset = parse_preset(bytes, "timewright");
    } catch (const PresetError&) {
        return 0;
    }
    FUZZ_CHECK(check_name(preset.name) == NameProblem::none);
    FUZZ_CHECK(clean_name(preset.name) == preset.name);
    FUZZ_CHECK(preset.settings().is_object());
    check_stem(preset.name);

    std::string written;
    try {
        written = preset_bytes(preset);
    } catch (const json::WriteError&) {
        return 0;  // a settings text the writer cannot write (a lone surrogate escape)
    }
    const Preset read = parse_preset(written, "timewright");
    FUZZ_CHECK(same_name(read.name, preset.name));
    FUZZ_CHECK(json::to_compact(read.settings()) == json::to_compact(preset.settings()));
    FUZZ_CHECK(preset_bytes(read) == written);
    // A preset of one tool is never another's.
    bool foreign = false;
    try {
        parse_preset(written, "slotshuffle");
    } catch (const PresetError&) {
        foreign = true;
    }
    FUZZ_CHECK(foreign);
    return 0;
}
