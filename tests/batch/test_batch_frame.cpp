// SPDX-License-Identifier: MIT
// The frame both batch tools extend, driven offscreen through a minimal tool: start-up language,
// translations and the language menu, the help link, loading and its checks, and the shared save
// steps.
#include "batch_frame.h"
#include "batch_test_util.h"
#include "fake_desktop.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "temp_dir.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace velkin::batchframe {
namespace {

using velkin::testing::child;
using velkin::testing::FakeDesktop;
using velkin::testing::qpath;
using velkin::testing::read_bytes;
using velkin::testing::shown;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;
using velkin::testing::write_language_files;

// Keys that the test language files hold, so the probe's labels get tagged texts like those of a
// real tool.
const ToolKeys PROBE_KEYS = {"app_title_duration",     "label_source_show_json_duration",
                             "hint_duration_info",     "frame_meta_title_duration",
                             "footer_author_duration", "button_apply_save"};

// The smallest tool on the frame: its save writes the copy with the metadata written back.
class ProbeTool : public BatchToolFrame {
public:
    // Without a settings folder the program folder serves for both, as in most tests here.
    ProbeTool(Desktop& desktop, const std::filesystem::path& dir,
              const std::filesystem::path& settings_dir = {})
        : BatchToolFrame(desktop, dir, settings_dir.empty() ? dir : settings_dir, PROBE_KEYS)
    {
        // The log and the two buttons come from the frame; the tool places them in its working
        // area and connects the save button.
        auto* area = new QHBoxLayout(working_area());
        area->addWidget(frame_log, 1);
        area->addWidget(btn_save);
        area->addWidget(btn_quit);
        connect(btn_save, &QPushButton::clicked, this, &ProbeTool::save);
        // Called from this constructor's body, where virtual calls reach ProbeTool's own
        // overrides; from the base constructor they would not.
        apply_translations();
    }

    void save()
    {
        // Three steps, each of which can end the save: a show must be loaded, a path must be
        // chosen, and the write must succeed.
        if (!require_loaded_show())
            return;
        const std::optional<QString> path = ask_save_path();
        if (!path)
            return;
        // Builds a fresh copy for each save. The log line is written after a successful write
        // alone, so tests read "probe saved" as the sign that the file was written.
        if (write_output(*path, copy_for_save()))
            log(QStringLiteral("probe saved"));
    }

