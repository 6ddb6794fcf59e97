// SPDX-License-Identifier: MIT
// The duration and transition tool's window, driven offscreen: the overview, the action button's
// state, and apply_and_save with its checks, dialogs and output.
#include "batch_test_util.h"
#include "cues/change_record.h"
#include "desktop/preview_pane.h"
#include "fake_desktop.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "temp_dir.h"
#include "timewright_window.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace velkin::timewright {
namespace {

using velkin::testing::child;
using velkin::testing::FakeDesktop;
using velkin::testing::qpath;
using velkin::testing::read_bytes;
using velkin::testing::shown;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;
using velkin::testing::write_language_files;

// The three cues differ in what is missing: the first is complete, the second has no transition
// and writes its duration as 60.0, the third has no name and no transition duration. Setting the
// duration to 60 therefore changes the second by its text alone, and removing the type touches
// only the first and third.
const char* const SHOW = R"({"show": {"name": "Gala", "ID": "A1", "patternCue": [
  {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2}},
  {"name": "Mitte", "duration": 60.0},
  {"duration": 30, "transition": {"type": "NONE"}, "params": {"brightness": 0.50}}
]}})";

class TimewrightWindow : public ::testing::Test {
protected:
    // The language files have to be in the directory before the window is built on it, or its
    // texts would not carry the "[de]" prefix the tests compare with.
    void SetUp() override
    {
        write_language_files(dir.path());
        window = std::make_unique<VelkinDurationTransitionTool>(desktop, dir.path());
        window->show();
    }

    std::filesystem::path write_show(const char* name, const std::string& text)
    {
        write_bytes(dir.file(name), text);
        return dir.file(name);
    }
    // Always the same in.json: a second load replaces the file of the first.
    void load(const char* text) { window->load_show(qpath(write_show("in.json", text))); }
    template <typename W> W* get(const char* name) { return child<W>(*window, name); }
    // Reads the pane, not the editor that takes its place after typing; what was typed has to be
    // read from txt_overview_edit.
    QString overview() { return get<common_widgets::PreviewPane>("txt_overview")->text(); }
    QString log_text() { return get<QPlainTextEdit>("txt_log")->toPlainText(); }
    QPushButton* action() { return get<QPushButton>("btn_save"); }
    // Goes through the real button, so a disabled one does nothing. Tests that need the method
    // behind a disabled button call it directly.
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    // Checking one radio button unchecks the others of its group, so no call is needed to leave
    // the former mode.
    void choose(const char* radio) { get<QRadioButton>(radio)->setChecked(true); }

    // Saves to out.json through the action button and returns the written document.
    json::Value save()
    {
        // Queued before the click, since the dialog is asked while the click is handled. Each call
        // writes the same out.json, so a test that compares two saves must read the first result
        // before it asks for the second.
        desktop.save_answers.push_back(qpath(dir.file("out.json")));
        click("btn_save");
        return read_json(dir.file("out.json"));
    }

    // Destruction runs in reverse order, so the window goes before the desktop and the directory
    // it was given. The order of these three lines matters.
    TempDir dir;
    FakeDesktop desktop;
    std::unique_ptr<VelkinDurationTransitionTool> window;
};

// The three entries are filled although the keep modes ignore them. A test that only chooses the
// fixed or set mode therefore works with 60, 2 and NONE without typing anything.
TEST_F(TimewrightWindow, StartsWithKeepModesAndTheInitialTexts)
{
    EXPECT_TRUE(get<QRadioButton>("rb_dur_keep")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("rb_trans_dur_keep")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("rb_trans_type_keep")->isChecked());
    EXPECT_EQ(get<QLineEdit>("entry_dur_fixed")->text(), "60");
    EXPECT_EQ(get<QLineEdit>("entry_trans_dur_fixed")->text(), "2");
    EXPECT_EQ(get<QLineEdit>("entry_trans_type")->text(), "NONE");
    EXPECT_FALSE(action()->isEnabled());
    EXPECT_EQ(overview(), "");
    EXPECT_EQ(window->windowTitle(), "[de] app_title_duration");
    EXPECT_EQ(shown(get<QRadioButton>("rb_trans_dur_zero")->text()), "[de] trans_dur_zero");
    EXPECT_EQ(get<QGroupBox>("frame_trans_type")->title(), "[de] frame_trans_type_title");
    EXPECT_EQ(shown(get<QPushButton>("btn_save")->text()), "[de] button_apply_save");

    // The language change must reach both the radio buttons and the frame titles.
    window->set_language(QStringLiteral("es"));
    EXPECT_EQ(shown(get<QRadioButton>("rb_dur_infinite")->text()), "[es] dur_infinite");
    EXPECT_EQ(get<QGroupBox>("frame_overview")->title(), "[es] frame_overview_title");
}

