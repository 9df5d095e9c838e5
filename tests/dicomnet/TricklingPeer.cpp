/*
 * Listens on a free loopback port and answers each connection with an association reply sent byte
 * by byte. One thread accepts and starts a further thread per connection; all of them watch
 * stopping_, which the destructor sets before it joins them.
 */
#include "TricklingPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torvelle::test {

// The port stays 0 for bind, so the system picks a free one and getsockname reads it back. The
// thread starts last, when the socket and port_ are set.
TricklingPeer::TricklingPeer(int millisecondsPerByte) : millisecondsPerByte_(millisecondsPerByte) {
    listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening_, 8);
    ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { serve(); });
}

TricklingPeer::~TricklingPeer() {
    stopping_ = true;
    ::shutdown(listening_, SHUT_RDWR);
    // The acceptor is joined first because it alone adds to connections_; after that the list can
    // be walked without a lock.
    acceptor_.join();
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listening_);
}

void TricklingPeer::serve() {
    while (!stopping_) {
        pollfd ready{listening_, POLLIN, 0};
        // The 100 ms limit lets the loop see stopping_ even when nobody connects.
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        const int connection = ::accept(listening_, nullptr, nullptr);
        if (connection < 0)
            continue;
        connections_.emplace_back([this, connection] { trickle(connection); });
    }
}

void TricklingPeer::trickle(int connection) {
    // An A-ASSOCIATE-AC (type 2) claiming 4,000 bytes, of which one comes at a time.
    const unsigned char header[] = {0x02, 0x00, 0x00, 0x00, 0x0F, 0xA0};
    size_t sent = 0;
    char sink[4096];
    // 6 header bytes plus the 4,000 claimed. At 200 ms each that takes over 13 minutes, far beyond
    // a sensible deadline.
    while (!stopping_ && sent < 4006) {
        // Discards whatever the client has sent, without waiting for more.
        while (::recv(connection, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        const unsigned char byte = sent < sizeof header ? header[sent] : 0x00;
        // MSG_NOSIGNAL turns a connection closed by the client into an error here, instead of a
        // SIGPIPE that would end the test process.
        if (::send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
            break;
        ++sent;
        // Sleeps in steps of 20 ms, so the destructor need not wait out a long pause.
        for (int waited = 0; waited < millisecondsPerByte_ && !stopping_; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(connection);
}

} // namespace torvelle::test
