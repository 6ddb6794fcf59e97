// SPDX-License-Identifier: MIT
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using velkin::json::Array;
using velkin::json::identical;
using velkin::json::Object;
using velkin::json::parse;
using velkin::json::same_number;
using velkin::json::to_compact;
using velkin::json::Type;
using velkin::json::Value;

// Drives the JSON value model from the outside: a test reads text with parse or builds values by
// hand, changes, copies or moves them, and checks the result by lookup, by comparison or by
// writing it back with to_compact. The first tests settle the order of object members and what a
// repeated key does, both in the reader and in set. The later ones cover copies and moves, the
// line between integers and floats, the two kinds of equality, emptiness and the nesting limit. No
// state is shared between the tests, so they can run in any order.
TEST(JsonModel, MembersKeepTheirPlaceNewOnesGoLastRemovedAndSetAgainGoesLast)
{
    Value doc = parse(R"({"a":1,"b":2,"c":3})");
    Object& o = doc.as_object();
    // Setting a key that exists replaces its value where it stands, even by one of another type,
    // so b stays between a and c.
    o.set("b", "two");
    o.set("d", 4);
    EXPECT_EQ(to_compact(doc), R"({"a":1,"b":"two","c":3,"d":4})");
    EXPECT_TRUE(o.remove("a"));
    // Removing a missing key is no error; the result only tells whether a member was taken out.
    EXPECT_FALSE(o.remove("a"));
    // The removed member leaves no place behind, so a returns as a new key after d.
    o.set("a", true);
    EXPECT_EQ(to_compact(doc), R"({"b":"two","c":3,"d":4,"a":true})");
}

TEST(JsonModel, LargeObjectsFindSetAndRemoveThroughTheIndex)
{
    Object o;
    for (int i = 0; i < 1000; ++i)
        o.set("key" + std::to_string(i), i);
    ASSERT_EQ(o.size(), 1000u);
    EXPECT_EQ(o.find("key777")->as_int64(), 777);
    EXPECT_EQ(o.index_of("key10"), 10u);
    EXPECT_TRUE(o.remove("key10"));
    EXPECT_EQ(o.find("key10"), nullptr);
    // Removing position 10 moves the later members down by one, so key11 goes from 11 to 10. A
    // lookup that kept old positions would fail here.
    EXPECT_EQ(o.index_of("key11"), 10u);
    o.set("key10", "again");
    // With 999 members left at positions 0 to 998, the key set again lands at 999; key999 has
    // moved to 998 and must still be found.
    EXPECT_EQ(o.index_of("key10"), 999u);
    EXPECT_EQ(o.find("key999")->as_int64(), 999);
}

TEST(JsonModel, DuplicateKeysKeepTheFirstPlaceAndTheLastValue)
{
    // The second x overwrites 1 with 3 but does not move behind y.
    EXPECT_EQ(to_compact(parse(R"({"x":1,"y":2,"x":3})")), R"({"x":3,"y":2})");
    // Many repeats of one key, and many distinct keys, stay linear.
    std::string repeated = "{";
    std::string distinct = "{";
    for (int i = 0; i < 100000; ++i) {
        // The comma is left out for i = 0, because JSON allows none before the first member:
        // {"k":0,"k":1 and so on.
        repeated += (i ? ",\"k\":" : "\"k\":") + std::to_string(i);
        distinct += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    repeated += "}";
    distinct += "}";
    EXPECT_EQ(to_compact(parse(repeated)), R"({"k":99999})");
    const Value d = parse(distinct);
    EXPECT_EQ(d.as_object().size(), 100000u);
    EXPECT_EQ(d.find("k54321")->as_int64(), 54321);
}

TEST(JsonModel, RepeatedKeysAmongLookAlikesInSmallObjects)
{
    // Keys of two letters and lengths 0 to 17 share lengths and end letters, so they look alike
    // to a cheap filter; the object read must equal the same members set one by one.
    std::uint32_t state = 12345;
    // The fixed seed and the defined wrap-around of unsigned arithmetic give the same texts on
    // each run, so a failing round can be repeated. The upper 16 bits are used because the low
    // bits of such a generator repeat after short periods.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = 1 + next() % 40;
        std::string text = "{";
        Object expected;
        for (std::size_t i = 0; i < count; ++i) {
            std::string key;
            // Lengths near 0 make repeats likely, and the empty key is among them.
            for (std::size_t n = next() % 18; n > 0; --n)
                key += (next() & 1) ? 'a' : 'b';
            text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
            // The value is the member's position in the text, so after a repeat it shows which
            // occurrence won. Here set serves as the model for the reader: first place, last
            // value.
            expected.set(key, static_cast<int>(i));
        }
        text += "}";
        SCOPED_TRACE(text);
        const Value read = parse(text);
        // Member order counts in this comparison, so a repeat kept at the wrong place fails as
        // well as a wrong value.
        ASSERT_TRUE(velkin::json::identical(read, Value(expected))) << to_compact(read);
        // Equal members do not prove that lookup works, so each key is also searched for in the
        // object that was read.
        for (const auto& m : expected)
            ASSERT_EQ(read.find(m.key())->as_int64(), m.value.as_int64());
    }
}