TEST_F(TimewrightWindow, LoadFillsTheOverviewAndEnablesTheActionButton)
{
    load(SHOW);
    // The overview shows what the document holds: 60.0 keeps its decimal, the missing name and the
    // missing transition members get their placeholders.
    EXPECT_EQ(overview(), "[1] Intro | duration=60, transition.type=FADE, transition.duration=2\n"
                          "[2] Mitte | duration=60.0, transition.type=<kein type>, "
                          "transition.duration=<kein duration>\n"
                          "[3] <ohne Name> | duration=30, transition.type=NONE, "
                          "transition.duration=<kein duration>\n");
    EXPECT_TRUE(action()->isEnabled());
    EXPECT_TRUE(log_text().endsWith("[de] loaded name=Gala id=A1 count=3\n"));
    // A load that goes well opens no dialog; its only report is the log line.
    EXPECT_TRUE(desktop.calls.empty());
}

// The pane lays out only what is in view and converts the text a slice of lines at a time: a show
// of many cues, some names running over two lines or holding characters beyond ASCII, reads back
// exactly as the overview text, line by line across the slices' borders too.
TEST_F(TimewrightWindow, TheOverviewOfManyCuesReadsAsTheOverviewText)
{
    std::string show = R"({"show":{"patternCue":[)";
    // The names with two lines fall on i = 7, 47, 87 and 127, which spreads the extra lines over
    // the text, so that lines and cues are out of step by a growing amount.
    for (int i = 0; i < 150; ++i) {
        if (i > 0)
            show += ',';
        // Inside the raw literal the backslash and the n stay two characters. It is the JSON
        // reader that turns them into the line break in the name.
        show += i % 40 == 7 ? R"({"name":"zwei\nZeilen","duration":1})"
                            : R"({"name":"Größe )" + std::to_string(i) + R"(","duration":2})";
    }
    show += "]}}";
    load(show.c_str());
    const json::Value document = json::parse(show);
    // The expected text is built from a separately parsed copy of the show, not from anything the
    // window holds.
    const QString expected = QString::fromStdString(
        cue_overview_text(&document.find("show")->find("patternCue")->as_array()));
    auto* pane = get<common_widgets::PreviewPane>("txt_overview");
    ASSERT_EQ(pane->text(), expected);
    const QStringList lines = expected.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 150 + 4 + 1);  // four names of two lines, the empty line at the end
    // Asserted before the loop, which asks the pane for every one of these lines by its index.
    ASSERT_EQ(pane->line_count(), lines.size());
    for (int index = 0; index < lines.size(); ++index)
        ASSERT_EQ(pane->line(index), lines[index]) << index;
    // Counted in the units of QString and not in UTF-8 bytes: the "ö" in the names counts once
    // here but takes two bytes in the file.
    EXPECT_EQ(pane->character_count(), expected.size());
    // The second argument of text() is an end position that is not included, while mid() takes a
    // length: 100 to 2000 is 1900 characters.
    EXPECT_EQ(pane->text(100, 2000), expected.mid(100, 1900));
}

// Nothing reads the overview back, but it takes typing as a text area: the first key hands the
// text to an editor in its place, at the caret; the next load gives the place back to the pane.
TEST_F(TimewrightWindow, TypingInTheOverviewHandsItToAnEditorUntilTheNextLoad)
{
    load(SHOW);
    auto* pane = get<common_widgets::PreviewPane>("txt_overview");
    auto* editor = get<QPlainTextEdit>("txt_overview_edit");
    const QString loaded = overview();
    // Both widgets exist from the start, and only one of them is in view at a time.
    ASSERT_TRUE(pane->isVisible());
    EXPECT_FALSE(editor->isVisible());
    pane->setFocus();
    // Line and column count from 0, so this is the second line, just behind "[2] ".
    pane->set_caret({1, 4});
    // The keys go to the pane. The first one brings up the editor and must not be lost on the way,
    // so both letters are expected in the text.
    QTest::keyClicks(pane, "xy");
    ASSERT_TRUE(editor->isVisible());
    EXPECT_FALSE(pane->isVisible());
    QString typed = loaded;
    typed.insert(loaded.indexOf(QLatin1Char('\n')) + 1 + 4, QStringLiteral("xy"));
    EXPECT_EQ(editor->toPlainText(), typed);
    EXPECT_EQ(editor->textCursor().position(), pane->offset_of({1, 6}));
    // To a screen reader the two must go by the same name, and the next check makes sure that it
    // is not an empty one.
    EXPECT_EQ(editor->accessibleName(), pane->accessibleName());
    EXPECT_FALSE(pane->accessibleName().isEmpty());

    load(SHOW);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(editor->isVisible());
    // The edits are dropped with the load and not kept in the hidden editor.
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_EQ(overview(), loaded);
}

// A screen reader holding the overview reads the user's edits in it, and the text of the next
// load after that.
TEST_F(TimewrightWindow, ScreenReadersFollowTheUsersEditsInTheOverview)
{
    load(SHOW);
    auto* pane = get<common_widgets::PreviewPane>("txt_overview");
    // Fetched once, before any typing, and used to the end of the test: this stands for a screen
    // reader that holds on to the object while the widgets change places.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    const QString loaded = overview();
    // The caret goes to the start of the second line, so the typed letters land right behind the
    // first line break.
    pane->set_caret({1, 0});
    QTest::keyClicks(pane, "xy");
    QString typed = loaded;
    typed.insert(loaded.indexOf(QLatin1Char('\n')) + 1, QStringLiteral("xy"));
    ASSERT_EQ(get<QPlainTextEdit>("txt_overview_edit")->toPlainText(), typed);
    // The pane's own interface must now give the editor's text, both as its value and through the
    // text interface.
    EXPECT_EQ(accessible->text(QAccessible::Value), typed);
    EXPECT_EQ(text->text(0, text->characterCount()), typed);

    load(SHOW);
    // Still the same interface pointer, which has to go back to the pane's text after the load.
    EXPECT_EQ(text->text(0, text->characterCount()), loaded);
}

