// An oflog appender on DCMTK's network logger that hands each line to the windows, the copy of
// the log into a file, and the saved log files.
#include "dicomnet/net/NetworkLog.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/spi/logevent.h>

namespace torvelle {

namespace log4 = dcmtk::log4cplus;

namespace {

// Each event logged on this logger is stamped, split into lines and passed under a lock to the
// NetworkLog, which keeps a bounded backlog and emits a signal per line; the file copy is one
// listener of that signal. An Attachment shared between log and appender carries the lock and the
// pointer back to the log, so that destruction can cut the link while other threads still log.
// Saving a log is separate and works on text the caller supplies.
const char* const kNetworkLoggerName = "dcmtk.dcmnet";

// Tested from the highest threshold down, so a level between two named ones takes the letter of
// the lower: 25000, between INFO (20000) and WARN (30000), gives "I".
QChar LevelLetter(log4::LogLevel level) {
    if (level >= log4::FATAL_LOG_LEVEL)
        return QLatin1Char('F');
    if (level >= log4::ERROR_LOG_LEVEL)
        return QLatin1Char('E');
    if (level >= log4::WARN_LOG_LEVEL)
        return QLatin1Char('W');
    if (level >= log4::INFO_LOG_LEVEL)
        return QLatin1Char('I');
    if (level >= log4::DEBUG_LOG_LEVEL)
        return QLatin1Char('D');
    return QLatin1Char('T');
}

} // namespace

// What the appender reaches: the log while it exists. The appender belongs to the toolkit's
// logger and may run on a worker thread while the log goes away.
struct NetworkLog::Attachment {
    // Guards owner, and is held for the whole delivery of a message, not just while the pointer is
    // read.
    QMutex mutex;
    NetworkLog* owner = nullptr;
    log4::SharedAppenderPtr appender;
    // The logger is process-wide, so its level and additivity are kept here for the destructor to
    // put back.
    log4::LogLevel previousLevel = log4::NOT_SET_LOG_LEVEL;
    bool previousAdditivity = true;
};

namespace {

class ForwardingAppender : public log4::Appender {
public:
    explicit ForwardingAppender(std::weak_ptr<NetworkLog::Attachment> attachment)
        : attachment_(std::move(attachment)) {}
    // log4cplus needs this call in the most derived destructor, because it calls the virtual
    // close().
    ~ForwardingAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4::spi::InternalLoggingEvent& event) override;

private:
    // Weak because Attachment holds the appender: two strong references would keep each other
    // alive.
    std::weak_ptr<NetworkLog::Attachment> attachment_;
};

} // namespace

// Defined here, where Attachment is complete.
void ForwardingAppender::append(const log4::spi::InternalLoggingEvent& event) {
    const std::shared_ptr<NetworkLog::Attachment> attachment = attachment_.lock();
    if (!attachment)
        return;
    const QString prefix = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) +
                           LevelLetter(event.getLogLevel()) + QStringLiteral(": ");
    const QString message = QString::fromLocal8Bit(event.getMessage().c_str());
    // Held until the last line is delivered, so a directly connected slot must neither log to this
    // logger nor destroy the log.
    QMutexLocker lock(&attachment->mutex);
    if (!attachment->owner)
        return;
    // A dump comes as one message of many lines; the windows count and show lines.
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        QString text = line;
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        attachment->owner->deliver(prefix + text);
    }
}

NetworkLog::NetworkLog(int backlog, QObject* parent)
    : QObject(parent), attachment_(std::make_shared<Attachment>()), backlog_(backlog) {
    attachment_->owner = this;
    log4::Logger logger = log4::Logger::getInstance(kNetworkLoggerName);
    // Must be read before setDetail() below changes the level.
    attachment_->previousLevel = logger.getLogLevel();
    attachment_->previousAdditivity = logger.getAdditivity();
    attachment_->appender = log4::SharedAppenderPtr(new ForwardingAppender(attachment_));
    logger.addAppender(attachment_->appender);
    // The lines go to the windows, not on to the console through the root logger.
    logger.setAdditivity(false);
    setDetail(Detail::Normal);
}

NetworkLog::~NetworkLog() {
    {
        // Waits for a delivery in progress; a later append finds no owner and returns.
        QMutexLocker lock(&attachment_->mutex);
        attachment_->owner = nullptr;
    }
    log4::Logger logger = log4::Logger::getInstance(kNetworkLoggerName);
    logger.removeAppender(attachment_->appender);
    logger.setLogLevel(attachment_->previousLevel);
    logger.setAdditivity(attachment_->previousAdditivity);
}

void NetworkLog::setDetail(Detail detail) {
    detail_ = detail;
    log4::Logger::getInstance(kNetworkLoggerName)
        .setLogLevel(detail == Detail::Full ? log4::DEBUG_LOG_LEVEL : log4::INFO_LOG_LEVEL);
}

QStringList NetworkLog::recentLines() const {
    QMutexLocker lock(&mutex_);
    return recent_;
}

void NetworkLog::deliver(const QString& line) {
    {
        QMutexLocker lock(&mutex_);
        recent_.append(line);
        // With a backlog of 1000, the 1001st line pushes out the oldest one.
        if (recent_.size() > backlog_)
            recent_.erase(recent_.begin(), recent_.begin() + (recent_.size() - backlog_));
    }
    // Emitted after mutex_ is released, so a directly connected slot can call recentLines().
    emit lineLogged(line);
}

NetworkLogFile::NetworkLogFile(NetworkLog& log, const QString& path, QObject* parent)
    : QObject(parent), file_(path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    file_.open(QIODevice::WriteOnly | QIODevice::Append);
    // Lines logged on another thread are queued to this object's thread, which keeps file_ on one
    // thread.
    connect(&log, &NetworkLog::lineLogged, this, &NetworkLogFile::append);
}

void NetworkLogFile::append(const QString& line) {
    if (!file_.isOpen())
        return;
    file_.write(line.toUtf8() + "\r\n");
    file_.flush();
}

// 5 March 2024, 14:07:09 gives "Log_20240503_140709.log".
QString DicomLogFileName(const QDateTime& when) {
    return QStringLiteral("Log_") + when.toString(QStringLiteral("yyyyddMM_HHmmss")) +
           QStringLiteral(".log");
}

SavedDicomLog SaveDicomLog(const QString& dicomLogsDir, const QString& text,
                           const QDateTime& when) {
    SavedDicomLog saved;
    saved.path = QDir(dicomLogsDir).filePath(DicomLogFileName(when));
    if (!QDir().mkpath(dicomLogsDir)) {
        saved.error = QStringLiteral("cannot create the folder %1").arg(dicomLogsDir);
        return saved;
    }
    // The outcome is judged by saved.error alone; path is set even on failure.
    WriteBytesAtomically(saved.path, text.toUtf8() + "\r\n", &saved.error);
    return saved;
}

} // namespace torvelle
