// SPDX-License-Identifier: MIT
// The floor of a start without a window, for the start-up benchmark: a program that links Qt Core
// alone, builds a QCoreApplication and ends.
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return 0;
}
