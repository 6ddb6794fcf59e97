// SPDX-License-Identifier: MIT
#include "desktop/preview_pane.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextCursor>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velkin::common_widgets {

// Shows a head text followed by an optional long part, whose lines are fetched entry by entry as
// they are needed. A place in the text is a line and column, a character offset or a point on the
// screen; offset_of(), position_at() and point_of() convert between them, helped by the part's
// first_lines and the offsets measured on demand. Caret and anchor are shared by painting,
// copying, accessibility and input methods. The pane changes no text on user input: it passes such
// input to on_edit as a step for an editor, and hand_over_to_editor() carries selection, scroll
// position and focus across.
QSize text_area_size(const QAbstractScrollArea& area, int margin, int columns, int lines)
{
    const QFontMetrics metrics(area.font());
    // Frame and margin count on both sides: a frame of 1 and a margin of 4 add 10 pixels to the
    // width and to the height.
    const int chrome = 2 * area.frameWidth() + 2 * margin;
    int width = metrics.horizontalAdvance(QLatin1Char('0')) * columns + chrome;
    int height = metrics.lineSpacing() * lines + chrome;
    // Room is reserved only for a bar that is always shown; one that comes and goes is not
    // counted.
    if (area.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        width += area.verticalScrollBar()->sizeHint().width();
    if (area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        height += area.horizontalScrollBar()->sizeHint().height();
    return {width, height};
}

// Cuts the text after every lines_per_entry line feeds. "a\nb\nc\n" with 2 lines per entry gives
// starts {0, 4, 6} and first_lines {0, 2, 3}. What follows the last line feed belongs to no entry,
// so the text is expected to end in one.
std::shared_ptr<const LongTextPart> utf8_lines_part(std::string text, std::size_t lines_per_entry)
{
    // The lambda below keeps the text alive through this pointer, and a copy of the lambda shares
    // the text instead of duplicating it.
    auto owned = std::make_shared<const std::string>(std::move(text));
    auto part = std::make_shared<LongTextPart>();
    // Where each entry starts in the text, and where the last one ends.
    std::vector<std::size_t> starts{0};
    part->first_lines.push_back(0);
    const char* const data = owned->data();
    const std::size_t size = owned->size();
    std::size_t at = 0;
    std::size_t lines = 0;
    std::size_t in_entry = 0;
    while (at < size) {
        const void* feed = std::memchr(data + at, '\n', size - at);
        if (feed == nullptr)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
        ++lines;
        if (++in_entry == lines_per_entry) {
            starts.push_back(at);
            part->first_lines.push_back(lines);
            in_entry = 0;
        }
    }
    // Closes a last entry that is shorter than the others. A full one was closed in the loop, so
    // no empty entry is added after it.
    if (in_entry > 0) {
        starts.push_back(at);
        part->first_lines.push_back(lines);
    }
    // A line feed never falls inside a UTF-8 sequence, so each slice converts on its own.
    part->entry_text = [owned, starts = std::move(starts)](std::size_t entry) {
        return QString::fromUtf8(owned->data() + starts[entry],
                                 static_cast<qsizetype>(starts[entry + 1] - starts[entry]));
    };
    return part;
}

PreviewPane::PreviewPane(int columns, int lines, QWidget* parent)
    : QAbstractScrollArea(parent), columns_(columns), lines_(lines)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // Even an empty pane has one line, so line_count() - 1 is a valid line for the caret.
    head_lines_.append(QString());
    update_scroll_bars();
}

void PreviewPane::set_text(const QString& head, std::shared_ptr<const LongTextPart> part)
{
    // Ends the link that hand_over_to_editor() made, as the pane now holds a text of its own
    // again.
    editor_ = nullptr;
    const QString removed = head_;
    head_ = head;
    head_lines_ = head.split(QLatin1Char('\n'));
    part_ = std::move(part);
    // Marks are asked for by line number within the part, so those of the former part would fall
    // on the wrong lines.
    marks_ = nullptr;
    // The head ends in a line feed when a part follows; the part's lines start after it.
    if (part_)
        head_lines_.removeLast();
    // Both caches are indexed by entry of the former part. Empty offsets are also the sign for
    // measure_characters() to measure anew.
    entries_.clear();
    entry_offsets_.clear();
    widest_ = 0;
    caret_ = anchor_ = {};
    // The scroll position goes back to the start before measuring, because measure_visible_lines()
    // begins at the first visible line.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    update_scroll_bars();
    measure_visible_lines();
    viewport()->update();
    notify_text_changed(removed, head);
}

void PreviewPane::set_head(const QString& head)
{
    editor_ = nullptr;
    if (head == head_)
        return;
    const QString removed = head_;
    const int old_lines = static_cast<int>(head_lines_.size());
    head_ = head;
    head_lines_ = head.split(QLatin1Char('\n'));
    if (part_)
        head_lines_.removeLast();
    const int shift = static_cast<int>(head_lines_.size()) - old_lines;
    // Offsets past the head move by its change in length.
    const int grown = static_cast<int>(head.size() - removed.size());
    // Shifting the offsets spares reading every entry again; if they have not been measured yet,
    // the loop has nothing to do.
    for (int& offset : entry_offsets_)
        offset += grown;
    // The caret keeps its place in the cue part and stays in bounds in the head.
    for (Position* position : {&caret_, &anchor_}) {
        if (position->line >= old_lines)
            position->line += shift;
        else
            position->line = std::min(position->line, static_cast<int>(head_lines_.size()) - 1);
        // The line under the caret may be shorter than before, so the column is bounded after the
        // line has been settled.
        position->column = std::min(position->column, static_cast<int>(line(position->line).size()));
    }
    update_scroll_bars();
    measure_visible_lines();
    viewport()->update();
    notify_text_changed(removed, head);
}

void PreviewPane::replace_part(std::shared_ptr<const LongTextPart> part)
{
    // Only the cached lines are dropped. Caret, marks, measured offsets and scroll ranges carry
    // over from the former part.
    part_ = std::move(part);
    entries_.clear();
}

void PreviewPane::set_marks(LineMarks marked)
{
    marks_ = std::move(marked);
    viewport()->update();
}

bool PreviewPane::marked(int line) const
{
    const int head = static_cast<int>(head_lines_.size());
    if (!marks_ || !part_ || line < head)
        return false;
    const auto in_part = static_cast<std::size_t>(line - head);
    return in_part < part_->first_lines.back() && marks_(in_part);
}

void PreviewPane::notify_text_changed(const QString& removed, const QString& inserted)
{
    // A client hears that the text starting with the head changed; it reads the rest on demand.
    if (!QAccessible::isActive())
        return;
    QAccessibleTextUpdateEvent event(this, 0, removed, inserted);
    QAccessible::updateAccessibility(&event);
}

QString PreviewPane::text() const
{
    if (!part_)
        return head_;
    QString whole = head_;
    // Once the offsets are measured, the last one is the length of the whole text, so the string
    // can be allocated in one go.
    if (!entry_offsets_.empty())
        whole.reserve(entry_offsets_.back());
    // first_lines has one element more than there are entries, the last being the number of lines
    // in the part.
    const std::size_t entries = part_->first_lines.size() - 1;
    for (std::size_t entry = 0; entry < entries; ++entry)
        whole += part_->entry_text(entry);
    return whole;
}

int PreviewPane::line_count() const
{
    const int head = static_cast<int>(head_lines_.size());
    // The extra line is the empty one after the part's last line feed: a head of 3 lines and a
    // part of 10 make 14.
    return part_ ? head + static_cast<int>(part_->first_lines.back()) + 1 : head;
}

const QStringList& PreviewPane::entry_lines(std::size_t entry) const
{
    if (const QStringList* kept = entries_.object(entry))
        return *kept;
    auto* lines = new QStringList(part_->entry_text(entry).split(QLatin1Char('\n')));
    lines->removeLast();  // what follows the entry's last line feed
    // The cache takes ownership of the list and may drop older ones to make room, so the returned
    // reference is good only until another entry is fetched.
    entries_.insert(entry, lines);
    return *entries_.object(entry);
}

// Any index may be asked for; one before the text or past its end gives an empty string.
QString PreviewPane::line(int index) const
{
    const int head = static_cast<int>(head_lines_.size());
    if (index < 0)
        return {};
    if (index < head)
        return head_lines_[index];
    if (!part_)
        return {};
    const auto in_part = static_cast<std::size_t>(index - head);
    const std::vector<std::size_t>& first = part_->first_lines;
    if (in_part >= first.back())
        return {};  // the empty line after the last line feed
    const auto entry =
        static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), in_part) - first.begin() - 1);
    const QStringList& lines = entry_lines(entry);
    const auto in_entry = static_cast<qsizetype>(in_part - first[entry]);
    // An entry whose cue changed under the index (while an apply saves) reads short.
    return in_entry < lines.size() ? lines[in_entry] : QString();
}

