// Rendering in parts on a thread pool: the runner a render is given to use more than one core.
#pragma once

#include "viewer/Render.h"

class QThreadPool;

namespace torvelle {

// Parts go to the pool's threads and to the calling thread alike: each takes the next part not
// yet taken, so the caller never waits for a thread that has not started (a busy pool only
// means fewer helpers). The pool must outlive every render given this runner.
RunParts PoolRunner(QThreadPool& pool);

// How many helpers a render uses beside its own thread: up to five, fewer on a small machine.
// Rendering is bound by memory bandwidth, which more threads share without gain.
int RenderHelperCount();

} // namespace torvelle
