// SPDX-License-Identifier: MIT
// The field catalogue, the pattern id choices, and how row texts become values.
#include "fields.h"

#include "json/json.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using velkin::blockstamp::load_pattern_id_options;
using velkin::blockstamp::parse_value;
using velkin::blockstamp::same_json_value;
using velkin::blockstamp::two_decimals;
using velkin::blockstamp::value_kind;
using velkin::blockstamp::ValueError;
using velkin::json::Value;
using velkin::testing::TempDir;
using Strings = std::vector<std::string>;

// The ids offered when the catalogue yields none. The vectors are compared element by element, so
// the order matters too.
const Strings FALLBACK = {"Still", "Beam"};

// The loop ties the range check to the type in both directions: a float field must be
// range-limited, and a field of another type must not be.
TEST(Catalogue, RangeLimitedFieldsAreTheFloatFields)
{
    std::size_t floats = 0;
    for (const auto& field : velkin::blockstamp::COMMON_FIELDS) {
        SCOPED_TRACE(std::string(field.key));
        EXPECT_EQ(velkin::blockstamp::is_numeric_0_to_1(field.key), field.type_name == "float");
        floats += field.type_name == "float" ? 1 : 0;
    }
    // The loop sees only the common fields. Equal counts also reveal a range-limited key that is
    // missing from them.
    EXPECT_EQ(floats, velkin::blockstamp::NUMERIC_0_TO_1_FIELDS.size());
    // The lookup is case-sensitive.
    EXPECT_FALSE(velkin::blockstamp::is_numeric_0_to_1("Brightness"));
}

// Whatever is wrong with the catalogue, the caller gets the two fallback ids and no exception. In
// the last row a cue list is found, but an empty id, a numeric id, a null block and a string in
// place of a block all contribute nothing.
TEST(PatternIdOptions, FallBackWhenTheCatalogueIsMissingOrUseless)
{
    struct Case {
        const char* what;
        std::optional<std::string> catalogue;  // nothing: no file
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"not JSON", std::string("{\"show\": ")},
        {"no cue list", std::string(R"({"show":{"patternCue":[]}})")},
        {"no usable ids",
         std::string(R"({"cues":[{"params":{"patternId":""}},{"params":{"patternId":3}},)"
                     R"({"params":null},{"secondaryParams":"Beam"}]})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so the catalogue written for one row cannot be found by the
        // next.
        TempDir dir;
        if (c.catalogue)
            velkin::testing::write_bytes(dir.file("alle_patterns.json"), *c.catalogue);
        EXPECT_EQ(load_pattern_id_options(dir.path()), FALLBACK);
    }
}

// The ids are gathered group by group, not cue by cue. Group one gives Beam and Still, group two
// adds Wave and Glow, group three repeats Wave, and group four adds Zap. So Glow comes before Zap
// although its cue stands later, and an id already listed is not added again.
TEST(PatternIdOptions, GroupOneFirstThenWhatLaterGroupsAdd)
{
    TempDir dir;
    velkin::testing::write_bytes(dir.file("alle_patterns.json"), R"({"show":{"patternCue":[
        {"params":{"patternId":"Beam"},"secondaryParams":{"patternId":"Still"}},
        {"params":{"patternId":"Still"},"secondaryParams":{"patternId":"Wave"}},
        {"params":{"patternId":"Beam"},"quaternaryParams":{"patternId":"Zap"},
         "tertiaryParams":{"patternId":"Wave"}},
        {"secondaryParams":{"patternId":"Glow"}}
    ]}})");
    EXPECT_EQ(load_pattern_id_options(dir.path()),
              (Strings{"Beam", "Still", "Wave", "Glow", "Zap"}));
}

// The fallback has two ids, so fifteen or more show that the file in the source tree was really
// read.
TEST(PatternIdOptions, ShippedCatalogueOffersItsPatterns)
{
    const Strings ids =
        load_pattern_id_options(std::filesystem::path(VELKIN_SOURCE_DIR) / "resources");
    EXPECT_GE(ids.size(), 15u);
    // at() throws on an empty list, where the expectation above would only record a failure and go
    // on.
    EXPECT_EQ(ids.at(0), "Still");
    EXPECT_NE(std::find(ids.begin(), ids.end(), "Beam"), ids.end());
}

