// SPDX-License-Identifier: MIT
// Makes a window's long action slow on demand and looks at it while it runs.
//
// The chosen step's work waits on its worker thread until the test lets it go, so what the window
// shows meanwhile is checked without timing luck: while_held() runs on the GUI thread from inside
// the step's event loop, the step still held.
#pragma once

#include "desktop/busy_work.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velkin::testing {

class BusyProbe final : public QObject {
public:
    // Holds each step whose text is `held_step` (none when it is empty); records every step.
    explicit BusyProbe(BusyWork& busy, QString held_step = {}) : busy_(busy), held_step_(std::move(held_step))
    {
        busy_.before_step = [this](const QString& step) {
            std::unique_lock lock(mutex_);
            steps_.push_back(step);
            if (held_step_.isEmpty() || step != held_step_)
                return;
            held_ = true;
            released_.wait(lock, [this] { return let_go_; });
            held_ = false;
            let_go_ = false;
            released_.notify_all();
        };
        qApp->installEventFilter(this);
    }
    // A step left running by a cancel may still be held: it is let go and waited for.
    ~BusyProbe() override
    {
        {
            std::unique_lock lock(mutex_);
            if (held_)
                let_go_ = true;
            released_.notify_all();
            released_.wait(lock, [this] { return !held_; });
        }
        qApp->removeEventFilter(this);
        busy_.before_step = nullptr;
    }

    // Runs `check` on the GUI thread once the held step has started, then lets the step go on.
    void while_held(std::function<void()> check)
    {
        QTimer::singleShot(0, this, [this, check = std::move(check)] {
            const bool reached = QTest::qWaitFor([this] { return is_held(); }, 5000);
            EXPECT_TRUE(reached) << "the step was never held";
            if (reached)
                check();
            release();
        });
    }

    // Waits (with the GUI thread running) until the progress dialog shows.
    QProgressDialog* wait_for_dialog() const
    {
        const bool shown = QTest::qWaitFor(
            [this] { return busy_.dialog() != nullptr && busy_.dialog()->isVisible(); }, 5000);
        return shown ? busy_.dialog() : nullptr;
    }

    static bool wait_cursor_set()
    {
        return QApplication::overrideCursor() != nullptr &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }

    // Escape pressed in the dialog, which the window system has made the active window as it
    // does with a window that opens.
    static void press_escape(QProgressDialog& dialog)
    {
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }

    static bool has_cancel_button(const QProgressDialog& dialog)
    {
        const QPushButton* button = dialog.findChild<QPushButton*>();
        return button != nullptr && button->isVisible();
    }

    std::vector<QString> steps() const
    {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    // How often a progress dialog was shown at all.
    int dialogs_shown() const { return dialogs_shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched) != nullptr)
            ++dialogs_shown_;
        return false;
    }

private:
    bool is_held() const
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        if (held_)
            let_go_ = true;
        released_.notify_all();
    }

    BusyWork& busy_;
    QString held_step_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    bool let_go_ = false;
    std::vector<QString> steps_;
    int dialogs_shown_ = 0;
};

}  // namespace velkin::testing
