// SPDX-License-Identifier: MIT
#include "qt_paths.h"

#include <QByteArray>
#include <QFile>

namespace velkin {

QString to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    // Native paths are bytes here; decodeName turns them into text by Qt's file name rules.
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::filesystem::path to_path(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    // encodeName is the counterpart of decodeName above, so both must change together.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace velkin