void PreviewPane::measure_characters() const
{
    if (!part_ || !entry_offsets_.empty())
        return;
    const std::size_t entries = part_->first_lines.size() - 1;
    entry_offsets_.reserve(entries + 1);
    // Each entry's text is read once for its length. A head of 10 characters and entries of 4 and
    // 2 give the offsets {10, 14, 16}.
    int offset = static_cast<int>(head_.size());
    for (std::size_t entry = 0; entry < entries; ++entry) {
        entry_offsets_.push_back(offset);
        offset += static_cast<int>(part_->entry_text(entry).size());
    }
    entry_offsets_.push_back(offset);
}

int PreviewPane::character_count() const
{
    if (!part_)
        return static_cast<int>(head_.size());
    measure_characters();
    return entry_offsets_.back();
}

int PreviewPane::offset_of(Position position) const
{
    const int head = static_cast<int>(head_lines_.size());
    // Every line counts one character more than its text, for its line feed.
    const auto lines_before = [](const QStringList& lines, int count) {
        int offset = 0;
        for (int i = 0; i < count; ++i)
            offset += static_cast<int>(lines[i].size()) + 1;
        return offset;
    };
    if (position.line < head || !part_)
        return lines_before(head_lines_, std::min(position.line, head)) + position.column;
    measure_characters();
    const auto in_part = static_cast<std::size_t>(position.line - head);
    const std::vector<std::size_t>& first = part_->first_lines;
    // The empty last line has a single offset, the end of the text.
    if (in_part >= first.back())
        return entry_offsets_.back();
    const auto entry =
        static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), in_part) - first.begin() - 1);
    return entry_offsets_[entry] +
           lines_before(entry_lines(entry), static_cast<int>(in_part - first[entry])) +
           position.column;
}