// Each of the three settings groups is announced by its own title: no outer frame labels it.
TEST_F(TimewrightWindow, EachSettingsGroupIsAnnouncedByItsOwnTitle)
{
    for (const char* name : {"frame_dur", "frame_trans_dur", "frame_trans_type"}) {
        SCOPED_TRACE(name);
        auto* group = get<QGroupBox>(name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(group);
        ASSERT_NE(accessible, nullptr);
        const QString title = shown(group->title());
        ASSERT_FALSE(title.isEmpty());
        // The accessible name must equal the visible title, compared in the form shown() gives it.
        EXPECT_EQ(accessible->text(QAccessible::Name), title);
        // A group without any label relation passes this loop. One labelled by something else,
        // such as an outer frame with another title, fails it.
        for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
            EXPECT_EQ(label->text(QAccessible::Name), title);
        // Its own controls are still labelled by it.
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(
            group->findChild<QRadioButton*>());
        ASSERT_NE(first, nullptr);
        // One label relation that leads to the group is enough. The object itself is compared
        // rather than its name, so another widget with the same title would not do.
        bool labelled = false;
        for (const auto& [label, relation] : first->relations(QAccessible::Label))
            labelled = labelled || label->object() == group;
        EXPECT_TRUE(labelled);
    }
}

// Tab leaves the overview for the log, and Shift+Tab comes back to whichever of pane and editor is
// in view.
TEST_F(TimewrightWindow, TabMovesBetweenTheOverviewInViewAndTheLog)
{
    load(SHOW);
    window->activateWindow();
    // Keyboard focus is only given out in the active window, so the focus checks below need this
    // to have happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* pane = get<common_widgets::PreviewPane>("txt_overview");
    auto* editor = get<QPlainTextEdit>("txt_overview_edit");
    auto* log_area = get<QPlainTextEdit>("txt_log");
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), log_area);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, so the press is sent that way.
    QTest::keyClick(log_area, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), pane);

    // Typing swaps the pane for the editor and has to take the focus along, or the next Tab would
    // start from a hidden widget.
    QTest::keyClicks(pane, "x");
    ASSERT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), log_area);
    // The same key on the same log area now leads to the editor: the way back depends on which of
    // the two is in view.
    QTest::keyClick(log_area, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor);
}

// The pane stands where a 14-line unwrapped text area stood, and is as big as the editor that
// may take its place.
TEST_F(TimewrightWindow, TheOverviewPaneHasTheSizeOfItsEditor)
{
    auto* pane = get<common_widgets::PreviewPane>("txt_overview");
    auto* editor = get<QPlainTextEdit>("txt_overview_edit");
    EXPECT_EQ(pane->sizeHint(), editor->sizeHint());
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Fourteen lines of text, the frame on both sides and 4 above and below. With a line height of
    // 20 and a frame of 1 that makes 280 + 2 + 8 = 290.
    EXPECT_EQ(pane->sizeHint().height(),
              14 * pane->line_height() + 2 * pane->frameWidth() + 2 * 4);
    EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST_F(TimewrightWindow, ReviewChangesListsWhatASaveWouldChangeAndWritesNothing)
{
    // Like the save button, the review needs a loaded show.
    EXPECT_FALSE(get<QPushButton>("btn_review")->isEnabled());
    load(SHOW);
    ASSERT_TRUE(get<QPushButton>("btn_review")->isEnabled());
    // Kept to show later that the review has left the overview as it was.
    const QString before = overview();
    choose("rb_dur_infinite");
    choose("rb_trans_type_delete");
    click("btn_review");
    const std::vector<velkin::testing::DesktopCall> lists = desktop.of_kind("show_changes");
    ASSERT_EQ(lists.size(), 1u);
    // The assertion comes before the list is dereferenced, as a call need not carry one.
    ASSERT_TRUE(lists[0].changes.has_value());
    std::vector<std::string> lines;
    for (const ChangeRecord& record : *lists[0].changes)
        lines.push_back(change_tsv_line(record));
    // Each cue gets a new duration, but only the first and third have a type to remove, which
    // makes five records. They run cue by cue, duration before transition, with the old values as
    // the file has them: 60.0, not 60.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1\t001  Intro\tduration\tchanged\t60\t-1",
                         "1\t001  Intro\ttransition.type\tremoved\t'FADE'\t<absent>",
                         "2\t002  Mitte\tduration\tchanged\t60.0\t-1",
                         "3\t003  <cue>\tduration\tchanged\t30\t-1",
                         "3\t003  <cue>\ttransition.type\tremoved\t'NONE'\t<absent>",
                     }));
    // Six headings, one for each tab-separated field of the lines above.
    EXPECT_EQ(desktop.list_texts.headings.size(), 6);
    EXPECT_EQ(desktop.list_texts.kinds.size(), 5);
    // Nothing asked, nothing written, the loaded show as it was; a save afterwards counts as usual.
    EXPECT_TRUE(desktop.of_kind("save_file").empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));
    EXPECT_EQ(overview(), before);
    // Had the review left its changes in the loaded show, this save would find the durations
    // already at -1 and the types gone.
    const json::Value saved = save();
    EXPECT_EQ(json::to_compact(*saved.find("show")->find("patternCue")),
              R"([{"name":"Intro","duration":-1,"transition":{"duration":2}},)"
              R"({"name":"Mitte","duration":-1},{"duration":-1,"transition":{},)"
              R"("params":{"brightness":0.5}}])");
}

