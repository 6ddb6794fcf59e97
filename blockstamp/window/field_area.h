// SPDX-License-Identifier: MIT
// The inside of the main window's fields frame: the column headings, and below them the field rows
// in a grid that scrolls when the window is too short to show them all (a 1366 x 768 laptop
// screen). The headings stay in place above the scrolling rows and are moved onto the grid's
// columns whenever the grid lays them out; every column is at least as wide as its heading. A row
// control that receives the focus (by Tab, a click or a screen reader) is scrolled into view.
// While the rows scroll, the area shows that more follow: its scroll bar always stands, and the
// space between rows is tuned by a pixel or two so that the view ends within a row, never at the
// gap after one, which would look like the end of the list.
#pragma once

#include <QString>
#include <QWidget>

#include <array>

class QEvent;
class QGridLayout;
class QLabel;
class QScrollArea;

namespace velkin::blockstamp {

class FieldArea final : public QWidget {
    Q_OBJECT

public:
    static constexpr int COLUMNS = 4;

    explicit FieldArea(QWidget* parent);
    ~FieldArea() override;

    // The grid the field rows are built in, from grid row 1 on.
    QGridLayout& grid() const { return *grid_; }
    QScrollArea* scroll_area() const { return scroll_; }
    QWidget* rows_widget() const { return rows_; }
    QLabel* heading(int column) const { return headings_.at(static_cast<std::size_t>(column)); }

    // Sets the column headings and the name screen readers announce for the scrolling rows.
    void set_texts(const std::array<QString, COLUMNS>& headings, const QString& accessible_name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_headings();
    void hint_hidden_rows();

    QWidget* heading_bar_ = nullptr;
    std::array<QLabel*, COLUMNS> headings_{};
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QMetaObject::Connection focus_follower_;
};

}  // namespace velkin::blockstamp