PreviewPane::Position PreviewPane::position_at(int offset) const
{
    offset = std::clamp(offset, 0, character_count());
    if (!part_ || offset < head_.size()) {
        int line = 0;
        while (line + 1 < head_lines_.size() && offset > head_lines_[line].size()) {
            offset -= static_cast<int>(head_lines_[line].size()) + 1;
            ++line;
        }
        return {line, offset};
    }
    // The end of the text lies in no entry, so it must be caught before the search below.
    if (offset >= entry_offsets_.back())
        return {line_count() - 1, 0};
    const auto entry = static_cast<std::size_t>(
        std::upper_bound(entry_offsets_.begin(), entry_offsets_.end(), offset) -
        entry_offsets_.begin() - 1);
    const QStringList& lines = entry_lines(entry);
    // Every line of an entry ends in a line feed, so the offset falls within one of them.
    int rest = offset - entry_offsets_[entry];
    int line = 0;
    while (rest > lines[line].size()) {
        rest -= static_cast<int>(lines[line].size()) + 1;
        ++line;
    }
    return {static_cast<int>(head_lines_.size()) + static_cast<int>(part_->first_lines[entry]) + line,
            rest};
}

QString PreviewPane::text(int start, int end) const
{
    const int count = character_count();
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    if (start >= end)
        return {};
    // The whole text is built from complete entries, without splitting them into lines first.
    if (start == 0 && end == count)
        return text();
    QString out;
    const qsizetype wanted = end - start;
    Position at = position_at(start);
    // Whole lines are gathered until enough characters are there, then the surplus is cut. For 1
    // to 4 in "ab\ncd" this collects "b\ncd\n" and keeps "b\nc".
    while (out.size() < wanted && at.line < line_count()) {
        out += line(at.line).mid(at.column);
        out += QLatin1Char('\n');
        at = {at.line + 1, 0};
    }
    out.truncate(wanted);
    return out;
}

