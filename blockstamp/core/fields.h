// SPDX-License-Identifier: MIT
// The editable group block fields, the choices they offer, and how a row's text becomes a value.
#pragma once

#include "json/json.h"

#include <array>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::blockstamp {

struct FieldSpec {
    std::string_view key;
    std::string_view type_name;  // "string", "float" or "bool"
    std::string_view initial_value_text;
};

inline constexpr std::array<FieldSpec, 22> COMMON_FIELDS = {{
    {"patternId", "string", "Still"},
    {"paletteId", "string", ""},
    {"fxPaletteId", "string", ""},
    {"brightness", "float", "1.0"},
    {"background", "float", "0.5"},
    {"intensity", "float", "0.5"},
    {"motion", "float", "1.0"},
    {"speed", "float", "0.5"},
    {"energy", "float", "0.5"},
    {"variance", "float", "0.5"},
    {"attack", "float", "0.5"},
    {"decay", "float", "0.5"},
    {"motionSpeed", "float", "0.5"},
    {"audioReactivity", "bool", "true"},
    {"shape", "string", "RANDOM"},
    {"blackout", "bool", "false"},
    {"blackoutOnSilence", "bool", "false"},
    {"allowBlackout", "bool", "true"},
    {"allowBlinder", "bool", "true"},
    {"allowStrobe", "bool", "true"},
    {"allowFog", "bool", "true"},
    {"allowEffect", "bool", "true"},
}};

inline constexpr std::array<std::string_view, 10> NUMERIC_0_TO_1_FIELDS = {
    "brightness", "background", "intensity", "motion", "speed",
    "energy", "variance", "attack", "decay", "motionSpeed"};

inline constexpr std::array<std::string_view, 7> SHAPE_OPTIONS = {
    "FORWARD", "BACKWARD", "RADIAL", "RADIAL_REVERSE", "RANDOM", "SPIRAL", "MIRROR"};

inline constexpr std::array<std::string_view, 2> FALLBACK_PATTERN_ID_OPTIONS = {"Still", "Beam"};

inline constexpr std::string_view PATTERN_CATALOGUE_FILE = "alle_patterns.json";

bool is_numeric_0_to_1(std::string_view key);

// Distinct non-empty pattern ids of the catalogue in the resource folder (group 1 in cue order,
// then what group 2 adds, ...); the fallback list when there are none or anything fails.
std::vector<std::string> load_pattern_id_options(const std::filesystem::path& resource_dir);

// A row text that is no value of its type; what() is the message shown inside "invalid_value_error".
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "float": trimmed, commas to points, decimal number (inf/nan words too); "bool": the yes/no
// words; "string": the text unchanged. Throws ValueError.
json::Value parse_value(std::string_view type_name, std::string_view raw_text);

// "bool", "number", "string", "null", "object" or "array".
std::string_view value_kind(const json::Value& value);

// Same kind and same value (numbers by exact value, NaN never the same).
bool same_json_value(const json::Value& old_value, const json::Value& new_value);

// The control a field's row offers, and so which values the row can hold: a slider 0..1 for the
// range-limited floats, a check box for truth values, a fixed choice for `patternId` (the pattern
// ids) and `shape` (SHAPE_OPTIONS), a free entry for the rest.
enum class RowControl { slider, toggle, choice, entry };
RowControl row_control(const FieldSpec& spec);

// The values a choice row offers, in order: the pattern ids for `patternId`, SHAPE_OPTIONS for
// `shape`; empty for the other rows.
std::vector<std::string> row_choices(const FieldSpec& spec,
                                     std::span<const std::string> pattern_id_options);

// Slider positions are multiples of 1/SLIDER_STEPS: fine enough that the two-decimal rounding,
// exact halfway values such as 0.125 included, is what the user actually meets.
inline constexpr int SLIDER_STEPS = 10000;

// The slider step nearest to a value within 0..1.
int slider_step(double value);

// The row text of a slider at that step: its position in two decimals.
std::string slider_text(int step);

// A slider position as its label shows it: two decimals, correctly rounded from the exact binary
// value, exact ties to even (0.125 -> "0.12", 0.375 -> "0.38").
std::string two_decimals(double position);

}  // namespace velkin::blockstamp
