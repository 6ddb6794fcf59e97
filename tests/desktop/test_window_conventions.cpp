// SPDX-License-Identifier: MIT
// What a desktop user expects of each tool's window, with the real language files in all four
// languages: accessible names, unique mnemonics that act, tab order, Ctrl+O and Ctrl+Q, a show file
// dropped on the window, and Qt's own dialog texts in the chosen language.
#include "desktop/desktop.h"
#include "fake_desktop.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_window.h"
#include "userfiles/settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#ifdef VELKIN_HAS_BLOCKSTAMP
#include "app.h"
#include "fields.h"
#include "lang.h"
#include <QSlider>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velkin {
namespace {

using velkin::testing::FakeDesktop;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;

// The language test walks this list in a circle, so the order decides which switches are tried.
// Each code must also stand as an entry in the tools' language menus, where switch_language looks
// it up by text.
const char* const CODES[] = {"de", "en", "fr", "es"};

// A show with a single cue. The drop tests write it under several file names, so that whether a
// file is taken depends on its name and number and not on its content.
const char* const SHOW = R"({"show": {"name": "Gala", "ID": "A1", "patternCue": [
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2},
   "params": {"brightness": 0.5}}
]}})";

std::filesystem::path resources()
{
    // VELKIN_SOURCE_DIR is set by the build; the windows read their language files from the source
    // tree.
    return std::filesystem::path(VELKIN_SOURCE_DIR) / "resources";
}

QString qpath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

using WindowFactory = std::function<std::unique_ptr<QWidget>(
    Desktop&, const std::filesystem::path& resources, const std::filesystem::path& settings)>;

// What differs from tool to tool. The tests reach everything else through object names the tools
// have in common, such as "txt_log" and "btn_quit".
struct Tool {
    // Also ends the name of each test, so it may hold only letters, digits and underscores.
    const char* name;
    WindowFactory make;
    const char* language_menu;
    // The controls in the order they stand on the screen.
    std::function<std::vector<std::string>(const QWidget&)> tab_order;
};

// Value toggles show the value ("true", "false") as their caption: that is no label to take a
// mnemonic from.
bool is_value_toggle(const QWidget* widget)
{
    // The suffix of the object name decides, so a value toggle must keep a name ending in
    // "_toggle" to stay out of the caption checks.
    return widget->objectName().endsWith(QLatin1String("_toggle"));
}

const Tool TIMEWRIGHT = {
    "timewright",
    [](Desktop& desktop, const std::filesystem::path& dir, const std::filesystem::path& settings) {
        return std::make_unique<timewright::VelkinDurationTransitionTool>(desktop, dir, settings);
    },
    "opt_language",
    // Source row, show data, the three settings frames left to right, the Cues row below them,
    // the overview, the log with its buttons, the footer.
    [](const QWidget&) -> std::vector<std::string> {
        // Object names, one for each widget that takes the Tab key. Radio buttons of a group are
        // listed one by one, because the test follows the focus chain itself and not what a key
        // press would reach.
        return {"entry_source",       "btn_browse",
                "opt_language",       "entry_show_name",
                "entry_show_id",      "entry_show_desc",
                "rb_dur_keep",        "rb_dur_infinite",
                "rb_dur_fixed",       "entry_dur_fixed",
                "rb_trans_dur_keep",  "rb_trans_dur_zero",
                "rb_trans_dur_fixed", "entry_trans_dur_fixed",
                "rb_trans_type_keep", "rb_trans_type_set",
                "entry_trans_type",   "rb_trans_type_delete",
                "entry_cues",         "entry_cue_name",
                "txt_overview",       "txt_log",
                "btn_save",           "btn_review",
                "btn_quit",           "lbl_help_link"};
    },
};

const Tool SLOTSHUFFLE = {
    "slotshuffle",
    [](Desktop& desktop, const std::filesystem::path& dir, const std::filesystem::path& settings) {
        return std::make_unique<slotshuffle::VelkinGroupRemapGUI>(desktop, dir, settings);
    },
    "opt_language",
    [](const QWidget&) -> std::vector<std::string> {
        return {"entry_source",    "btn_browse",      "opt_language",    "entry_show_name",
                "entry_show_id",   "entry_show_desc", "opt_map_group_1", "opt_map_group_2",
                "opt_map_group_3", "opt_map_group_4", "entry_cues",      "entry_cue_name",
                "txt_log",         "btn_save",        "btn_review",      "btn_quit",
                "lbl_help_link"};
    },
};

