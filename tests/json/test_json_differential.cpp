// SPDX-License-Identifier: MIT
// The reader and both writers against CPython's json module, on some twelve thousand generated
// inputs (differential.py): the same inputs read, the same refused, the same bytes written in both
// forms, and writing refused exactly where encoding CPython's output as UTF-8 fails.
#include "cpython_oracle.h"
#include "json/json.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace {

namespace json = velkin::json;
using velkin::testing::escaped;
using velkin::testing::first_difference;
using velkin::testing::MismatchTable;
using velkin::testing::OracleCase;

std::optional<std::string> with_crlf(const std::optional<std::string>& text)
{
    // Line breaks in CPython's indented output are the only line feeds in it (strings escape
    // theirs), so this is the output with CR LF line ends.
    if (!text)
        return std::nullopt;
    std::string out;
    for (char c : *text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void compare_output(const OracleCase& c, const std::string& form,
                    const std::optional<std::string>& expected,
                    const std::function<std::string()>& write, MismatchTable& table)
{
    std::optional<std::string> actual;
    std::string refusal;
    try {
        actual = write();
    } catch (const json::WriteError& e) {
        refusal = e.what();
    } catch (const std::exception& e) {
        table.add(c, form + " writer threw something other than WriteError: " + e.what());
        return;
    }
    if (!expected && actual)
        table.add(c, form + ": CPython cannot write it, we wrote <" + escaped(*actual) + ">");
    else if (expected && !actual)
        table.add(c, form + ": we refuse to write it (" + refusal + "), CPython writes <" +
                         escaped(*expected) + ">");
    else if (expected && *expected != *actual)
        table.add(c, form + " output differs " + first_difference(*expected, *actual));
}

// The reader must read exactly the text it is given: the same bytes as a view into a longer
// buffer, followed by more white space and a value, read the same.
void check_reads_only_its_text(const OracleCase& c, const json::Value* doc, MismatchTable& table)
{
    const std::string buffer = c.input + " \t 1";
    const std::string_view view(buffer.data(), c.input.size());
    try {
        const json::Value from_view = json::parse(view);
        if (!doc)
            table.add(c, "read as a view into a longer buffer, it is no longer refused");
        else if (!json::identical(from_view, *doc))
            table.add(c, "read as a view into a longer buffer, it reads as another document");
    } catch (const json::ParseError& e) {
        if (doc)
            table.add(c, std::string("read as a view into a longer buffer, it is refused: ") +
                             e.what());
    }
}

void check_case(const OracleCase& c, MismatchTable& table)
{
    json::Value doc;
    try {
        doc = json::parse(c.input);
    } catch (const json::ParseError& e) {
        if (c.read == OracleCase::Read::accept)
            table.add(c, std::string("CPython reads it, we refuse: ") + e.what());
        check_reads_only_its_text(c, nullptr, table);
        return;
    } catch (const std::exception& e) {
        table.add(c, std::string("the reader threw something other than ParseError: ") + e.what());
        return;
    }
    check_reads_only_its_text(c, &doc, table);
    if (c.read != OracleCase::Read::accept) {
        std::string as_read;
        try {
            as_read = escaped(json::to_compact(doc));
        } catch (const std::exception&) {
            as_read = "(unwritable)";
        }
        table.add(c, "CPython refuses to read it, we read <" + as_read + ">");
        return;
    }
    compare_output(c, "compact", c.compact, [&] { return json::to_compact(doc); }, table);
    compare_output(c, "indented", c.indented, [&] { return json::to_indented(doc); }, table);
    compare_output(c, "indented CR LF", with_crlf(c.indented),
                   [&] { return json::to_indented(doc, "\r\n"); }, table);
}

class JsonDifferential : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        velkin::testing::TempDir dir;
        try {
            cases_ = velkin::testing::run_oracle({}, dir.path());
        } catch (const std::exception& e) {
            oracle_error_ = e.what();
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(oracle_error_.empty()) << "CPython reference unavailable: " << oracle_error_;
    }

    static const OracleCase* find_label(const std::string& label)
    {
        for (const OracleCase& c : cases_)
            if (c.label == label)
                return &c;
        return nullptr;
    }

    static inline std::vector<OracleCase> cases_;
    static inline std::string oracle_error_;
};

// Guards against a reference that passes by saying little: many cases, each outcome well
// represented, and CPython's integer digit limit in force.
TEST_F(JsonDifferential, ReferenceCoversEveryOutcome)
{
    std::map<std::string, std::size_t> outcomes;
    for (const OracleCase& c : cases_) {
        if (c.read == OracleCase::Read::refuse)
            ++outcomes["refused on read"];
        else if (c.read == OracleCase::Read::limit)
            ++outcomes["no verdict"];
        else if (c.compact && c.indented)
            ++outcomes["written"];
        else
            ++outcomes["refused on write"];
    }
    EXPECT_GE(cases_.size(), 5000u);
    EXPECT_GE(outcomes["written"], 3000u);
    EXPECT_GE(outcomes["refused on read"], 1000u);
    EXPECT_GE(outcomes["refused on write"], 100u);
    EXPECT_EQ(outcomes["no verdict"], 0u);

    const OracleCase* at_limit = find_label("int 4300 digits");
    const OracleCase* over_limit = find_label("int 4301 digits");
    ASSERT_NE(at_limit, nullptr);
    ASSERT_NE(over_limit, nullptr);
    EXPECT_EQ(at_limit->read, OracleCase::Read::accept);
    EXPECT_EQ(over_limit->read, OracleCase::Read::refuse);
}

TEST_F(JsonDifferential, ReaderAndWritersMatchCPython)
{
    MismatchTable table;
    for (const OracleCase& c : cases_)
        check_case(c, table);
    EXPECT_TRUE(table.empty()) << table.render() << "(of " << cases_.size() << " cases)";
}

}  // namespace
