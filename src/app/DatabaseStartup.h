// The start-up steps of the main window that use the patient database.
#pragma once

#include "database/ImageRecords.h"

#include <QString>

class QLocale;

namespace torvelle {

class JobRunner;
class Workstation;

// Opens the connection, deletes aged images (Image/AutoDelete, Image/StudyDelete weeks) and,
// with Image/DontKeepPatient, patients left without images; closes the connection. What the age
// rule deleted and kept, for the status bar.
RetentionResult RunStartupRetention(Workstation& ws);

// The status line of the age rule's result: empty when it neither deleted nor kept an image.
QString AgeRuleStatus(const RetentionResult& result, const QString& text);

// The search's sort keys of the patients written for locale (PrepareOrderKeys) on a connection
// of its own on the runner, while the window paints; false when that failed (logged).
bool WriteSortKeys(Workstation& ws, JobRunner& runner, const QLocale& locale);

} // namespace torvelle
