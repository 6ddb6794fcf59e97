// SPDX-License-Identifier: MIT
// Developer tool, not a test: grabs the three windows with a small show loaded, in the languages
// asked for, as PNG files for a look at the layout; and names every caption that got less room
// than it asks for (a clipped text). For blockstamp it also grabs the progress dialog of a load
// and of an apply during which the window was closed.
//   window_screenshots [--size WIDTHxHEIGHT] [--points N] [--cues LIST] [--cue-name PATTERN]
//                      <output folder> <code>...
// With --size, each window is resized to that size first (a laptop screen less its panels, say);
// a window never gets smaller than its minimum. --points sets the application font's size, as a
// desktop's font setting does (9 offscreen, often 10 or 11 on a desktop). --cues and --cue-name
// are typed into each window's Cues row.
// Run it under the scale to look at, for example:
//   QT_SCALE_FACTOR=2 QT_QPA_PLATFORM="offscreen:configfile=big.json" window_screenshots out de fr
// with big.json = {"screens": [{"name": "big", "width": 3840, "height": 2400,
//                               "logicalDpi": 96, "logicalBaseDpi": 96}]}
#include "app.h"
#include "fake_desktop.h"
#include "field_row.h"
#include "fields.h"
#include "lang.h"
#include "slotshuffle_window.h"
#include "timewright_window.h"
#include "userfiles/qt_paths.h"
#include "userfiles/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressDialog>
#include <QSize>
#include <QStringList>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const char* const SAMPLE_SHOW = R"({"show": {"name": "Sommerfest 2026", "ID": "SF-26",
  "description": "Hauptbühne, Abendblock", "patternCue": [
  {"name": "Einlass", "duration": -1, "transition": {"type": "NONE", "duration": 0},
   "params": {"brightness": 0.8, "shape": "RANDOM"}},
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2},
   "params": {"brightness": 1.0}, "secondaryParams": {"speed": 0.25}},
  {"name": "Refrain groß", "duration": 60, "transition": {"type": "FADE", "duration": 4}},
  {"name": "Finale", "duration": 120, "transition": {"duration": 1}}
]}})";

// Captions squeezed below what they ask for, and group box titles wider than their box.
void report_clipping(const QWidget& window, const std::string& what)
{
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        const auto* label = qobject_cast<const QLabel*>(widget);
        const bool caption = (label != nullptr && !label->wordWrap()) ||
                             qobject_cast<const QAbstractButton*>(widget) != nullptr ||
                             qobject_cast<const QComboBox*>(widget) != nullptr;
        // A fixed width (the "…" button) is narrower than a button asks for: there, the text
        // itself must fit.
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        const int wanted = widget->minimumWidth() == widget->maximumWidth() && button != nullptr
                               ? widget->fontMetrics().horizontalAdvance(button->text()) + 8
                               : widget->sizeHint().width();
        if (caption && (widget->width() < wanted ||
                        widget->height() < widget->minimumSizeHint().height()))
            std::cout << "  CLIPPED " << what << ": " << widget->objectName().toStdString() << " "
                      << widget->width() << "x" << widget->height() << " < "
                      << widget->sizeHint().width() << "x" << widget->sizeHint().height() << "\n";
        if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
            const int title = frame->fontMetrics().horizontalAdvance(frame->title());
            if (title + 16 > frame->width())
                std::cout << "  CLIPPED " << what << ": title of "
                          << frame->objectName().toStdString() << "\n";
        }
    }
}

void grab(QWidget& window, const QSize& size, const fs::path& file, const std::string& what)
{
    window.show();
    if (size.isValid())
        window.resize(size);
    QApplication::processEvents();
    const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
    if (!window.grab().save(velkin::to_qstring(file)))
        std::cerr << "cannot write " << file << "\n";
    else
        std::cout << file.string() << " " << window.width() << "x" << window.height() << " (x"
                  << window.devicePixelRatio() << "; minimum " << minimum.width() << "x"
                  << minimum.height() << ", natural " << window.sizeHint().width() << "x"
                  << window.sizeHint().height() << ")\n";
    report_clipping(window, what);
}

