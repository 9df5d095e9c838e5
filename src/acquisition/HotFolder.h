// The watched import folder: which dropped files are finished, and the once-a-second poll.
#pragma once

#include "core/Log.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace torvelle {

class AppPaths;
class JobRunner;
class MessageTable;

enum class DropKind { Picture, Movie, Dicom, Raw, Done, Other };

// By the text after the last "." in any letter case: JPG, JPEG, TIF, TIFF pictures; MPG, MP4,
// M4V, MOV movies; DCM; RAW; DONE markers.
DropKind KindOfDrop(const QString& fileName);

// A file is finished when a poll finds its size and modification time unchanged since the
// previous poll; the first poll that sees a file, or sees it changed, only records it. A quick
// look (the watch's, settle milliseconds after a writer closed the file) takes only files whose
// writer was seen to finish them before that record, so a file still open for writing waits for
// the timer's looks.
class SettleTracker {
public:
    bool isSettled(const QFileInfo& file, bool quickLook = false);
    // The file is complete as it is now: the next look finds it settled unless it changes.
    void markComplete(const QFileInfo& file);
    // Its writer closed it or renamed it into place.
    void noteFinished(const QString& path) { finished_.insert(path); }
    void forget(const QString& path) {
        seen_.remove(path);
        finished_.remove(path);
    }
    // Drops the records of files that are gone.
    void keepOnly(const QStringList& presentPaths);

private:
    struct Stamp {
        qint64 size = -1;
        QDateTime modified;
        bool finished = false; // its writer was done with it before this record
    };
    QHash<QString, Stamp> seen_;
    QSet<QString> finished_; // noted since the file's record
};

// Claims. Just before a dropped file becomes a stored image it is renamed beside itself to
// "<name>~<uid>.importing" (uid: the image it becomes); a raw frame to
// "<name>~<tiff name>.converting" before it is converted. A claim is of no kind the poll takes.
// Wherever the process ends, a claim found later tells how far the import got: when the stored
// image (or the converted picture) exists, the source is done with and its claim goes;
// otherwise the file gets its name back and is imported once more. So a dropped file becomes
// exactly one stored image, and is never imported twice.
enum class ClaimKind { Import, Conversion };
struct Claim {
    QString originalName;
    QString id; // the SOP instance UID, or the base name of the converted picture
    ClaimKind kind = ClaimKind::Import;
};
QString ClaimName(const QString& fileName, const QString& id, ClaimKind kind);
// Nothing for a name that is no claim (or whose id could name a path).
std::optional<Claim> ParseClaim(const QString& fileName);

// A file that failed is tried again only when it has changed, or, after a passing failure, when
// the cause may be gone: something was stored since, room was made on the disk, the database
// takes rows again (the store generation moved on), or its
// back-off (doubling from a minute to a quarter of an hour) has run out. A lasting failure that
// could not be set aside is never tried again while it is unchanged. Its failure is logged once
// per change.
class FailureMemory {
public:
    static constexpr int kFirstBackOffSeconds = 60;
    static constexpr int kLongestBackOffSeconds = 900;

    void notePassing(const QFileInfo& file, quint64 storeGeneration, const QDateTime& now);
    void noteLasting(const QFileInfo& file);
    bool shouldTry(const QFileInfo& file, quint64 storeGeneration, const QDateTime& now) const;
    // True the first time a failure of the file as it is now is to be logged.
    bool shouldLog(const QFileInfo& file);
    void forget(const QString& path) { failed_.remove(path); }
    void keepOnly(const QStringList& presentPaths);

private:
    struct Failure {
        qint64 size = -1;
        QDateTime modified;
        bool lasting = false;
        bool logged = false;
        quint64 generation = 0;
        QDateTime nextTry;
        int backOffSeconds = 0;
    };
    Failure* find(const QFileInfo& file);
    const Failure* find(const QFileInfo& file) const;
    Failure& entry(const QFileInfo& file);
    QHash<QString, Failure> failed_;
};

// Sources that were imported but could not be removed from the watched folder (a folder or file
// the workstation may read but not change): remembered by name, size and time in a file of the
// program folder, so that they are never imported again, also after a restart.
class ImportedSources {
public:
    explicit ImportedSources(QString listPath);
    bool contains(const QFileInfo& file) const;
    void add(const QFileInfo& file);
    // Forgets the files that are gone or changed.
    void keepOnly(const QFileInfoList& present);

private:
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        bool operator==(const Stamp&) const = default;
    };
    void save() const;
    QString listPath_;
    QHash<QString, Stamp> sources_; // by file name
};

