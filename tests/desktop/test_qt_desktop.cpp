// SPDX-License-Identifier: MIT
// The real desktop's three-way question, answered by key and by click while it is open.
#include "qt_desktop.h"

#include <QApplication>
#include <QMessageBox>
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
        EXPECT_EQ(answer_with(c.act), c.expected);
    }
}

}  // namespace
}  // namespace velkin