int PreviewPane::line_height() const
{
    return QFontMetrics(font()).lineSpacing();
}

int PreviewPane::visible_lines() const
{
    // Only lines that fit completely count, but at least one, so that a very low pane can still be
    // paged through.
    return std::max(1, (viewport()->height() - 2 * MARGIN) / line_height());
}

int PreviewPane::first_visible_line() const
{
    // The vertical scroll bar counts in lines, not pixels.
    return verticalScrollBar()->value();
}

void PreviewPane::scroll_to_line(int line)
{
    // The scroll bar bounds the value to its range, so a line near the end brings up the last full
    // page rather than empty space.
    verticalScrollBar()->setValue(line);
}

void PreviewPane::update_scroll_bars()
{
    const int visible = visible_lines();
    QScrollBar* vertical = verticalScrollBar();
    // With 100 lines and 20 visible the range ends at 80, where the last line stands at the
    // bottom.
    vertical->setRange(0, std::max(0, line_count() - visible));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    // The pixel added to the widest line and its margins is the width of the caret, which can
    // stand after the last character.
    horizontal->setRange(0, std::max(0, widest_ + 2 * MARGIN + 1 - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(20);
}

// The horizontal range covers the widest line shown so far, as a text area's layout grows it
// while it lays out what comes into view.
void PreviewPane::measure_visible_lines()
{
    const QFontMetrics metrics(font());
    const int first = first_visible_line();
    // One line more than fits completely, since the next one may be partly in view.
    const int last = std::min(line_count(), first + visible_lines() + 1);
    int widest = widest_;
    for (int index = first; index < last; ++index)
        widest = std::max(widest, metrics.horizontalAdvance(line(index)));
    // The width only grows here; set_text() and a change of font start it again from zero.
    if (widest != widest_) {
        widest_ = widest;
        update_scroll_bars();
    }
}

QPoint PreviewPane::point_of(Position position) const
{
    const QFontMetrics metrics(font());
    const int x = MARGIN - horizontalScrollBar()->value() +
                  metrics.horizontalAdvance(line(position.line).left(position.column));
    // A line scrolled out of view gets a point outside the viewport, above it with a negative
    // height.
    const int y = MARGIN + (position.line - first_visible_line()) * line_height();
    return {x, y};
}

PreviewPane::Position PreviewPane::position_at(const QPoint& point) const
{
    // Points above the text fall on the first visible line and points below it on the last line,
    // through the bounds that follow.
    const int row = (point.y() - MARGIN) / std::max(1, line_height());
    const int index = std::clamp(first_visible_line() + std::max(0, row), 0, line_count() - 1);
    const QString text = line(index);
    const QFontMetrics metrics(font());
    const int x = point.x() - MARGIN + horizontalScrollBar()->value();
    // The column whose left edge is nearest to the point.
    int column = 0;
    int left = 0;
    while (column < text.size()) {
        const int advance = metrics.horizontalAdvance(text.at(column));
        // For a character 10 pixels wide, a point 4 pixels in falls before it and one 5 pixels in
        // falls after it.
        if (x < left + advance / 2)
            break;
        left += advance;
        ++column;
    }
    return {index, column};
}

void PreviewPane::set_caret(Position caret, bool keep_anchor)
{
    // Callers may pass places outside the text. The line is bounded first, as the column's limit
    // depends on it.
    caret.line = std::clamp(caret.line, 0, line_count() - 1);
    caret.column = std::clamp(caret.column, 0, static_cast<int>(line(caret.line).size()));
    // Taken before caret and anchor move: the selection changes if it is being extended or if
    // there was one to clear.
    const bool selection_changed = keep_anchor || anchor_ != caret_;
    caret_ = caret;
    if (!keep_anchor)
        anchor_ = caret;
    ensure_caret_visible();
    viewport()->update();
    // Character offsets can require reading the whole part, so they are worked out only while an
    // accessibility client listens.
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, offset_of(caret_));
        QAccessible::updateAccessibility(&moved);
        if (selection_changed) {
            const auto [start, end] = std::minmax(offset_of(anchor_), offset_of(caret_));
            QAccessibleTextSelectionEvent selected(this, start, end);
            QAccessible::updateAccessibility(&selected);
        }
    }
}

