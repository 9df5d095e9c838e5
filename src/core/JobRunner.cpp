#include "core/JobRunner.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <exception>

namespace torvelle {

namespace {

// Enough to read one file while another is written; the machine's other work keeps the rest.
constexpr int kDefaultThreads = 4;

} // namespace

JobRunner::JobRunner(BusyIndicator* indicator, int threads, QObject* parent)
    : QObject(parent), indicator_(indicator) {
    pool_.setMaxThreadCount(
        threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 1, kDefaultThreads));
    pool_.setObjectName(QStringLiteral("JobRunner"));
}

JobRunner::~JobRunner() {
    for (const std::weak_ptr<JobControl>& weak : jobs_)
        if (std::shared_ptr<JobControl> control = weak.lock())
            control->cancel();
    pool_.waitForDone();
}

bool JobRunner::onOwnThread() const {
    return QThread::currentThread() == thread() && QCoreApplication::instance();
}

JobHandle JobRunner::start(std::function<void(const CancelToken&)> work,
                           std::function<void()> deliver) {
    auto control = std::make_shared<JobControl>();
    std::erase_if(jobs_, [](const std::weak_ptr<JobControl>& weak) { return weak.expired(); });
    jobs_.push_back(control);
    pool_.start([this, control, work = std::move(work), deliver = std::move(deliver)] {
        try {
            work(CancelToken(control));
        } catch (const std::exception& e) {
            qCritical("A job ended with an exception: %s", e.what());
        } catch (...) {
            qCritical("A job ended with an exception");
        }
        control->finished = true;
        // The runner waits for its jobs before it goes, so it is there to take the delivery;
        // a delivery still queued when it goes is dropped with it.
        QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
    });
    return JobHandle(control);
}

void JobRunner::waitFor(const std::shared_ptr<bool>& delivered) {
    // The delivery is a queued call to this object and wakes the loop; one pass at a time, as
    // an await started from a timer meanwhile may end before or after this one.
    while (!*delivered)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    // The input held meanwhile waits in the window system's queue, which the event loop looks
    // at again only when woken: otherwise a click would wait for the next mouse move.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

void JobRunner::beginBusy() {
    if (busyDepth_++ == 0 && indicator_)
        indicator_->showBusy(true);
}

void JobRunner::endBusy() {
    if (--busyDepth_ > 0)
        return;
    if (indicator_)
        indicator_->showBusy(false);
    emit idle();
}

} // namespace torvelle
