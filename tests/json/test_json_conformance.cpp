// SPDX-License-Identifier: MIT
// The public JSON parsing corpus (tests/data/JSONTestSuite) through the show file reader and
// writers: y_ files read, n_ files refused (save the bare NaN and infinities the format allows),
// i_ and test_transform files read or refused as CPython's json.loads does; whatever is read is
// written back in both forms exactly as CPython's json.dumps writes it, or refused where that
// output cannot be encoded as UTF-8.
#include "cpython_oracle.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace json = velkin::json;
using velkin::testing::escaped;
using velkin::testing::first_difference;
using velkin::testing::MismatchTable;
using velkin::testing::OracleCase;
using velkin::testing::read_bytes;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

const fs::path CORPUS = fs::path(VELKIN_TEST_DATA_DIR) / "JSONTestSuite";

// Strict JSON refuses these; the show file format reads them.
const std::set<std::string> ALLOWED_NON_JSON = {
    "test_parsing/n_number_NaN.json",
    "test_parsing/n_number_infinity.json",
    "test_parsing/n_number_minus_infinity.json",
};

enum class Expect { accept, refuse, as_cpython };

Expect expectation_for(const std::string& id)
{
    const std::string parsing = "test_parsing/";
    if (id.rfind(parsing, 0) != 0)
        return Expect::as_cpython;  // test_transform: no verdict of its own
    const std::string name = id.substr(parsing.size());
    if (name.rfind("y_", 0) == 0)
        return Expect::accept;
    if (name.rfind("n_", 0) == 0)
        return ALLOWED_NON_JSON.count(id) ? Expect::accept : Expect::refuse;
    return Expect::as_cpython;
}

std::string with_platform_newline(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += velkin::PLATFORM_NEWLINE;
        else
            out += c;
    }
    return out;
}

// Writes the document with one of the file writers over a file holding other bytes; checks the
// bytes against CPython's, or, where CPython cannot write it, that the writer refuses and leaves
// the old file as it was.
template <typename WriteFile>
void check_written(const OracleCase& c, const std::string& form, const json::Value& doc,
                   const fs::path& target, const std::optional<std::string>& expected,
                   bool have_reference, WriteFile&& write_file, MismatchTable& table)
{
    const std::string previous = "previous content";
    write_bytes(target, previous);
    try {
        write_file(target, doc);
    } catch (const json::WriteError& e) {
        if (read_bytes(target) != previous)
            table.add(c, form + ": a refused write changed the file");
        if (have_reference && expected)
            table.add(c, form + ": we refuse to write it (" + e.what() + "), CPython writes <" +
                             escaped(*expected) + ">");
        return;
    } catch (const std::exception& e) {
        table.add(c, form + " writer threw something other than WriteError: " + e.what());
        return;
    }
    const std::string actual = read_bytes(target);
    if (!have_reference) {
        // Nothing to compare with: what was written must at least read back as the same document.
        try {
            if (!json::identical(json::parse(actual), doc))
                table.add(c, form + ": the written text reads back as another document");
        } catch (const json::ParseError& e) {
            table.add(c, form + ": the written text does not read back: " + e.what());
        }
        return;
    }
    if (!expected)
        table.add(c, form + ": CPython cannot write it, we wrote <" + escaped(actual) + ">");
    else if (actual != *expected)
        table.add(c, form + " output differs " + first_difference(*expected, actual));
}

class JsonConformance : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TempDir dir;
        try {
            cases_ = velkin::testing::run_oracle({"--corpus", CORPUS.string()}, dir.path());
        } catch (const std::exception& e) {
            oracle_error_ = e.what();
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(oracle_error_.empty()) << "CPython reference unavailable: " << oracle_error_;
    }

    static inline std::vector<OracleCase> cases_;
    static inline std::string oracle_error_;
};

TEST_F(JsonConformance, CorpusIsCompleteAndJudged)
{
    EXPECT_TRUE(fs::is_regular_file(CORPUS / "LICENSE"));
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(CORPUS))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            on_disk.insert(fs::relative(entry.path(), CORPUS).generic_string());
    std::set<std::string> judged;
    for (const OracleCase& c : cases_)
        judged.insert(c.id);
    EXPECT_EQ(judged, on_disk);
    // The corpus as published: 95 y_, 188 n_, 35 i_ and 22 transform files.
    auto count = [&](const std::string& prefix) {
        return std::count_if(on_disk.begin(), on_disk.end(),
                             [&](const std::string& id) { return id.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("test_parsing/y_"), 95);
    EXPECT_EQ(count("test_parsing/n_"), 188);
    EXPECT_EQ(count("test_parsing/i_"), 35);
    EXPECT_EQ(count("test_transform/"), 22);
}

TEST_F(JsonConformance, ReadAndWrittenBackAsRequired)
{
    TempDir out;
    MismatchTable table;
    for (const OracleCase& c : cases_) {
        SCOPED_TRACE(c.id);
        const Expect expect = expectation_for(c.id);
        if (expect == Expect::as_cpython && c.read == OracleCase::Read::limit) {
            table.add(c, "CPython gives no verdict (recursion limit)");
            continue;
        }
        const bool should_read = expect == Expect::as_cpython
                                     ? c.read == OracleCase::Read::accept
                                     : expect == Expect::accept;
        json::Value doc;
        bool read = false;
        try {
            doc = velkin::read_json(CORPUS / c.id);
            read = true;
        } catch (const json::ParseError& e) {
            if (should_read)
                table.add(c, std::string("refused: ") + e.what());
        } catch (const std::exception& e) {
            table.add(c, std::string("the reader threw something other than ParseError: ") +
                             e.what());
        }
        if (!read)
            continue;
        if (!should_read) {
            table.add(c, "read, but must be refused");
            continue;
        }
        const bool have_reference = c.read == OracleCase::Read::accept;
        check_written(c, "compact", doc, out.file("compact.json"), c.compact, have_reference,
                      velkin::write_json, table);
        check_written(c, "indented", doc, out.file("indented.json"),
                      c.indented ? std::optional(with_platform_newline(*c.indented)) : std::nullopt,
                      have_reference, velkin::write_json_indented, table);
    }
    EXPECT_TRUE(table.empty()) << table.render(400) << "(of " << cases_.size() << " files)";
}

}  // namespace
