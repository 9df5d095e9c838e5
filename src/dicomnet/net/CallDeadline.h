// The deadline of one whole call to a peer (an association request, a request and its response,
// a query and all its answers): the time-outs of the toolkit limit each read, so a peer that
// trickles a byte at a time would hold a call for as long as it likes. Past the deadline the
// association's socket is shut down, which ends the blocked read or write at once. Private to the
// network layer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace torvelle {

class CallDeadline {
public:
    // seconds <= 0: no deadline.
    explicit CallDeadline(int seconds);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    // The connected socket the deadline shuts down; -1 before it is connected and once it goes.
    void setSocket(int socket);
    // One call begins: the clock runs from now. end() stops it.
    void begin();
    void end();
    // A call ran past its deadline (and its socket was shut down).
    bool passed() const { return passed_.load(); }
    int seconds() const { return seconds_; }

    // While a call runs: begun on construction, ended on destruction.
    class Call {
    public:
        explicit Call(CallDeadline& deadline) : deadline_(deadline) { deadline_.begin(); }
        ~Call() { deadline_.end(); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        CallDeadline& deadline_;
    };

private:
    void watch();

    const int seconds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread watcher_;
    std::chrono::steady_clock::time_point until_;
    bool armed_ = false;
    bool stopping_ = false;
    int socket_ = -1;
    std::atomic<bool> passed_{false};
};

} // namespace torvelle
