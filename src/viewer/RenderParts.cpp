#include "viewer/RenderParts.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace torvelle {

namespace {

// What the caller and its helpers share; a helper that starts after the last part was taken
// touches only this, never the caller's work.
struct Sharing {
    const std::function<void(int)>* part = nullptr;
    int parts = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;

    void takeParts() {
        for (int p = next.fetch_add(1); p < parts; p = next.fetch_add(1)) {
            (*part)(p);
            std::lock_guard lock(mutex);
            if (++done == parts)
                finished.notify_all();
        }
    }
};

} // namespace

int RenderHelperCount() {
    return std::clamp(QThread::idealThreadCount() - 1, 1, 5);
}

RunParts PoolRunner(QThreadPool& pool) {
    return [&pool](int parts, const std::function<void(int)>& part) {
        auto sharing = std::make_shared<Sharing>();
        sharing->part = &part;
        sharing->parts = parts;
        // Each helper takes parts until none is left: one a thread is enough.
        const int helpers = std::min(parts - 1, pool.maxThreadCount());
        for (int helper = 0; helper < helpers; ++helper)
            pool.start([sharing] { sharing->takeParts(); });
        sharing->takeParts();
        std::unique_lock lock(sharing->mutex);
        sharing->finished.wait(lock, [&] { return sharing->done == parts; });
    };
}

} // namespace torvelle
