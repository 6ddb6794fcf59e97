// SPDX-License-Identifier: MIT
#include "desktop/desktop_conventions.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace velkin {

// Turns plain strings into widget captions and takes file drops for a window. Captions from the
// assigner pass through with_mnemonic_at, which writes the marker and doubles literal ampersands;
// accessible_name_from reverses both for screen readers. The assigner remembers letters between
// calls, so the order of captions decides who gets a contested one: after "Save" takes s, "Start"
// becomes "S&tart". Drops reach an event filter, which checks the data with single_json_file and
// settles the drop action before it emits the path.
QString MnemonicAssigner::caption(const QString& text)
{
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Digits count as well: a caption such as "1" still gets its key.
        if (c.isLetterOrNumber() && !taken_.contains(c.toLower())) {
            chosen = i;
            taken_.insert(c.toLower());
            break;
        }
    }
    // If each letter is already taken, chosen stays -1 and the caption gets no marker.
    return with_mnemonic_at(text, chosen);
}

QString with_mnemonic_at(const QString& text, qsizetype index)
{
    QString out;
    out.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The index counts characters of the undoubled text: "R&D" with index 0 becomes "&R&&D".
        if (i == index)
            out += QLatin1Char('&');
        if (text.at(i) == QLatin1Char('&'))
            out += QLatin1Char('&');
        out += text.at(i);
    }
    return out;
}

QString without_mnemonic(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString accessible_name_from(const QString& caption)
{
    QString name;
    name.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // The character after an '&' is kept whatever it is, so "&&" yields one '&'; a lone '&' at
        // the very end stays.
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        name += caption.at(i);
    }
    name = name.trimmed();
    while (name.endsWith(QLatin1Char(':')))
        name = name.chopped(1).trimmed();
    return name;
}

QString single_json_file(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    const QString path = urls.front().toLocalFile();
    const QFileInfo info(path);
    // Only the part after the last dot counts, so "a.json.bak" is refused, as is a folder named
    // "a.json".
    if (info.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) != 0 || info.isDir())
        return {};
    return path;
}

namespace {

// Accepts as a copy (or a link): a file manager must never take a move as leave to delete the
// file it handed over.
bool accept_without_move(QDropEvent* event)
{
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions().testFlag(action)) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

}  // namespace

ShowFileDropTarget::ShowFileDropTarget(QWidget* window) : QObject(window), window_(window)
{
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
    // The children are looked up once, so one added later is not filtered.
    for (QWidget* child : window_->findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(this);
}

bool ShowFileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    // A child keeps its own handling of plain text; files and addresses are the window's.
    if (watched != window_ && (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()))
        return false;
    const QString path = single_json_file(drop->mimeData());
    if (path.isEmpty()) {
        // Returning true keeps the refused drag from the child, which would otherwise handle it
        // itself.
        drop->ignore();
        return true;
    }
    // Enter and move events need accepting too, but only the drop itself reports a path.
    if (accept_without_move(drop) && type == QEvent::Drop)
        emit dropped(path);
    return true;
}

}  // namespace velkin
