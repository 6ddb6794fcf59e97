// SPDX-License-Identifier: MIT
// The reader's refusals as a user sees them (what went wrong, at which line and column), and its
// limits: nesting depth, very deep input, very many keys, the end of the text, large files.
#include "json/json.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

namespace json = velkin::json;

struct Refusal {
    std::string input;
    std::size_t line;
    std::size_t column;
    std::string phrase;  // part of the reason the user reads
};

const Refusal REFUSALS[] = {
    {"", 1, 1, "The file is empty"},
    {"  \n\t ", 2, 3, "The file holds only white space"},
    {"\xEF\xBB\xBF{}", 1, 1, "byte-order mark"},
    {"{\"a\":1,}", 1, 8, "Expected a member name in double quotes: unexpected '}'"},
    {"[1,2,]", 1, 6, "Expected a value: unexpected ']'"},
    {"[1 2]", 1, 4, "Expected ',' or ']' in an array: unexpected '2'"},
    {"{\"a\":1 \"b\":2}", 1, 8, "Expected ',' or '}' in an object"},
    {"{\"a\" 1}", 1, 6, "Expected ':' after the member name"},
    {"{\n  \"cue\": tru\n}", 2, 10, "Expected a value: unexpected 't'"},
    {"[1] x", 1, 5, "Unexpected text after the end of the JSON value: unexpected 'x'"},
    {"{}\n// note", 2, 1, "Unexpected text after the end of the JSON value: unexpected '/'"},
    {"[1,", 1, 4, "Expected a value: the file ends too early"},
    {"{\"name\": \"Show", 1, 10, "A string is not closed"},
    {"[\"a\tb\"]", 1, 4, "Control character 0x09 inside a string"},
    {"\"\\x41\"", 1, 2, "Invalid escape in a string"},
    {"\"\\u12G4\"", 1, 2, "Invalid \\uXXXX escape"},
    {"[\"ok\", \"\xC3\x28\"]", 1, 9, "not valid UTF-8 text: unexpected byte 0xC3"},
    {"[1, \xFF]", 1, 5, "not valid UTF-8 text: unexpected byte 0xFF"},
    {"[\x01]", 1, 2, "unexpected control character 0x01"},
    // Columns count characters: the two-byte letters before the fault are one column each.
    {"[\"\xC3\xA9\xC3\xA9\", x]", 1, 8, "Expected a value: unexpected 'x'"},
    // CR LF, a lone CR and a lone LF each end a line.
    {"{\r\n\"a\":\r\n?}", 3, 1, "Expected a value: unexpected '?'"},
    {"[\r1,\rx]", 3, 1, "Expected a value: unexpected 'x'"},
    {"-", 1, 2, "Expected a digit: the file ends too early"},
    {"[-x]", 1, 3, "Expected a digit: unexpected 'x'"},
    {"01", 1, 2, "Unexpected text after the end of the JSON value: unexpected '1'"},
    {"[1.]", 1, 3, "Expected ',' or ']' in an array: unexpected '.'"},
    {"-NaN", 1, 2, "Expected a digit: unexpected 'N'"},
    {"nan", 1, 1, "Expected a value: unexpected 'n'"},
    {"[Infinit]", 1, 2, "Expected a value: unexpected 'I'"},
    {"[1, 1" + std::string(4300, '0') + "]", 1, 5, "Integer with more than 4300 digits"},
    {std::string(1001, '[') + std::string(1001, ']'), 1, 1001, "Nesting deeper than 1000 levels"},
};

TEST(JsonReaderMessages, RefusalsSayWhatAndWhere)
{
    for (const Refusal& r : REFUSALS) {
        // The trace is cut because the last two rows are thousands of characters long: 4301 digits
        // in one, 1001 opening and 1001 closing brackets in the other.
        SCOPED_TRACE(r.input.substr(0, 40));
        try {
            json::parse(r.input);
            // ADD_FAILURE and not FAIL, since FAIL would return from the test and leave the
            // remaining rows unchecked.
            ADD_FAILURE() << "read without complaint";
        } catch (const json::ParseError& e) {
            EXPECT_EQ(e.line(), r.line);
            EXPECT_EQ(e.column(), r.column);
            EXPECT_NE(e.reason().find(r.phrase), std::string::npos) << e.reason();
            // The message the user sees carries the place.
            const std::string place = "(line " + std::to_string(r.line) + ", column " +
                                      std::to_string(r.column) + ")";
            // Ties the three accessors together: what() is the reason, one space and the place, so
            // the reason by itself must not already hold the place.
            EXPECT_EQ(std::string(e.what()), e.reason() + " " + place);
        }
    }
}

