// C-ECHO jobs on the global thread pool with QtConcurrent.
#include "options/ui/VerifyRunner.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

namespace torvelle {

// Runs task on the global thread pool and delivers its result through a future watcher that is a
// child of context. Call it on context's thread, which needs a running event loop for the result
// to arrive. Deleting context deletes the watcher and its connection, so done is dropped, but task
// runs on and must not rely on context still existing.
void RunEchoInBackground(QObject* context, EchoTask task, EchoDone done) {
    auto* watcher = new QFutureWatcher<NetResult>(context);
    // The watcher is also the receiver, so the lambda runs on the watcher's thread and not on the
    // pool thread.
    QObject::connect(watcher, &QFutureWatcher<NetResult>::finished, watcher,
                     [watcher, done = std::move(done)] {
                         // The result is copied out first, so done works on a local value whatever
                         // becomes of the watcher. deleteLater waits for the event loop, since the
                         // watcher is still emitting its signal here.
                         const NetResult result = watcher->result();
                         watcher->deleteLater();
                         if (done)
                             done(result);
                     });
    // Set only after the connection is made, so that even a task that ends at once can't finish
    // unnoticed.
    watcher->setFuture(QtConcurrent::run(std::move(task)));
}

} // namespace torvelle
