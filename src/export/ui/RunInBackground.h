// The one place where the export's long work leaves the user-interface thread.
#pragma once

#include "export/JpegExport.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

namespace torvelle {

// Runs work on the thread pool. Its progress reaches onProgress, and its result done, on owner's
// thread, and only while owner lives; the work itself must touch no widget. Intermediate
// progress values may be skipped, the last one never is.
template <typename Result>
void RunInBackground(QObject* owner, std::function<Result(const ExportProgress&)> work,
                     std::function<void(int value, int maximum)> onProgress,
                     std::function<void(Result)> done) {
    auto* watcher = new QFutureWatcher<Result>(owner);
    if (onProgress) {
        QObject::connect(watcher, &QFutureWatcherBase::progressRangeChanged, owner,
                         [watcher, onProgress](int, int maximum) {
                             onProgress(watcher->progressValue(), maximum);
                         });
        QObject::connect(
            watcher, &QFutureWatcherBase::progressValueChanged, owner,
            [watcher, onProgress](int value) { onProgress(value, watcher->progressMaximum()); });
    }
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done] {
        Result result = watcher->result();
        watcher->deleteLater();
        if (done)
            done(std::move(result));
    });
    watcher->setFuture(QtConcurrent::run([work = std::move(work)](QPromise<Result>& promise) {
        int knownMaximum = -1;
        const ExportProgress progress = [&promise, &knownMaximum](int value, int maximum) {
            if (maximum != knownMaximum) {
                promise.setProgressRange(0, maximum);
                knownMaximum = maximum;
            }
            promise.setProgressValue(value);
        };
        promise.addResult(work(progress));
    }));
}

} // namespace torvelle
