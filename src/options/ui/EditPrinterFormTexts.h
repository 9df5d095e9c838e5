// Which texts the printer editor of the options dialog shows in the chosen language.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

inline constexpr TextItem kEditPrinterFormTexts[] = {
    Caption("EditPrinterForm"),
    Caption("cmdOK"),
    Caption("cmdCancel"),
};

// Applied after kEditPrinterFormTexts: the labels beside the fields.
inline constexpr TextItem kEditPrinterFormMoreTexts[] = {
    TitleOf("lblName", "EditPrinterForm.lblName"),
    TitleOf("lblIP", "EditPrinterForm.lblIP"),
    TitleOf("lblPort", "EditPrinterForm.lblPort"),
    TitleOf("lblAET", "EditPrinterForm.lblAET"),
    TitleOf("lblFilmSize", "EditPrinterForm.lblFilmSize"),
    TitleOf("lblBit", "EditPrinterForm.lblBit"),
    TitleOf("lblMagnification", "EditPrinterForm.lblMagnification"),
    TitleOf("chkTls", "OptionForm.frmTls"),
    TitleOf("lblTlsCa", "EditPrinterForm.lblTlsCa"),
};
// The tooltip of a printer name that cannot be used: "A name must not contain ; / or \".
inline constexpr const char* kPrinterNameRuleText = "EditPrinterForm.NameRule";

} // namespace torvelle
