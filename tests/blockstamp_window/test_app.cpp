// SPDX-License-Identifier: MIT
#include "app.h"
#include "cues/change_record.h"

#include "busy_probe.h"
#include "desktop/preview_pane.h"
#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "preview.h"
#include "read_pieces.h"
#include "showfile/show_file.h"
#include "temp_dir.h"
#include "userfiles/qt_paths.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QAccessible>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velkin::blockstamp {
namespace {

using testing::DesktopCall;
using testing::FakeDesktop;
using testing::TempDir;
using testing::read_bytes;
using testing::write_bytes;

// A caption as the user reads it: the mnemonic marker gone, a doubled '&' shown once.
QString shown(const QString& caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption.at(i);
    }
    return out;
}

// Small language files of the test's own, so the checks do not hang on the shipped texts.
constexpr std::string_view EN_JSON = R"json({
  "app_title": "Group Tool",
  "language": "Language:",
  "file_frame": "Show file",
  "load_show_btn": "Load show",
  "settings_frame": "Settings",
  "target_group": "Target group:",
  "make_backup": "Make backup",
  "create_missing_group": "Create missing group",
  "fields_frame": "Fields",
  "enabled_col": "On",
  "key_col": "Key",
  "type_col": "Type",
  "value_col": "Value",
  "select_none": "Select none",
  "apply_btn": "Apply",
  "apply_btn_selection": "Apply to {selected}",
  "apply_btn_selection_one": "Apply to one ({selected})",
  "preview_frame": "Preview",
  "log_frame": "Log",
  "footer_author_duration": "Footer",
  "help_link_label": "Help",
  "help_link_url": "https://example.org/help/en",
  "no_file_loaded": "No file loaded",
  "load_show_title": "Open show",
  "json_files": "JSON files",
  "all_files": "All files",
  "error": "Error",
  "no_cues_found": "No cues found.",
  "file_loaded": "{path} | {cuepath} | {n} cues",
  "log_loaded_show": "Loaded {path} ({n} cues)",
  "failed_load": "Could not load the file.",
  "preview_no_show": "No show loaded.",
  "preview_header": "Group {group} ({key}): {total} cues, {present} with block, {missing} without",
  "preview_selected_fields": "Selected fields:",
  "preview_no_fields": "No fields selected.",
  "preview_group_missing": "(no block)",
  "range_error": "{key} out of range",
  "invalid_value_error": "Invalid value: {error}",
  "no_fields_selected": "Nothing to apply.",
  "confirm_title": "Confirm",
  "confirm_text": "{path}: group {group} ({key}), {fields} fields, {cues} cues, {changed} change, {type_changes} type changes, {skipped} skipped?",
  "log_backup_created": "Backup {path}",
  "save_failed": "Save failed: {error}",
  "log_saved": "Saved {path}: {changed} changed, {skipped} skipped",
  "done_title": "Done",
  "done_text": "{changed} changed, {skipped} skipped",
  "changes_title_apply": "Changes: {show} at {time}",
  "changes_none": "Nothing changes.",
  "cue_selection_label": "Cues:",
  "cue_selection_tooltip": "Numbers like 1-40, 55, 60-",
  "cue_name_label": "Name:",
  "cue_name_tooltip": "Names like Chorus*",
  "preview_header_selection": "Group {group} ({key}): {selected} of {total} cues selected, {present} with block, {missing} without",
  "preview_selection_invalid": "Bad cue selection: {error}",
  "cue_selection_error_reversed": "'{entry}' at {position} runs backwards",
  "selection_invalid": "Invalid selection: {error}",
  "selection_no_cue": "No cue in {selection}",
  "confirm_text_selection": "{path}: group {group} ({key}), {fields} fields, {selected} of {cues} cues ({selection}), {changed} change, {type_changes} type changes, {skipped} skipped?",
  "log_saved_selection": "Saved {path} ({selection}, {selected} of {cues}): {changed} changed, {skipped} skipped",
  "busy_reading": "Reading",
  "busy_backup": "Backing up",
  "busy_writing": "Writing",
  "busy_closing": "closing when the show is saved"
})json";

constexpr std::string_view DE_JSON = R"json({
  "app_title": "Gruppenwerkzeug",
  "language": "Sprache:",
  "file_frame": "Showdatei",
  "load_show_btn": "Show laden",
  "settings_frame": "Einstellungen",
  "target_group": "Zielgruppe:",
  "make_backup": "Sicherung anlegen",
  "create_missing_group": "Fehlende Gruppe anlegen",
  "fields_frame": "Felder",
  "enabled_col": "An",
  "key_col": "Schlüssel",
  "type_col": "Typ",
  "value_col": "Wert",
  "select_none": "Keine",
  "apply_btn": "Anwenden",
  "apply_btn_selection": "Auf {selected} anwenden",
  "apply_btn_selection_one": "Auf einen ({selected}) anwenden",
  "preview_frame": "Vorschau",
  "log_frame": "Protokoll",
  "footer_author_duration": "Fußzeile",
  "help_link_label": "Hilfe",
  "help_link_url": "https://example.org/hilfe",
  "no_file_loaded": "Keine Datei geladen",
  "file_loaded": "{path} – {cuepath} – {n} Cues",
  "preview_no_show": "Keine Show geladen.",
  "preview_header": "Gruppe {group} ({key}): {total} Cues, {present} mit Block, {missing} ohne",
  "preview_no_fields": "Keine Felder gewählt.",
  "preview_group_missing": "(kein Block)",
  "lang_no_file": "keine Sprachdatei"
})json";

// Three cues: one with a group 1 block, one with only a group 2 block, one whose group 1 is null.
constexpr std::string_view SHOW_JSON =
    R"({"show":{"name":"Test","patternCue":[)"
    R"({"name":"Intro","params":{"brightness":0.5,"patternId":"Beam"}},)"
    R"({"secondaryParams":{"speed":1}},)"
    R"({"title":"Outro","params":null}]}})";

constexpr std::string_view SHOW_PREVIEW_CUES =
    "001  Intro\n"
    "{\n"
    "  \"brightness\": 0.5,\n"
    "  \"patternId\": \"Beam\"\n"
    "}\n\n"
    "002  <cue>\n"
    "(no block)\n\n"
    "003  Outro\n"
    "(no block)\n\n";

constexpr std::string_view HEADER_GROUP_1 =
    "Group 1 (params): 3 cues, 1 with block, 2 without\n\n";

class AppTest : public ::testing::Test {
protected:
    AppTest()
    {
        std::filesystem::create_directories(dir.path() / "lang");
        write_bytes(dir.path() / "lang" / "en.json", EN_JSON);
        write_bytes(dir.path() / "lang" / "de.json", DE_JSON);
        show_path = dir.file("club show.json");
        write_bytes(show_path, SHOW_JSON);
        app = std::make_unique<App>(load_lang(dir.path(), "en"), desktop, dir.path(),
                                    std::vector<std::string>{"Still", "Beam"});
        app->show();
    }

