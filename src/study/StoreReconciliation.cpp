/*
 * Compares the image files on disk with the image rows of the database and mends the differences
 * it can. ListStore sorts the folders into lists, ReadRows fetches the recorded UIDs and
 * CompareWithRows sets the two against each other. CheckStore only reports the result, while
 * ReconcileStore acts on it and returns what is left over. StoreKeeper runs the reconciliation at
 * start-up and again when a database that refused writes takes them once more. Listing folders and
 * reading DICOM files go through OffThread; the database calls stay on the calling thread.
 */
#include "study/StoreReconciliation.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "database/DateText.h"
#include "database/ImageDeletion.h"
#include "database/ImageRecords.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/RecordRepair.h"
#include "dicomnet/DicomFiles.h"
#include "study/ShowImagePatientData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace torvelle {

namespace {

// Stands in the log for CheckStore and for a reconciliation with restoreStaged set; the other
// location below marks one made while images are being recorded.
const QString kStartupLocation = QStringLiteral("MainForm Form_Load");
const QString kRecordLocation = QStringLiteral("Mainform AddImages2Database");
// Rows and files named in one log line at most; the check command lists them all.
constexpr int kNamedInLog = 10;

// Runs job on runner, or here without one (the command line).
template <typename Job> auto OffThread(JobRunner* runner, Job job) {
    // The job is moved into the closure, and callers may capture locals by reference because await
    // hands back the result only when the job has ended. The cancel token is ignored, so a job
    // runs to its end.
    if (runner)
        return runner->await([job = std::move(job)](const CancelToken&) { return job(); });
    return job();
}

// Full paths, sorted by what has to be done with them. The else-if chains of ListStore put a file
// into one list at most; a filled thumbnail, for example, goes into none.
struct StoreListing {
    QStringList images; // dcmImg/*.dcm
    QStringList temporaries;
    QStringList emptyThumbnails;
    QStringList stagedOnly;
    QStringList deletionAsides;
};

// Hidden and system files are asked for by name because QDir leaves them out otherwise. Subfolders
// are not entered, and an empty pattern list matches every name.
QFileInfoList FilesOf(const QString& folder, const QStringList& patterns = {}) {
    return QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System);
}

