// Another process holding an SQLite database: the sqlite3 program inside an exclusive
// transaction, so that no other connection can read or write it until release().
#pragma once

#include <QProcess>
#include <QString>

namespace torvelle::test {

class DatabaseLock {
public:
    explicit DatabaseLock(const QString& database) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("sqlite3", {database});
        if (!process_.waitForStarted(10000))
            return;
        process_.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        // Held once the program says so, within a bounded wait.
        while (!output_.contains("locked") && process_.waitForReadyRead(10000))
            output_ += process_.readAll();
        held_ = output_.contains("locked");
    }
    ~DatabaseLock() { release(); }
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    bool held() const { return held_; }
    void release() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.write("ROLLBACK;\n.quit\n");
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        held_ = false;
    }

private:
    QProcess process_;
    QByteArray output_;
    bool held_ = false;
};

} // namespace torvelle::test