// One row of the parse table. With an error set, parse_value must throw ValueError with exactly
// that text.
struct ParseCase {
    const char* type;
    const char* raw;
    Value expected;  // ignored when error is set
    const char* error = nullptr;
};

// A float may be padded with white space and may use a decimal comma, but hexadecimal forms, digit
// separators and a second comma or point are refused. The bool words are German or English in any
// letter case. A string is taken as it stands, blanks included. Error messages quote the raw text,
// so " maybe " keeps its blanks there.
TEST(ParseValue, ReadsEachTypeOrFails)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The exponents of 21 digits fit no built-in integer type, yet the result must be right: a
    // zero mantissa gives 0.0, any other one gives infinity.
    const ParseCase cases[] = {
        {"float", " 0,25 ", 0.25},
        {"float", "1", 1.0},
        {"float", "+0.5", 0.5},
        {"float", "-0.5", -0.5},
        {"float", ".5", 0.5},
        {"float", "5.", 5.0},
        {"float", "\t1e-3\n", 0.001},
        {"float", "1E2", 100.0},
        {"float", "2,5e-1", 0.25},
        {"float", "inf", inf},
        {"float", "-Infinity", -inf},
        {"float", "+INF", inf},
        {"float", "1e400", inf},
        {"float", "-1e400", -inf},
        {"float", "1e-400", 0.0},
        {"float", "0e999999999999999999999", 0.0},
        {"float", "0.000000000000000000000000001e999999999999999999999", inf},
        {"float", "", {}, "Invalid float value: "},
        {"float", "abc", {}, "Invalid float value: abc"},
        {"float", " 1.2.3 ", {}, "Invalid float value:  1.2.3 "},
        {"float", "1,2,3", {}, "Invalid float value: 1,2,3"},
        {"float", "0x10", {}, "Invalid float value: 0x10"},
        {"float", "1e", {}, "Invalid float value: 1e"},
        {"float", "e5", {}, "Invalid float value: e5"},
        {"float", ".", {}, "Invalid float value: ."},
        {"float", "+-1", {}, "Invalid float value: +-1"},
        {"float", "1 000", {}, "Invalid float value: 1 000"},
        {"float", "infinit", {}, "Invalid float value: infinit"},
        {"float", "nan(1)", {}, "Invalid float value: nan(1)"},
        {"float", "1_0", {}, "Invalid float value: 1_0"},
        {"bool", " JA ", true},
        {"bool", "Nein", false},
        {"bool", "1", true},
        {"bool", "0", false},
        {"bool", "yes", true},
        {"bool", "no", false},
        {"bool", "On", true},
        {"bool", "OFF", false},
        {"bool", "true", true},
        {"bool", "False", false},
        {"bool", "maybe", {}, "Invalid bool value: maybe"},
        {"bool", " maybe ", {}, "Invalid bool value:  maybe "},
        {"bool", "", {}, "Invalid bool value: "},
        {"string", "  padded  ", "  padded  "},
        {"string", "", ""},
        {"string", "0.5", "0.5"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.raw + "'");
        if (c.error != nullptr) {
            try {
                parse_value(c.type, c.raw);
                // Reached only when parse_value returns normally. It records a failure without
                // throwing, so the handler below does not swallow it.
                ADD_FAILURE() << "no failure";
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            continue;
        }
        const Value parsed = parse_value(c.type, c.raw);
        EXPECT_TRUE(velkin::json::identical(parsed, c.expected))
            << velkin::json::to_compact(parsed) << " != " << velkin::json::to_compact(c.expected);
    }
}

