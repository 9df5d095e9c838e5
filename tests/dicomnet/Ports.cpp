// Free ports and listening sockets of 127.0.0.1.
#include "Ports.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torvelle::test {

namespace {

// Address and port go in as network byte order, as the socket calls expect. Port 0 is allowed: a
// bind to it lets the kernel choose, which is what FreePort relies on.
sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Whether /proc/net/tcp (or tcp6) lists a listening socket on port.
bool Listening(unsigned short port) {
    // The kernel prints ports as four upper-case hex digits after the address, so port 11112 is
    // looked for as ":2B68". The colon and the zero padding make endsWith match the whole port
    // field.
    const QString hexPort = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    // A socket bound through IPv6 is listed in tcp6 alone even when it takes IPv4 connections, so
    // both tables are searched. A table that cannot be opened is skipped.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QStringList cells = line.simplified().split(QLatin1Char(' '));
            // sl local_address rem_address st ...; st 0A is LISTEN.
            if (cells.size() > 3 && cells[1].endsWith(hexPort) && cells[3] == QLatin1String("0A"))
                return true;
        }
    }
    return false;
}

} // namespace

unsigned short FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    unsigned short port = 0;
    // After the bind to port 0, getsockname fills in the number the kernel picked. The socket is
    // closed before returning so that the caller's program can bind it; nothing reserves the
    // number in between.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

bool Accepts(unsigned short port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    const sockaddr_in address = Loopback(port);
    // This makes a real connection and drops it at once, so the listener does see it, unlike with
    // WaitUntilListening.
    const bool connected =
        ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return connected;
}

bool WaitUntilListening(unsigned short port, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The table is looked at before the deadline, so a timeout of 0 still gets one look.
    while (!Listening(port)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace torvelle::test
