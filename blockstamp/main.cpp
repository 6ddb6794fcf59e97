// blockstamp: sets chosen group block fields in every cue of a show file.
#include "app.h"
#include "fields.h"
#include "lang.h"
#include "qt_desktop.h"
#include "resource_dir.h"
#include "settings.h"

#include <QApplication>
#include <QStyleFactory>

#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);

    const std::filesystem::path resources = velkin::resource_directory();
    // The pattern choices are fixed for the whole run, before any window exists.
    std::vector<std::string> pattern_id_options =
        velkin::blockstamp::load_pattern_id_options(resources);

    // The same plain look on every desktop, where the style is there; otherwise the default.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));

    velkin::blockstamp::Lang lang =
        velkin::blockstamp::load_lang(resources, velkin::read_config_lang(resources, "de"));

    velkin::QtDesktop desktop;
    velkin::blockstamp::App window(std::move(lang), desktop, resources,
                                   std::move(pattern_id_options));
    window.show();
    QApplication::exec();
    return 0;
}
