// SPDX-License-Identifier: MIT
// The floor of a headless run: each show read with our reader and written with our writer, and
// nothing else.
//
//   headless_floor compact SHOW...          each show written back over itself, compact
//   headless_floor compact-backup SHOW...   the same after the save module's backup copy of it
//   headless_floor indented FOLDER SHOW...  each show written indented into FOLDER
//
// compact-backup is blockstamp's save as used, without blockstamp: what is left between it and
// blockstamp is the program's own work, what lies between it and compact is the backup's share.
#include "showfile/show_file.h"
#include "showfile/show_save.h"

#include <QDateTime>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: headless_floor compact|compact-backup SHOW... | indented FOLDER SHOW...\n",
                   stderr);
        return 2;
    }
    const std::string_view form = argv[1];
    const bool indented = form == "indented";
    const bool backup = form == "compact-backup";
    const std::filesystem::path folder = indented ? argv[2] : "";
    const QDateTime now = QDateTime::currentDateTime();
    try {
        for (int i = indented ? 3 : 2; i < argc; ++i) {
            const std::filesystem::path show = argv[i];
            const velkin::json::Value document = velkin::read_json(show);
            if (indented) {
                velkin::write_json_indented(folder / show.filename(), document);
            } else if (backup) {
                velkin::SavePlan plan;
                plan.path = show;
                plan.backup = true;
                plan.backup_time = std::chrono::system_clock::time_point(
                    std::chrono::milliseconds(now.toMSecsSinceEpoch()));
                plan.content = velkin::SaveContent::document(document, velkin::json::Form::compact);
                const velkin::SaveOutcome outcome = velkin::save_show(plan);
                if (!outcome.saved()) {
                    std::fprintf(stderr, "headless_floor: %s\n", outcome.reason.c_str());
                    return 1;
                }
            } else {
                velkin::write_json(show, document);
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "headless_floor: %s\n", failure.what());
        return 1;
    }
    return 0;
}
