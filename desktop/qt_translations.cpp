// SPDX-License-Identifier: MIT
#include "desktop/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>

namespace velkin {

// Keeps at most one Qt catalogue installed, removing the old one before trying the new, so a false
// result leaves none: "de" loads qtbase_de.
bool QtTranslations::apply(std::string_view code)
{
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    const QString name = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
    if (name.isEmpty() || name == QLatin1String("en"))
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + name,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The application does not take ownership, so translator_ must keep the object alive while
    // installed.
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    return true;
}

}  // namespace velkin
