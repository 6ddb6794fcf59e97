// SPDX-License-Identifier: MIT
// The busy state of a window's long action, with a step held on its worker thread: how the
// progress dialog is cancelled, what it names and measures, and how a close of the window waits
// for the work.
#include "desktop/busy_work.h"

#include "busy_probe.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velkin {
namespace {

using testing::BusyProbe;

const QString STEP = QStringLiteral("Lese");
const std::filesystem::path SHOW = "/bühne/shows/sommer fest.json";

class BusyWorkTest : public ::testing::Test {
protected:
    BusyWorkTest()
    {
        window.resize(400, 300);
        window.show();
        busy->dialog_delay = std::chrono::milliseconds(0);
        busy->title = QStringLiteral("Werkzeug");
        busy->closing_text = QStringLiteral("schließt nach dem Speichern");
    }

    // Runs one step of an action on `file`, held until `check` has run; whether it ran to its end.
    bool run_held(bool cancellable, const std::function<void(QProgressDialog&)>& check,
                  std::shared_ptr<const ByteProgress> progress = nullptr,
                  const std::filesystem::path& file = SHOW)
    {
        BusyProbe probe(*busy, STEP);
        probe.while_held([&] {
            QProgressDialog* dialog = probe.wait_for_dialog();
            ASSERT_NE(dialog, nullptr);
            check(*dialog);
        });
        BusyWork::Action action(*busy, file);
        return busy->run_step(STEP, [] {}, cancellable, std::move(progress));
    }

    static bool eventually(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 5000);
    }

    QWidget window;
    BusyWork* busy = new BusyWork(&window);
};

TEST_F(BusyWorkTest, EscapeAndClosingTheDialogCancelAStepAsItsButtonDoes)
{
    const std::pair<const char*, std::function<void(QProgressDialog&)>> ways[] = {
        {"cancel button",
         [](QProgressDialog& dialog) {
             QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
         }},
        {"Escape", [](QProgressDialog& dialog) { BusyProbe::press_escape(dialog); }},
        {"closing the dialog", [](QProgressDialog& dialog) { dialog.close(); }},
    };
    for (const auto& [way, cancel] : ways) {
        SCOPED_TRACE(way);
        EXPECT_FALSE(run_held(true, cancel));
        EXPECT_FALSE(busy->busy());
        EXPECT_TRUE(window.isVisible());
    }
}

TEST_F(BusyWorkTest, AWriteGoesOnWhateverTheDialogIsAsked)
{
    EXPECT_TRUE(run_held(false, [](QProgressDialog& dialog) {
        EXPECT_FALSE(BusyProbe::has_cancel_button(dialog));
        BusyProbe::press_escape(dialog);
        dialog.close();
        EXPECT_TRUE(dialog.isVisible());
    }));
}

TEST_F(BusyWorkTest, TheDialogNamesTheFileWithItsFolderInTheTooltip)
{
    run_held(true, [](QProgressDialog& dialog) {
        EXPECT_EQ(dialog.labelText(), STEP + QStringLiteral("\nsommer fest.json"));
        EXPECT_EQ(dialog.findChild<QLabel*>()->toolTip(), QStringLiteral("/bühne/shows"));
        EXPECT_EQ(dialog.windowTitle(), "Werkzeug");
        // The window system's close reaches the window past it.
        EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
    });
    // A very long name is shortened in its middle; the dialog stays narrower than the screen.
    const std::string long_name = "show " + std::string(300, 'x') + " ende.json";
    run_held(true, [&](QProgressDialog& dialog) {
        const QString label = dialog.labelText();
        EXPECT_TRUE(label.startsWith(STEP + QStringLiteral("\nshow "))) << label.toStdString();
        EXPECT_TRUE(label.endsWith(QStringLiteral(" ende.json"))) << label.toStdString();
        EXPECT_TRUE(label.contains(QChar(0x2026))) << label.toStdString();
        EXPECT_LT(dialog.width(), 1000);
    }, nullptr, "/shows/" + long_name);
}

TEST_F(BusyWorkTest, TheBarShowsTheBytesReadWhileTheSizeIsKnown)
{
    auto progress = std::make_shared<ByteProgress>();
    run_held(true, [&](QProgressDialog& dialog) {
        auto* bar = dialog.findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        // Nothing known yet: a moving bar.
        EXPECT_EQ(bar->maximum(), 0);
        progress->total = 4000;
        progress->done = 1000;
        EXPECT_TRUE(eventually([&] { return bar->maximum() > 0 && bar->value() > 0; }));
        EXPECT_EQ(bar->value() * 4, bar->maximum());
        progress->done = 3000;
        EXPECT_TRUE(eventually([&] { return bar->value() * 4 == bar->maximum() * 3; }));
        // All read: what follows has no measure.
        progress->done = 4000;
        EXPECT_TRUE(eventually([&] { return bar->maximum() == 0; }));
    }, progress);
}

// What a close of the window does in each kind of step: a cancellable one ends at once, any
// other runs to its end, with the dialog saying why the window stays; then the window closes.
TEST_F(BusyWorkTest, ClosingTheWindowCancelsALoadOrWaitsForAWriteThenCloses)
{
    struct Case {
        const char* what;
        bool cancellable;
        bool ran_to_end;
    };
    const Case cases[] = {{"load", true, false}, {"write", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.show();
        const bool ran = run_held(c.cancellable, [&](QProgressDialog& dialog) {
            window.close();
            EXPECT_TRUE(window.isVisible());
            if (!c.cancellable) {
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_TRUE(dialog.labelText().endsWith(QStringLiteral("\n\nschließt nach dem Speichern")))
                    << dialog.labelText().toStdString();
            }
        });
        EXPECT_EQ(ran, c.ran_to_end);
        EXPECT_TRUE(busy->closing());
        EXPECT_TRUE(eventually([&] { return !window.isVisible(); }));
        EXPECT_FALSE(busy->closing());
    }
}

TEST_F(BusyWorkTest, AFailureTheUserMustSeeKeepsTheClosedWindowOpen)
{
    run_held(false, [&](QProgressDialog&) { window.close(); });
    busy->keep_open();
    QTest::qWait(50);
    EXPECT_TRUE(window.isVisible());
    // A later close closes as usual.
    window.close();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(BusyWorkTest, AClosedWindowClosesOnlyOnceNoActionRuns)
{
    run_held(false, [&](QProgressDialog&) { window.close(); });
    // The action's event handler starts another action before it returns: the window waits.
    {
        BusyWork::Action next(*busy);
        QTest::qWait(50);
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_TRUE(eventually([&] { return !window.isVisible(); }));
}

}  // namespace
}  // namespace velkin
