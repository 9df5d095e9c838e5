// The main of the DICOM layer's tests: the libraries set up once, as main() does, and a GUI
// application for the fonts of the thumbnails that name an object's kind.
#include "dicomnet/DicomLibraries.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    torvelle::SetUpDicomLibraries();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
