// The main of every test program: the libraries set up as the workstation sets them up, the one
// application object of the program (on the offscreen platform unless another is chosen), and
// the tests.
#include "app/LibrarySetUp.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    torvelle::SetUpLibraries();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
