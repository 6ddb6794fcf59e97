// SPDX-License-Identifier: MIT
// The group remap tool's window, driven offscreen: the mapping menus, the permutation question,
// the mapping log lines, and the save.
#include "batch_test_util.h"
#include "fake_desktop.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace velkin::slotshuffle {
namespace {

using velkin::testing::child;
using velkin::testing::FakeDesktop;
using velkin::testing::qpath;
using velkin::testing::read_bytes;
using velkin::testing::shown;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;
using velkin::testing::write_language_files;

// Four cues give each mapping a different case: A has two filled blocks and a null third, B only
// the second block, C only a null first, D only the first. A swap of groups 1 and 2 therefore
// changes A, B and D but not C, which is where the counts of 3 below come from. Editing a cue here
// shifts those counts and the expected JSON texts.
const char* const SHOW = R"({"show": {"name": "Gala", "patternCue": [
  {"name": "A", "params": {"p": 1}, "secondaryParams": {"s": 2}, "tertiaryParams": null},
  {"name": "B", "secondaryParams": {"s": 3}},
  {"name": "C", "params": null},
  {"name": "D", "params": {"p": 4}}
]}})";

// The markers %1 to %4 are left open here and filled by chained arg() calls, each of which
// replaces the lowest marker still present. The arguments are thus the old groups in the order of
// the new ones: 2, 1, 3, 4 stands for a swap of the first two.
const char* const MAPPING_LOG = "[de] log_mapping_header\n"
                                "[de] new 1 <- old %1\n"
                                "[de] new 2 <- old %2\n"
                                "[de] new 3 <- old %3\n"
                                "[de] new 4 <- old %4\n";

class SlotshuffleWindow : public ::testing::Test {
protected:
    // The language files go into the directory before the window is built on it, so that its texts
    // come out with the "[de]" prefix the tests look for.
    void SetUp() override
    {
        write_language_files(dir.path());
        window = std::make_unique<VelkinGroupRemapGUI>(desktop, dir.path());
        window->show();
    }

    // Each call overwrites the same in.json, so a second load in one test replaces both the file
    // and the show in the window.
    void load(const char* text)
    {
        write_bytes(dir.file("in.json"), text);
        window->load_show(qpath(dir.file("in.json")));
    }
    template <typename W> W* get(const char* name) { return child<W>(*window, name); }
    QString log_text() { return get<QPlainTextEdit>("txt_log")->toPlainText(); }
    QPushButton* action() { return get<QPushButton>("btn_save"); }
    // Groups count from 1 and menu rows from 0, so map(2, 1) puts the menu of new group 2 on row
    // 0. One call moves one menu only: a swap takes two calls, and a single call that changes a
    // menu leaves one old group used twice.
    void map(int new_group, int old_group)
    {
        const std::string name = "opt_map_group_" + std::to_string(new_group);
        get<QComboBox>(name.c_str())->setCurrentIndex(old_group - 1);
    }
    // The answer has to be queued before the click, because the save dialog is asked while the
    // click is being handled.
    void press_save(const std::filesystem::path& out)
    {
        desktop.save_answers.push_back(qpath(out));
        QTest::mouseClick(action(), Qt::LeftButton);
    }

    // Members are destroyed in reverse order of declaration: the window goes first, then the
    // desktop and the directory it was built with. Moving the window up would leave it alive after
    // them.
    TempDir dir;
    FakeDesktop desktop;
    std::unique_ptr<VelkinGroupRemapGUI> window;
};