// The progress dialog of a step of the window's next action, grabbed while the step is held;
// with `close`, after the user closed the window during the step.
class BusyDialogGrab {
public:
    BusyDialogGrab(velkin::BusyWork& busy, const fs::path& file, bool close, QWidget& window)
    {
        busy.dialog_delay = std::chrono::milliseconds(0);
        busy.before_step = [this](const QString&) {
            while (!done_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        QTimer::singleShot(0, &window, [this, &busy, file, close, &window] {
            if (close)
                window.close();
            for (int waited = 0; waited < 2000 && (busy.dialog() == nullptr ||
                                                  !busy.dialog()->isVisible());
                 waited += 10) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            QApplication::processEvents();
            if (busy.dialog() == nullptr)
                std::cerr << "no progress dialog for " << file << "\n";
            else if (!busy.dialog()->grab().save(velkin::to_qstring(file)))
                std::cerr << "cannot write " << file << "\n";
            else
                std::cout << file.string() << " " << busy.dialog()->width() << "x"
                          << busy.dialog()->height() << "\n";
            done_ = true;
        });
        busy_ = &busy;
    }
    ~BusyDialogGrab() { busy_->before_step = nullptr; }

private:
    velkin::BusyWork* busy_ = nullptr;
    std::atomic<bool> done_{false};
};
// Types the selection into the window's Cues row.
void select_cues(QWidget& window, const QString& cues, const QString& cue_name)
{
    if (auto* entry = window.findChild<QLineEdit*>(QStringLiteral("entry_cues")))
        entry->setText(cues);
    if (auto* entry = window.findChild<QLineEdit*>(QStringLiteral("entry_cue_name")))
        entry->setText(cue_name);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
    QSize size;
    QString cues;
    QString cue_name;
    int first = 1;
    bool usage_error = false;
    while (first + 1 < argc && argv[first][0] == '-') {
        const std::string option = argv[first];
        const QString value = QString::fromLocal8Bit(argv[first + 1]);
        if (option == "--size") {
            const QStringList parts = value.split(QLatin1Char('x'));
            size = parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
            usage_error = usage_error || !size.isValid();
        } else if (option == "--cues") {
            cues = value;
        } else if (option == "--cue-name") {
            cue_name = value;
        } else if (option == "--points" && value.toInt() > 0) {
            QFont font = QApplication::font();
            font.setPointSize(value.toInt());
            QApplication::setFont(font);
        } else {
            usage_error = true;
        }
        first += 2;
    }
    if (usage_error || argc < first + 2) {
        std::cerr << "usage: window_screenshots [--size WIDTHxHEIGHT] [--points N] [--cues LIST] "
                     "[--cue-name PATTERN] <output folder> <code>...\n";
        return 2;
    }
    const fs::path out = argv[first];
    fs::create_directories(out);
    const fs::path resources = fs::path(VELKIN_SOURCE_DIR) / "resources";

    QTemporaryDir temp;
    const fs::path settings = velkin::to_path(temp.path());
    const fs::path show_path = settings / "Sommerfest 2026.json";
    std::ofstream(show_path, std::ios::binary) << SAMPLE_SHOW;
    const QString show = velkin::to_qstring(show_path);
    const std::string scale =
        qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toStdString();

    const std::string size_text =
        size.isValid()
            ? "_" + std::to_string(size.width()) + "x" + std::to_string(size.height())
            : std::string();
    for (int i = first + 1; i < argc; ++i) {
        const std::string code = argv[i];
        std::ofstream(settings / "config.cfg", std::ios::binary) << "language=" << code << "\n";
        const std::string suffix = "_" + code + size_text + "_x" + scale + ".png";
        velkin::testing::FakeDesktop desktop;
        {
            velkin::blockstamp::App window(
                velkin::blockstamp::load_lang(resources, velkin::read_config_lang(settings)),
                desktop, resources, velkin::blockstamp::load_pattern_id_options(resources),
                settings);
            window.load_show_file(show);
            for (const char* key : {"brightness", "shape", "audioReactivity"})
                if (velkin::blockstamp::FieldRow* row = window.field_row(key))
                    row->set_enabled(true);
            window.refresh_preview();
            select_cues(window, cues, cue_name);
            grab(window, size, out / ("blockstamp" + suffix), "blockstamp " + code);
            {
                const BusyDialogGrab busy(window.busy_work(), out / ("blockstamp_loading" + suffix),
                                          false, window);
                window.load_show_file(show);
            }
            {
                desktop.question_answers.push_back(true);
                const BusyDialogGrab busy(window.busy_work(), out / ("blockstamp_closing" + suffix),
                                          true, window);
                window.apply();
            }
        }
        {
            velkin::timewright::VelkinDurationTransitionTool window(desktop, resources, settings);
            window.open_source(show);
            select_cues(window, cues, cue_name);
            grab(window, size, out / ("timewright" + suffix), "timewright " + code);
        }
        {
            velkin::slotshuffle::VelkinGroupRemapGUI window(desktop, resources, settings);
            window.open_source(show);
            select_cues(window, cues, cue_name);
            grab(window, size, out / ("slotshuffle" + suffix), "slotshuffle " + code);
        }
    }
    return 0;
}