// How the import of a dropped file ended, and so what the poll does with the file.
enum class ImportOutcome {
    Stored, // stored, shown (and recorded, or to be recorded): the source goes
    // Not now, for a reason outside the file (the disk, the database, the file locked or still
    // unreadable): it stays and is tried again when it changes or the cause may be gone.
    PassingFailure,
    // Never as it is (no picture, damaged, a readable DICOM that cannot be written): it goes to
    // scans/failed with one log line.
    LastingFailure,
};

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::PassingFailure;
    QString uid; // of the stored image
    // What the import found wrong, for the poll to log: all of it for a passing failure, the
    // first entry in its one line for a file set aside.
    QList<Log::Entry> problems;
};

// A dropped file as the importer gets it.
struct DroppedFile {
    QString path;
    QString fileName;
    // Claims the file for the image uid (see Claim) just before the stored file appears and
    // returns the path the file lies at from then on; empty when it cannot be renamed (it is
    // then read where it lies). release() undoes the claim after a failure. Both only rename the
    // file, so they may run on the job runner.
    std::function<QString(const QString& uid)> claim;
    std::function<void()> release;
};

// Where imported files go: the study's side of an import, the one seam between the watched
// folder and the rest of the workstation. The poll is one producer; any other source of files
// (a listener for received images) hands them to the same sink. Called on the user-interface
// thread.
class ImportSink {
public:
    virtual ~ImportSink() = default;
    // A picture or movie into a stored image of the current study.
    virtual ImportResult importPicture(const DroppedFile& file, DropKind kind) = 0;
    // A DICOM file into the store and the study.
    virtual ImportResult importDicom(const DroppedFile& file) = 0;
    // The space rule: the oldest stored image that may go, goes.
    virtual void deleteOldestImage() = 0;
    // Free bytes where images are stored; an unknown figure is reported as enough.
    virtual qint64 availableBytes() = 0;
    // A line in the status bar; empty clears it.
    virtual void showStatus(const QString& text) = 0;
    // A file was set aside into folder (scans/failed or RAW/failed): the operator is told, at
    // the end of the poll, of the last one.
    virtual void reportSetAside(const QString& fileName, const QString& folder) = 0;
    // At the start of every poll: the store and the database kept in step. True when a passing
    // cause has gone (the database can be written again), so failed files are worth a try.
    virtual bool maintainStore() = 0;
};

struct PollReport {
    int imported = 0;
    int failed = 0;
    int converted = 0;
    int setAside = 0;
    bool skipped = false; // a poll was already running
};

class HotFolderPoll {
public:
    static constexpr qint64 kFreeSpaceFloor = 100000000;

    // The raw conversion and the move of the drop file run on runner while the window paints.
    // stepObserver is told of every step an import reaches ("claimed", "retired", "raw
    // claimed", "raw converted"), on whichever thread the step runs: for tracing and for the
    // test that ends the process at each step.
    HotFolderPoll(const AppPaths& paths, QString rawDropFile, const MessageTable& messages,
                  Log& log, JobRunner& runner, ImportSink& sink,
                  std::function<void(const char* step)> stepObserver = {});

    // One poll of the folder. Never runs inside itself: a call while a poll is running (from an
    // event handled in the middle of an import) returns at once. A quick look takes only the
    // files noted finished (SettleTracker).
    PollReport Poll(bool quickLook = false);
    // The watch saw a writer close path or rename it into an arrival folder.
    void noteFinished(const QString& path);
    // A file the workstation itself wrote under a temporary name and renamed into the folder is
    // complete: the next poll takes it without waiting for it to settle.
    void markComplete(const QString& path);

    // The folders a file arrives in: scans and the folder of the raw drop file.
    QStringList arrivalFolders() const;
    // The clock of the retry back-off; tests set their own.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

private:
    void ensureFolders();
    void deleteDoneMarkers();
    void keepFreeSpace();
    void takeRawDropFile(bool quickLook);
    void renameUndecodableNames();
    void resolveStaleClaims();
    void resolveClaim(const QFileInfo& file, const Claim& claim);
    void handle(const QFileInfo& file, bool quickLook, PollReport& report);
    void convertRaw(const QFileInfo& file, PollReport& report);
    void importPicture(const QFileInfo& file, DropKind kind, PollReport& report);
    void importDicom(const QFileInfo& file, PollReport& report);
    DroppedFile droppedFile(const QFileInfo& file, const std::shared_ptr<QString>& claimed) const;
    void finishImport(const QFileInfo& file, const ImportResult& result, const QString& claimed,
                      const QString& failureText, PollReport& report);
    void retireImportedFile(const QFileInfo& file, const QString& claimed);
    void nameRawFrameAfterImage(const QString& pictureName, const QString& uid);
    void setAside(const QFileInfo& file, const QString& folder, const Log::Entry& reason,
                  PollReport& report);
    void notePassingFailure(const QFileInfo& file, const QList<Log::Entry>& problems,
                            const Log::Entry& summary);
    QString uniqueTimeName(const QStringList& folders, const QString& suffix) const;
    void logOnce(const QFileInfo& file, const Log::Entry& entry);
    void step(const char* name) const;

