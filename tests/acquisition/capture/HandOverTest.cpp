// What the capture hands to the watched folder is never taken by the import half written.
#include "acquisition/HotFolder.h"
#include "core/AtomicFile.h"
#include "support/QtPrint.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;

TEST(HandOver, TheImportNeverTakesAFileBeingWritten) {
    QTemporaryDir dir;
    for (const char* name : {"quarnel.jpg", "Miller^Rex0.mpg", "x.JPG", "scan.dcm"}) {
        const QString temp = TemporaryPathFor(dir.path(), name);
        EXPECT_EQ(KindOfDrop(QFileInfo(temp).fileName()), DropKind::Other) << temp.toStdString();
        EXPECT_NE(temp, TemporaryPathFor(dir.path(), name)); // each call its own
    }
}
