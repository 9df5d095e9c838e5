// Printing on the global thread pool with QtConcurrent.
#include "print/ui/PrintJobRunner.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

namespace torvelle {

void RunPrintInBackground(QObject* context, PrintTask task, PrintDone done) {
    auto* watcher = new QFutureWatcher<PrintResult>(context);
    // The watcher is also the receiver, so deleting context deletes the watcher and drops done
    // with it.
    QObject::connect(watcher, &QFutureWatcher<PrintResult>::finished, watcher,
                     [watcher, done = std::move(done)] {
                         const PrintResult result = watcher->result();
                         // Deferred, because the watcher is still emitting finished here.
                         watcher->deleteLater();
                         if (done)
                             done(result);
                     });
    // Set only after finished is connected, so that a task ending at once is still reported.
    watcher->setFuture(QtConcurrent::run(std::move(task)));
}

} // namespace torvelle
