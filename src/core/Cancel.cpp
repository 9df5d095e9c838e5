#include "core/Cancel.h"

namespace torvelle {

void JobControl::cancel() {
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (interrupt_)
        interrupt_();
}

void JobControl::setInterrupt(std::function<void()> interrupt) {
    std::lock_guard lock(mutex_);
    interrupt_ = std::move(interrupt);
    // A cancel that came before the blocking call began must still break it.
    if (cancelled_ && interrupt_)
        interrupt_();
}

void JobControl::clearInterrupt() {
    std::lock_guard lock(mutex_);
    interrupt_ = nullptr;
}

} // namespace torvelle
