// SPDX-License-Identifier: MIT
// Both windows save by changing the loaded document while it is written: what they write is the
// changed show, and the loaded document is exactly as loaded afterwards, after a save that
// succeeds, one that fails while writing, and one that is cancelled.
#include "batch_show.h"
#include "batch_test_util.h"
#include "fake_desktop.h"
#include "json/json.h"
#include "showfile/show_file.h"
#include "slotshuffle_window.h"
#include "temp_dir.h"
#include "timewright_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace velkin::batchframe {
namespace {

using velkin::testing::child;
using velkin::testing::FakeDesktop;
using velkin::testing::qpath;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;
using velkin::testing::write_language_files;

// The windows with their loaded document in view.
class Timewright : public timewright::VelkinDurationTransitionTool {
public:
    using VelkinDurationTransitionTool::VelkinDurationTransitionTool;
    using BatchToolFrame::show_data;
};
// The using-declaration makes the base class's show_data public here, so a test can compare the
// document the window really holds, not a copy of it.
class Slotshuffle : public slotshuffle::VelkinGroupRemapGUI {
public:
    using VelkinGroupRemapGUI::VelkinGroupRemapGUI;
    using BatchToolFrame::show_data;
};

// The first show's cue list ends in 7 and null, so the changes also meet entries that are not
// objects.
const char* const SHOWS[] = {
    // Every member a change touches present, in the middle of others.
    R"({"head":1,"show":{"name":"Gala","ID":"A1","description":"d","patternCue":[
      {"name":"A","duration":60,"transition":{"type":"FADE","duration":2,"z":[1]},
       "params":{"a":1},"secondaryParams":{"b":2},"tertiaryParams":null,"tail":true},
      {"name":"B","params":{"a":2},"quaternaryParams":{"d":2},"x":{"y":[1,2]}},
      {"transition":"CUT","secondaryParams":{"b":3},"duration":60.5},
      7, null]},"end":[]})",
    // Members the changes add: no metadata but a lower-case id, no transitions, no groups.
    R"({"show":{"id":"low","patternCue":[{"name":"C"},{"params":null,"n":"a text longer than fourteen"}]}})",
};

// A case states its settings twice, once through the window's controls and once as a CueChange for
// the expected result. The two must agree, or the comparison fails without a fault in saving.
struct ToolCase {
    const char* name;
    // Sets the window's settings; returns the tool's change for the expected output.
    std::function<CueChange(QWidget& window, FakeDesktop& desktop)> configure;
};

void check(QWidget& window, const char* radio)
{
    child<QRadioButton>(window, radio)->setChecked(true);
}

// The mapping counts groups from 1 and the combo boxes count rows from 0: {4, 1, 2, 3} selects
// rows 3, 0, 1 and 2. Entry n names the group that fills slot n.
void map(QWidget& window, const slotshuffle::Mapping& mapping)
{
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "opt_map_group_" + std::to_string(n);
        child<QComboBox>(window, name.c_str())->setCurrentIndex(mapping[n - 1] - 1);
    }
}

// The mapping is captured by value because the returned function outlives the argument, which the
// callers pass as a temporary.
CueChange mapping_change(const slotshuffle::Mapping& mapping)
{
    return [mapping](json::Array& cues, DocumentEdit& edit) {
        return slotshuffle::_apply_group_mapping_to_cues(cues, mapping, edit);
    };
}

// The input is read once, here, and the lambda keeps its own copy of the settings for when
// prepare_save calls it.
CueChange settings_change(const timewright::SettingsInput& input)
{
    const timewright::CueSettings settings = timewright::read_settings(input).settings;
    return [settings](json::Array& cues, DocumentEdit& edit) {
        return timewright::apply_to_cues(cues, settings, edit);
    };
}

const ToolCase TIMEWRIGHT_CASES[] = {
    {"set_everything",
     [](QWidget& w, FakeDesktop&) {
         // The duration entry is not typed into, so the expected 60 rests on the text the window
         // already shows there.
         check(w, "rb_dur_fixed");
         check(w, "rb_trans_dur_zero");
         check(w, "rb_trans_type_set");
         child<QLineEdit>(w, "entry_trans_type")->setText("a type longer than fourteen bytes");
         return settings_change({timewright::DurationMode::fixed, "60",
                                 timewright::TransitionDurationMode::zero, "",
                                 timewright::TransitionTypeMode::set,
                                 "a type longer than fourteen bytes"});
     }},
    {"infinite_and_type_removed",
     [](QWidget& w, FakeDesktop&) {
         // All three radio groups are set, even the one left at keep, because the cases run one
         // after another in the same window and would otherwise inherit the previous choice.
         check(w, "rb_dur_infinite");
         check(w, "rb_trans_dur_keep");
         check(w, "rb_trans_type_delete");
         return settings_change({timewright::DurationMode::infinite, "",
                                 timewright::TransitionDurationMode::keep, "",
                                 timewright::TransitionTypeMode::remove, ""});
     }},
};

