// SPDX-License-Identifier: MIT
// Everything a window asks of the desktop: modal dialogs and message boxes, the web browser and the
// clock. Windows receive one of these, so tests can hand them a scripted fake and check what was
// asked.
#pragma once

#include "cues/change_record.h"
#include "showfile/file_snapshot.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace velkin {

struct FileFilter {
    QString name;     // shown, e.g. "JSON"
    QString pattern;  // e.g. "*.json"
};

// The texts of the list of changes, translated by the window that shows it.
struct ChangeListTexts {
    QString title;
    QStringList headings;  // cue, label, where, kind, before, after
    QStringList kinds;     // by ChangeKind: changed, added, removed, block created, type changed
    QString filter;        // the label of the field filter
    QString all_fields;    // the filter's entry that shows every field
    QString empty;         // said instead of showing a list without records
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // The chosen path, or an empty string when the user cancelled.
    virtual QString open_file(QWidget* parent, const QString& title,
                              const QList<FileFilter>& filters) = 0;
    // default_suffix without the dot ("json") is added when the user typed a bare name.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                              const QList<FileFilter>& filters) = 0;

    // The same dialogs, opening in start_folder (an empty one leaves the folder to the toolkit,
    // as above). A desktop that cannot choose the folder shows the dialogs above.
    virtual QString open_file_in(QWidget* parent, const QString& title,
                                 const QList<FileFilter>& filters, const QString& start_folder)
    {
        (void)start_folder;
        return open_file(parent, title, filters);
    }
    virtual QString save_file_in(QWidget* parent, const QString& title,
                                 const QString& default_suffix, const QList<FileFilter>& filters,
                                 const QString& start_folder)
    {
        (void)start_folder;
        return save_file(parent, title, default_suffix, filters);
    }

    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // True for yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // Reload / Overwrite / Cancel, with the first two captions given; Escape and closing cancel.
    virtual ChangedOnDiskChoice changed_on_disk(QWidget* parent, const QString& title,
                                                const QString& text, const QString& reload,
                                                const QString& overwrite) = 0;

    // A line of text, such as a name: the label above an entry that holds `initial` at first.
    // Nothing when the user cancelled (a desktop that cannot ask always cancels).
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& initial)
    {
        (void)parent, (void)title, (void)label, (void)initial;
        return std::nullopt;
    }

    // The list of changes, modal: a table of the records that makes rows only when they are shown,
    // sortable by cue, filterable by field, Ctrl+C copying the selected rows as tab-separated text.
    virtual void show_changes(QWidget* parent, const ChangeRecords& records,
                              const ChangeListTexts& texts)
    {
        (void)parent, (void)records, (void)texts;
    }
    // The list of changes as every window offers it: a list without records is no table to
    // open, so the desktop says `texts.empty` instead (an information under the list's title).
    void list_changes(QWidget* parent, const ChangeRecords& records, const ChangeListTexts& texts)
    {
        if (records.empty())
            information(parent, texts.title, texts.empty);
        else
            show_changes(parent, records, texts);
    }
    // question and information with one more button, captioned `details`, that opens the list of
    // changes (list_changes) and leaves the box open. A desktop without the list asks or tells as
    // above.
    virtual bool question_with_changes(QWidget* parent, const QString& title, const QString& text,
                                       const QString& details, const ChangeRecords& records,
                                       const ChangeListTexts& texts)
    {
        (void)details, (void)records, (void)texts;
        return question(parent, title, text);
    }
    virtual void information_with_changes(QWidget* parent, const QString& title,
                                          const QString& text, const QString& details,
                                          const ChangeRecords& records,
                                          const ChangeListTexts& texts)
    {
        (void)details, (void)records, (void)texts;
        information(parent, title, text);
    }

    // Opens the address in the system's web browser (never through a shell).
    virtual void open_url(const QString& url) = 0;

    virtual QDateTime now() = 0;
};

}  // namespace velkin
