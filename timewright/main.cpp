// SPDX-License-Identifier: MIT
// timewright: sets duration, transition duration and transition type of every cue of a show.
// Optional argument: a show file to open at start ("Open with" from a file manager). Any option
// runs it without a window over any number of shows (see --help).
#include "headless.h"
#include "opening_size.h"
#include "qt_desktop.h"
#include "resource_dir.h"
#include "timewright_headless.h"
#include "timewright_window.h"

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
            argc, argv, "timewright", [](const QStringList& arguments) {
                const velkin::timewright::Job job = velkin::timewright::parse_arguments(
                    arguments, velkin::settings_directory());
                return velkin::timewright::run_job(job, stdout, stderr);
            });
    QApplication app(argc, argv);
    // Ties the running window to its menu entry (and so its icon) on desktops that ask.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velkintools.timewright"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.velkintools.timewright.png")));
    // Fusion: Qt's plain cross-platform look, the same in all three tools.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    velkin::QtDesktop desktop;
    velkin::timewright::VelkinDurationTransitionTool window(desktop, velkin::resource_directory(),
                                                            velkin::settings_directory());
    window.resize(velkin::opening_size(window, velkin::screen_room()));
    window.show();
    if (const std::optional<QString> show = velkin::headless::window_start_show(argc, argv))
        window.open_source(*show);
    return app.exec();
}
