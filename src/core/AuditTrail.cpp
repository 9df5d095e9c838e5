/*
 * Appends audit events as tab-separated lines to a log file, syncs them to disk, and sends each to
 * a syslog socket when one is open. Record queues a line in waiting_, then writeWaiting tries to
 * write the whole queue, rotating a large file first; on failure the queue stays and a timer calls
 * Flush again. The queue, the drop counter, the writing_ state and the socket are shared between
 * threads under mutex_, and the signal is emitted after the lock is released.
 * ArchivedInstancesInTrail reads the lines back by field position, so the order in FileLine is a
 * file format.
 */
#include "core/AuditTrail.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvelle {

namespace {

// Bounds the memory used while the file cannot be written; events beyond it are only counted in
// droppedLines_.
constexpr int kMostWaitingLines = 10000;
constexpr int kRetryMs = 5000;
// RFC 5424: facility 13 (log audit), severity 5 (notice).
constexpr int kSyslogPriority = 13 * 8 + 5;

// Tabs separate fields and line breaks separate events, so each one inside a value becomes a
// space: "a<tab>b" is stored as "a b".
QString Field(QString text) {
    for (const QChar c : {QChar('\t'), QChar('\r'), QChar('\n')})
        text.replace(c, QLatin1Char(' '));
    return text;
}

QString Timestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    // A local time prints without its offset; converting it to a fixed offset makes toString
    // append one, such as +02:00.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// RFC 5424 section 6.3.3: '"', '\' and ']' are escaped inside a parameter value.
QString ParamValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char(']'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// PRINTUSASCII without spaces, at most max characters, "-" when empty.
QByteArray HeaderField(const QString& text, int max) {
    QByteArray out;
    for (const QChar c : text) {
        // Characters outside the range are dropped, not replaced: "Prüfung" becomes "Prfung".
        if (c.unicode() > 32 && c.unicode() < 127)
            out += char(c.unicode());
        if (out.size() == max)
            break;
    }
    return out.isEmpty() ? QByteArray("-") : out;
}

QString LocalHostName() {
    // Zeroed, and passed one byte short below, so the name is terminated even when it is cut off.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

// The length of the file up to and with its last line break: what an earlier process that was
// killed in the middle of a write left whole.
off_t WholeLinesLength(int fd, off_t size) {
    constexpr off_t kChunk = 4096;
    char buffer[kChunk];
    // Searches backwards in blocks: a size of 10000 reads from 5904, then 1808, then 0, stopping
    // at the first block that holds a line break.
    for (off_t end = size; end > 0;) {
        const off_t start = end > kChunk ? end - kChunk : 0;
        const ssize_t got = ::pread(fd, buffer, static_cast<size_t>(end - start), start);
        // A failed read reports the full size, so the caller finds nothing to cut and leaves the
        // file alone.
        if (got <= 0)
            return size;
        for (ssize_t i = got - 1; i >= 0; --i)
            if (buffer[i] == '\n')
                return start + i + 1;
        end = start;
    }
    // Without any line break the whole file is one unfinished line.
    return 0;
}

} // namespace

QStringList ArchivedInstancesInTrail(const QString& logsDir) {
    QStringList uids;
    const QDir dir(logsDir);
    for (const QString& name :
         dir.entryList({QStringLiteral("Audit*.log")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().split('\t');
            // Positions follow FileLine: 2 is the action, 3 the outcome, 5 the UIDs joined by
            // spaces. A partial outcome such as "3/4" does not count, as the line does not tell
            // which images went through.
            if (fields.size() >= 6 && fields.at(2) == "ImagesArchived" && fields.at(3) == "success")
                for (const QByteArray& uid : fields.at(5).split(' '))
                    if (!uid.isEmpty())
                        uids << QString::fromLatin1(uid);
        }
    }
    uids.removeDuplicates();
    return uids;
}

QString LocalUserName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    // A user id without a passwd entry still gives a usable name: the number itself.
    return QString::number(::geteuid());
}

AuditTrail::AuditTrail(QString logsDir, qint64 rotateAbove)
    : logsDir_(std::move(logsDir)), rotateAbove_(rotateAbove), user_(LocalUserName()),
      hostName_(LocalHostName()) {}

AuditTrail::~AuditTrail() {
    Flush();
    if (syslogSocket_ >= 0)
        ::close(syslogSocket_);
}

QString AuditTrail::path() const {
    return logsDir_.isEmpty() ? QString() : logsDir_ + QStringLiteral("/Audit.log");
}

bool AuditTrail::setSyslog(const AuditSyslogTarget& target, QString* error) {
    // The socket and its address change under the lock, so a Record on another thread cannot send
    // on a descriptor that was just closed. The old target goes first; a failed lookup therefore
    // leaves syslog off.
    QMutexLocker lock(&mutex_);
    if (syslogSocket_ >= 0)
        ::close(syslogSocket_);
    syslogSocket_ = -1;
    syslogAddress_.clear();
    if (!target.enabled)
        return true;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(target.host.toUtf8().constData(),
                                   QByteArray::number(target.port).constData(), &hints, &found);
    if (code != 0 || !found) {
        if (error)
            *error = QString::fromLocal8Bit(::gai_strerror(code));
        return false;
    }
    // Non-blocking, so a full send buffer cannot hold up Record, which sends while it holds the
    // mutex. Only the first address found is used.
    const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::freeaddrinfo(found);
        return false;
    }
    syslogSocket_ = fd;
    // Copied because freeaddrinfo releases the memory that ai_addr points into.
    syslogAddress_ = QByteArray(reinterpret_cast<const char*>(found->ai_addr),
                                static_cast<int>(found->ai_addrlen));
    ::freeaddrinfo(found);
    return true;
}

QString AuditTrail::FileLine(const AuditEvent& event, const QString& timestamp,
                             const QString& user) {
    // Seven fields in a fixed order; moving one breaks ArchivedInstancesInTrail for trails already
    // written.
    return QStringList{timestamp,
                       Field(user),
                       Field(event.action),
                       Field(event.outcome),
                       Field(event.patientId),
                       Field(event.instanceUids.join(QLatin1Char(' '))),
                       Field(event.detail)}
               .join(QLatin1Char('\t')) +
           QLatin1Char('\n');
}

QByteArray AuditTrail::SyslogMessage(const AuditEvent& event, const QString& timestamp,
                                     const QString& host, const QString& user, qint64 pid) {
    // 32473 is the enterprise number that RFC 5612 sets aside for examples and private use.
    const QString data =
        QStringLiteral("[torvelle@32473 user=\"%1\" outcome=\"%2\" patientId=\"%3\" uids=\"%4\"]")
            .arg(ParamValue(user), ParamValue(event.outcome), ParamValue(event.patientId),
                 ParamValue(event.instanceUids.join(QLatin1Char(' '))));
    // The priority is 13 * 8 + 5 = 109, so a message starts with "<109>1 ", where 1 is the
    // protocol version.
    QByteArray message = "<" + QByteArray::number(kSyslogPriority) + ">1 " +
                         HeaderField(timestamp, 64) + ' ' + HeaderField(host, 255) + " torvelle " +
                         QByteArray::number(pid) + ' ' + HeaderField(event.action, 32) + ' ' +
                         data.toUtf8();
    // The three bytes are the UTF-8 byte order mark, by which RFC 5424 marks the message text as
    // UTF-8.
    if (!event.detail.isEmpty())
        message += " \xEF\xBB\xBF" + event.detail.toUtf8();
    return message;
}

void AuditTrail::Record(const AuditEvent& event) {
    // Taken before waiting for the lock, so it is the time of the event; the file and syslog share
    // it.
    const QString timestamp = Timestamp();
    bool changed = false;
    bool nowWriting = true;
    {
        QMutexLocker lock(&mutex_);
        if (logsDir_.isEmpty())
            return;
        // When the queue is full the new event is dropped and the older ones are kept.
        if (waiting_.size() < kMostWaitingLines)
            waiting_ << FileLine(event, timestamp, user_);
        else
            ++droppedLines_;
        nowWriting = writeWaiting();
        // Only a change of state is signalled, so a long outage gives one signal when it starts
        // and one when it ends.
        changed = nowWriting != writing_;
        writing_ = nowWriting;
        // Sent whatever became of the file, so an event that is waiting or dropped there can still
        // reach the host.
        sendToSyslog(event, timestamp);
    }
    // Outside the lock, as a directly connected slot may call writing() or waitingLines(), which
    // take the same non-recursive mutex.
    if (changed) {
        emit writingChanged(nowWriting);
        // Only the first failure starts the timer; from then on Flush renews it until a write
        // succeeds.
        if (!nowWriting)
            QTimer::singleShot(kRetryMs, this, [this] { Flush(); });
    }
}

bool AuditTrail::Flush() {
    bool changed = false;
    bool nowWriting = true;
    {
        QMutexLocker lock(&mutex_);
        if (logsDir_.isEmpty())
            return true;
        nowWriting = writeWaiting();
        changed = nowWriting != writing_;
        writing_ = nowWriting;
    }
    if (changed)
        emit writingChanged(nowWriting);
    if (!nowWriting)
        QTimer::singleShot(kRetryMs, this, [this] { Flush(); });
    return nowWriting;
}

bool AuditTrail::writing() const {
    QMutexLocker lock(&mutex_);
    return writing_;
}

int AuditTrail::waitingLines() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(waiting_.size());
}