const ToolCase SLOTSHUFFLE_CASES[] = {
    {"swap", [](QWidget& w, FakeDesktop&) {
         map(w, {2, 1, 3, 4});
         return mapping_change({2, 1, 3, 4});
     }},
    {"rotation", [](QWidget& w, FakeDesktop&) {
         map(w, {4, 1, 2, 3});
         return mapping_change({4, 1, 2, 3});
     }},
    {"copies_and_drops", [](QWidget& w, FakeDesktop& d) {
         // Group 2 fills slots 1 and 2, group 1 fills slots 3 and 4, and the old groups 3 and 4
         // are dropped. The swap and the rotation lose nothing and queue no answer.
         map(w, {2, 2, 1, 1});
         d.question_answers.push_back(true);  // once for each of the two saves
         d.question_answers.push_back(true);
         return mapping_change({2, 2, 1, 1});
     }},
};

// Runs the same save checks on either window. Tool needs the constructor taking a desktop and a
// folder, load_show, and a public show_data.
template <typename Tool> class SaveInPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language files are written before the window is built on the same folder, so they
        // are there from its first moment.
        write_language_files(dir.path());
        window = std::make_unique<Tool>(desktop, dir.path());
        window->show();
    }

    // Each call overwrites in.json and loads it through the window's own path. ASSERT_NE needs a
    // function returning void and leaves this helper only, not the calling test.
    void load(const char* text)
    {
        write_bytes(dir.file("in.json"), text);
        window->load_show(qpath(dir.file("in.json")));
        ASSERT_NE(window->show_data(), nullptr);
    }
    // The dialog's answer is queued before the click, since the click runs the save and asks for
    // it. An empty path queues nothing, which stands for a cancelled dialog.
    void press_save(const std::filesystem::path& out)
    {
        if (!out.empty())
            desktop.save_answers.push_back(qpath(out));
        QTest::mouseClick(child<QPushButton>(*window, "btn_save"), Qt::LeftButton);
    }

    // The cases come as a pointer range because the two tools have arrays of different lengths.
    void saves_and_keeps_the_document(const ToolCase* first, const ToolCase* last)
    {
        for (const char* show : SHOWS) {
            for (const ToolCase* c = first; c != last; ++c) {
                SCOPED_TRACE(std::string(c->name) + " " + show);
                load(show);
                const std::string loaded = json::to_compact(*window->show_data());
                // The blanks around the ID are trimmed on saving: the expected output below is
                // built with "New ID".
                child<QLineEdit>(*window, "entry_show_id")->setText(QStringLiteral(" New ID "));
                const CueChange change = c->configure(*window, desktop);
                // The expected document is made from a fresh parse of the loaded text, so it
                // shares nothing with the window's document and cannot hide a change left behind
                // there.
                SaveCopy expected = prepare_save(json::parse(loaded),
                                                 {"", "New ID", ""}, change);

                // The second save shows whether the first was fully taken back. With the swap {2,
                // 1, 3, 4}, a change left in place would be undone by the next one, and again.json
                // would hold the original order.
                for (const char* out : {"out.json", "again.json"}) {
                    press_save(dir.file(out));
                    EXPECT_EQ(json::to_compact(read_json(dir.file(out))),
                              json::to_compact(expected.document));
                    EXPECT_EQ(json::to_compact(*window->show_data()), loaded);
                }
                EXPECT_TRUE(desktop.of_kind("error").empty());
            }
        }
    }

    void a_failed_or_cancelled_save_keeps_the_document(const ToolCase& c)
    {
        // The writer refuses the unpaired surrogate once the change has been made.
        load(R"({"show":{"name":"\ud800","patternCue":[
          {"name":"A","duration":1,"transition":{"type":"X","duration":1},"params":{"a":1}},
          {"secondaryParams":{"b":"\udc00"},"tertiaryParams":null}]}})");
        // Kept and compared as a value, unlike in the other checks, so that the comparison needs
        // no written form of the unpaired surrogates.
        const json::Value loaded = *window->show_data();
        // The show has no description, so this save must add a member and not just alter one.
        child<QLineEdit>(*window, "entry_show_desc")->setText(QStringLiteral("added"));
        c.configure(*window, desktop);
        press_save(dir.file("refused.json"));
        ASSERT_EQ(desktop.of_kind("error").size(), 1u);
        EXPECT_TRUE(json::identical(*window->show_data(), loaded));
        // Name and patternCue make two; a third would be the added description left behind.
        EXPECT_EQ(window->show_data()->find("show")->as_object().size(), 2u);
        // A refused write must not leave a partial file under the chosen name.
        EXPECT_FALSE(std::filesystem::exists(dir.file("refused.json")));

        // The file system refuses: the output is a folder.
        load(SHOWS[0]);
        const std::string shown = json::to_compact(*window->show_data());
        c.configure(*window, desktop);
        std::filesystem::create_directory(dir.file("taken.json"));
        press_save(dir.file("taken.json"));
        // The desktop keeps its records for the whole test, so this count includes the error from
        // the first refused save.
        EXPECT_EQ(desktop.of_kind("error").size(), 2u);
        EXPECT_EQ(json::to_compact(*window->show_data()), shown);

        c.configure(*window, desktop);
        press_save({});  // the save dialog cancelled
        EXPECT_EQ(json::to_compact(*window->show_data()), shown);
    }

    // Members are destroyed in reverse order, so the window goes first, while the desktop it was
    // given and the folder still exist.
    TempDir dir;
    FakeDesktop desktop;
    std::unique_ptr<Tool> window;
};

