// The audit trail: one line for every event that touches patient data, in Logs/Audit.log and,
// where the clinic collects them, as syslog messages to its audit host.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

namespace torvelle {

struct AuditEvent {
    // What happened, one word in English (the syslog MSGID): ImageStored, ImagesSent, ...
    QString action;
    // success, or failure with the reason; a partial outcome says how much ("3/4").
    QString outcome = QStringLiteral("success");
    QString patientId;
    QStringList instanceUids;
    // Where to or by what: the node, the folder, the rule.
    QString detail;
};

// Where the events go as RFC 5424 messages over UDP (RFC 5426): the common form of clinical
// audit records.
struct AuditSyslogTarget {
    bool enabled = false;
    QString host;
    quint16 port = 514;
};

class AuditTrail : public QObject {
    Q_OBJECT
public:
    // An empty logsDir writes nothing: for parts built without a program folder. A file larger
    // than rotateAbove bytes is renamed with a time stamp before the next line; rotated files are
    // never removed.
    explicit AuditTrail(QString logsDir, qint64 rotateAbove = 4 * 1024 * 1024);
    ~AuditTrail() override;

    // Resolves the host once; false (and no syslog) when it cannot be resolved.
    bool setSyslog(const AuditSyslogTarget& target, QString* error = nullptr);

    // Safe from any thread. A line that cannot be written (a full disk) waits in memory and goes
    // out, in order, with the next line or the next retry.
    void Record(const AuditEvent& event);
    // Writes the lines still waiting; true when none is left.
    bool Flush();

    bool writing() const;
    int waitingLines() const;
    QString path() const;

    // The line written for event at time stamp (for the syslog and the tests).
    static QString FileLine(const AuditEvent& event, const QString& timestamp, const QString& user);
    static QByteArray SyslogMessage(const AuditEvent& event, const QString& timestamp,
                                    const QString& host, const QString& user, qint64 pid);

signals:
    // Emitted (from the recording thread) when writing stops, and again when it goes on.
    void writingChanged(bool writing);

private:
    bool writeWaiting(); // under mutex_
    bool appendBytes(const QByteArray& bytes);
    void rotateIfLarge();
    void sendToSyslog(const AuditEvent& event, const QString& timestamp);

    QString logsDir_;
    qint64 rotateAbove_;
    QString user_;
    QString hostName_;
    mutable QMutex mutex_;
    QStringList waiting_;
    qint64 droppedLines_ = 0;
    bool writing_ = true;
    bool checkedEnd_ = false;
    int syslogSocket_ = -1;
    QByteArray syslogAddress_; // a sockaddr_storage's bytes
};

// The images the trail (Audit.log and its rotated files in logsDir) records as archived: the
// UIDs of its successful ImagesArchived events. What a database made anew from the stored files
// cannot learn from the files themselves.
QStringList ArchivedInstancesInTrail(const QString& logsDir);

// The name of the local user the workstation runs as.
QString LocalUserName();

} // namespace torvelle
