// The main window's captions, titles and list entries in the chosen language.
#include "app/MainFormTexts.h"

#include "app/AboutForm.h"
#include "app/MainForm.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "database/PatientFieldModel.h"
#include "database/ui/DatabaseTabTexts.h"
#include "database/ui/FieldEditFormTexts.h"
#include "database/ui/ImagesFormTexts.h"
#include "dicomnet/ui/LoggingFormTexts.h"
#include "dicomnet/ui/WorklistFormTexts.h"
#include "export/ui/ExportFormTexts.h"
#include "options/ui/EditPrinterFormTexts.h"
#include "options/ui/OptionFormTexts.h"
#include "print/ui/PrintDialogFormTexts.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTreeView>

namespace torvelle {

// The database is open only between OpenLanguageDatabase and CloseLanguageDatabase, so every
// lookup by key belongs in that stretch. The two titles used after the close are copied into local
// strings first, and a new text read from the database has to follow the same pattern.
void MainForm::SetupMainWindowTexts(LanguageDatabase& language, Log& log) {
    const QString location = QStringLiteral("MainForm Form_Load");
    // A missing or unreadable database was logged when the messages were loaded; the built-in
    // captions stay so that the workstation remains usable.
    if (!language.OpenLanguageDatabase())
        return;
    // The captions of the database tab are applied only when the first list reports that it
    // finished. The tab's headers and the tooltips follow in either case.
    if (ApplyTexts(*this, language, kMainFormTexts, log, location).finished)
        ApplyTexts(*this, language, kDatabaseTabTexts, log, location);
    ApplyTexts(*this, language, kDatabaseTabHeaders, log, location);
    applyToolTips(language);
    const QString notAvailable = language.GetTitleText(QLatin1String(kNotAvailableYetKey));
    const QString examDate = language.GetComponentText(QStringLiteral("lvDatabase.ExamDate"));
    language.CloseLanguageDatabase();
    // An empty title leaves the unbound commands as they are.
    if (!notAvailable.isEmpty())
        commands_.disableUnbound(notAvailable);
    // Measured after the texts are in place, because the width depends on what the column now
    // shows. Qt counts columns from 0, so this is the second one.
    fieldList_->resizeColumnToContents(1);
    fitToolPaneToSearchList({fields_.title(PatientField::BirthDate), examDate});
}

// The name "cmbBodypart" gives the key "cmbBodypart.ToolTip". Command buttons and the body-part
// list share this one pattern, so their titles are found the same way.
QString ToolTipKey(const char* objectName) {
    return QLatin1String(objectName) + QStringLiteral(".ToolTip");
}

// The caller must have opened the language database, since this method only reads from it. Where a
// title is empty, the tooltip the widget already has stays.
void MainForm::applyToolTips(const LanguageDatabase& language) {
    // A button whose command also has a key in the menus names the key, so the operator learns
    // it where he looks.
    const std::pair<Command, Command> keyOf[] = {
        {Command::SonoGrabFrame, Command::FileGrabFrame},
        {Command::SonoStartRecording, Command::FileStartRecording},
        {Command::SonoStopRecording, Command::FileStopRecording},
    };
    for (const CommandInfo& info : kCommands) {
        QPushButton* button = commands_.button(info.command);
        if (!button)
            continue;
        QString tip = language.GetTitleText(ToolTipKey(info.objectName));
        if (tip.isEmpty())
            continue;
        // At most one pair matches, as the three button commands differ. With the title "Grab" and
        // the menu key F5 the tooltip becomes "Grab (F5)". The key is read at this moment, so a
        // shortcut changed later shows only after another run.
        for (const auto& [withButton, entry] : keyOf)
            if (withButton == info.command && commands_.action(entry))
                tip += QStringLiteral(" (%1)").arg(
                    commands_.action(entry)->shortcut().toString(QKeySequence::NativeText));
        button->setToolTip(tip);
    }
    // The body-part list is a combo box and has no button in the command table, so the loop above
    // does not reach it.
    const QString bodypart = language.GetTitleText(ToolTipKey("cmbBodypart"));
    if (!bodypart.isEmpty())
        cmbBodypart_->setToolTip(bodypart);
}

// A window whose texts are split over several lists is added once for each list under the same
// name, as MainForm is with four. A new list must be added here too, or its keys escape the check
// against the database.
WindowTextPlans AllWindowTextPlans() {
    WindowTextPlans plans;
    plans.add("MainForm", kMainFormTexts);
    plans.add("MainForm", kDatabaseTabTexts);
    plans.add("MainForm", kDatabaseTabHeaders);
    plans.add("MainForm", kDatabaseTabOwnTexts);
    plans.add("FieldEditForm", kFieldEditFormTexts);
    plans.add("AboutForm", kAboutFormTexts);
    plans.add("ImagesForm", kImagesFormTexts);
    plans.add("WorklistForm", kWorklistFormTexts);
    plans.add("fLogging", kLoggingFormTexts);
    plans.add("PrintDialogForm", kPrintDialogFormTexts);
    plans.add("PrintDialogForm", kPrinterFieldTexts);
    plans.add("ExportForm", kExportFormTexts);
    plans.add("ExportForm", kExportFormCaption);
    plans.add("OptionForm", kOptionFormTexts);
    plans.add("OptionForm", kOptionFormMoreTexts);
    plans.add("EditPrinterForm", kEditPrinterFormTexts);
    plans.add("EditPrinterForm", kEditPrinterFormMoreTexts);
    return plans;
}

} // namespace torvelle
