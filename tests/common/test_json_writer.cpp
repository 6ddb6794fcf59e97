// SPDX-License-Identifier: MIT
#include "json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velkin::json::format_double;
using velkin::json::parse;
using velkin::json::to_compact;
using velkin::json::to_indented;
using velkin::json::WriteError;

TEST(JsonWriter, FloatsUseTheShortestRoundTripInTheShowFileNotation)
{
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.46, "0.46"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e20, "1.5e+20"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1e100, "1e+100"},
        {-2.5e-7, "-2.5e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(format_double(r.value), r.text);
        const double back = parse(r.text).as_double();
        if (std::isnan(r.value))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(back, r.value);
    }
}

TEST(JsonWriter, NumbersTakeTheirNormalForm)
{
    EXPECT_EQ(to_compact(parse("[0.50, 1E2, 1.0, 1, -0, 1e400, -1e400, 1e-400, NaN]")),
              "[0.5,100.0,1.0,1,0,Infinity,-Infinity,0.0,NaN]");
    const std::string big = "123456789012345678901234567890123456789012345678901234567890";
    EXPECT_EQ(to_compact(parse(big)), big);
    EXPECT_EQ(to_compact(parse("-" + big)), "-" + big);
}

TEST(JsonWriter, StringsAreRawUtf8WithOnlyTheNeededEscapes)
{
    EXPECT_EQ(to_compact(parse(R"("Bühne – Größe ☀ 😀")")), "\"Bühne – Größe ☀ 😀\"");
    EXPECT_EQ(to_compact(parse(R"("\u00fc\/\"\\\b\f\n\r\t\u0001\u001f\u007f")")),
              "\"ü/\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"");
    EXPECT_EQ(to_compact(parse(R"("\ud83d\ude00")")), "\"😀\"");
}

TEST(JsonWriter, AnUnpairedSurrogateReadsButCannotBeWritten)
{
    for (const char* text : {R"("\ud800")", R"("a\udc00b")", R"({"\ud83dx":1})", R"(["\ude00\ud83d"])"}) {
        SCOPED_TRACE(text);
        const auto doc = parse(text);
        EXPECT_THROW(to_compact(doc), WriteError);
        EXPECT_THROW(to_indented(doc), WriteError);
    }
}

TEST(JsonWriter, CompactIsOneLineWithoutSpacesOrFinalLineBreak)
{
    const auto doc = parse("{ \"a\" : [ 1 , 2 , { \"b c\" : null } ] , \"d\" : { } , \"e\" : [ ] }");
    EXPECT_EQ(to_compact(doc), R"({"a":[1,2,{"b c":null}],"d":{},"e":[]})");
}

TEST(JsonWriter, IndentedUsesTwoSpacesPerLevelAndTheGivenLineBreak)
{
    const auto doc = parse(R"({"show":{"name":"Club","patternCue":[{"params":{"speed":0.5}},[]],"e":{}}})");
    const char* expected =
        "{\n"
        "  \"show\": {\n"
        "    \"name\": \"Club\",\n"
        "    \"patternCue\": [\n"
        "      {\n"
        "        \"params\": {\n"
        "          \"speed\": 0.5\n"
        "        }\n"
        "      },\n"
        "      []\n"
        "    ],\n"
        "    \"e\": {}\n"
        "  }\n"
        "}";
    EXPECT_EQ(to_indented(doc), expected);
    std::string crlf = expected;
    for (std::size_t i = 0; (i = crlf.find('\n', i)) != std::string::npos; i += 2)
        crlf.replace(i, 1, "\r\n");
    EXPECT_EQ(to_indented(doc, "\r\n"), crlf);
    EXPECT_EQ(to_indented(parse("7")), "7");
}
