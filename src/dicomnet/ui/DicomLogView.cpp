// Appends each line of the network log as it arrives; the log may write from any thread.
#include "dicomnet/ui/DicomLogView.h"

#include "dicomnet/net/NetworkLog.h"

#include <QFontDatabase>

namespace torvelle {

DicomLogView::DicomLogView(NetworkLog& log, int maxLines, bool withRecentLines, QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(maxLines);
    // Dumps line up in columns only in a fixed-width font.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (withRecentLines)
        for (const QString& line : log.recentLines())
            appendLine(line);
    // Queued when the line comes from a worker thread: the control is touched on its own.
    connect(&log, &NetworkLog::lineLogged, this, &DicomLogView::appendLine);
}

void DicomLogView::appendLine(const QString& line) {
    appendPlainText(line);
}

QString DicomLogView::logText() const {
    QString text = toPlainText();
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

int DicomLogView::lineCount() const {
    return document()->isEmpty() ? 0 : blockCount();
}

} // namespace torvelle