void PreviewPane::select_all()
{
    // The anchor goes to the start first, and set_caret() then keeps it while the caret moves to
    // the end.
    anchor_ = {};
    const int last = line_count() - 1;
    set_caret({last, static_cast<int>(line(last).size())}, true);
    offer_selection();
}

void PreviewPane::copy() const
{
    // Without a selection the clipboard keeps what it holds.
    if (anchor_ != caret_)
        QApplication::clipboard()->setText(selected_text());
}

void PreviewPane::offer_selection() const
{
    QClipboard* clipboard = QApplication::clipboard();
    // Only some platforms have this second clipboard, which a middle click pastes from.
    if (anchor_ != caret_ && clipboard->supportsSelection())
        clipboard->setText(selected_text(), QClipboard::Selection);
}

QString PreviewPane::selected_text() const
{
    if (anchor_ == caret_)
        return {};
    // Caret and anchor can stand in either order, depending on which way the selection was made.
    const auto [start, end] = std::minmax(anchor_, caret_);
    QString copied;
    // A selection from the start into the last line, as select_all() makes it, is taken from
    // text() instead of being put together line by line.
    if (start == Position{} && end.line == line_count() - 1) {
        copied = text();
        // If the last line has 5 characters and the selection ends at column 2, the last 3 are cut
        // off.
        copied.truncate(copied.size() - (line(end.line).size() - end.column));
    } else {
        for (int index = start.line; index <= end.line; ++index) {
            const QString text = line(index);
            const int from = index == start.line ? start.column : 0;
            const int to = index == end.line ? end.column : static_cast<int>(text.size());
            copied += text.mid(from, to - from);
            if (index != end.line)
                copied += QLatin1Char('\n');
        }
    }
    return copied;
}

void PreviewPane::ensure_caret_visible()
{
    QScrollBar* vertical = verticalScrollBar();
    const int visible = visible_lines();
    if (caret_.line < vertical->value())
        vertical->setValue(caret_.line);
    else if (caret_.line >= vertical->value() + visible)
        vertical->setValue(caret_.line - visible + 1);
    QScrollBar* horizontal = horizontalScrollBar();
    // This is measured without the margin, so after scrolling the caret stands one margin inside
    // the left or right edge.
    const int x = QFontMetrics(font()).horizontalAdvance(line(caret_.line).left(caret_.column));
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x + 2 * MARGIN > horizontal->value() + viewport()->width())
        horizontal->setValue(x + 2 * MARGIN - viewport()->width());
}

void PreviewPane::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    const QFontMetrics metrics(font());
    const QPalette& colours = palette();
    const int height = line_height();
    const int left = MARGIN - horizontalScrollBar()->value();
    const int first = first_visible_line();
    // The lines beyond the full ones cover what shows partly at the bottom and in the lower
    // margin.
    const int last = std::min(line_count(), first + visible_lines() + 2);
    const auto [selection_start, selection_end] = std::minmax(anchor_, caret_);
    const bool has_selection = selection_start != selection_end;
    // Marked lines: the highlight colour, light enough that the text stays as readable as ever.
    QColor mark = colours.color(QPalette::Highlight);
    mark.setAlpha(56);
    painter.setFont(font());
    for (int index = first; index < last; ++index) {
        const QString text = line(index);
        const int top = MARGIN + (index - first) * height;
        const int baseline = top + metrics.ascent();
        // The mark is filled before the text is drawn, so it lies beneath it.
        if (marked(index))
            painter.fillRect(QRect(0, top, viewport()->width(), height), mark);
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(left, baseline, text);
        if (!has_selection || index < selection_start.line || index > selection_end.line)
            continue;
        const int from = index == selection_start.line ? selection_start.column : 0;
        const int to = index == selection_end.line ? selection_end.column : static_cast<int>(text.size());
        int x_from = left + metrics.horizontalAdvance(text.left(from));
        int x_to = left + metrics.horizontalAdvance(text.left(to));
        // A selected line end shows as a space's width, as in a text area.
        if (index != selection_end.line)
            x_to += metrics.horizontalAdvance(QLatin1Char(' '));
        const QRect band(x_from, top, x_to - x_from, height);
        // The selected stretch is covered and the whole line drawn again, clipped to the band, so
        // the characters keep the exact places they have unselected.
        painter.fillRect(band, colours.color(QPalette::Highlight));
        painter.save();
        painter.setClipRect(band);
        painter.setPen(colours.color(QPalette::HighlightedText));
        painter.drawText(left, baseline, text);
        painter.restore();
    }
    // The caret is painted last, over text and selection, and only while the pane has the focus.
    if (hasFocus() && caret_.line >= first && caret_.line < last) {
        const QPoint at = point_of(caret_);
        painter.fillRect(QRect(at.x(), at.y(), 1, height), colours.color(QPalette::Text));
    }
}

