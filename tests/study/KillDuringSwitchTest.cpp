/*
 * Starts a separate worker process on a temporary program folder holding three stored images,
 * kills it partway and reads back what it left on disk. The same folder serves all twelve rounds,
 * so each round begins with the leftovers of the kill before it. After the last round the test
 * takes the worker's place with a controller of its own and loads the three images through the
 * strip.
 */
#include "StoredImages.h"
#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "dicomnet/DicomFiles.h"
#include "study/StudyController.h"
#include "support/QtPrint.h"
#include "viewer/ViewerContext.h"

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace torvelle;

namespace {

// A file that merely parses does not count: its first frame must decode too, so a header without
// usable pixels is incomplete.
bool CompleteImage(const QString& path) {
    DicomError error;
    std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
    return image && image->decodeFrame(0).has_value();
}

} // namespace

// The worker is killed at random moments of its thumbnail switches; afterwards every image is
// complete in the store or in the staging folder, and a press brings each one back.
TEST(KillDuringSwitch, NoImageIsLostWhereverTheProcessIsKilled) {
    QTemporaryDir dir;
    const AppPaths paths(dir.path());
    QDir().mkpath(paths.exportDir());
    QStringList stored;
    for (int i = 0; i < 3; ++i) {
        test::StoredImageOptions options;
        options.kind = test::StoredImageOptions::Kind::Grey16;
        options.width = 512;
        options.height = 640;
        stored << test::WriteStoredImage(paths.dcmImg(), options);
        ASSERT_FALSE(stored.back().isEmpty());
    }
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> delayMs(0, 250);
    for (int round = 0; round < 12; ++round) {
        QProcess worker;
        worker.start(QStringLiteral(TORVELLE_SWITCH_WORKER), QStringList{paths.root()} + stored);
        ASSERT_TRUE(worker.waitForStarted(10000));
        // The delay runs from the worker's first output, so a slow process start does not use it
        // up.
        ASSERT_TRUE(worker.waitForReadyRead(30000)) << "round " << round;
        // The kill lands at a random point of the switching loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        worker.kill();
        ASSERT_TRUE(worker.waitForFinished(10000));
        for (const QString& path : stored) {
            const QString staged = QDir(paths.exportDir()).filePath(QFileInfo(path).fileName());
            // The stored file decides when it exists: a broken one fails the check even if a good
            // staged copy lies beside it.
            const bool inStore = QFileInfo::exists(path);
            EXPECT_TRUE(inStore ? CompleteImage(path) : CompleteImage(staged))
                << "round " << round << ": " << path.toStdString();
            const QString thumbnail =
                QDir(paths.dcmImg()).filePath(QFileInfo(path).completeBaseName() + ".jpg");
            // A missing thumbnail is accepted, an unreadable one is not.
            if (QFileInfo::exists(thumbnail)) {
                EXPECT_FALSE(QImageReader(thumbnail).read().isNull()) << thumbnail.toStdString();
            }
        }
    }
    // The next start: a press on each thumbnail shows its image.
    Log log(paths.logs());
    // Starts empty, as after a real restart: the controller has just the files to tell it about an
    // unfinished replacement.
    PendingPaths pending;
    Viewer main;
    Viewer magnifier;
    ViewerContext viewer(main, magnifier, log);
    StudyStrip strip;
    JobRunner runner;
    StudyController study(strip, viewer, paths, pending, log, runner);
    for (const QString& path : stored)
        study.CreateThumbnailImage(path);
    for (int slot = 1; slot <= 3; ++slot) {
        study.ImgPrev_MouseDown(slot, Qt::LeftButton);
        ASSERT_EQ(main.count(), 1) << slot;
        EXPECT_FALSE(main.currentImage()->pixels().empty()) << slot;
    }
}
