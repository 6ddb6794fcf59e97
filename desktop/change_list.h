// SPDX-License-Identifier: MIT
// The list of changes: a table model over change records and the modal dialog that shows it.
//
// The model keeps a reference to the records and a vector of their indexes (the rows shown, in
// the order shown); sorting by cue and filtering by field rebuild that vector and never touch the
// records. A cell's text is made in data(), when the view asks for a row it shows, so opening the
// list costs the same at ten or a hundred thousand records. Texts come from change_record.h, the
// one place that formats a record.
#pragma once

#include "cues/change_record.h"
#include "desktop/desktop.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QModelIndexList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QTableView;

namespace velkin {

class ChangeListModel final : public QAbstractTableModel {
public:
    enum Column { cue_column, label_column, where_column, kind_column, before_column,
                  after_column, column_count };

    // `records` must outlive the model; `kinds` names each ChangeKind, `headings` the columns.
    ChangeListModel(const ChangeRecords& records, QStringList headings, QStringList kinds,
                    QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Only the cue column sorts (records are noted in cue order, so this reverses or restores).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Shows only the records at this place (nothing: all of them).
    void set_field_filter(std::optional<std::string> where);
    // The places the records name, in the order they first occur.
    std::vector<std::string> fields() const;

    // The record a row shows.
    const ChangeRecord& record_at(int row) const;
    // The rows as tab-separated lines, in the order shown, each ending in a line feed.
    QString tsv_text(const QModelIndexList& rows) const;

    // How many cells data() has formatted: a view that makes rows only when shown keeps this
    // small however many records there are.
    std::size_t formatted_cells() const { return formatted_cells_; }

private:
    void rebuild_rows();
    QString kind_text(ChangeKind kind) const;

    const ChangeRecords& records_;
    QStringList headings_;
    QStringList kinds_;
    std::vector<std::uint32_t> rows_;
    std::optional<std::string> filter_;
    Qt::SortOrder order_ = Qt::AscendingOrder;
    mutable std::size_t formatted_cells_ = 0;
};

// The modal list: the field filter above the table, a close button below.
class ChangeListDialog final : public QDialog {
public:
    ChangeListDialog(const ChangeRecords& records, const ChangeListTexts& texts,
                     QWidget* parent = nullptr);

    ChangeListModel& model() { return *model_; }
    QTableView& view() { return *view_; }
    QComboBox& filter() { return *cmb_filter_; }
    // Puts the selected rows on the clipboard as tab-separated text (Ctrl+C).
    void copy_selection();

private:
    ChangeListModel* model_ = nullptr;
    QTableView* view_ = nullptr;
    QComboBox* cmb_filter_ = nullptr;
};

// The list's texts from a window's translation table (the keys are the same in both sets).
ChangeListTexts change_list_texts(const std::function<QString(std::string_view key)>& text);

}  // namespace velkin
