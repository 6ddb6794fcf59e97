// SPDX-License-Identifier: MIT
#include "desktop/window_icon.h"

#include <QIconEngine>

#include <optional>
#include <utility>

namespace velkin {

namespace {

// Answers every question with the icon the file holds, read at the first one.
class FileIconEngine final : public QIconEngine {
public:
    explicit FileIconEngine(QString path) : path_(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Asked without wanting a picture (QIcon::isNull): the file is not read for it.
    bool isNull() override { return path_.isEmpty(); }
    QString key() const override { return QStringLiteral("velkin_file"); }
    QIconEngine* clone() const override { return new FileIconEngine(path_); }

private:
    const QIcon& icon()
    {
        if (!icon_)
            icon_.emplace(path_);
        return *icon_;
    }

    QString path_;
    std::optional<QIcon> icon_;
};

}  // namespace

QIcon window_icon(const QString& path)
{
    return QIcon(new FileIconEngine(path));
}

}  // namespace velkin