// The show's own fields are part of the review, even when no cue setting is active.
TEST_F(TimewrightWindow, ReviewChangesListsTheShowsNameAndIdentifierItWritesBack)
{
    load(SHOW);
    choose("rb_dur_keep");
    choose("rb_trans_dur_keep");
    choose("rb_trans_type_keep");
    get<QLineEdit>("entry_show_name")->setText(QStringLiteral("Neu"));
    // The text equals the identifier already in the file, so writing it back is no change and
    // gives no record.
    get<QLineEdit>("entry_show_id")->setText(QStringLiteral("A1"));  // as it is: no record
    click("btn_review");
    const std::vector<velkin::testing::DesktopCall> lists = desktop.of_kind("show_changes");
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_TRUE(lists[0].changes.has_value());
    std::vector<std::string> lines;
    for (const ChangeRecord& record : *lists[0].changes)
        lines.push_back(change_tsv_line(record));
    // A change to the show itself carries the number 0 and an empty cue label, which keeps it
    // apart from cues, numbered from 1.
    EXPECT_EQ(lines, (std::vector<std::string>{"0\t\tshow.name\tchanged\t'Gala'\t'Neu'"}));
}

TEST_F(TimewrightWindow, ReviewingNoChangeSaysSoInsteadOfAnEmptyList)
{
    load(SHOW);
    // The three keep modes together with untouched show fields leave nothing to record.
    choose("rb_dur_keep");
    choose("rb_trans_dur_keep");
    choose("rb_trans_type_keep");
    click("btn_review");
    EXPECT_TRUE(desktop.of_kind("show_changes").empty());
    const std::vector<velkin::testing::DesktopCall> said = desktop.of_kind("information");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, "changes_none");  // the key: this window has no language file
}

TEST_F(TimewrightWindow, ShowsWithoutCuesDisableTheActionButton)
{
    struct Case {
        const char* name;
        const char* show;
        bool warned;
    };
    // A missing list and a list of the wrong type both bring a warning; an empty array is valid
    // and brings none. In each case the overview holds the same line and the button is disabled.
    const Case cases[] = {
        {"no_cue_list", R"({"show":{"name":"N"}})", true},
        {"cue_list_not_array", R"({"show":{"patternCue":{"a":{}}}})", true},
        {"empty_cue_list", R"({"show":{"patternCue":[]}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.calls.clear();
        // A good show is loaded first in each round, so the button is known to be enabled and the
        // second load has to disable it.
        load(SHOW);
        ASSERT_TRUE(action()->isEnabled());
        load(c.show);
        EXPECT_EQ(desktop.of_kind("warning").size(), c.warned ? 1u : 0u);
        EXPECT_EQ(overview(), "Keine Cues vorhanden.\n");
        EXPECT_FALSE(action()->isEnabled());
        EXPECT_TRUE(log_text().endsWith("count=0\n"));
    }
}

TEST_F(TimewrightWindow, AFailedLoadLeavesTheOverviewEmpty)
{
    load(SHOW);
    // Valid JSON, but the document is an array instead of an object holding a show.
    load("[1, 2]");
    EXPECT_EQ(overview(), "");
    EXPECT_FALSE(action()->isEnabled());
    // Called directly, since the disabled button would swallow a click.
    window->apply_and_save();
    // The first call is the report of the failed load, the second the warning of this attempt.
    ASSERT_EQ(desktop.calls.size(), 2u);
    EXPECT_EQ(desktop.calls[1].kind, "warning");
    EXPECT_EQ(desktop.calls[1].title, "[de] msg_warn_no_show_title");
    EXPECT_TRUE(desktop.of_kind("save_file").empty());
}

TEST_F(TimewrightWindow, AllKeepStillWritesTheIndentedCopyWithNoChangedCue)
{
    load(SHOW);
    const json::Value out = save();
    // Compared byte by byte with the indented form of the parsed show, using the platform's line
    // break. The file is thus rewritten in that layout even though no cue changes.
    EXPECT_EQ(read_bytes(dir.file("out.json")),
              json::to_indented(json::parse(SHOW), std::string(PLATFORM_NEWLINE)));
    // The layout differs from the input, the content does not: in compact form the two are equal.
    EXPECT_EQ(json::to_compact(out), json::to_compact(json::parse(SHOW)));
    const QString out_path = qpath(dir.file("out.json"));
    EXPECT_TRUE(log_text().endsWith("[de] saved " + out_path + " changed=0\n"));
    const auto info = desktop.of_kind("information");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].title, "[de] msg_info_done_title");
    EXPECT_EQ(info[0].text, "[de] done changed=0");
}

