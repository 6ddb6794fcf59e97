// SPDX-License-Identifier: MIT
// The preview pane: a text area that lays out only the lines in view.
//
// A text about every cue of a big show (blockstamp's preview, timewright's overview) runs to
// millions of characters, and a text document spends far more putting them in (and again after
// each rebuild) than reading the show costs. This pane
// holds the short head as text and the long part as entries of known line counts whose text is
// made on demand, so a rebuild costs a line index and a repaint. It reads, scrolls, selects and
// copies like a plain text area (a mouse selection is offered for middle-click pasting, as Qt's
// panes do on X11). It does not edit: the first thing that would change the text (typing, paste,
// a middle click, drop, input method, an accessibility client's edit) goes to on_edit, which
// hands it to a real text editor holding the whole text from then until the next rebuild.
#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QStackedLayout;

namespace velkin::common_widgets {

// The size of a text area that shows `columns` characters of `lines` lines of its font inside
// `margin` pixels, its frame and the scroll bars it always shows.
QSize text_area_size(const QAbstractScrollArea& area, int margin, int columns, int lines);

// The part of the text after the head: entries of whole lines, each entry's text ending in a line
// feed.
struct LongTextPart {
    // Line feeds before each entry, and in all of them as the last element.
    std::vector<std::size_t> first_lines;
    std::function<QString(std::size_t entry)> entry_text;
};

// A part holding a UTF-8 text of whole lines, each ending in a line feed, as entries of up to
// lines_per_entry lines; an entry's text is converted when asked for.
std::shared_ptr<const LongTextPart> utf8_lines_part(std::string text, std::size_t lines_per_entry);

class PreviewPane final : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Position {
        int line = 0;
        int column = 0;  // in UTF-16 units of the line
        auto operator<=>(const Position&) const = default;
    };

    PreviewPane(int columns, int lines, QWidget* parent = nullptr);

    // The text is head followed by the part's entries (if any).
    void set_text(const QString& head, std::shared_ptr<const LongTextPart> part);
    // Replaces the head and keeps the part.
    void set_head(const QString& head);
    // Replaces the part by one of the same lines that reads the same, keeping the view.
    void replace_part(std::shared_ptr<const LongTextPart> part);
    const std::shared_ptr<const LongTextPart>& part() const { return part_; }

    // Marks lines of the part with a tinted band behind them: `marked` is asked, for each line of
    // the part that is painted, with its index counted from the part's first line. Nothing marks
    // them while it is empty; set_text drops it, since it belongs to the text it was made for.
    using LineMarks = std::function<bool(std::size_t part_line)>;
    void set_marks(LineMarks marked);
    bool marked(int line) const;

    // The whole text, built on demand.
    QString text() const;
    int line_count() const;
    QString line(int index) const;
    int first_visible_line() const;
    void scroll_to_line(int line);

    // Character offsets into the whole text (each line feed counts one). The first call after a
    // new part measures every entry.
    int character_count() const;
    int offset_of(Position position) const;
    Position position_at(int offset) const;
    QString text(int start, int end) const;

    Position caret() const { return caret_; }
    Position anchor() const { return anchor_; }
    void set_caret(Position caret, bool keep_anchor = false);
    void select_all();
    // The selected text to the clipboard.
    void copy() const;
    // What the selection reads, lines joined by line feeds.
    QString selected_text() const;
    // The top left corner of a character, in viewport coordinates, and the character under a
    // viewport point.
    QPoint point_of(Position position) const;
    Position position_at(const QPoint& point) const;
    int line_height() const;

    // Receives what would change the text, as a step to take on an editor that holds the whole
    // text with the caret and selection of this pane.
    std::function<void(const std::function<void(QPlainTextEdit&)>& edit)> on_edit;
    void edit(const std::function<void(QPlainTextEdit&)>& step);
    // The editor that holds the text since an edit was handed over to it (hand_over_to_editor),
    // until the next set_text or set_head; nullptr otherwise. Screen readers that read the pane
    // read this editor meanwhile, so they follow the user's edits.
    QPlainTextEdit* editor() const { return editor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int MARGIN = 4;  // as a text document's margin
    static constexpr int MIN_LINES = 3;

    const QStringList& entry_lines(std::size_t entry) const;
    void measure_characters() const;
    int visible_lines() const;
    void update_scroll_bars();
    void measure_visible_lines();
    void ensure_caret_visible();
    void notify_text_changed(const QString& removed, const QString& inserted);
    // Offers the selection for middle-click pasting (X11's primary selection), where the
    // platform has one.
    void offer_selection() const;

    friend void hand_over_to_editor(PreviewPane& pane, QPlainTextEdit& editor,
                                    QStackedLayout& stack,
                                    const std::function<void(QPlainTextEdit& editor)>& fill);

    int columns_;
    int lines_;
    QString head_;
    QStringList head_lines_;
    std::shared_ptr<const LongTextPart> part_;
    LineMarks marks_;
    mutable QCache<std::size_t, QStringList> entries_{256};
    // Offsets where each entry starts (head included), measured when first asked.
    mutable std::vector<int> entry_offsets_;
    int widest_ = 0;  // pixels of the widest line seen so far
    Position caret_;
    Position anchor_;
    QPointer<QPlainTextEdit> editor_;
};

// What a pane's on_edit does the first time: the editor that stands in the pane's place in `stack`
// gets the whole text (`fill` puts pane.text() in), the pane's caret, selection and scroll
// position, and the focus if the pane had it, and is shown instead of the pane. Does nothing while
// the editor is shown.
void hand_over_to_editor(PreviewPane& pane, QPlainTextEdit& editor, QStackedLayout& stack,
                         const std::function<void(QPlainTextEdit& editor)>& fill);

}  // namespace velkin::common_widgets
