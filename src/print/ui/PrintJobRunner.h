// Where a print runs: off the user-interface thread, with its result handed back on it. The one
// place that knows how, so that the workstation's job runner can take its place.
#pragma once

#include "dicomnet/print/FilmPrint.h"

#include <functional>

class QObject;

namespace torvelle {

using PrintTask = std::function<PrintResult()>;
using PrintDone = std::function<void(const PrintResult&)>;
// Runs task on a worker thread and done with its result on context's thread; done is dropped
// when context is gone by then (the task still runs to its end).
using PrintRunner = std::function<void(QObject* context, PrintTask task, PrintDone done)>;

// The runner for now: QtConcurrent on the global thread pool and a QFutureWatcher owned by
// context.
void RunPrintInBackground(QObject* context, PrintTask task, PrintDone done);

} // namespace torvelle
