#include "resource_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace velkin {

QString to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::filesystem::path to_path(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

std::filesystem::path resource_directory()
{
    const QDir program_dir(QCoreApplication::applicationDirPath());
    // A portable folder or the build tree: the data files lie beside the program.
    for (const char* marker : {"lang", "de.cfg", "alle_patterns.json"})
        if (program_dir.exists(QString::fromLatin1(marker)))
            return to_path(program_dir.absolutePath());
    // Installed: <prefix>/bin/tool and <prefix>/share/<package>/.
    const QString installed = QDir::cleanPath(program_dir.absoluteFilePath(
        QStringLiteral("../") + QString::fromUtf8(VELKIN_INSTALL_DATADIR)));
    if (QDir(installed).exists())
        return to_path(installed);
    return to_path(program_dir.absolutePath());
}

}  // namespace velkin

namespace velkin {

std::filesystem::path settings_directory()
{
    const std::filesystem::path resources = resource_directory();
    if (QFileInfo(to_qstring(resources)).isWritable())
        return resources;
    // Installed: the package folder is read-only. One folder for all three tools, so a language
    // chosen in one is the start language of the others.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return to_path(base) / VELKIN_PACKAGE_NAME;
}

}  // namespace velkin
