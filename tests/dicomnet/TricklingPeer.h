// A peer that answers one byte at a time: it takes every connection and sends the start of an
// association answer a byte every few hundred milliseconds, so each read of the toolkit succeeds
// within its time-out while the call never ends. For the tests of the whole-call deadline.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace torvelle::test {

class TricklingPeer {
public:
    explicit TricklingPeer(int millisecondsPerByte = 200);
    ~TricklingPeer();
    TricklingPeer(const TricklingPeer&) = delete;
    TricklingPeer& operator=(const TricklingPeer&) = delete;
    unsigned short port() const { return port_; }

private:
    void serve();
    void trickle(int connection);

    int listening_ = -1;
    unsigned short port_ = 0;
    int millisecondsPerByte_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

} // namespace torvelle::test
