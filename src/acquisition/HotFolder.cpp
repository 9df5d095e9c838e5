#include "acquisition/HotFolder.h"

#include "acquisition/RawToTiff.h"
#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <utility>

namespace torvelle {

namespace {

const QString kPollLocation = QStringLiteral("Mainform Timer1_Timer");

// Geometry of the flat-panel detector's frames.
constexpr int kRawWidth = 2304;
constexpr int kRawHeight = 3200;
constexpr int kRawBits = 16;

template <typename Map> void KeepOnly(Map& map, const QStringList& present) {
    const QSet<QString> keep(present.begin(), present.end());
    for (auto it = map.begin(); it != map.end();)
        it = keep.contains(it.key()) ? std::next(it) : map.erase(it);
}

QStringList PathsOf(const QFileInfoList& files) {
    QStringList paths;
    paths.reserve(files.size());
    for (const QFileInfo& f : files)
        paths.append(f.filePath());
    return paths;
}

} // namespace

DropKind KindOfDrop(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return DropKind::Other;
    const QString ext = fileName.mid(dot + 1).toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") ||
        ext == QLatin1String("TIF") || ext == QLatin1String("TIFF"))
        return DropKind::Picture;
    if (ext == QLatin1String("MPG"))
        return DropKind::Movie;
    if (ext == QLatin1String("DCM"))
        return DropKind::Dicom;
    if (ext == QLatin1String("RAW"))
        return DropKind::Raw;
    if (ext == QLatin1String("DONE"))
        return DropKind::Done;
    return DropKind::Other;
}

bool SettleTracker::isSettled(const QFileInfo& file) {
    const Stamp now{file.size(), file.lastModified()};
    auto it = seen_.find(file.filePath());
    if (it != seen_.end() && *it == now)
        return true;
    seen_.insert(file.filePath(), now);
    return false;
}

void SettleTracker::markComplete(const QFileInfo& file) {
    seen_.insert(file.filePath(), Stamp{file.size(), file.lastModified()});
}

void SettleTracker::keepOnly(const QStringList& presentPaths) {
    KeepOnly(seen_, presentPaths);
}

bool FailureMemory::shouldLog(const QFileInfo& file) {
    const QPair<qint64, QDateTime> stamp{file.size(), file.lastModified()};
    auto it = failed_.find(file.filePath());
    if (it != failed_.end() && *it == stamp)
        return false;
    failed_.insert(file.filePath(), stamp);
    return true;
}

bool FailureMemory::knownFailure(const QFileInfo& file) const {
    auto it = failed_.find(file.filePath());
    return it != failed_.end() && *it == qMakePair(file.size(), file.lastModified());
}

void FailureMemory::keepOnly(const QStringList& presentPaths) {
    KeepOnly(failed_, presentPaths);
}

HotFolderPoll::HotFolderPoll(const AppPaths& paths, QString rawDropFile,
                             const MessageTable& messages, Log& log, JobRunner& runner,
                             HotFolderActions actions)
    : paths_(paths), rawDropFile_(std::move(rawDropFile)), messages_(messages), log_(log),
      runner_(runner), actions_(std::move(actions)) {}

void HotFolderPoll::markComplete(const QString& path) {
    const QFileInfo file(path);
    if (file.isFile())
        settle_.markComplete(file);
}

PollReport HotFolderPoll::Poll() {
    PollReport report;
    if (running_) {
        report.skipped = true;
        return report;
    }
    running_ = true;
    ensureFolders();
    deleteDoneMarkers();
    keepFreeSpace();
    takeRawDropFile();

    QFileInfoList files = QDir(paths_.scans()).entryInfoList(QDir::Files | QDir::Hidden);
    // Oldest first, so the study keeps the order in which the pictures were taken.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() != b.lastModified() ? a.lastModified() < b.lastModified()
                                                    : a.fileName() < b.fileName();
    });
    settle_.keepOnly(PathsOf(files));
    failures_.keepOnly(PathsOf(files));
    for (const QFileInfo& file : files)
        if (!handle(file, report))
            break;
    running_ = false;
    return report;
}

void HotFolderPoll::ensureFolders() {
    if (!QDir().mkpath(paths_.scans()) || !QDir().mkpath(paths_.scansFailed()))
        log_.LogError(-1, QStringLiteral("Cannot create %1").arg(paths_.scansFailed()),
                      kPollLocation);
}

void HotFolderPoll::deleteDoneMarkers() {
    QDir scans(paths_.scans());
    for (const QFileInfo& marker :
         scans.entryInfoList({QStringLiteral("*.done"), QStringLiteral("*.DONE")}, QDir::Files))
        QFile::remove(marker.filePath());
}

void HotFolderPoll::keepFreeSpace() {
    if (actions_.availableBytes && actions_.deleteOldestImage &&
        actions_.availableBytes() < kFreeSpaceFloor)
        actions_.deleteOldestImage();
}

