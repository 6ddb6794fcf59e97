// timewright: sets duration, transition duration and transition type of every cue of a show.
#include "qt_desktop.h"
#include "resource_dir.h"
#include "timewright_window.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Fusion: Qt's plain cross-platform look, the same in all three tools.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    velkin::QtDesktop desktop;
    velkin::timewright::VelkinDurationTransitionTool window(desktop, velkin::resource_directory(),
                                                            velkin::settings_directory());
    window.show();
    return app.exec();
}
