// SPDX-License-Identifier: MIT
// Loads one show file once in a fresh process and says what it cost, as one compact JSON line.
// bench/compare.py starts it several times; a benchmark loop cannot show these figures, because
// a warm process reuses memory that a real load has to ask the system for.
//
//   json_load_probe peak velkin|rapidjson FILE
//       memory high-water mark (VmHWM) and resident size (VmRSS) before and after the load, kB
//   json_load_probe cold velkin|rapidjson|copy FILE
//       CPU and wall seconds of the load; "copy" reads the file and copies its bytes once, the
//       floor any loader stands on
#include "json/json.h"
#include "process_measure.h"
#include "showfile/show_file.h"

#include <rapidjson/document.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using velkin::bench::cpu_seconds;
using velkin::bench::status_kb;

namespace json = velkin::json;

constexpr unsigned RJ_PARSE_FLAGS =
    rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;

int usage()
{
    std::fputs("usage: json_load_probe peak velkin|rapidjson FILE\n"
               "       json_load_probe cold velkin|rapidjson|copy FILE\n",
               stderr);
    return 2;
}

void print(const json::Object& result)
{
    std::puts(json::to_compact(json::Value(result)).c_str());
}

// Times one load; the loaded data stays alive until the clocks have stopped, so freeing it is
// not counted.
class ColdTimer {
public:
    ColdTimer() : cpu_start_(cpu_seconds()), wall_start_(std::chrono::steady_clock::now()) {}
    void stop()
    {
        cpu_ = cpu_seconds() - cpu_start_;
        wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    }
    double cpu() const { return cpu_; }
    double wall() const { return wall_; }

private:
    double cpu_start_;
    std::chrono::steady_clock::time_point wall_start_;
    double cpu_ = 0;
    double wall_ = 0;
};

// Loads the file the given way and stops the timer; returns a number that depends on the loaded
// data, so that no part of the load can be optimised away.
std::size_t timed_load(std::string_view engine, const std::string& path, ColdTimer& timer)
{
    if (engine == "velkin") {
        const json::Value doc = velkin::read_json(path);
        timer.stop();
        return doc.is_object() ? doc.as_object().size() : 0;
    }
    const std::string bytes = velkin::read_file_bytes(path);
    if (engine == "copy") {
        const std::string copy(bytes);
        timer.stop();
        return static_cast<unsigned char>(copy[copy.size() / 2]) + copy.size();
    }
    rapidjson::Document doc;
    doc.Parse<RJ_PARSE_FLAGS>(bytes.data(), bytes.size());
    timer.stop();
    if (doc.HasParseError())
        throw std::runtime_error("RapidJSON cannot parse " + path);
    return doc.IsObject() ? doc.MemberCount() : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    const std::string_view mode = argv[1];
    const std::string_view engine = argv[2];
    const std::string path = argv[3];
    if (engine != "velkin" && engine != "rapidjson" && !(mode == "cold" && engine == "copy"))
        return usage();
    try {
        if (mode == "peak") {
            const long long hwm_before = status_kb("VmHWM");
            const long long rss_before = status_kb("VmRSS");
            // Both keep the document alive while the figures are taken; both have freed the
            // file's bytes by then, as read_json does.
            long long hwm_after = 0, rss_after = 0;
            std::size_t check = 0;
            if (engine == "velkin") {
                const json::Value doc = velkin::read_json(path);
                hwm_after = status_kb("VmHWM");
                rss_after = status_kb("VmRSS");
                check = doc.is_object() ? doc.as_object().size() : 0;
            } else {
                rapidjson::Document doc;
                {
                    const std::string bytes = velkin::read_file_bytes(path);
                    doc.Parse<RJ_PARSE_FLAGS>(bytes.data(), bytes.size());
                    if (doc.HasParseError())
                        throw std::runtime_error("RapidJSON cannot parse " + path);
                }
                hwm_after = status_kb("VmHWM");
                rss_after = status_kb("VmRSS");
                check = doc.IsObject() ? doc.MemberCount() : 0;
            }
            print({{"mode", "peak"},
                   {"engine", engine},
                   {"hwm_before_kb", hwm_before},
                   {"hwm_after_kb", hwm_after},
                   {"rss_before_kb", rss_before},
                   {"rss_after_kb", rss_after},
                   {"check", static_cast<long long>(check)}});
            return 0;
        }
        if (mode == "cold") {
            ColdTimer timer;
            const std::size_t check = timed_load(engine, path, timer);
            print({{"mode", "cold"},
                   {"engine", engine},
                   {"cpu_s", timer.cpu()},
                   {"wall_s", timer.wall()},
                   {"check", static_cast<long long>(check)}});
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "json_load_probe: %s\n", e.what());
        return 1;
    }
    return usage();
}
