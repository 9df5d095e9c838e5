// Which texts the print preview dialog shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// The window's caption is stored under the window's name.
inline constexpr TextItem kPrintDialogFormTexts[] = {
    Caption("PrintDialogForm"), Caption("cmdPrint"),  Caption("cmdClose"),
    Caption("chkPrintLabels"),  Caption("chkImgCom"), Caption("frmSettings"),
    Title("lblSelectPrinter"),
};

// The labels beside the read-only fields of the printer's settings.
inline constexpr TextItem kPrinterFieldTexts[] = {
    TitleOf("lblIP", "PrintDialogForm.lblIP"),
    TitleOf("lblPort", "PrintDialogForm.lblPort"),
    TitleOf("lblAET", "PrintDialogForm.lblAET"),
    TitleOf("lblFilmSize", "PrintDialogForm.lblFilmSize"),
    TitleOf("lblBit", "PrintDialogForm.lblBit"),
    TitleOf("lblMagnification", "PrintDialogForm.lblMagnification"),
};

} // namespace torvelle
