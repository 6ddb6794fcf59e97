// SPDX-License-Identifier: MIT
#include "fields.h"

#include "cues/change_record.h"

#include "cue_list.h"
#include "cues/groups.h"
#include "cues/user_text.h"
#include "showfile/show_file.h"
#include "userfiles/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace velkin::blockstamp {

namespace {

// Turns the text of a settings row into a JSON value, and a slider position back into text, and
// decides which control a field gets. parse_value chooses a parser by type name; a parser that
// rejects its input throws ValueError quoting the text as it was given. same_json_value and
// same_container call each other to compare nested values. The pattern ids come from a catalogue
// file or, failing that, from a fixed list. No state is kept between calls.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::vector<std::string> fallback_pattern_ids()
{
    return {FALLBACK_PATTERN_ID_OPTIONS.begin(), FALLBACK_PATTERN_ID_OPTIONS.end()};
}

// A decimal number: digits with an optional point (at least one digit on either side), then an
// optional exponent. Returns the decimal exponent of the leading non-zero digit plus the written
// exponent (saturated), which tells an overflow from an underflow; nothing when the text is no
// such number.
std::optional<long long> decimal_magnitude(std::string_view text)
{
    // The cap keeps an absurdly long exponent from overflowing: at most 1e9 goes into each
    // multiplication by ten, which fits a long long easily.
    constexpr long long SATURATION = 1'000'000'000;
    std::size_t i = 0;
    const std::size_t int_start = i;
    while (i < text.size() && is_digit(text[i]))
        ++i;
    const std::size_t int_digits = i - int_start;
    std::size_t frac_start = i;
    std::size_t frac_digits = 0;
    if (i < text.size() && text[i] == '.') {
        frac_start = ++i;
        while (i < text.size() && is_digit(text[i]))
            ++i;
        frac_digits = i - frac_start;
    }
    // Refuses "", "." and "e5", while "5." and ".5" pass.
    if (int_digits + frac_digits == 0)
        return std::nullopt;

    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        const std::size_t exp_start = i;
        while (i < text.size() && is_digit(text[i])) {
            exponent = std::min(SATURATION, exponent * 10 + (text[i] - '0'));
            ++i;
        }
        if (i == exp_start)
            return std::nullopt;
        if (negative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;

    // For a non-zero number the result m means a value from 10^(m-1) up to but not including 10^m.
    // "123" gives 3; "0.00123e2" has two zeros after the point, so -2 + 2 = 0, matching 0.123.
    long long magnitude = 0;
    std::size_t first_nonzero = 0;
    while (first_nonzero < int_digits && text[int_start + first_nonzero] == '0')
        ++first_nonzero;
    if (first_nonzero < int_digits) {
        magnitude = static_cast<long long>(int_digits - first_nonzero);
    } else {
        std::size_t j = 0;
        while (j < frac_digits && text[frac_start + j] == '0')
            ++j;
        magnitude = -static_cast<long long>(j);
    }
    return magnitude + exponent;
}

double parse_float(std::string_view raw_text)
{
    std::string text(trim_space(raw_text));
    // Every comma is replaced, so "1,5" is 1.5 and "1,234" is 1.234, not a thousand; "1,234.5"
    // ends up with two points and is refused below.
    std::replace(text.begin(), text.end(), ',', '.');
    const auto fail = [&] { return ValueError("Invalid float value: " + std::string(raw_text)); };

    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // These words must be caught before the digit check, which would refuse them. A sign before
    // "nan" is accepted and has no effect.
    const std::string word = to_lower_ascii(body);
    if (word == "inf" || word == "infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (word == "nan")
        return std::numeric_limits<double>::quiet_NaN();

    // The grammar is checked first because from_chars is more lenient: it takes a minus of its
    // own, so "--5" would pass once the first sign is stripped, and it stops quietly at trailing
    // text.
    const std::optional<long long> magnitude = decimal_magnitude(body);
    if (!magnitude)
        throw fail();
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars reports both directions with the same error and leaves the value untouched, so
    // the magnitude decides: "1e400" gives 401 and becomes infinity, "1e-400" gives -399 and
    // becomes zero.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: as the show file reader does, too large becomes an infinity
        // and too small becomes zero.
        value = *magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        throw fail();
    }
    return negative ? -value : value;
}

bool parse_bool(std::string_view raw_text)
{
    const std::string word = to_lower_ascii(trim_space(raw_text));
    for (std::string_view yes : {"1", "true", "yes", "ja", "on"})
        if (word == yes)
            return true;
    for (std::string_view no : {"0", "false", "no", "nein", "off"})
        if (word == no)
            return false;
    throw ValueError("Invalid bool value: " + std::string(raw_text));
}

// Both values must already be of the same kind, array or object; same_json_value makes sure of
// that before calling.
bool same_container(const json::Value& a, const json::Value& b)
{
    if (a.is_array()) {
        const json::Array& x = a.as_array();
        const json::Array& y = b.as_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same_json_value(x[i], y[i]))
                return false;
        return true;
    }
    // Objects: the same keys with the same values, in any order.
    const json::Object& x = a.as_object();
    const json::Object& y = b.as_object();
    // Without the size check, {"a":1} would equal {"a":1,"b":2}, as the loop only looks up the
    // keys of the first object.
    if (x.size() != y.size())
        return false;
    for (const json::Member& member : x) {
        const json::Value* other = y.find(member.key());
        if (other == nullptr || !same_json_value(member.value, *other))
            return false;
    }
    return true;
}

}  // namespace

