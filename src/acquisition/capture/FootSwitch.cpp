/*
 * Polls a serial port's clear-to-send pin and turns a change of its level into the triggered
 * signal. The timer calls poll, which first makes sure the line is open, then reads the pin and
 * compares it with the last level seen. The rule then drops changes that follow an accepted one
 * too closely.
 */
#include "acquisition/capture/FootSwitch.h"

#include <QSerialPort>

namespace torvelle {

QtSerialLine::QtSerialLine(QString portName) : port_(std::make_unique<QSerialPort>()) {
    port_->setPortName(portName);
}

QtSerialLine::~QtSerialLine() = default;

bool QtSerialLine::open() {
    if (port_->isOpen())
        return true;
    port_->setBaudRate(QSerialPort::Baud9600);
    port_->setParity(QSerialPort::NoParity);
    port_->setDataBits(QSerialPort::Data8);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    return port_->open(QIODevice::ReadOnly);
}

bool QtSerialLine::isOpen() const {
    return port_->isOpen();
}

bool QtSerialLine::clearToSend() {
    // The pins are read first because this call is what sets the error tested below.
    const QSerialPort::PinoutSignals pins = port_->pinoutSignals();
    // A port that went away (a USB adapter pulled) reports an error; close it so that it is
    // opened again when it comes back.
    if (port_->error() == QSerialPort::ResourceError) {
        port_->close();
        port_->clearError();
        return false;
    }
    return pins.testFlag(QSerialPort::ClearToSendSignal);
}

bool TriggerRule::accept(qint64 nowMs) {
    // After a trigger at 5000, one at 6000 is refused and one at 6001 accepted. A refused call
    // leaves the stored time alone.
    if (lastAcceptedMs_ && nowMs - *lastAcceptedMs_ <= 1000)
        return false;
    lastAcceptedMs_ = nowMs;
    return true;
}

FootSwitch::FootSwitch(std::unique_ptr<SerialLine> line, std::function<qint64()> clockMs,
                       QObject* parent)
    : QObject(parent), line_(std::move(line)), clockMs_(std::move(clockMs)) {
    elapsed_.start();
    if (!clockMs_)
        clockMs_ = [this] { return elapsed_.elapsed(); };
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &FootSwitch::poll);
}

void FootSwitch::start() {
    ensureOpen(clockMs_());
    timer_.start();
}

void FootSwitch::stop() {
    timer_.stop();
}

bool FootSwitch::ensureOpen(qint64 now) {
    if (line_->isOpen())
        return true;
    if (lastOpenAttemptMs_ && now - *lastOpenAttemptMs_ < kReopenMs)
        return false;
    lastOpenAttemptMs_ = now;
    // The first reading after a reopen only sets the level to compare with; it cannot trigger.
    lastCts_.reset();
    // Errors of the port are of no concern to the operator; the next attempt comes later.
    return line_->open();
}

void FootSwitch::poll() {
    const qint64 now = clockMs_();
    if (!ensureOpen(now))
        return;
    const bool cts = line_->clearToSend();
    // clearToSend may have closed the port, and its false is then no reading.
    if (!line_->isOpen())
        return;
    const bool changed = lastCts_ && *lastCts_ != cts;
    lastCts_ = cts;
    if (changed && rule_.accept(now))
        emit triggered();
}

} // namespace torvelle
