/*
 * Keeps one watcher thread that sleeps until a call is armed, then until that call's deadline, and
 * shuts the socket down if the call is still armed then. begin() and end() change the shared state
 * under the mutex and wake the watcher to look again. passed_ is never reset, so one overrun marks
 * the object for good.
 */
#include "dicomnet/net/CallDeadline.h"

#include <sys/socket.h>

namespace torvelle {

CallDeadline::CallDeadline(int seconds) : seconds_(seconds) {}

CallDeadline::~CallDeadline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

void CallDeadline::setSocket(int socket) {
    std::lock_guard lock(mutex_);
    socket_ = socket;
}

void CallDeadline::begin() {
    if (seconds_ <= 0)
        return;
    {
        std::lock_guard lock(mutex_);
        until_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
        armed_ = true;
        // One watcher for all the calls of an association, started with the first.
        if (!watcher_.joinable())
            watcher_ = std::thread([this] { watch(); });
    }
    changed_.notify_all();
}

void CallDeadline::end() {
    if (seconds_ <= 0)
        return;
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    changed_.notify_all();
}

void CallDeadline::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!armed_) {
            changed_.wait(lock);
            continue;
        }
        if (changed_.wait_until(lock, until_) != std::cv_status::timeout)
            continue;
        // end() or a new begin() may take the mutex just as the wait times out, so the flags and
        // the moved deadline are checked again.
        if (armed_ && !stopping_ && std::chrono::steady_clock::now() >= until_) {
            armed_ = false;
            passed_ = true;
            // Shut down, not closed: the association still owns the descriptor.
            if (socket_ >= 0)
                ::shutdown(socket_, SHUT_RDWR);
        }
    }
}

} // namespace torvelle
