// Switches between the thumbnails of a study for ever, changing each image before it leaves
// the viewer: the process the kill test ends at random moments.
#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "study/StudyController.h"
#include "viewer/ViewerContext.h"

#include <QGuiApplication>
#include <cstdio>

using namespace torvelle;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const AppPaths paths(args[1]);
    Log log(paths.logs());
    PendingPaths pending;
    Viewer main;
    Viewer magnifier;
    main.setSize({800, 600});
    ViewerContext viewer(main, magnifier, log);
    StudyStrip strip;
    JobRunner runner;
    StudyController study(strip, viewer, paths, pending, log, runner);
    for (int i = 2; i < args.size(); ++i)
        study.CreateThumbnailImage(args[i]);
    std::printf("ready\n");
    std::fflush(stdout);
    for (int round = 0;; ++round) {
        const int slot = 1 + round % strip.thumbnailCount();
        study.ImgPrev_MouseDown(slot, Qt::LeftButton);
        viewer.RotateLeft();
        viewer.InvertImage();
    }
}
