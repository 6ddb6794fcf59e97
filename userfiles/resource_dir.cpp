// SPDX-License-Identifier: MIT
#include "userfiles/resource_dir.h"

#include "userfiles/qt_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace velkin {

namespace {

// The data folder and whether it is the program's own folder (build tree, portable folder).
std::pair<QString, bool> locate_resources()
{
    const QDir program_dir(QCoreApplication::applicationDirPath());
    // A portable folder or the build tree: the data files lie beside the program.
    for (const char* marker : {"lang", "de.cfg", "alle_patterns.json"})
        if (program_dir.exists(QString::fromLatin1(marker)))
            return {program_dir.absolutePath(), true};
    // Installed: <prefix>/bin/tool and <prefix>/share/<package>/.
    const QString installed = QDir::cleanPath(program_dir.absoluteFilePath(
        QStringLiteral("../") + QString::fromUtf8(VELKIN_INSTALL_DATADIR)));
    if (QDir(installed).exists())
        return {installed, false};
    return {program_dir.absolutePath(), true};
}

}  // namespace

std::filesystem::path resource_directory()
{
    return to_path(locate_resources().first);
}

std::filesystem::path settings_directory()
{
    const auto [resources, portable] = locate_resources();
    if (portable && QFileInfo(resources).isWritable())
        return to_path(resources);
    // Installed (even when root could write into the package's folder), or a read-only portable
    // folder: one per-user folder for all three tools, so a language chosen in one is the start
    // language of the others.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return to_path(base) / VELKIN_PACKAGE_NAME;
}

}  // namespace velkin
