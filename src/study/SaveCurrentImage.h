// Saving the displayed image: its display state written into a staged copy of its file.
#pragma once

#include "dicomnet/Thumbnail.h"

#include <QString>
#include <functional>

namespace torvelle {

class AppPaths;
class JobRunner;
class Log;
class ViewerContext;
struct PendingPaths;

struct SaveContext {
    ViewerContext& viewer;
    const AppPaths& paths;
    PendingPaths& pending;
    Log& log;
    JobRunner& runner;
    std::function<QString()> imageComment; // the text of the image comment box
    ObjectKindNames objectKindNames;       // what a thumbnail calls objects without pixels
    // The image has been sent: when the save changes it, it gets a new SOP instance UID, since
    // an archive keeps the first copy of an instance and would drop the changed one.
    bool sent = false;
    QString uidRoot;     // the organisation root of new UIDs; empty: "2.25." UIDs
    QString renewedFrom; // set by the save: the UID the image had when it got a new one
};

// Writes the main viewer's current image into folder/<SOP instance UID>.dcm with its window,
// edge values, rotation, flip and comment, rewrites its thumbnail, empties the viewer and
// returns the staged path (a sent image that changed is written under its new UID first);
// PendingTarget becomes the stored file. The images of the other panels are saved too, each
// over its stored file at once. An image whose display state and comment are as its stored file
// has them is not written (for the current one: empty is returned and the viewer emptied). Empty
// when the viewer holds no image or a step failed (logged as "MainForm SaveCurrentImage"). The
// files are written from a copy of the image on the job runner, while the viewer still shows it.
QString SaveCurrentImage(SaveContext& context, const QString& folder);

// A SOP instance UID becomes a file name: digits and dots only, so that a hostile value in a
// received file cannot name a path outside the store.
bool IsSafeUid(const QString& uid);

} // namespace torvelle
