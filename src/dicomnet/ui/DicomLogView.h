// The toolkit's network log as a read-only text control: the DICOM log window, the worklist's
// "DICOM" tab and the print dialog show it.
#pragma once

#include <QPlainTextEdit>

namespace torvelle {

class NetworkLog;

class DicomLogView : public QPlainTextEdit {
    Q_OBJECT
public:
    // maxLines: the oldest lines go beyond it. withRecentLines: start with what the log kept
    // from before the view existed.
    DicomLogView(NetworkLog& log, int maxLines, bool withRecentLines, QWidget* parent = nullptr);

    // The whole text, lines separated by CR LF.
    QString logText() const;
    int lineCount() const;
    void appendLine(const QString& line);
};

} // namespace torvelle
