// SPDX-License-Identifier: MIT
#include "field_area.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velkin::blockstamp {

namespace {

// Every cell keeps 3 pixels to its sides and 2 above and below.
constexpr int CELL_PAD_X = 3;
constexpr int CELL_PAD_Y = 2;
constexpr int COLUMN_SPACING = 6;
constexpr int ROW_SPACING = 4;
// However short the window, this many rows stay in view.
constexpr int MIN_VISIBLE_ROWS = 3;
// The row spacings the area may take to end its view within a row, nearest to ROW_SPACING first,
// and the part of that row that shows then.
constexpr int ROW_SPACINGS[] = {ROW_SPACING, 3, 5, 2, 6, 7, 8};
constexpr double LEAST_SHOWN = 1.0 / 3.0;
constexpr double MOST_SHOWN = 2.0 / 3.0;

// The rows' scroll area asks for room to show every row (the default caps that at a few lines of
// text), and at the least for a few rows at their full width, so the rows never scroll sideways.
class RowsScrollArea final : public QScrollArea {
public:
    explicit RowsScrollArea(QWidget* parent) : QScrollArea(parent) {}

    QSize sizeHint() const override
    {
        const QSize rows = widget()->sizeHint();
        return {rows.width() + verticalScrollBar()->sizeHint().width(), rows.height()};
    }

    QSize minimumSizeHint() const override
    {
        const auto* grid = static_cast<const QGridLayout*>(widget()->layout());
        int tallest = 0;
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column)
                if (const QLayoutItem* item = grid->itemAtPosition(row, column))
                    tallest = std::max(tallest, item->sizeHint().height());
        const int rows = MIN_VISIBLE_ROWS * tallest + (MIN_VISIBLE_ROWS - 1) * ROW_SPACING +
                         2 * CELL_PAD_Y;
        return {widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(),
                std::min(rows, widget()->sizeHint().height())};
    }
};

}  // namespace

FieldArea::FieldArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("field_area"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The headings are placed by hand over the grid's columns (place_headings), so they stay
    // where they are while the rows scroll.
    heading_bar_ = new QWidget(this);
    heading_bar_->setObjectName(QStringLiteral("field_headings"));
    const char* const names[COLUMNS] = {"lbl_enabled_col", "lbl_key_col", "lbl_type_col",
                                        "lbl_value_col"};
    for (int col = 0; col < COLUMNS; ++col) {
        auto* label = new QLabel(heading_bar_);
        label->setObjectName(QLatin1String(names[col]));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        headings_.at(static_cast<std::size_t>(col)) = label;
    }
    column->addWidget(heading_bar_);

    scroll_ = new RowsScrollArea(this);
    scroll_->setObjectName(QStringLiteral("scroll_fields"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there: even before the first scroll it tells that the rows go on.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes from row to row, never to the area itself.
    scroll_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(scroll_, 1);

    // Made here, inside this window, so the rows keep their place in the window's tab order.
    rows_ = new QWidget(scroll_);
    rows_->setObjectName(QStringLiteral("field_rows"));
    grid_ = new QGridLayout(rows_);
    grid_->setContentsMargins(CELL_PAD_X, CELL_PAD_Y, CELL_PAD_X, CELL_PAD_Y);
    grid_->setHorizontalSpacing(COLUMN_SPACING);
    grid_->setVerticalSpacing(ROW_SPACING);
    grid_->setColumnStretch(1, 1);
    grid_->setColumnStretch(3, 1);
    scroll_->setWidget(rows_);

    rows_->installEventFilter(this);
    heading_bar_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    focus_follower_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now != nullptr && rows_->isAncestorOf(now))
                scroll_->ensureWidgetVisible(now, 0);
        });
}

FieldArea::~FieldArea()
{
    // The rows go after this; focus moving among them meanwhile must not reach them from here.
    disconnect(focus_follower_);
}

void FieldArea::set_texts(const std::array<QString, COLUMNS>& headings,
                          const QString& accessible_name)
{
    int height = 0;
    for (int col = 0; col < COLUMNS; ++col) {
        QLabel* label = heading(col);
        label->setText(headings.at(static_cast<std::size_t>(col)));
        const QSize wanted = label->sizeHint();
        label->resize(wanted);
        // Each column takes at least its heading's width, as a heading in the grid would.
        grid_->setColumnMinimumWidth(col, wanted.width());
        height = std::max(height, wanted.height());
    }
    heading_bar_->setFixedHeight(CELL_PAD_Y + height + CELL_PAD_Y);
    scroll_->setAccessibleName(accessible_name);
    place_headings();
}

bool FieldArea::eventFilter(QObject* watched, QEvent* event)
{
    // The grid has laid the rows out by the time the filter sees these events.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
    case QEvent::Show:
        if (watched == scroll_->viewport()) {
            if (event->type() == QEvent::Resize)
                hint_hidden_rows();
            break;
        }
        place_headings();
        if (watched == rows_)
            hint_hidden_rows();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FieldArea::hint_hidden_rows()
{
    // The rows as the grid laid them out: the first one's top and each one's height, which do
    // not depend on the spacing between them.
    std::vector<int> heights;
    for (int row = 1; row < grid_->rowCount(); ++row) {
        if (grid_->itemAtPosition(row, 0) == nullptr)
            continue;
        const QRect cell = grid_->cellRect(row, 0);
        if (!cell.isValid())
            return;  // not laid out yet
        heights.push_back(cell.height());
    }
    if (heights.empty())
        return;
    const int first_top = grid_->cellRect(1, 0).top();
    const int view = scroll_->viewport()->height();
    const auto rows_height = [&](int spacing) {
        int height = first_top + CELL_PAD_Y;
        for (int h : heights)
            height += h;
        return height + spacing * static_cast<int>(heights.size() - 1);
    };
    // How much of the first row that does not fit shows at the view's end; 1 when all fit.
    const auto shown_of_cut_row = [&](int spacing) {
        int top = first_top;
        for (int h : heights) {
            if (top + h > view)
                return top >= view ? 0.0 : static_cast<double>(view - top) / h;
            top += h + spacing;
        }
        return 1.0;
    };
    int chosen = ROW_SPACING;
    if (rows_height(ROW_SPACING) > view) {
        double best = -1.0;
        for (int spacing : ROW_SPACINGS) {
            const double shown = shown_of_cut_row(spacing);
            if (rows_height(spacing) <= view)
                continue;
            if (shown >= LEAST_SHOWN && shown <= MOST_SHOWN) {
                chosen = spacing;
                break;
            }
            // Failing that, the spacing whose cut comes nearest to a row's middle.
            const double nearness = 0.5 - std::abs(shown - 0.5);
            if (nearness > best) {
                best = nearness;
                chosen = spacing;
            }
        }
    }
    if (grid_->verticalSpacing() != chosen)
        grid_->setVerticalSpacing(chosen);
}

void FieldArea::place_headings()
{
    QWidget* top = window();
    for (int col = 0; col < COLUMNS; ++col) {
        const QRect cell = grid_->cellRect(1, col);
        if (!cell.isValid())
            continue;
        const QPoint at = heading_bar_->mapFrom(top, rows_->mapTo(top, cell.topLeft()));
        QLabel* label = heading(col);
        label->setGeometry(at.x(), CELL_PAD_Y, std::max(cell.width(), label->sizeHint().width()),
                           label->sizeHint().height());
    }
}

}  // namespace velkin::blockstamp