    // Count the calls of the two load hooks, so a test can tell a finished load from one that
    // dropped the show.
    int finished = 0;
    int dropped = 0;

protected:
    void translate_tool(MnemonicAssigner&) override {}
    void load_dropped() override { ++dropped; }
    void load_finished() override
    {
        ++finished;
        // The save button starts disabled and is enabled here, once a show is there to save. Tests
        // check that it is disabled again after a failed load.
        btn_save->setEnabled(true);
    }
};

std::set<std::string> file_names(const std::filesystem::path& dir)
{
    // A set, because directory_iterator gives no fixed order and two listings are to be compared.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class FrameTest : public ::testing::Test {
protected:
    // Language files but no config.cfg: windows start in German unless a test writes a settings
    // file first.
    void SetUp() override { write_language_files(dir.path()); }

    std::unique_ptr<ProbeTool> make_window()
    {
        // Files that affect the start-up have to be written before this call.
        auto window = std::make_unique<ProbeTool>(desktop, dir.path());
        window->show();
        return window;
    }

    QString log_text(const QWidget& window) const
    {
        return child<QPlainTextEdit>(window, "txt_log")->toPlainText();
    }

    std::filesystem::path write_show(const char* name, const std::string& text)
    {
        // Writes the text as given and returns the path, so a test can prepare a show and load it
        // in one go.
        write_bytes(dir.file(name), text);
        return dir.file(name);
    }

    // Both outlive a window made inside a test, which is destroyed at the end of the test body.
    TempDir dir;
    FakeDesktop desktop;
};

TEST(FrameStartUp, WithoutLanguageFilesEveryLabelShowsItsKey)
{
    TempDir dir;
    FakeDesktop desktop;
    ProbeTool window(desktop, dir.path());

    // With no text found, a label falls back to its key, which shows at once what is missing.
    EXPECT_EQ(window.windowTitle(), "app_title_duration");
    EXPECT_EQ(shown(child<QLabel>(window, "lbl_show_name")->text()), "show_name_label");
    EXPECT_EQ(child<QGroupBox>(window, "frame_meta")->title(), "frame_meta_title_duration");
    EXPECT_EQ(shown(child<QPushButton>(window, "btn_quit")->text()), "button_quit");
    // This label does not come from the language files: it reads "Sprache:" for German and
    // "Language:" for the other languages tried here.
    EXPECT_EQ(shown(child<QLabel>(window, "lbl_language")->text()), "Sprache:");
    QComboBox* menu = child<QComboBox>(window, "opt_language");
    // The four codes are offered in this fixed order even though none of their files exists; the
    // index used to pick a language elsewhere relies on it.
    ASSERT_EQ(menu->count(), 4);
    EXPECT_EQ(menu->itemText(0), "de");
    EXPECT_EQ(menu->itemText(1), "en");
    EXPECT_EQ(menu->itemText(2), "fr");
    EXPECT_EQ(menu->itemText(3), "es");
    EXPECT_EQ(menu->currentText(), "de");
    EXPECT_FALSE(child<QPushButton>(window, "btn_save")->isEnabled());
}

TEST(FrameStartUp, RememberedLanguageDecidesOnlyWhenItIsAnExactCode)
{
    struct Case {
        const char* config;
        const char* language;
        const char* label;
    };
    // The key may be in capitals and have spaces round the equals sign, but the value must match a
    // code exactly: "EN" falls back to "de". In the last case the first entry is empty and
    // decides, so the later "fr" is not used.
    const Case cases[] = {
        {"language=en\n", "en", "Language:"},
        {"# x\nLANGUAGE = es\n", "es", "Language:"},
        {"language=EN\n", "de", "Sprache:"},
        {"language=\nlanguage=fr\n", "de", "Sprache:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TempDir dir;
        FakeDesktop desktop;
        // Written before the window is built, since the remembered language is read at start-up.
        write_bytes(dir.file("config.cfg"), c.config);
        ProbeTool window(desktop, dir.path());
        EXPECT_EQ(window.current_language(), c.language);
        EXPECT_EQ(shown(child<QLabel>(window, "lbl_language")->text()), c.label);
        EXPECT_EQ(child<QComboBox>(window, "opt_language")->currentText(), c.language);
        // Without language files the keys show, whatever the language.
        EXPECT_EQ(shown(child<QLabel>(window, "lbl_show_id")->text()), "show_id_label");
    }
}

TEST_F(FrameTest, BackslashNInALanguageValueShowsAsTwoLines)
{
    // The doubled backslash in the source puts a backslash and an n into the file. The window
    // turns the two characters into a line break.
    write_bytes(dir.file("de.cfg"), "hint_duration_info = Erste Zeile\\nZweite Zeile\n");
    auto window = make_window();
    EXPECT_EQ(child<QLabel>(*window, "lbl_hint")->text(), "Erste Zeile\nZweite Zeile");
}

TEST_F(FrameTest, AnAmpersandInATextShowsAsItselfBesideTheMnemonic)
{
    // The quit text itself begins with an '&', the hardest case: its own ampersands have to be
    // doubled and the mnemonic set on some other character.
    write_bytes(dir.file("de.cfg"), "button_quit = & Schluss & aus\n"
                                    "show_name_label = Name & Titel:\n"
                                    "frame_log_title = Log & Co\n");
    auto window = make_window();
    const QString quit = child<QPushButton>(*window, "btn_quit")->text();
    // shown() undoes both the doubling and the marker, so the user reads the text exactly as the
    // language file has it.
    EXPECT_EQ(shown(quit), "& Schluss & aus");
    EXPECT_FALSE(QKeySequence::mnemonic(quit).isEmpty());
    const QString name = child<QLabel>(*window, "lbl_show_name")->text();
    EXPECT_EQ(shown(name), "Name & Titel:");
    // The mnemonic is the first letter of "Name", not the space that follows the text's own '&'.
    EXPECT_EQ(QKeySequence::mnemonic(name), QKeySequence(Qt::ALT | Qt::Key_N));
    // Frame titles take no mnemonic.
    EXPECT_EQ(child<QGroupBox>(*window, "frame_log")->title(), "Log && Co");
}

TEST_F(FrameTest, ChoosingALanguageRelabelsTheWindowAndRewritesTheSettingsFile)
{
    // The comment and the theme line are there to be lost: choosing a language replaces the whole
    // file with a single language line.
    write_bytes(dir.file("config.cfg"), "# kept?\nlanguage=de\ntheme=dark\n");
    auto window = make_window();
    window->log(QStringLiteral("written in German"));
    EXPECT_EQ(window->windowTitle(), "[de] app_title_duration");

    QComboBox* menu = child<QComboBox>(*window, "opt_language");
    // Moving the index in code does not send activated, which Qt keeps for a choice by the user,
    // so the test sends the signal itself.
    menu->setCurrentIndex(1);
    emit menu->activated(1);

    EXPECT_EQ(window->current_language(), "en");
    EXPECT_EQ(window->windowTitle(), "[en] app_title_duration");
    EXPECT_EQ(shown(child<QLabel>(*window, "lbl_source")->text()),
              "[en] label_source_show_json_duration");
    EXPECT_EQ(shown(child<QLabel>(*window, "lbl_language")->text()), "Language:");
    EXPECT_EQ(child<QGroupBox>(*window, "frame_log")->title(), "[en] frame_log_title");
    EXPECT_EQ(shown(child<QPushButton>(*window, "btn_save")->text()),
              "[en] button_apply_save");
    EXPECT_EQ(child<QLabel>(*window, "lbl_help_link")->text(), "[en] help_link_label");
    // The file is written with the line ending of the platform, hence the constant instead of a
    // plain \n.
    EXPECT_EQ(read_bytes(dir.file("config.cfg")), "language=en" + std::string(PLATFORM_NEWLINE));
    // Lines already in the log stay in the language they were written in.
    EXPECT_EQ(log_text(*window), "written in German\n");

    // Back to German: the fixed label follows, and a choice of the current code rewrites too.
    window->set_language(QStringLiteral("de"));
    EXPECT_EQ(shown(child<QLabel>(*window, "lbl_language")->text()), "Sprache:");
    EXPECT_EQ(menu->currentText(), "de");
    write_bytes(dir.file("config.cfg"), "theme=dark\n");
    // Index 0 is "de", already the current language. The file is rewritten all the same, which
    // removes the theme line just written.
    emit menu->activated(0);
    EXPECT_EQ(read_bytes(dir.file("config.cfg")), "language=de" + std::string(PLATFORM_NEWLINE));
}

TEST_F(FrameTest, TheSettingsFileMayLiveInItsOwnFolder)
{
    TempDir settings;
    // The two settings files disagree so that the result tells which one was read: "en" from the
    // settings folder, not "fr" from the program folder.
    write_bytes(settings.file("config.cfg"), "language=en\n");
    write_bytes(dir.file("config.cfg"), "language=fr\n");
    ProbeTool window(desktop, dir.path(), settings.path());
    EXPECT_EQ(window.current_language(), "en");
    // The tagged title shows that the texts still come from the program folder, the one place that
    // holds language files.
    EXPECT_EQ(window.windowTitle(), "[en] app_title_duration");

    window.set_language(QStringLiteral("es"));
    EXPECT_EQ(read_bytes(settings.file("config.cfg")),
              "language=es" + std::string(PLATFORM_NEWLINE));
    // The new choice goes to the settings folder, and the file in the program folder keeps its
    // bytes.
    EXPECT_EQ(read_bytes(dir.file("config.cfg")), "language=fr\n");
}

TEST_F(FrameTest, UnknownCodesAreIgnored)
{
    auto window = make_window();
    // "it" is not among the offered codes, and "EN" differs from one by its case. Neither changes
    // the language nor creates a settings file.
    window->set_language(QStringLiteral("it"));
    window->set_language(QStringLiteral("EN"));
    EXPECT_EQ(window->current_language(), "de");
    EXPECT_FALSE(std::filesystem::exists(dir.file("config.cfg")));
}

TEST_F(FrameTest, ASettingsFileThatCannotBeWrittenStillChangesTheLanguage)
{
    // A folder of that name stands where the file should go, so writing the setting fails.
    std::filesystem::create_directory(dir.file("config.cfg"));
    auto window = make_window();
    window->set_language(QStringLiteral("fr"));
    // The choice holds for the running window even when it cannot be remembered.
    EXPECT_EQ(window->current_language(), "fr");
    EXPECT_EQ(window->windowTitle(), "[fr] app_title_duration");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("config.cfg")));
}

