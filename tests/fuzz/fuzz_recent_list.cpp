// SPDX-License-Identifier: MIT
// The recent shows list from any bytes: at most eight absolute paths without a NUL byte, each
// once; what recent_bytes writes for them reads back as the same list, byte for byte the second
// time, names that are no UTF-8 included.
#include "fuzz_support.h"
#include "userfiles/recent_shows.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace velkin;
using namespace velkin::recent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::filesystem::path> shows = parse_recent(bytes);
    FUZZ_CHECK(shows.size() <= MAX_RECENT_SHOWS);
    for (std::size_t i = 0; i < shows.size(); ++i) {
        FUZZ_CHECK(shows[i].is_absolute());
        FUZZ_CHECK(shows[i].native().find('\0') == std::string::npos);
        FUZZ_CHECK(std::count(shows.begin(), shows.end(), shows[i]) == 1);
    }
    const std::string written = recent_bytes(shows);
    const std::vector<std::filesystem::path> again = parse_recent(written);
    FUZZ_CHECK(again == shows);
    FUZZ_CHECK(recent_bytes(again) == written);

    // The input's bytes as one show's path: kept exactly, whatever bytes it holds.
    std::string path = "/" + std::string(bytes.substr(0, bytes.find('\0')));
    const std::vector<std::filesystem::path> one{std::filesystem::path(path)};
    FUZZ_CHECK(parse_recent(recent_bytes(one)) == one);
    return 0;
}
