// SPDX-License-Identifier: MIT
// The real desktop: Qt's modal dialogs and message boxes, QDesktopServices, the local clock.
#pragma once

#include "desktop/desktop.h"

namespace velkin {

// Implements the Desktop interface with real dialogs, so code that holds a Desktop reference can
// ask the user without naming Qt's dialog classes. It has no data members: each answer travels
// back as the return value, and the parent passed in is the window a dialog is modal to.
class QtDesktop final : public Desktop {
public:
    QString open_file(QWidget* parent, const QString& title,
                      const QList<FileFilter>& filters) override;
    // Returns an empty string when the user cancels; default_suffix applies to names typed without
    // one.
    QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                      const QList<FileFilter>& filters) override;
    QString open_file_in(QWidget* parent, const QString& title, const QList<FileFilter>& filters,
                         const QString& start_folder) override;
    QString save_file_in(QWidget* parent, const QString& title, const QString& default_suffix,
                         const QList<FileFilter>& filters, const QString& start_folder) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    // True only for Yes; No is the default button.
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    // reload and overwrite are the button labels; dismissing the box gives cancel.
    ChangedOnDiskChoice changed_on_disk(QWidget* parent, const QString& title, const QString& text,
                                        const QString& reload, const QString& overwrite) override;
    // nullopt means cancelled, while an accepted empty text is a value.
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    void show_changes(QWidget* parent, const ChangeRecords& records,
                      const ChangeListTexts& texts) override;
    // records and texts are used while the box is open, so they must stay unchanged until it
    // returns.
    bool question_with_changes(QWidget* parent, const QString& title, const QString& text,
                               const QString& details, const ChangeRecords& records,
                               const ChangeListTexts& texts) override;
    void information_with_changes(QWidget* parent, const QString& title, const QString& text,
                                  const QString& details, const ChangeRecords& records,
                                  const ChangeListTexts& texts) override;
    void open_url(const QString& url) override;
    QDateTime now() override;
};

}  // namespace velkin