    template <typename W> W* widget(const char* name) const
    {
        W* found = app->findChild<W*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString preview() const { return app->preview_text(); }
    QString log_text() const { return widget<QPlainTextEdit>("txt_log")->toPlainText(); }
    QString file_line() const { return widget<QLabel>("lbl_file_info")->text(); }
    QString q(const std::filesystem::path& path) const { return to_qstring(path); }

    void load(const std::filesystem::path& path)
    {
        desktop.open_answers.push_back(q(path));
        app->load_show();
    }

    // What the preview must read after any change: the whole text built afresh, over the cues
    // the Cues row selects.
    QString expected_preview() const
    {
        const LoadedShow* show = app->loaded_show();
        if (show == nullptr)
            return QString::fromStdString(preview_no_show_text(app->lang()));
        std::vector<RowState> rows;
        for (const FieldRow* row : app->field_rows())
            rows.push_back(row->state());
        const ParsedCueSelection& selection = app->cue_selection();
        if (!selection.ok())
            return QString::fromStdString(
                preview_invalid_selection_head_text(*selection.error, rows, app->lang()));
        return QString::fromStdString(
            preview_head_text(*show->cues, app->target_group(), rows, app->lang(),
                              selection.selection) +
            preview_cues_text(*show->cues, app->target_group(), app->lang(), selection.selection));
    }

    void select_cues(const char* numbers, const char* pattern = "") const
    {
        widget<QLineEdit>("entry_cues")->setText(QString::fromUtf8(numbers));
        widget<QLineEdit>("entry_cue_name")->setText(QString::fromUtf8(pattern));
    }

    void enable(std::string_view key) const
    {
        QTest::mouseClick(app->field_row(key)->enabled_box(), Qt::LeftButton);
    }

    TempDir dir;
    FakeDesktop desktop;
    std::filesystem::path show_path;
    std::unique_ptr<App> app;
};

TEST_F(AppTest, StartsWithNothingLoadedAndAnEmptyPreview)
{
    EXPECT_EQ(app->windowTitle(), "Group Tool");
    EXPECT_EQ(file_line(), "No file loaded");
    EXPECT_FALSE(widget<QPushButton>("btn_apply")->isEnabled());
    EXPECT_TRUE(preview().isEmpty());
    EXPECT_TRUE(log_text().isEmpty());
    EXPECT_EQ(widget<QComboBox>("cmb_lang")->currentText(), "en");
    EXPECT_EQ(app->target_group(), 1);
    EXPECT_TRUE(widget<QCheckBox>("chk_backup")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("chk_create_missing")->isChecked());
    EXPECT_GE(app->minimumWidth(), 980);
    EXPECT_GE(app->minimumHeight(), 680);
    EXPECT_GE(app->width(), 980);
    EXPECT_GE(app->height(), 680);
    EXPECT_FALSE(app->show_loaded());

    ASSERT_EQ(app->field_rows().size(), COMMON_FIELDS.size());
    for (std::size_t i = 0; i < COMMON_FIELDS.size(); ++i)
        EXPECT_EQ(app->field_rows()[i]->key(), COMMON_FIELDS[i].key);

    // The first change with no show fills the preview with the no-show text only.
    enable("brightness");
    EXPECT_EQ(preview(), "No show loaded.");
}

TEST_F(AppTest, PreviewPaneIsAFixedPitchUnwrappedTextArea)
{
    auto* pane = widget<PreviewPane>("txt_preview");
    auto* editor = widget<QPlainTextEdit>("txt_preview_edit");
    // The editor that takes over when the user types keeps the pane's look.
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(editor->isReadOnly());
    for (const QAbstractScrollArea* area : {static_cast<const QAbstractScrollArea*>(pane),
                                            static_cast<const QAbstractScrollArea*>(editor)}) {
        SCOPED_TRACE(area->objectName().toStdString());
        EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Whatever face stands in for Courier New, every character takes the same width.
        const QFontMetrics metrics(area->font());
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
        EXPECT_EQ(area->font().pointSize(), 10);
        EXPECT_EQ(area->sizeHint(), pane->sizeHint());
    }
    // Unwrapped: a long line widens the scrolled range instead of breaking.
    app->field_row("paletteId")->set_enabled(true);
    app->field_row("paletteId")->entry()->setText(QString(300, QLatin1Char('x')));
    app->refresh_preview();
    EXPECT_EQ(pane->line(0), "No show loaded.");
    load(show_path);
    EXPECT_GT(pane->horizontalScrollBar()->maximum(), QFontMetrics(pane->font()).horizontalAdvance(QString(250, QLatin1Char('x'))) - pane->viewport()->width());
    auto* log = widget<QPlainTextEdit>("txt_log");
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log->wordWrapMode(), QTextOption::WordWrap);
}

TEST_F(AppTest, LoadShowsFileLinePreviewAndLog)
{
    load(show_path);

    const std::vector<DesktopCall> opened = desktop.of_kind("open_file");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "Open show");
    ASSERT_EQ(opened[0].filters.size(), 2);
    EXPECT_EQ(opened[0].filters[0].name, "JSON files");
    EXPECT_EQ(opened[0].filters[0].pattern, "*.json");
    EXPECT_EQ(opened[0].filters[1].name, "All files");
    EXPECT_EQ(opened[0].filters[1].pattern, "*.*");

    EXPECT_TRUE(app->show_loaded());
    EXPECT_EQ(file_line(), "club show.json | show.patternCue | 3 cues");
    EXPECT_TRUE(widget<QPushButton>("btn_apply")->isEnabled());
    EXPECT_EQ(preview(), QString::fromUtf8(std::string(HEADER_GROUP_1) + "No fields selected.\n\n" +
                                           std::string(SHOW_PREVIEW_CUES)));
    EXPECT_EQ(log_text(), "[15:09:26] Loaded " + q(show_path) + " (3 cues)\n");
    EXPECT_TRUE(desktop.of_kind("error").empty());
}

TEST_F(AppTest, TextsShowAsTheyStandNotAsMarkupOrShortcuts)
{
    const std::filesystem::path odd = dir.file("<b>Rock & Roll<i>.json");
    write_bytes(odd, SHOW_JSON);
    load(odd);
    auto* file_label = widget<QLabel>("lbl_file_info");
    EXPECT_EQ(file_label->textFormat(), Qt::PlainText);
    EXPECT_EQ(file_label->text(), "<b>Rock & Roll<i>.json | show.patternCue | 3 cues");
    EXPECT_EQ(widget<QLabel>("lbl_footer")->textFormat(), Qt::PlainText);

    // A single '&' in a caption would otherwise vanish as a shortcut mark.
    std::string en(EN_JSON);
    en.replace(en.find("\"Apply\""), 7, "\"Check & apply\"");
    write_bytes(dir.path() / "lang" / "en.json", en);
    widget<QComboBox>("cmb_lang")->setCurrentIndex(1);
    app->language_changed();
    const QString apply_caption = widget<QPushButton>("btn_apply")->text();
    EXPECT_EQ(shown(apply_caption), "Check & apply");
    EXPECT_TRUE(apply_caption.contains(QStringLiteral("&&")));
}

TEST_F(AppTest, EnabledFieldsAreListedInCatalogueOrder)
{
    load(show_path);
    enable("shape");
    enable("brightness");
    EXPECT_EQ(preview(), QString::fromUtf8(std::string(HEADER_GROUP_1) +
                                           "Selected fields:\n"
                                           "- brightness (float) = 1.0\n"
                                           "- shape (string) = 'RANDOM'\n"
                                           "\n\n" +
                                           std::string(SHOW_PREVIEW_CUES)));
}

TEST_F(AppTest, CancelledOpenDialogChangesNothing)
{
    app->load_show();
    EXPECT_EQ(desktop.of_kind("open_file").size(), 1u);
    EXPECT_FALSE(app->show_loaded());
    EXPECT_EQ(file_line(), "No file loaded");
    EXPECT_TRUE(preview().isEmpty());
    EXPECT_TRUE(desktop.of_kind("error").empty());
}

TEST_F(AppTest, FileWithoutCuesKeepsThePreviousShow)
{
    load(show_path);
    const QString preview_before = preview();
    const std::filesystem::path no_cues = dir.file("no cues.json");
    write_bytes(no_cues, R"({"show":{"patternCue":[]},"list":[1,2]})");

    load(no_cues);

    const std::vector<DesktopCall> errors = desktop.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Error");
    EXPECT_EQ(errors[0].text, "No cues found.");
    ASSERT_TRUE(app->show_loaded());
    EXPECT_EQ(app->loaded_show()->path, show_path);
    EXPECT_EQ(file_line(), "club show.json | show.patternCue | 3 cues");
    EXPECT_EQ(preview(), preview_before);
    EXPECT_EQ(log_text().count('\n'), 1);
}

TEST_F(AppTest, FailedLoadShowsTheDescriptionAndTracesIt)
{
    struct Case {
        const char* name;
        std::string_view bytes;  // nothing is written for the missing file
        bool write;
    };
    const Case cases[] = {
        {"broken.json", R"({"show": {"patternCue": [)", true},
        {"bom.json", "\xEF\xBB\xBF{\"cues\":[{\"params\":{}}]}", true},
        {"missing.json", "", false},
    };
    load(show_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.calls.clear();
        const std::filesystem::path path = dir.file(c.name);
        if (c.write)
            write_bytes(path, c.bytes);
        std::string description;
        try {
            read_json(path);
        } catch (const std::exception& failure) {
            description = failure.what();
        }
        ASSERT_FALSE(description.empty());

        ::testing::internal::CaptureStderr();
        load(path);
        const std::string trace = ::testing::internal::GetCapturedStderr();

        const std::vector<DesktopCall> errors = desktop.of_kind("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].title, "Error");
        EXPECT_EQ(errors[0].text, "Could not load the file.\n\n" + QString::fromStdString(description));
        EXPECT_NE(trace.find(description), std::string::npos) << trace;
        EXPECT_EQ(app->loaded_show()->path, show_path);
        EXPECT_EQ(file_line(), "club show.json | show.patternCue | 3 cues");
        EXPECT_EQ(log_text().count('\n'), 1);
    }
}

TEST_F(AppTest, GroupChoiceShowsThatGroupOfEveryCue)
{
    load(show_path);
    widget<QRadioButton>("rb_group_2")->click();
    EXPECT_EQ(app->target_group(), 2);
    EXPECT_EQ(preview(), "Group 2 (secondaryParams): 3 cues, 1 with block, 2 without\n\n"
                         "No fields selected.\n\n"
                         "001  Intro\n(no block)\n\n"
                         "002  <cue>\n{\n  \"speed\": 1\n}\n\n"
                         "003  Outro\n(no block)\n\n");
}

TEST_F(AppTest, SelectNoneClearsEveryRowAndRefreshesOnce)
{
    load(show_path);
    enable("brightness");
    enable("allowFog");
    enable("paletteId");
    widget<QPushButton>("btn_select_none")->click();
    for (const FieldRow* row : app->field_rows())
        EXPECT_FALSE(row->state().enabled) << row->key();
    EXPECT_EQ(preview(), QString::fromUtf8(std::string(HEADER_GROUP_1) + "No fields selected.\n\n" +
                                           std::string(SHOW_PREVIEW_CUES)));
}

TEST_F(AppTest, ApplyWithoutShowSaysNoFileLoaded)
{
    enable("brightness");
    app->apply();
    const std::vector<DesktopCall> errors = desktop.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Error");
    EXPECT_EQ(errors[0].text, "No file loaded");
    EXPECT_TRUE(desktop.of_kind("question").empty());
}

TEST_F(AppTest, ConfirmedApplyWritesBacksUpLogsAndRefreshes)
{
    load(show_path);
    enable("brightness");  // untouched slider: 1.00
    desktop.question_answers.push_back(true);
    widget<QPushButton>("btn_apply")->click();

    const std::vector<DesktopCall> questions = desktop.of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Confirm");
    EXPECT_EQ(questions[0].text, q(show_path) + ": group 1 (params), 1 fields, 3 cues, 1 change, "
                                                "0 type changes, 2 skipped?");

    EXPECT_EQ(read_bytes(show_path),
              R"({"show":{"name":"Test","patternCue":[)"
              R"({"name":"Intro","params":{"brightness":1.0,"patternId":"Beam"}},)"
              R"({"secondaryParams":{"speed":1}},)"
              R"({"title":"Outro","params":null}]}})");
    const std::filesystem::path backup = show_path.string() + ".bak.20260314-150926";
    EXPECT_EQ(read_bytes(backup), SHOW_JSON);

    EXPECT_EQ(log_text(), "[15:09:26] Loaded " + q(show_path) + " (3 cues)\n"
                          "[15:09:26] Backup " + q(backup) + "\n"
                          "[15:09:26] Saved " + q(show_path) + ": 1 changed, 2 skipped\n");
    const std::vector<DesktopCall> done = desktop.of_kind("information");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].title, "Done");
    EXPECT_EQ(done[0].text, "1 changed, 2 skipped");
    EXPECT_TRUE(preview().contains("  \"brightness\": 1.0,\n"));
    EXPECT_EQ(preview(), expected_preview());
}