TEST(FrameHelpLink, OpensOnlyAddressesBeginningWithHttp)
{
    struct Case {
        const char* file;    // de.cfg
        const char* opened;  // nullptr: nothing opened
    };
    // The start of the address is compared with case, so the one in capitals opens nothing. An
    // empty value and another scheme are refused as well.
    const Case cases[] = {
        {"help_link_url = https://example.org/hilfe\n", "https://example.org/hilfe"},
        {"help_link_url=http://example.org\n", "http://example.org"},
        {"help_link_url = ftp://example.org\n", nullptr},
        {"help_link_url = \n", nullptr},
        {"help_link_url = HTTP://EXAMPLE.ORG\n", nullptr},
        {"other=1\n", nullptr},  // the key itself is shown, and is no address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        FakeDesktop desktop;
        write_bytes(dir.file("de.cfg"), c.file);
        ProbeTool window(desktop, dir.path());
        window.show();
        QLabel* link = child<QLabel>(window, "lbl_help_link");
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        // Other buttons are ignored; a left click opens the page.
        QTest::mouseClick(link, Qt::RightButton);
        EXPECT_TRUE(desktop.calls.empty());
        QTest::mouseClick(link, Qt::LeftButton);
        const auto opened = desktop.of_kind("open_url");
        if (c.opened == nullptr) {
            EXPECT_TRUE(opened.empty());
        } else {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].text, c.opened);
        }
    }
}