TEST_F(SlotshuffleWindow, MenusStartAtTheirOwnGroupAndLabelsTakeTheGroupNumber)
{
    // The number is part of the widget names, so the loop finds each menu and label by its group:
    // for n = 2 the menu must read "2" and the label "[de] new group 2 from".
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::string menu = "opt_map_group_" + std::to_string(n);
        const std::string label = "lbl_map_group_" + std::to_string(n);
        QComboBox* box = get<QComboBox>(menu.c_str());
        // Asserted, not just expected, since the next checks read rows 0 and 3.
        ASSERT_EQ(box->count(), 4);
        EXPECT_EQ(box->itemText(0), "1");
        EXPECT_EQ(box->itemText(3), "4");
        EXPECT_EQ(box->currentText(), QString::number(n));
        EXPECT_EQ(shown(get<QLabel>(label.c_str())->text()),
                  QStringLiteral("[de] new group %1 from").arg(n));
    }
    EXPECT_EQ(window->mapping(), IDENTITY_MAPPING);
    // No show has been loaded yet, so there is nothing to save.
    EXPECT_FALSE(action()->isEnabled());
    EXPECT_EQ(window->windowTitle(), "[de] app_title_groups");
    EXPECT_EQ(shown(action()->text()), "[de] button_save_as");

    // A change of language must fill the group number into the new text again: label 3 still has
    // to say 3.
    window->set_language(QStringLiteral("fr"));
    EXPECT_EQ(shown(get<QLabel>("lbl_map_group_3")->text()), "[fr] new group 3 from");
    EXPECT_EQ(get<QLabel>("lbl_map_info")->text(), "[fr] map_info_text");
}

// With each group mapped to itself the null members of A and C still vanish from the saved cues,
// yet the count stays 0: dropping a null block is not a change.
TEST_F(SlotshuffleWindow, InitialMappingSavesWithoutQuestionAndDropsOnlyNullGroupMembers)
{
    load(SHOW);
    EXPECT_TRUE(action()->isEnabled());
    // SHOW has no identifier, so the log line carries "(leer)" in its place.
    EXPECT_TRUE(log_text().endsWith("[de] loaded name=Gala id=(leer) count=4\n"));
    // Taken after the load, so that the comparison below shows that saving only appends to the
    // log.
    const QString before = log_text();
    const auto out = dir.file("out.json");
    press_save(out);

    EXPECT_TRUE(desktop.of_kind("question").empty());
    EXPECT_EQ(
        json::to_compact(*read_json(out).find("show")),
        R"({"name":"Gala","patternCue":[)"
        R"({"name":"A","params":{"p":1},"secondaryParams":{"s":2}},)"
        R"({"name":"B","secondaryParams":{"s":3}},{"name":"C"},{"name":"D","params":{"p":4}}]})");
    // The order is part of the check: the five mapping lines come first, the line with the path
    // and the count last.
    EXPECT_EQ(log_text(), before + QString::fromUtf8(MAPPING_LOG).arg(1).arg(2).arg(3).arg(4) +
                              "[de] saved " + qpath(out) + " changed=0\n");
    const auto info = desktop.of_kind("information");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].title, "[de] msg_info_done_title");
    EXPECT_EQ(info[0].text, "[de] done changed=0");
    // Position 1 means that a single character, the opening brace, precedes the first line break.
    // The file is thus indented by two spaces a level and not written in the compact form compared
    // above.
    EXPECT_EQ(read_bytes(out).find("\n  \"show\": {\n    \"name\": \"Gala\""), 1u);
}

TEST_F(SlotshuffleWindow, NoPermutationAsksAndNoWritesAndLogsNothing)
{
    load(SHOW);
    // The mapping is now 1, 1, 3, 4: old group 1 is used twice and old group 2 not at all, so it
    // is no permutation.
    map(2, 1);
    const QString before = log_text();
    press_save(dir.file("out.json"));  // the question is answered no

    const auto questions = desktop.of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "[de] msg_confirm_mapping_title");
    EXPECT_EQ(questions[0].text, "[de] msg_confirm_mapping_body");
    // The question comes before the save dialog, and a no ends the run before either the dialog or
    // the mapping lines.
    EXPECT_TRUE(desktop.of_kind("save_file").empty());
    EXPECT_EQ(log_text(), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));
}

// Group 2 takes what group 1 holds, even when that is nothing. A and D get a second block equal to
// their first, and B, which has no first block, loses its second. Those three make changed=3; C
// only loses its null member and is not counted.
TEST_F(SlotshuffleWindow, ConfirmedCopyOfGroupOneIntoGroupTwo)
{
    load(SHOW);
    map(2, 1);
    // The yes must be queued before the click; the test above shows that the question counts as
    // refused without it.
    desktop.question_answers.push_back(true);
    press_save(dir.file("out.json"));

    EXPECT_EQ(desktop.of_kind("question").size(), 1u);
    EXPECT_EQ(json::to_compact(*read_json(dir.file("out.json")).find("show")->find("patternCue")),
              R"([{"name":"A","params":{"p":1},"secondaryParams":{"p":1}},)"
              R"({"name":"B"},{"name":"C"},)"
              R"({"name":"D","params":{"p":4},"secondaryParams":{"p":4}}])");
    // The arguments 1, 1, 3, 4 put "new 2 <- old 1" in the log, the line that tells a copy from
    // the initial mapping.
    EXPECT_TRUE(log_text().contains(QString::fromUtf8(MAPPING_LOG).arg(1).arg(1).arg(3).arg(4)));
    EXPECT_EQ(desktop.of_kind("information").at(0).text, "[de] done changed=3");
}

