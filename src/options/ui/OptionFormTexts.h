// Which texts the options dialog shows in the chosen language: its plan, the labels, frames and
// buttons beyond it, the list headers and the tooltips.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// Its tab widget is SSTabOptions; the stored tab names count from 1 and leave out 5.
inline constexpr TextItem kOptionFormTexts[] = {
    Title("lblInstitution"),
    Title("lblImageModality"),
    Title("lblDeleteImages"),
    Title("lblMonth"),
    Title("lblRestartInfo"),
    Title("lblLanguage"),
    Title("lblFontType"),
    Title("lblFontSize"),
    Title("lblStartTab"),
    Caption("chkUniqueID"),
    Caption("chkImgEdge"),
    Caption("chkDeletePatient"),
    Caption("chkSecDisp"),
    Caption("chkUpdateSecDisp"),
    Caption("chkWorklistLog"),
    Caption("cmdOK"),
    Caption("cmdCancel"),
    Caption("cmdEdit"),
    CaptionOf("cmdEditFont", "cmdEdit"),
    Caption("cmdAdd"),
    Caption("cmdDelete"),
    Caption("OptionForm"),
    TabCaption("SSTabOptions", 0, "SSTabOptions_1"),
    TabCaption("SSTabOptions", 1, "SSTabOptions_2"),
    TabCaption("SSTabOptions", 2, "SSTabOptions_3"),
    TabCaption("SSTabOptions", 3, "SSTabOptions_4"),
    TabCaption("SSTabOptions", 4, "SSTabOptions_6"),
    TabCaption("SSTabOptions", 5, "SSTabOptions_7"),
};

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
    // Security
    {TextSource::Title, "OptionForm.tabSecurity", TextTarget::Tab, "SSTabOptions", 6},
    TitleOf("frmTls", "OptionForm.frmTls"),
    TitleOf("lblTlsCertificate", "OptionForm.lblTlsCertificate"),
    TitleOf("lblTlsKey", "OptionForm.lblTlsKey"),
    TitleOf("lblTlsCa", "OptionForm.lblTlsCa"),
    TitleOf("chkTls_0", "OptionForm.lblArchive_0"),
    TitleOf("chkTls_1", "OptionForm.lblArchive_1"),
    TitleOf("chkTls_2", "OptionForm.lblArchive_2"),
    TitleOf("chkTls_3", "OptionForm.chkTls_3"),
    TitleOf("lblTlsPrinters", "OptionForm.lblTlsPrinters"),
    TitleOf("frmAudit", "OptionForm.frmAudit"),
    TitleOf("chkAuditSyslog", "OptionForm.chkAuditSyslog"),
    TitleOf("lblAuditHost", "OptionForm.lblAuditHost"),
    TitleOf("lblAuditPort", "OptionForm.lblAuditPort"),
};

// Tooltips (tblTitles) of the video controls that have nothing to act on in this preview.
inline constexpr const char* kVideoPortToolTip = "OptionForm.chk1stUseVideoPort.ToolTip";
// This is the key a text is looked up by, not the text itself, and it stands outside both tables,
// so applying kOptionFormTexts and kOptionFormMoreTexts doesn't set this tooltip; the code that
// wants it has to use the key itself. The button's own label has a separate entry in
// kOptionFormMoreTexts under "OptionForm.btnVideoCompressorSettings", and this key is that one
// with ".ToolTip" added. Change the two together. A mistyped key still compiles, because it's a
// plain string. Being inline, the constant can sit in a header that several source files include
// without a duplicate definition.
inline constexpr const char* kCompressorSettingsToolTip =
    "OptionForm.btnVideoCompressorSettings.ToolTip";
// "Every event that touches patient data is written to %1." (the audit trail's file).
inline constexpr const char* kAuditFileText = "OptionForm.lblAuditFile";
// The tooltip of the buttons that choose a file.
inline constexpr const char* kChooseFileToolTip = "OptionForm.cmdChooseFile.ToolTip";
// "The settings could not be saved in %1." (the settings file).
inline constexpr const char* kStoreNotWritableText = "OptionForm.StoreNotWritable";

} // namespace torvelle