void PreviewPane::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The new height changes how many lines are visible, and a taller pane shows lines whose width
    // has not been measured yet.
    update_scroll_bars();
    measure_visible_lines();
}

void PreviewPane::scrollContentsBy(int /*dx*/, int dy)
{
    // Sideways scrolling brings no new lines into view, so there is nothing to measure.
    if (dy != 0)
        measure_visible_lines();
    viewport()->update();
}

void PreviewPane::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths measured in the old font no longer hold; a smaller font would otherwise keep too
        // wide a range.
        widest_ = 0;
        update_scroll_bars();
        measure_visible_lines();
    }
}

void PreviewPane::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Repainted because the caret shows only with the focus.
    viewport()->update();
}

void PreviewPane::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void PreviewPane::edit(const std::function<void(QPlainTextEdit&)>& step)
{
    // The pane itself changes nothing here. Without a receiver in on_edit the step is dropped.
    if (on_edit)
        on_edit(step);
}

void PreviewPane::keyPressEvent(QKeyEvent* event)
{
    // Copying and selecting work on the pane's own text, so they need no editor.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
    const int last = line_count() - 1;
    const auto end_of = [this](int index) { return static_cast<int>(line(index).size()); };
    const Position at = caret_;
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Position to;
    };
    const int page = visible_lines();
    // At column 0 this is the end of the line before. At the very start it is the caret's own
    // place, and the key then only clears a selection.
    const Position previous_char =
        at.column > 0 ? Position{at.line, at.column - 1}
                      : (at.line > 0 ? Position{at.line - 1, end_of(at.line - 1)} : at);
    const Position next_char =
        at.column < end_of(at.line) ? Position{at.line, at.column + 1}
                                    : (at.line < last ? Position{at.line + 1, 0} : at);
    // The line and page targets may lie outside the text; they are bounded once a key has matched.
    const Move moves[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, previous_char},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, next_char},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, {at.line - 1, at.column}},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, {at.line + 1, at.column}},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, {at.line - page, at.column}},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, {at.line + page, at.column}},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, {at.line, 0}},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, {at.line, end_of(at.line)}},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, {0, 0}},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, {last, end_of(last)}},
    };
    for (const Move& move : moves) {
        if (event->matches(move.move) || event->matches(move.select)) {
            const bool select = event->matches(move.select);
            Position to = move.to;
            // Moving by lines keeps the column where the line is long enough.
            to.line = std::clamp(to.line, 0, last);
            // From column 10 to a line of 3 characters the caret lands at column 3, and the next
            // move starts from there.
            to.column = std::min(to.column, end_of(to.line));
            set_caret(to, select);
            return;
        }
    }
    const QString typed = event->text();
    // Keys such as Backspace are named because their text is not printable. Others go by their
    // first character, so Escape is left to the base class.
    const bool types = event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
                       event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                       event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                       (!typed.isEmpty() && typed.at(0).isPrint());
    if (types) {
        // The step holds the event by pointer, so on_edit has to run it before this handler
        // returns.
        edit([event](QPlainTextEdit& editor) { QCoreApplication::sendEvent(&editor, event); });
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PreviewPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // With Shift held the anchor stays, and the click extends the selection.
    set_caret(position_at(event->position().toPoint()),
              (event->modifiers() & Qt::ShiftModifier) != 0);
}

