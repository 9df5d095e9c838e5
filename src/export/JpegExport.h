// The JPEG export: stored study images as JPEG pictures in a fresh, time-stamped folder.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace torvelle {

class Log;
class Viewer;

// The grey-scale window an image is shown with (a negative width shows it inverted).
struct ShownWindow {
    qint32 width = 0;
    qint32 level = 0;
};
// By the stored file of the image.
using ShownWindows = QHash<QString, ShownWindow>;

// The windows of the images the viewer shows now. A stored file keeps the window its image had
// when it was last saved, which is what the operator saw unless it is still on the screen.
// User-interface thread: reads the viewer's images.
ShownWindows ShownWindowsOf(const Viewer& viewer);

// The folder name of one export run: the local date and time as 14 digits YYYYMMDDhhmmss.
QString ExportStamp(const QDateTime& localTime);

// Called after every file with the number done so far and the number of files; once with 0
// before the first.
using ExportProgress = std::function<void(int value, int maximum)>;

struct JpegExportResult {
    QString folder;          // Export/<stamp>
    QStringList pictures;    // the JPEG files written, in list order, no name twice
    QStringList failedFiles; // the stored files that gave no picture
};

// Writes the first frame of each stored file (a movie's first picture) as a JPEG at quality 100
// named after its SOP instance UID, windowed as shown. Every failing step is logged with the
// location "ExportForm ExportJPEG" and the next file follows; the progress always reaches its
// end. Touches no widget: may run on a worker thread.
JpegExportResult ExportJPEG(const QStringList& exportFileList, const ShownWindows& shown,
                            const QString& exportDir, const QDateTime& now, Log& log,
                            const ExportProgress& progress = {});

} // namespace torvelle
