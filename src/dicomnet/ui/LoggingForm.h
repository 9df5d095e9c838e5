// The DICOM log window "fLogging": the network traffic live, kept in front of the main window,
// saved to Dicomlogs for the service technician.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>

class QPushButton;

namespace torvelle {

class DicomLogView;
class NetworkLog;

class LoggingForm : public QWidget {
    Q_OBJECT
public:
    // How a failed save is shown: title "Save Dicomlog" and the error's description.
    using ShowError =
        std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    static ShowError MessageBoxError();

    // dicomLogsDir: <app>/Dicomlogs. The window deletes itself when it is closed. parent (the
    // main window) gives the icon and owns it; it is a window of its own beside it.
    LoggingForm(NetworkLog& log, QString dicomLogsDir, ShowError showError = MessageBoxError(),
                QWidget* parent = nullptr);

    DicomLogView* logView() const { return dcmLog_; }
    QPushButton* saveButton() const { return cmdSaveLog_; }
    QPushButton* closeButton() const { return cmdClose_; }

    // Save Log: writes the whole text into Dicomlogs/Log_<YYYYDDMM_hhmmss>.log and clears the
    // control; on failure the control keeps its lines.
    void cmdSaveLog_Click();
    // The clock of the file name, for tests.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

private:
    DicomLogView* dcmLog_ = nullptr;
    QPushButton* cmdSaveLog_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
    QString dicomLogsDir_;
    ShowError showError_;
};

} // namespace torvelle