TEST_F(AppTest, TheConfirmationTheDoneBoxAndTheMenuOfferTheApplysChanges)
{
    load(show_path);
    QAction* menu_entry = app->findChild<QAction*>(QStringLiteral("act_show_changes"));
    ASSERT_NE(menu_entry, nullptr);
    EXPECT_FALSE(menu_entry->isEnabled());
    enable("brightness");  // untouched slider: 1.00
    desktop.question_answers.push_back(false);
    widget<QPushButton>("btn_apply")->click();
    EXPECT_FALSE(menu_entry->isEnabled());  // declined: nothing saved to show

    desktop.calls.clear();
    desktop.question_answers.push_back(true);
    widget<QPushButton>("btn_apply")->click();
    const std::vector<DesktopCall> questions = desktop.of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    ASSERT_TRUE(questions[0].changes.has_value());
    ASSERT_EQ(questions[0].changes->size(), 1u);
    EXPECT_EQ(velkin::change_tsv_line(questions[0].changes->front()),
              "1\t001  Intro\tparams.brightness\tchanged\t0.5\t1.0");
    EXPECT_EQ(questions[0].details, "changes_details_btn");
    const std::vector<DesktopCall> done = desktop.of_kind("information");
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0].changes.has_value());
    EXPECT_EQ(done[0].details, "show_changes_btn");
    EXPECT_EQ(velkin::change_tsv_line(done[0].changes->front()),
              velkin::change_tsv_line(questions[0].changes->front()));

    ASSERT_TRUE(menu_entry->isEnabled());
    menu_entry->trigger();
    const std::vector<DesktopCall> lists = desktop.of_kind("show_changes");
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_TRUE(lists[0].changes.has_value());
    EXPECT_EQ(lists[0].changes->size(), 1u);
    // The list names the show and the time of the apply's save.
    EXPECT_EQ(lists[0].title, "Changes: club show.json at 15:09:26");

    // An apply that changes nothing is listed as such, not as an empty table.
    desktop.calls.clear();
    desktop.question_answers.push_back(true);
    widget<QPushButton>("btn_apply")->click();
    ASSERT_TRUE(menu_entry->isEnabled());
    menu_entry->trigger();
    EXPECT_TRUE(desktop.of_kind("show_changes").empty());
    const std::vector<DesktopCall> said = desktop.of_kind("information");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().title, "Changes: club show.json at 15:09:26");
    EXPECT_EQ(said.back().text, "Nothing changes.");

    // Another show loaded: the list of the last apply is not of it.
    const std::filesystem::path other = dir.file("other.json");
    write_bytes(other, SHOW_JSON);
    load(other);
    EXPECT_FALSE(menu_entry->isEnabled());
    desktop.calls.clear();
    menu_entry->trigger();
    EXPECT_TRUE(desktop.calls.empty());
}

// A desktop that runs `during_question` inside the first question, as a second action reaching
// the window while the confirmation is open would.
class QuestionHookDesktop final : public Desktop {
public:
    explicit QuestionHookDesktop(FakeDesktop& inner) : inner_(inner) {}
    std::function<void()> during_question;

    QString open_file(QWidget* p, const QString& t, const QList<FileFilter>& f) override
    {
        return inner_.open_file(p, t, f);
    }
    QString save_file(QWidget* p, const QString& t, const QString& s,
                      const QList<FileFilter>& f) override
    {
        return inner_.save_file(p, t, s, f);
    }
    void error(QWidget* p, const QString& t, const QString& x) override { inner_.error(p, t, x); }
    void warning(QWidget* p, const QString& t, const QString& x) override { inner_.warning(p, t, x); }
    void information(QWidget* p, const QString& t, const QString& x) override
    {
        inner_.information(p, t, x);
    }
    bool question(QWidget* p, const QString& t, const QString& x) override
    {
        const bool answer = inner_.question(p, t, x);
        if (const std::function<void()> run = std::exchange(during_question, nullptr))
            run();
        return answer;
    }
    ChangedOnDiskChoice changed_on_disk(QWidget* p, const QString& t, const QString& x,
                                        const QString& r, const QString& o) override
    {
        return inner_.changed_on_disk(p, t, x, r, o);
    }
    void open_url(const QString& url) override { inner_.open_url(url); }
    QDateTime now() override { return inner_.now(); }

private:
    FakeDesktop& inner_;
};

TEST_F(AppTest, NoSecondApplyStartsWhileTheFirstAsks)
{
    QuestionHookDesktop hooked(desktop);
    App window(load_lang(dir.path(), "en"), hooked, dir.path(),
               std::vector<std::string>{"Still", "Beam"});
    window.show();
    hooked.during_question = [&window] { window.apply(); };
    window.load_show_file(q(show_path));
    QTest::mouseClick(window.field_row("brightness")->enabled_box(), Qt::LeftButton);
    desktop.question_answers = {true, true};
    window.apply();

    EXPECT_EQ(desktop.of_kind("question").size(), 1u);
    ASSERT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_EQ(desktop.of_kind("information")[0].text, "1 changed, 2 skipped");
    EXPECT_EQ(read_bytes(show_path),
              R"({"show":{"name":"Test","patternCue":[)"
              R"({"name":"Intro","params":{"brightness":1.0,"patternId":"Beam"}},)"
              R"({"secondaryParams":{"speed":1}},)"
              R"({"title":"Outro","params":null}]}})");
    // Once it is over, the next apply asks again.
    desktop.question_answers = {false};
    window.apply();
    EXPECT_EQ(desktop.of_kind("question").size(), 2u);
}

TEST_F(AppTest, DeclinedApplyLeavesFileDocumentAndLogAlone)
{
    load(show_path);
    enable("brightness");
    const QString preview_before = preview();
    desktop.question_answers.push_back(false);
    app->apply();

    EXPECT_EQ(desktop.of_kind("question").size(), 1u);
    EXPECT_EQ(read_bytes(show_path), SHOW_JSON);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.path().filename() != "recent.json";  // the load's entry in the list
    EXPECT_EQ(files, 2u);  // the show and the lang folder: no backup
    EXPECT_EQ(log_text().count('\n'), 1);
    EXPECT_TRUE(desktop.of_kind("information").empty());
    EXPECT_EQ(preview(), preview_before);
    EXPECT_EQ(preview(), expected_preview());
}

TEST_F(AppTest, ApplyWithoutBackupWritesOnlyTheShow)
{
    load(show_path);
    enable("brightness");
    widget<QCheckBox>("chk_backup")->click();
    desktop.question_answers.push_back(true);
    app->apply();
    EXPECT_FALSE(std::filesystem::exists(show_path.string() + ".bak.20260314-150926"));
    EXPECT_NE(read_bytes(show_path).find(R"("brightness":1.0)"), std::string::npos);
    EXPECT_EQ(log_text().count('\n'), 2);
}

