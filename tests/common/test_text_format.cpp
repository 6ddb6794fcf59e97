// SPDX-License-Identifier: MIT
#include "cli/text_format.h"

#include <gtest/gtest.h>

using velkin::format_named;
using velkin::NamedValues;

// Checks the small template language for messages: a name in single braces is replaced by its
// value, doubled braces stand for one, and whatever else uses braces makes the whole call return
// no value instead of a partly filled text.
TEST(TextFormat, NamedFieldsAndDoubledBraces)
{
    const NamedValues values = {{"n", 12}, {"path", "/shows/club.json"}, {"name", "Bühne"}};
    struct Row {
        const char* templ;
        const char* expected;  // nullptr: formatting fails
    };
    // Positions, format widths, conversions and member access are refused even where the name
    // itself is known, as in "{n:>5}".
    const Row rows[] = {
        {"{n} cues", "12 cues"},
        {"{path}: {n}/{n}", "/shows/club.json: 12/12"},
        {"{name}", "Bühne"},
        {"no fields", "no fields"},
        {"{{literal}} {n}", "{literal} 12"},
        {"{{", "{"},
        {"}}", "}"},
        {"{missing}", nullptr},
        {"{}", nullptr},
        {"{0}", nullptr},
        {"{n:>5}", nullptr},
        {"{n!r}", nullptr},
        {"{n", nullptr},
        {"n}", nullptr},
        {"{n.real}", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.templ);
        const auto out = format_named(r.templ, values);
        if (r.expected) {
            ASSERT_TRUE(out.has_value());
            EXPECT_EQ(*out, r.expected);
        } else {
            EXPECT_FALSE(out.has_value());
        }
    }
    // Nothing is looked up between doubled braces, so no value for x is needed.
    EXPECT_EQ(format_named("{{x}}", {}).value(), "{x}");
    EXPECT_FALSE(format_named("{n}", {}).has_value());
}

TEST(TextFormat, IntegersOfEveryWidthFormatInDecimal)
{
    // This is 2^64 - 1, which a signed 64-bit conversion would print as -1.
    const NamedValues values = {{"a", std::size_t{18446744073709551615u}}, {"b", -5}};
    EXPECT_EQ(format_named("{a} {b}", values).value(), "18446744073709551615 -5");
}
