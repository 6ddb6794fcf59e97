// SPDX-License-Identifier: MIT
// A scripted desktop for window tests: answers come from queues the test fills, and every call is
// recorded so the test can check what the user was shown or asked.
#pragma once

#include "desktop/desktop.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace velkin::testing {

struct DesktopCall {
    QString kind;  // "open_file", "save_file", "error", "warning", "information", "question",
                   // "changed_on_disk", "ask_text", "open_url"
    QString title;
    QString text;  // message text; for file dialogs the default suffix; for open_url the address;
                   // for ask_text the label
    QList<FileFilter> filters;
    QString folder = {};   // the folder a file dialog opened in (empty: the toolkit's choice)
    QString initial = {};  // what ask_text's entry held at first
    // The list of changes offered: with a question or information box (the details button's
    // caption in `details`), or shown ("show_changes"; the list's title in `title`).
    std::optional<ChangeRecords> changes = {};
    QString details = {};
};

class FakeDesktop final : public Desktop {
public:
    // Answers, consumed in order. An empty queue answers "cancel" / "no".
    std::deque<QString> open_answers;
    std::deque<QString> save_answers;
    std::deque<bool> question_answers;
    std::deque<ChangedOnDiskChoice> changed_on_disk_answers;
    // ask_text's answers; nothing (or an empty queue) cancels.
    std::deque<std::optional<QString>> text_answers;
    QDateTime clock = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26));

    std::vector<DesktopCall> calls;
    ChangeListTexts list_texts;  // the texts of the last list offered

    QString open_file(QWidget* parent, const QString& title,
                      const QList<FileFilter>& filters) override
    {
        return open_file_in(parent, title, filters, QString());
    }
    QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                      const QList<FileFilter>& filters) override
    {
        return save_file_in(parent, title, default_suffix, filters, QString());
    }
    QString open_file_in(QWidget*, const QString& title, const QList<FileFilter>& filters,
                         const QString& start_folder) override
    {
        calls.push_back({"open_file", title, {}, filters, start_folder});
        return take(open_answers, QString());
    }
    QString save_file_in(QWidget*, const QString& title, const QString& default_suffix,
                         const QList<FileFilter>& filters, const QString& start_folder) override
    {
        calls.push_back({"save_file", title, default_suffix, filters, start_folder});
        return take(save_answers, QString());
    }
    void error(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({"error", title, text, {}});
    }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({"warning", title, text, {}});
    }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({"information", title, text, {}});
    }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({"question", title, text, {}});
        return take(question_answers, false);
    }
    // The text is the message; the two captions follow it, one per line.
    ChangedOnDiskChoice changed_on_disk(QWidget*, const QString& title, const QString& text,
                                        const QString& reload, const QString& overwrite) override
    {
        calls.push_back({"changed_on_disk", title,
                         text + QLatin1Char('\n') + reload + QLatin1Char('\n') + overwrite, {}});
        return take(changed_on_disk_answers, ChangedOnDiskChoice::cancel);
    }
    std::optional<QString> ask_text(QWidget*, const QString& title, const QString& label,
                                    const QString& initial) override
    {
        calls.push_back({"ask_text", title, label, {}, {}, initial});
        if (text_answers.empty())
            return std::nullopt;
        const bool answered = text_answers.front().has_value();
        const QString text = answered ? *text_answers.front() : QString();
        text_answers.pop_front();
        if (!answered)
            return std::nullopt;
        return text;
    }
    void show_changes(QWidget*, const ChangeRecords& records,
                      const ChangeListTexts& texts) override
    {
        calls.push_back({"show_changes", texts.title, {}, {}, {}, {}, records});
        list_texts = texts;
    }
    // Recorded as a "question" (and an "information"), with the list that was offered.
    bool question_with_changes(QWidget*, const QString& title, const QString& text,
                               const QString& details, const ChangeRecords& records,
                               const ChangeListTexts& texts) override
    {
        calls.push_back({"question", title, text, {}, {}, {}, records, details});
        list_texts = texts;
        return take(question_answers, false);
    }
    void information_with_changes(QWidget*, const QString& title, const QString& text,
                                  const QString& details, const ChangeRecords& records,
                                  const ChangeListTexts& texts) override
    {
        calls.push_back({"information", title, text, {}, {}, {}, records, details});
        list_texts = texts;
    }
    void open_url(const QString& url) override { calls.push_back({"open_url", {}, url, {}}); }
    QDateTime now() override { return clock; }

    // The calls of one kind, in order.
    std::vector<DesktopCall> of_kind(const QString& kind) const
    {
        std::vector<DesktopCall> out;
        for (const DesktopCall& c : calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

private:
    template <typename T> static T take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T v = queue.front();
        queue.pop_front();
        return v;
    }
};

}  // namespace velkin::testing
