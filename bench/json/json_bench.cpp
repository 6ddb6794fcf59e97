// SPDX-License-Identifier: MIT
// Show file reading and writing against RapidJSON on the same bytes, in one run, so the ratios
// compare like with like on a shared machine.
//
// Cases, per generated file show_<cues>.json (see tools/gen_show.py):
//   read/<lib>/<cues>            parse the file's bytes from memory into a document; besides
//                                RapidJSON, rapidjson_utf8 (RapidJSON checking UTF-8, as we do)
//                                and simdjson (DOM parser, checks UTF-8)
//   write_compact/<lib>/<cues>   the compact form into a reused string
//   write_indented/<lib>/<cues>  the indented form (two spaces, "\n") into a reused string
//   deep_copy/<lib>/<cues>       copy the whole document
//   free/<lib>/<cues>            destroy a document (kept out of read and deep_copy)
// Every case of one operation counts the same bytes (the input file for read, deep_copy and
// free; our output for the writers), so MB/s compare directly. The time spent destroying the
// previous iteration's result is left out of read and deep_copy, for every library.
//
// Each reference runs the way its own documentation gives as its fastest, with everything it can
// reuse made once per file, before any clock runs: simdjson's one DOM parser (its capacity
// allocated and used once) and its padded copy of the bytes; RapidJSON's documents on user buffers
// (a MemoryPoolAllocator over a buffer big enough for the whole document, and one for the parse
// stack), its writers reset onto a reserved string buffer. Ours reuses what it reuses in the tools:
// the freed blocks of the previous document.
//
// Extra flag: --data_dir=DIR (default: the build tree's bench/json_data).
#include "json/json.h"
#include "showfile/show_file.h"

#include <benchmark/benchmark.h>

// RapidJSON 1.1's PrettyWriter drops its writeFlags parameter on the way to its base class, so the
// flag to write NaN and the infinities goes in as the default for every writer.
#define RAPIDJSON_WRITE_DEFAULT_FLAGS kWriteNanAndInfFlag
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if VELKIN_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = velkin::json;

// RapidJSON set up to accept and write what show files hold: NaN and the infinities, and floats
// read exactly.
constexpr unsigned RJ_PARSE_FLAGS =
    rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;
constexpr unsigned RJ_PARSE_FLAGS_UTF8 = RJ_PARSE_FLAGS | rapidjson::kParseValidateEncodingFlag;
using RjWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using RjPrettyWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
static_assert(rapidjson::kWriteDefaultFlags == rapidjson::kWriteNanAndInfFlag);

class AppendSink final : public json::Sink {
public:
    explicit AppendSink(std::string& out) : out_(out) {}
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    std::string& out_;
};

struct ShowFile {
    fs::path path;
    std::size_t cues = 0;
};

// RapidJSON's allocation-free set-up ("User Buffer" in its DOM guide): a document's values go into
// a buffer big enough for all of them and its parse stack into one of its own, so a parse or a
// copy asks the heap for nothing. The buffers are made (and their pages touched) once per file.
struct RjBuffers {
    std::string values;
    std::string stack;
};

// A document on the buffers; everything a previous one left there is forgotten.
class RjBufferedDocument {
public:
    using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                                rapidjson::MemoryPoolAllocator<>>;

    explicit RjBufferedDocument(RjBuffers& buffers)
        : values_(buffers.values.data(), buffers.values.size()),
          stack_(buffers.stack.data(), buffers.stack.size()),
          values_capacity_(values_.Capacity()),
          stack_capacity_(stack_.Capacity()),
          doc_(&values_, buffers.stack.size() / 2, &stack_)
    {
    }
    Document& operator*() { return doc_; }
    Document* operator->() { return &doc_; }
    // Whether the values and the stack fitted in their buffers (else went to the heap).
    bool values_fit() const { return values_.Capacity() == values_capacity_; }
    bool stack_fits() const { return stack_.Capacity() == stack_capacity_; }

private:
    rapidjson::MemoryPoolAllocator<> values_;
    rapidjson::MemoryPoolAllocator<> stack_;
    std::size_t values_capacity_;
    std::size_t stack_capacity_;
    Document doc_;
};

// One show file in memory in both libraries' forms, with the sizes of our two output forms.
struct LoadedShow {
    fs::path path;
    std::string bytes;
    json::Value doc;
    rapidjson::Document rj_doc;
    std::unique_ptr<RjBuffers> rj_buffers;
#if VELKIN_BENCH_SIMDJSON
    std::unique_ptr<simdjson::padded_string> padded;
    std::unique_ptr<simdjson::dom::parser> simd_parser;
#endif
    std::size_t compact_size = 0;
    std::size_t indented_size = 0;
};

