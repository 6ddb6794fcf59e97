// SPDX-License-Identifier: MIT
// Repeats one reader or writer operation on one show file, for a profiler to watch:
//
//   perf record -g bench/json_profile read show_10000.json 20
//   valgrind --tool=callgrind bench/json_profile write_compact show_1000.json 3
//
// The file is loaded (and, for the writers and the copy, parsed) once before the loop; set-up
// shows in a profile as read_file_bytes and one extra parse. The same operations on RapidJSON
// (read_rj, write_compact_rj, write_indented_rj, deep_copy_rj) give the reference profile.
#include "json/json.h"
#include "showfile/show_file.h"

// The writer header picks up this macro as the default for its write flags, so it has to be
// defined before the RapidJSON includes. Without it a Writer stops at the first NaN or infinity
// and the output ends early.
#define RAPIDJSON_WRITE_DEFAULT_FLAGS kWriteNanAndInfFlag
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace json = velkin::json;

constexpr unsigned RJ_PARSE_FLAGS =
    rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;

// Collects the pieces json::write hands over in a string owned by the caller, which must outlive
// the sink. Clearing that string between passes is enough to reuse the same sink.
class AppendSink final : public json::Sink {
public:
    explicit AppendSink(std::string& out) : out_(out) {}
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    std::string& out_;
};

int usage()
{
    std::fputs("usage: json_profile OPERATION FILE COUNT\n"
               "  OPERATION: read write_compact write_indented deep_copy (copy and free)\n"
               "             read_rj write_compact_rj write_indented_rj deep_copy_rj\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    const std::string_view op = argv[1];
    int count = 0;
    const std::string_view count_text = argv[3];
    std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
    // from_chars leaves count at 0 for text that does not start with a number or is out of range,
    // so both end here. A count of at least 1 also means the loops below run, and that is where an
    // unknown operation is refused.
    if (count <= 0)
        return usage();
    const std::string bytes = velkin::read_file_bytes(argv[2]);
    std::size_t check = 0;

    if (op.size() > 3 && op.substr(op.size() - 3) == "_rj") {
        rapidjson::Document doc;
        // read_rj leaves doc empty, so its profile holds no parse beyond those of the loop.
        if (op != "read_rj")
            doc.Parse<RJ_PARSE_FLAGS>(bytes.data(), bytes.size());
        rapidjson::StringBuffer out;
        for (int i = 0; i < count; ++i) {
            if (op == "read_rj") {
                // Declared inside the loop so that each pass also pays for allocating and freeing
                // the document.
                rapidjson::Document d;
                d.Parse<RJ_PARSE_FLAGS>(bytes.data(), bytes.size());
                check += d.MemberCount();
            } else if (op == "write_compact_rj") {
                // Clear keeps the buffer's memory, so later passes do not measure its growth, and
                // GetSize then counts this pass alone.
                out.Clear();
                // A Writer takes one root value, hence a new one for each pass.
                rapidjson::Writer<rapidjson::StringBuffer> w(out);
                doc.Accept(w);
                check += out.GetSize();
            } else if (op == "write_indented_rj") {
                out.Clear();
                rapidjson::PrettyWriter<rapidjson::StringBuffer> w(out);
                w.SetIndent(' ', 2);
                doc.Accept(w);
                check += out.GetSize();
            } else if (op == "deep_copy_rj") {
                rapidjson::Document d;
                // The copy must use d's own allocator: its nodes and strings then live and are
                // freed with d, not piled up in doc from pass to pass.
                d.CopyFrom(doc, d.GetAllocator());
                check += d.MemberCount();
            } else {
                return usage();
            }
        }
    } else {
        // Stays empty for read, the one operation that never dereferences it.
        std::optional<json::Value> doc;
        if (op != "read")
            doc.emplace(json::parse(bytes));
        std::string out;
        AppendSink sink(out);
        for (int i = 0; i < count; ++i) {
            if (op == "read") {
                check += json::parse(bytes).as_object().size();
            } else if (op == "write_compact" || op == "write_indented") {
                out.clear();
                json::write(*doc, op == "write_compact" ? json::Form::compact : json::Form::indented,
                            "\n", sink);
                check += out.size();
            } else if (op == "deep_copy") {
                // The copy is freed at the end of each pass, so the free belongs to the profile
                // too.
                const json::Value copy(*doc);
                check += copy.as_object().size();
            } else {
                return usage();
            }
        }
    }
    // Printing the sum keeps the work observable to the optimiser. Three passes that each write
    // 1,000 bytes print 3000.
    std::printf("%zu\n", check);
    return 0;
}
