// SPDX-License-Identifier: MIT
// The window icon: its file is read when a picture of it is first asked for, not when it is made
// and set (so a platform that never shows window icons decodes no image at start).
#include "desktop/window_icon.h"
#include "temp_dir.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace velkin {
namespace {

using velkin::testing::TempDir;

TEST(WindowIcon, ReadsItsFileAtTheFirstPictureAskedFor)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("icon.png").string());
    // Made and set as the application's icon before its file exists: nothing is read yet.
    const QIcon icon = window_icon(path);
    QApplication::setWindowIcon(icon);
    EXPECT_FALSE(icon.isNull());

    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 10));
    ASSERT_TRUE(image.save(path));
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage shown = icon.pixmap(QSize(16, 16)).toImage();
    ASSERT_EQ(shown.size(), QSize(16, 16));
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(200, 40, 10));
    // A copy (as Qt keeps for each window) answers alike.
    const QIcon copy = QApplication::windowIcon();
    EXPECT_EQ(copy.pixmap(QSize(32, 32)).toImage().pixelColor(1, 1), QColor(200, 40, 10));
    QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace velkin
