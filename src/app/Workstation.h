// The state of one running workstation, built in main() and handed to the parts that need it.
#pragma once

#include "app/ProgramInfo.h"
#include "core/AppPaths.h"
#include "core/AuditTrail.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "database/FreeSpace.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"

#include <memory>

namespace torvelle {

class Workstation {
public:
    Workstation(const QString& appDir, std::unique_ptr<SettingsStore> store);

    AppPaths paths;
    Log log;
    // Logs/Audit.log: every event that touches patient data.
    AuditTrail audit;
    std::unique_ptr<SettingsStore> store;
    Settings settings;
    PendingPaths pending;
    ProgramInfo program;
    LanguageDatabase language;
    MessageTable messages;
    // The connection to local.mdb, closed between operations.
    PatientDatabase database;
    // Field list, CurrentPatient, CurrentStudyUID, PatientEditMode.
    PatientSession patient;
    // The available space of the program folder's file system (the space rule).
    std::unique_ptr<FreeSpaceProbe> freeSpace;
};

} // namespace torvelle
