// SPDX-License-Identifier: MIT
#include "desktop/change_list.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace velkin {

namespace {

// The length is passed explicitly, so the text may hold zero bytes and needs no terminator.
QString utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ChangeListTexts change_list_texts(const std::function<QString(std::string_view key)>& text)
{
    ChangeListTexts texts;
    texts.title = text("changes_title");
    // headerData() looks a heading up by its column number, so the keys must stand in the order of
    // ChangeListModel::Column.
    for (const char* key : {"changes_col_cue", "changes_col_label", "changes_col_where",
                            "changes_col_kind", "changes_col_before", "changes_col_after"})
        texts.headings << text(key);
    // kind_text() uses the numeric value of a ChangeKind as its index into this list, so the order
    // here must follow the enum's values; a swapped pair would label records with the wrong kind.
    for (ChangeKind kind : {ChangeKind::changed, ChangeKind::added, ChangeKind::removed,
                            ChangeKind::block_created, ChangeKind::type_changed})
        texts.kinds << text(change_kind_key(kind));
    texts.filter = text("changes_filter");
    texts.all_fields = text("changes_all_fields");
    texts.empty = text("changes_none");
    return texts;
}

// Only a reference to the records is kept, and rows_ holds positions in them, so they must neither
// go away nor change while the model lives. The first rebuild needs no reset signals because no
// view can be attached yet.
ChangeListModel::ChangeListModel(const ChangeRecords& records, QStringList headings,
                                 QStringList kinds, QObject* parent)
    : QAbstractTableModel(parent), records_(records), headings_(std::move(headings)),
      kinds_(std::move(kinds))
{
    rebuild_rows();
}

int ChangeListModel::rowCount(const QModelIndex& parent) const
{
    // In a table no cell has children: a valid parent gets 0 here and in columnCount().
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChangeListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

const ChangeRecord& ChangeListModel::record_at(int row) const
{
    // Turns a shown row into its record through rows_: if the filter left records 2, 5 and 9, row
    // 1 is record 5, in either order. The row is not checked, so callers must pass one from 0 to
    // rowCount() - 1.
    return records_[rows_[static_cast<std::size_t>(row)]];
}

QString ChangeListModel::kind_text(ChangeKind kind) const
{
    const auto at = static_cast<qsizetype>(kind);
    // A list shorter than the enum falls back on the built-in word: with three names given, the
    // kind of value 3 takes this path instead of reading past the end.
    if (at < kinds_.size())
        return kinds_[at];
    const std::string_view word = change_kind_word(kind);
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

QVariant ChangeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole && index.column() == cue_column)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // The tooltip repeats the cell's text, so a value cut off by a narrow column can still be
    // read. Other roles leave before the counter, which therefore counts tooltip requests as well
    // as painted texts.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    ++formatted_cells_;
    const ChangeRecord& record = record_at(index.row());
    switch (index.column()) {
    case cue_column:
        return QString::number(record.cue);
    case label_column:
        return utf8(record.label);
    case where_column:
        return utf8(record.where);
    case kind_column:
        return kind_text(record.kind);
    case before_column:
        return utf8(change_value_text(record.before));
    case after_column:
        return utf8(change_value_text(record.after));
    default:
        return {};
    }
}

QVariant ChangeListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return {};
    return section < headings_.size() ? headings_[section] : QVariant();
}

