// Asking work on another thread to stop: the flag it checks between its steps, and an interrupt
// that breaks a blocking wait (a socket read) at once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace torvelle {

// The state one piece of work shares with whoever may cancel it.
class JobControl {
public:
    // Sets the flag, then runs the interrupt the work has set, if any (on the cancelling thread).
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    void setInterrupt(std::function<void()> interrupt);
    void clearInterrupt();

    std::atomic<bool> finished{false};

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> interrupt_;
};

// What the work sees: whether it was asked to stop. A default token is never cancelled.
class CancelToken {
public:
    CancelToken() = default;
    explicit CancelToken(std::shared_ptr<JobControl> control) : control_(std::move(control)) {}
    bool requested() const { return control_ && control_->cancelled(); }
    // While a blocking call runs: how to break it when a cancel comes (at once when one came
    // already). Cleared before what it refers to goes away.
    void setInterrupt(std::function<void()> interrupt) const {
        if (control_)
            control_->setInterrupt(std::move(interrupt));
    }
    void clearInterrupt() const {
        if (control_)
            control_->clearInterrupt();
    }

private:
    std::shared_ptr<JobControl> control_;
};

// What the caller keeps of a piece of work it started (the job runner hands one out; a window
// that runs work by other means makes its own).
class JobHandle {
public:
    JobHandle() = default;
    explicit JobHandle(std::shared_ptr<JobControl> control) : control_(std::move(control)) {}
    // A new handle with its own control, for work started outside the job runner.
    static JobHandle Standalone() { return JobHandle(std::make_shared<JobControl>()); }

    void cancel() {
        if (control_)
            control_->cancel();
    }
    bool cancelled() const { return control_ && control_->cancelled(); }
    // The work has returned (its result may still be on its way to the user-interface thread).
    bool isFinished() const { return control_ && control_->finished.load(); }
    CancelToken token() const { return CancelToken(control_); }

private:
    std::shared_ptr<JobControl> control_;
};

} // namespace torvelle