using TimewrightSave = SaveInPlace<Timewright>;
using SlotshuffleSave = SaveInPlace<Slotshuffle>;

TEST_F(TimewrightSave, WritesTheChangedShowAndKeepsTheLoadedDocument)
{
    saves_and_keeps_the_document(std::begin(TIMEWRIGHT_CASES), std::end(TIMEWRIGHT_CASES));
}

TEST_F(SlotshuffleSave, WritesTheChangedShowAndKeepsTheLoadedDocument)
{
    saves_and_keeps_the_document(std::begin(SLOTSHUFFLE_CASES), std::end(SLOTSHUFFLE_CASES));
}

TEST_F(TimewrightSave, AFailedOrCancelledSaveKeepsTheLoadedDocument)
{
    // This case removes the transition type and changes the duration, so taking it back means
    // restoring a removed member as well as an old value.
    a_failed_or_cancelled_save_keeps_the_document(TIMEWRIGHT_CASES[1]);
}

TEST_F(SlotshuffleSave, AFailedOrCancelledSaveKeepsTheLoadedDocument)
{
    // This case both copies and drops blocks, so the failed save has to bring back content that
    // the mapping discarded.
    a_failed_or_cancelled_save_keeps_the_document(SLOTSHUFFLE_CASES[2]);
}

TEST_F(SlotshuffleSave, RepeatedSavesThatCopyBlocksKeepTheDocumentsMemoryBounded)
{
    // Each save copies every cue's first block into the second slot and takes it back: without
    // a fresh copy now and then, the document would keep every save's copies.
    std::string text = R"({"show":{"patternCue":[)";
    // Params make up nearly all of each cue, so one save's copies come close to the size of the
    // document itself.
    for (int i = 0; i < 400; ++i) {
        text += i == 0 ? "" : ",";
        text += R"({"name":"cue","params":{"brightness":0.5,"label":"a text longer than fourteen",)"
                R"("list":[1,2,3,{"deep":"another long text here"}]}})";
    }
    text += "]}}";
    load(text.c_str());
    const std::string loaded = json::to_compact(*window->show_data());
    const std::size_t loaded_bytes = json::document_bytes(*window->show_data());
    ASSERT_GT(loaded_bytes, 0u);
    map(*window, {1, 1, 3, 4});

    std::size_t largest = 0;
    for (int save = 0; save < 30; ++save) {
        // This mapping discards group 2, and the window asks before such a save, so each round
        // needs its own answer.
        desktop.question_answers.push_back(true);
        press_save(dir.file("out.json"));
        // Measured after each save and kept as a maximum, since a fresh copy may shrink the
        // document again before the last round.
        largest = std::max(largest, json::document_bytes(*window->show_data()));
    }
    EXPECT_TRUE(desktop.of_kind("error").empty());
    EXPECT_EQ(json::to_compact(*window->show_data()), loaded);
    // The limit is twice the loaded size plus 256 KiB. Thirty saves that kept their copies would
    // go far beyond it.
    EXPECT_LE(largest, 2 * loaded_bytes + (256u << 10));
    const json::Value written = read_json(dir.file("out.json"));
    const json::Value& last = written.find("show")->find("patternCue")->as_array()[399];
    // The loaded cues had no secondaryParams, so finding it in the last cue of the last file shows
    // that the copying really took place and the memory limit was put to the test.
    ASSERT_NE(last.find("secondaryParams"), nullptr);
    EXPECT_TRUE(json::identical(*last.find("secondaryParams"), *last.find("params")));
}

}  // namespace
}  // namespace velkin::batchframe
