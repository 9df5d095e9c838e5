// Turns SIGTERM and SIGINT into a Qt signal, so a system shutdown runs the orderly exit.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace torvelle {

class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    void received();

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace torvelle