TEST_F(FrameTest, BrowseLoadsTheChosenFileAndFillsTheFields)
{
    // The show has both "ID" and "id". The field and the log take "ID", so A1 is expected and b2
    // must not appear.
    const auto path = write_show(
        "show.json", R"({"show":{"name":"Gala","ID":"A1","id":"b2","description":"Abend",)"
                     R"("patternCue":[{},{}]}})");
    auto window = make_window();
    // Queued before the click, because the dialog is answered while the click is being handled.
    desktop.open_answers.push_back(qpath(path));
    QTest::mouseClick(child<QPushButton>(*window, "btn_browse"), Qt::LeftButton);

    const auto opens = desktop.of_kind("open_file");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].title, "[de] filedialog_open_title");
    ASSERT_EQ(opens[0].filters.size(), 2);
    EXPECT_EQ(opens[0].filters[0].name, "JSON");
    EXPECT_EQ(opens[0].filters[0].pattern, "*.json");
    EXPECT_EQ(opens[0].filters[1].name, "All Files");
    EXPECT_EQ(opens[0].filters[1].pattern, "*.*");

    EXPECT_EQ(child<QLineEdit>(*window, "entry_source")->text(), qpath(path));
    EXPECT_EQ(child<QLineEdit>(*window, "entry_show_name")->text(), "Gala");
    EXPECT_EQ(child<QLineEdit>(*window, "entry_show_id")->text(), "A1");
    EXPECT_EQ(child<QLineEdit>(*window, "entry_show_desc")->text(), "Abend");
    // The loading line is logged before the file is read and the loaded line after it. The count
    // is the length of patternCue, here 2.
    EXPECT_EQ(log_text(*window),
              "[de] loading " + qpath(path) + "\n[de] loaded name=Gala id=A1 count=2\n");
    EXPECT_EQ(window->finished, 1);
    EXPECT_TRUE(window->show_loaded());
    EXPECT_EQ(desktop.calls.size(), 1u);  // no box
}

TEST_F(FrameTest, CancelledOpenDialogChangesNothing)
{
    auto window = make_window();
    child<QLineEdit>(*window, "entry_source")->setText(QStringLiteral("typed by hand"));
    // No answer is queued, which the fake desktop treats as a cancelled dialog.
    QTest::mouseClick(child<QPushButton>(*window, "btn_browse"), Qt::LeftButton);
    EXPECT_EQ(desktop.of_kind("open_file").size(), 1u);
    EXPECT_EQ(child<QLineEdit>(*window, "entry_source")->text(), "typed by hand");
    EXPECT_EQ(log_text(*window), "");
    EXPECT_FALSE(window->show_loaded());
}

