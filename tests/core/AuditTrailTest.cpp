/*
 * Records events into trails in temporary folders and reads the files back to check the line
 * format, rotation, a full disk, killed writers and the copy sent to syslog; two further tests
 * check file modes. Small helpers turn a trail into lists of tab-separated fields, and a shared
 * event supplies awkward text. The kill test runs a worker process again and again on one folder,
 * then opens the same folder itself. Each test has a folder of its own, so no trail carries over
 * to the next.
 */
#include "core/AuditTrail.h"

#include "core/FileModes.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using torvelle::AuditEvent;
using torvelle::AuditTrail;

namespace {

// A file that cannot be opened reads as empty, so a missing trail shows up as a wrong line count
// in the caller, not as an error here.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The piece after the last newline is empty and is skipped. Empty fields between two tabs are
// kept, so a field's index stays the same whatever the event left out.
QList<QStringList> Lines(const QString& path) {
    QList<QStringList> lines;
    for (const QByteArray& line : ReadAll(path).split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line).split(QLatin1Char('\t'));
    return lines;
}

// The detail holds a tab and a newline, the two characters that separate fields and lines. Written
// as they are, they would turn one event into two broken lines; the tests expect a space for each.
const AuditEvent kSent{.action = QStringLiteral("ImagesSent"),
                       .outcome = QStringLiteral("2/3"),
                       .patientId = QStringLiteral("P0815"),
                       .instanceUids = {QStringLiteral("2.25.1"), QStringLiteral("2.25.2")},
                       .detail = QStringLiteral("ARCHIVE1 at\t127.0.0.1:104\nnode 1")};

} // namespace

TEST(AuditTrail, OneLinePerEventWithTimeUserActionOutcomePatientUidsAndDetail) {
    QTemporaryDir tmp;
    // The folder "Logs" does not exist yet, so the trail has to create it.
    AuditTrail audit(tmp.filePath("Logs"));
    audit.Record(kSent);
    audit.Record({.action = QStringLiteral("ImageDeleted"), .patientId = QStringLiteral("P1")});
    const QList<QStringList> lines = Lines(audit.path());
    ASSERT_EQ(lines.size(), 2);
    const QStringList& first = lines.at(0);
    ASSERT_EQ(first.size(), 7) << first.join('|').toStdString();
    EXPECT_TRUE(QDateTime::fromString(first.at(0), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(first.at(1), torvelle::LocalUserName());
    EXPECT_EQ(first.mid(2), (QStringList{"ImagesSent", "2/3", "P0815", "2.25.1 2.25.2",
                                         "ARCHIVE1 at 127.0.0.1:104 node 1"}));
    // The second event sets no outcome, and field 3 then reads "success".
    EXPECT_EQ(lines.at(1).at(3), "success");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(audit.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AuditTrail, ALargeTrailIsRotatedAndNoRotatedTrailIsEverReplaced) {
    QTemporaryDir tmp;
    // One line of this event takes some 90 bytes plus the user name, so a limit of 200 bytes
    // forces several rotations within twelve events.
    AuditTrail audit(tmp.path(), 200);
    for (int i = 0; i < 12; ++i)
        audit.Record(kSent);
    const QStringList rotated = QDir(tmp.path()).entryList({"Audit-*.log"}, QDir::Files);
    EXPECT_GE(rotated.size(), 3);
    qsizetype total = Lines(audit.path()).size();
    for (const QString& name : rotated)
        total += Lines(tmp.filePath(name)).size();
    // The rotations follow each other within moments. If two of them chose the same file name, the
    // later would replace the earlier and the sum would fall below 12.
    EXPECT_EQ(total, 12);
}

TEST(AuditTrail, LinesThatFindTheDiskFullWaitAndAreWrittenInOrderWhenSpaceReturns) {
    QTemporaryDir tmp;
    AuditTrail audit(tmp.path());
    audit.Record({.action = QStringLiteral("First")});
    // /dev/full takes the file open and fails every write with "no space left on device".
    const QString aside = tmp.filePath("kept.log");
    // The first line is moved aside and a link takes its place. This relies on the trail looking
    // up its path again for the next record instead of writing on to the renamed file.
    ASSERT_TRUE(QFile::rename(audit.path(), aside));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), audit.path()));
    QSignalSpy changes(&audit, &AuditTrail::writingChanged);
    audit.Record({.action = QStringLiteral("Second")});
    audit.Record({.action = QStringLiteral("Third")});
    EXPECT_FALSE(audit.writing());
    EXPECT_EQ(audit.waitingLines(), 2);
    // Two records failed but the signal came once: it reports the change of state, not each
    // failure.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_FALSE(changes.at(0).at(0).toBool());

    // This removes the link, not the device behind it. The file with "First" must be back before
    // the next record, or the order checked below could not hold.
    ASSERT_TRUE(QFile::remove(audit.path()));
    ASSERT_TRUE(QFile::rename(aside, audit.path()));
    // No event loop runs between these steps, so this call itself has to bring out the two waiting
    // lines, and before its own.
    audit.Record({.action = QStringLiteral("Fourth")});
    EXPECT_TRUE(audit.writing());
    EXPECT_EQ(audit.waitingLines(), 0);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(1).at(0).toBool());
    QStringList actions;
    for (const QStringList& line : Lines(audit.path()))
        actions << line.value(2);
    EXPECT_EQ(actions, (QStringList{"First", "Second", "Third", "Fourth"}));
}

