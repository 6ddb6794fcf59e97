// SPDX-License-Identifier: MIT
// CPython's json module as the reference for the reader and writers: runs differential.py (the
// Python side) and reads back its verdict on every input, and collects disagreements in a table.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::testing {

// What CPython did with one input.
struct OracleCase {
    enum class Read { accept, refuse, limit };  // limit: its recursion limit stopped it

    std::string id;
    std::string label;
    std::string input;
    Read read = Read::refuse;
    // The bytes json.dumps gives (ensure_ascii=False), or nothing where encoding them as UTF-8
    // fails; always nothing when the read is refused.
    std::optional<std::string> compact;
    std::optional<std::string> indented;
};

// Runs the Python side with these arguments (plus --out into work_dir) and returns its cases.
// Throws std::runtime_error when the interpreter fails or its output is incomplete.
std::vector<OracleCase> run_oracle(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& work_dir);

// Bytes as readable text: printable ASCII as is, everything else as \xHH; long texts keep their
// start and end.
std::string escaped(std::string_view bytes, std::size_t limit = 56);

// "expected <...> got <...>" around the first byte where the two differ.
std::string first_difference(std::string_view expected, std::string_view actual);

// Disagreements with the reference, printed as one table.
class MismatchTable {
public:
    void add(const OracleCase& c, std::string problem);
    bool empty() const noexcept { return rows_.empty(); }
    std::size_t size() const noexcept { return rows_.size(); }
    std::string render(std::size_t max_rows = 60) const;

private:
    struct Row {
        std::string id;
        std::string label;
        std::string input;
        std::string problem;
    };
    std::vector<Row> rows_;
};

}  // namespace velkin::testing