TEST_F(TimewrightWindow, FixedValuesAndTypeAreWrittenIntoEveryCue)
{
    load(SHOW);
    choose("rb_dur_fixed");
    // The blanks around the number must not reach the file or raise an error.
    get<QLineEdit>("entry_dur_fixed")->setText(QStringLiteral("  60 "));
    choose("rb_trans_dur_zero");
    choose("rb_trans_type_set");
    get<QLineEdit>("entry_trans_type")->setText(QStringLiteral(" NONE "));
    child<QLineEdit>(*window, "entry_show_name")->setText(QStringLiteral("Neu"));

    const json::Value out = save();
    // The first and third cue have a type, which is overwritten in its place, so the type stands
    // before the new duration. The second gets a new transition, built duration first. Its own
    // duration goes from 60.0 to 60; that alone would already count as a change.
    EXPECT_EQ(
        json::to_compact(*out.find("show")),
        R"({"name":"Neu","ID":"A1","patternCue":[)"
        R"({"name":"Intro","duration":60,"transition":{"type":"NONE","duration":0}},)"
        R"({"name":"Mitte","duration":60,"transition":{"duration":0,"type":"NONE"}},)"
        R"({"duration":60,"transition":{"type":"NONE","duration":0},"params":{"brightness":0.5}}]})");
    EXPECT_EQ(desktop.of_kind("information").at(0).text, "[de] done changed=3");

    // The loaded document and the overview are as loaded: the next save starts from them.
    EXPECT_TRUE(overview().startsWith("[1] Intro | duration=60, transition.type=FADE"));
    choose("rb_dur_keep");
    choose("rb_trans_dur_keep");
    choose("rb_trans_type_delete");
    const json::Value second = save();
    // The types come from the loaded show, FADE and NONE. Had the second save built on the first,
    // each cue would have had a type to remove and the count would be 3.
    EXPECT_EQ(json::to_compact(*second.find("show")->find("patternCue")),
              R"([{"name":"Intro","duration":60,"transition":{"duration":2}},)"
              R"({"name":"Mitte","duration":60.0},)"
              R"({"duration":30,"transition":{},"params":{"brightness":0.5}}])");
    // Both saves are on record in the desktop's calls, so the second message is at index 1. The
    // second cue has no type to remove, hence 2.
    EXPECT_EQ(desktop.of_kind("information").at(1).text, "[de] done changed=2");
}

// The overview's lines are made from the loaded show when the pane shows them: lines first shown
// after a save that changed every cue (adding members to some) still show the show as loaded.
TEST_F(TimewrightWindow, OverviewLinesShownAfterASaveShowTheLoadedShow)
{
    std::string show = R"({"show":{"patternCue":[)";
    // Each third cue, from 0 on, has only a name, so the save must add members to it; the others
    // already have a duration and a type to overwrite. This way the loaded show has to survive
    // both kinds of edit.
    for (int i = 0; i < 300; ++i) {
        if (i > 0)
            show += ',';
        show += i % 3 == 0 ? R"({"name":"Cue )" + std::to_string(i) + R"("})"
                           : R"({"name":"Cue )" + std::to_string(i) +
                                 R"(","duration":45.5,"transition":{"type":"FADE"}})";
    }
    show += "]}}";
    load(show.c_str());
    // Only the modes are chosen; the values are the initial texts 60 and NONE.
    choose("rb_dur_fixed");
    choose("rb_trans_dur_zero");
    choose("rb_trans_type_set");
    const json::Value out = save();
    EXPECT_EQ(desktop.of_kind("information").at(0).text, "[de] done changed=300");
    const json::Array& saved = out.find("show")->find("patternCue")->as_array();
    // Cue 297 is one of those with only a name (297 = 3 * 99), so its transition is new and starts
    // with the duration. Cue 299 had a type already, which keeps its place in front.
    EXPECT_EQ(json::to_compact(saved.at(297)),
              R"({"name":"Cue 297","duration":60,"transition":{"duration":0,"type":"NONE"}})");
    EXPECT_EQ(json::to_compact(saved.at(299)),
              R"({"name":"Cue 299","duration":60,"transition":{"type":"NONE","duration":0}})");

    const json::Value loaded = json::parse(show);
    auto* pane = get<common_widgets::PreviewPane>("txt_overview");
    // This is the first time the test asks the pane for its text, after the save has gone through
    // the cues.
    EXPECT_EQ(pane->text(), QString::fromStdString(cue_overview_text(
                                &loaded.find("show")->find("patternCue")->as_array())));
    EXPECT_EQ(pane->line(297), "[298] Cue 297 | duration=, transition.type=<kein type>, "
                               "transition.duration=<kein duration>");
    EXPECT_EQ(pane->line(299), "[300] Cue 299 | duration=45.5, transition.type=FADE, "
                               "transition.duration=<kein duration>");
}

