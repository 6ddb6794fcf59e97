// SPDX-License-Identifier: MIT
// The one formatting of a change record: its kind, the tab-separated line and the JSON object.
#include "cues/change_record.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velkin {
namespace {

// Checks how a pair of before and after values is classified, and how a whole record is written as
// a tab-separated line and as a JSON line. Operands are parsed from JSON text, so number
// spellings, NaN and null arrive as the parser delivers them.
std::optional<json::Value> value(const char* text)
{
    return json::parse(text);
}

TEST(ChangeRecord, KindsFollowPresenceAndJsonType)
{
    struct Case {
        const char* before;  // nullptr: absent
        const char* after;
        ChangeKind kind;
    };
    const Case cases[] = {
        {nullptr, "1", ChangeKind::added},
        {"1", nullptr, ChangeKind::removed},
        {"1", "1.0", ChangeKind::changed},  // both numbers
        {"0", "true", ChangeKind::type_changed},
        {"\"0.5\"", "0.5", ChangeKind::type_changed},
        {"null", "{}", ChangeKind::type_changed},
        {"NaN", "0.5", ChangeKind::changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "-") + " -> " + (c.after ? c.after : "-"));
        // A null pointer becomes an empty optional, meaning absent, while the text "null" becomes
        // a present JSON null. That is why null to {} is a type change and not an addition.
        const std::optional<json::Value> before = c.before ? value(c.before) : std::nullopt;
        const std::optional<json::Value> after = c.after ? value(c.after) : std::nullopt;
        EXPECT_EQ(change_kind(before, after), c.kind);
    }
}

TEST(ChangeRecord, TabSeparatedLineAndJsonObjectSayTheSame)
{
    struct Case {
        ChangeRecord record;
        const char* tsv;
        const char* json;
    };
    // The two forms differ in spelling: an absent value is <absent> in the tab-separated line but
    // null in JSON, and true is True against true. Both write 0.80 as 0.8. The string holding x, a
    // tab and y is escaped twice in the tab-separated line: quoting turns the tab into \t, then
    // the line's own escaping doubles that backslash. A tab in a label is escaped only once.
    const Case cases[] = {
        {{12, "012  Chorus", "brightness", ChangeKind::changed, value("0.55"), value("0.80")},
         "12\t012  Chorus\tbrightness\tchanged\t0.55\t0.8",
         R"({"show":"a.json","cue":12,"label":"012  Chorus","where":"brightness",)"
         R"("kind":"changed","before":0.55,"after":0.8})"},
        {{40, "", "secondaryParams", ChangeKind::block_created, std::nullopt,
          value(R"({"shape":"it's"})")},
         "40\t\tsecondaryParams\tblock created\t<absent>\t{\"shape\":\"it's\"}",
         R"({"show":"a.json","cue":40,"label":"","where":"secondaryParams",)"
         R"("kind":"block created","before":null,"after":{"shape":"it's"}})"},
        // A tab or line feed in a label or a value never splits the line; NaN stays NaN.
        {{3, "a\tb\\c\nd", "transition.type", ChangeKind::removed, value("\"x\\ty\""),
          std::nullopt},
         "3\ta\\tb\\\\c\\nd\ttransition.type\tremoved\t'x\\\\ty'\t<absent>",
         R"({"show":"a.json","cue":3,"label":"a\tb\\c\nd","where":"transition.type",)"
         R"("kind":"removed","before":"x\ty","after":null})"},
        {{1, "x", "speed", ChangeKind::type_changed, value("NaN"), value("true")},
         "1\tx\tspeed\ttype changed\tnan\tTrue",
         R"({"show":"a.json","cue":1,"label":"x","where":"speed","kind":"type changed",)"
         R"("before":NaN,"after":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tsv);
        EXPECT_EQ(change_tsv_line(c.record), c.tsv);
        // The record holds no show name, so the JSON line takes it as an argument; the
        // tab-separated line leaves it out.
        EXPECT_EQ(change_json_line("a.json", c.record), c.json);
    }
}

}  // namespace
}  // namespace velkin
