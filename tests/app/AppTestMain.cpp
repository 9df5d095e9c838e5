// The main of the window tests: GStreamer started once, as the program's main() does.
#include "acquisition/capture/GstVideoCapture.h"

#include <QtGlobal>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QString error;
    if (!torvelle::SetUpGStreamer(&error))
        qWarning("GStreamer does not start: %s", qPrintable(error));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
