// SPDX-License-Identifier: MIT
// The floor of a headless run: each show read with our reader and written with our writer, and
// nothing else.
//
//   headless_floor compact SHOW...          each show written back over itself, compact
//   headless_floor indented FOLDER SHOW...  each show written indented into FOLDER
#include "show_file.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: headless_floor compact SHOW... | indented FOLDER SHOW...\n", stderr);
        return 2;
    }
    const std::string_view form = argv[1];
    const bool indented = form == "indented";
    const std::filesystem::path folder = indented ? argv[2] : "";
    try {
        for (int i = indented ? 3 : 2; i < argc; ++i) {
            const std::filesystem::path show = argv[i];
            const velkin::json::Value document = velkin::read_json(show);
            if (indented)
                velkin::write_json_indented(folder / show.filename(), document);
            else
                velkin::write_json(show, document);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "headless_floor: %s\n", failure.what());
        return 1;
    }
    return 0;
}
