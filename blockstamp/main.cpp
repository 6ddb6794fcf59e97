// SPDX-License-Identifier: MIT
// blockstamp: sets chosen group block fields in every cue of a show file.
// Optional argument: a show file to open at start ("Open with" from a file manager). Any option
// runs it without a window over any number of shows (see --help). The window lives in its own
// module (window_start.cpp), loaded only then: this program links Qt Core alone.
#include "blockstamp_headless.h"
#include "cli/headless.h"
#include "cli/window_module.h"
#include "fields.h"
#include "lang.h"
#include "userfiles/resource_dir.h"

#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int run_without_window(const QStringList& arguments)
{
    const std::filesystem::path resources = velkin::resource_directory();
    const std::vector<std::string> pattern_id_options =
        velkin::blockstamp::load_pattern_id_options(resources);
    // The report and its messages are in English, whatever language the window last used.
    const velkin::blockstamp::Lang lang = velkin::blockstamp::load_lang(resources, "en");
    const velkin::blockstamp::Job job = velkin::blockstamp::parse_arguments(
        arguments, pattern_id_options, lang, velkin::settings_directory());
    return velkin::blockstamp::run_job(job, lang, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    // Decided before any application object exists: the headless mode needs no display.
    if (velkin::headless::wants_headless(argc, argv))
        return velkin::headless::main_without_window(argc, argv, "blockstamp", run_without_window);
    return velkin::run_window_module("blockstamp", argc, argv);
}
