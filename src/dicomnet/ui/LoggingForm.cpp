// The DICOM log window: a log view, Save Log and Close.
#include "dicomnet/ui/LoggingForm.h"

#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/ui/DicomLogView.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvelle {

namespace {
// The view's own limit; the service technician saves the log long before it is reached.
constexpr int kLogLines = 10000;
} // namespace

LoggingForm::ShowError LoggingForm::MessageBoxError() {
    return [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
}

LoggingForm::LoggingForm(NetworkLog& log, QString dicomLogsDir, ShowError showError,
                         QWidget* parent)
    : QWidget(parent), dicomLogsDir_(std::move(dicomLogsDir)), showError_(std::move(showError)) {
    setObjectName(QStringLiteral("fLogging"));
    setAttribute(Qt::WA_DeleteOnClose);
    // In front of every other window while the operator works in the main window, without
    // taking the focus from it when it appears.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Dicom Log"));
    if (parent)
        setWindowIcon(parent->windowIcon());

    dcmLog_ = new DicomLogView(log, kLogLines, true, this);
    dcmLog_->setObjectName(QStringLiteral("DcmLog"));
    // Built-in English captions; the opener puts the interface language's on them.
    cmdSaveLog_ = new QPushButton(QStringLiteral("Save Log"), this);
    cmdSaveLog_->setObjectName(QStringLiteral("cmdSaveLog"));
    cmdClose_ = new QPushButton(QStringLiteral("Close"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    cmdClose_->setDefault(true);
    connect(cmdSaveLog_, &QPushButton::clicked, this, &LoggingForm::cmdSaveLog_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSaveLog_);
    buttons->addWidget(cmdClose_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(dcmLog_, 1);
    column->addLayout(buttons);
    resize(720, 420);
}

void LoggingForm::cmdSaveLog_Click() {
    const SavedDicomLog saved = SaveDicomLog(dicomLogsDir_, dcmLog_->logText(), now());
    if (!saved.ok()) {
        if (showError_)
            showError_(this, QStringLiteral("Save Dicomlog"), saved.error);
        return;
    }
    dcmLog_->clear();
}

} // namespace torvelle