TEST_F(AppTest, ReloadingAShowChangedOnDiskKeepsRowsGroupAndOptions)
{
    load(show_path);
    enable("brightness");
    widget<QSlider>("brightness_slider")->setValue(8000);
    widget<QRadioButton>("rb_group_2")->click();
    widget<QCheckBox>("chk_create_missing")->click();
    // Another program saves the show meanwhile.
    const std::string theirs =
        R"({"show":{"name":"Test","patternCue":[{"name":"Neu","secondaryParams":{"speed":3}}]}})";
    write_bytes(show_path, theirs);

    // The question about the change comes first; the user declines the confirmation that
    // follows, which then counts the reloaded show.
    desktop.question_answers.push_back(false);
    desktop.changed_on_disk_answers.push_back(ChangedOnDiskChoice::reload);
    app->apply();

    ASSERT_EQ(desktop.of_kind("changed_on_disk").size(), 1u);
    ASSERT_EQ(desktop.of_kind("question").size(), 1u);
    const auto kind_at = [&](std::size_t back) {
        return desktop.calls[desktop.calls.size() - back].kind;
    };
    EXPECT_EQ(kind_at(2), "changed_on_disk");
    EXPECT_EQ(kind_at(1), "question");
    EXPECT_TRUE(desktop.of_kind("question")[0].text.contains(", 1 cues, "))
        << desktop.of_kind("question")[0].text.toStdString();
    EXPECT_TRUE(desktop.of_kind("error").empty());
    EXPECT_TRUE(desktop.of_kind("information").empty());
    EXPECT_EQ(read_bytes(show_path), theirs);
    EXPECT_FALSE(std::filesystem::exists(show_path.string() + ".bak.20260314-150926"));
    EXPECT_TRUE(app->field_row("brightness")->enabled_box()->isChecked());
    EXPECT_EQ(widget<QSlider>("brightness_slider")->value(), 8000);
    EXPECT_EQ(app->target_group(), 2);
    EXPECT_TRUE(widget<QCheckBox>("chk_create_missing")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("chk_backup")->isChecked());
    EXPECT_EQ(app->loaded_show()->cues->size(), 1u);
    EXPECT_TRUE(preview().contains("001  Neu\n")) << preview().toStdString();
    EXPECT_EQ(preview(), expected_preview());

    // Applied again, the reloaded show is saved without a second question about the disk.
    desktop.question_answers.push_back(true);
    app->apply();
    EXPECT_EQ(desktop.of_kind("changed_on_disk").size(), 1u);
    EXPECT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_EQ(read_bytes(show_path.string() + ".bak.20260314-150926"), theirs);
    EXPECT_NE(read_bytes(show_path).find(R"("secondaryParams":{"speed":3,"brightness":0.8})"),
              std::string::npos)
        << read_bytes(show_path);
}

TEST_F(AppTest, PreviewCatchesUpWithADocumentChangedByAFailedSave)
{
    // The writer refuses the unpaired surrogate in the last cue, so the save fails after the
    // document took the new values.
    std::string show(SHOW_JSON);
    show.replace(show.find(R"("title":"Outro")"), 15, R"("title":"\ud800")");
    write_bytes(show_path, show);
    load(show_path);
    enable("brightness");
    widget<QSlider>("brightness_slider")->setValue(8000);
    const QString before = preview();
    desktop.question_answers.push_back(true);
    app->apply();

    const std::vector<DesktopCall> errors = desktop.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith("Save failed: ")) << errors[0].text.toStdString();
    EXPECT_EQ(preview(), before);

    widget<QSlider>("brightness_slider")->setValue(8100);
    EXPECT_TRUE(preview().contains("  \"brightness\": 0.8,\n"));
    EXPECT_EQ(preview(), expected_preview());
}

// The pane's lines, made one at a time from its line index, joined by line feeds.
QString lines_of(const PreviewPane& pane)
{
    QStringList lines;
    for (int i = 0; i < pane.line_count(); ++i)
        lines.append(pane.line(i));
    return lines.join(QLatin1Char('\n'));
}

TEST_F(AppTest, AfterAnApplyThePaneReadsTheDocumentOrTheCuesAsTheyWereWhenTheSaveFailed)
{
    // Speed is absent from every block, so each changed cue gains a line; with create missing
    // group the cues without a block get one.
    auto* pane = widget<PreviewPane>("txt_preview");
    app->field_row("speed")->set_enabled(true);
    for (const bool create : {false, true}) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(create ? "create missing, " : "") + (fails ? "save fails" : "saved"));
            std::string show(SHOW_JSON);
            // The writer refuses an unpaired surrogate, so the save fails after the change.
            if (fails)
                show.replace(show.find(R"("title":"Outro")"), 15, R"("title":"\ud800")");
            write_bytes(show_path, show);
            load(show_path);
            widget<QCheckBox>("chk_create_missing")->setChecked(create);
            const QString before = preview();
            desktop.question_answers.push_back(true);
            app->apply();
            ASSERT_EQ(desktop.of_kind("error").size(), fails ? 1u : 0u);
            desktop.calls.clear();
            const QString shown = fails ? before : expected_preview();
            EXPECT_EQ(preview(), shown);
            EXPECT_EQ(lines_of(*pane), shown);
            EXPECT_NE(expected_preview(), before);
            // The next change shows the document as it is.
            widget<QSlider>("speed_slider")->setValue(4200 + (create ? 100 : 0) + (fails ? 10 : 0));
            EXPECT_EQ(preview(), expected_preview());
            EXPECT_EQ(lines_of(*pane), expected_preview());
        }
    }
}

TEST_F(AppTest, PreviewStaysTheWholeTextThroughEveryKindOfChange)
{
    load(show_path);
    auto* slider = widget<QSlider>("brightness_slider");
    auto* pane = widget<PreviewPane>("txt_preview");
    auto* editor = widget<QPlainTextEdit>("txt_preview_edit");
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"enable brightness", [&] { enable("brightness"); }},
        {"slider steps", [&] { for (int v = 10000; v >= 9000; v -= 37) slider->setValue(v); }},
        {"a second field adds a head line", [&] { enable("allowStrobe"); }},
        {"user types into the pane", [&] { QTest::keyClicks(pane, "typed"); }},
        {"slider step after typing", [&] { slider->setValue(4200); }},
        {"user deletes the pane's text", [&] { editor->selectAll(); QTest::keyClick(editor, Qt::Key_Delete); }},
        {"group change", [&] { widget<QRadioButton>("rb_group_2")->click(); }},
        {"field removed", [&] { enable("brightness"); }},
        {"entry typing", [&] { enable("paletteId"); QTest::keyClicks(app->field_row("paletteId")->entry(), "it's"); }},
        {"language switch", [&] { widget<QComboBox>("cmb_lang")->setCurrentIndex(0); app->language_changed(); }},
        {"back to group 1", [&] { widget<QRadioButton>("rb_group_1")->click(); }},
        {"select none", [&] { app->select_none(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        if (std::string_view(step.what).starts_with("user"))
            continue;
        EXPECT_EQ(preview(), expected_preview());
    }
}

// A show of many cues, each with a group 1 block of a few fields.
std::string many_cues_show(int cue_count)
{
    std::string text = R"({"show":{"patternCue":[)";
    for (int i = 0; i < cue_count; ++i) {
        if (i > 0)
            text += ',';
        text += R"({"name":"Cue )" + std::to_string(i) +
                R"(","params":{"patternId":"Beam","speed":0.25,"allowFog":true}})";
    }
    return text + "]}}";
}

TEST_F(AppTest, LongPreviewScrollsAndCopiesLikePlainLines)
{
    const std::filesystem::path big = dir.file("big.json");
    write_bytes(big, many_cues_show(300));
    load(big);
    enable("speed");
    auto* pane = widget<PreviewPane>("txt_preview");
    const QString text = pane->text();
    ASSERT_EQ(text, expected_preview());

    // The same text as one block per line, in a pane of the same make and size.
    QPlainTextEdit reference;
    reference.setFont(pane->font());
    reference.setLineWrapMode(QPlainTextEdit::NoWrap);
    reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reference.resize(pane->size());
    reference.show();
    reference.setPlainText(text);
    QApplication::processEvents();
    EXPECT_GT(reference.verticalScrollBar()->maximum(), 300 * 6);
    // The bottom end may differ by a line or two: the pane steps by the whole-pixel line height,
    // the reference by the fractional one (15 against 15.125 pixels offscreen), which adds up
    // over a page; the window's height decides whether it makes one line or two.
    EXPECT_NEAR(pane->verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum(), 2);

    // Scrolling to a line shows that line at the top, as it would with one block per line.
    pane->verticalScrollBar()->setValue(1000);
    reference.verticalScrollBar()->setValue(1000);
    EXPECT_EQ(pane->offset_of(pane->position_at(QPoint(4, 4))),
              reference.cursorForPosition(QPoint(4, 4)).position());

    pane->select_all();
    pane->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_FALSE(text.contains(QChar::LineSeparator));
}

