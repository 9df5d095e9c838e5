// The busy pointer over every window of the application while the job runner waits for a job.
#pragma once

#include "core/JobRunner.h"

namespace torvelle {

class BusyPointer : public BusyIndicator {
public:
    void showBusy(bool busy) override;
};

} // namespace torvelle
