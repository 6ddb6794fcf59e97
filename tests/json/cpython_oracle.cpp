// SPDX-License-Identifier: MIT
#include "cpython_oracle.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velkin::testing {

namespace {

// Runs a Python script as a child process, reads the tab-separated file it writes into OracleCase
// values, and formats bytes and mismatches for test reports. run_oracle passes the output path to
// the script, waits for it to succeed, and only then lets read_cases parse the file. A failure on
// the way throws std::runtime_error, so callers never get a partial list. escaped serves both
// first_difference and MismatchTable, which keeps raw input bytes from breaking up the table.
constexpr std::string_view HEADER = "# velkin json oracle 1";
// Generous: the generated cases take about a second.
constexpr int ORACLE_TIMEOUT_MS = 120'000;

// Accepts lower-case digits only. "4a0a" gives the two bytes 0x4A and 0x0A; an empty field gives
// an empty string.
std::string from_hex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // Also keeps hex[i + 1] below within bounds.
    if (hex.size() % 2 != 0)
        throw std::runtime_error("odd-length hex field");
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw std::runtime_error("bad hex digit");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// A lone "-" means no value, while an empty field is a value of zero bytes. The two cannot be
// confused with data, as "-" is no hex digit.
std::optional<std::string> optional_bytes(std::string_view field)
{
    if (field == "-")
        return std::nullopt;
    return from_hex(field);
}

// Returns views into the caller's line, valid only until that line changes. Empty fields are kept:
// "a", two tabs and "b" give three fields, and an empty line gives one.
std::vector<std::string_view> split_tabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        line.remove_prefix(tab + 1);
    }
}

std::vector<OracleCase> read_cases(const std::filesystem::path& file)
{
    // Binary mode keeps line ends as written, so a carriage return would make the header
    // comparison fail.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("the oracle wrote no output file");
    std::string line;
    if (!std::getline(in, line) || line != HEADER)
        throw std::runtime_error("the oracle's output lacks its header line");
    std::vector<OracleCase> cases;
    while (std::getline(in, line)) {
        // The end line carries the number of cases: after 340 cases it must read "# end 340".
        // Comparing it as text also rejects trailing characters.
        if (line.rfind("# end ", 0) == 0) {
            if (std::to_string(cases.size()) != line.substr(6))
                throw std::runtime_error("the oracle's case count does not match: " + line);
            return cases;
        }
        const auto fields = split_tabs(line);
        if (fields.size() != 6)
            throw std::runtime_error("malformed oracle line " + std::to_string(cases.size() + 2));
        OracleCase c;
        c.id = std::string(fields[0]);
        c.label = std::string(fields[1]);
        // Input and outputs travel as hex because they may hold tabs, line feeds or bytes that are
        // not valid UTF-8.
        c.input = from_hex(fields[2]);
        if (fields[3] == "accept")
            c.read = OracleCase::Read::accept;
        else if (fields[3] == "refuse")
            c.read = OracleCase::Read::refuse;
        else if (fields[3] == "limit")
            c.read = OracleCase::Read::limit;
        else
            throw std::runtime_error("unknown verdict in case " + c.id);
        c.compact = optional_bytes(fields[4]);
        c.indented = optional_bytes(fields[5]);
        cases.push_back(std::move(c));
    }
    // Reached when the file runs out before an end line, so truncated output is not taken for a
    // shorter set of cases.
    throw std::runtime_error("the oracle's output ends early (no end line)");
}

}  // namespace

std::vector<OracleCase> run_oracle(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& work_dir)
{
    const std::filesystem::path out = work_dir / "oracle_cases.tsv";
    QStringList args;
    // Isolated mode: no user site packages, no PYTHON* variables (such as the integer digit limit).
    args << QStringLiteral("-I") << QString::fromUtf8(VELKIN_JSON_ORACLE);
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    args << QStringLiteral("--out") << QString::fromStdString(out.string());

    QProcess python;
    python.setProgram(QString::fromUtf8(VELKIN_PYTHON3));
    python.setArguments(args);
    python.start();
    if (!python.waitForStarted())
        throw std::runtime_error("could not start " + std::string(VELKIN_PYTHON3) + ": " +
                                 python.errorString().toStdString());
    if (!python.waitForFinished(ORACLE_TIMEOUT_MS)) {
        // Killing is asynchronous; the second wait lets the process end before the QProcess object
        // is destroyed by the throw.
        python.kill();
        python.waitForFinished();
        throw std::runtime_error("the oracle did not finish in time");
    }
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        throw std::runtime_error("the oracle failed (exit code " +
                                 std::to_string(python.exitCode()) + "): " +
                                 python.readAllStandardError().toStdString());
    // The cases own copies of their data, so the caller may delete work_dir once this returns.
    return read_cases(out);
}

// The limit counts input bytes, not output characters: one byte can become four characters, such
// as \x0A.
std::string escaped(std::string_view bytes, std::size_t limit)
{
    auto render = [](std::string_view part) {
        std::string out;
        // Unsigned, so that bytes from 0x80 up do not turn into negative indexes into the digit
        // table.
        for (unsigned char c : part) {
            // Doubled, so a literal backslash in the input cannot be mistaken for the start of an
            // escape.
            if (c == '\\') {
                out += "\\\\";
            } else if (c >= 0x20 && c < 0x7F && c != '|') {  // '|' would split a table cell
                out += static_cast<char>(c);
            } else {
                const char* hex = "0123456789ABCDEF";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    if (bytes.size() <= limit)
        return render(bytes);
    // With the default limit of 56, a longer text keeps its first 42 and last 14 bytes, with its
    // full size in between.
    const std::size_t tail = limit / 4;
    const std::size_t head = limit - tail;
    return render(bytes.substr(0, head)) + "...(" + std::to_string(bytes.size()) + " bytes)..." +
           render(bytes.substr(bytes.size() - tail));
}

std::string first_difference(std::string_view expected, std::string_view actual)
{
    // Stops at the end of the shorter text, so where one is a prefix of the other the position is
    // the shorter length.
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
        expected.begin());
    // Begins up to 12 bytes early for context: a difference at byte 100 shows bytes 88 to 127 of
    // both. The start never lies past either end, so substr cannot throw.
    const std::size_t from = at > 12 ? at - 12 : 0;
    std::ostringstream s;
    s << "at byte " << at << ": expected <" << escaped(expected.substr(from, 40), 200) << "> got <"
      << escaped(actual.substr(from, 40), 200) << ">";
    return s.str();
}

void MismatchTable::add(const OracleCase& c, std::string problem)
{
    // Only the input is escaped here; the problem text goes in as given, so callers escape any raw
    // bytes they put into it.
    rows_.push_back({c.id, c.label, escaped(c.input), std::move(problem)});
}

std::string MismatchTable::render(std::size_t max_rows) const
{
    std::ostringstream s;
    // Counts all rows, even those cut off below: 400 rows with a maximum of 60 end in "... and 340
    // more".
    s << rows_.size() << " mismatch(es) with CPython:\n";
    s << "| case | kind | input | problem |\n|---|---|---|---|\n";
    for (std::size_t i = 0; i < rows_.size() && i < max_rows; ++i) {
        const Row& r = rows_[i];
        s << "| " << r.id << " | " << r.label << " | " << r.input << " | " << r.problem << " |\n";
    }
    if (rows_.size() > max_rows)
        s << "... and " << rows_.size() - max_rows << " more\n";
    return s.str();
}

}  // namespace velkin::testing