bool AuditTrail::writeWaiting() {
    if (waiting_.isEmpty())
        return true;
    rotateIfLarge();
    // The loss is reported in a write of its own before the queue. The counter is reset as soon as
    // that write succeeds, so a failure of the second write does not report the same loss twice.
    if (droppedLines_ > 0) {
        const QString lost = FileLine(
            {.action = QStringLiteral("AuditLinesLost"),
             .outcome = QStringLiteral("failure"),
             .detail = QStringLiteral("%1 events could not be kept while the trail could not "
                                      "be written")
                           .arg(droppedLines_)},
            Timestamp(), user_);
        if (!appendBytes(lost.toUtf8()))
            return false;
        droppedLines_ = 0;
    }
    // One write for all waiting lines: a line is in the file whole or not at all.
    if (!appendBytes(waiting_.join(QString()).toUtf8()))
        return false;
    waiting_.clear();
    return true;
}

bool AuditTrail::appendBytes(const QByteArray& bytes) {
    QDir().mkpath(logsDir_);
    const QByteArray name = QFile::encodeName(path());
    // Opened anew for each write, so after a rotation O_CREAT makes the next Audit.log. O_APPEND
    // puts the write at the current end, even after the file was cut below.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    // -1 means the size is unknown; then neither the check of the end nor the taking back of a
    // partial write is tried.
    off_t before = ::fstat(fd, &info) == 0 ? info.st_size : -1;
    QByteArray out = bytes;
    if (!checkedEnd_ && before > 0) {
        // A process killed in the middle of a write can leave part of a line: that event was
        // never recorded whole, so the part goes, and the trail says so.
        const off_t whole = WholeLinesLength(fd, before);
        // With 1000 bytes and the last line break at offset 949, whole is 950 and the last 50
        // bytes go. The note about it is put in front of the new lines and goes out in the same
        // write.
        if (whole < before && ::ftruncate(fd, whole) == 0) {
            out.prepend(FileLine({.action = QStringLiteral("AuditLineCut"),
                                  .outcome = QStringLiteral("failure"),
                                  .detail = QStringLiteral("%1 bytes of a line that an earlier "
                                                           "run did not finish were removed")
                                                .arg(before - whole)},
                                 Timestamp(), user_)
                            .toUtf8());
            // A partial write must now be taken back to the shortened end; the old size would pad
            // the file with zero bytes.
            before = whole;
        }
    }
    const ssize_t written = ::write(fd, out.constData(), static_cast<size_t>(out.size()));
    bool ok = written == out.size();
    if (!ok && written > 0 && before >= 0) {
        // A full disk took part of the lines: take the part back, the lines stay waiting.
        ok = false;
        // The partial line is still there, so the next call has to check the end of the file
        // again.
        if (::ftruncate(fd, before) != 0)
            checkedEnd_ = false;
    }
    if (ok)
        ok = ::fdatasync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    if (ok)
        checkedEnd_ = true;
    return ok;
}

