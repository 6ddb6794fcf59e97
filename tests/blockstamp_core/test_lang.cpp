// SPDX-License-Identifier: MIT
// Loading the translation tables of the group settings tool and looking texts up.
#include "lang.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using velkin::blockstamp::Lang;
using velkin::blockstamp::load_lang;
using velkin::testing::TempDir;

// The German, English and built-in texts differ for each key, so the text that comes back tells
// which table it was read from.
const std::string GERMAN =
    R"({"app_title":"Gruppen-Werkzeug","language":"Sprache:","file_frame":"Datei"})";
const std::string ENGLISH =
    R"({"app_title":"Group tool","language":"Language","file_frame":"File"})";

// create_directories accepts a folder that is already there, so a test may call this several
// times. A test that never calls it has no lang folder at all.
void put(const TempDir& dir, const std::string& code, const std::string& text)
{
    std::filesystem::create_directories(dir.path() / "lang");
    velkin::testing::write_bytes(dir.path() / "lang" / (code + ".json"), text);
}

// The built-in table has just two entries. "file_frame" stands in both language files but not
// here, so getting the key itself back proves that nothing from a file was mixed in.
void expect_built_in(const Lang& lang)
{
    EXPECT_EQ(lang.data.size(), 2u);
    EXPECT_EQ(lang.t("app_title"), "Velkin Group Settings Tool");
    EXPECT_EQ(lang.t("language"), "Language:");
    EXPECT_EQ(lang.t("file_frame"), "file_frame");
}

TEST(LoadLang, LoadsTheAskedLanguage)
{
    TempDir dir;
    put(dir, "de", GERMAN);
    put(dir, "en", ENGLISH);
    const Lang lang = load_lang(dir.path(), "en");
    EXPECT_EQ(lang.code, "en");
    EXPECT_EQ(lang.t("app_title"), "Group tool");
    EXPECT_EQ(lang.t("file_frame"), "File");
}

// Only the texts fall back to German; the code stays the one asked for, so a caller still sees
// "it".
TEST(LoadLang, MissingLanguageShowsGermanButKeepsItsCode)
{
    TempDir dir;
    put(dir, "de", GERMAN);
    const Lang lang = load_lang(dir.path(), "it");
    EXPECT_EQ(lang.code, "it");
    EXPECT_EQ(lang.t("app_title"), "Gruppen-Werkzeug");
    EXPECT_EQ(lang.t("language"), "Sprache:");
}

// German steps in for a missing file, not for an unusable one. With a broken en.json the built-in
// table is used even though a good de.json lies beside it, and a good en.json does not help when
// "it" is missing and de.json is broken. The code asked for is kept in all rows.
TEST(LoadLang, BrokenFilesGiveTheBuiltInTable)
{
    struct Case {
        const char* what;
        const char* code;
        std::string de;  // empty: no file
        std::string en;
    };
    const Case cases[] = {
        {"broken en beside a good de", "en", GERMAN, "{\"app_title\": \"Group"},
        {"en that is JSON but no object", "en", GERMAN, R"(["app_title","x"])"},
        {"en with a byte-order mark", "en", GERMAN, "\xEF\xBB\xBF" + ENGLISH},
        {"missing code, no German file", "it", "", ""},
        {"missing code, broken German file", "it", "{", ENGLISH},
        {"no lang folder at all", "de", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // An empty text means that the file is not created, which is a different case from a file
        // with broken content.
        if (!c.de.empty())
            put(dir, "de", c.de);
        if (!c.en.empty())
            put(dir, "en", c.en);
        const Lang lang = load_lang(dir.path(), c.code);
        EXPECT_EQ(lang.code, c.code);
        expect_built_in(lang);
    }
}

// A member with the wrong type does not spoil the table: "app_title" still comes from the file,
// and the number, the null and the object behave like absent keys.
TEST(LoadLang, MembersThatAreNoTextShowTheirKey)
{
    TempDir dir;
    put(dir, "en", R"({"app_title":"Tool","language":7,"file_frame":null,"log_frame":{"x":"y"}})");
    const Lang lang = load_lang(dir.path(), "en");
    EXPECT_EQ(lang.t("app_title"), "Tool");
    EXPECT_EQ(lang.t("language"), "language");
    EXPECT_EQ(lang.t("file_frame"), "file_frame");
    EXPECT_EQ(lang.t("log_frame"), "log_frame");
}

// Formatting is all or nothing: when a field is missing, unnamed or carries a format spec, the
// whole template comes back unchanged, so "{path}: {n}" with only a path is not half filled.
// Doubled braces become single ones. An unknown key serves as its own template, hence "missing
// {n}" gives "missing 5".
TEST(LangLookup, FormatsNamedFieldsOrKeepsTheTemplate)
{
    Lang lang;
    // The table is filled directly, so this test depends on no file and covers the lookup alone.
    lang.data = {{"count", "{n} cues"},
                 {"two", "{path}: {n}"},
                 {"brace", "{{literal"},
                 {"closing", "a }} b"},
                 {"lone_close", "a } b"},
                 {"unnamed", "a {} b"},
                 {"with_format", "{n:>5}"},
                 {"umlaut", "Größe {n}"}};
    struct Case {
        const char* key;
        velkin::NamedValues values;
        const char* text;
    };
    const Case cases[] = {
        {"count", {{"n", 12}}, "12 cues"},
        {"count", {}, "{n} cues"},
        {"count", {{"m", 12}}, "{n} cues"},
        {"two", {{"n", std::size_t{3}}, {"path", "/tmp/a b.json"}}, "/tmp/a b.json: 3"},
        {"two", {{"path", "x"}}, "{path}: {n}"},
        {"brace", {}, "{literal"},
        {"closing", {}, "a } b"},
        {"lone_close", {}, "a } b"},
        {"unnamed", {{"n", 1}}, "a {} b"},
        {"with_format", {{"n", 1}}, "{n:>5}"},
        {"umlaut", {{"n", -4}}, "Größe -4"},
        {"missing_key", {}, "missing_key"},
        {"missing {n}", {{"n", 5}}, "missing 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(lang.t(c.key, c.values), c.text);
    }
}

}  // namespace