void HotFolderPoll::takeRawDropFile() {
    const QFileInfo drop(rawDropFile_);
    if (rawDropFile_.isEmpty() || !drop.isFile()) {
        dropFileSettle_.forget(rawDropFile_);
        return;
    }
    if (!dropFileSettle_.isSettled(drop))
        return;
    const QString target = paths_.scans() + QLatin1Char('/') +
                           uniqueTimeName({paths_.scans()}, QStringLiteral(".raw"));
    // A rename, or on another file system a copy that appears complete, then the removal.
    struct Moved {
        bool ok = false;
        QString error;
    };
    const Moved moved = runner_.await([source = rawDropFile_, target](const CancelToken&) {
        Moved result;
        result.ok = ReplaceFileAtomically(source, target, &result.error);
        return result;
    });
    if (!moved.ok)
        log_.LogError(-1,
                      QStringLiteral("Cannot move %1 into %2: %3")
                          .arg(rawDropFile_, paths_.scans(), moved.error),
                      kPollLocation);
    dropFileSettle_.forget(rawDropFile_);
}

bool HotFolderPoll::handle(const QFileInfo& file, PollReport& report) {
    const DropKind kind = KindOfDrop(file.fileName());
    if (kind == DropKind::Other)
        return true;
    if (kind == DropKind::Done) {
        QFile::remove(file.filePath());
        return true;
    }
    if (!settle_.isSettled(file) || file.size() == 0)
        return true;
    switch (kind) {
    case DropKind::Raw:
        return convertRaw(file, report);
    case DropKind::Picture:
    case DropKind::Movie:
        importPicture(file, kind, report);
        return true;
    case DropKind::Dicom:
        importDicom(file, report);
        return true;
    default:
        return true;
    }
}

bool HotFolderPoll::convertRaw(const QFileInfo& file, PollReport& report) {
    actions_.setStatusText(messages_.message(11));
    const QString name = uniqueTimeName({paths_.scans(), paths_.raw()}, QString());
    const QString tiff = paths_.scans() + QLatin1Char('/') + name + QStringLiteral(".tif");
    const int converted = runner_.await([raw = file.filePath(), tiff](const CancelToken&) {
        return RAW2TIFF(raw, tiff, kRawWidth, kRawHeight, kRawBits, 1, 0);
    });
    if (converted != 1) {
        actions_.setStatusText(messages_.message(12));
        logFailure(file, -1,
                   QStringLiteral("Conversion of the raw frame %1 failed (%2 bytes, %3 expected)")
                       .arg(file.filePath())
                       .arg(file.size())
                       .arg(qint64(kRawWidth) * kRawHeight * 2),
                   kPollLocation);
        ++report.failed;
        return false;
    }
    QDir().mkpath(paths_.raw());
    if (!QFile::rename(file.filePath(),
                       paths_.raw() + QLatin1Char('/') + name + QStringLiteral(".raw")))
        QFile::remove(file.filePath()); // the frame lives on in its TIFF; never convert it twice
    settle_.forget(file.filePath());
    ++report.converted;
    actions_.setStatusText(QString());
    return true;
}

void HotFolderPoll::importPicture(const QFileInfo& file, DropKind kind, PollReport& report) {
    actions_.setStatusText(messages_.message(13));
    const QString uid = actions_.importPicture(file.filePath(), failures_.knownFailure(file));
    if (uid.isEmpty()) {
        logFailure(file, -1,
                   kind == DropKind::Movie ? QStringLiteral("Import of MPG file failed!")
                                           : QStringLiteral("Import of JPG image failed!"),
                   QString());
        actions_.setStatusText(QString());
        ++report.failed;
        return;
    }
    retireImportedFile(file.filePath());
    nameRawFrameAfterImage(file, uid);
    ++report.imported;
    actions_.setStatusText(QString());
}

void HotFolderPoll::nameRawFrameAfterImage(const QFileInfo& picture, const QString& uid) {
    // A converted frame waits in RAW under the name of its TIFF; named by its image, it goes
    // when the image goes instead of filling the disk for ever.
    if (picture.suffix().compare(QLatin1String("tif"), Qt::CaseInsensitive) != 0)
        return;
    const QString raw =
        paths_.raw() + QLatin1Char('/') + picture.completeBaseName() + QStringLiteral(".raw");
    if (QFileInfo::exists(raw) &&
        !QFile::rename(raw, paths_.raw() + QLatin1Char('/') + uid + QStringLiteral(".raw")))
        log_.LogError(-1,
                      QStringLiteral("Cannot name the raw frame %1 after image %2").arg(raw, uid),
                      kPollLocation);
}