void send_mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// As in Qt's own text panes: what the mouse selects in the preview is offered for middle-click
// pasting (the X11 primary selection), and a middle click pastes what is offered there.
TEST_F(AppTest, MouseSelectionInThePreviewIsOfferedForMiddleClickPasting)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "the platform \"" << QGuiApplication::platformName().toStdString()
                     << "\" has no primary selection; run under X11 (QT_QPA_PLATFORM=xcb)";
    load(show_path);
    auto* pane = widget<PreviewPane>("txt_preview");
    QWidget* view = pane->viewport();
    const QPoint half(1, pane->line_height() / 2);
    clipboard->setText(QStringLiteral("elsewhere"), QClipboard::Selection);
    clipboard->setText(QStringLiteral("copied"));

    // A drag over the first five characters of the first line.
    const QPoint from = pane->point_of({0, 0}) + half;
    const QPoint to = pane->point_of({0, 5}) + half;
    send_mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const QString built = preview();
    EXPECT_EQ(clipboard->text(QClipboard::Selection), built.left(5));
    EXPECT_EQ(clipboard->text(), "copied");  // the clipboard itself waits for Ctrl+C

    // Select all offers the whole text.
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), built);

    // A middle click at the start of the third line pastes there.
    clipboard->setText(QStringLiteral("Hallo"), QClipboard::Selection);
    const QPoint at = pane->point_of({2, 0}) + half;
    send_mouse(view, QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton);
    send_mouse(view, QEvent::MouseButtonRelease, at, Qt::MiddleButton, Qt::NoButton);
    ASSERT_TRUE(app->preview_editing());
    QString pasted = built;
    pasted.insert(pane->offset_of({2, 0}), QStringLiteral("Hallo"));
    EXPECT_EQ(preview(), pasted);
}

TEST_F(AppTest, PaneLinesAndOffsetsReadAsTheBuiltTextInEveryState)
{
    // Cues with and without blocks in each group, a label of two lines, an empty block.
    const std::filesystem::path groups = dir.file("groups.json");
    write_bytes(groups, R"({"cues":[{"name":"A","params":{"speed":0.5},"secondaryParams":{}},)"
                        R"({"name":"two\nlines","tertiaryParams":{"x":[1,{"y":[]}]}},)"
                        R"({"params":null,"secondaryParams":{"brightness":1}}]})");
    auto* pane = widget<PreviewPane>("txt_preview");
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"no show", [&] { app->refresh_preview(); }},
        {"show, no fields", [&] { load(show_path); }},
        {"one field", [&] { enable("brightness"); }},
        {"groups and a label of two lines", [&] { load(groups); }},
        {"group 2", [&] { widget<QRadioButton>("rb_group_2")->click(); }},
        {"group 3", [&] { widget<QRadioButton>("rb_group_3")->click(); }},
        {"two fields", [&] { enable("allowStrobe"); }},
        {"language switch", [&] { widget<QComboBox>("cmb_lang")->setCurrentIndex(0); app->language_changed(); }},
        {"group 4, nothing present", [&] { widget<QRadioButton>("rb_group_4")->click(); }},
        {"select none", [&] { app->select_none(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        const QString expected = expected_preview();
        EXPECT_EQ(preview(), expected);
        EXPECT_EQ(lines_of(*pane), expected);
        ASSERT_EQ(pane->character_count(), expected.size());
        // Offsets and positions agree with the text everywhere.
        for (int offset = 0; offset <= expected.size(); ++offset) {
            const PreviewPane::Position at = pane->position_at(offset);
            ASSERT_EQ(pane->offset_of(at), offset);
            ASSERT_EQ(expected.left(offset).count(QLatin1Char('\n')), at.line) << offset;
        }
        EXPECT_EQ(pane->text(5, 60), expected.mid(5, 55));
    }
}

TEST_F(AppTest, TypingIntoThePaneEditsTheTextUntilTheNextRefresh)
{
    load(show_path);
    enable("brightness");
    auto* pane = widget<PreviewPane>("txt_preview");
    auto* editor = widget<QPlainTextEdit>("txt_preview_edit");
    const QString before = preview();
    const int label = static_cast<int>(before.left(before.indexOf("001  Intro")).count(QLatin1Char('\n')));
    ASSERT_EQ(pane->line(label), "001  Intro");
    struct Intent {
        const char* what;
        std::function<void()> act;
        QString inserted;
    };
    const Intent intents[] = {
        {"typing", [&] { QTest::keyClicks(pane, "ab"); }, "ab"},
        {"paste", [&] {
             QGuiApplication::clipboard()->setText("pasted");
             QTest::keySequence(pane, QKeySequence::Paste);
         }, "pasted"},
        {"input method", [&] {
             QInputMethodEvent event;
             event.setCommitString("é");
             QCoreApplication::sendEvent(pane, &event);
         }, "é"},
    };
    for (const Intent& intent : intents) {
        SCOPED_TRACE(intent.what);
        pane->setFocus();
        pane->set_caret({label, 3});
        intent.act();
        ASSERT_TRUE(app->preview_editing());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_FALSE(pane->isVisible());
        const int at = static_cast<int>(before.indexOf("001  Intro")) + 3;
        EXPECT_EQ(preview(), before.left(at) + intent.inserted + before.mid(at));
        EXPECT_EQ(editor->textCursor().position(), at + intent.inserted.size());
        if (std::string_view(intent.what) == "typing") {
            EXPECT_EQ(QApplication::focusWidget(), editor);
        }

        // The next refresh shows the preview again, in the pane.
        widget<QSlider>("brightness_slider")->setValue(4200);
        EXPECT_FALSE(app->preview_editing());
        EXPECT_TRUE(pane->isVisible());
        EXPECT_TRUE(editor->toPlainText().isEmpty());
        EXPECT_EQ(preview(), expected_preview());
        widget<QSlider>("brightness_slider")->setValue(10000);
        ASSERT_EQ(preview(), before);
    }

    // Moving around and copying do not edit.
    pane->setFocus();
    pane->set_caret({1, 0});
    QTest::keyClick(pane, Qt::Key_Down);
    QTest::keyClick(pane, Qt::Key_End, Qt::ShiftModifier);
    QTest::keySequence(pane, QKeySequence::Copy);
    EXPECT_FALSE(app->preview_editing());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Selected fields:");
}

TEST_F(AppTest, ScrollingToTheEndShowsTheLastCuesLines)
{
    const std::filesystem::path big = dir.file("big.json");
    write_bytes(big, many_cues_show(2000));
    load(big);
    enable("speed");
    auto* pane = widget<PreviewPane>("txt_preview");
    const QStringList expected = expected_preview().split(QLatin1Char('\n'));
    ASSERT_EQ(pane->line_count(), expected.size());

    QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    const int first = pane->first_visible_line();
    const int last_label = static_cast<int>(expected.lastIndexOf("2000  Cue 1999"));
    ASSERT_GT(last_label, first);
    // Every line in view is the text's line, the last cue's block and its blank line included.
    const int in_view = (pane->viewport()->height() - 8) / pane->line_height();
    ASSERT_GE(first + in_view, static_cast<int>(expected.size()));
    for (int line = first; line < expected.size(); ++line)
        EXPECT_EQ(pane->line(line), expected[line]) << line;
    // The picture holds text: it is not the bare background.
    const QImage picture = pane->viewport()->grab().toImage();
    EXPECT_GT(picture.size().height(), 0);
    bool inked = false;
    const QRgb background = picture.pixel(picture.width() - 1, picture.height() - 1);
    for (int y = 0; y < picture.height() && !inked; ++y)
        for (int x = 0; x < picture.width() / 4 && !inked; ++x)
            inked = picture.pixel(x, y) != background;
    EXPECT_TRUE(inked);

    // Back at the top with Ctrl+Home, and page by page.
    QTest::keyClick(pane, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(pane->first_visible_line(), 0);
    QTest::keyClick(pane, Qt::Key_PageDown);
    EXPECT_GT(pane->caret().line, 10);
}

TEST_F(AppTest, ScreenReadersReadAnyLineOfABigPreview)
{
    const std::filesystem::path big = dir.file("big.json");
    write_bytes(big, many_cues_show(2000));
    load(big);
    auto* pane = widget<PreviewPane>("txt_preview");
    const QString text = expected_preview();
    const QStringList lines = text.split(QLatin1Char('\n'));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Preview");
    QAccessibleTextInterface* reader = accessible->textInterface();
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->characterCount(), text.size());
    for (const int line : {0, 4, 5, 9000, static_cast<int>(lines.size()) - 3}) {
        SCOPED_TRACE(line);
        const int offset = pane->offset_of({line, 1});
        int start = 0;
        int end = 0;
        EXPECT_EQ(reader->textAtOffset(offset, QAccessible::LineBoundary, &start, &end),
                  lines[line]);
        EXPECT_EQ(text.mid(start, end - start), lines[line]);
        // The caret a reader sets is the pane's.
        reader->setCursorPosition(offset);
        EXPECT_EQ(pane->caret(), (PreviewPane::Position{line, lines[line].isEmpty() ? 0 : 1}));
        EXPECT_EQ(reader->cursorPosition(), lines[line].isEmpty() ? offset - 1 : offset);
    }
}

TEST_F(AppTest, LogLinesCarryTheTimeAndTheLogFollowsTheEnd)
{
    desktop.clock = QDateTime(QDate(2026, 1, 2), QTime(8, 5, 3));
    app->log("first");
    desktop.clock = QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59));
    for (int i = 0; i < 40; ++i)
        app->log("line " + std::to_string(i) + " with enough words to wrap in a narrow log pane");
    const QString text = log_text();
    EXPECT_TRUE(text.startsWith("[08:05:03] first\n[23:59:59] line 0 with enough words"));
    EXPECT_TRUE(text.endsWith("[23:59:59] line 39 with enough words to wrap in a narrow log pane\n"));
    EXPECT_EQ(text.count('\n'), 41);
    const QScrollBar* bar = widget<QPlainTextEdit>("txt_log")->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    QApplication::processEvents();  // laid out and painted, the wrapped end is still in view
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AppTest, LanguageSwitchRelabelsWritesSettingsAndKeepsTheShow)
{
    load(show_path);
    enable("brightness");
    auto* languages = widget<QComboBox>("cmb_lang");
    // One step up from "en" is "de"; choosing it from the keyboard runs the switch.
    QTest::keyClick(languages, Qt::Key_Up);
    ASSERT_EQ(languages->currentText(), "de");

    EXPECT_EQ(app->lang().code, "de");
    EXPECT_EQ(read_bytes(dir.path() / "config.cfg"), "language=de\n");
    EXPECT_EQ(app->windowTitle(), "Gruppenwerkzeug");
    EXPECT_EQ(shown(widget<QLabel>("lbl_language")->text()), "Sprache:");
    EXPECT_EQ(widget<QGroupBox>("lf_file")->title(), "Showdatei");
    EXPECT_EQ(widget<QGroupBox>("lf_settings")->title(), "Einstellungen");
    EXPECT_EQ(widget<QGroupBox>("lf_fields")->title(), "Felder");
    EXPECT_EQ(widget<QGroupBox>("lf_preview")->title(), "Vorschau");
    EXPECT_EQ(widget<QGroupBox>("lf_log")->title(), "Protokoll");
    EXPECT_EQ(shown(widget<QLabel>("lbl_target_group")->text()), "Zielgruppe:");
    EXPECT_EQ(shown(widget<QCheckBox>("chk_backup")->text()), "Sicherung anlegen");
    EXPECT_EQ(shown(widget<QCheckBox>("chk_create_missing")->text()), "Fehlende Gruppe anlegen");
    EXPECT_EQ(widget<QLabel>("lbl_key_col")->text(), "Schlüssel");
    EXPECT_EQ(shown(widget<QPushButton>("btn_load")->text()), "Show laden");
    EXPECT_EQ(shown(widget<QPushButton>("btn_select_none")->text()), "Keine");
    EXPECT_EQ(shown(widget<QPushButton>("btn_apply")->text()), "Anwenden");
    EXPECT_EQ(widget<QLabel>("lbl_footer")->text(), "Fußzeile");
    EXPECT_EQ(widget<QLabel>("lbl_help")->text(), "Hilfe");
    EXPECT_EQ(file_line(), "club show.json – show.patternCue – 3 Cues");

    EXPECT_TRUE(app->show_loaded());
    EXPECT_TRUE(app->field_row("brightness")->state().enabled);
    EXPECT_TRUE(preview().startsWith("Gruppe 1 (params): 3 Cues, 1 mit Block, 2 ohne\n\n"
                                     "preview_selected_fields\n- brightness (float) = 1.0\n"));
    EXPECT_TRUE(preview().contains("003  Outro\n(kein Block)\n\n"));
    EXPECT_EQ(preview(), expected_preview());
}