#ifdef VELKIN_HAS_BLOCKSTAMP
const Tool BLOCKSTAMP = {
    "blockstamp",
    [](Desktop& desktop, const std::filesystem::path& dir, const std::filesystem::path& settings) {
        // The language is read from the settings here, before the window exists, so the
        // configuration file must be written before this factory is called.
        return std::make_unique<blockstamp::App>(
            blockstamp::load_lang(dir, read_config_lang(settings)), desktop, dir,
            blockstamp::load_pattern_id_options(dir), settings);
    },
    "cmb_lang",
    // Top bar, file frame, the settings column (group, Cues row, options, the field rows each
    // with its check box and value control, the buttons), then the preview and log column, the
    // footer.
    [](const QWidget& window) {
        std::vector<std::string> order = {"cmb_lang",   "btn_load",   "rb_group_1", "rb_group_2",
                                          "rb_group_3", "rb_group_4", "entry_cues",
                                          "entry_cue_name", "chk_backup", "chk_create_missing"};
        // The field rows come from the tool's own table, so a field added there is expected in the
        // tab order without a change here.
        for (const blockstamp::FieldSpec& spec : blockstamp::COMMON_FIELDS) {
            const std::string key(spec.key);
            order.push_back(key + "_enabled");
            // A field has its check box first and then whichever of these controls the window
            // really built, in this order: one with a slider and an entry adds "_enabled",
            // "_slider" and "_entry" after its key.
            for (const char* kind : {"_slider", "_toggle", "_choice", "_entry"})
                if (window.findChild<QWidget*>(QString::fromStdString(key + kind)) != nullptr)
                    order.push_back(key + kind);
        }
        for (const char* name :
             {"btn_select_none", "btn_undo", "btn_apply", "txt_preview", "txt_log", "lbl_help"})
            order.push_back(name);
        return order;
    },
};
#endif

std::string tool_name(const ::testing::TestParamInfo<const Tool*>& info)
{
    return info.param->name;
}

// Waits for the condition while the event loop runs; false after a second without it.
bool eventually(const std::function<bool()>& condition)
{
    // Up to 100 rounds of 10 ms. The condition is tested before each wait, so one that already
    // holds costs no time.
    for (int waited = 0; waited < 1000; waited += 10) {
        if (condition())
            return true;
        QTest::qWait(10);
    }
    // Looks once more after the last wait, so a change during those final 10 ms still counts.
    return condition();
}

bool takes_tab_focus(const QWidget* widget, const QWidget* window)
{
    // isVisibleTo asks whether the widget would show along with the window, so controls the tool
    // has hidden drop out whether or not the window itself is on the screen.
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(window);
}

// The folders and the fake desktop belong to the fixture, while windows are locals of the test
// bodies. A window therefore goes before the desktop it was given by reference.
class WindowConventions : public ::testing::TestWithParam<const Tool*> {
protected:
    const Tool& tool() const { return *GetParam(); }

    std::unique_ptr<QWidget> open_window(const char* code)
    {
        // Written before the window is built, since the tool reads its starting language from
        // here: "de" gives the line "language=de". A second window in the same test overwrites the
        // file.
        write_bytes(settings.file("config.cfg"), std::string("language=") + code + "\n");
        auto window = tool().make(desktop, resources(), settings.path());
        window->show();
        return window;
    }

    void switch_language(QWidget& window, const char* code)
    {
        auto* menu = window.findChild<QComboBox*>(QString::fromLatin1(tool().language_menu));
        ASSERT_NE(menu, nullptr);
        const int index = menu->findText(QString::fromLatin1(code));
        ASSERT_GE(index, 0);
        menu->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user. It is sent by hand so that the tool reacts as it would to a real choice.
        emit menu->activated(index);
    }

    static void activate(QWidget& window)
    {
        // Shortcuts and keyboard focus work in the active window, so tests that press keys call
        // this first.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Captions that carry a mnemonic: buttons and labels that name a control.
    static std::map<QWidget*, QString> captions(QWidget& window)
    {
        std::map<QWidget*, QString> out;
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
            if (button->isVisibleTo(&window) && !button->text().isEmpty() &&
                !is_value_toggle(button))
                out[button] = button->text();
        // A label's mnemonic moves the focus to its buddy; without a buddy it has no key to check.
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->buddy() != nullptr && label->isVisibleTo(&window))
                out[label] = label->text();
        return out;
    }

