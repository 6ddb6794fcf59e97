// SPDX-License-Identifier: MIT
#include "desktop/qt_desktop.h"

#include "desktop/change_list.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

namespace velkin {

namespace {

// Answers the program's requests for files, messages, questions and text with Qt's modal dialogs,
// which block the caller until the user closes them and then hand back a plain value. The calls
// without a start folder forward to their _in variants, and both variants build their filters with
// the helper here. The two _with_changes boxes share one button, which calls back into the desktop
// while the box is still running. No call leaves state behind for the next.
QString filter_string(const QList<FileFilter>& filters)
{
    QStringList parts;
    for (const FileFilter& f : filters) {
        // Qt treats "*.*" as "files with a dot"; "*" is what "all files" means to the user.
        const QString pattern = f.pattern == QLatin1String("*.*") ? QStringLiteral("*") : f.pattern;
        // Both values go in with one arg call, so a name that itself contains %2 is left as it is.
        // The filters {"Text", "*.txt"} and {"All", "*.*"} come out as "Text (*.txt);;All (*)"; an
        // empty list gives an empty string.
        parts << QStringLiteral("%1 (%2)").arg(f.name, pattern);
    }
    return parts.join(QStringLiteral(";;"));
}

// Adds the button that opens the list of changes; the box stays open while the list is shown.
void add_details_button(Desktop& desktop, QMessageBox& box, const QString& details,
                        const ChangeRecords& records, const ChangeListTexts& texts)
{
    QPushButton* button = box.addButton(details, QMessageBox::ActionRole);
    // A box's buttons close it; this one's own connections go, so that it only opens the list.
    button->disconnect();
    // The lambda holds references only, so desktop, records and texts must outlive the box; the
    // callers run it with exec before they return. The box is also the connection's context, which
    // ends the connection with it, and the list's parent, which puts the list in front of it.
    QObject::connect(button, &QPushButton::clicked, &box, [&desktop, &box, &records, &texts] {
        desktop.list_changes(&box, records, texts);
    });
}

}  // namespace

void QtDesktop::show_changes(QWidget* parent, const ChangeRecords& records,
                             const ChangeListTexts& texts)
{
    ChangeListDialog list(records, texts, parent);
    list.exec();
}

bool QtDesktop::question_with_changes(QWidget* parent, const QString& title, const QString& text,
                                      const QString& details, const ChangeRecords& records,
                                      const ChangeListTexts& texts)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Enter answers No, so agreeing takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    add_details_button(*this, box, details, records, texts);
    box.exec();
    // Only a click on Yes counts; leaving with Escape or the close button gives false.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void QtDesktop::information_with_changes(QWidget* parent, const QString& title,
                                         const QString& text, const QString& details,
                                         const ChangeRecords& records,
                                         const ChangeListTexts& texts)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    add_details_button(*this, box, details, records, texts);
    box.exec();
}

QString QtDesktop::open_file(QWidget* parent, const QString& title, const QList<FileFilter>& filters)
{
    return open_file_in(parent, title, filters, QString());
}

QString QtDesktop::open_file_in(QWidget* parent, const QString& title,
                                const QList<FileFilter>& filters, const QString& start_folder)
{
    // Cancelling gives a null string, so callers test for an empty result.
    return QFileDialog::getOpenFileName(parent, title, start_folder, filter_string(filters));
}

QString QtDesktop::save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                             const QList<FileFilter>& filters)
{
    return save_file_in(parent, title, default_suffix, filters, QString());
}

QString QtDesktop::save_file_in(QWidget* parent, const QString& title,
                                const QString& default_suffix, const QList<FileFilter>& filters,
                                const QString& start_folder)
{
    // A dialog object is built here because the static getSaveFileName has no parameter for a
    // default suffix.
    QFileDialog dialog(parent, title, start_folder, filter_string(filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts the name of a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added only when the typed name has no suffix: with "txt", "notes" becomes "notes.txt".
    dialog.setDefaultSuffix(default_suffix);
    // Cancelling gives a null string, as it does when opening a file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void QtDesktop::error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

void QtDesktop::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDesktop::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

bool QtDesktop::question(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

ChangedOnDiskChoice QtDesktop::changed_on_disk(QWidget* parent, const QString& title,
                                              const QString& text, const QString& reload,
                                              const QString& overwrite)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    // The pointers are kept because buttons with texts of their own have no StandardButton value
    // to compare; the box owns the buttons.
    QPushButton* reload_button = box.addButton(reload, QMessageBox::AcceptRole);
    QPushButton* overwrite_button = box.addButton(overwrite, QMessageBox::DestructiveRole);
    QPushButton* cancel_button = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(reload_button);
    // Escape and the window's close button count as Cancel, so neither can end in a reload or an
    // overwrite.
    box.setEscapeButton(cancel_button);
    box.exec();
    if (box.clickedButton() == reload_button)
        return ChangedOnDiskChoice::reload;
    if (box.clickedButton() == overwrite_button)
        return ChangedOnDiskChoice::overwrite;
    // Whatever is not one of the two explicit choices changes nothing.
    return ChangedOnDiskChoice::cancel;
}

std::optional<QString> QtDesktop::ask_text(QWidget* parent, const QString& title,
                                           const QString& label, const QString& initial)
{
    // getText returns an empty string on cancel too, so this flag is what tells a cancelled dialog
    // (nullopt) from an accepted empty text (an optional holding "").
    bool accepted = false;
    const QString text =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

void QtDesktop::open_url(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

QDateTime QtDesktop::now()
{
    return QDateTime::currentDateTime();
}

}  // namespace velkin