TEST_F(FrameTest, EmptyNameAndIdentifierAreLoggedAsLeer)
{
    // An empty string, a zero and an empty list all count as no value, and both log fields read
    // (leer). A patternCue that is no list counts as 0 cues.
    const auto path =
        write_show("show.json", R"({"show":{"name":"","ID":0,"id":[],"patternCue":5}})");
    auto window = make_window();
    window->load_show(qpath(path));
    EXPECT_TRUE(log_text(*window).endsWith("[de] loaded name=(leer) id=(leer) count=0\n"));
}

TEST_F(FrameTest, APathHoldingBackslashNIsLoggedUnchanged)
{
    // The file name holds a backslash and an n. Line breaks are made from these two characters in
    // language texts, and a path put into such a text must not be changed along with it.
    const auto path = write_show("a\\nb.json", R"({"show":{"patternCue":[]}})");
    auto window = make_window();
    window->load_show(qpath(path));
    EXPECT_TRUE(log_text(*window).startsWith("[de] loading " + qpath(path) + "\n"));
    EXPECT_TRUE(window->show_loaded());
}

TEST_F(FrameTest, AShowWithoutCueListIsLoadedAfterAWarning)
{
    const auto path = write_show("show.json", R"({"show":{"name":"N"}})");
    auto window = make_window();
    window->load_show(qpath(path));
    // The missing list brings one warning and no error: the load still finishes and fills the
    // fields.
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0].kind, "warning");
    EXPECT_EQ(desktop.calls[0].title, "[de] msg_warn_no_cues_title");
    EXPECT_EQ(desktop.calls[0].text, "[de] msg_warn_no_cues");
    EXPECT_TRUE(window->show_loaded());
    EXPECT_EQ(window->finished, 1);
    EXPECT_EQ(child<QLineEdit>(*window, "entry_show_name")->text(), "N");
}

TEST_F(FrameTest, FailedLoadsShowAnErrorDropTheShowAndKeepTheFields)
{
    struct Case {
        const char* name;
        const char* bytes;  // nullptr: the file does not exist
        const char* text_start;
    };
    // The first three cannot be read as JSON at all and give the load error with a reason. The
    // last two are valid JSON without an object under "show" and give the structure message.
    const Case cases[] = {
        {"not_json", "{\"show\": {,}}", "[de] cannot load: "},
        {"byte_order_mark", "\xEF\xBB\xBF{\"show\":{}}", "[de] cannot load: "},
        {"missing_file", nullptr, "[de] cannot load: "},
        {"array_top_level", R"([{"show":{}}])", "[de] msg_error_structure"},
        {"show_not_object", R"({"show":"Gala"})", "[de] msg_error_structure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A desktop of its own for each case, so the counts of boxes start at zero.
        FakeDesktop boxes;
        ProbeTool window(boxes, dir.path());
        window.show();
        // A good show is loaded first, so that the failed load has something to drop and fields to
        // leave alone.
        const auto good =
            write_show("good.json", R"({"show":{"name":"Gala","id":"x","patternCue":[]}})");
        window.load_show(qpath(good));
        ASSERT_TRUE(window.show_loaded());
        ASSERT_TRUE(child<QPushButton>(window, "btn_save")->isEnabled());
        child<QLineEdit>(window, "entry_show_desc")->setText(QStringLiteral("typed"));

        const std::filesystem::path bad = dir.file(std::string(c.name) + ".json");
        if (c.bytes != nullptr)
            write_bytes(bad, c.bytes);
        window.load_show(qpath(bad));

        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].kind, "error");
        EXPECT_EQ(boxes.calls[0].title, "[de] msg_error_load_title");
        EXPECT_TRUE(boxes.calls[0].text.startsWith(QString::fromUtf8(c.text_start)))
            << boxes.calls[0].text.toStdString();
        EXPECT_FALSE(window.show_loaded());
        // One call, from the failed load; the good one before it does not count as a drop.
        EXPECT_EQ(window.dropped, 1);
        EXPECT_FALSE(child<QPushButton>(window, "btn_save")->isEnabled());
        EXPECT_EQ(child<QLineEdit>(window, "entry_show_name")->text(), "Gala");
        EXPECT_EQ(child<QLineEdit>(window, "entry_show_desc")->text(), "typed");
        // The log stops at the loading line: no loaded line follows a failed read.
        EXPECT_TRUE(log_text(window).endsWith("[de] loading " + qpath(bad) + "\n"));

        // With the document dropped, a save is refused.
        window.save();
        ASSERT_EQ(boxes.calls.size(), 2u);
        EXPECT_EQ(boxes.calls[1].kind, "warning");
        EXPECT_EQ(boxes.calls[1].title, "[de] msg_warn_no_show_title");
        EXPECT_EQ(boxes.calls[1].text, "[de] msg_warn_no_show");
    }
}

