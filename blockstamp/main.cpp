// SPDX-License-Identifier: MIT
// blockstamp: sets chosen group block fields in every cue of a show file.
// Optional argument: a show file to open at start ("Open with" from a file manager). Any option
// runs it without a window over any number of shows (see --help).
#include "app.h"
#include "blockstamp_headless.h"
#include "fields.h"
#include "headless.h"
#include "lang.h"
#include "opening_size.h"
#include "qt_desktop.h"
#include "resource_dir.h"
#include "settings.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QStyleFactory>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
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
    QApplication application(argc, argv);
    // Ties the running window to its menu entry (and so its icon) on desktops that ask.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velkintools.blockstamp"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.velkintools.blockstamp.png")));

    const std::filesystem::path resources = velkin::resource_directory();
    // Installed, the data folder is read-only and the settings live in the user's folder.
    const std::filesystem::path settings = velkin::settings_directory();
    // The pattern choices are fixed for the whole run, before any window exists.
    std::vector<std::string> pattern_id_options =
        velkin::blockstamp::load_pattern_id_options(resources);

    // The same plain look on every desktop, where the style is there; otherwise the default.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));

    velkin::blockstamp::Lang lang =
        velkin::blockstamp::load_lang(resources, velkin::read_config_lang(settings, "de"));

    velkin::QtDesktop desktop;
    velkin::blockstamp::App window(std::move(lang), desktop, resources,
                                   std::move(pattern_id_options), settings);
    window.resize(velkin::opening_size(window, velkin::screen_room()));
    window.show();
    if (const std::optional<QString> show = velkin::headless::window_start_show(argc, argv))
        window.load_show_file(*show);
    QApplication::exec();
    return 0;
}
