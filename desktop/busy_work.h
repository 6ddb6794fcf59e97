// SPDX-License-Identifier: MIT
// Long actions of a window: the work runs on a worker thread while the window keeps painting.
//
// An action is a BusyWork::Action on the stack of the event handler; it sets the wait cursor at
// once and swallows the user's input to the window, so no second action can start. Its steps run
// one after the other through run_step(); when the action lasts longer than dialog_delay, a
// progress dialog names the step it is in and the file it works on, and shows how far a step
// that reports its bytes has come. Below that delay nothing but the cursor changes.
//
// Cancel, Escape and closing the dialog cancel a cancellable step (a load) alike; a step that
// writes cannot be cancelled. Closing the window cancels a cancellable step, or lets a write run
// to its end while the dialog says the window closes then; the window closes once the action has
// ended, unless the action failed in a way the user must see (keep_open).
#pragma once

#include "showfile/byte_progress.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QEventLoop;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QTimer;
class QWidget;

namespace velkin {

class BusyWork final : public QObject {
    Q_OBJECT

public:
    explicit BusyWork(QWidget* window);
    // Waits for the work of cancelled steps, which still owns what it touches.
    ~BusyWork() override;

    // True while an action runs: the windows refuse to start another.
    bool busy() const { return action_ != nullptr; }

    // How long an action runs before its progress dialog shows.
    std::chrono::milliseconds dialog_delay{350};
    // Called on the worker thread before each step's work, with the step's text: lets a test make
    // a step as slow as it needs, deterministically.
    std::function<void(const QString& step)> before_step;
    // The dialog's title, and what it adds once the window was closed during a write; the window
    // sets both with its other texts.
    QString title;
    QString closing_text;

    class Action {
    public:
        // `file` is the file the action reads or writes, named in the dialog.
        explicit Action(BusyWork& owner, std::filesystem::path file = {});
        ~Action();
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

    private:
        BusyWork& owner_;
    };

    // Runs work on a worker thread and returns once it has finished, with the window painting
    // meanwhile; an exception the work throws is thrown again here. Only inside an Action.
    // A cancellable step offers the dialog's cancel button: it then returns false at once and
    // the work finishes unseen, so it must own (hold by value or shared pointer) all it touches.
    // The dialog shows `progress` (which the work fills) as a bar while its size is known.
    bool run_step(const QString& step, std::function<void()> work, bool cancellable = false,
                  std::shared_ptr<const ByteProgress> progress = nullptr);

    // True from the user's close during an action until the window closes after it: the window
    // leaves out the message that would report the action's success.
    bool closing() const { return close_pending_; }
    // The action failed in a way the user must see: the window stays open after all.
    void keep_open() { close_pending_ = false; }

    // The progress dialog while it shows, for tests.
    QProgressDialog* dialog() const { return dialog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_dialog();
    void show_progress();
    void cancel_step();
    void request_close();

    QWidget* window_;
    Action* action_ = nullptr;
    std::filesystem::path file_;  // the running action's
    QTimer* timer_ = nullptr;
    QProgressDialog* dialog_ = nullptr;  // while it shows; a child of the window
    QLabel* dialog_label_ = nullptr;
    QProgressBar* dialog_bar_ = nullptr;
    QString step_;
    std::shared_ptr<const ByteProgress> progress_;
    bool cancellable_ = false;
    bool cancel_requested_ = false;
    bool close_pending_ = false;
    QEventLoop* loop_ = nullptr;  // the running step's
    std::vector<std::thread> orphans_;  // workers of cancelled steps
};

}  // namespace velkin
