// The texts of the options dialog and the printer editor beyond their window text plans: the
// labels, frames and buttons those plans leave as built, the list headers, and the tooltips.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// Applied after kOptionFormTexts.
inline constexpr TextItem kOptionFormMoreTexts[] = {
    // Image
    TitleOf("chkKeepUnarchived", "OptionForm.chkKeepUnarchived"),
    // Video setup
    TitleOf("frmPicture", "OptionForm.frmPicture"),
    TitleOf("lblBrightness", "OptionForm.lblBrightness"),
    TitleOf("lblContrast", "OptionForm.lblContrast"),
    TitleOf("lblSaturation", "OptionForm.lblSaturation"),
    TitleOf("lblHue", "OptionForm.lblHue"),
    TitleOf("frmVideoSource", "OptionForm.frmVideoSource"),
    TitleOf("lblVideoInputs", "OptionForm.lblVideoInputs"),
    TitleOf("lblVideoSubtypes", "OptionForm.lblVideoSubtypes"),
    TitleOf("lblVideoSize", "OptionForm.lblVideoSize"),
    TitleOf("lblVideoCompressors", "OptionForm.lblVideoCompressors"),
    TitleOf("btnVideoCompressorSettings", "OptionForm.btnVideoCompressorSettings"),
    TitleOf("frmVideoWindow", "OptionForm.frmVideoWindow"),
    TitleOf("chk1stEmbedded", "OptionForm.chk1stEmbedded"),
    TitleOf("chk1stAutoSize", "OptionForm.chk1stAutoSize"),
    TitleOf("chk1stStayOnTop", "OptionForm.chk1stStayOnTop"),
    TitleOf("chk1stMouseMovesWindow", "OptionForm.chk1stMouseMovesWindow"),
    TitleOf("chk1stFullScreen", "OptionForm.chk1stFullScreen"),
    TitleOf("chk1stUseVideoPort", "OptionForm.chk1stUseVideoPort"),
    TitleOf("frmAspect", "OptionForm.frmAspect"),
    TitleOf("rdg1Box", "OptionForm.rdg1Box"),
    TitleOf("rdg1Pan", "OptionForm.rdg1Pan"),
    TitleOf("rdg1Stretch", "OptionForm.rdg1Stretch"),
    TitleOf("btnEG1stNewLocation", "OptionForm.btnEG1stNewLocation"),
    TitleOf("btnEG1stNewLocation2", "OptionForm.btnEG1stNewLocation2"),
    // DICOM server
    TitleOf("lblLocalAET", "OptionForm.lblLocalAET"),
    TitleOf("lblRemoteAET", "OptionForm.lblRemoteAET"),
    TitleOf("lblRemoteIP", "OptionForm.lblRemoteIP"),
    TitleOf("lblRemotePort", "OptionForm.lblRemotePort"),
    TitleOf("lblArchive_0", "OptionForm.lblArchive_0"),
    TitleOf("lblArchive_1", "OptionForm.lblArchive_1"),
    TitleOf("lblArchive_2", "OptionForm.lblArchive_2"),
    TitleOf("cmdVerifyArchive_0", "OptionForm.cmdVerify"),
    TitleOf("cmdVerifyArchive_1", "OptionForm.cmdVerify"),
    TitleOf("cmdVerifyArchive_2", "OptionForm.cmdVerify"),
    // Worklist
    TitleOf("lblWorklist_0", "OptionForm.lblWorklist_0"),
    TitleOf("lblWorklist_1", "OptionForm.lblWorklist_1"),
    TitleOf("lblWorklist_2", "OptionForm.lblWorklist_2"),
    TitleOf("lblWorklist_3", "OptionForm.lblWorklist_3"),
    TitleOf("cmdVerifyWorklist", "OptionForm.cmdVerify"),
    // GUI
    ComboEntry("cboLanguage", 0, "cboLanguage_item1"),
    ComboEntry("cboLanguage", 1, "cboLanguage_item2"),
    ComboEntry("cboLanguage", 2, "cboLanguage_item3"),
    // Print
    TitleOf("frmPrintFont", "OptionForm.frmPrintFont"),
    TitleOf("frmPrinters", "OptionForm.frmPrinters"),
    TitleOf("cmdVerifyPrinter", "OptionForm.cmdVerify"),
    ColumnHeader("lvPrinter", 0, "lvPrinter.Column_1", TextSource::Title),
    ColumnHeader("lvPrinter", 1, "lvPrinter.Column_2", TextSource::Title),
    ColumnHeader("lvPrinter", 2, "lvPrinter.Column_3", TextSource::Title),
    ColumnHeader("lvPrinter", 3, "lvPrinter.Column_4", TextSource::Title),
    ColumnHeader("lvPrinter", 4, "lvPrinter.Column_5", TextSource::Title),
    ColumnHeader("lvPrinter", 5, "lvPrinter.Column_6", TextSource::Title),
    ColumnHeader("lvPrinter", 6, "lvPrinter.Column_7", TextSource::Title),
};

// Tooltips (tblTitles) of the video controls that have nothing to act on in this preview.
inline constexpr const char* kVideoPortToolTip = "OptionForm.chk1stUseVideoPort.ToolTip";
inline constexpr const char* kCompressorSettingsToolTip =
    "OptionForm.btnVideoCompressorSettings.ToolTip";
// "The settings could not be saved in %1." (the settings file).
inline constexpr const char* kStoreNotWritableText = "OptionForm.StoreNotWritable";

// Applied after kEditPrinterFormTexts: the labels beside the fields.
inline constexpr TextItem kEditPrinterFormMoreTexts[] = {
    TitleOf("lblName", "EditPrinterForm.lblName"),
    TitleOf("lblIP", "EditPrinterForm.lblIP"),
    TitleOf("lblPort", "EditPrinterForm.lblPort"),
    TitleOf("lblAET", "EditPrinterForm.lblAET"),
    TitleOf("lblFilmSize", "EditPrinterForm.lblFilmSize"),
    TitleOf("lblBit", "EditPrinterForm.lblBit"),
    TitleOf("lblMagnification", "EditPrinterForm.lblMagnification"),
};
// The tooltip of a printer name that cannot be used: "A name must not contain ; / or \".
inline constexpr const char* kPrinterNameRuleText = "EditPrinterForm.NameRule";

} // namespace torvelle
