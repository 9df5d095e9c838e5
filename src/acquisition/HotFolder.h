// The watched import folder: which dropped files are finished, and the once-a-second poll.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>

class QFileInfo;

namespace torvelle {

class AppPaths;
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
    // Lets the window repaint and take input between files.
    std::function<void()> processEvents;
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

    HotFolderPoll(const AppPaths& paths, QString rawDropFile, const MessageTable& messages,
                  Log& log, HotFolderActions actions);

    // One poll of the folder. Never runs inside itself: a call while a poll is running (from an
    // event handled in the middle of an import) returns at once.
    PollReport Poll();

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
    void events();

    const AppPaths& paths_;
    QString rawDropFile_;
    const MessageTable& messages_;
    Log& log_;
    HotFolderActions actions_;
    SettleTracker settle_;
    SettleTracker dropFileSettle_;
    FailureMemory failures_;
    bool running_ = false;
};

} // namespace torvelle
