// SPDX-License-Identifier: MIT
// Developer tool, not a test: shows blockstamp's confirmation with its "Details" button and the
// list of changes it opens (5,000 changed cues), in German, and saves the whole screen after
// each appears. Run it under xvfb-run -a -s "-screen 0 1366x768x24" to see them at 1366 x 768.
//   change_list_screenshots OUTPUT_FOLDER
#include "desktop/change_list.h"
#include "desktop/qt_desktop.h"
#include "lang.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <filesystem>
#include <string>

namespace {

using velkin::ChangeKind;
namespace json = velkin::json;

// Every cue yields a "changed" record, every fourth also a type change and every seventh a created
// block, so the list mixes all three kinds. Cue 28 has three records in a row with the same label;
// 5,000 cues give 5000 + 1250 + 714 = 6964 records.
velkin::ChangeRecords sample_records()
{
    velkin::ChangeRecords records;
    for (std::size_t cue = 1; cue <= 5000; ++cue) {
        char label[32];
        std::snprintf(label, sizeof label, "%03zu  %s", cue, cue % 3 == 0 ? "Refrain" : "Strophe");
        records.push_back({cue, label, "brightness", ChangeKind::changed, json::Value(0.55),
                           json::Value(0.8)});
        if (cue % 4 == 0)
            records.push_back({cue, label, "blackout", ChangeKind::type_changed, json::Value(0),
                               json::Value(true)});
        if (cue % 7 == 0)
            records.push_back({cue, label, "secondaryParams", ChangeKind::block_created,
                               std::nullopt, json::parse(R"({"brightness":0.8,"blackout":true})")});
    }
    return records;
}

// Pending events are handled first so that a box that has just appeared is painted before the
// grab. Window id 0 stands for the whole screen, so the picture shows the box in its surroundings.
void grab_screen(const std::filesystem::path& file)
{
    QApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Checked after QApplication is built, since it takes argc by reference and removes the
    // options Qt itself understands.
    if (argc < 2)
        return 2;
    const std::filesystem::path out = argv[1];
    const velkin::blockstamp::Lang lang =
        velkin::blockstamp::load_lang(std::filesystem::path(VELKIN_SOURCE_DIR) / "resources", "de");
    const auto text = [&](std::string_view key) { return QString::fromStdString(lang.t(key)); };
    const velkin::ChangeListTexts texts = velkin::change_list_texts(text);
    const velkin::ChangeRecords records = sample_records();

    // The list, once its box is up: then the box itself with the list closed.
    QTimer::singleShot(300, [&] {
        // Runs inside the event loop of the question asked at the end of main, which is why the
        // timer is armed before that call. The locals captured by reference are still alive, as
        // main is waiting there.
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        grab_screen(out / "confirmation_de.png");
        // The caption on the button may carry a mnemonic marker that the language text lacks, so
        // "&" is removed before the two are compared.
        for (QAbstractButton* button : box->buttons())
            if (button->text().remove(QLatin1Char('&')) == text("changes_details_btn")) {
                // Armed before the click, so the list is still grabbed and closed if click() does
                // not return until the list is gone.
                QTimer::singleShot(300, [&] {
                    QWidget* list = QApplication::activeModalWidget();
                    grab_screen(out / "change_list_de.png");
                    if (list != nullptr)
                        list->close();
                    // With the list closed, the active modal widget is the confirmation again;
                    // closing it ends the question and lets main return.
                    QTimer::singleShot(100, [] {
                        if (QWidget* modal = QApplication::activeModalWidget())
                            modal->close();
                    });
                });
                button->click();
            }
    });
    velkin::QtDesktop desktop;
    // The counts in the text are written by hand and have to match sample_records(): 5000 changed
    // cues, and 5000 / 4 = 1250 type changes.
    desktop.question_with_changes(
        nullptr, text("confirm_title"),
        QString::fromStdString(lang.t("confirm_text", {{"path", "/home/technik/shows/club.json"},
                                                        {"group", 2},
                                                        {"key", "secondaryParams"},
                                                        {"fields", 2},
                                                        {"cues", 5000},
                                                        {"changed", 5000},
                                                        {"type_changes", 1250},
                                                        {"skipped", 0}})),
        text("changes_details_btn"), records, texts);
    return 0;
}
