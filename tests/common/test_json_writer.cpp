// SPDX-License-Identifier: MIT
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velkin::json::format_double;
using velkin::json::parse;
using velkin::json::to_compact;
using velkin::json::to_indented;
using velkin::json::WriteError;

// Pins down the exact text the writer produces, for compact and indented output. Numbers and
// strings are checked first, then layout, and the last tests put each special character at every
// position of strings of many lengths. Most tests go through parse, so they also show that what is
// read comes back in one normal form. quoted_reference builds the expected string text one byte at
// a time, independently of the writer.
TEST(JsonWriter, FloatsUseTheShortestRoundTripInTheShowFileNotation)
{
    struct Row {
        double value;
        const char* text;
    };
    // Plain notation holds from 0.0001 up to below 1e16; outside that range an exponent with a
    // sign and at least two digits is used. Whole numbers keep ".0", because without it they would
    // be read back as integers.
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
        // NaN is unequal to itself and needs its own check. The comparison below cannot tell -0.0
        // from 0.0, so the sign of zero rests on the text check above.
        if (std::isnan(r.value))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(back, r.value);
    }
}

TEST(JsonWriter, NumbersTakeTheirNormalForm)
{
    // An exponent makes a float, so 1E2 becomes 100.0 and not 100. Numbers out of range are no
    // error: 1e400 becomes Infinity and 1e-400 becomes 0.0.
    EXPECT_EQ(to_compact(parse("[0.50, 1E2, 1.0, 1, -0, 1e400, -1e400, 1e-400, NaN]")),
              "[0.5,100.0,1.0,1,0,Infinity,-Infinity,0.0,NaN]");
    // Sixty digits fit no built-in integer and would lose digits as a double, so they must come
    // back one for one.
    const std::string big = "123456789012345678901234567890123456789012345678901234567890";
    EXPECT_EQ(to_compact(parse(big)), big);
    EXPECT_EQ(to_compact(parse("-" + big)), "-" + big);
}

TEST(JsonWriter, StringsAreRawUtf8WithOnlyTheNeededEscapes)
{
    EXPECT_EQ(to_compact(parse(R"("Bühne – Größe ☀ 😀")")), "\"Bühne – Größe ☀ 😀\"");
    EXPECT_EQ(to_compact(parse(R"("\u00fc\/\"\\\b\f\n\r\t\u0001\u001f\u007f")")),
              "\"ü/\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"");
    // The two halves of a surrogate pair are joined into one character.
    EXPECT_EQ(to_compact(parse(R"("\ud83d\ude00")")), "\"😀\"");
}

TEST(JsonWriter, AnUnpairedSurrogateReadsButCannotBeWritten)
{
    // UTF-8 has no valid form for a lone surrogate, so the error comes on writing, not on reading.
    // The last text has both halves in the wrong order, which makes no pair.
    for (const char* text : {R"("\ud800")", R"("a\udc00b")", R"({"\ud83dx":1})", R"(["\ude00\ud83d"])"}) {
        SCOPED_TRACE(text);
        const auto doc = parse(text);
        EXPECT_THROW(to_compact(doc), WriteError);
        EXPECT_THROW(to_indented(doc), WriteError);
    }
}

TEST(JsonWriter, CompactIsOneLineWithoutSpacesOrFinalLineBreak)
{
    // White space is dropped only between tokens; the blank inside the key "b c" belongs to the
    // text and stays.
    const auto doc = parse("{ \"a\" : [ 1 , 2 , { \"b c\" : null } ] , \"d\" : { } , \"e\" : [ ] }");
    EXPECT_EQ(to_compact(doc), R"({"a":[1,2,{"b c":null}],"d":{},"e":[]})");
}

TEST(JsonWriter, IndentedUsesTwoSpacesPerLevelAndTheGivenLineBreak)
{
    // Empty arrays and objects stay on one line as [] and {}, whatever their level.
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
    // Stepping by two passes the inserted pair. A "\n" at 5 becomes "\r\n" at 5 and 6, and the
    // search goes on at 7; starting earlier would find the same "\n" again and never end.
    for (std::size_t i = 0; (i = crlf.find('\n', i)) != std::string::npos; i += 2)
        crlf.replace(i, 1, "\r\n");
    EXPECT_EQ(to_indented(doc, "\r\n"), crlf);
    EXPECT_EQ(to_indented(parse("7")), "7");
}

namespace {

// The escaping rules byte by byte, as a plain reference for the writer's block-wise scan.
std::string quoted_reference(const std::string& s)
{
    std::string out = "\"";
    // Read as unsigned, the bytes of UTF-8 sequences are 0x80 or more. As signed chars they would
    // be negative and pass the test for control characters.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                const char* hex = "0123456789abcdef";
                out += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace

TEST(JsonWriter, EscapesAreFoundAtEveryPlaceOfShortAndLongStrings)
{
    // Each inserted at every position of strings around the inline size and the 16-byte blocks,
    // as keys and as values, built by hand and read from text.
    const std::string inserts[] = {"\"", "\\", "\n", std::string(1, '\x01'), std::string(1, '\x1f'),
                                   "\x7f", "\xC3\xBC", "\xED\x9F\xBF", "\xF0\x9F\x8E\x89", "\"\\\"",
                                   std::string(1, '\0')};
    for (std::size_t length : {0u, 1u, 7u, 13u, 14u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
        // The bound is inclusive, so the insert also comes after the last letter, and length 0
        // still gives one position.
        for (std::size_t at = 0; at <= length; ++at) {
            // The zero byte among the inserts is built by count, since a plain "\0" literal would
            // make an empty string.
            for (const std::string& insert : inserts) {
                std::string s(length, 'a');
                s.insert(at, insert);
                SCOPED_TRACE(quoted_reference(s));
                const std::string q = quoted_reference(s);
                const std::string expected = "[{" + q + ":" + q + "}," + q + "]";
                const velkin::json::Value built(velkin::json::Array{
                    velkin::json::Object{{s, velkin::json::Value(s)}}, velkin::json::Value(s)});
                // The value built by hand tests the writer alone; the two checks after it send the
                // same text through the reader first.
                ASSERT_EQ(to_compact(built), expected);
                ASSERT_EQ(to_compact(parse(expected)), expected);
                ASSERT_EQ(to_indented(parse(expected)),
                          "[\n  {\n    " + q + ": " + q + "\n  },\n  " + q + "\n]");
            }
        }
    }
}

TEST(JsonWriter, AnUnpairedSurrogateIsFoundAtEveryPlace)
{
    for (std::size_t length : {0u, 5u, 11u, 12u, 13u, 14u, 15u, 16u, 29u, 30u, 31u, 32u}) {
        for (std::size_t at = 0; at <= length; ++at) {
            std::string text(length, 'b');
            // The escape is inserted as six characters of JSON text, and the surrogate itself
            // arises only when parse reads it.
            text.insert(at, "\\udc00");
            SCOPED_TRACE(text);
            const auto doc = parse("[\"" + text + "\",{\"" + text + "\":1}]");
            // The string and the object are written separately. Writing the whole array would stop
            // at the first error and never show whether the key is checked.
            EXPECT_THROW(to_compact(doc.as_array()[0]), WriteError);
            EXPECT_THROW(to_compact(doc.as_array()[1]), WriteError);
        }
    }
}