void AuditTrail::rotateIfLarge() {
    const QFileInfo info(path());
    // Checked before the append, so a file may pass the limit by one batch. With the default,
    // 4194304 bytes stay and 4194305 are rotated.
    if (!info.exists() || info.size() <= rotateAbove_)
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // The stamp counts whole seconds; further rotations within the same second get the suffixes -1
    // to -99.
    for (int n = 0; n < 100; ++n) {
        const QString rotated = logsDir_ + QStringLiteral("/Audit-") + stamp +
                                (n ? QStringLiteral("-%1").arg(n) : QString()) +
                                QStringLiteral(".log");
        // QFile::rename never replaces a file: an earlier rotated trail is never lost.
        if (QFile::rename(path(), rotated)) {
            // The next append meets a different file, whose end has not been checked.
            checkedEnd_ = false;
            return;
        }
        // The rename failed though the name is free, so another suffix would not help; the lines
        // go on into the present file.
        if (!QFileInfo::exists(rotated))
            return;
    }
}

// Called with mutex_ held. The datagram is sent once, and its result changes neither the queue nor
// writing_.
void AuditTrail::sendToSyslog(const AuditEvent& event, const QString& timestamp) {
    if (syslogSocket_ < 0)
        return;
    const QByteArray message =
        SyslogMessage(event, timestamp, hostName_, user_, QCoreApplication::applicationPid());
    ::sendto(syslogSocket_, message.constData(), static_cast<size_t>(message.size()), 0,
             reinterpret_cast<const sockaddr*>(syslogAddress_.constData()),
             static_cast<socklen_t>(syslogAddress_.size()));
}

} // namespace torvelle