TEST_F(AppTest, SettingsGoToTheirOwnFolderWhenGivenOne)
{
    // Installed, the data folder is read-only and config.cfg lives in the user's folder.
    TempDir settings;
    App other(load_lang(dir.path(), "en"), desktop, dir.path(), {"Still"}, settings.path());
    auto* languages = other.findChild<QComboBox*>(QStringLiteral("cmb_lang"));
    ASSERT_NE(languages, nullptr);
    languages->setCurrentIndex(0);
    other.language_changed();
    EXPECT_EQ(read_bytes(settings.path() / "config.cfg"), "language=de\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.cfg"));
}

TEST_F(AppTest, AFileHandedOverLoadsWithoutTheOpenDialog)
{
    app->load_show_file(q(show_path));
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_TRUE(app->show_loaded());
    EXPECT_EQ(file_line(), "club show.json | show.patternCue | 3 cues");
    EXPECT_EQ(log_text(), "[15:09:26] Loaded " + q(show_path) + " (3 cues)\n");
}

TEST_F(AppTest, LanguageWithoutFileShowsGermanAndWithoutShowSaysSo)
{
    auto* languages = widget<QComboBox>("cmb_lang");
    languages->setCurrentIndex(2);  // "fr": no file here, so the German one stands in
    app->language_changed();
    EXPECT_EQ(app->lang().code, "fr");
    EXPECT_EQ(read_bytes(dir.path() / "config.cfg"), "language=fr\n");
    EXPECT_EQ(app->windowTitle(), "Gruppenwerkzeug");
    EXPECT_EQ(file_line(), "Keine Datei geladen");
    EXPECT_EQ(preview(), "Keine Show geladen.");
}

TEST_F(AppTest, HelpLinkOpensTheCurrentLanguagesAddress)
{
    auto* link = widget<QLabel>("lbl_help");
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xEE));

    QTest::mouseClick(link, Qt::LeftButton);
    widget<QComboBox>("cmb_lang")->setCurrentIndex(0);
    app->language_changed();
    QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseClick(link, Qt::RightButton);

    const std::vector<DesktopCall> opened = desktop.of_kind("open_url");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].text, "https://example.org/help/en");
    EXPECT_EQ(opened[1].text, "https://example.org/hilfe");
}

TEST_F(AppTest, ClosingWithAFocusedEntryDoesNotReachTheGoneWindow)
{
    load(show_path);
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    QLineEdit* entry = app->field_row("paletteId")->entry();
    entry->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(entry->hasFocus());
    app.reset();  // the entry loses its focus while the window goes
    EXPECT_EQ(app, nullptr);
}

TEST_F(AppTest, PatternChoiceFallsBackWhenTheCatalogueLacksStill)
{
    App other(load_lang(dir.path(), "en"), desktop, dir.path(), {"Beam", "Wave"});
    EXPECT_EQ(other.field_row("patternId")->state().value_text, "Beam");
}

// A code without a language file shows in the language box as itself, saying it has no file;
// the offered codes that have one say nothing.
TEST_F(AppTest, RemembersAnUnknownCodeInTheLanguageBox)
{
    App other(load_lang(dir.path(), "it"), desktop, dir.path(), {"Still"});
    auto* languages = other.findChild<QComboBox*>(QStringLiteral("cmb_lang"));
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->currentText(), "it");
    EXPECT_EQ(languages->toolTip(), "keine Sprachdatei");
    EXPECT_EQ(languages->itemData(languages->currentIndex(), Qt::ToolTipRole).toString(),
              "keine Sprachdatei");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(languages);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), "it");
    EXPECT_EQ(other.windowTitle(), "Gruppenwerkzeug");
    for (const char* code : {"de", "en"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(languages->itemData(languages->findText(QLatin1String(code)), Qt::ToolTipRole)
                         .isValid());
    }
    // fr has no file of its own in this folder.
    EXPECT_EQ(languages->itemData(languages->findText(QStringLiteral("fr")), Qt::ToolTipRole),
              "keine Sprachdatei");

    // Chosen again, it stays what it was: German texts under its own code.
    const int it = languages->findText(QStringLiteral("it"));
    languages->setCurrentIndex(languages->findText(QStringLiteral("en")));
    emit languages->activated(languages->currentIndex());
    EXPECT_EQ(other.windowTitle(), "Group Tool");
    EXPECT_TRUE(languages->toolTip().isEmpty());
    languages->setCurrentIndex(it);
    emit languages->activated(it);
    EXPECT_EQ(other.lang().code, "it");
    EXPECT_EQ(other.windowTitle(), "Gruppenwerkzeug");
    EXPECT_EQ(languages->toolTip(), "keine Sprachdatei");
}

}  // namespace
}  // namespace velkin::blockstamp

