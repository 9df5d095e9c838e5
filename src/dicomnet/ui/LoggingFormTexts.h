// Which texts the DICOM log window shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

inline constexpr TextItem kLoggingFormTexts[] = {
    Caption("fLogging"),
    Caption("cmdSaveLog"),
    Caption("cmdClose"),
};

} // namespace torvelle
