// The small window that lets the operator stop a job the workstation waits for.
#pragma once

#include "core/JobRunner.h"

#include <QPointer>
#include <QString>
#include <memory>

class QDialog;
class QLabel;
class QWidget;

namespace torvelle {

// A modal window with a line of text, a running bar and Cancel, shown once the awaited job has
// taken longer than a moment (a quick job shows nothing). Cancel, Escape and the window's close
// button cancel the job; the window then says that it is stopping until the job has returned.
class CancelPrompt : public CancelOffer {
public:
    // text: what is being done ("Sending to ARCHIVE ..."); stopping: shown after Cancel.
    CancelPrompt(QWidget* parent, QString title, QString text, QString cancelText, QString stopping,
                 int delayMs = 400);
    ~CancelPrompt() override;

    void offer(JobHandle job) override;
    void withdraw() override;
    bool takesInput() const override;

    // A new line of text while the job runs (how far it has come).
    void setText(const QString& text);
    // The window while offered, for tests; null otherwise.
    QDialog* window() const { return dialog_.get(); }

private:
    void cancel();

    QPointer<QWidget> parent_;
    QString title_;
    QString text_;
    QString cancelText_;
    QString stopping_;
    int delayMs_;
    std::unique_ptr<QDialog> dialog_;
    QLabel* label_ = nullptr;
    JobHandle job_;
};

} // namespace torvelle