namespace velkin::blockstamp {
namespace {

using testing::BusyProbe;

TEST_F(AppTest, ALongLoadShowsItsStepKeepsOutASecondActionAndThenLoads)
{
    app->busy_work().dialog_delay = std::chrono::milliseconds(0);
    const QString preview_before = preview();
    BusyProbe probe(app->busy_work(), "Reading");
    probe.while_held([&] {
        EXPECT_TRUE(app->busy_work().busy());
        EXPECT_TRUE(BusyProbe::wait_cursor_set());
        QProgressDialog* dialog = probe.wait_for_dialog();
        ASSERT_NE(dialog, nullptr);
        // The step and the file, its folder in the tooltip.
        EXPECT_EQ(dialog->labelText(), "Reading\nclub show.json");
        EXPECT_EQ(dialog->findChild<QLabel*>()->toolTip(), q(dir.path()));
        EXPECT_EQ(dialog->windowTitle(), "Group Tool");
        EXPECT_TRUE(BusyProbe::has_cancel_button(*dialog));
        // Neither a click, nor the shortcut, nor a call starts anything meanwhile.
        QTest::mouseClick(widget<QPushButton>("btn_load"), Qt::LeftButton);
        QTest::keyClick(app.get(), Qt::Key_O, Qt::ControlModifier);
        app->load_show();
        app->apply();
        app->load_show_file(q(show_path));
        EXPECT_EQ(desktop.calls.size(), 1u);  // the open dialog of this load alone
        EXPECT_EQ(preview(), preview_before);
        EXPECT_FALSE(app->show_loaded());
    });
    load(show_path);

    EXPECT_EQ(probe.steps(), std::vector<QString>{"Reading"});
    EXPECT_FALSE(app->busy_work().busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(app->busy_work().dialog(), nullptr);
    ASSERT_TRUE(app->show_loaded());
    EXPECT_EQ(log_text(), "[15:09:26] Loaded " + q(show_path) + " (3 cues)\n");
    EXPECT_EQ(preview(), expected_preview());
}

TEST_F(AppTest, ACancelledLoadLeavesThePreviousShow)
{
    load(show_path);
    const std::filesystem::path other = dir.file("other.json");
    write_bytes(other, SHOW_JSON);
    const QString preview_before = preview();
    const QString log_before = log_text();
    const QString file_line_before = file_line();
    app->busy_work().dialog_delay = std::chrono::milliseconds(0);
    {
        BusyProbe probe(app->busy_work(), "Reading");
        probe.while_held([&] {
            QProgressDialog* dialog = probe.wait_for_dialog();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(BusyProbe::has_cancel_button(*dialog));
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
        app->load_show_file(q(other));
        EXPECT_FALSE(app->busy_work().busy());
    }
    EXPECT_EQ(app->loaded_show()->path, show_path);
    EXPECT_EQ(preview(), preview_before);
    EXPECT_EQ(log_text(), log_before);
    EXPECT_EQ(file_line(), file_line_before);
    EXPECT_EQ(desktop.calls.size(), 1u);  // the first load's open dialog; no error
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The window is free again.
    app->load_show_file(q(other));
    EXPECT_EQ(app->loaded_show()->path, other);
}

TEST_F(AppTest, EscapeCancelsALoadAsTheDialogsCancelButtonDoes)
{
    load(show_path);
    const std::filesystem::path other = dir.file("other.json");
    write_bytes(other, SHOW_JSON);
    app->busy_work().dialog_delay = std::chrono::milliseconds(0);
    {
        BusyProbe probe(app->busy_work(), "Reading");
        probe.while_held([&] {
            QProgressDialog* dialog = probe.wait_for_dialog();
            ASSERT_NE(dialog, nullptr);
            BusyProbe::press_escape(*dialog);
        });
        app->load_show_file(q(other));
    }
    EXPECT_EQ(app->loaded_show()->path, show_path);
    EXPECT_FALSE(app->busy_work().busy());
    EXPECT_TRUE(app->isVisible());
}

TEST_F(AppTest, ClosingTheWindowDuringALoadCancelsItAndCloses)
{
    load(show_path);
    const QString log_before = log_text();
    const std::filesystem::path other = dir.file("other.json");
    write_bytes(other, SHOW_JSON);
    {
        BusyProbe probe(app->busy_work(), "Reading");
        probe.while_held([&] { app->close(); });
        app->load_show_file(q(other));
    }
    EXPECT_EQ(app->loaded_show()->path, show_path);
    EXPECT_EQ(log_text(), log_before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->isVisible(); }, 5000));
    EXPECT_EQ(desktop.calls.size(), 1u);  // the first load's open dialog
}

// However a load is cancelled, the reading stops there: no piece of the file is read after it, and
// nothing of the work is left running; the previous show stays.
TEST_F(AppTest, ACancelledLoadStopsReading)
{
    load(show_path);
    // Some 3 MB: a dozen pieces of a read.
    std::string big = R"({"show": {"name": "Gross", "patternCue": [)";
    for (int i = 0; i < 30000; ++i)
        big += (i ? ", " : "") + std::string(R"({"name": "Cue )") + std::to_string(i) +
               R"(", "duration": 5, "params": {"brightness": 0.25, "speed": 0.125}})";
    big += "]}}";
    const std::filesystem::path other = dir.file("big.json");
    write_bytes(other, big);
    app->busy_work().dialog_delay = std::chrono::milliseconds(0);
    const std::pair<const char*, std::function<void(QProgressDialog&)>> ways[] = {
        {"cancel button",
         [](QProgressDialog& dialog) {
             QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
         }},
        {"Escape", [](QProgressDialog& dialog) { BusyProbe::press_escape(dialog); }},
        {"closing the window", [this](QProgressDialog&) { app->close(); }},
    };
    for (const auto& [way, cancel] : ways) {
        SCOPED_TRACE(way);
        app->show();
        const testing::ReadPieces pieces;
        {
            BusyProbe probe(app->busy_work(), "Reading");
            probe.while_held([&, cancel = cancel] {
                QProgressDialog* dialog = probe.wait_for_dialog();
                ASSERT_NE(dialog, nullptr);
                cancel(*dialog);
            });
            app->load_show_file(q(other));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app->busy_work().cancelled_work_running(); },
                                    5000));
        EXPECT_EQ(pieces.read(), 0);
        EXPECT_EQ(app->loaded_show()->path, show_path);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->isVisible(); }, 5000));
}

// Closed while the apply writes, the window waits until the show is saved, saying so, and then
// closes by itself, without the box that reports the changes.
TEST_F(AppTest, ClosingTheWindowDuringAnApplyClosesItOnceTheShowIsSaved)
{
    // The write is held with the backup switched off: a held step must be the action's first.
    for (const char* held : {"Backing up", "Writing"}) {
        SCOPED_TRACE(held);
        app->show();
        widget<QCheckBox>("chk_backup")->setChecked(held == std::string("Backing up"));
        const std::filesystem::path show = dir.file(std::string(held) + ".json");
        write_bytes(show, SHOW_JSON);
        load(show);
        app->field_row("brightness")->set_enabled(true);
        desktop.question_answers.push_back(true);
        {
            BusyProbe probe(app->busy_work(), held);
            probe.while_held([&] {
                app->close();
                EXPECT_TRUE(app->isVisible());
                QProgressDialog* dialog = probe.wait_for_dialog();
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(dialog->labelText().startsWith(QLatin1String(held)));
                EXPECT_TRUE(dialog->labelText().endsWith(
                    QStringLiteral("\n\nclosing when the show is saved")))
                    << dialog->labelText().toStdString();
                EXPECT_EQ(read_bytes(show), SHOW_JSON);
            });
            app->apply();
        }
        EXPECT_NE(read_bytes(show).find(R"("brightness":1.0)"), std::string::npos);
        EXPECT_TRUE(log_text().contains(QStringLiteral("Saved ") + q(show)));
        EXPECT_TRUE(desktop.of_kind("information").empty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app->isVisible(); }, 5000));
    }
}

TEST_F(AppTest, AFailedSaveKeepsOpenTheWindowClosedMeanwhile)
{
    // The writer refuses the unpaired surrogate, so the write step itself fails.
    std::string show(SHOW_JSON);
    show.replace(show.find(R"("title":"Outro")"), 15, R"("title":"\ud800")");
    write_bytes(show_path, show);
    load(show_path);
    enable("brightness");
    desktop.question_answers.push_back(true);
    widget<QCheckBox>("chk_backup")->setChecked(false);
    {
        BusyProbe probe(app->busy_work(), "Writing");
        probe.while_held([&] { app->close(); });
        app->apply();
    }
    ASSERT_EQ(desktop.of_kind("error").size(), 1u);
    QTest::qWait(50);
    EXPECT_TRUE(app->isVisible());
    EXPECT_FALSE(app->busy_work().closing());
}

TEST_F(AppTest, AnApplyNamesTheBackupAndTheWriteAndCannotBeCancelled)
{
    load(show_path);
    enable("brightness");
    app->busy_work().dialog_delay = std::chrono::milliseconds(0);
    desktop.question_answers.push_back(true);
    BusyProbe probe(app->busy_work(), "Backing up");
    probe.while_held([&] {
        QProgressDialog* dialog = probe.wait_for_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(), "Backing up\nclub show.json");
        EXPECT_FALSE(BusyProbe::has_cancel_button(*dialog));
        BusyProbe::press_escape(*dialog);
        dialog->close();
        EXPECT_TRUE(dialog->isVisible());
        desktop.question_answers.push_back(true);
        app->apply();
        EXPECT_EQ(desktop.of_kind("question").size(), 1u);
        EXPECT_EQ(read_bytes(show_path), SHOW_JSON);  // nothing written before the backup
    });
    app->apply();

    EXPECT_EQ(probe.steps(), (std::vector<QString>{"Backing up", "Writing"}));
    EXPECT_NE(read_bytes(show_path).find(R"("brightness":1.0)"), std::string::npos);
    EXPECT_EQ(read_bytes(show_path.string() + ".bak.20260314-150926"), SHOW_JSON);
    EXPECT_EQ(log_text().count('\n'), 3);
    EXPECT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(preview(), expected_preview());
}

