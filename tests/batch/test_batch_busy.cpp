// SPDX-License-Identifier: MIT
// The busy state of both batch tools' long actions, driven through their windows with a step held
// on its worker thread: what shows meanwhile, what is refused, what a cancel leaves.
#include "batch_test_util.h"
#include "busy_probe.h"
#include "desktop/preview_pane.h"
#include "fake_desktop.h"
#include "slotshuffle_window.h"
#include "timewright_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkin::batchframe {
namespace {

using velkin::testing::BusyProbe;
using velkin::testing::child;
using velkin::testing::FakeDesktop;
using velkin::testing::qpath;
using velkin::testing::TempDir;
using velkin::testing::write_bytes;
using velkin::testing::write_language_files;

// The two shows differ in name, ID and number of cues, so the window's texts tell which of them is
// loaded.
const char* const SHOW_A = R"({"show": {"name": "Gala", "ID": "A1", "patternCue": [
  {"name": "Intro", "duration": 60, "params": {"brightness": 0.5}}]}})";
const char* const SHOW_B = R"({"show": {"name": "Probe", "ID": "B2", "patternCue": [
  {"name": "Solo", "duration": 5}, {"name": "Ende", "duration": 6}]}})";

// The step texts as the window shows them in German, the language it starts in here because no
// config.cfg is written. They also tell a BusyProbe which step to hold.
const QString READING = QStringLiteral("[de] busy_reading");
const QString WRITING = QStringLiteral("[de] busy_writing");

// What the tests need to know about one tool. The save goes through a function because the two
// windows name theirs differently: apply_and_save and save_as.
struct Tool {
    const char* name;
    // Builds the window with the given folder as its program folder.
    std::function<std::unique_ptr<BatchToolFrame>(Desktop&, const std::filesystem::path&)> make;
    std::function<void(BatchToolFrame&)> save;
};

// Runs each test below once for each entry of TOOLS, through the common frame class.
class BatchBusy : public ::testing::TestWithParam<Tool> {
protected:
    void SetUp() override
    {
        // The files come first, since the window reads its language texts while it is built.
        write_language_files(dir.path());
        write_bytes(dir.file("a.json"), SHOW_A);
        write_bytes(dir.file("b.json"), SHOW_B);
        window = GetParam().make(desktop, dir.path());
        window->show();
    }

    // Everything the window shows as text: the line edits and text areas, by name.
    std::vector<std::string> texts() const
    {
        // A snapshot to compare before and after an action. The order is that of findChildren, so
        // compare snapshots of the same window.
        std::vector<std::string> out;
        for (const QLineEdit* edit : window->findChildren<QLineEdit*>())
            out.push_back(edit->objectName().toStdString() + "=" + edit->text().toStdString());
        for (const QPlainTextEdit* area : window->findChildren<QPlainTextEdit*>())
            out.push_back(area->objectName().toStdString() + "=" +
                          area->toPlainText().toStdString());
        for (const common_widgets::PreviewPane* pane :
             window->findChildren<common_widgets::PreviewPane*>())
            out.push_back(pane->objectName().toStdString() + "=" + pane->text().toStdString());
        return out;
    }

    // Tries every other action the window has; none may start.
    void try_everything_else()
    {
        // A file dialog or message box would add an entry to the fake desktop's calls. An
        // unchanged count at the end shows that none of the attempts got that far.
        const std::size_t calls = desktop.calls.size();
        window->browse_source();
        window->open_source(qpath(dir.file("b.json")));
        // Queued so that a save that did start would have a path to write to and would leave
        // other.json behind as proof.
        desktop.save_answers.push_back(qpath(dir.file("other.json")));
        GetParam().save(*window);
        QTest::mouseClick(child<QPushButton>(*window, "btn_save"), Qt::LeftButton);
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        window->set_language(QStringLiteral("en"));
        EXPECT_EQ(desktop.calls.size(), calls);
        EXPECT_EQ(window->current_language(), "de");
        EXPECT_FALSE(std::filesystem::exists(dir.file("other.json")));
        // The refused saves took no answer, so the queued path is removed; otherwise the next save
        // of the test would be given it.
        desktop.save_answers.clear();
    }