TEST_F(FrameTest, SaveWritesTheIndentedCopyWithTheEditedMetadata)
{
    // The odd spellings are there for the writer: 0.50 comes out as 0.5, 1E2 as 100.0, and the
    // empty list stays on one line.
    const auto in =
        write_show("in.json", "{\"show\": {\"name\": \"Gala\", \"ID\": \"A1\", \"id\": \"b2\", "
                              "\"patternCue\": [{\"duration\": 0.50, \"x\": []}]}, \"v\": 1E2}");
    const std::string loaded_bytes = read_bytes(in);
    auto window = make_window();
    window->load_show(qpath(in));
    // Blank after trimming, so the name of the loaded show is kept.
    child<QLineEdit>(*window, "entry_show_name")->setText(QStringLiteral("   "));
    // Trimmed to "X" and written to "ID", the key the field was filled from; "id" keeps its b2.
    child<QLineEdit>(*window, "entry_show_id")->setText(QStringLiteral(" X "));
    child<QLineEdit>(*window, "entry_show_desc")->setText(QStringLiteral("Neue Größe"));

    const auto out = dir.file("out.json");
    desktop.save_answers.push_back(qpath(out));
    QTest::mouseClick(child<QPushButton>(*window, "btn_save"), Qt::LeftButton);

    const auto saves = desktop.of_kind("save_file");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].title, "[de] filedialog_save_title");
    EXPECT_EQ(saves[0].text, "json");
    ASSERT_EQ(saves[0].filters.size(), 2);
    EXPECT_EQ(saves[0].filters[0].name, "JSON");
    EXPECT_EQ(saves[0].filters[1].pattern, "*.*");

    const std::string nl(PLATFORM_NEWLINE);
    // Keys keep the order of the loaded file. The description was not in it and is therefore added
    // after patternCue, and there is no line break at the end of the file.
    const std::string expected =
        "{" + nl + "  \"show\": {" + nl + "    \"name\": \"Gala\"," + nl + "    \"ID\": \"X\"," +
        nl + "    \"id\": \"b2\"," + nl + "    \"patternCue\": [" + nl + "      {" + nl +
        "        \"duration\": 0.5," + nl + "        \"x\": []" + nl + "      }" + nl + "    ]," +
        nl + "    \"description\": \"Neue Größe\"" + nl + "  }," + nl + "  \"v\": 100.0" + nl + "}";
    EXPECT_EQ(read_bytes(out), expected);
    // The edits went into a copy; the loaded file is unchanged.
    EXPECT_EQ(read_bytes(in), loaded_bytes);
    EXPECT_TRUE(log_text(*window).endsWith("probe saved\n"));

    // A second save starts again from the loaded document.
    child<QLineEdit>(*window, "entry_show_id")->clear();
    desktop.save_answers.push_back(qpath(dir.file("second.json")));
    window->save();
    const json::Value second = read_json(dir.file("second.json"));
    // The cleared field falls back to A1, the ID as loaded, and not to the X of the first save.
    EXPECT_EQ(second.find("show")->find("ID")->as_string(), "A1");
}

TEST_F(FrameTest, CancelledSaveDialogWritesNothing)
{
    const auto in = write_show("in.json", R"({"show":{"patternCue":[]}})");
    auto window = make_window();
    window->load_show(qpath(in));
    const QString before = log_text(*window);
    const std::set<std::string> files = file_names(dir.path());
    window->save();
    EXPECT_EQ(desktop.of_kind("save_file").size(), 1u);
    EXPECT_EQ(log_text(*window), before);
    // Compares the whole folder listing, so a leftover temporary file would be noticed too.
    EXPECT_EQ(file_names(dir.path()), files);
}