void PreviewPane::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // The press set the anchor, so dragging only moves the other end of the selection.
    set_caret(position_at(event->position().toPoint()), true);
}

// As in Qt's own text panes: what the mouse selected is offered for middle-click pasting, and a
// middle click pastes what is offered there (an edit, which the editor takes over).
void PreviewPane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        offer_selection();
        return;
    }
    const QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        const QString offered = clipboard->text(QClipboard::Selection);
        if (!offered.isEmpty()) {
            setFocus(Qt::MouseFocusReason);
            // The caret is placed first and without a selection: hand_over_to_editor() copies
            // both, so the pasted text goes in at the click and replaces nothing.
            set_caret(position_at(event->position().toPoint()));
            edit([offered](QPlainTextEdit& editor) { editor.insertPlainText(offered); });
        }
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void PreviewPane::inputMethodEvent(QInputMethodEvent* event)
{
    // With neither committed nor composed text there is nothing to type, so the event ends here
    // and no editor is called for.
    if (event->commitString().isEmpty() && event->preeditString().isEmpty()) {
        event->accept();
        return;
    }
    // The event itself is passed on, so a composition that starts on the pane goes on in the
    // editor.
    edit([event](QPlainTextEdit& editor) { QCoreApplication::sendEvent(&editor, event); });
}

QVariant PreviewPane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return QRect(point_of(caret_), QSize(1, line_height()));
    case Qt::ImCursorPosition: return caret_.column;
    // Positions refer to the surrounding text, which is the caret's line alone. An anchor on
    // another line has no place in it and is reported as no selection.
    case Qt::ImAnchorPosition: return anchor_.line == caret_.line ? anchor_.column : caret_.column;
    case Qt::ImSurroundingText: return line(caret_.line);
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void PreviewPane::dragEnterEvent(QDragEnterEvent* event)
{
    // Whatever carries no text is refused on entry, before it can be dropped.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PreviewPane::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PreviewPane::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // As with a middle click, the caret moves to the drop point first, so that the editor inserts
    // there.
    set_caret(position_at(event->position().toPoint()));
    // The text is copied out of the event, so the step does not depend on the event's data.
    const QString dropped = event->mimeData()->text();
    event->acceptProposedAction();
    edit([dropped](QPlainTextEdit& editor) { editor.insertPlainText(dropped); });
}

QSize PreviewPane::sizeHint() const
{
    return text_area_size(*this, MARGIN, columns_, lines_);
}

QSize PreviewPane::minimumSizeHint() const
{
    // Zero columns are asked for because only the height is used; the width comes from the base
    // class.
    return {QAbstractScrollArea::minimumSizeHint().width(),
            text_area_size(*this, MARGIN, 0, MIN_LINES).height()};
}

void hand_over_to_editor(PreviewPane& pane, QPlainTextEdit& editor, QStackedLayout& stack,
                         const std::function<void(QPlainTextEdit& editor)>& fill)
{
    // With the editor already in front its text and cursor are left alone, so this can be called
    // before every edit.
    if (stack.currentWidget() == &editor)
        return;
    // Places are carried over as character offsets, which a text cursor counts too. They hold as
    // long as fill() puts in the same text as the pane's.
    const int anchor = pane.offset_of(pane.anchor());
    const int caret = pane.offset_of(pane.caret());
    const int top = pane.first_visible_line();
    const int left = pane.horizontalScrollBar()->value();
    // Read before the switch, since a hidden widget loses the focus.
    const bool had_focus = pane.hasFocus();
    fill(editor);
    pane.editor_ = &editor;
    QTextCursor cursor(editor.document());
    // Setting the anchor first keeps the direction of the selection: with anchor 9 and caret 4,
    // the editor's cursor ends up at 4.
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    stack.setCurrentWidget(&editor);
    // Scrolled after the cursor is set and the editor shown, as either can move the view; the text
    // then stays where it was on the screen.
    editor.verticalScrollBar()->setValue(top);
    editor.horizontalScrollBar()->setValue(left);
    if (had_focus)
        editor.setFocus(Qt::OtherFocusReason);
}

}  // namespace velkin::common_widgets