TEST_F(SlotshuffleWindow, SwapCountsCuesWithEitherBlockAndKeepsTheLoadedDocument)
{
    load(SHOW);
    // Between these two calls the mapping is 2, 2, 3, 4. Only the second makes it a permutation
    // again, which is why no question is expected below.
    map(1, 2);
    map(2, 1);
    // SHOW has no identifier, so the typed one is added as a new member behind the cue list.
    child<QLineEdit>(*window, "entry_show_id")->setText(QStringLiteral("X"));
    press_save(dir.file("out.json"));
    EXPECT_TRUE(desktop.of_kind("question").empty());
    EXPECT_EQ(
        json::to_compact(*read_json(dir.file("out.json")).find("show")),
        R"({"name":"Gala","patternCue":[)"
        R"({"name":"A","params":{"s":2},"secondaryParams":{"p":1}},)"
        R"({"name":"B","params":{"s":3}},{"name":"C"},{"name":"D","secondaryParams":{"p":4}}],)"
        R"("ID":"X"})");
    EXPECT_EQ(desktop.of_kind("information").at(0).text, "[de] done changed=3");

    // Every save starts again from the file as loaded.
    map(1, 1);
    map(2, 2);
    press_save(dir.file("again.json"));
    // Had this save started from the swapped result, the initial mapping would have left A's first
    // block as {"s":2}, with no "p" to find.
    EXPECT_EQ(read_json(dir.file("again.json"))
                  .find("show")
                  ->find("patternCue")
                  ->as_array()[0]
                  .find("params")
                  ->find("p")
                  ->as_int64(),
              1);
}

// The mapping lines are logged before the save dialog opens, so a cancel leaves them in the log
// with no saved line behind them. New group 3 comes from old 4 and the reverse, hence the
// arguments 1, 2, 4, 3.
TEST_F(SlotshuffleWindow, CancelledSaveDialogKeepsTheMappingLinesAndWritesNothing)
{
    load(SHOW);
    map(4, 3);
    map(3, 4);
    const QString before = log_text();
    QTest::mouseClick(action(), Qt::LeftButton);  // no save answer: cancelled
    EXPECT_EQ(desktop.of_kind("save_file").size(), 1u);
    EXPECT_EQ(log_text(), before + QString::fromUtf8(MAPPING_LOG).arg(1).arg(2).arg(4).arg(3));
    EXPECT_TRUE(desktop.of_kind("information").empty());
}

TEST_F(SlotshuffleWindow, AFailedWriteKeepsTheMappingLinesWithoutADoneLine)
{
    load(SHOW);
    // A directory standing at the target path makes the write fail after the dialog has already
    // returned a path.
    std::filesystem::create_directory(dir.file("taken.json"));
    const QString before = log_text();
    press_save(dir.file("taken.json"));
    const auto errors = desktop.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "[de] msg_error_save_title");
    // The mapping lines alone are added: the saved line belongs to a write that succeeded.
    EXPECT_EQ(log_text(), before + QString::fromUtf8(MAPPING_LOG).arg(1).arg(2).arg(3).arg(4));
    EXPECT_TRUE(desktop.of_kind("information").empty());
}