bool is_numeric_0_to_1(std::string_view key)
{
    return std::find(NUMERIC_0_TO_1_FIELDS.begin(), NUMERIC_0_TO_1_FIELDS.end(), key) !=
        NUMERIC_0_TO_1_FIELDS.end();
}

std::vector<std::string> load_pattern_id_options(const std::filesystem::path& resource_dir)
{
    try {
        json::Value catalogue = read_json(resource_dir / std::string(PATTERN_CATALOGUE_FILE));
        const std::optional<CueList> found = find_cue_list(catalogue);
        if (!found)
            return fallback_pattern_ids();
        std::vector<std::string> ids;
        // Groups form the outer loop to give the promised order: if cue 1 has A in group 1 and B
        // in group 2, and cue 2 has C in group 1, the list is A, C, B.
        for (std::string_view group : GROUP_KEYS) {
            for (const json::Value& cue : *found->cues) {
                const json::Value* block = cue.find(group);
                if (block == nullptr || !block->is_object())
                    continue;
                const json::Value* id = block->find("patternId");
                if (id == nullptr || !id->is_string() || id->as_string().empty())
                    continue;
                if (std::find(ids.begin(), ids.end(), id->as_string()) == ids.end())
                    ids.emplace_back(id->as_string());
            }
        }
        return ids.empty() ? fallback_pattern_ids() : ids;
    } catch (...) {
        return fallback_pattern_ids();
    }
}

// Does not check ranges: "2" as a float gives 2.0, and get_selected_operations applies the 0 to 1
// limit. An unknown type name is handled as a string, not refused.
json::Value parse_value(std::string_view type_name, std::string_view raw_text)
{
    if (type_name == "float")
        return json::Value(parse_float(raw_text));
    if (type_name == "bool")
        return json::Value(parse_bool(raw_text));
    return json::Value(raw_text);
}

std::string_view value_kind(const json::Value& value)
{
    return json_kind(value);
}

bool same_json_value(const json::Value& old_value, const json::Value& new_value)
{
    // The accessors below rely on this check, since they read both values as the kind of the
    // first. It also keeps 1, "1" and true apart.
    if (value_kind(old_value) != value_kind(new_value))
        return false;
    if (old_value.is_number())
        return json::same_number(old_value, new_value);
    if (old_value.is_string())
        return old_value.as_string() == new_value.as_string();
    if (old_value.is_bool())
        return old_value.as_bool() == new_value.as_bool();
    if (old_value.is_null())
        return true;
    return same_container(old_value, new_value);
}

std::string two_decimals(double position)
{
    // std::to_chars with a precision rounds the exact binary value, exact ties to even, and never
    // looks at the locale.
    char buffer[512];
    // The longest finite double needs 309 digits, a sign, the point and two decimals, 313
    // characters, so the buffer holds any value.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, position, std::chars_format::fixed, 2);
    if (ec != std::errc())
        return {};
    return std::string(buffer, end);
}

RowControl row_control(const FieldSpec& spec)
{
    if (spec.type_name == "float" && is_numeric_0_to_1(spec.key))
        return RowControl::slider;
    if (spec.type_name == "bool")
        return RowControl::toggle;
    if (spec.key == "patternId" || spec.key == "shape")
        return RowControl::choice;
    return RowControl::entry;
}

// The keys tested here must match those row_control maps to a choice: row_as_picked throws for a
// value not in this list, so an empty list would refuse every value.
std::vector<std::string> row_choices(const FieldSpec& spec,
                                     std::span<const std::string> pattern_id_options)
{
    if (spec.key == "patternId")
        return {pattern_id_options.begin(), pattern_id_options.end()};
    if (spec.key == "shape")
        return {SHAPE_OPTIONS.begin(), SHAPE_OPTIONS.end()};
    return {};
}

// Callers check the range first; row_as_picked, for instance, lets neither NaN nor a value outside
// 0 to 1 get here.
int slider_step(double value)
{
    return static_cast<int>(std::lround(value * SLIDER_STEPS));
}

// Text from a value is thus rounded twice: 0.37499 goes to step 3750, which is 0.375 and shows
// "0.38", though rounding it directly would give "0.37".
std::string slider_text(int step)
{
    // The cast matters: dividing the integers would turn every step from 0 to 9999 into 0.
    return two_decimals(static_cast<double>(step) / SLIDER_STEPS);
}

}  // namespace velkin::blockstamp
