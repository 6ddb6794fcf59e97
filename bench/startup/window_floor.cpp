// SPDX-License-Identifier: MIT
// The floor of a window's start, for the start-up benchmark: an empty QMainWindow shown with the
// flags the tools start with (Fusion style where it is there), the event loop run; the idle probe
// (startup_idle_probe.cpp) ends it once it is shown and idle.
#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    window.show();
    return QApplication::exec();
}
