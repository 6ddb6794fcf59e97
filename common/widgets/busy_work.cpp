// SPDX-License-Identifier: MIT
#include "busy_work.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <exception>
#include <utility>

namespace velkin {

namespace {

// What the worker and the GUI thread share; the GUI thread alone touches `loop`.
struct StepState {
    // Written by the worker and read only after it is joined, which is what orders the two
    // accesses.
    std::exception_ptr failure;
    // Points at run_step()'s local loop and is null once that loop has ended, so a call posted
    // late finds nothing to quit.
    QEventLoop* loop = nullptr;
};

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

}  // namespace

BusyWork::BusyWork(QWidget* window) : QObject(window), window_(window) {}

// Joining before the members go also matters for std::thread, whose destructor ends the program
// while a thread is still joinable.
BusyWork::~BusyWork()
{
    for (std::thread& worker : orphans_)
        worker.join();
}

BusyWork::Action::Action(BusyWork& owner) : owner_(owner)
{
    Q_ASSERT(owner_.action_ == nullptr);
    owner_.action_ = this;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    owner_.timer_ = new QTimer(&owner_);
    owner_.timer_->setSingleShot(true);
    // The timeout needs a running event loop to be delivered; run_step() provides one while a step
    // works.
    connect(owner_.timer_, &QTimer::timeout, &owner_, &BusyWork::show_dialog);
    owner_.timer_->start(owner_.dialog_delay);
}

BusyWork::Action::~Action()
{
    // Were the timer left, a short action's timeout could still open a dialog after the action's
    // end. Deleting a null dialog does nothing, which is the case of an action below the delay.
    delete owner_.timer_;
    owner_.timer_ = nullptr;
    delete owner_.dialog_;
    owner_.dialog_ = nullptr;
    QApplication::restoreOverrideCursor();
    owner_.action_ = nullptr;
}

void BusyWork::show_dialog()
{
    if (dialog_ == nullptr) {
        dialog_ = new QProgressDialog(window_);
        dialog_->setObjectName(QStringLiteral("busy_dialog"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setWindowTitle(title);
        dialog_->setRange(0, 0);  // no measure of how far: a moving bar
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        connect(dialog_, &QProgressDialog::canceled, this, [this] {
            // Closing the dialog also emits canceled, so the signal alone is no proof that the
            // step may be abandoned.
            if (!cancellable_)
                return;
            cancel_requested_ = true;
            if (loop_ != nullptr)
                loop_->quit();
        });
    }
    dialog_->setLabelText(step_);
    // A step that offers no cancel deletes the button; setCancelButtonText() makes a new one when
    // a later step offers it again.
    if (cancellable_)
        dialog_->setCancelButtonText(QProgressDialog::tr("Cancel"));
    else
        dialog_->setCancelButton(nullptr);
    dialog_->show();
}

bool BusyWork::run_step(const QString& step, std::function<void()> work, bool cancellable)
{
    Q_ASSERT(action_ != nullptr);
    step_ = step;
    cancellable_ = cancellable;
    cancel_requested_ = false;
    if (dialog_ != nullptr)
        show_dialog();  // already up: name the new step

    // Shared because a cancelled step's worker and its posted call can outlive this stack frame.
    auto state = std::make_shared<StepState>();
    QEventLoop loop;
    state->loop = &loop;
    loop_ = &loop;
    // before_step is copied here on the GUI thread, so the worker does not read a member that may
    // be changed meanwhile.
    std::thread worker([this, state, step, hook = before_step, work = std::move(work)] {
        try {
            if (hook)
                hook(step);
            work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        // Posted to this object: it outlives every worker (its destructor joins them).
        QMetaObject::invokeMethod(
            this,
            [state] {
                if (state->loop != nullptr)
                    state->loop->quit();
            },
            Qt::QueuedConnection);
    });

    qApp->installEventFilter(this);
    // The worker's quit is queued to this thread, so it cannot run before exec() does, even when
    // the work ends at once.
    loop.exec();
    qApp->removeEventFilter(this);
    state->loop = nullptr;
    loop_ = nullptr;

    // Tested first: when cancel and the end of the work come together, cancel wins, and an
    // exception of the work is dropped.
    if (cancel_requested_) {
        orphans_.push_back(std::move(worker));
        if (dialog_ != nullptr)
            dialog_->hide();
        return false;
    }
    worker.join();
    if (state->failure)
        std::rethrow_exception(state->failure);
    return true;
}

bool BusyWork::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool input = is_user_input(type);
    if (!input && type != QEvent::Close)
        return false;

    // The progress dialog takes input; Escape and closing it count as cancel only when offered.
    bool to_dialog = false;
    if (dialog_ != nullptr) {
        if (auto* widget = qobject_cast<QWidget*>(watched))
            to_dialog = widget->window() == dialog_;
        else if (auto* window = qobject_cast<QWindow*>(watched))
            to_dialog = window == dialog_->windowHandle();
    }
    if (to_dialog) {
        if (cancellable_)
            return false;
        if (type == QEvent::Close)
            return true;
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return false;
    }
    if (type == QEvent::Close) {
        // The window stays while its work runs.
        return watched == window_ || watched == window_->windowHandle();
    }
    // Input to anything else in the application is dropped, not only input to the window.
    return true;
}

}  // namespace velkin
