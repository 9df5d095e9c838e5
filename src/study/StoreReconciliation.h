// The store and the database kept in step: every stored image has its row, every row its file,
// and nothing half written is left behind.
#pragma once

#include "database/RecordRepair.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace torvelle {

class AppPaths;
class DicomImage;
class JobRunner;
class Log;
class PatientDatabase;
class PatientSession;

// What a look at the store finds wrong. Paths are absolute.
struct StoreFindings {
    QStringList filesWithoutRows;     // readable stored images that no row records
    QStringList rowsWithoutFiles;     // UIDs of rows whose stored file is missing
    QStringList unreadableFiles;      // stored files that do not read as DICOM images
    QStringList staleTemporaries;     // "*.part" left by a write that never finished
    QStringList emptyThumbnails;      // zero-byte thumbnails, which would never be made again
    QStringList stagedOnly;           // Export/<uid>.dcm whose stored file is missing
    QStringList interruptedDeletions; // files a deletion renamed aside and never removed
    QString databaseProblem;          // why the rows could not be read; empty when they could

    int count() const;
    bool clean() const { return count() == 0; }
};

// What a reconciliation does besides recording the stored images without rows. At start-up
// (and from the command line) nothing else writes, so temporaries are stale and a staged copy
// without its stored file is the only copy of its image.
struct ReconcileOptions {
    bool removeTemporaries = true;
    bool restoreStaged = true;
    bool uniquePatientId = false;
    QDate today;    // a patient registered without a birth date gets today
    QLocale locale; // how a birth date is read
};

// The row and patient of a stored image, from the image itself (its own patient, accession,
// body part, study day and time); the file's time where the image does not say.
RecoveredImage RecordOfStoredImage(const DicomImage& image, const QFileInfo& file,
                                   const ReconcileOptions& options);

struct ReconcileReport {
    int rowsAdded = 0;
    int patientsAdded = 0;
    int temporariesRemoved = 0;
    int thumbnailsRemoved = 0;
    int stagedRestored = 0;
    int deletionsPutBack = 0;  // files of an interrupted deletion whose rows were still there
    int deletionsFinished = 0; // files of an interrupted deletion whose rows were gone
    StoreFindings left;        // what it could not mend (rows without files, unreadable files, ...)
};

// Looks at the store and the rows without changing anything. readEveryFile: also reads every
// recorded file (the check command); otherwise only the files without rows are read. The file
// work runs on runner when one is given (and the window keeps painting).
StoreFindings CheckStore(const AppPaths& paths, PatientDatabase& db, bool readEveryFile,
                         JobRunner* runner = nullptr);

// Mends what can be mended: a deletion that was interrupted is finished or undone by its rows,
// temporaries and empty thumbnails go, staged-only copies come back into the store, each readable
// stored image without a row gets one from its own data (patient, study date, image time) with its
// patient registered when the database does not know it. Rows without files and unreadable files
// are reported in the error log under "MainForm Form_Load" (and in the result), never deleted: a
// person decides about them.
ReconcileReport ReconcileStore(const AppPaths& paths, PatientDatabase& db,
                               const ReconcileOptions& options, Log& log,
                               JobRunner* runner = nullptr);

// Keeps the store and the database in step while the workstation runs: an image whose row
// cannot be written is stored all the same, and recorded once the database takes rows again.
class StoreKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeIntervalSeconds = 5;

    StoreKeeper(const AppPaths& paths, PatientSession& session, JobRunner& runner, Log& log,
                QObject* parent = nullptr);

    // The start-up: ReconcileStore with every option, then whether the database takes rows.
    ReconcileReport reconcileAtStartup();
    // Rows are worth writing now.
    bool databaseWritable() const { return writable_; }
    // The result of writing an image's row.
    void noteRecorded(bool recorded);
    // Once a poll: while the database does not take rows, asks it again (at most every
    // kProbeIntervalSeconds, without waiting for locks) and once it does, records what was
    // stored meanwhile. True when the database has just become writable again.
    bool maintain();

    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

signals:
    // The database stopped or started taking rows (the status bar shows it).
    void writableChanged(bool writable);

private:
    ReconcileOptions options(bool atStartup) const;
    void setWritable(bool writable);

    const AppPaths& paths_;
    PatientSession& session_;
    JobRunner& runner_;
    Log& log_;
    bool writable_ = true;
    QDateTime nextProbe_;
};

} // namespace torvelle
