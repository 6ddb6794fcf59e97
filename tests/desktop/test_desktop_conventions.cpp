// SPDX-License-Identifier: MIT
// The desktop conventions shared by every window: mnemonic letters, accessible names taken from
// captions, and which drags count as one show file.
#include "desktop/desktop_conventions.h"
#include "temp_dir.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace velkin {
namespace {

using velkin::testing::TempDir;
using velkin::testing::write_bytes;

// One assigner serves the whole test, so each result depends on the captions before it and the
// order of the lines matters. By the time "Lea" comes, l went to "Laden", a to "laufen" and e to
// "Ende", which leaves it nothing.
TEST(MnemonicAssigner, EachCaptionTakesItsFirstLetterNoEarlierCaptionTook)
{
    MnemonicAssigner mnemonics;
    EXPECT_EQ(mnemonics.caption(QStringLiteral("Laden")), "&Laden");
    // Letter case does not count: l is taken by "Laden".
    EXPECT_EQ(mnemonics.caption(QStringLiteral("laufen")), "l&aufen");
    // Letters beyond ASCII count as well: the first character is taken as it stands, not skipped
    // in favour of b.
    EXPECT_EQ(mnemonics.caption(QStringLiteral("Übergang")), "&Übergang");
    // Blanks and punctuation are passed over.
    EXPECT_EQ(mnemonics.caption(QStringLiteral("  ...Ende")), "  ...&Ende");
    // A caption of digits still gets its key.
    EXPECT_EQ(mnemonics.caption(QStringLiteral("1")), "&1");
    // Every character taken, or none that could be one: no marker.
    EXPECT_EQ(mnemonics.caption(QStringLiteral("Lea")), "Lea");
    // An ellipsis is neither letter nor digit, so the caption comes back unchanged, as the empty
    // one does below.
    EXPECT_EQ(mnemonics.caption(QStringLiteral("\u2026")), "\u2026");
    EXPECT_EQ(mnemonics.caption(QString()), "");
}

// In Qt captions "&&" shows one ampersand and a single "&" marks the next character. The assigner
// therefore has to double the literal ones and add its own marker in the same pass.
TEST(MnemonicAssigner, ALiteralAmpersandIsDoubledAndNeverChosen)
{
    MnemonicAssigner mnemonics;
    const QString laden = mnemonics.caption(QStringLiteral("& Laden & Speichern"));
    EXPECT_EQ(laden, "&& &Laden && Speichern");
    // Qt's own parser confirms the result: it skips the doubled ampersand at the front and finds
    // Alt+L.
    EXPECT_EQ(QKeySequence::mnemonic(laden), QKeySequence(Qt::ALT | Qt::Key_L));
    // L went to the caption above, so the marker moves on to e.
    EXPECT_EQ(mnemonics.caption(QStringLiteral("Lesen & Schreiben")), "L&esen && Schreiben");
    // What the user reads and hears is the caption itself.
    EXPECT_EQ(accessible_name_from(laden), "& Laden & Speichern");
}

// The taken letters belong to the object, not to the class. Asked twice, a single assigner would
// have to pass over the d and mark another letter the second time.
TEST(MnemonicAssigner, AFreshAssignerForEachRelabellingStartsOver)
{
    MnemonicAssigner first;
    EXPECT_EQ(first.caption(QStringLiteral("Datei")), "&Datei");
    MnemonicAssigner second;
    EXPECT_EQ(second.caption(QStringLiteral("Datei")), "&Datei");
}

TEST(AccessibleName, DropsMarkersTrailingColonsAndBlanks)
{
    struct Case {
        const char* caption;
        const char* name;
    };
    // The French caption has a blank before its colon, and both must go. A doubled ampersand
    // becomes one, while the one at the end of "Ende&" marks no character and is kept.
    const Case cases[] = {
        {"&Show-Datei (JSON):", "Show-Datei (JSON)"},
        {"Ancien groupe :", "Ancien groupe"},
        {"S&prache:", "Sprache"},
        {"Tom && Jerry", "Tom & Jerry"},
        {"Ende&", "Ende&"},
        {"Protokoll", "Protokoll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(accessible_name_from(QString::fromUtf8(c.caption)), QString::fromUtf8(c.name));
    }
    // The opposite direction: plain text is made ready for a caption, its ampersand doubled so
    // that Qt shows it and makes no shortcut of the blank after it.
    EXPECT_EQ(without_mnemonic(QStringLiteral("A & B")), "A && B");
}

// The caller owns the result. In a call such as files(...).get() the data lives until the end of
// the full expression, long enough for the function under test to read it.
std::unique_ptr<QMimeData> files(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

TEST(SingleJsonFile, OnlyOneLocalJsonFileCounts)
{
    TempDir dir;
    write_bytes(dir.file("show.json"), "{}");
    write_bytes(dir.file("SHOW2.JSON"), "{}");
    write_bytes(dir.file("notes.txt"), "x");
    // A folder with the right ending shows that the name alone does not decide.
    std::filesystem::create_directory(dir.file("folder.json"));
    const auto url = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString(dir.file(name).string()));
    };

    EXPECT_EQ(single_json_file(files({url("show.json")}).get()),
              QString::fromStdString(dir.file("show.json").string()));
    EXPECT_EQ(single_json_file(files({url("SHOW2.JSON")}).get()),
              QString::fromStdString(dir.file("SHOW2.JSON").string()));

    struct Refused {
        const char* what;
        std::unique_ptr<QMimeData> data;
    };
    // Each row breaks one condition: the number of files, the ending, being a regular file, being
    // local, and having a file list at all.
    Refused refused[] = {
        {"two show files", files({url("show.json"), url("SHOW2.JSON")})},
        {"another kind of file", files({url("notes.txt")})},
        {"a folder", files({url("folder.json")})},
        {"an address", files({QUrl(QStringLiteral("https://example.org/show.json"))})},
        {"no file at all", std::make_unique<QMimeData>()},
    };
    // Index 4 is the last row, so a new row must go after it or this index must change. The text
    // looks like a path, but without a list of URLs it does not count as a file.
    refused[4].data->setText(QStringLiteral("/tmp/show.json"));
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        // A refusal is an empty string, and so is the answer to a null pointer below.
        EXPECT_EQ(single_json_file(r.data.get()), QString());
    }
    EXPECT_EQ(single_json_file(nullptr), QString());
}