TEST(JsonModel, ARepeatedKeyIsFoundWhateverItsSpellingOrWhatFollowsIt)
{
    // The reader knows a key from its bytes alone: an escape spelling the same text, white space
    // or another value after it, a key ending at any place in a block of sixteen bytes, or a
    // repeat after many other keys all give one member.
    struct Case {
        const char* text;
        const char* compact;
    };
    // Keys of which one is the start of another, such as those of 14 and 15 letters, must stay two
    // members while the repeat still finds its own.
    const Case cases[] = {
        {R"({"ab":1,"ab":2})", R"({"ab":2})"},
        {R"({"ab":1,"ab" : 2})", R"({"ab":2})"},
        {R"({"":1,"x":2,"" :3})", R"({"":3,"x":2})"},
        {R"({"abcdefg":1,"abcdefgh":2,"abcdefg":3})", R"({"abcdefg":3,"abcdefgh":2})"},
        {R"({"abcdefgh":1,"abcdefg":2,"abcdefgh" :3})", R"({"abcdefgh":3,"abcdefg":2})"},
        {R"({"abcdefghijklmn":1,"abcdefghijklmno":2,"abcdefghijklmn":3})",
         R"({"abcdefghijklmn":3,"abcdefghijklmno":2})"},
        {R"({"secondaryParams":1,"secondaryParam\u0073":[2]})", R"({"secondaryParams":[2]})"},
        {R"({"quaternaryParams":{},"quaternaryParams":null})", R"({"quaternaryParams":null})"},
        {"{\"k\":1,\n  \"k\": \"two\"}", R"({"k":"two"})"},
        {R"({"Grün":1,"Gr\u00fcn":2})", R"({"Grün":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_compact(parse(c.text)), c.compact);
    }
    // The same key first and last among 2 to 40 others, so that the repeat comes before, at and
    // after the size up to which small objects are checked while they are read.
    for (int others = 2; others <= 40; ++others) {
        SCOPED_TRACE(others);
        std::string text = R"({"same":0)";
        // The expected text carries the last value at the first place: with two others it is
        // {"same":1,"k0":0,"k1":1}.
        std::string compact = R"({"same":1)";
        for (int i = 0; i < others; ++i) {
            text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
            compact += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
        }
        text += R"(,"same":1})";
        compact += "}";
        EXPECT_EQ(to_compact(parse(text)), compact);
    }
}

TEST(JsonModel, StringsOfEveryLengthSurviveCopiesAndMoves)
{
    // The lengths lie closely around fourteen bytes, with the empty string and much longer ones at
    // the ends, so short and long strings are both covered.
    for (std::size_t n : {0u, 1u, 13u, 14u, 15u, 16u, 100u, 5000u}) {
        SCOPED_TRACE(n);
        const std::string text(n, 'x');
        Value a(text);
        Value b = a;
        // The copy has to come before this move, which leaves a as null. That is a firmer promise
        // than the unspecified content of a moved-from std::string.
        Value c = std::move(a);
        EXPECT_EQ(b.as_string(), text);
        EXPECT_EQ(c.as_string(), text);
        EXPECT_TRUE(a.is_null());
    }
}

TEST(JsonModel, DeepCopyIsIndependent)
{
    // The number n is larger than the int64 maximum 9223372036854775807, so the copy must also
    // keep digits that do not fit that type.
    const Value original = parse(R"({"cues":[{"params":{"speed":0.5}}],"n":12345678901234567890})");
    Value copy = original;
    // The change is made at the innermost object. If the copy shared any level on the way there,
    // the original would show the new speed too.
    copy.as_object().find("cues")->as_array()[0].as_object().find("params")->as_object().set("speed", 1);
    EXPECT_EQ(to_compact(original), R"({"cues":[{"params":{"speed":0.5}}],"n":12345678901234567890})");
    EXPECT_EQ(to_compact(copy), R"({"cues":[{"params":{"speed":1}}],"n":12345678901234567890})");
}

TEST(JsonModel, MovingAChildOverItsParentIsSafe)
{
    Value v = parse(R"([[1,[2,3]],4])");
    // The source lies inside the value being assigned to, so the child must be taken out before
    // the old array is destroyed.
    v = std::move(v.as_array()[0]);
    EXPECT_EQ(to_compact(v), "[1,[2,3]]");
    v = v.as_array()[1];  // copy of a child onto its parent
    EXPECT_EQ(to_compact(v), "[2,3]");
}

TEST(JsonModel, IntegersAndFloatsAreDistinctTypes)
{
    // The spelling decides the type: a decimal point makes a float, while an integer stays an
    // integer at any size. The last element is 2^64, which no 64-bit integer holds.
    const Value v = parse(R"([1, 1.0, -0, -0.0, true, 18446744073709551616])");
    const Array& a = v.as_array();
    EXPECT_EQ(a[0].type(), Type::integer);
    EXPECT_EQ(a[1].type(), Type::floating);
    EXPECT_EQ(a[2].type(), Type::integer);
    EXPECT_EQ(a[2].as_int64(), 0);
    EXPECT_EQ(a[3].type(), Type::floating);
    // Since -0.0 == 0.0 holds, only the sign bit shows that the float kept its minus; the integer
    // -0 above is plain 0.
    EXPECT_TRUE(std::signbit(a[3].as_double()));
    EXPECT_EQ(a[4].type(), Type::boolean);
    EXPECT_EQ(a[5].type(), Type::integer);
    EXPECT_FALSE(a[5].fits_int64());
    EXPECT_EQ(a[5].integer_text(), "18446744073709551616");
}

TEST(JsonModel, SameNumberComparesExactValues)
{
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    // Turning the integer into a double before comparing would round 9007199254740993 to
    // 9007199254740992 and 9223372036854775807 to 2^63, giving false matches. A value that is no
    // number gives false, not an exception.
    const Row rows[] = {
        {"1", "1.0", true},
        {"1", "1", true},
        {"0", "-0.0", true},
        {"9007199254740993", "9007199254740992.0", false},  // 2^53+1 is no double
        {"9007199254740992", "9007199254740992.0", true},
        {"9223372036854775807", "9223372036854775808.0", false},
        {"9223372036854775808", "9223372036854775808.0", true},  // 2^63, beyond int64
        {"1180591620717411303424", "1180591620717411303424.0", true},  // 2^70
        {"1180591620717411303425", "1180591620717411303424.0", false},
        {"1180591620717411303424", "1180591620717411303424", true},
        {"-1180591620717411303424", "1180591620717411303424", false},
        {"0.5", "0.5", true},
        {"0.1", "0.10000000000000001", true},  // same double
        {"NaN", "NaN", false},
        {"Infinity", "Infinity", true},
        {"1", "true", false},
        {"1", "\"1\"", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
        EXPECT_EQ(same_number(parse(r.a), parse(r.b)), r.same);
        // Both orders are checked, as an integer against a float must give the same answer as the
        // float against the integer.
        EXPECT_EQ(same_number(parse(r.b), parse(r.a)), r.same);
    }
}

TEST(JsonModel, IdenticalIsStructural)
{
    // Unlike same_number, this comparison lets NaN match NaN, but tells 1 from 1.0, 0.0 from -0.0
    // and one member order from another.
    EXPECT_TRUE(identical(parse(R"({"a":[1,NaN,"x"]})"), parse(R"({"a":[1,NaN,"x"]})")));
    EXPECT_FALSE(identical(parse(R"({"a":1,"b":2})"), parse(R"({"b":2,"a":1})")));
    EXPECT_FALSE(identical(parse("1"), parse("1.0")));
    EXPECT_FALSE(identical(parse("0.0"), parse("-0.0")));
}

TEST(JsonModel, IntegerFromTextRefusesWhatIsNoPlainInteger)
{
    EXPECT_EQ(Value::integer_from_text("-0").as_int64(), 0);
    EXPECT_EQ(Value::integer_from_text("123456789012345678901234567890").integer_text(),
              "123456789012345678901234567890");
    // Refusal is a null value, not an exception, so a caller has to test for null. Spaces, a plus
    // sign, leading zeros, fractions and exponents are all refused.
    for (const char* bad : {"", "-", "01", "1.0", "+1", " 1", "1e3"})
        EXPECT_TRUE(Value::integer_from_text(bad).is_null()) << bad;
}

TEST(JsonModel, EmptyLikeValues)
{
    for (const char* empty : {"null", "false", "0", "0.0", "-0.0", "\"\"", "[]", "{}"})
        EXPECT_TRUE(parse(empty).is_empty_like()) << empty;
    // Only the outermost value counts: an array holding one zero or an object holding one null is
    // not empty. Neither is NaN, nor a string of one space.
    for (const char* full : {"true", "1", "0.5", "NaN", "\" \"", "[0]", "{\"a\":null}", "100000000000000000000"})
        EXPECT_FALSE(parse(full).is_empty_like()) << full;
}

TEST(JsonModel, DeepNestingIsRefusedNotACrash)
{
    // Each bracket opens one more level, so this text must end in ParseError rather than use up
    // the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(parse(deep), velkin::json::ParseError);
    // The limit itself is still allowed. Writing, copying, comparing and destroying a value of
    // this depth must work too, not just reading it.
    const int ok_depth = velkin::json::MAX_DEPTH;
    const std::string fine = std::string(ok_depth, '[') + std::string(ok_depth, ']');
    const Value v = parse(fine);
    EXPECT_EQ(to_compact(v), fine);
    const Value copy = v;
    EXPECT_TRUE(identical(copy, v));
}