void ChangeListModel::sort(int column, Qt::SortOrder order)
{
    // The reversal below is right only when the order really flips: repeating the current order
    // would turn rows 2, 5, 9 into 9, 5, 2 while order_ stayed the same.
    if (column != cue_column || order == order_)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    order_ = order;
    // The records stand in cue order: sorted either way, the rows are the shown ones reversed.
    std::reverse(rows_.begin(), rows_.end());
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ChangeListModel::set_field_filter(std::optional<std::string> where)
{
    // A new filter can change the number of rows and what each one shows, so views are told to
    // start afresh. The sort order survives, since rebuild_rows() applies order_ again.
    beginResetModel();
    filter_ = std::move(where);
    rebuild_rows();
    endResetModel();
}

void ChangeListModel::rebuild_rows()
{
    rows_.clear();
    // Without a filter the final size is known; with one the number of matches is not, so the
    // vector grows as they are found.
    rows_.reserve(filter_ ? 0 : records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (!filter_ || records_[i].where == *filter_)
            rows_.push_back(static_cast<std::uint32_t>(i));
    // The loop collects in cue order, so descending needs one reversal: matches at 1 and 4 become
    // 4, 1.
    if (order_ == Qt::DescendingOrder)
        std::reverse(rows_.begin(), rows_.end());
}

std::vector<std::string> ChangeListModel::fields() const
{
    std::vector<std::string> out;
    // The views point into the records' own strings, which stay put, and not into `out`, whose
    // strings may move as it grows. Places a, b, a give a, b.
    std::unordered_set<std::string_view> seen;
    for (const ChangeRecord& record : records_)
        if (seen.insert(record.where).second)
            out.push_back(record.where);
    return out;
}

QString ChangeListModel::tsv_text(const QModelIndexList& rows) const
{
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& index : rows)
        numbers.push_back(index.row());
    // A selection comes in no promised order and may name a row more than once: 5, 2, 5 becomes 2,
    // 5. These are row numbers, not record positions, so a list shown descending is copied
    // descending.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::string text;
    for (int row : numbers) {
        const ChangeRecord& record = record_at(row);
        text += change_tsv_line(record, kind_text(record.kind).toStdString());
        text += '\n';
    }
    return utf8(text);
}

ChangeListDialog::ChangeListDialog(const ChangeRecords& records, const ChangeListTexts& texts,
                                   QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(texts.title);
    setObjectName(QStringLiteral("change_list"));
    model_ = new ChangeListModel(records, texts.headings, texts.kinds, this);

    auto* filter_label = new QLabel(texts.filter, this);
    cmb_filter_ = new QComboBox(this);
    cmb_filter_->setObjectName(QStringLiteral("cmb_change_filter"));
    filter_label->setBuddy(cmb_filter_);
    // This entry carries no item data, and the handler below takes that to mean no filter. The
    // field entries carry their place as data, so the filter does not depend on captions.
    cmb_filter_->addItem(texts.all_fields);
    for (const std::string& field : model_->fields())
        cmb_filter_->addItem(utf8(field), utf8(field));
    cmb_filter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("tbl_changes"));
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->setAlternatingRowColors(true);
    // Fixed row heights and column widths: the view then asks only for the rows in sight.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->verticalHeader()->hide();
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    const int character = view_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths of the first five columns in digits: with a digit 8 pixels wide the cue column gets
    // 56. The last column takes the rest.
    const int widths[] = {7, 22, 18, 14, 22};
    for (int column = 0; column < 5; ++column)
        view_->setColumnWidth(column, widths[column] * character);
    // Enabling sorting sorts at once by whatever the header's indicator shows, so the indicator is
    // set afterwards; that sorts again and leaves the list in ascending cue order.
    view_->setSortingEnabled(true);
    header->setSortIndicator(ChangeListModel::cue_column, Qt::AscendingOrder);

    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to the time the focus is in the table.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view_->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] { copy_selection(); });

    // Connected after the combo box is filled, because its first entry becomes current on being
    // added and would otherwise set off a needless reset.
    connect(cmb_filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant field = cmb_filter_->itemData(index);
        model_->set_field_filter(field.isValid()
                                     ? std::optional<std::string>(field.toString().toStdString())
                                     : std::nullopt);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(filter_label);
    filter_row->addWidget(cmb_filter_);
    filter_row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter_row);
    layout->addWidget(view_, 1);
    layout->addWidget(buttons);
    resize(1000, 560);
}

void ChangeListDialog::copy_selection()
{
    // Gives one index for each row selected across its whole width. With none, the clipboard keeps
    // what it holds.
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QApplication::clipboard()->setText(model_->tsv_text(rows));
}

}  // namespace velkin