TEST_F(FrameTest, FailedWritesShowTheSaveErrorAndLogNothing)
{
    const auto in = write_show("in.json", R"({"show":{"patternCue":[]}})");
    std::filesystem::create_directory(dir.file("a_folder.json"));
    // Two ways to fail: a folder already has the name, or the folder for the file does not exist.
    const std::filesystem::path targets[] = {dir.file("a_folder.json"),
                                             dir.file("missing") / "out.json"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.string());
        FakeDesktop boxes;
        ProbeTool window(boxes, dir.path());
        window.load_show(qpath(in));
        const QString before = log_text(window);
        boxes.save_answers.push_back(qpath(target));
        window.save();
        const auto errors = boxes.of_kind("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].title, "[de] msg_error_save_title");
        EXPECT_TRUE(errors[0].text.startsWith("[de] cannot save: "))
            << errors[0].text.toStdString();
        // Longer than the fixed part of the message, so a reason for the failure follows it.
        EXPECT_GT(errors[0].text.size(), QString("[de] cannot save: ").size());
        EXPECT_EQ(log_text(window), before);
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("a_folder.json")));
        // The save does not create a missing folder on its own.
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    }
}

TEST_F(FrameTest, SavingOverTheLoadedShowAfterAnOutsideChangeAsksFirst)
{
    // The two versions differ in all three metadata fields and in the cue list, so each result
    // shows which version it came from.
    const std::string ours = R"({"show":{"name":"Alt","ID":"A1","description":"D","patternCue":[]}})";
    const std::string theirs =
        R"({"show":{"name":"Fremd","ID":"B2","description":"Neu","patternCue":[1]}})";
    struct Case {
        ChangedOnDiskChoice answer;
        std::string file_after;             // empty: theirs
        std::array<const char*, 3> fields;  // name, ID, description afterwards
    };
    // After a cancel and after a reload the file keeps the other program's text. Overwrite writes
    // the document as this window loaded it, with the edited name put in.
    const Case cases[] = {
        {ChangedOnDiskChoice::cancel, "", {"Mein Name", "A1", "D"}},
        // The edited name stays, the untouched fields show the reloaded show.
        {ChangedOnDiskChoice::reload, "", {"Mein Name", "B2", "Neu"}},
        {ChangedOnDiskChoice::overwrite,
         "{\n  \"show\": {\n    \"name\": \"Mein Name\",\n    \"ID\": \"A1\",\n"
         "    \"description\": \"D\",\n    \"patternCue\": []\n  }\n}",
         {"Mein Name", "A1", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        const auto in = write_show("in.json", ours);
        FakeDesktop boxes;
        ProbeTool window(boxes, dir.path());
        window.load_show(qpath(in));
        child<QLineEdit>(window, "entry_show_name")->setText("Mein Name");
        // Done after the load, so the file no longer matches what the window read.
        write_bytes(in, theirs);  // another program saves the show

        // The same file under another name.
        boxes.save_answers.push_back(qpath(dir.path() / "." / "in.json"));
        boxes.changed_on_disk_answers.push_back(c.answer);
        window.save();

        ASSERT_EQ(boxes.of_kind("changed_on_disk").size(), 1u);
        EXPECT_TRUE(boxes.of_kind("changed_on_disk")[0].text.contains(
            "msg_changed_on_disk_body"));
        EXPECT_TRUE(boxes.of_kind("error").empty());
        EXPECT_EQ(read_bytes(in), c.file_after.empty() ? theirs : c.file_after);
        // A cancel or a reload makes write_output return false, so the tool logs no success; the
        // user has to save again after a reload.
        EXPECT_EQ(log_text(window).endsWith("probe saved\n"),
                  c.answer == ChangedOnDiskChoice::overwrite);
        const char* names[] = {"entry_show_name", "entry_show_id", "entry_show_desc"};
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(child<QLineEdit>(window, names[i])->text(), QString::fromUtf8(c.fields[i]));

        // A save elsewhere, or over what this tool itself wrote, asks nothing.
        boxes.save_answers.push_back(qpath(dir.file("elsewhere.json")));
        window.save();
        // After a cancel the file still differs from what the window loaded, so the save over it
        // is tried for the other two answers alone: there the window has just read or written the
        // file itself.
        if (c.answer != ChangedOnDiskChoice::cancel) {
            boxes.save_answers.push_back(qpath(in));
            window.save();
        }
        // Still the one question from the first save.
        EXPECT_EQ(boxes.of_kind("changed_on_disk").size(), 1u);
        EXPECT_TRUE(boxes.of_kind("error").empty());
    }
}

TEST_F(FrameTest, UntouchedMetadataIsWrittenBackExactlyWhateverItsLength)
{
    // Both texts are longer than 32767 characters, the default limit of a QLineEdit, which would
    // cut them off. The é at the end of the ID would be the first thing lost.
    const std::string name(40000, 'n');
    const std::string id = std::string(33000, 'i') + "\u00e9";
    const auto in = write_show("in.json", R"({"show":{"name":")" + name + R"(","ID":")" + id +
                                              R"(","description":" padded ","patternCue":[]}})");
    auto window = make_window();
    window->load_show(qpath(in));
    // The field itself holds the full text, not just the saved file.
    EXPECT_EQ(child<QLineEdit>(*window, "entry_show_name")->text().size(), 40000);
    desktop.save_answers.push_back(qpath(dir.file("out.json")));
    window->save();
    const json::Value saved = read_json(dir.file("out.json"));
    const json::Value* show = saved.find("show");
    EXPECT_EQ(show->find("name")->as_string(), name);
    EXPECT_EQ(show->find("ID")->as_string(), std::string(33000, 'i') + "\u00e9");
    EXPECT_EQ(show->find("description")->as_string(), "padded");  // trimmed, as any text
}