    static QString log_text(const QWidget& window)
    {
        auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("txt_log"));
        // A window without a log reads the same as one with an empty log.
        return log != nullptr ? log->toPlainText() : QString();
    }

    // Works in steps that build on each other: the captions' keys are collected in `owner`, the
    // menu titles join them, and only then can a caption without a key be judged against all keys
    // in use.
    void check_names_and_mnemonics(QWidget& window, const char* code)
    {
        SCOPED_TRACE(code);
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!takes_tab_focus(widget, &window))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr) << widget->objectName().toStdString();
            // Trimmed first, so a name made of blanks counts as missing.
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << widget->objectName().toStdString();
        }

        const std::map<QWidget*, QString> all = captions(window);
        std::map<QKeySequence, QWidget*> owner;
        for (const auto& [widget, text] : all) {
            // Turns the marked letter into its shortcut: "Re&load" gives Alt+L, and a text without
            // a mark gives an empty sequence. Upper and lower case lead to the same key, so they
            // clash here as they would in the window.
            const QKeySequence key = QKeySequence::mnemonic(text);
            if (key.isEmpty())
                continue;
            // emplace leaves the first owner in place when the key is taken, so `it` names the
            // other widget in the message.
            const auto [it, inserted] = owner.emplace(key, widget);
            EXPECT_TRUE(inserted) << key.toString().toStdString() << " twice: "
                                  << it->second->objectName().toStdString() << ", "
                                  << widget->objectName().toStdString();
        }
        // The menu bar's titles hold keys of the same window.
        for (QMenuBar* bar : window.findChildren<QMenuBar*>()) {
            for (QAction* title : bar->actions()) {
                const QKeySequence key = QKeySequence::mnemonic(title->text());
                // Stricter than for captions: a menu title must have a key, whatever letters are
                // still free.
                EXPECT_FALSE(key.isEmpty()) << title->text().toStdString();
                const auto [it, inserted] = owner.emplace(key, bar);
                EXPECT_TRUE(inserted) << key.toString().toStdString() << " twice: "
                                      << it->second->objectName().toStdString() << ", "
                                      << title->text().toStdString();
            }
        }
        // A caption goes without a key only when every letter and digit of it is another
        // caption's key.
        for (const auto& [widget, text] : all) {
            if (!QKeySequence::mnemonic(text).isEmpty())
                continue;
            for (QChar c : text) {
                if (c.isLetterOrNumber()) {
                    // Built the same way as the keys in `owner`, so the two compare equal. A
                    // caption "No" without a mark passes only if Alt+N and Alt+O both belong to
                    // something else.
                    const QKeySequence key = QKeySequence::mnemonic(QStringLiteral("&") + c);
                    EXPECT_TRUE(owner.count(key) == 1)
                        << widget->objectName().toStdString() << " \"" << text.toStdString()
                        << "\" has no key although " << key.toString().toStdString() << " is free";
                }
            }
        }
        // Frame titles are not among the captions, because a group box is no button, so a key in
        // one would slip past the uniqueness check. They may have none.
        for (QGroupBox* frame : window.findChildren<QGroupBox*>())
            EXPECT_TRUE(QKeySequence::mnemonic(frame->title()).isEmpty())
                << frame->objectName().toStdString();
    }

    TempDir settings;
    TempDir work;
    FakeDesktop desktop;
};

TEST_P(WindowConventions, EveryControlIsNamedAndMnemonicsAreUniqueInEachLanguage)
{
    for (std::size_t i = 0; i < std::size(CODES); ++i) {
        auto window = open_window(CODES[i]);
        check_names_and_mnemonics(*window, CODES[i]);
        // The same after switching at run time, from each language to the next.
        const char* next = CODES[(i + 1) % std::size(CODES)];
        // With four codes the last step wraps round: i = 3 gives (3 + 1) % 4 = 0, so "es" switches
        // to "de". Texts left over from the earlier language would show up as clashing or missing
        // keys.
        switch_language(*window, next);
        check_names_and_mnemonics(*window, next);
    }
}

