// The main window's captions, titles and list entries in the chosen language.
#include "app/MainForm.h"
#include "app/Workstation.h"
#include "core/ui/ApplyWindowTexts.h"

#include <QTreeWidget>

namespace torvelle {

void MainForm::SetupMainWindowTexts() {
    const QString location = QStringLiteral("MainForm Form_Load");
    // A missing or unreadable database was logged when the messages were loaded; the built-in
    // captions stay so that the workstation remains usable.
    if (!ws_.language.OpenLanguageDatabase())
        return;
    ApplyTexts(*this, ws_.language, kMainFormTexts, ws_.log, location);
    ApplyTexts(*this, ws_.language, kMainFormDatabaseHeaders, ws_.log, location);
    ws_.language.CloseLanguageDatabase();
    fieldList_->resizeColumnToContents(1);
}

} // namespace torvelle