void HotFolderPoll::importDicom(const QFileInfo& file, PollReport& report) {
    actions_.setStatusText(messages_.message(14));
    const DicomImport result =
        actions_.importDicom(file.filePath(), file.fileName(), failures_.knownFailure(file));
    switch (result) {
    case DicomImport::Stored:
        if (QFileInfo::exists(file.filePath()))
            retireImportedFile(file.filePath());
        settle_.forget(file.filePath());
        ++report.imported;
        break;
    case DicomImport::Unreadable:
        setAside(file);
        ++report.failed;
        break;
    case DicomImport::Failed:
        logFailure(file, -1, QStringLiteral("Import of DICOM file %1 failed").arg(file.filePath()),
                   QStringLiteral("MainForm ImportDicom"));
        ++report.failed;
        break;
    }
    actions_.setStatusText(QString());
}

void HotFolderPoll::retireImportedFile(const QString& path) {
    // The marker guarantees that a file whose deletion fails is not imported twice.
    const QString marker = path + QStringLiteral(".done");
    QFile::remove(marker);
    if (QFile::rename(path, marker)) {
        QFile::remove(marker);
    } else if (!QFile::remove(path)) {
        log_.LogError(-1, QStringLiteral("Cannot remove the imported file %1").arg(path),
                      kPollLocation);
    }
    settle_.forget(path);
    failures_.forget(path);
}

void HotFolderPoll::setAside(const QFileInfo& file) {
    // An input is never destroyed: what cannot be read waits in scans/failed for a person.
    QString target = paths_.scansFailed() + QLatin1Char('/') + file.fileName();
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = paths_.scansFailed() + QLatin1Char('/') + file.completeBaseName() +
                 QStringLiteral("_%1.").arg(n) + file.suffix();
    QDir().mkpath(paths_.scansFailed());
    const bool moved = QFile::rename(file.filePath(), target);
    log_.LogError(-1,
                  moved
                      ? QStringLiteral("%1 is not a readable DICOM file; moved to %2")
                            .arg(file.filePath(), target)
                      : QStringLiteral("%1 is not a readable DICOM file and cannot be moved to %2")
                            .arg(file.filePath(), paths_.scansFailed()),
                  QStringLiteral("MainForm ImportDicom"));
    settle_.forget(file.filePath());
}

QString HotFolderPoll::uniqueTimeName(const QStringList& folders, const QString& suffix) const {
    // The time of day names the file; a second frame within the same second gets a counter
    // instead of overwriting the first.
    const QString base = actions_.now().toString(QStringLiteral("HHmmss"));
    auto taken = [&](const QString& name) {
        for (const QString& folder : folders)
            for (const char* ext : {".raw", ".tif"})
                if (QFileInfo::exists(folder + QLatin1Char('/') + name + QLatin1String(ext)))
                    return true;
        return false;
    };
    QString name = base;
    for (int n = 1; taken(name); ++n)
        name = base + QStringLiteral("_%1").arg(n);
    return name + suffix;
}

void HotFolderPoll::logFailure(const QFileInfo& file, qint32 number, const QString& description,
                               const QString& location) {
    if (failures_.shouldLog(file))
        log_.LogError(number, description, location);
}

ImportPoll::ImportPoll(HotFolderPoll& poll, JobRunner& runner, int intervalMs, QObject* parent)
    : QObject(parent), poll_(poll), runner_(runner), intervalMs_(intervalMs) {
    timer_.setObjectName(QStringLiteral("Timer1"));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ImportPoll::tick);
    connect(&runner_, &JobRunner::idle, this, [this] {
        if (!waitingForIdle_)
            return;
        waitingForIdle_ = false;
        if (isOn())
            timer_.start(0);
    });
}

void ImportPoll::start() {
    started_ = true;
    followSwitch();
}

void ImportPoll::stopForGood() {
    stopped_ = true;
    followSwitch();
}

bool ImportPoll::isOn() const {
    return started_ && !recording_ && !stopped_;
}

void ImportPoll::setRecording(bool recording) {
    recording_ = recording;
    followSwitch();
}

void ImportPoll::markComplete(const QString& path) {
    poll_.markComplete(path);
}

void ImportPoll::pollSoon() {
    if (!isOn())
        return;
    if (polling_)
        soon_ = true;
    else
        timer_.start(0);
}

void ImportPoll::followSwitch() {
    if (!isOn())
        timer_.stop();
    else if (!polling_ && !timer_.isActive())
        timer_.start(intervalMs_);
}

PollReport ImportPoll::tick() {
    if (polling_)
        return PollReport{.skipped = true};
    if (runner_.busy()) {
        waitingForIdle_ = true;
        return PollReport{.skipped = true};
    }
    timer_.stop();
    polling_ = true;
    const PollReport report = poll_.Poll();
    polling_ = false;
    // Recording or the shutdown may have switched the poll off while it ran.
    if (isOn())
        timer_.start(std::exchange(soon_, false) ? 0 : intervalMs_);
    return report;
}

} // namespace torvelle
