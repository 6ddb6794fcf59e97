// SPDX-License-Identifier: MIT
// What a desktop user expects of every window of the three tools, whatever its content: keyboard
// mnemonics that stay unique in every language, accessible names taken from visible captions, and
// a show file dropped anywhere on the window. Widgets only; no tool logic.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QEvent;
class QMimeData;
class QWidget;

namespace velkin {

// Hands out the keyboard mnemonics of one window while its captions are set: each caption gets
// a marker before its first letter that no earlier caption took (letter case does not count), so
// Alt plus that letter is unique in the window. A literal '&' is doubled so it shows as itself.
// Make a fresh one for each relabelling, and feed it the captions in the window's visual order.
class MnemonicAssigner {
public:
    QString caption(const QString& text);

private:
    QSet<QChar> taken_;
};

// `text` as a caption: each '&' doubled, and the mnemonic marker before the character at
// `index` (none when it is -1).
QString with_mnemonic_at(const QString& text, qsizetype index);

// A caption for a button or frame title that must not get a mnemonic: '&' shows as itself.
QString without_mnemonic(const QString& text);

// The name a screen reader announces for a control labelled by `caption`: mnemonic markers
// removed, and no trailing colon or blanks.
QString accessible_name_from(const QString& caption);

// The path of the single local file named *.json (any letter case) that the drag data carries;
// empty for several files, another kind of file, a remote address or data that is not a file.
QString single_json_file(const QMimeData* data);

// Lets one show file be dropped anywhere on a window. Installed on the window and on each child
// that takes drops of its own (entries and text areas would paste the file's address), it
// accepts a drag of exactly one .json file, refuses every other drag of files or addresses, and
// emits dropped() with the path. Text dragged into an entry stays an ordinary text drop.
class ShowFileDropTarget : public QObject {
    Q_OBJECT
public:
    // Call once the window's widgets exist.
    explicit ShowFileDropTarget(QWidget* window);

signals:
    void dropped(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

}  // namespace velkin
