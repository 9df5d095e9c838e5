// Which texts the e-mail export dialog shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

inline constexpr TextItem kExportFormTexts[] = {
    Caption("cmdCancel"),
    Caption("cmdSend"),
    Title("lblSubject"),
    Title("lblMessage"),
};

// The window's own caption, stored under its name, applied after the plan above.
inline constexpr TextItem kExportFormCaption[] = {Caption("ExportForm")};

} // namespace torvelle
