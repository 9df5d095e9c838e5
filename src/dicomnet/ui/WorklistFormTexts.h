// Which texts the worklist dialog shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// Applied at every activation; the "M.I." column keeps its built-in header.
inline constexpr TextItem kWorklistFormTexts[] = {
    Caption("cmdApply"),
    Caption("cmdRefresh"),
    Caption("cmdCancel"),
    TabCaption("SSTabWorklist", 0, "SSTabWorklist_0"),
    ColumnHeader("lvWorklist", 0, "lvWorklist.Column_1"),
    ColumnHeader("lvWorklist", 1, "lvWorklist.Column_2"),
    ColumnHeader("lvWorklist", 2, "lvWorklist.Column_3"),
    ColumnHeader("lvWorklist", 4, "lvWorklist.Column_5"),
    ColumnHeader("lvWorklist", 5, "lvWorklist.Column_6"),
    ColumnHeader("lvWorklist", 6, "lvWorklist.Column_7"),
    ColumnHeader("lvWorklist", 7, "lvWorklist.Column_8"),
    ColumnHeader("lvWorklist", 8, "lvWorklist.Column_9"),
    ColumnHeader("lvWorklist", 9, "lvWorklist.Column_10"),
    ColumnHeader("lvWorklist", 10, "lvWorklist.Column_11"),
};

} // namespace torvelle
