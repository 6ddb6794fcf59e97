// SPDX-License-Identifier: MIT
// slotshuffle: moves, swaps or copies the four group blocks of every cue of a show.
// Optional argument: a show file to open at start ("Open with" from a file manager). Any option
// runs it without a window over any number of shows (see --help).
#include "headless.h"
#include "opening_size.h"
#include "qt_desktop.h"
#include "resource_dir.h"
#include "slotshuffle_headless.h"
#include "slotshuffle_window.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QStyleFactory>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    // Decided before any application object exists: the headless mode needs no display.
    if (velkin::headless::wants_headless(argc, argv))
        return velkin::headless::main_without_window(
            argc, argv, "slotshuffle", [](const QStringList& arguments) {
                const velkin::slotshuffle::Job job = velkin::slotshuffle::parse_arguments(
                    arguments, velkin::settings_directory());
                return velkin::slotshuffle::run_job(job, stdout, stderr);
            });
    QApplication app(argc, argv);
    // Ties the running window to its menu entry (and so its icon) on desktops that ask.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velkintools.slotshuffle"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.velkintools.slotshuffle.png")));
    // Fusion: Qt's plain cross-platform look, the same in all three tools.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    velkin::QtDesktop desktop;
    velkin::slotshuffle::VelkinGroupRemapGUI window(desktop, velkin::resource_directory(),
                                                    velkin::settings_directory());
    window.resize(velkin::opening_size(window, velkin::screen_room()));
    window.show();
    if (const std::optional<QString> show = velkin::headless::window_start_show(argc, argv))
        window.open_source(*show);
    return app.exec();
}
