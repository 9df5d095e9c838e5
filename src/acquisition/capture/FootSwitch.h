// The foot switch on the serial line: each change of clear-to-send grabs, at most once a second.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QSerialPort;

namespace torvelle {

// The one line the foot switch drives.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    // The clear-to-send line; only meaningful while open.
    virtual bool clearToSend() = 0;
};

// A serial port at 9600 baud, no parity, 8 data bits, 1 stop bit, no handshaking.
class QtSerialLine : public SerialLine {
public:
    explicit QtSerialLine(QString portName);
    ~QtSerialLine() override;
    bool open() override;
    bool isOpen() const override;
    bool clearToSend() override;

private:
    std::unique_ptr<QSerialPort> port_;
};

// Accepts a trigger only when more than a second has passed since the last accepted one.
class TriggerRule {
public:
    bool accept(qint64 nowMs);

private:
    std::optional<qint64> lastAcceptedMs_;
};

class FootSwitch : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 20;
    // Opening a missing port is tried again at most this often, not on every poll.
    static constexpr int kReopenMs = 1000;

    // clockMs gives a monotonic time in milliseconds; the default is the time since creation.
    FootSwitch(std::unique_ptr<SerialLine> line, std::function<qint64()> clockMs = {},
               QObject* parent = nullptr);

    // Opens the line if it is closed and starts watching it.
    void start();
    void stop();
    // One look at the line; the timer calls it every kPollMs.
    void poll();
    bool lineOpen() const { return line_->isOpen(); }

signals:
    void triggered();

private:
    bool ensureOpen(qint64 now);

    std::unique_ptr<SerialLine> line_;
    std::function<qint64()> clockMs_;
    QElapsedTimer elapsed_;
    QTimer timer_;
    TriggerRule rule_;
    std::optional<bool> lastCts_;
    std::optional<qint64> lastOpenAttemptMs_;
};

} // namespace torvelle