TEST_P(WindowConventions, EachMnemonicReachesItsOwnControl)
{
    for (const char* code : CODES) {
        SCOPED_TRACE(code);
        auto window = open_window(code);
        activate(*window);
        // The captions are copied once, before any key is pressed, so the loop does not depend on
        // what the keys change in the window.
        for (const auto& [widget, text] : captions(*window)) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            // Push buttons would run their actions (dialogs, quitting); their keys are unique
            // with the rest, checked above.
            if (key.isEmpty() || qobject_cast<QPushButton*>(widget) != nullptr)
                continue;
            SCOPED_TRACE(text.toStdString());
            auto* label = qobject_cast<QLabel*>(widget);
            auto* check = qobject_cast<QCheckBox*>(widget);
            // Noted before the key is sent, because a check box flips from either state, while a
            // radio button must end up checked whatever it was before.
            const bool was_checked = check != nullptr && check->isChecked();
            QTest::keySequence(window.get(), key);
            if (label != nullptr) {
                // Moving the focus to the buddy happens while the key is handled, so this needs no
                // waiting, unlike the animated clicks below.
                EXPECT_EQ(QApplication::focusWidget(), label->buddy());
            } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
                // A unique mnemonic clicks (animated); an ambiguous one would only move focus.
                EXPECT_TRUE(eventually([radio] { return radio->isChecked(); }));
            } else if (check != nullptr) {
                EXPECT_TRUE(eventually([&] { return check->isChecked() != was_checked; }));
            }
        }
    }
}

TEST_P(WindowConventions, TabOrderFollowsTheScreen)
{
    auto window = open_window("de");
    const std::vector<std::string> expected = tool().tab_order(*window);
    // The focus chain is a ring without a beginning, so the walk starts at the first control
    // expected.
    QWidget* first = window->findChild<QWidget*>(QString::fromStdString(expected.front()));
    ASSERT_NE(first, nullptr);

    std::vector<std::string> chain;
    QWidget* widget = first;
    do {
        // The chain also runs through containers and labels that never take the Tab key; they are
        // passed over. A control that takes it but has no object name adds an empty string and so
        // fails the comparison.
        if (takes_tab_focus(widget, window.get()))
            chain.push_back(widget->objectName().toStdString());
        widget = widget->nextInFocusChain();
    } while (widget != first && chain.size() <= expected.size());
    EXPECT_EQ(chain, expected);
}

TEST_P(WindowConventions, CtrlOOpensTheLoadDialogAndCtrlQClosesTheWindow)
{
    auto window = open_window("fr");
    activate(*window);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    // The fake desktop records the request instead of opening a dialog, so the test goes on at
    // once and can count the calls.
    ASSERT_EQ(desktop.of_kind("open_file").size(), 1U);

    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    // The window object is still owned here after closing, so the tool must not delete itself when
    // it is closed.
    EXPECT_FALSE(window->isVisible());
}

TEST_P(WindowConventions, TheHelpLinkIsReachedByKeyboardAndOpensWithSpaceOrEnter)
{
    auto window = open_window("en");
    activate(*window);
    // The help link closes the tab order.
    QWidget* link =
        window->findChild<QWidget*>(QString::fromStdString(tool().tab_order(*window).back()));
    ASSERT_NE(link, nullptr);
    link->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(link->hasFocus());
    // The underline is checked while the link has the focus.
    EXPECT_TRUE(link->font().underline());
    QTest::keyClick(link, Qt::Key_Space);
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_A);
    // Space and Return each open the address, and the letter A must not: three keys, two calls.
    EXPECT_EQ(desktop.of_kind("open_url").size(), 2U);
}

// The events below keep just a pointer to the data, so the caller must hold the result until they
// have been sent.
std::unique_ptr<QMimeData> urls(const QList<QUrl>& list)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

