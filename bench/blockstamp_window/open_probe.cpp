// SPDX-License-Identifier: MIT
// Opens one show file once in a fresh process and says what it cost, as one compact JSON line: a
// benchmark loop cannot show these figures, because a warm process reuses memory that a real
// open has to ask the system for.
//
//   blockstamp_open_probe window FILE
//       the group settings window built and handed the file, as from the command line, until idle
//   blockstamp_open_probe read FILE
//       the floor: our reader on the file
//   blockstamp_open_probe window FILE PNG
//       also saves a picture of the window at 1366x768 once it is idle, to compare looks
//
// Both print the CPU seconds of the process (all threads) and the wall seconds of the open, and
// the growth of the memory high-water mark (VmHWM) over the resident size before it, in kB.
#include "app.h"

#include "desktop/desktop.h"
#include "lang.h"
#include "process_measure.h"
#include "showfile/show_file.h"
#include "userfiles/qt_paths.h"
#include "userfiles/resource_dir.h"

#include <QApplication>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

using velkin::bench::cpu_seconds;
using velkin::bench::status_kb;

// Every dialog a clean open could ask is a failure of the probe.
class ProbeDesktop final : public velkin::Desktop {
public:
    QString open_file(QWidget*, const QString&, const QList<velkin::FileFilter>&) override
    {
        return {};
    }
    QString save_file(QWidget*, const QString&, const QString&,
                      const QList<velkin::FileFilter>&) override
    {
        return {};
    }
    void error(QWidget*, const QString&, const QString& text) override
    {
        qFatal("unexpected error box: %s", qPrintable(text));
    }
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    velkin::ChangedOnDiskChoice changed_on_disk(QWidget*, const QString&, const QString& text,
                                                const QString&, const QString&) override
    {
        qFatal("unexpected question: %s", qPrintable(text));
    }
    void open_url(const QString&) override {}
    QDateTime now() override { return QDateTime::currentDateTime(); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 ||
        (std::string_view(argv[1]) != "window" && std::string_view(argv[1]) != "read")) {
        std::fputs("usage: blockstamp_open_probe window|read FILE [PNG]\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string_view mode = argv[1];
    const std::filesystem::path file = argv[2];
    const std::filesystem::path resources(VELKIN_RUNTIME_DIR);

    const long long rss_before = status_kb("VmRSS");
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::size_t size = 0;
    std::unique_ptr<ProbeDesktop> desktop;
    std::unique_ptr<velkin::blockstamp::App> app;
    if (mode == "read") {
        const velkin::json::Value document = velkin::read_json(file);
        size = document.is_object() ? document.as_object().size() : 0;
    } else {
        desktop = std::make_unique<ProbeDesktop>();
        app = std::make_unique<velkin::blockstamp::App>(
            velkin::blockstamp::load_lang(resources, "en"), *desktop, resources,
            velkin::blockstamp::load_pattern_id_options(resources));
        app->show();
        app->load_show_file(velkin::to_qstring(file));
        QApplication::processEvents();
        app->repaint();
    }
    const double cpu = cpu_seconds() - cpu_before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const long long peak_growth = status_kb("VmHWM") - rss_before;
    if (app) {
        // Checked after the figures: the whole text is built only here.
        size = static_cast<std::size_t>(app->preview_text().size());
        if (argc == 4) {
            app->resize(1366, 768);
            QApplication::processEvents();
            app->grab().save(QString::fromLocal8Bit(argv[3]));
        }
    }
    std::printf("{\"mode\":\"%s\",\"file_bytes\":%lld,\"cpu_s\":%.3f,\"wall_s\":%.3f,"
                "\"peak_growth_kb\":%lld,\"peak_over_file\":%.2f,\"check\":%zu}\n",
                argv[1], static_cast<long long>(std::filesystem::file_size(file)), cpu, wall,
                peak_growth,
                static_cast<double>(peak_growth) * 1024.0 /
                    static_cast<double>(std::filesystem::file_size(file)),
                size);
    return 0;
}