// A number read off the overview is the number to type into the Cues row: the row's "2-3" marks
// the lines numbered [2] and [3].
TEST_F(TimewrightWindow, TheOverviewNumbersCuesAsTheCuesRowCountsThem)
{
    load(SHOW);
    get<QLineEdit>("entry_cues")->setText(QStringLiteral("2-3"));
    auto* pane = get<common_widgets::PreviewPane>("txt_overview");
    const QString numbers[] = {QStringLiteral("[1] "), QStringLiteral("[2] "),
                               QStringLiteral("[3] ")};
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(pane->line(line).startsWith(numbers[line])) << pane->line(line).toStdString();
        EXPECT_EQ(window->overview_line_marked(line), line >= 1);
    }
}

// While the Cues row holds part of the loaded show's cues, the settings frame's title and the
// hint name the number selected, through a change of the selection, the show and the language;
// with every cue, no show or numbers that cannot be read they say "all cues" as ever.
TEST_F(TimewrightWindow, UnderASelectionTheTextsNameTheSelectedCues)
{
    auto* frame = get<QGroupBox>("frame_settings");
    auto* hint = get<QLabel>("lbl_hint");
    // Reads both texts at each call, so one comparison covers title and hint together after every
    // step.
    const auto texts = [&] { return (frame->title() + " | " + hint->text()).toStdString(); };
    // Typed before any show is loaded, so the selection must wait: the texts change only when the
    // load below brings cues to count.
    get<QLineEdit>("entry_cues")->setText(QStringLiteral("2-3"));
    EXPECT_EQ(texts(), "[de] frame_settings_title | [de] hint_duration_info");  // no show
    load(SHOW);
    EXPECT_EQ(texts(), "[de] frame_settings_title_selection 2 | "
                       "[de] hint_duration_info_selection 2");
    struct Case {
        const char* numbers;
        const char* texts;
    };
    // One cue takes a text key of its own, ending in "_one". "1-" covers all three cues and "0"
    // cannot be read, so both fall back to the plain texts. The last row is left in the entry on
    // purpose: the change of language and the loads below go on with "1, 3".
    const Case cases[] = {
        {"3", "[de] frame_settings_title_selection_one 1 | [de] hint_duration_info_selection_one 1"},
        {"1-", "[de] frame_settings_title | [de] hint_duration_info"},
        {"0", "[de] frame_settings_title | [de] hint_duration_info"},
        {"", "[de] frame_settings_title | [de] hint_duration_info"},
        {"1, 3", "[de] frame_settings_title_selection 2 | [de] hint_duration_info_selection 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        get<QLineEdit>("entry_cues")->setText(QString::fromLatin1(c.numbers));
        EXPECT_EQ(texts(), c.texts);
    }
    // Both texts have to be made again in the new language with the number kept.
    window->set_language(QStringLiteral("fr"));
    EXPECT_EQ(texts(), "[fr] frame_settings_title_selection 2 | "
                       "[fr] hint_duration_info_selection 2");
    // Other shows: "1, 3" holds one of two cues, then the only cue there is.
    load(R"({"show": {"name": "Kurz", "patternCue": [{"name": "A"}, {"name": "B"}]}})");
    // The same "1, 3" now finds cue 1 only, since there is no third cue here. That takes the
    // singular text.
    EXPECT_EQ(texts(), "[fr] frame_settings_title_selection_one 1 | "
                       "[fr] hint_duration_info_selection_one 1");
    load(R"({"show": {"name": "Solo", "patternCue": [{"name": "A"}]}})");
    // Cue 1 is now the whole show, so the selection leaves nothing out and the plain texts return.
    EXPECT_EQ(texts(), "[fr] frame_settings_title | [fr] hint_duration_info");
}

// The Cues row marks the lines of the cues it selects (a cue whose name runs over two lines has
// both marked) and says above the overview how many of all; the overview's text stays as loaded.
TEST_F(TimewrightWindow, TheCuesRowMarksItsCuesAndTheSaveChangesThemAlone)
{
    load(R"({"show": {"name": "Gala", "patternCue": [
      {"name": "Intro", "duration": 60, "transition": {"type": "FADE", "duration": 2}},
      {"name": "Two\nlines", "duration": 60.0},
      7,
      {"title": "Finale", "duration": 30, "transition": {"type": "NONE"}}
    ]}})");
    const QString loaded = overview();
    auto* status = get<QLabel>("lbl_overview_selection");
    const auto marks = [&] {
        std::string marked;
        for (int line = 0; line < 6; ++line)
            marked += window->overview_line_marked(line) ? 'x' : '.';
        return marked;
    };
    EXPECT_TRUE(status->isHidden());
    EXPECT_EQ(marks(), "......");
    EXPECT_EQ(get<QLineEdit>("entry_cue_name")->toolTip(), "[de] cue_name_tooltip");

    struct Case {
        const char* numbers;
        const char* pattern;
        const char* status;  // nullptr: hidden
        const char* marks;   // lines 0 to 5: the cues take 1, 2, 1 and 1 of them
    };
    const Case cases[] = {
        {"2-", "", "[de] 2 of 4 selected", ".xx.x."},
        {"", "INTRO", "[de] 1 of 4 selected", "x....."},
        {"", "finale", "[de] 1 of 4 selected", "....x."},
        {"1-", "", "[de] 3 of 4 selected", "xxx.x."},  // 3 is no cue
        {"1-2, 4", "", "[de] 3 of 4 selected", "xxx.x."},
        {"0", "", "[de] bad selection: [de] 0 at 1 is zero", "......"},
        {"5-", "", "[de] 0 of 4 selected", "......"},
        {"", "", nullptr, "......"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numbers) + " / " + c.pattern);
        // Both fields are set in each round, so that nothing of the former case narrows the next
        // one.
        get<QLineEdit>("entry_cues")->setText(QString::fromUtf8(c.numbers));
        get<QLineEdit>("entry_cue_name")->setText(QString::fromUtf8(c.pattern));
        EXPECT_EQ(status->isVisible(), c.status != nullptr);
        // The text is compared only where a status is expected; for a hidden one the visibility
        // has been checked already.
        if (c.status != nullptr) {
            EXPECT_EQ(status->text(), c.status);
        }
        EXPECT_EQ(marks(), c.marks);
        EXPECT_EQ(overview(), loaded);
    }

    // Refused before the save dialog: numbers that cannot be read, a selection of no cue.
    choose("rb_dur_fixed");
    // A valid duration, so that the error below can only come from the selection.
    get<QLineEdit>("entry_dur_fixed")->setText(QStringLiteral("45"));
    // "3, 9" can be read but holds no cue: element 3 is the number 7 and there is no ninth.
    for (const auto& [numbers, text] : {std::pair{"0", "[de] selection: [de] 0 at 1 is zero"},
                                        std::pair{"3, 9", "[de] no cue in 3, 9"}}) {
        // Cleared in each round, so the single call counted below belongs to this click.
        desktop.calls.clear();
        get<QLineEdit>("entry_cues")->setText(QString::fromUtf8(numbers));
        click("btn_save");
        ASSERT_EQ(desktop.calls.size(), 1u);
        EXPECT_EQ(desktop.calls[0].kind, "error");
        EXPECT_EQ(desktop.calls[0].title, "[de] msg_error_selection_title");
        EXPECT_EQ(desktop.calls[0].text, text);
    }

    // Cues 1 and 4: only they change, and only they count.
    get<QLineEdit>("entry_cues")->setText(QStringLiteral("1, 3-"));
    // "1, 3-" covers the elements 1, 3 and 4, of which 3 is no cue. That leaves two cues to
    // change, while the 60.0 of the second stays as it was written.
    const json::Value out = save();
    EXPECT_EQ(json::to_compact(*out.find("show")->find("patternCue")),
              R"([{"name":"Intro","duration":45,"transition":{"type":"FADE","duration":2}},)"
              R"({"name":"Two\nlines","duration":60.0},7,)"
              R"({"title":"Finale","duration":45,"transition":{"type":"NONE"}}])");
    EXPECT_EQ(desktop.of_kind("information").at(0).text, "[de] done changed=2");
    EXPECT_EQ(overview(), loaded);
}

