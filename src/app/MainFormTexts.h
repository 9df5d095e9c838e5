// Which texts the main window shows in the chosen language, in the order its loading applies them.
#pragma once

#include "core/WindowTexts.h"

namespace torvelle {

// The main window, in the order its loading applies them: the first set, then every other menu
// entry, button and header the operator reads, so that none stays in the built-in English.
inline constexpr TextItem kMainFormTexts[] = {
    ListRowTitle("ListView1", 0, "ListView1.Item(1)"),
    ListRowTitle("ListView1", 1, "ListView1.Item(2)"),
    ListRowTitle("ListView1", 2, "ListView1.Item(3)"),
    ListRowTitle("ListView1", 3, "ListView1.Item(4)"),
    ListRowTitle("ListView1", 4, "ListView1.Item(5)"),
    ListRowTitle("ListView1", 5, "ListView1.Item(6)"),
    ListRowTitle("ListView1", 6, "ListView1.Item(7)"),
    ListRowTitle("ListView1", 7, "ListView1.Item(8)"),
    Caption("cmdNewPatient"),
    Caption("cmdNewStudy"),
    Caption("cmdTakeShownPatient"),
    Caption("cmdEditPatient"),
    Caption("cmdTestPatient"),
    Caption("mnuFile"),
    CaptionOf("mnuFileNew", "cmdNewStudy"),
    Caption("mnuFileOpen"),
    Caption("mnuFileExport"),
    Caption("mnuFileSend"),
    Caption("mnuXRay"),
    Caption("mnuExit"),
    Caption("mnuImage"),
    Caption("mnuHoriz"),
    Caption("mnuVert"),
    Caption("mnuLeft"),
    Caption("mnuRight"),
    Caption("mnuInvert"),
    Caption("mnuFit"),
    Caption("mnuMag"),
    Caption("mnuRoi"),
    Caption("mnuImageRemove"),
    Caption("PreviewPopupDelete"),
    Caption("mnuView"),
    Caption("mnuOptions"),
    Caption("mnuWorklist"),
    Caption("mnuInfoAbout"),
    Caption("mnuHelp"),
    TabCaption("SSTab1", 0, "SSTab1_0"),
    TabCaption("SSTab1", 1, "SSTab1_1"),
    TabCaption("SSTab1", 2, "SSTab1_2"),
    Caption("frmGeneral"),
    Caption("frmLayout"),
    Caption("frmXRay"),
    Caption("frmImage"),
    Caption("cmdFile_0"),
    Caption("cmdFile_1"),
    Caption("cmdFile_2"),
    Caption("cmdImgl_0"),
    Caption("cmdImgl_1"),
    Caption("cmdImgl_2"),
    Caption("cmdSono_0"),
    Caption("cmdSono_1"),
    Caption("cmdSono_2"),
    Caption("cmdSono_3"),
    Caption("cmdSono_4"),
    Caption("cmdImgT_0"),
    Caption("cmdImgT_1"),
    Caption("cmdImgT_2"),
    Caption("cmdImgT_3"),
    Caption("cmdImgT_4"),
    Caption("cmdImgT_5"),
    Caption("cmdImgT_6"),
    Caption("cmdImgT_7"),
    Caption("cmdImgT_8"),
    Caption("cmdImgT_9"),
    Caption("cmdImgT_10"),
    Caption("cmdImgT_11"),
    Caption("mnuFileExportDicom"),
    Caption("mnuFileExportEmail"),
    Caption("mnuPrint"),
    Caption("mnuZoom"),
    Caption("mnuZoom100"),
    Caption("mnuZoom150"),
    Caption("mnuZoom200"),
    Caption("mnuPlay"),
    Caption("mnuStop"),
    Caption("mnuLogging"),
    Caption("mnuSelectAll"),
    Caption("cmdSono_5"),
    Title("lblBodypart"),
    Caption("mnuStartRec"),
    Caption("mnuStopRec"),
    ColumnHeader("ListView1", 0, "ListView1.Column_1"),
    ColumnHeader("ListView1", 1, "ListView1.Column_2"),
};

// The title that holds the tooltip of a button (or the body-part list) of the main window.
QString ToolTipKey(const char* objectName);

// The tooltip of a command whose feature is not built yet (a title of the language database).
inline constexpr const char* kNotAvailableYetKey = "NotAvailableYet";

// Every window's text plan, gathered from the headers beside the windows: the test that checks
// every key against the language database sees them all here.
WindowTextPlans AllWindowTextPlans();

} // namespace torvelle
