// SPDX-License-Identifier: MIT
// Developer tool, not a test: the question of blockstamp's "Undo last apply" as the user sees it,
// the real message box over the window, for a look at its text and size. Needs a real display:
//   xvfb-run -a -s "-screen 0 1366x768x24" undo_screenshots <folder> <code>...
// In each language it loads a small show, applies one field (with a backup, then without one)
// and opens the undo's question, saving a grab of the whole screen as
// undo_<code>_backup.png and undo_<code>_no_backup.png; the question is then answered no.
#include "app.h"
#include "desktop/qt_desktop.h"
#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "userfiles/qt_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const SAMPLE_SHOW = R"({"show": {"name": "Sommerfest 2026", "patternCue": [
  {"name": "Einlass", "params": {"brightness": 0.8, "shape": "RANDOM"}},
  {"name": "Intro", "params": {"brightness": 1.0}, "secondaryParams": {"speed": 0.25}},
  {"name": "Refrain groß", "params": {}}]}})";

// The apply's questions and boxes answered at once; the undo's question is the real box.
class ShotDesktop final : public velkin::Desktop {
public:
    velkin::testing::FakeDesktop fake;
    velkin::QtDesktop real;
    bool real_question = false;

    QString open_file(QWidget* p, const QString& t, const QList<velkin::FileFilter>& f) override
    {
        return fake.open_file(p, t, f);
    }
    QString save_file(QWidget* p, const QString& t, const QString& s,
                      const QList<velkin::FileFilter>& f) override
    {
        return fake.save_file(p, t, s, f);
    }
    void error(QWidget* p, const QString& t, const QString& x) override { real.error(p, t, x); }
    void warning(QWidget* p, const QString& t, const QString& x) override { fake.warning(p, t, x); }
    void information(QWidget* p, const QString& t, const QString& x) override
    {
        fake.information(p, t, x);
    }
    bool question(QWidget* p, const QString& t, const QString& x) override
    {
        return real_question ? real.question(p, t, x) : true;
    }
    velkin::ChangedOnDiskChoice changed_on_disk(QWidget* p, const QString& t, const QString& x,
                                                const QString& r, const QString& o) override
    {
        return real.changed_on_disk(p, t, x, r, o);
    }
    void open_url(const QString&) override {}
    QDateTime now() override { return fake.now(); }
};

void grab_and_decline(const fs::path& file)
{
    QTimer::singleShot(700, [file] {
        QApplication::processEvents();
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(velkin::to_qstring(file)))
            std::cerr << "cannot write " << file << '\n';
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    if (argc < 3) {
        std::cerr << "usage: undo_screenshots <folder> <code>...\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    QTemporaryDir dir;
    const fs::path show = fs::path(dir.path().toStdString()) / "sommerfest.json";
    for (int i = 2; i < argc; ++i) {
        const std::string code = argv[i];
        for (const bool backup : {true, false}) {
            std::ofstream(show, std::ios::binary | std::ios::trunc) << SAMPLE_SHOW;
            ShotDesktop desktop;
            velkin::blockstamp::App window(
                velkin::blockstamp::load_lang(VELKIN_RUNTIME_DIR, code), desktop,
                VELKIN_RUNTIME_DIR, velkin::blockstamp::load_pattern_id_options(VELKIN_RUNTIME_DIR),
                fs::path(dir.path().toStdString()) / "settings");
            window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
            window.show();
            window.load_show_file(velkin::to_qstring(show));
            window.field_row("brightness")->enabled_box()->click();
            window.findChild<QCheckBox*>(QStringLiteral("chk_backup"))->setChecked(backup);
            window.apply();
            QApplication::processEvents();
            desktop.real_question = true;
            grab_and_decline(out / ("undo_" + code + (backup ? "_backup.png" : "_no_backup.png")));
            window.undo_last_apply();
        }
    }
    return 0;
}