// Counts the rotated files too, so the sum keeps growing when a worker's trail is rotated during
// the wait.
qint64 TrailBytes(const QString& dir) {
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(dir).entryInfoList({"Audit*.log"}, QDir::Files))
        bytes += file.size();
    return bytes;
}

TEST(AuditTrail, AKilledWriterLeavesNoHalfLine) {
    QTemporaryDir tmp;
    for (int round = 0; round < 20; ++round) {
        // The folder is shared by all rounds, so growth is measured from what the earlier workers
        // left.
        const qint64 before = TrailBytes(tmp.path());
        QProcess worker;
        worker.start(QStringLiteral(TORVELLE_AUDIT_KILL_WORKER), {tmp.path()});
        ASSERT_TRUE(worker.waitForStarted(10000));
        ASSERT_TRUE(worker.waitForReadyRead(10000));
        // The kill comes after a different amount of growth in each of five successive rounds,
        // from 4096 to 20480 bytes; round 7 waits for 4096 * 3 = 12288. That varies the place in
        // the file where the writer dies.
        ASSERT_TRUE(torvelle::test::WaitFor(
            [&] { return TrailBytes(tmp.path()) > before + 4096 * (round % 5 + 1); }, 10000));
        ::kill(static_cast<pid_t>(worker.processId()), SIGKILL);
        // The dead worker must be gone before the next one starts, so that the folder has one
        // writer at a time.
        ASSERT_TRUE(worker.waitForFinished(10000));
    }
    // The next run finds what the last one left and starts on a line of its own.
    AuditTrail audit(tmp.path(), 64 * 1024);
    audit.Record({.action = QStringLiteral("Started")});
    QStringList files = QDir(tmp.path()).entryList({"Audit*.log"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    int lines = 0;
    for (const QString& name : files) {
        const QByteArray bytes = ReadAll(tmp.filePath(name));
        EXPECT_TRUE(bytes.endsWith('\n')) << name.toStdString();
        for (const QByteArray& line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            ++lines;
            // Seven fields mean six tabs, so a line cut short or two lines run together would give
            // another count.
            EXPECT_EQ(line.count('\t'), 6) << name.toStdString() << ": " << line.left(80).data();
        }
    }
    // Guards against a pass by default: with empty files the loop above would check nothing.
    EXPECT_GT(lines, 20);
}

TEST(AuditTrail, SyslogReceivesEachEventAsAnRfc5424Message) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one; getsockname then tells which,
    // and the trail is pointed at it.
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);

    QTemporaryDir tmp;
    AuditTrail audit(tmp.path());
    QString error;
    ASSERT_TRUE(audit.setSyslog(
        {.enabled = true, .host = QStringLiteral("127.0.0.1"), .port = ntohs(address.sin_port)},
        &error))
        << error.toStdString();
    AuditEvent event = kSent;
    // Quote, closing bracket and backslash are the three characters that RFC 5424 wants escaped
    // inside a parameter value.
    event.patientId = QStringLiteral("P\"08]15\\");
    event.detail = QStringLiteral("Jäger^Bärli");
    audit.Record(event);

    pollfd ready{receiver, POLLIN, 0};
    // A datagram that never comes fails the test after five seconds; recv alone would block for
    // good.
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    char buffer[4096];
    const ssize_t got = ::recv(receiver, buffer, sizeof buffer, 0);
    ::close(receiver);
    ASSERT_GT(got, 0);
    const QByteArray message(buffer, static_cast<int>(got));
    // <PRI>VERSION TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [SD] BOM MSG
    const QList<QByteArray> parts = message.split(' ');
    ASSERT_GE(parts.size(), 7);
    // The priority is facility * 8 + severity: 13 * 8 + 5 = 109, log audit at level notice. The 1
    // is the protocol version.
    EXPECT_EQ(parts.at(0), "<109>1");
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromLatin1(parts.at(1)), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(parts.at(3), "torvelle");
    EXPECT_EQ(parts.at(4), QByteArray::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(parts.at(5), "ImagesSent");
    EXPECT_TRUE(message.contains(R"(patientId="P\"08\]15\\")")) << message.data();
    EXPECT_TRUE(message.contains(R"(uids="2.25.1 2.25.2")"));
    EXPECT_TRUE(message.endsWith("\xEF\xBB\xBF" + QStringLiteral("Jäger^Bärli").toUtf8()));
}

TEST(AuditTrail, AnUnknownSyslogHostIsRefusedWithTheReason) {
    QTemporaryDir tmp;
    AuditTrail audit(tmp.path());
    QString error;
    // The top-level domain "invalid" is reserved and never resolves.
    EXPECT_FALSE(audit.setSyslog(
        {.enabled = true, .host = QStringLiteral("no-such-host.invalid"), .port = 514}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FileModes, NewFilesAndFoldersAreTheOwnersOnlyWhateverTheUmaskWas) {
    // With a mask of zero nothing is held back, so the modes found below can only come from the
    // call that follows. The mask belongs to the whole process, hence it is put back at the end.
    const mode_t before = ::umask(0);
    torvelle::RestrictNewFilesToOwner();
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("dcmImg"));
    QFile file(tmp.filePath("dcmImg/image.dcm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(tmp.filePath("dcmImg")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(file.fileName()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::umask(before);
}

TEST(FileModes, RestrictingTakesOnlyTheGroupsAndOthersRights) {
    QTemporaryDir tmp;
    // 0755 becomes 0700, while 0400 stays 0400: the owner gains no right that was not there.
    const struct {
        mode_t mode;
        mode_t expected;
    } cases[] = {{0644, 0600}, {0755, 0700}, {0400, 0400}, {0777, 0700}, {0600, 0600}};
    for (const auto& c : cases) {
        const QString path = tmp.filePath(QString::number(c.mode, 8));
        QFile(path).open(QIODevice::WriteOnly);
        // Unlike creating a file, chmod ignores the umask, so each case starts from exactly its
        // mode.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        EXPECT_TRUE(torvelle::RestrictToOwner(path));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.expected) << std::oct << c.mode;
    }
    QString error;
    EXPECT_FALSE(torvelle::RestrictToOwner(tmp.filePath("missing"), &error));
    EXPECT_FALSE(error.isEmpty());
}