TEST_F(FrameTest, AnUnwritableUntouchedTextFailsInTheWriterLikeOneInACue)
{
    // The raw string leaves the escape for the JSON reader. It stands for half a surrogate pair,
    // which can be read from the escape but has no valid UTF-8 form to write.
    const auto in = write_show(
        "in.json", R"({"show":{"name":"Gala","description":"half \ud800 pair","patternCue":[]}})");
    auto window = make_window();
    window->load_show(qpath(in));
    desktop.save_answers.push_back(qpath(dir.file("out.json")));
    window->save();
    const auto errors = desktop.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith("[de] cannot save: ")) << errors[0].text.toStdString();
    // The failure leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));

    // Typed over, the field's own text is written.
    child<QLineEdit>(*window, "entry_show_desc")->setText("ganz");
    desktop.save_answers.push_back(qpath(dir.file("out.json")));
    window->save();
    // Still the one error from before: the second save added none.
    EXPECT_EQ(desktop.of_kind("error").size(), 1u);
    EXPECT_EQ(read_json(dir.file("out.json")).find("show")->find("description")->as_string(),
              "ganz");
}

TEST_F(FrameTest, AnOutputWithSeveralHardLinksIsNotSeparatedFromThem)
{
    const auto in = write_show("in.json", R"({"show":{"name":"Gala","patternCue":[]}})");
    write_bytes(dir.file("out.json"), "old");
    // Two names for one file. Replacing out.json with a new file would leave link.json on the old
    // content, so the save is refused with an error instead.
    std::filesystem::create_hard_link(dir.file("out.json"), dir.file("link.json"));
    auto window = make_window();
    window->load_show(qpath(in));
    const QString before = log_text(*window);
    desktop.save_answers.push_back(qpath(dir.file("out.json")));
    window->save();
    const auto errors = desktop.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains("msg_error_hard_links")) << errors[0].text.toStdString();
    EXPECT_EQ(read_bytes(dir.file("out.json")), "old");
    // Both names still belong to the same file, and it holds its old bytes.
    EXPECT_EQ(std::filesystem::hard_link_count(dir.file("out.json")), 2u);
    EXPECT_EQ(log_text(*window), before);
}

TEST_F(FrameTest, QuitButtonClosesTheWindow)
{
    auto window = make_window();
    // Checked first, since the last line would also pass for a window that was not shown at all.
    ASSERT_TRUE(window->isVisible());
    QTest::mouseClick(child<QPushButton>(*window, "btn_quit"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace velkin::batchframe
