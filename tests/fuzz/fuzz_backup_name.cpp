// SPDX-License-Identifier: MIT
// The backup name --restore reads, from any bytes: a name is a backup's only when it ends in
// ".bak.YYYYmmdd-HHMMSS" or that and "-N" after a non-empty show name, and the show it names is
// the same path with that ending cut off; every name backup_path_for makes reads back as its show.
#include "cli/show_versions.h"
#include "fuzz_support.h"
#include "showfile/show_save.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

using namespace velkin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string folder = "/velkin-fuzz-no-such-folder/";

    // Any bytes as a file name (a file name holds no '/' and no NUL).
    std::string name = input.ConsumeRandomLengthString(256);
    std::erase(name, '/');
    std::erase(name, '\0');
    if (!name.empty()) {
        const std::filesystem::path backup(folder + name);
        const std::optional<std::filesystem::path> show = show_of_backup(backup);
        if (show) {
            const std::string shown = show->filename().native();
            FUZZ_CHECK(!shown.empty());
            FUZZ_CHECK(show->parent_path() == backup.parent_path());
            FUZZ_CHECK(name.starts_with(shown + ".bak."));
            const std::string stamp = name.substr(shown.size() + 5);
            FUZZ_CHECK(stamp.size() == 15 || (stamp.size() > 16 && stamp[15] == '-'));
            FUZZ_CHECK(stamp[8] == '-');
        }
    }

    // Round trip: a backup's name for any show name and time names that show again.
    std::string show_name = input.ConsumeRandomLengthString(128);
    std::erase(show_name, '/');
    std::erase(show_name, '\0');
    if (show_name.empty() || show_name == "." || show_name == "..")
        return 0;
    // Years the system clock's nanoseconds can hold (until 2262).
    const QDateTime when(QDate(input.ConsumeIntegralInRange(1970, 2200),
                               input.ConsumeIntegralInRange(1, 12),
                               input.ConsumeIntegralInRange(1, 28)),
                         QTime(input.ConsumeIntegralInRange(0, 23),
                               input.ConsumeIntegralInRange(0, 59),
                               input.ConsumeIntegralInRange(0, 59)));
    const std::filesystem::path show(folder + show_name);
    const std::filesystem::path backup = backup_path_for(
        show, std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch())));
    const std::optional<std::filesystem::path> back = show_of_backup(backup);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == show);
    return 0;
}