    // Members are destroyed in reverse order: the window goes first, then the desktop it was built
    // on, then the folder with its files.
    TempDir dir;
    FakeDesktop desktop;
    std::unique_ptr<BatchToolFrame> window;
};

TEST_P(BatchBusy, ACancelledLoadLeavesThePreviousShowAndRefusesAllElseMeanwhile)
{
    window->open_source(qpath(dir.file("a.json")));
    ASSERT_TRUE(window->show_loaded());
    const std::vector<std::string> before = texts();
    // No waiting time before the progress dialog, so it appears as soon as the step is held.
    window->busy_work().dialog_delay = std::chrono::milliseconds(0);
    {
        // The probe lives in this block so that it is gone before the last load of the test, which
        // has to run through unheld.
        BusyProbe probe(window->busy_work(), READING);
        // Hands over what to do during the hold. It runs later, inside the open_source call below,
        // while the worker waits in the reading step.
        probe.while_held([&] {
            EXPECT_TRUE(BusyProbe::wait_cursor_set());
            QProgressDialog* dialog = probe.wait_for_dialog();
            // An ASSERT in here leaves just the lambda; the test itself goes on with its checks
            // after the load.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->labelText(), READING + QStringLiteral("\nb.json"));
            EXPECT_EQ(dialog->findChild<QLabel*>()->toolTip(), qpath(dir.path()));
            ASSERT_TRUE(BusyProbe::has_cancel_button(*dialog));
            try_everything_else();
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
        window->open_source(qpath(dir.file("b.json")));
    }
    EXPECT_EQ(texts(), before);
    EXPECT_TRUE(window->show_loaded());
    // A cancel is no error: no box was shown, and the attempts made meanwhile reached no dialog
    // either.
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_FALSE(window->busy_work().busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The same file loads normally afterwards, so the cancel left nothing behind that blocks the
    // next action.
    window->open_source(qpath(dir.file("b.json")));
    EXPECT_EQ(child<QLineEdit>(*window, "entry_show_name")->text(), "Probe");
}

TEST_P(BatchBusy, ALongSaveNamesTheWriteAndCannotBeCancelled)
{
    window->load_show(qpath(dir.file("a.json")));
    window->busy_work().dialog_delay = std::chrono::milliseconds(0);
    // Holds the writing step. The show is loaded before the probe exists.
    BusyProbe probe(window->busy_work(), WRITING);
    probe.while_held([&] {
        QProgressDialog* dialog = probe.wait_for_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(), WRITING + QStringLiteral("\nout.json"));
        EXPECT_FALSE(BusyProbe::has_cancel_button(*dialog));
        // Escape would normally close a dialog. During a write it must stay, because the write
        // goes on.
        BusyProbe::press_escape(*dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));
        try_everything_else();
    });
    // The answer is queued before the save starts, and the path is asked for before the held
    // write, so try_everything_else clears a queue that this path has already left.
    desktop.save_answers.push_back(qpath(dir.file("out.json")));
    GetParam().save(*window);

    EXPECT_EQ(probe.steps(), std::vector<QString>{WRITING});
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.json")));
    EXPECT_EQ(desktop.of_kind("save_file").size(), 1u);
    EXPECT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_P(BatchBusy, EscapeCancelsALoadAsTheCancelButtonDoes)
{
    window->open_source(qpath(dir.file("a.json")));
    const std::vector<std::string> before = texts();
    window->busy_work().dialog_delay = std::chrono::milliseconds(0);
    {
        BusyProbe probe(window->busy_work(), READING);
        probe.while_held([&] {
            QProgressDialog* dialog = probe.wait_for_dialog();
            ASSERT_NE(dialog, nullptr);
            BusyProbe::press_escape(*dialog);
        });
        window->open_source(qpath(dir.file("b.json")));
    }
    EXPECT_EQ(texts(), before);
    EXPECT_FALSE(window->busy_work().busy());
    EXPECT_TRUE(window->isVisible());
}

TEST_P(BatchBusy, ClosingTheWindowDuringALoadCancelsItAndCloses)
{
    window->open_source(qpath(dir.file("a.json")));
    const std::vector<std::string> before = texts();
    {
        BusyProbe probe(window->busy_work(), READING);
        probe.while_held([&] { window->close(); });
        window->open_source(qpath(dir.file("b.json")));
    }
    EXPECT_EQ(texts(), before);
    // The close was asked for inside the load and takes effect once control is back in the event
    // loop, hence the wait of up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_TRUE(desktop.calls.empty());
}

// Closed while the show is written, the window waits for the file, says so, and then closes by
// itself without the box that reports the save.
TEST_P(BatchBusy, ClosingTheWindowDuringASaveClosesItOnceTheFileIsWritten)
{
    window->load_show(qpath(dir.file("a.json")));
    {
        BusyProbe probe(window->busy_work(), WRITING);
        probe.while_held([&] {
            // The close request is noted but not yet carried out: the window stays visible until
            // the write is over.
            window->close();
            EXPECT_TRUE(window->isVisible());
            QProgressDialog* dialog = probe.wait_for_dialog();
            ASSERT_NE(dialog, nullptr);
            // Three parts: the step, the file name, and after a blank line the note that the
            // window is about to close.
            EXPECT_EQ(dialog->labelText(),
                      WRITING + QStringLiteral("\nout.json\n\n[de] busy_closing"));
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));
        });
        desktop.save_answers.push_back(qpath(dir.file("out.json")));
        GetParam().save(*window);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.json")));
    EXPECT_TRUE(desktop.of_kind("information").empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
}

TEST_P(BatchBusy, AFailedSaveKeepsOpenTheWindowClosedMeanwhile)
{
    window->load_show(qpath(dir.file("a.json")));
    {
        BusyProbe probe(window->busy_work(), WRITING);
        probe.while_held([&] { window->close(); });
        // The folder does not exist, so the write fails after the close was already requested. The
        // user then has to see the error and keep the window with the unsaved show.
        desktop.save_answers.push_back(qpath(dir.file("missing") / "out.json"));
        GetParam().save(*window);
    }
    ASSERT_EQ(desktop.of_kind("error").size(), 1u);
    // Gives a close that was still pending time to arrive; without the wait the next check could
    // pass too early.
    QTest::qWait(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->busy_work().closing());
}

TEST_P(BatchBusy, QuickLoadsAndSavesShowNoProgressDialog)
{
    // No step is named, so the probe records steps and dialogs without holding one back.
    BusyProbe probe(window->busy_work());
    window->load_show(qpath(dir.file("a.json")));
    window->load_show(qpath(dir.file("missing.json")));  // a failed read ends its busy state too
    window->load_show(qpath(dir.file("b.json")));
    desktop.save_answers.push_back(qpath(dir.file("out.json")));
    GetParam().save(*window);
    // Three reads, the failed one included, and one write, in the order they were started.
    EXPECT_EQ(probe.steps(), (std::vector<QString>{READING, READING, READING, WRITING}));
    EXPECT_EQ(probe.dialogs_shown(), 0);
    EXPECT_EQ(desktop.of_kind("error").size(), 1u);
    EXPECT_EQ(desktop.of_kind("information").size(), 1u);
    EXPECT_FALSE(window->busy_work().busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The entries behind the parameter of BatchBusy. The casts are to references, so an entry that
// pairs a window with the wrong save throws std::bad_cast.
const Tool TOOLS[] = {
    {"timewright",
     [](Desktop& d, const std::filesystem::path& p) -> std::unique_ptr<BatchToolFrame> {
         return std::make_unique<timewright::VelkinDurationTransitionTool>(d, p);
     },
     [](BatchToolFrame& w) {
         dynamic_cast<timewright::VelkinDurationTransitionTool&>(w).apply_and_save();
     }},
    {"slotshuffle",
     [](Desktop& d, const std::filesystem::path& p) -> std::unique_ptr<BatchToolFrame> {
         return std::make_unique<slotshuffle::VelkinGroupRemapGUI>(d, p);
     },
     [](BatchToolFrame& w) { dynamic_cast<slotshuffle::VelkinGroupRemapGUI&>(w).save_as(); }},
};

INSTANTIATE_TEST_SUITE_P(BothTools, BatchBusy, ::testing::ValuesIn(TOOLS),
                         [](const ::testing::TestParamInfo<Tool>& info) {
                             // The tool's name ends the test name. GoogleTest accepts just
                             // letters, digits and underscores there, so a new entry needs such a
                             // name.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velkin::batchframe