TEST(JsonReaderMessages, OffsetCountsBytesWhereColumnCountsCharacters)
{
    try {
        // The euro sign is one character of three bytes. Counting columns from 1, the question
        // mark is the 7th character; counting bytes from 0, it stands at 8, because the sign fills
        // bytes 2 to 4.
        json::parse("[\"\xE2\x82\xAC\", ?]");
        FAIL() << "read without complaint";
    } catch (const json::ParseError& e) {
        EXPECT_EQ(e.column(), 7u);
        EXPECT_EQ(e.offset(), 8u);
    }
}

// Checks the accepted side of the nesting limit, for arrays and objects separately; the refusal
// table holds the first depth past it. Writing back is part of the test because the writer has to
// cope with the same depth as the reader.
TEST(JsonReaderMessages, NestingUpToTheLimitReadsAndWritesBack)
{
    // The innermost empty array counts as a level too, so this many opening brackets is exactly
    // the limit.
    const int depth = json::MAX_DEPTH;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    json::Value doc;
    ASSERT_NO_THROW(doc = json::parse(arrays));
    EXPECT_EQ(json::to_compact(doc), arrays);
    std::string indented;
    // Builds the expected indented form by hand. For a depth of 3 the two loops and the line
    // between them give `[`, then `[` after 2 spaces, `[]` after 4, `]` after 2 and `]` at the
    // margin. The innermost array is empty and stays on one line, which is why the loops run one
    // level short.
    for (int d = 0; d < depth - 1; ++d)
        indented += "[\n" + std::string(2 * (d + 1), ' ');
    indented += "[]";
    for (int d = depth - 2; d >= 0; --d)
        indented += "\n" + std::string(2 * d, ' ') + "]";
    EXPECT_EQ(json::to_indented(doc), indented);

    std::string objects;
    for (int i = 0; i < depth; ++i)
        objects += "{\"k\":";
    // The null inside is no container and adds no level, so the objects alone reach the limit.
    objects += "null" + std::string(depth, '}');
    ASSERT_NO_THROW(doc = json::parse(objects));
    EXPECT_EQ(json::to_compact(doc), objects);
}

TEST(JsonReaderMessages, HundredThousandLevelsAreRefusedWithoutCrash)
{
    // A hundred times the limit, so that a reader which went down to the bottom before checking
    // would need a very deep stack.
    const std::size_t levels = 100'000;
    // Four shapes: open arrays, arrays closed again, open objects and the two kinds in turn. In
    // the unclosed ones the nesting reason must win over the early end of the text, which shows
    // that the reader stops at the limit and does not run on to the end.
    const std::string inputs[] = {
        std::string(levels, '['),
        std::string(levels, '[') + std::string(levels, ']'),
        [&] {
            std::string s;
            for (std::size_t i = 0; i < levels; ++i)
                s += "{\"\":";
            return s;
        }(),
        [&] {
            std::string s;
            // Each turn opens an array and an object, so half the turns give the same number of
            // levels.
            for (std::size_t i = 0; i < levels / 2; ++i)
                s += "[{\"a\":";
            return s;
        }(),
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 12));
        try {
            json::parse(input);
            ADD_FAILURE() << "read without complaint";
        } catch (const json::ParseError& e) {
            EXPECT_NE(e.reason().find("Nesting deeper than 1000 levels"), std::string::npos)
                << e.reason();
            EXPECT_EQ(e.line(), 1u);
        }
    }
}