// Only the file in use stays loaded: the largest ones take a good share of the machine's memory.
// The cases are registered file by file; with --benchmark_enable_random_interleaving, filter to
// one file per run (compare.py does), or files are loaded again and again.
LoadedShow* loaded_show(const fs::path& path, std::string& error)
{
    static std::unique_ptr<LoadedShow> current;
    if (current && current->path == path)
        return current.get();
    current.reset();
    auto show = std::make_unique<LoadedShow>();
    show->path = path;
    try {
        show->bytes = velkin::read_file_bytes(path);
        show->doc = json::parse(show->bytes);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    show->rj_doc.Parse<RJ_PARSE_FLAGS>(show->bytes.data(), show->bytes.size());
    if (show->rj_doc.HasParseError()) {
        error = "RapidJSON cannot parse " + path.string();
        return nullptr;
    }
    // Buffers that hold a whole parse, found by trying; a copy needs no more than a parse.
    show->rj_buffers = std::make_unique<RjBuffers>();
    std::size_t values = show->rj_doc.GetAllocator().Size() + (64 << 10);
    std::size_t stack = 64 << 10;
    for (;;) {
        show->rj_buffers->values.assign(values, '\0');
        show->rj_buffers->stack.assign(stack, '\0');
        RjBufferedDocument trial(*show->rj_buffers);
        trial->Parse<RJ_PARSE_FLAGS_UTF8>(show->bytes.data(), show->bytes.size());
        if (trial.values_fit() && trial.stack_fits())
            break;
        if (!trial.values_fit())
            values *= 2;
        if (!trial.stack_fits())
            stack *= 2;
    }
#if VELKIN_BENCH_SIMDJSON
    // One parser for every repetition, its capacity made by one parse before any clock runs.
    show->padded = std::make_unique<simdjson::padded_string>(show->bytes);
    show->simd_parser = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::element root;
    if (show->simd_parser->parse(*show->padded).get(root) != simdjson::SUCCESS) {
        error = "simdjson cannot parse " + path.string();
        return nullptr;
    }
#endif
    show->compact_size = json::to_compact(show->doc).size();
    const std::string indented = json::to_indented(show->doc);
    show->indented_size = indented.size();
    // The generator writes exactly our indented form; a difference means one of them changed.
    if (indented != show->bytes)
        std::fprintf(stderr, "note: writing %s back in the indented form does not give its bytes\n",
                     path.string().c_str());
    current = std::move(show);
    return current.get();
}

template <typename Body>
void with_show(benchmark::State& state, const fs::path& path, Body body)
{
    std::string error;
    LoadedShow* show = loaded_show(path, error);
    if (!show) {
        state.SkipWithError(error.c_str());
        for (auto _ : state) {
        }
        return;
    }
    body(state, *show);
}

void set_bytes(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}

// ---- Our reader and writers ------------------------------------------------------------------

void read_ours(benchmark::State& state, LoadedShow& show)
{
    std::optional<json::Value> doc;
    for (auto _ : state) {
        doc.emplace(json::parse(show.bytes));
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    set_bytes(state, show.bytes.size());
}

void write_ours(benchmark::State& state, LoadedShow& show, json::Form form)
{
    std::string out;
    const std::size_t expected = form == json::Form::compact ? show.compact_size : show.indented_size;
    out.reserve(expected);
    AppendSink sink(out);
    for (auto _ : state) {
        out.clear();
        json::write(show.doc, form, "\n", sink);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, expected);
    state.counters["out_bytes"] = static_cast<double>(out.size());
}

void deep_copy_ours(benchmark::State& state, LoadedShow& show)
{
    std::optional<json::Value> copy;
    for (auto _ : state) {
        copy.emplace(show.doc);
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    set_bytes(state, show.bytes.size());
}

void free_ours(benchmark::State& state, LoadedShow& show)
{
    std::optional<json::Value> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.emplace(show.doc);
        state.ResumeTiming();
        copy.reset();
    }
    set_bytes(state, show.bytes.size());
}

// ---- RapidJSON on the same bytes -------------------------------------------------------------

template <unsigned Flags = RJ_PARSE_FLAGS>
void read_rapidjson(benchmark::State& state, LoadedShow& show)
{
    std::optional<RjBufferedDocument> doc;
    for (auto _ : state) {
        doc.emplace(*show.rj_buffers);
        (*doc)->Parse<Flags>(show.bytes.data(), show.bytes.size());
        state.PauseTiming();
        if ((*doc)->HasParseError())
            state.SkipWithError("RapidJSON parse failed");
        doc.reset();
        state.ResumeTiming();
    }
    set_bytes(state, show.bytes.size());
}

#if VELKIN_BENCH_SIMDJSON
void read_simdjson(benchmark::State& state, LoadedShow& show)
{
    // The parser and the padded bytes were made with the file (loaded_show); a parse reuses the
    // parser's buffers, so each one here is what a long-lived reader pays per document.
    for (auto _ : state) {
        simdjson::dom::element root;
        if (show.simd_parser->parse(*show.padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson parse failed");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    set_bytes(state, show.bytes.size());
}
#endif

template <typename RjAnyWriter>
void write_rapidjson(benchmark::State& state, LoadedShow& show, std::size_t bytes)
{
    rapidjson::StringBuffer out(nullptr, bytes + bytes / 8);
    // One writer, reset onto the cleared buffer for each document, as its reference advises for
    // writing many.
    RjAnyWriter writer(out);
    if constexpr (std::is_same_v<RjAnyWriter, RjPrettyWriter>)
        writer.SetIndent(' ', 2);
    for (auto _ : state) {
        out.Clear();
        writer.Reset(out);
        show.rj_doc.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    set_bytes(state, bytes);
    state.counters["out_bytes"] = static_cast<double>(out.GetSize());
}

void deep_copy_rapidjson(benchmark::State& state, LoadedShow& show)
{
    std::optional<RjBufferedDocument> copy;
    for (auto _ : state) {
        copy.emplace(*show.rj_buffers);
        (*copy)->CopyFrom(show.rj_doc, (*copy)->GetAllocator());
        state.PauseTiming();
        if (!copy->values_fit())
            state.SkipWithError("RapidJSON's copy did not fit its buffer");
        copy.reset();
        state.ResumeTiming();
    }
    set_bytes(state, show.bytes.size());
}

// A document that frees its memory: on the user buffers nothing would be freed at all, so this one
// takes RapidJSON's default allocator (chunks from the heap, handed back when it goes).
void free_rapidjson(benchmark::State& state, LoadedShow& show)
{
    std::optional<rapidjson::Document> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.emplace();
        copy->CopyFrom(show.rj_doc, copy->GetAllocator());
        state.ResumeTiming();
        copy.reset();
    }
    set_bytes(state, show.bytes.size());
}

// ---- Registration ----------------------------------------------------------------------------

std::vector<ShowFile> find_show_files(const fs::path& dir)
{
    std::vector<ShowFile> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("show_", 0) != 0 || entry.path().extension() != ".json")
            continue;
        const std::string digits = entry.path().stem().string().substr(5);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        files.push_back({entry.path(), std::stoul(digits)});
    }
    std::sort(files.begin(), files.end(),
              [](const ShowFile& a, const ShowFile& b) { return a.cues < b.cues; });
    return files;
}

void register_cases(const ShowFile& file)
{
    const fs::path path = file.path;
    const std::string suffix = "/" + std::to_string(file.cues);
    std::vector<benchmark::internal::Benchmark*> cases;
    auto add = [&](const std::string& name, auto body) {
        cases.push_back(benchmark::RegisterBenchmark(
            (name + suffix).c_str(),
            [path, body](benchmark::State& state) { with_show(state, path, body); }));
    };
    add("read/velkin", read_ours);
    add("read/rapidjson", read_rapidjson<>);
    add("read/rapidjson_utf8", read_rapidjson<RJ_PARSE_FLAGS_UTF8>);
#if VELKIN_BENCH_SIMDJSON
    add("read/simdjson", read_simdjson);
#endif
    add("write_compact/velkin",
        [](benchmark::State& s, LoadedShow& show) { write_ours(s, show, json::Form::compact); });
    add("write_compact/rapidjson", [](benchmark::State& s, LoadedShow& show) {
        write_rapidjson<RjWriter>(s, show, show.compact_size);
    });
    add("write_indented/velkin",
        [](benchmark::State& s, LoadedShow& show) { write_ours(s, show, json::Form::indented); });
    add("write_indented/rapidjson", [](benchmark::State& s, LoadedShow& show) {
        write_rapidjson<RjPrettyWriter>(s, show, show.indented_size);
    });
    add("deep_copy/velkin", deep_copy_ours);
    add("deep_copy/rapidjson", deep_copy_rapidjson);
    add("free/velkin", free_ours);
    add("free/rapidjson", free_rapidjson);

    // A fixed amount of work per repetition, about 100 MB: several cases pause the clock for
    // set-up, which would make an adaptive iteration count run for minutes. The largest files run
    // once per repetition; the machine is shared and one pass takes seconds. Nine repetitions
    // (five for files over 100 MB) give a median that one disturbed repetition does not move.
    std::error_code ec;
    const auto size = std::max<std::uintmax_t>(fs::file_size(path, ec), 1);
    const auto iterations = std::clamp<std::uintmax_t>(100'000'000 / size, 1, 50);
    for (auto* c : cases) {
        c->Unit(benchmark::kMillisecond);
        c->Iterations(static_cast<benchmark::IterationCount>(iterations));
        c->Repetitions(size > 100'000'000 ? 5 : 9);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path data_dir = VELKIN_JSON_BENCH_DATA;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--data_dir=", 0) == 0)
            data_dir = std::string(arg.substr(11));
        else
            args.push_back(argv[i]);
    }
    int args_count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&args_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(args_count, args.data()))
        return 1;

    const std::vector<ShowFile> files = find_show_files(data_dir);
    if (files.empty()) {
        std::fprintf(stderr,
                     "No show_<cues>.json files in %s; make them with tools/gen_show.py or run "
                     "bench/compare.py\n",
                     data_dir.string().c_str());
        return 1;
    }
    for (const ShowFile& file : files)
        register_cases(file);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
