// Which texts the database tab of the main window shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// Applied by the main window after its own texts. The tab reads the few texts of its own (the
// patient ID label, the first header, "Exam.Date") itself.
inline constexpr TextItem kDatabaseTabTexts[] = {
    Title("lblPeriod"),
    ComboEntry("cboPeriod", 0, "cboPeriod_item1"),
    ComboEntry("cboPeriod", 1, "cboPeriod_item2"),
    ComboEntry("cboPeriod", 2, "cboPeriod_item3"),
    ComboEntry("cboPeriod", 3, "cboPeriod_item4"),
    CaptionOf("optSearchBy_0", "optSearchBy_item1"),
    CaptionOf("optSearchBy_1", "optSearchBy_item2"),
    Title("lblSearchBy"),
    Caption("cmdSearch"),
    Title("lblOwnerName"),
    Caption("PopDBSet"),
    Caption("PopDBImages"),
    CaptionOf("cmdDbSet", "PopDBSet"),
    CaptionOf("cmdDbImages", "PopDBImages"),
};

// The texts the tab reads itself when it is made.
inline constexpr TextItem kDatabaseTabOwnTexts[] = {
    Title("lblPatientID"),
    ColumnHeader("lvDatabase", 0, "lvDatabase.Column_1"),
};

// Owner name and patient name columns of the search result take the field list's row titles.
// Applied after the other texts, also when those ended early.
inline constexpr TextItem kDatabaseTabHeaders[] = {
    ColumnHeader("lvDatabase", 1, "ListView1.Item(1)", TextSource::Title),
    ColumnHeader("lvDatabase", 2, "ListView1.Item(3)", TextSource::Title),
};

} // namespace torvelle