TEST_F(TimewrightWindow, InfiniteAndFixedMinusOneWriteTheSameFile)
{
    load(SHOW);
    choose("rb_dur_infinite");
    // Not read in the infinite mode, so this text must neither raise an error nor reach the file.
    get<QLineEdit>("entry_dur_fixed")->setText(QStringLiteral("not a number"));
    save();
    // Read before the next save, which writes to the same path.
    const std::string infinite = read_bytes(dir.file("out.json"));
    choose("rb_dur_fixed");
    get<QLineEdit>("entry_dur_fixed")->setText(QStringLiteral("-1"));
    save();
    EXPECT_EQ(read_bytes(dir.file("out.json")), infinite);
    // Two equal files could both be wrong; this makes sure that the -1 is really in them.
    EXPECT_NE(infinite.find("\"duration\": -1"), std::string::npos);
    EXPECT_TRUE(desktop.of_kind("error").empty());
}

TEST_F(TimewrightWindow, InputErrorsAreReportedAfterTheSaveDialogAndWriteNothing)
{
    struct Case {
        const char* name;
        const char* duration;             // nullptr: keep
        const char* transition_duration;  // nullptr: keep
        const char* type;                 // nullptr: keep
        const char* title;
        const char* text;
    };
    // The row "transition_duration" also has an empty type, and "duration_reported_first" has
    // three bad texts: in both, the earliest failing check gives the message. Both kinds of number
    // error share one title and body.
    const Case cases[] = {
        {"duration_not_integer", "4.5", nullptr, nullptr, "[de] msg_error_number_title",
         "[de] msg_error_number_body"},
        {"duration_empty", "", nullptr, nullptr, "[de] msg_error_number_title",
         "[de] msg_error_number_body"},
        {"duration_reported_first", "x", "y", "  ", "[de] msg_error_number_title",
         "[de] msg_error_number_body"},
        {"transition_duration", "5", "2.0", "", "[de] msg_error_number_title",
         "[de] msg_error_number_body"},
        {"type_blank", "5", "3", " \t ", "[de] msg_error_type_title", "[de] msg_error_type_empty"},
    };
    load(SHOW);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.calls.clear();
        // Each round sets all three modes and entries again, so a mode chosen by the former row
        // cannot leak into this one.
        choose(c.duration ? "rb_dur_fixed" : "rb_dur_keep");
        get<QLineEdit>("entry_dur_fixed")->setText(QString::fromUtf8(c.duration ? c.duration : ""));
        choose(c.transition_duration ? "rb_trans_dur_fixed" : "rb_trans_dur_keep");
        get<QLineEdit>("entry_trans_dur_fixed")
            ->setText(QString::fromUtf8(c.transition_duration ? c.transition_duration : ""));
        choose(c.type ? "rb_trans_type_set" : "rb_trans_type_keep");
        get<QLineEdit>("entry_trans_type")->setText(QString::fromUtf8(c.type ? c.type : ""));
        const QString log_before = log_text();

        // A path has to be given here, because the texts are checked only after the dialog has
        // returned one.
        desktop.save_answers.push_back(qpath(dir.file("out.json")));
        click("btn_save");

        // Exactly these two calls in this order: first the dialog, then the error, and no message
        // of success.
        ASSERT_EQ(desktop.calls.size(), 2u);
        EXPECT_EQ(desktop.calls[0].kind, "save_file");
        EXPECT_EQ(desktop.calls[1].kind, "error");
        EXPECT_EQ(desktop.calls[1].title, c.title);
        EXPECT_EQ(desktop.calls[1].text, c.text);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));
        EXPECT_EQ(log_text(), log_before);
    }

    // Cancelling the save dialog comes before the checks: the bad text is not reported.
    desktop.calls.clear();
    // The entries still hold the blank type of the last row and no answer is queued, so the dialog
    // counts as cancelled.
    click("btn_save");
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0].kind, "save_file");
}

