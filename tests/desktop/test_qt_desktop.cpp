// SPDX-License-Identifier: MIT
// The real desktop's three-way question, answered by key and by click while it is open; its text
// question (a preset's name) and the folder its file dialogs open in.
#include "desktop/qt_desktop.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace velkin {
namespace {

// Runs `act` on the message box once it is open.
ChangedOnDiskChoice answer_with(const std::function<void(QMessageBox&)>& act)
{
    // Queued before the question is asked, because changed_on_disk does not return until the box
    // is answered. With no delay the callback runs from the box's own event loop, when the box is
    // the active modal widget. Capturing by reference works because this function is still waiting
    // while the callback runs.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(*box);
    });
    QtDesktop desktop;
    return desktop.changed_on_disk(nullptr, "Changed", "The show changed.", "Re&load",
                                   "&Overwrite");
}

QPushButton* button_with_text(QMessageBox& box, const QString& text)
{
    // Texts are compared with the mnemonic sign included: "&Overwrite" matches, "Overwrite" would
    // not. The captions asked for must equal those answer_with passes in; without a match the
    // result is null.
    for (QAbstractButton* button : box.buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

TEST(QtDesktop, ChangedOnDiskMapsEachWayOutOfTheBox)
{
    const struct {
        const char* name;
        std::function<void(QMessageBox&)> act;
        ChangedOnDiskChoice expected;
    } cases[] = {
        {"escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
         ChangedOnDiskChoice::cancel},
        {"closed", [](QMessageBox& box) { box.close(); }, ChangedOnDiskChoice::cancel},
        {"enter takes the default, reload",
         [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
         ChangedOnDiskChoice::reload},
        {"overwrite",
         [](QMessageBox& box) { button_with_text(box, "&Overwrite")->click(); },
         ChangedOnDiskChoice::overwrite},
        {"reload", [](QMessageBox& box) { button_with_text(box, "Re&load")->click(); },
         ChangedOnDiskChoice::reload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row opens a box of its own, so no answer carries over to the next row.
        EXPECT_EQ(answer_with(c.act), c.expected);
    }
}

TEST(QtDesktop, AskTextGivesWhatWasTypedOrNothingWhenCancelled)
{
    QtDesktop desktop;
    // Queued first, as ask_text waits for its answer. A single-shot timer fires once, so the
    // second question below needs its own.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(), "Name:");
        EXPECT_EQ(dialog->textValue(), "old");
        // Replaces the prefilled "old", so the result checked below can't come from the initial
        // text.
        dialog->setTextValue(QStringLiteral("Festival"));
        dialog->accept();
    });
    EXPECT_EQ(desktop.ask_text(nullptr, "Save preset", "Name:", "old"), QStringLiteral("Festival"));
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Cancelling must give no value at all, neither the prefilled "old" nor an empty string.
    EXPECT_EQ(desktop.ask_text(nullptr, "Save preset", "Name:", "old"), std::nullopt);
}

TEST(QtDesktop, FileDialogsOpenInTheFolderGiven)
{
    QTemporaryDir folder;
    QtDesktop desktop;
    // Notes the folder the dialog shows, then cancels it.
    const auto close_in = [](QString* seen) {
        // The pointer is captured by value because close_in has already returned when the timer
        // fires; the string it points at belongs to the test body and is still there.
        QTimer::singleShot(0, [seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            *seen = dialog->directory().absolutePath();
            dialog->reject();
        });
    };
    QString opened;
    close_in(&opened);
    EXPECT_EQ(desktop.open_file_in(nullptr, "Open", {{"JSON", "*.json"}}, folder.path()), "");
    // Both paths pass through QDir::absolutePath, so they are compared in the same form.
    EXPECT_EQ(opened, QDir(folder.path()).absolutePath());
    QString saved;
    close_in(&saved);
    // A cancelled save gives an empty path too, without the suffix "json" added to it.
    EXPECT_EQ(desktop.save_file_in(nullptr, "Save", "json", {{"JSON", "*.json"}}, folder.path()),
              "");
    EXPECT_EQ(saved, QDir(folder.path()).absolutePath());
}

}  // namespace
}  // namespace velkin
