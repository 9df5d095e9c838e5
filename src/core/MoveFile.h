// The deferred replacement of a stored image file by its freshly saved copy.
#pragma once

#include <QString>

namespace torvelle {

class Log;

// PendingSource: a freshly written file in the staging folder; PendingTarget: the stored file
// it is to replace.
struct PendingPaths {
    QString source;
    QString target;
    void clear() {
        source.clear();
        target.clear();
    }
};

// Replaces target by source when source exists. The target is replaced in one rename, so at
// every moment either the old or the new complete file is in place. pending is emptied in any
// case. Failures are logged as "Global MoveFile". Returns true when the file was moved.
bool MoveFile(const QString& source, const QString& target, PendingPaths& pending, Log& log);

} // namespace torvelle