TEST_F(TimewrightWindow, ReloadingAShowChangedOnDiskKeepsTheSettingsAndWritesNothing)
{
    load(SHOW);
    choose("rb_dur_fixed");
    get<QLineEdit>("entry_dur_fixed")->setText("45");
    choose("rb_trans_type_set");
    get<QLineEdit>("entry_trans_type")->setText("CUT");
    const std::string theirs = R"({"show":{"name":"Gala","patternCue":[{"name":"Neu"}]}})";
    // Changes the file behind the window, which still holds the show it loaded from there.
    write_bytes(dir.file("in.json"), theirs);

    // The save goes to the file the show came from; that is what makes the difference on disk
    // matter.
    desktop.save_answers.push_back(qpath(dir.file("in.json")));
    desktop.changed_on_disk_answers.push_back(ChangedOnDiskChoice::reload);
    click("btn_save");
    EXPECT_EQ(desktop.of_kind("changed_on_disk").size(), 1u);
    // Reload ends the save: the file keeps the other content and no message of success appears.
    EXPECT_EQ(read_bytes(dir.file("in.json")), theirs);
    EXPECT_TRUE(desktop.of_kind("information").empty());
    EXPECT_TRUE(get<QRadioButton>("rb_dur_fixed")->isChecked());
    EXPECT_EQ(get<QLineEdit>("entry_dur_fixed")->text(), "45");
    EXPECT_TRUE(get<QRadioButton>("rb_trans_type_set")->isChecked());
    EXPECT_EQ(get<QLineEdit>("entry_trans_type")->text(), "CUT");
    // The overview now comes from the new content, while the settings checked above were left as
    // chosen.
    EXPECT_TRUE(overview().startsWith("[1] Neu | duration=,")) << overview().toStdString();

    // Saved again, the reloaded show gets the settings, without a second question.
    desktop.save_answers.push_back(qpath(dir.file("in.json")));
    click("btn_save");
    // Still one question in total: the reload has brought the window level with the file, so the
    // second save finds nothing changed.
    EXPECT_EQ(desktop.of_kind("changed_on_disk").size(), 1u);
    const json::Value saved = read_json(dir.file("in.json"));
    const json::Value& cue = saved.find("show")->find("patternCue")->as_array().at(0);
    EXPECT_EQ(cue.find("name")->as_string(), "Neu");
    // The cue on disk had no duration, so the 45 can only come from the settings kept through the
    // reload.
    EXPECT_EQ(cue.find("duration")->integer_text(), "45");
}

TEST_F(TimewrightWindow, AFailedWriteShowsTheErrorAndLogsNoDoneLine)
{
    load(SHOW);
    const QString log_before = log_text();
    // The folder "missing" is never created, so the file cannot be written there.
    desktop.save_answers.push_back(qpath(dir.file("missing") / "out.json"));
    click("btn_save");
    const auto errors = desktop.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "[de] msg_error_save_title");
    // Only the start is compared, since the rest of the message depends on the failed write.
    EXPECT_TRUE(errors[0].text.startsWith("[de] cannot save: "));
    EXPECT_TRUE(desktop.of_kind("information").empty());
    // The log is the same as before the click: the saved line is added only after a write that
    // succeeded.
    EXPECT_EQ(log_text(), log_before);
}

}  // namespace
}  // namespace velkin::timewright
