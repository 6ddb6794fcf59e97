// SPDX-License-Identifier: MIT
// The list of changes: its model makes a row's texts only when the view shows the row, sorts by
// cue and filters by field through its index vector, and copies the selected rows as
// tab-separated lines.
#include "desktop/change_list.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

ChangeRecords many_records(std::size_t cues)
{
    ChangeRecords records;
    records.reserve(cues * 2);
    for (std::size_t cue = 1; cue <= cues; ++cue) {
        records.push_back({cue, "Cue " + std::to_string(cue), "brightness", ChangeKind::changed,
                           json::Value(0.5), json::Value(0.8)});
        if (cue % 10 == 0)
            records.push_back({cue, "Cue " + std::to_string(cue), "blackout", ChangeKind::added,
                               std::nullopt, json::Value(true)});
    }
    return records;
}

ChangeListTexts texts()
{
    ChangeListTexts t;
    t.title = QStringLiteral("Changes");
    t.headings = {"Cue", "Label", "Where", "Kind", "Before", "After"};
    t.kinds = {"geändert", "hinzugefügt", "entfernt", "Block angelegt", "Typ geändert"};
    t.filter = QStringLiteral("Field:");
    t.all_fields = QStringLiteral("All fields");
    return t;
}

TEST(ChangeList, AHundredThousandRecordsOpenWithOnlyTheShownRowsMade)
{
    const ChangeRecords records = many_records(100000);
    ChangeListDialog dialog(records, texts());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();
    EXPECT_EQ(dialog.model().rowCount(), 110000);
    // A screenful of rows, six cells each (and a tooltip at most): far below the records.
    EXPECT_GT(dialog.model().formatted_cells(), 0u);
    EXPECT_LT(dialog.model().formatted_cells(), 2000u);
    // Scrolled to the end, it still makes only the rows in view.
    const std::size_t before = dialog.model().formatted_cells();
    dialog.view().scrollToBottom();
    QApplication::processEvents();
    EXPECT_LT(dialog.model().formatted_cells() - before, 2000u);
    const QModelIndex last = dialog.model().index(dialog.model().rowCount() - 1, 0);
    EXPECT_EQ(last.data().toString(), QStringLiteral("100000"));
}

TEST(ChangeList, SortsByCueFiltersByFieldAndCopiesTheSelectedRows)
{
    const ChangeRecords records = many_records(20);
    ChangeListDialog dialog(records, texts());
    ChangeListModel& model = dialog.model();
    ASSERT_EQ(model.rowCount(), 22);
    EXPECT_EQ(model.fields(), (std::vector<std::string>{"brightness", "blackout"}));
    EXPECT_EQ(dialog.filter().count(), 3);

    dialog.view().sortByColumn(ChangeListModel::cue_column, Qt::DescendingOrder);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("20"));
    EXPECT_EQ(model.index(21, 0).data().toString(), QStringLiteral("1"));

    dialog.filter().setCurrentIndex(2);  // blackout
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("20"));  // still descending
    EXPECT_EQ(model.index(0, ChangeListModel::kind_column).data().toString(),
              QStringLiteral("hinzugefügt"));
    EXPECT_EQ(model.index(0, ChangeListModel::before_column).data().toString(),
              QStringLiteral("<absent>"));

    dialog.view().selectAll();
    dialog.copy_selection();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("20\tCue 20\tblackout\thinzugefügt\t<absent>\tTrue\n"
                             "10\tCue 10\tblackout\thinzugefügt\t<absent>\tTrue\n"));

    dialog.filter().setCurrentIndex(0);
    EXPECT_EQ(model.rowCount(), 22);
    // Ctrl+C in the table does the same.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.view().setFocus();
    dialog.view().selectionModel()->select(
        model.index(21, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(&dialog.view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("1\tCue 1\tbrightness\tgeändert\t0.5\t0.8\n"));
}

}  // namespace
}  // namespace velkin
