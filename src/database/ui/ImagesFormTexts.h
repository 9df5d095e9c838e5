// Which texts the image list window shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// The image list window: buttons, then the headers of the grid's first four columns.
inline constexpr TextItem kImagesFormTexts[] = {
    Caption("cmdClose"),
    Caption("cmdOpen"),
    ColumnHeader("lvImgList", 0, "lvImgList.Column_1"),
    ColumnHeader("lvImgList", 1, "lvImgList.Column_2"),
    ColumnHeader("lvImgList", 2, "lvImgList.Column_3"),
    ColumnHeader("lvImgList", 3, "lvImgList.Column_4"),
};

} // namespace torvelle
