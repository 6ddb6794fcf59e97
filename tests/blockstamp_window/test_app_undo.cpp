// SPDX-License-Identifier: MIT
// The main window's undo of its last apply, with the shipped English texts: when it is offered,
// the question it asks, and the show, preview and log after it.
#include "app.h"

#include "fake_desktop.h"
#include "fields.h"
#include "lang.h"
#include "temp_dir.h"
#include "userfiles/qt_paths.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velkin::blockstamp {
namespace {

using testing::DesktopCall;
using testing::FakeDesktop;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Indented, so only the apply's backup gives these bytes back.
constexpr std::string_view SHOW_JSON =
    "{\n  \"show\": {\"name\": \"Test\", \"patternCue\": [\n"
    "    {\"name\": \"Intro\", \"params\": {\"brightness\": 0.5}},\n"
    "    {\"title\": \"Outro\", \"params\": {}}\n  ]}\n}\n";

class AppUndoTest : public ::testing::Test {
protected:
    AppUndoTest()
    {
        show_path = dir.file("club show.json");
        write_bytes(show_path, SHOW_JSON);
        app = std::make_unique<App>(load_lang(VELKIN_RUNTIME_DIR, "en"), desktop,
                                    VELKIN_RUNTIME_DIR,
                                    load_pattern_id_options(VELKIN_RUNTIME_DIR),
                                    dir.path() / "settings");
        app->show();
    }

    template <typename W> W* widget(const char* name) const
    {
        W* found = app->findChild<W*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* undo_button() const { return widget<QPushButton>("btn_undo"); }
    QAction* undo_entry() const { return widget<QAction>("action_undo_apply"); }
    QString log_text() const { return widget<QPlainTextEdit>("txt_log")->toPlainText(); }
    QString text(std::string_view key, const NamedValues& values = {}) const
    {
        return QString::fromStdString(app->lang().t(key, values));
    }
    std::string path_text() const { return show_path.string(); }

    void load()
    {
        desktop.open_answers.push_back(to_qstring(show_path));
        app->load_show();
    }
    // Brightness (its slider untouched: 1.00) into group 1 of both cues.
    void apply(bool backup)
    {
        if (!app->field_row("brightness")->enabled_box()->isChecked())
            QTest::mouseClick(app->field_row("brightness")->enabled_box(), Qt::LeftButton);
        widget<QCheckBox>("chk_backup")->setChecked(backup);
        desktop.question_answers.push_back(true);
        widget<QPushButton>("btn_apply")->click();
        ASSERT_EQ(desktop.of_kind("information").size(), 1u);
        desktop.calls.clear();
    }

    TempDir dir;
    FakeDesktop desktop;
    std::filesystem::path show_path;
    std::unique_ptr<App> app;
};

TEST_F(AppUndoTest, OfferedOnlyAfterAnApplyOfThisWindowUntilTheNextLoad)
{
    const auto offered = [&] {
        EXPECT_EQ(undo_button()->isEnabled(), undo_entry()->isEnabled());
        return app->can_undo() && undo_button()->isEnabled();
    };
    EXPECT_FALSE(offered());
    load();
    EXPECT_FALSE(offered());
    apply(true);
    EXPECT_TRUE(offered());
    EXPECT_EQ(undo_button()->text().remove(QLatin1Char('&')), "Undo last apply");
    EXPECT_TRUE(undo_entry()->text().endsWith(QLatin1String("\tCtrl+Z")));
    // A declined question keeps it; a load ends it.
    undo_button()->click();
    ASSERT_EQ(desktop.of_kind("question").size(), 1u);
    EXPECT_TRUE(offered());
    load();
    EXPECT_FALSE(offered());
    // Nothing to undo: neither the key nor a call asks anything.
    desktop.calls.clear();
    QTest::keyClick(app.get(), Qt::Key_Z, Qt::ControlModifier);
    app->undo_last_apply();
    EXPECT_TRUE(desktop.calls.empty());
}

// With the apply's backup: the question names the show, the apply's time and the backup; the
// show gets its bytes back, the preview shows it and the log says so.
TEST_F(AppUndoTest, AsksNamingShowAndTimeThenShowsTheRestoredShow)
{
    load();
    QTest::mouseClick(app->field_row("brightness")->enabled_box(), Qt::LeftButton);
    const QString preview_before = app->preview_text();
    apply(true);
    ASSERT_NE(app->preview_text(), preview_before);
    const std::string backup = path_text() + ".bak.20260314-150926";
    desktop.clock = QDateTime(QDate(2026, 3, 14), QTime(15, 20, 0));

    desktop.question_answers.push_back(true);
    undo_button()->click();

    const std::vector<DesktopCall> questions = desktop.of_kind("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, text("undo_title"));
    EXPECT_EQ(questions[0].text, text("undo_text", {{"path", path_text()},
                                                    {"time", "15:09:26"},
                                                    {"backup", backup}}));
    EXPECT_EQ(read_bytes(show_path), SHOW_JSON);
    EXPECT_EQ(app->preview_text(), preview_before);
    EXPECT_TRUE(log_text().endsWith(
        "[15:20:00] " +
        text("log_backup_created", {{"path", path_text() + ".bak.20260314-152000"}}) +
        "\n[15:20:00] " + text("log_undone", {{"path", path_text()}, {"time", "15:09:26"}}) +
        "\n"))
        << log_text().toStdString();
    EXPECT_FALSE(app->can_undo());
    // The window's show is the file as it is now: the next apply asks nothing about the disk.
    apply(true);
    EXPECT_TRUE(desktop.of_kind("changed_on_disk").empty());
}

// Without a backup, Ctrl+Z and the menu entry; the question says the bytes may differ.
TEST_F(AppUndoTest, WithoutABackupTheQuestionSaysTheLayoutMayDiffer)
{
    load();
    const std::string compact = json::to_compact(app->loaded_show()->document);
    apply(false);

    QTest::keyClick(app.get(), Qt::Key_Z, Qt::ControlModifier);  // declined
    ASSERT_EQ(desktop.of_kind("question").size(), 1u);
    EXPECT_EQ(desktop.of_kind("question")[0].text,
              text("undo_text_no_backup", {{"path", path_text()}, {"time", "15:09:26"}}));
    EXPECT_NE(read_bytes(show_path), compact);

    desktop.question_answers.push_back(true);
    undo_entry()->trigger();
    EXPECT_EQ(read_bytes(show_path), compact);
    EXPECT_EQ(json::to_compact(app->loaded_show()->document), compact);
    EXPECT_TRUE(
        log_text().contains(text("log_undone", {{"path", path_text()}, {"time", "15:09:26"}})));
}

}  // namespace
}  // namespace velkin::blockstamp
