// A disk that fills up during the e-mail export: every failure is logged, the progress ends,
// and no mail folder is declared complete that lacks what the operator asked for.
#include "ExportFixture.h"
#include "export/ZipArchive.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

QStringList RunProbe(ExportFixture& f, qint64 largestFile, const QStringList& files) {
    QProcess probe;
    probe.start(QStringLiteral(TORVELLE_FULL_DISK_PROBE),
                QStringList{f.paths.root(), QString::number(largestFile)} + files);
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(FullDisk, WhenNoPictureFitsNothingIsReadyAndTheProgressStillEnds) {
    ExportFixture f;
    const QStringList files = {f.storedImage(2, 640, 480), f.storedImage(2, 640, 480),
                               f.storedImage(1, 400, 300)};
    const QStringList report = RunProbe(f, 4096, files);
    EXPECT_EQ(report, (QStringList{"progress 3/3", QString("zip %1").arg(kZipNothingToPack),
                                   "texts 0", "pictures 0", "ready 0"}));
    EXPECT_EQ(f.errorsAt("ExportForm ExportJPEG").size(), 3);
    // A write that did not fit leaves nothing half written behind.
    EXPECT_TRUE(EntriesOf(f.paths.exportDir() + "/20090108143005").isEmpty());
}

TEST(FullDisk, WhenThePicturesFitButTheArchiveDoesNotThePicturesStayAndNothingIsReady) {
    ExportFixture f;
    const QStringList files = {f.storedImage(2, 320, 240), f.storedImage(2, 320, 240),
                               f.storedImage(2, 320, 240)};
    // A limit between one picture and three.
    const QStringList sized = RunProbe(f, 1 << 30, files);
    ASSERT_EQ(sized.value(4), "ready 1");
    const QString folder = f.paths.exportDir() + "/20090108143005";
    const qint64 archiveSize = QFileInfo(folder + "/images.zip").size();
    QDir(folder).removeRecursively();

    const QStringList report = RunProbe(f, archiveSize / 2, files);
    EXPECT_EQ(report, (QStringList{"progress 3/3", QString("zip %1").arg(kZipFailed), "texts 0",
                                   "pictures 3", "ready 0"}));
    EXPECT_EQ(f.errorsAt("ExportForm CreateZIP").size(), 1);
    const QStringList left = EntriesOf(folder);
    EXPECT_EQ(left.size(), 3) << qPrintable(left.join(' '));
    for (const QString& name : left) {
        EXPECT_TRUE(name.endsWith(".jpg")) << qPrintable(name);
        EXPECT_EQ(JpegSize(folder + "/" + name), QSize(320, 240));
    }
}