bool HasSuffix(const QString& name, const char* suffix) {
    return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Each folder of the store read once: it may hold a hundred thousand files.
StoreListing ListStore(const AppPaths& paths) {
    StoreListing listing;
    for (const QFileInfo& file : FilesOf(paths.dcmImg())) {
        const QString name = file.fileName();
        // Asked first: a file set aside by a deletion must not be taken for an image or a
        // temporary, whatever its name ends in, since temporaries may be removed outright.
        if (IsDeletionAside(name))
            listing.deletionAsides.append(file.filePath());
        else if (HasSuffix(name, ".dcm"))
            listing.images.append(file.filePath());
        else if (HasSuffix(name, ".part"))
            listing.temporaries.append(file.filePath());
        else if (HasSuffix(name, ".jpg") && file.size() == 0)
            listing.emptyThumbnails.append(file.filePath());
    }
    const QDir store(paths.dcmImg());
    // A staged ".dcm" is listed only when the store has no file of the same name; with one there,
    // the staged copy is passed over.
    for (const QFileInfo& file : FilesOf(paths.exportDir())) {
        const QString name = file.fileName();
        if (IsDeletionAside(name))
            listing.deletionAsides.append(file.filePath());
        else if (HasSuffix(name, ".part"))
            listing.temporaries.append(file.filePath());
        else if (HasSuffix(name, ".dcm") && !QFileInfo::exists(store.filePath(name)))
            listing.stagedOnly.append(file.filePath());
    }
    for (const QFileInfo& file : FilesOf(paths.raw(), {QStringLiteral("*.part")}))
        listing.temporaries.append(file.filePath());
    // The raw conversion writes its picture into the watched folder under a name of its own, as
    // does the move of the flat panel's drop file from another file system; other ".part" files
    // there may belong to programs still writing them.
    static const QRegularExpression converted(
        QStringLiteral("^\\d{6}(_\\d+)?\\.(tif|raw)\\.part$"));
    // By this pattern 123456.tif.part and 123456_2.raw.part are listed, while scan.tif.part and
    // 12345.tif.part are left to whoever writes them.
    for (const QFileInfo& file : FilesOf(paths.scans(), {QStringLiteral("*.part")}))
        if (converted.match(file.fileName()).hasMatch())
            listing.temporaries.append(file.filePath());
    return listing;
}

// Only the first eight characters count, so "20240131120000" gives 31 January 2024. Empty or
// malformed text gives an invalid date, which callers must test for.
QDate DicomDate(const QString& text) {
    return QDate::fromString(text.trimmed().left(8), QStringLiteral("yyyyMMdd"));
}

// Fractions are cut off: "142530.123" gives 14:25:30. When six digits do not make a time the first
// four are tried, so "1425" gives 14:25. Anything else gives an invalid time.
QTime DicomTime(const QString& text) {
    const QString digits = text.trimmed().left(6);
    const QTime time = QTime::fromString(digits, QStringLiteral("HHmmss"));
    return time.isValid() ? time : QTime::fromString(digits.left(4), QStringLiteral("HHmm"));
}

// Two pairs of parallel lists: readable[i] came from readablePaths[i], and reasons[i] tells why
// unreadable[i] failed. Entries must be appended to both lists of a pair together.
struct ReadImages {
    QList<RecoveredImage> readable;
    QStringList readablePaths;
    QStringList unreadable;
    QStringList reasons; // of each unreadable file
};

// Each image is freed before the next one is read, so a long list of files does not pile up in
// memory. A file that fails is noted and the rest are still read.
ReadImages ReadStoredImages(const QStringList& files, const ReconcileOptions& options) {
    ReadImages read;
    for (const QString& path : files) {
        DicomError error;
        const std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
        if (!image) {
            read.unreadable.append(path);
            read.reasons.append(error.description);
            continue;
        }
        read.readable.append(RecordOfStoredImage(*image, QFileInfo(path), options));
        read.readablePaths.append(path);
    }
    return read;
}

// Twelve names give the first ten followed by "and 2 more"; ten or fewer are listed in full.
QString Named(const QStringList& names) {
    QString text = names.mid(0, kNamedInLog).join(QStringLiteral(", "));
    if (names.size() > kNamedInLog)
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamedInLog);
    return text;
}

// The stored files whose UID has no row, and the rows whose file is missing.
void CompareWithRows(const QStringList& images, const QSet<QString>& recorded,
                     const AppPaths& paths, QStringList& withoutRows, QStringList& withoutFiles) {
    QSet<QString> stored;
    for (const QString& path : images) {
        const QString uid = UidOfStoredFile(QFileInfo(path).fileName());
        stored.insert(uid);
        if (!recorded.contains(uid))
            withoutRows.append(path);
    }
    // The disk is asked again before a row is called fileless, because an image may have been
    // stored after the listing was taken.
    for (const QString& uid : recorded)
        if (!stored.contains(uid) && !QFileInfo::exists(paths.storedImage(uid)))
            withoutFiles.append(uid);
    // A QSet has no fixed order; sorting makes the same findings read the same in each report and
    // log line.
    withoutFiles.sort();
}

// No value means that the rows could not be read, with the reason in problem; an empty set means
// that there are none. Mixing the two up would make every stored file look unrecorded. The
// database is left open on success, so the caller closes it.
std::optional<QSet<QString>> ReadRows(PatientDatabase& db, const QString& location,
                                      QString& problem) {
    if (!db.open()) {
        problem = db.lastOpenError();
        return std::nullopt;
    }
    std::optional<QSet<QString>> recorded = RecordedImageUids(db, location);
    if (!recorded)
        problem = QStringLiteral("The image rows of %1 cannot be read").arg(db.path());
    return recorded;
}

} // namespace

