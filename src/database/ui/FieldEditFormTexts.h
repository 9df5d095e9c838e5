// Which texts the patient data dialog shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// The patient data dialog: its buttons, then the labels Label1_0 to Label1_7 beside the fields of
// field list rows 1 to 8.
inline constexpr TextItem kFieldEditFormTexts[] = {
    Caption("cmdApply"),
    Caption("cmdCancel"),
    TitleOf("Label1_0", "ListView1.Item(1)"),
    TitleOf("Label1_1", "ListView1.Item(2)"),
    TitleOf("Label1_2", "ListView1.Item(3)"),
    TitleOf("Label1_3", "ListView1.Item(4)"),
    TitleOf("Label1_4", "ListView1.Item(5)"),
    TitleOf("Label1_5", "ListView1.Item(6)"),
    TitleOf("Label1_6", "ListView1.Item(7)"),
    TitleOf("Label1_7", "ListView1.Item(8)"),
};

} // namespace torvelle