TEST_F(AppTest, AFailedWriteEndsTheBusyStateBeforeTheErrorShows)
{
    // The writer refuses the unpaired surrogate, so the write step itself fails.
    std::string show(SHOW_JSON);
    show.replace(show.find(R"("title":"Outro")"), 15, R"("title":"\ud800")");
    write_bytes(show_path, show);
    load(show_path);
    enable("brightness");
    desktop.question_answers.push_back(true);
    BusyProbe probe(app->busy_work());
    widget<QCheckBox>("chk_backup")->click();
    app->apply();
    ASSERT_EQ(desktop.of_kind("error").size(), 1u);
    EXPECT_EQ(probe.steps(), std::vector<QString>{"Writing"});
    EXPECT_FALSE(app->busy_work().busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(AppTest, QuickActionsShowNoProgressDialog)
{
    BusyProbe probe(app->busy_work());
    load(show_path);
    enable("brightness");
    desktop.question_answers.push_back(true);
    app->apply();
    EXPECT_EQ(probe.steps(), (std::vector<QString>{"Reading", "Backing up", "Writing"}));
    EXPECT_EQ(probe.dialogs_shown(), 0);
    EXPECT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace velkin::blockstamp

namespace velkin::blockstamp {
namespace {

TEST_F(AppTest, TheCuesRowSelectsWhatThePreviewListsAndWhatTheApplyChanges)
{
    load(show_path);
    enable("brightness");
    const QString fields = "Selected fields:\n- brightness (float) = 1.0\n\n\n";
    EXPECT_EQ(widget<QLabel>("lbl_cues")->buddy(), widget<QLineEdit>("entry_cues"));
    EXPECT_EQ(widget<QLineEdit>("entry_cues")->toolTip(), "Numbers like 1-40, 55, 60-");

    // Part of the cues: the header counts among them, the cues keep their labels.
    select_cues(" 3, 1 ");
    EXPECT_EQ(preview(),
              "Group 1 (params): 2 of 3 cues selected, 1 with block, 1 without\n\n" + fields +
                  QString::fromUtf8(
                      std::string(SHOW_PREVIEW_CUES.substr(0, SHOW_PREVIEW_CUES.find("002  "))) +
                      "003  Outro\n(no block)\n\n"));
    EXPECT_EQ(preview(), expected_preview());
    select_cues("", "OUT*");
    EXPECT_TRUE(preview().endsWith("\n\n\n003  Outro\n(no block)\n\n")) << preview().toStdString();
    // Every cue selected reads as no selection at all.
    select_cues("1-", "*");
    EXPECT_TRUE(preview().startsWith(QString::fromUtf8(HEADER_GROUP_1.data())));
    select_cues("");
    EXPECT_EQ(preview(), QString::fromUtf8(std::string(HEADER_GROUP_1)) + fields +
                             QString::fromUtf8(SHOW_PREVIEW_CUES.data()));

    // Numbers that cannot be read: the reason in the header, no cue, and no apply.
    select_cues("3-1");
    EXPECT_EQ(preview(), "Bad cue selection: '3-1' at 1 runs backwards\n\n" + fields);
    app->apply();
    ASSERT_EQ(desktop.calls.size(), 2u);  // the open dialog, then the refusal
    EXPECT_EQ(desktop.calls[1].kind, "error");
    EXPECT_EQ(desktop.calls[1].text, "Invalid selection: '3-1' at 1 runs backwards");
    // No cue selected: refused before the question.
    select_cues("4-");
    app->apply();
    ASSERT_EQ(desktop.calls.size(), 3u);
    EXPECT_EQ(desktop.calls[2].text, "No cue in 4-");
    EXPECT_EQ(read_bytes(show_path), SHOW_JSON);

    // Cues 1 and 3: the question and the log say so; cue 2 keeps every byte.
    select_cues("1,3");
    desktop.question_answers.push_back(true);
    widget<QCheckBox>("chk_create_missing")->setChecked(true);
    widget<QPushButton>("btn_apply")->click();
    ASSERT_EQ(desktop.of_kind("question").size(), 1u);
    EXPECT_EQ(desktop.of_kind("question")[0].text,
              q(show_path) + ": group 1 (params), 1 fields, 2 of 3 cues (1, 3), 2 change, "
                             "0 type changes, 0 skipped?");
    EXPECT_EQ(read_bytes(show_path),
              R"({"show":{"name":"Test","patternCue":[)"
              R"({"name":"Intro","params":{"brightness":1.0,"patternId":"Beam"}},)"
              R"({"secondaryParams":{"speed":1}},)"
              R"({"title":"Outro","params":{"brightness":1.0}}]}})");
    EXPECT_TRUE(
        log_text().endsWith("Saved " + q(show_path) + " (1, 3, 2 of 3): 2 changed, 0 skipped\n"))
        << log_text().toStdString();
    EXPECT_EQ(preview(), expected_preview());
}

// While the Cues row holds part of the show's cues, the apply button names their number; with
// every cue, no show or numbers that cannot be read it reads as ever. It follows the selection,
// the show and the language.
TEST_F(AppTest, UnderASelectionTheApplyButtonNamesTheSelectedCues)
{
    auto* button = widget<QPushButton>("btn_apply");
    const QKeySequence key = QKeySequence::mnemonic(button->text());
    ASSERT_FALSE(key.isEmpty());
    select_cues("1");
    EXPECT_EQ(shown(button->text()), "Apply");  // no show
    load(show_path);
    EXPECT_EQ(shown(button->text()), "Apply to one (1)");
    struct Case {
        const char* numbers;
        const char* pattern;
        const char* caption;
    };
    const Case cases[] = {
        {" 3, 1 ", "", "Apply to 2"},
        {"", "OUT*", "Apply to one (1)"},
        {"1-", "*", "Apply"},
        {"", "", "Apply"},
        {"3-1", "", "Apply"},
        {"4-", "", "Apply to 0"},
        {"2-", "", "Apply to 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numbers) + " / " + c.pattern);
        select_cues(c.numbers, c.pattern);
        EXPECT_EQ(shown(button->text()), c.caption);
    }
    // Its keyboard key stays the one it had.
    EXPECT_EQ(QKeySequence::mnemonic(button->text()), key);
    QComboBox* language = widget<QComboBox>("cmb_lang");
    language->setCurrentIndex(language->findText(QStringLiteral("de")));
    app->language_changed();
    EXPECT_EQ(shown(button->text()), "Auf 2 anwenden");
    // A show of two cues: "2-" holds one of them.
    write_bytes(dir.file("two.json"),
                R"({"show":{"patternCue":[{"name":"A","params":{}},{"name":"B","params":{}}]}})");
    load(dir.file("two.json"));
    EXPECT_EQ(shown(button->text()), "Auf einen (1) anwenden");
}

// The preview reads the whole text for the selection through changes of every kind, also after
// an apply whose save failed, when it goes on showing the selected cues as they were.
TEST_F(AppTest, ThePreviewOfASelectionStaysTheWholeTextThroughEveryChange)
{
    auto* pane = widget<PreviewPane>("txt_preview");
    app->field_row("speed")->set_enabled(true);
    std::string show(SHOW_JSON);
    show.replace(show.find(R"("title":"Outro")"), 15, R"("title":"\ud800")");
    write_bytes(show_path, show);
    load(show_path);
    widget<QCheckBox>("chk_create_missing")->setChecked(true);
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"numbers", [&] { select_cues("2-"); }},
        {"a pattern", [&] { select_cues("2-", "*"); }},
        {"group change", [&] { widget<QRadioButton>("rb_group_2")->click(); }},
        {"slider step", [&] { widget<QSlider>("speed_slider")->setValue(3100); }},
        {"back to group 1", [&] { widget<QRadioButton>("rb_group_1")->click(); }},
        {"language switch",
         [&] { widget<QComboBox>("cmb_lang")->setCurrentIndex(0); app->language_changed(); }},
        {"other cues", [&] { select_cues("1, 3"); }},
        {"unreadable numbers", [&] { select_cues("1,,3"); }},
        {"readable again", [&] { select_cues("3, 1"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(preview(), expected_preview());
        EXPECT_EQ(lines_of(*pane), expected_preview());
    }

    // The writer refuses the unpaired surrogate of cue 3: the save fails after the change, and
    // the pane keeps showing cues 1 and 3 as they were.
    const QString before = preview();
    desktop.question_answers.push_back(true);
    app->apply();
    ASSERT_EQ(desktop.of_kind("error").size(), 1u);
    EXPECT_EQ(preview(), before);
    EXPECT_EQ(lines_of(*pane), before);
    widget<QSlider>("speed_slider")->setValue(4100);
    EXPECT_EQ(preview(), expected_preview());
    EXPECT_EQ(lines_of(*pane), expected_preview());
    EXPECT_NE(preview(), before);
}

}  // namespace
}  // namespace velkin::blockstamp