    const AppPaths& paths_;
    QString rawDropFile_;
    const MessageTable& messages_;
    Log& log_;
    JobRunner& runner_;
    ImportSink& sink_;
    SettleTracker settle_;
    SettleTracker dropFileSettle_;
    FailureMemory failures_;
    ImportedSources imported_;
    QSet<QByteArray> undecodableLogged_;
    QPair<QString, QString> setAsideNow_; // the last file set aside in this poll, and where
    // Set once at construction: the jobs share it without a lock.
    std::shared_ptr<const std::function<void(const char*)>> observer_;
    // Moves on whenever the store took a file or a passing cause may have gone.
    quint64 storeGeneration_ = 0;
    static constexpr qint64 kRoomRegained = 16 * 1024 * 1024;
    qint64 available_ = -1;          // at this poll, when known
    qint64 availableAtFailure_ = -1; // at the last passing failure

    bool running_ = false;
};

// The import poll as the parts that pause it or hurry it see it.
class ImportPollSwitch {
public:
    virtual ~ImportPollSwitch() = default;
    // Polling once a second: from the end of loading the main window until the shutdown,
    // except while a movie is recorded.
    virtual bool isOn() const = 0;
    // Recording a movie switches the poll off; its end switches it on again (never after the
    // shutdown).
    virtual void setRecording(bool recording) = 0;
    // See HotFolderPoll::markComplete.
    virtual void markComplete(const QString& path) = 0;
    // A poll as soon as the event loop is free, when the poll is on; a file written meanwhile
    // then need not wait for the next second.
    virtual void pollSoon() = 0;
    // The same for a file the workstation handed over (a grab), also while a movie is recorded:
    // a grab is shown at once, recording or not. Never after the shutdown.
    virtual void takeHandedOverSoon() = 0;
};

// The one owner of the import poll: its timer and its switch. A tick never starts while the
// workstation waits for a job (the poll would run in the middle of another step); it comes
// once the wait is over.
//
// The arrival folders are also watched (inotify), so a file shows without waiting for the
// timer: a file its writer closed or renamed into the folder is looked at at once and again
// settleMs later, and taken at that second look when it has not changed in between. A file
// still open for writing waits for the timer, whose settle rule holds as before; the timer also
// catches whatever the watch misses (a full event queue, a folder made later, a network mount).
class ImportPoll : public QObject, public ImportPollSwitch {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 100;

    ImportPoll(HotFolderPoll& poll, JobRunner& runner, int intervalMs = 1000,
               QObject* parent = nullptr);
    ~ImportPoll() override;

    // The end of loading the main window.
    void start();
    // The shutdown: whatever finishes meanwhile, the timer does not start again.
    void stopForGood();

    bool isOn() const override;
    void setRecording(bool recording) override;
    void markComplete(const QString& path) override;
    void pollSoon() override;
    void takeHandedOverSoon() override;

    // One tick of the timer (Timer1_Timer): the poll, with the timer off while it runs.
    PollReport tick();
    HotFolderPoll& poll() { return poll_; }

    // The arrival folders are being watched (false where inotify is not available).
    bool watching() const;

private:
    void followSwitch();
    void watchFolders();
    void readWatchEvents();
    void quickLookSoon();

    HotFolderPoll& poll_;
    JobRunner& runner_;
    QTimer timer_;
    QTimer settleTimer_;
    QElapsedTimer sinceFullPoll_;
    int inotify_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QString> watched_; // by watch descriptor
    int intervalMs_;
    bool started_ = false;
    bool recording_ = false;
    bool stopped_ = false;
    bool polling_ = false;
    bool soon_ = false;
    bool quickLook_ = false;     // the next tick is the watch's quick look
    bool quickLookSoon_ = false; // one was asked for while a poll ran
    bool waitingForIdle_ = false;
};

} // namespace torvelle