// Tells whether the target, or a parent Qt passes the event on to, accepts the drag.
bool drag_enters(QWidget* target, const QMimeData* data)
{
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

// Tests send this after drag_enters on the same target, the order of events in a real drag.
void drop(QWidget* target, const QMimeData* data)
{
    QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

TEST_P(WindowConventions, ADroppedShowFileLoadsAsIfChosenInTheOpenDialog)
{
    write_bytes(work.file("gala.json"), SHOW);
    const QString path = qpath(work.file("gala.json"));
    const auto show = urls({QUrl::fromLocalFile(path)});

    auto window = open_window("en");
    // Stops the test when the drag is refused, since a drop would then prove nothing.
    ASSERT_TRUE(drag_enters(window.get(), show.get()));
    drop(window.get(), show.get());
    // A recorded call would be a dialog or a message the drop should not cause. The text after <<
    // is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(desktop.calls.empty()) << desktop.calls.front().kind.toStdString() << ": "
                                       << desktop.calls.front().text.toStdString();
    EXPECT_TRUE(log_text(*window).contains(path)) << log_text(*window).toStdString();
    // Not each tool has a source entry, so the check applies where there is one; the log is
    // checked for all.
    if (auto* source = window->findChild<QLineEdit*>(QStringLiteral("entry_source"))) {
        EXPECT_EQ(source->text(), path);
    }

    // Dropped on an entry, the file loads as well and its address is not typed into the entry.
    auto again = open_window("en");
    QLineEdit* entry = nullptr;
    for (QLineEdit* candidate : again->findChildren<QLineEdit*>())
        if (candidate->acceptDrops() && candidate->objectName() != "entry_source")
            entry = candidate;
    ASSERT_NE(entry, nullptr);
    const QString before = entry->text();
    ASSERT_TRUE(drag_enters(entry, show.get()));
    drop(entry, show.get());
    EXPECT_TRUE(log_text(*again).contains(path));
    // A line edit takes dropped text by default, so this shows that the file went to the window
    // instead.
    EXPECT_EQ(entry->text(), before);
}

TEST_P(WindowConventions, EverythingButOneShowFileIsRefusedAtTheDoor)
{
    write_bytes(work.file("a.json"), SHOW);
    write_bytes(work.file("b.json"), SHOW);
    // Holds the same valid show as the others, so it is the file's name that gets it refused.
    write_bytes(work.file("notes.txt"), SHOW);
    const auto url = [&](const char* name) { return QUrl::fromLocalFile(qpath(work.file(name))); };

    // Owns its data through a unique_ptr and so can't be copied; the loop below goes through the
    // cases by reference.
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> data;
    };
    Case cases[] = {
        {"two show files", urls({url("a.json"), url("b.json")})},
        {"a text file", urls({url("notes.txt")})},
        {"an address", urls({QUrl(QStringLiteral("https://example.org/a.json"))})},
        {"text, not a file", std::make_unique<QMimeData>()},
    };
    // The path of a show file that could be loaded, but given as plain text without any URL, so
    // refusal depends on the kind of data.
    cases[3].data->setText(qpath(work.file("a.json")));

    auto window = open_window("de");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(drag_enters(window.get(), c.data.get()));
        // Sent although the drag was refused: even then nothing may be loaded, logged or asked.
        drop(window.get(), c.data.get());
    }
    EXPECT_EQ(log_text(*window), "");
    EXPECT_TRUE(desktop.calls.empty());
}

QString cancel_text()
{
    // A fresh box for each call, so its button text is looked up with the translation installed at
    // that moment. The mnemonic sign is removed, as it differs between languages and platforms.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
}

TEST_P(WindowConventions, QtsOwnButtonsFollowTheLanguage)
{
    {
        auto window = open_window("de");
        EXPECT_EQ(cancel_text(), "Abbrechen");
        switch_language(*window, "fr");
        EXPECT_EQ(cancel_text(), "Annuler");
        switch_language(*window, "es");
        EXPECT_EQ(cancel_text(), "Cancelar");
        switch_language(*window, "en");
        EXPECT_EQ(cancel_text(), "Cancel");
        // Leaves the window in French on purpose of the last check: had it gone in English,
        // "Cancel" afterwards would not show whether the catalogue was removed.
        switch_language(*window, "fr");
    }
    // The window takes its catalogue along when it goes.
    EXPECT_EQ(cancel_text(), "Cancel");
}

#ifdef VELKIN_HAS_BLOCKSTAMP
// The tools are passed by address, which works because they are constants that outlive the tests.
// This list includes the tool that is present only in builds with VELKIN_HAS_BLOCKSTAMP.
INSTANTIATE_TEST_SUITE_P(Tools, WindowConventions,
                         ::testing::Values(&BLOCKSTAMP, &TIMEWRIGHT, &SLOTSHUFFLE), tool_name);
#else
INSTANTIATE_TEST_SUITE_P(Tools, WindowConventions, ::testing::Values(&TIMEWRIGHT, &SLOTSHUFFLE),
                         tool_name);
#endif

}  // namespace
}  // namespace velkin