TEST_F(SlotshuffleWindow, AShowWithoutCueListIsSavedForItsMetadataAlone)
{
    load(R"({"show": {"name": "Ohne", "id": "o1", "extra": [1, 2.50]}})");
    // The missing cue list brings a warning at load but leaves the button enabled, since name,
    // identifier and description can still be edited and saved.
    EXPECT_EQ(desktop.of_kind("warning").size(), 1u);
    EXPECT_TRUE(action()->isEnabled());
    child<QLineEdit>(*window, "entry_show_desc")->setText(QStringLiteral("Beschreibung"));
    // This gives 4, 2, 3, 4, which uses old group 4 twice. The question is asked even though there
    // is no cue to change, so a yes has to be queued.
    map(1, 4);
    desktop.question_answers.push_back(true);
    press_save(dir.file("out.json"));
    // The member "extra" is carried through, its 2.50 printed as 2.5 in the compact text, and the
    // new description goes last.
    EXPECT_EQ(json::to_compact(read_json(dir.file("out.json"))),
              R"({"show":{"name":"Ohne","id":"o1","extra":[1,2.5],"description":"Beschreibung"}})");
    EXPECT_EQ(desktop.of_kind("information").at(0).text, "[de] done changed=0");
}

// The Cues row says in its status how many cues it selects; the mapping moves the blocks of those
// cues alone, and a selection that cannot be read or holds no cue is refused before the mapping
// is logged.
TEST_F(SlotshuffleWindow, TheCuesRowSelectsTheCuesTheMappingChanges)
{
    load(SHOW);
    auto* status = get<QLabel>("lbl_cue_status");
    EXPECT_TRUE(status->isHidden());
    // The range is open at its end: of four cues "2-" takes 2, 3 and 4.
    get<QLineEdit>("entry_cues")->setText(QStringLiteral("2-"));
    // The cue names are one character long, so this pattern fits each of them and narrows nothing.
    // It is there to appear in the message for "5-" below.
    get<QLineEdit>("entry_cue_name")->setText(QStringLiteral("?"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "[de] 3 of 4 selected");
    get<QLineEdit>("entry_cues")->setText(QStringLiteral("1-"));
    // A selection that takes in the whole show is treated like no selection, and the status
    // disappears.
    EXPECT_TRUE(status->isHidden());

    map(1, 2);
    map(2, 1);
    // Two refusals: "0" cannot be read as a cue number, while "5-" reads well but starts behind
    // the last of four cues.
    for (const auto& [numbers, text] : {std::pair{"0", "[de] selection: [de] 0 at 1 is zero"},
                                        std::pair{"5-", "[de] no cue in 5- \u00b7 \"?\""}}) {
        desktop.calls.clear();
        get<QLineEdit>("entry_cues")->setText(QString::fromUtf8(numbers));
        press_save(dir.file("out.json"));
        // One call in total, the error, so neither the question nor the save dialog was reached.
        ASSERT_EQ(desktop.calls.size(), 1u);
        EXPECT_EQ(desktop.calls[0].kind, "error");
        EXPECT_EQ(desktop.calls[0].text, text);
    }
    EXPECT_EQ(log_text().count(QStringLiteral("log_mapping_header")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));

    // Cues B and D: swapped; A keeps its blocks and C its null member.
    get<QLineEdit>("entry_cues")->setText(QStringLiteral("2, 4"));
    EXPECT_EQ(status->text(), "[de] 2 of 4 selected");
    press_save(dir.file("out.json"));
    // Cues outside the selection keep even their null members, A its third block and C its first,
    // while a save of the whole show drops them. The count covers B and D only.
    EXPECT_EQ(json::to_compact(*read_json(dir.file("out.json")).find("show")->find("patternCue")),
              R"([{"name":"A","params":{"p":1},"secondaryParams":{"s":2},"tertiaryParams":null},)"
              R"({"name":"B","params":{"s":3}},)"
              R"({"name":"C","params":null},)"
              R"({"name":"D","secondaryParams":{"p":4}}])");
    EXPECT_EQ(desktop.of_kind("information").at(0).text, "[de] done changed=2");
}

TEST_F(SlotshuffleWindow, FailedLoadDisablesTheActionButton)
{
    load(SHOW);
    ASSERT_TRUE(action()->isEnabled());
    // The file is valid JSON but its show is a number. The earlier load had enabled the button, so
    // the failure has to take that back.
    load("{\"show\": 5}");
    EXPECT_FALSE(action()->isEnabled());
    // Called directly, because a disabled button does not react to a click. The method must refuse
    // on its own with a warning and open no save dialog.
    window->save_as();
    EXPECT_EQ(desktop.calls.back().kind, "warning");
    EXPECT_EQ(desktop.calls.back().title, "[de] msg_warn_no_show_title");
    EXPECT_TRUE(desktop.of_kind("save_file").empty());
}

}  // namespace
}  // namespace velkin::slotshuffle