// A window with an entry, as the tools have them.
struct DropWindow {
    DropWindow()
    {
        // The layout and the entry are children of the window, which deletes them with itself; the
        // raw pointers below only give the tests access.
        auto* layout = new QVBoxLayout(&window);
        entry = new QLineEdit(&window);
        layout->addWidget(entry);
        target = new ShowFileDropTarget(&window);
    }
    QWidget window;
    QLineEdit* entry = nullptr;
    ShowFileDropTarget* target = nullptr;
};

// Stands in for a real drag: sendEvent() delivers at once, so the event's accepted flag already
// holds the widget's answer when it returns. The event keeps only a pointer to the data, which the
// caller must keep alive.
bool enter_accepted(QWidget* widget, const QMimeData* data, Qt::DropActions actions)
{
    QDragEnterEvent enter(QPoint(1, 1), actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    return enter.isAccepted();
}

TEST(ShowFileDropTarget, AcceptsAShowFileAsACopyAnywhereAndRefusesTheRest)
{
    TempDir dir;
    write_bytes(dir.file("show.json"), "{}");
    write_bytes(dir.file("notes.txt"), "x");
    const QString show = QString::fromStdString(dir.file("show.json").string());
    DropWindow w;
    // The spy has to be connected before the first drop, as it records only signals sent from then
    // on.
    QSignalSpy dropped(w.target, &ShowFileDropTarget::dropped);
    const auto show_data = files({QUrl::fromLocalFile(show)});

    // The entry has drop handling of its own, so it is tried beside the window to show that a show
    // file is treated alike on both.
    for (QWidget* where : {&w.window, static_cast<QWidget*>(w.entry)}) {
        SCOPED_TRACE(where == &w.window ? "window" : "entry");
        EXPECT_TRUE(enter_accepted(where, show_data.get(), Qt::CopyAction | Qt::MoveAction));
        const auto txt = files({QUrl::fromLocalFile(
            QString::fromStdString(dir.file("notes.txt").string()))});
        EXPECT_FALSE(enter_accepted(where, txt.get(), Qt::CopyAction));
        // A drag that could only move the file is refused: the file manager would delete it.
        EXPECT_FALSE(enter_accepted(where, show_data.get(), Qt::MoveAction));

        // The last drag entering this widget was refused, yet the drop is accepted: its own data
        // and actions decide.
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction | Qt::MoveAction, show_data.get(),
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(where, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // Both actions were on offer, and the answer must be a copy, since a source told "move"
        // may remove the original.
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
    // One signal for each widget, so a drop on the entry is not reported a second time through the
    // window. ASSERT stops here on a wrong count, before at() reads past the end.
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_EQ(dropped.at(0).at(0).toString(), show);
    EXPECT_EQ(dropped.at(1).at(0).toString(), show);
    // The entry did not paste the file's address.
    EXPECT_EQ(w.entry->text(), "");

    // Plain text still drops into the entry as text; on the window itself it is refused.
    QMimeData text;
    text.setText(QStringLiteral("Abendblock"));
    EXPECT_FALSE(enter_accepted(&w.window, &text, Qt::CopyAction));
    EXPECT_TRUE(enter_accepted(w.entry, &text, Qt::CopyAction));
    // Still the two from the loop: text drags report no show file.
    EXPECT_EQ(dropped.size(), 2);
}

}  // namespace
}  // namespace velkin
