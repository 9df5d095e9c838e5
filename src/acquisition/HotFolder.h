// The watched import folder: which dropped files are finished, and the once-a-second poll.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QFileInfo;

namespace torvelle {

class AppPaths;
class JobRunner;
class Log;
class MessageTable;

enum class DropKind { Picture, Movie, Dicom, Raw, Done, Other };

// By the text after the last "." in any letter case: JPG, JPEG, TIF, TIFF pictures; MPG
// movies; DCM; RAW; DONE markers.
DropKind KindOfDrop(const QString& fileName);

// A file is finished when a poll finds its size and modification time unchanged since the
// previous poll; the first poll that sees a file, or sees it changed, only records it.
class SettleTracker {
public:
    bool isSettled(const QFileInfo& file);
    // The file is complete as it is now: the next look finds it settled unless it changes.
    void markComplete(const QFileInfo& file);
    void forget(const QString& path) { seen_.remove(path); }
    // Drops the records of files that are gone.
    void keepOnly(const QStringList& presentPaths);

private:
    struct Stamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Stamp&) const = default;
    };
    QHash<QString, Stamp> seen_;
};

// A file that fails again and again is logged when it first fails and again only once it has
// changed, so the error log cannot grow by one line a second for ever.
class FailureMemory {
public:
    bool shouldLog(const QFileInfo& file);
    // The file failed before and has not changed since.
    bool knownFailure(const QFileInfo& file) const;
    void forget(const QString& path) { failed_.remove(path); }
    void keepOnly(const QStringList& presentPaths);

private:
    QHash<QString, QPair<qint64, QDateTime>> failed_;
};

enum class DicomImport {
    Stored,     // stored, shown and recorded
    Unreadable, // not a DICOM file that can be read: it is set aside, never stored
    Failed,     // could not be stored now (disk, database): tried again at the next poll
};

// What the poll needs from the rest of the workstation.
struct HotFolderActions {
    // A picture or movie into a stored image of the current study; the SOP instance UID or
    // empty on failure. quiet: the file failed before unchanged, its failure is logged already.
    std::function<QString(const QString& path, bool quiet)> importPicture;
    // quiet as for pictures: a file that could not be stored before and has not changed.
    std::function<DicomImport(const QString& path, const QString& fileName, bool quiet)>
        importDicom;
    std::function<void()> deleteOldestImage;
    std::function<qint64()> availableBytes;
    std::function<void(const QString&)> setStatusText;
    std::function<QTime()> now = [] { return QTime::currentTime(); };
};

struct PollReport {
    int imported = 0;
    int failed = 0;
    int converted = 0;
    bool skipped = false; // a poll was already running
};

class HotFolderPoll {
public:
    static constexpr qint64 kFreeSpaceFloor = 100000000;

    // The raw conversion and the move of the drop file run on runner while the window paints.
    HotFolderPoll(const AppPaths& paths, QString rawDropFile, const MessageTable& messages,
                  Log& log, JobRunner& runner, HotFolderActions actions);

    // One poll of the folder. Never runs inside itself: a call while a poll is running (from an
    // event handled in the middle of an import) returns at once.
    PollReport Poll();
    // A file the workstation itself wrote under a temporary name and renamed into the folder is
    // complete: the next poll takes it without waiting for it to settle.
    void markComplete(const QString& path);

private:
    void ensureFolders();
    void deleteDoneMarkers();
    void keepFreeSpace();
    void takeRawDropFile();
    // false ends the poll (a raw conversion failed).
    bool handle(const QFileInfo& file, PollReport& report);
    bool convertRaw(const QFileInfo& file, PollReport& report);
    void importPicture(const QFileInfo& file, DropKind kind, PollReport& report);
    void importDicom(const QFileInfo& file, PollReport& report);
    void retireImportedFile(const QString& path);
    void nameRawFrameAfterImage(const QFileInfo& picture, const QString& uid);
    void setAside(const QFileInfo& file);
    QString uniqueTimeName(const QStringList& folders, const QString& suffix) const;
    void logFailure(const QFileInfo& file, qint32 number, const QString& description,
                    const QString& location);

    const AppPaths& paths_;
    QString rawDropFile_;
    const MessageTable& messages_;
    Log& log_;
    JobRunner& runner_;
    HotFolderActions actions_;
    SettleTracker settle_;
    SettleTracker dropFileSettle_;
    FailureMemory failures_;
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
};

// The one owner of the import poll: its timer and its switch. A tick never starts while the
// workstation waits for a job (the poll would run in the middle of another step); it comes
// once the wait is over.
class ImportPoll : public QObject, public ImportPollSwitch {
    Q_OBJECT
public:
    ImportPoll(HotFolderPoll& poll, JobRunner& runner, int intervalMs = 1000,
               QObject* parent = nullptr);

    // The end of loading the main window.
    void start();
    // The shutdown: whatever finishes meanwhile, the timer does not start again.
    void stopForGood();

    bool isOn() const override;
    void setRecording(bool recording) override;
    void markComplete(const QString& path) override;
    void pollSoon() override;

    // One tick of the timer (Timer1_Timer): the poll, with the timer off while it runs.
    PollReport tick();
    HotFolderPoll& poll() { return poll_; }

private:
    void followSwitch();

    HotFolderPoll& poll_;
    JobRunner& runner_;
    QTimer timer_;
    int intervalMs_;
    bool started_ = false;
    bool recording_ = false;
    bool stopped_ = false;
    bool polling_ = false;
    bool soon_ = false;
    bool waitingForIdle_ = false;
};

} // namespace torvelle