// Blank values fall back to fixed defaults, so the row has no empty patient, accession or body
// part.
RecoveredImage RecordOfStoredImage(const DicomImage& image, const QFileInfo& file,
                                   const ReconcileOptions& options) {
    auto orDefault = [](const QString& text, const char* fallback) {
        const QString value = text.trimmed();
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    RecoveredImage found;
    const QString patientId = image.patientId().trimmed();
    found.image.patientId = orDefault(patientId, "0001");
    found.image.accessionNumber = orDefault(image.text(tags::AccessionNumber), "000000000|000");
    found.image.bodyPart = orDefault(image.text(tags::BodyPartExamined), "Unknown");
    // Taken from the file name, not from the data, by the same function CompareWithRows uses. The
    // new row therefore matches its file at the next comparison.
    found.image.instanceUid = UidOfStoredFile(file.fileName());
    const QDate studyDate = DicomDate(image.text(tags::StudyDate));
    found.image.studyDate = studyDate.isValid() ? studyDate : file.lastModified().date();
    found.image.imageTime = file.lastModified().time();
    // The first valid time wins: with an empty ContentTime and an AcquisitionTime of "0915" the
    // image gets 09:15. Without any, the file's own time set above stays.
    for (Tag tag : {tags::ContentTime, tags::AcquisitionTime, tags::SeriesTime, tags::StudyTime})
        if (const QTime time = DicomTime(image.text(tag)); time.isValid()) {
            found.image.imageTime = time;
            break;
        }
    // Without an ID there is nobody to register: the image row keeps the default "0001" and
    // found.patient stays unset.
    if (patientId.isEmpty())
        return found;
    PatientInfo patient;
    patient.patientId = patientId;
    const PatientNameParts name = SplitPatientName(image.patientName());
    patient.ownerName = name.owner;
    patient.patientName = name.patient;
    const QDate birth = DicomDate(image.patientBirthDate());
    // A birth date that does not parse is passed on as its trimmed text instead of being dropped.
    patient.birthDate = birth.isValid() ? BirthDateText(birth) : image.patientBirthDate().trimmed();
    // The added blank makes sure that there is one character to take: "Male" gives "M" and an
    // empty value gives a single space.
    patient.sex = (image.patientSex().trimmed() + QLatin1Char(' ')).left(1);
    found.patient = RegistrationRow(patient, options.today, options.locale);
    return found;
}

// A database problem counts as one finding, so clean() is false when the rows could not be read
// even if every list is empty.
int StoreFindings::count() const {
    return int(filesWithoutRows.size() + rowsWithoutFiles.size() + unreadableFiles.size() +
               staleTemporaries.size() + emptyThumbnails.size() + stagedOnly.size() +
               interruptedDeletions.size()) +
           (databaseProblem.isEmpty() ? 0 : 1);
}

StoreFindings CheckStore(const AppPaths& paths, PatientDatabase& db, bool readEveryFile,
                         JobRunner* runner) {
    StoreFindings findings;
    const StoreListing listing = OffThread(runner, [&paths] { return ListStore(paths); });
    findings.staleTemporaries = listing.temporaries;
    findings.emptyThumbnails = listing.emptyThumbnails;
    findings.stagedOnly = listing.stagedOnly;
    findings.interruptedDeletions = listing.deletionAsides;
    const std::optional<QSet<QString>> recorded =
        ReadRows(db, kStartupLocation, findings.databaseProblem);
    // Closed before the files are read, which can take long when every file is wanted. The rows
    // are already held in recorded.
    db.close();
    QStringList withoutRows;
    if (recorded)
        CompareWithRows(listing.images, *recorded, paths, withoutRows, findings.rowsWithoutFiles);
    // Without rows nothing can be called unrecorded, so all images are read and at least the
    // unreadable ones are found.
    const QStringList toRead = readEveryFile || !recorded ? listing.images : withoutRows;
    const ReadImages read =
        OffThread(runner, [toRead] { return ReadStoredImages(toRead, ReconcileOptions{}); });
    findings.unreadableFiles = read.unreadable;
    // An unrecorded file that cannot be read is reported as unreadable only; listing it here too
    // would count it twice in count().
    if (recorded) {
        const QSet<QString> unreadable(read.unreadable.begin(), read.unreadable.end());
        for (const QString& path : withoutRows)
            if (!unreadable.contains(path))
                findings.filesWithoutRows.append(path);
    }
    return findings;
}

ReconcileReport ReconcileStore(const AppPaths& paths, PatientDatabase& db,
                               const ReconcileOptions& options, Log& log, JobRunner* runner) {
    const QString location = options.restoreStaged ? kStartupLocation : kRecordLocation;
    ReconcileReport report;
    // Read before any file is touched, because the rows decide whether an interrupted deletion is
    // undone or finished.
    const std::optional<QSet<QString>> recorded =
        ReadRows(db, location, report.left.databaseProblem);
    StoreListing listing = OffThread(runner, [&paths] { return ListStore(paths); });
    // Skipped when the rows are unknown: a missing answer must not pass for "row gone" and cost an
    // image.
    if (options.restoreStaged && recorded && !listing.deletionAsides.isEmpty()) {
        const FinishedDeletions finished =
            FinishInterruptedDeletions(listing.deletionAsides, *recorded, log, location);
        report.deletionsPutBack = finished.putBack;
        report.deletionsFinished = finished.removed;
        // What came back is an image of the store like the others (rare: read it again).
        listing = OffThread(runner, [&paths] { return ListStore(paths); });
    }
    if (options.removeTemporaries)
        for (const QString& path : listing.temporaries)
            report.temporariesRemoved += QFile::remove(path) ? 1 : 0;
    // A thumbnail is made when none exists; an empty one would stay empty for ever.
    for (const QString& path : listing.emptyThumbnails)
        report.thumbnailsRemoved += QFile::remove(path) ? 1 : 0;
    if (options.restoreStaged) {
        for (const QString& staged : listing.stagedOnly) {
            // The only copy of its image: a save whose replacement never happened.
            const QString stored = QDir(paths.dcmImg()).filePath(QFileInfo(staged).fileName());
            QString error;
            if (ReplaceFileAtomically(staged, stored, &error)) {
                ++report.stagedRestored;
                // Joins the listing so that the comparison below sees the file and gives it a row
                // if it has none.
                listing.images.append(stored);
            } else {
                log.LogError(-1,
                             QStringLiteral("Cannot move %1 to %2: %3").arg(staged, stored, error),
                             location);
                report.left.stagedOnly.append(staged);
            }
        }
    }
    if (!options.removeTemporaries)
        report.left.staleTemporaries = listing.temporaries;

    // The file work above does not need the rows and is done by now. The comparison does, so it
    // ends here with the problem in report.left, which StoreKeeper reads as "not writable".
    if (!recorded) {
        db.close();
        log.LogError(-1,
                     QStringLiteral("The stored images cannot be compared with their rows: %1")
                         .arg(report.left.databaseProblem),
                     location);
        return report;
    }
    QStringList withoutRows;
    CompareWithRows(listing.images, *recorded, paths, withoutRows, report.left.rowsWithoutFiles);
    const ReadImages read = OffThread(
        runner, [withoutRows, options] { return ReadStoredImages(withoutRows, options); });
    const std::optional<RecoveredCount> added =
        RecordRecoveredImages(db, read.readable, options.uniquePatientId, location);
    db.close();
    // Without a count the write failed, so all readable files are handed back as still unrecorded.
    // The problem text keeps maintain() from declaring the database writable.
    if (added) {
        report.rowsAdded = added->images;
        report.patientsAdded = added->patients;
    } else {
        report.left.filesWithoutRows = read.readablePaths;
        report.left.databaseProblem =
            QStringLiteral("The rows of %1 stored images cannot be written")
                .arg(read.readable.size());
    }
    report.left.unreadableFiles = read.unreadable;
    if (report.rowsAdded > 0)
        log.LogError(-1,
                     QStringLiteral("%1 stored images had no row and were recorded from their own "
                                    "data (%2 patients registered)")
                         .arg(report.rowsAdded)
                         .arg(report.patientsAdded),
                     location);
    for (qsizetype i = 0; i < read.unreadable.size(); ++i)
        log.LogError(-1,
                     QStringLiteral("The stored file %1 has no row and cannot be read: %2")
                         .arg(read.unreadable[i], read.reasons[i]),
                     location);
    if (!report.left.rowsWithoutFiles.isEmpty())
        log.LogError(-1,
                     QStringLiteral("%1 image rows have no stored file: %2")
                         .arg(report.left.rowsWithoutFiles.size())
                         .arg(Named(report.left.rowsWithoutFiles)),
                     location);
    return report;
}

StoreKeeper::StoreKeeper(const AppPaths& paths, PatientSession& session, JobRunner& runner,
                         Log& log, QObject* parent)
    : QObject(parent), paths_(paths), session_(session), runner_(runner), log_(log) {}

// Both file options hold at start-up only. Later a ".part" may be a write under way and a staged
// copy may be waiting for its move. The day and locale are taken afresh for each run.
ReconcileOptions StoreKeeper::options(bool atStartup) const {
    ReconcileOptions o;
    o.removeTemporaries = atStartup;
    o.restoreStaged = atStartup;
    o.uniquePatientId = session_.settings().uniquePatientId;
    o.today = session_.now().date();
    o.locale = session_.dateLocale();
    return o;
}

ReconcileReport StoreKeeper::reconcileAtStartup() {
    ReconcileReport report =
        ReconcileStore(paths_, session_.database(), options(true), log_, &runner_);
    QString why = report.left.databaseProblem;
    // The write test is made only if the reconciliation met no database problem; either way why
    // holds the reason for the log.
    const bool writable = why.isEmpty() && DatabaseTakesWrites(session_.database().path(), &why);
    if (!writable)
        log_.LogError(-1,
                      QStringLiteral("The database %1 cannot be written: %2; images are stored "
                                     "and recorded once it can")
                          .arg(session_.database().path(), why),
                      kStartupLocation);
    nextProbe_ = clock().addSecs(kProbeIntervalSeconds);
    setWritable(writable);
    return report;
}

// Only a failure changes the state. A success does not set it back, because the images stored
// meanwhile must first get their rows in maintain(). Further failures return early, so they do not
// push the next probe away.
void StoreKeeper::noteRecorded(bool recorded) {
    if (recorded || !writable_)
        return;
    nextProbe_ = clock().addSecs(kProbeIntervalSeconds);
    setWritable(false);
}

bool StoreKeeper::maintain() {
    if (writable_)
        return false;
    const QDateTime now = clock();
    if (now < nextProbe_)
        return false;
    // Set before the probe, so a failed one waits the full interval too: a probe at 10:00:07
    // allows the next at 10:00:12.
    nextProbe_ = now.addSecs(kProbeIntervalSeconds);
    if (!DatabaseTakesWrites(session_.database().path()))
        return false;
    const ReconcileReport report =
        ReconcileStore(paths_, session_.database(), options(false), log_, &runner_);
    // The state stays unwritable and a later probe repeats the whole reconciliation; files still
    // without rows are found again by comparison, so no list of them is kept.
    if (!report.left.databaseProblem.isEmpty())
        return false;
    setWritable(true);
    return true;
}

void StoreKeeper::setWritable(bool writable) {
    if (writable == writable_)
        return;
    // Changed before the signal, so that a slot asking databaseWritable() gets the new answer. As
    // the state begins as true, a start-up with a writable database emits nothing.
    writable_ = writable;
    emit writableChanged(writable);
}

} // namespace torvelle