TEST(JsonReaderMessages, HundredThousandDistinctKeysKeepTheirOrder)
{
    const int n = 100'000;
    std::string text = "{";
    // The number in the key and the value are the same, so a lookup that lands on the wrong member
    // shows in its value. The comma goes before each member but the first.
    for (int i = 0; i < n; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    json::Value doc;
    ASSERT_NO_THROW(doc = json::parse(text));
    // A reference into doc, not a copy, so doc must stay unchanged while obj is in use.
    const json::Object& obj = doc.as_object();
    ASSERT_EQ(obj.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(obj.at(0).key(), "k0");
    EXPECT_EQ(obj.at(n - 1).key(), "k" + std::to_string(n - 1));
    for (int i : {0, 1, 4242, 77'777, n - 1}) {
        const json::Value* v = obj.find("k" + std::to_string(i));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->as_int64(), i);
    }
    // One past the last key, k99999: a missing key gives a null pointer and no exception.
    EXPECT_EQ(obj.find("k100000"), nullptr);
    // The text was built without white space, so comparing it whole proves the order and value of
    // all the members, not just of those looked up above.
    EXPECT_EQ(json::to_compact(doc), text);
}

TEST(JsonReaderMessages, OneKeyRepeatedHundredThousandTimesKeepsFirstPlaceAndLastValue)
{
    const int n = 100'000;
    std::string text = "{\"first\":true";
    // The member "last" goes in right after the first "k", so the text begins
    // `{"first":true,"k":0,"last":null,"k":1`. If a repeated key moved to the end, "k" would come
    // out behind "last"; if the first value were kept, it would be 0 and not 99999.
    for (int i = 0; i < n; ++i)
        text += ",\"k\":" + std::to_string(i) + (i == 0 ? ",\"last\":null" : "");
    text += "}";
    json::Value doc;
    ASSERT_NO_THROW(doc = json::parse(text));
    EXPECT_EQ(json::to_compact(doc), "{\"first\":true,\"k\":" + std::to_string(n - 1) +
                                         ",\"last\":null}");
}

// The reader reads the bytes it is given and not one more, even where the text is a view into a
// longer buffer that goes on with white space.
TEST(JsonReaderMessages, ReadsOnlyTheTextItIsGiven)
{
    struct View {
        std::string buffer;
        std::size_t length;
        std::string compact;  // the document read, or empty where it must be refused
        std::string phrase;
    };
    // Each length stops just before the tail of its buffer. `[1]` and 8 spaces make 11 bytes,
    // which leaves ` x` outside; `{"a":` and 8 spaces make 13, which leaves ` 1}` outside. A
    // reader that ran over the end would change the outcome: the first two rows would be refused,
    // the last two would be read.
    const View views[] = {
        {"[1]" + std::string(8, ' ') + " x", 11, "[1]", ""},
        {"[1]" + std::string(16, ' ') + "\n]", 19, "[1]", ""},
        {std::string(8, ' ') + " 1", 8, "", "The file holds only white space"},
        {"{\"a\":" + std::string(8, ' ') + " 1}", 13, "",
         "Expected a value: the file ends too early"},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.buffer);
        const std::string_view text(v.buffer.data(), v.length);
        try {
            const json::Value doc = json::parse(text);
            // Also catches a row that should have been refused but was read: its compact text is
            // empty, and no document is written as empty text.
            EXPECT_EQ(json::to_compact(doc), v.compact);
        } catch (const json::ParseError& e) {
            EXPECT_TRUE(v.compact.empty()) << e.what();
            // For a row that should have been read the phrase is empty and found at once, so the
            // check above is the one that fails.
            EXPECT_NE(e.reason().find(v.phrase), std::string::npos) << e.what();
            EXPECT_LE(e.offset(), v.length) << e.what();
        }
    }
}

// A show larger than the reader's release step (16 MiB), read from its file, gives the document its
// text gives, and a fault at its end is placed right, although the reader hands the memory of
// what it has read back to the system while it goes. The cue list's key stands well past the
// file's first memory page, and its value spans the whole release.
TEST(JsonReaderMessages, LargeFileReadsLikeItsTextAndPlacesAFaultAtItsEnd)
{
    // Used in turn, so the line count has to hold with the three kinds of line end mixed. A lone
    // CR is followed by the two spaces of the next cue, so it cannot join a LF into one line end.
    const char* line_ends[] = {"\r\n", "\n", "\r"};
    std::string text = "{\"show\":{\"name\":\"Big\",\"description\":\"" + std::string(6000, 'd') +
                       "\",\"patternCue\":[";
    std::size_t lines = 1;
    // 18,000,000 bytes is more than 16 MiB, which is 16,777,216, so the release step is passed
    // before the text ends.
    for (int i = 0; text.size() < 18'000'000; ++i) {
        text += i ? "," : "";
        text += line_ends[i % 3];
        ++lines;
        // The name holds the same letter once as an escape and once as raw bytes, next to a
        // three-byte sign, so text that needs decoding occurs on both sides of the release.
        text += "  {\"name\":\"Cue \\u00e9 \xC3\xA9\xE2\x82\xAC " + std::to_string(i) +
                "\",\"duration\":" + std::to_string(i) +
                ",\"params\":{\"v\":[0.5,1e-05,-3,true,null]}}";
    }
    const std::string good = text + "\n]}}";
    velkin::testing::TempDir dir;
    velkin::testing::write_bytes(dir.file("large.json"), good);
    json::Value from_file;
    ASSERT_NO_THROW(from_file = velkin::read_json(dir.file("large.json")));
    const json::Value from_text = json::parse(good);
    EXPECT_TRUE(json::identical(from_file, from_text));
    const json::Value* show = from_file.find("show");
    ASSERT_NE(show, nullptr);
    // Gathered only for the failure message below, to show which keys were read if the cue list is
    // not found.
    std::string keys;
    for (const json::Member& m : show->as_object())
        keys += " <" + json::to_compact(json::Value(m.key())) + ">";
    EXPECT_NE(show->find("patternCue"), nullptr) << "the show's keys:" << keys;

    // The last line holds letters of two, three and four bytes before the fault.
    const std::string bad = text + ",\n  \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", x]}}";
    velkin::testing::write_bytes(dir.file("bad.json"), bad);
    // The same bytes go in once from the disk and once from memory, and both ways must name the
    // same place.
    for (const bool from_disk : {true, false}) {
        SCOPED_TRACE(from_disk ? "read_json" : "parse");
        try {
            if (from_disk)
                velkin::read_json(dir.file("bad.json"));
            else
                json::parse(bad);
            ADD_FAILURE() << "read without complaint";
        } catch (const json::ParseError& e) {
            // The faulty tail begins with a comma and one more line break, hence one line more
            // than was counted.
            EXPECT_EQ(e.line(), lines + 1);
            // On the last line come two spaces, the quote, three letters, the quote, a comma and a
            // space, which makes 9 columns before the x. Counted in bytes it would be 15.
            EXPECT_EQ(e.column(), 10u);
            // The x and the three closing brackets are the last four bytes, and offsets count from
            // 0.
            EXPECT_EQ(e.offset(), bad.size() - 4);
            EXPECT_NE(e.reason().find("Expected a value: unexpected 'x'"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// The text in a heap buffer of exactly its size, so that a read past its end shows under ASan.
json::Value parse_exact(const std::string& text)
{
    // The buffer is freed on return, while callers go on to read strings out of the result, so the
    // returned Value has to own its text.
    std::unique_ptr<char[]> bytes(new char[text.size()]);
    // Copies no terminating null, so a reader that relied on one would read past the block.
    std::memcpy(bytes.get(), text.data(), text.size());
    return json::parse(std::string_view(bytes.get(), text.size()));
}

}  // namespace

TEST(JsonReaderMessages, StringPiecesAreReadAtEveryPlaceAroundBlockEdges)
{
    struct Piece {
        std::string text;   // as written in the file
        std::string value;  // as read
    };
    // Escapes stand beside the raw bytes they mean. The surrogate pair of two six-character
    // escapes has to come out as the same four bytes as the raw character.
    const Piece pieces[] = {
        {"\\n", "\n"}, {"\\\"", "\""}, {"\\u00e9", "\xC3\xA9"}, {"\xC3\xA9", "\xC3\xA9"},
        {"\\ud83c\\udf89", "\xF0\x9F\x8E\x89"}, {"\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89"},
        {"\\\\\\/", "\\/"}, {"\xE2\x82\xAC\\t\xE2\x82\xAC", "\xE2\x82\xAC\t\xE2\x82\xAC"},
    };
    // Moves the piece one byte at a time through more than two blocks of 16. The opening quote
    // takes byte 0, so with 15 letters before it the piece starts exactly at byte 16, and with
    // fewer a longer piece lies across that edge.
    for (std::size_t before = 0; before <= 34; ++before) {
        for (std::size_t after : {0u, 1u, 15u, 16u, 17u}) {
            for (const Piece& piece : pieces) {
                const std::string text = "\"" + std::string(before, 'a') + piece.text + std::string(after, 'b') + "\"";
                SCOPED_TRACE(text);
                const json::Value v = parse_exact(text);
                // ASSERT stops at the first mismatch; with 35 × 5 × 8 = 1400 combinations a broken
                // reader would otherwise flood the log.
                ASSERT_EQ(v.as_string(), std::string(before, 'a') + piece.value + std::string(after, 'b'));
                // The same as a key, and followed by more text.
                const json::Value o = parse_exact("{" + text + ":1}");
                ASSERT_EQ(o.as_object().at(0).key(), v.as_string());
            }
        }
    }
}

TEST(JsonReaderMessages, FaultsInStringsAndWhiteSpaceArePlacedAroundBlockEdges)
{
    struct Fault {
        std::string piece;
        std::string phrase;
    };
    // 0xC3 announces a second byte that 0x28 cannot be, and ED A0 80 would encode half of a
    // surrogate pair. Both are refused at their first byte, which is the one the phrase names.
    const Fault faults[] = {
        {"\x01", "Control character 0x01"},
        {"\x1f", "Control character 0x1F"},
        {"\xC3\x28", "unexpected byte 0xC3"},
        {"\xED\xA0\x80", "unexpected byte 0xED"},
        {"\xFF", "unexpected byte 0xFF"},
        {"\\q", "Invalid escape"},
    };
    for (std::size_t before = 0; before <= 34; ++before) {
        for (const Fault& f : faults) {
            // With the short tail the text ends right after the fault; with the long one at least
            // 20 more bytes follow, so the fault is met both near the end and with plenty of text
            // left.
            for (const std::string& tail : {std::string("\"]"), std::string("xxxxxxxxxxxxxxxxxxxx\"]")}) {
                // Two-byte letters before the fault: columns count characters.
                std::string prefix;
                // Each third letter takes two bytes, so bytes and columns drift apart: 5 letters
                // are 6 bytes.
                for (std::size_t i = 0; i < before; ++i)
                    prefix += i % 3 == 2 ? "\xC3\xA9" : "a";
                const std::string input = "[\"" + prefix + f.piece + tail;
                SCOPED_TRACE(input);
                try {
                    parse_exact(input);
                    ADD_FAILURE() << "read without complaint";
                } catch (const json::ParseError& e) {
                    EXPECT_EQ(e.line(), 1u);
                    // The bracket and the quote fill columns 1 and 2, so the fault after 5 letters
                    // is at column 8.
                    EXPECT_EQ(e.column(), 3 + before);
                    EXPECT_NE(e.reason().find(f.phrase), std::string::npos) << e.reason();
                }
            }
        }
        // A string or white space that runs to the very end of the text.
        const std::string open = "[\"" + std::string(before, 'a');
        try {
            parse_exact(open);
            ADD_FAILURE() << "an unclosed string read";
        } catch (const json::ParseError& e) {
            // The place is the opening quote, however long the unclosed string is.
            EXPECT_EQ(e.column(), 2u);
            EXPECT_NE(e.reason().find("A string is not closed"), std::string::npos);
        }
        // The same run of blanks goes into all four places where white space may stand, the very
        // end of the buffer included.
        EXPECT_EQ(parse_exact(std::string(before, ' ') + "[" + std::string(before, ' ') + "7" +
                              std::string(before, ' ') + "]" + std::string(before, ' '))
                      .as_array()[0]
                      .as_int64(),
                  7);
        try {
            parse_exact("\n" + std::string(before, ' ') + "?");
            ADD_FAILURE() << "read without complaint";
        } catch (const json::ParseError& e) {
            EXPECT_EQ(e.line(), 2u);
            // The column starts again after the line break, so the blanks alone decide it.
            EXPECT_EQ(e.column(), before + 1);
        }
    }
}
