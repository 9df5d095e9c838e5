// Where a Verify button's C-ECHO runs: off the user-interface thread, with its result handed
// back on it. The one place that knows how, so that the workstation's job runner can take its
// place.
#pragma once

#include "dicomnet/net/NetResult.h"

#include <functional>

class QObject;

namespace torvelle {

using EchoTask = std::function<NetResult()>;
using EchoDone = std::function<void(const NetResult&)>;
// Runs task on a worker thread and done with its result on context's thread; done is dropped
// when context is gone by then (the task still runs to its end).
using EchoRunner = std::function<void(QObject* context, EchoTask task, EchoDone done)>;

// The runner for now: QtConcurrent on the global thread pool and a QFutureWatcher owned by
// context.
void RunEchoInBackground(QObject* context, EchoTask task, EchoDone done);

} // namespace torvelle