// These results need a test of their own, because NaN compares unequal to everything, itself
// included, and an ordinary comparison cannot tell -0.0 from 0.0.
TEST(ParseValue, NotANumberAndNegativeZero)
{
    for (const char* raw : {"nan", "NaN", "-nan", " +NAN "}) {
        SCOPED_TRACE(raw);
        const Value parsed = parse_value("float", raw);
        ASSERT_TRUE(parsed.is_float());
        EXPECT_TRUE(std::isnan(parsed.as_double()));
    }
    for (const char* raw : {"-0", "-0,0", "-1e-400"}) {
        SCOPED_TRACE(raw);
        const Value parsed = parse_value("float", raw);
        ASSERT_TRUE(parsed.is_float());
        EXPECT_EQ(parsed.as_double(), 0.0);
        // The comparison above passes for both zeros; the sign bit is what shows that "-0" and the
        // underflowing "-1e-400" kept their sign.
        EXPECT_TRUE(std::signbit(parsed.as_double()));
    }
}

// true must not pass for the number 1, while integers, floats and integers too long for 64 bits
// all share the one kind "number".
TEST(ValueKind, TellsTruthValuesFromNumbers)
{
    EXPECT_EQ(value_kind(Value(true)), "bool");
    EXPECT_EQ(value_kind(Value(1)), "number");
    EXPECT_EQ(value_kind(Value(1.0)), "number");
    EXPECT_EQ(value_kind(Value::integer_from_text("123456789012345678901234567890")), "number");
    EXPECT_EQ(value_kind(Value("1")), "string");
    EXPECT_EQ(value_kind(Value()), "null");
    EXPECT_EQ(value_kind(Value::object()), "object");
    EXPECT_EQ(value_kind(Value::array()), "array");
}

// Numbers are equal by exact value, whether written as integer or float. 9007199254740993 is 2^53
// + 1, which a double cannot hold; turned into a double it would become 9007199254740992 and
// wrongly match. NaN equals nothing, the order of object members does not matter, and 1 against
// true differs by kind.
TEST(SameJsonValue, ComparesKindThenValue)
{
    struct Case {
        const char* old_json;
        const char* new_json;
        bool same;
    };
    const Case cases[] = {
        {"1", "1.0", true},
        {"1.0", "1", true},
        {"0", "-0.0", true},
        {"true", "1", false},
        {"1", "true", false},
        {"false", "0", false},
        {R"("0.5")", "0.5", false},
        {"null", "null", true},
        {"null", "false", false},
        {"NaN", "NaN", false},
        {"0.5", "NaN", false},
        {"Infinity", "Infinity", true},
        {"9007199254740993", "9007199254740992.0", false},
        {"9007199254740992", "9007199254740992.0", true},
        {"123456789012345678901234567890", "1.2345678901234568e+29", false},
        {"100000000000000000000", "1e20", true},
        {R"("abc")", R"("abc")", true},
        {R"("abc")", R"("ABC")", false},
        {R"("")", "null", false},
        {R"({"a":1})", R"("x")", false},
        {"[1]", "1", false},
        {R"({"a":1,"b":2})", R"({"b":2.0,"a":1})", true},
        {"[1,2]", "[1,3]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.old_json) + " vs " + c.new_json);
        EXPECT_EQ(same_json_value(velkin::json::parse(c.old_json), velkin::json::parse(c.new_json)),
                  c.same);
    }
}

// The rounding looks at the exact stored value, so scaling by 100 first would go wrong: 0.995 is
// stored just below itself, but 0.995 * 100 rounds to exactly 99.5 and would end as 1.00 where
// 0.99 is right. Real ties such as 0.125 and 0.375 go to the even digit, giving 0.12 and 0.38.
TEST(TwoDecimals, RoundsTheExactBinaryValueTiesToEven)
{
    struct Case {
        double position;
        const char* text;
    };
    const Case cases[] = {
        {0.125, "0.12"},  // exact tie, to even
        {0.375, "0.38"},  // exact tie, to even
        {0.625, "0.62"},  // exact tie, to even
        {0.005, "0.01"},  // stored a little above 0.005
        {0.015, "0.01"},  // stored a little below 0.015
        {0.285, "0.28"},  // stored a little below 0.285
        {0.0, "0.00"},    {0.5, "0.50"},      {1.0, "1.00"},
        {0.3, "0.30"},    {0.994999, "0.99"}, {0.995, "0.99"},  // stored below 0.995
        {0.9951, "1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(two_decimals(c.position), c.text);
    }
}

}  // namespace
