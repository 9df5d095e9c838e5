// The main of the capture tests: a widget application (windows, fonts for the synthetic
// scanner's texts) with GStreamer started once, as the program's main() does.
#include "acquisition/capture/GstVideoCapture.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QString error;
    if (!torvelle::SetUpGStreamer(&error))
        qWarning("GStreamer does not start: %s", qPrintable(error));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
