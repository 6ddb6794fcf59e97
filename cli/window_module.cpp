// SPDX-License-Identifier: MIT
#include "cli/window_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velkin {

namespace fs = std::filesystem;

namespace {

void report(std::string_view program, const std::string& reason)
{
    std::fprintf(stderr,
                 "%.*s: cannot open the window: %s\n"
                 "Without a window it still runs (see '%.*s --help').\n",
                 static_cast<int>(program.size()), program.data(), reason.c_str(),
                 static_cast<int>(program.size()), program.data());
}

// The folder of the running program, from the kernel: argv[0] may be a bare name found on PATH.
fs::path program_folder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

// Where a program in `program_dir` looks for its window module, in that order: beside it (build
// tree, portable folder), then the installed modules folder (<prefix>/bin/tool and
// <prefix>/<libdir>/<package>/).
std::vector<fs::path> window_module_candidates(const fs::path& program_dir, std::string_view program)
{
    const std::string file = std::string(program) + "-window.so";
    return {program_dir / file,
            (program_dir / ".." / VELKIN_INSTALL_MODULEDIR / file).lexically_normal()};
}

}  // namespace

int run_window_module(std::string_view program, int argc, char** argv)
{
    const fs::path folder = program_folder();
    if (folder.empty()) {
        report(program, "the program's own folder is unknown (/proc/self/exe cannot be read)");
        return EXIT_NO_WINDOW;
    }
    const std::vector<fs::path> candidates = window_module_candidates(folder, program);
    const fs::path* found = nullptr;
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) {
            found = &candidate;
            break;
        }
    }
    if (found == nullptr) {
        std::string looked;
        for (const fs::path& candidate : candidates)
            looked += (looked.empty() ? "" : " or ") + candidate.string();
        report(program, "its module is missing (looked for " + looked + ")");
        return EXIT_NO_WINDOW;
    }
    // Lazy binding, as for the libraries a program links: the GUI libraries have many thousands
    // of functions and a start uses few of them.
    void* module = ::dlopen(found->c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        report(program, "its module " + found->string() + " cannot be loaded: " +
                            (why != nullptr ? why : "unknown reason"));
        return EXIT_NO_WINDOW;
    }
    using Entry = int (*)(int, char**);
    auto* entry = reinterpret_cast<Entry>(::dlsym(module, "velkin_window_main"));
    if (entry == nullptr) {
        report(program, found->string() + " is no window module (it has no velkin_window_main)");
        return EXIT_NO_WINDOW;
    }
    // The module stays loaded to the end of the process: its objects' destructors run at exit.
    return entry(argc, argv);
}

}  // namespace velkin
