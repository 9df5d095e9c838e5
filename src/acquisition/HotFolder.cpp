/*
 * Takes files dropped into a folder and hands them on as pictures, movies, DICOM files or raw
 * frames to convert. ImportPoll decides when to look, by timer, folder events and requests, and
 * its tick calls HotFolderPoll::Poll, which tidies up, lists the scans folder and passes the files
 * to handle. There a file must have settled, must not be in the list of sources already imported
 * and must not be waiting after a failure. Work starts by renaming the file to a claim, so the
 * first steps of a later poll can tell whether an interrupted job finished. The settle, failure
 * and generation records live in HotFolderPoll and carry over between polls.
 */
#include "acquisition/HotFolder.h"

#include "acquisition/RawToTiff.h"
#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/JobRunner.h"
#include "core/Texts.h"
#include "dicomnet/MovieSyntax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace torvelle {

namespace {

const QString kPollLocation = QStringLiteral("Mainform Timer1_Timer");
const QString kDicomLocation = QStringLiteral("MainForm ImportDicom");

// Geometry of the flat-panel detector's frames.
constexpr int kRawWidth = 2304;
constexpr int kRawHeight = 3200;
constexpr int kRawBits = 16;

// ClaimName appends these and ParseClaim cuts them off. As the last extension of a claimed file
// they make KindOfDrop answer Other, so handle passes over it. readWatchEvents spells the same
// endings out as literals, and claims already on disk carry them, so a change here must take both
// into account.
const QLatin1String kImportSuffix(".importing");
const QLatin1String kConversionSuffix(".converting");

template <typename Map> void KeepOnly(Map& map, const QStringList& present) {
    const QSet<QString> keep(present.begin(), present.end());
    // Erasing yields the next iterator, so the loop advances exactly once per entry, by one branch
    // or the other.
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

// A claim's id becomes part of file names: digits, dots, "_" and letters only, never "..".
bool IsPlainId(const QString& id) {
    // all_of is true for an empty string, hence the separate test. Neither "/" nor "~" passes the
    // character test, so an accepted id stays within the folder it is joined to, and ParseClaim
    // can split a claim at its last "~".
    if (id.isEmpty() || id.size() > 64 || id.contains(QLatin1String("..")))
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('_') ||
               (c.unicode() < 128 && c.isLetter());
    });
}

QString In(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

// folder/name, or folder/base_n.ext with the first n that is free.
QString FreeNameIn(const QString& folder, const QString& name) {
    QString target = In(folder, name);
    const QFileInfo info(name);
    // exists() follows links and is false for a dangling one, yet that link still occupies the
    // name, so links are tested as well. With "a.b.jpg" taken the next candidate is "a.b_1.jpg"; a
    // name without an extension, "scan", gives "scan_1".
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        const QString suffix = info.suffix();
        target = In(folder, info.completeBaseName() + QStringLiteral("_%1").arg(n) +
                                (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    }
    return target;
}

QString ErrnoText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// A name whose bytes are not UTF-8 as the same name with each byte outside printable ASCII
// written as %XX, so that it can be named, logged and imported.
QByteArray EscapedName(const QByteArray& bytes) {
    QByteArray name;
    for (const char c : bytes) {
        // A plain char may be signed, and a byte such as 0xE9 would then compare and print as a
        // negative number.
        const auto b = static_cast<unsigned char>(c);
        // The percent sign is escaped too, so that an escape can be told from a literal one: byte
        // 0xE9 becomes "%E9", "%" becomes "%25" and a line feed becomes "%0A".
        if (b >= 0x20 && b < 0x7f && b != '%')
            name.append(c);
        else
            name.append('%').append(QByteArray::number(b, 16).rightJustified(2, '0').toUpper());
    }
    return name;
}

bool IsUtf8Name(const QByteArray& bytes) {
    // Decoding puts a replacement character where the bytes are invalid, so encoding the result
    // again gives different bytes exactly for the names Qt cannot address.
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

} // namespace

DropKind KindOfDrop(const QString& fileName) {
    // Only the last extension counts: "a.tif.done" is a marker, not a picture, and
    // "a.tif~1.2.importing" is Other. A name without a dot is Other as well. The extension is
    // upper-cased before the comparisons, so case does not matter.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return DropKind::Other;
    const QString ext = fileName.mid(dot + 1).toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") ||
        ext == QLatin1String("TIF") || ext == QLatin1String("TIFF"))
        return DropKind::Picture;
    if (IsMovieExtension(ext))
        return DropKind::Movie;
    if (ext == QLatin1String("DCM"))
        return DropKind::Dicom;
    if (ext == QLatin1String("RAW"))
        return DropKind::Raw;
    if (ext == QLatin1String("DONE"))
        return DropKind::Done;
    return DropKind::Other;
}

// Compares the file with the stamp from the previous look. A file seen at 4 MB, then at 6 MB, then
// at 6 MB again with the same time is refused twice and accepted at the third look if that is a
// full poll. Each refusal for a new or changed file records the new stamp, so the call has an
// effect even when it returns false.
bool SettleTracker::isSettled(const QFileInfo& file, bool quickLook) {
    const QString path = file.filePath();
    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    auto it = seen_.find(path);
    if (it != seen_.end() && it->size == size && it->modified == modified) {
        // A close noted after the record, with nothing written since: finished now.
        if (finished_.remove(path))
            it->finished = true;
        // Quick looks can follow each other closely, so an unchanged size proves little there;
        // they also need a noted close. A full poll accepts the unchanged stamp alone, which
        // serves files for which no event arrived.
        return !quickLook || it->finished;
    }
    // The file is new or has changed, so an earlier finished flag no longer holds. The new stamp
    // is finished only if a close was noted since, and remove() uses that note up.
    seen_.insert(path, Stamp{size, modified, finished_.remove(path)});
    return false;
}

// Records the present stamp as already finished, so the next isSettled accepts the file at once,
// even in a quick look, provided it has not changed by then.
void SettleTracker::markComplete(const QFileInfo& file) {
    seen_.insert(file.filePath(), Stamp{file.size(), file.lastModified(), true});
    finished_.remove(file.filePath());
}

// Drops what is known of files that are gone. Without this the records would grow, and a later
// file under the same path could inherit an old stamp or an old close.
void SettleTracker::keepOnly(const QStringList& presentPaths) {
    KeepOnly(seen_, presentPaths);
    const QSet<QString> present(presentPaths.begin(), presentPaths.end());
    finished_.intersect(present);
}

// "hand.jpg" with id "1.2.3" becomes "hand.jpg~1.2.3.importing". The whole original name is kept
// in it so that ParseClaim can give it back.
QString ClaimName(const QString& fileName, const QString& id, ClaimKind kind) {
    return fileName + QLatin1Char('~') + id +
           (kind == ClaimKind::Import ? kImportSuffix : kConversionSuffix);
}

std::optional<Claim> ParseClaim(const QString& fileName) {
    Claim claim;
    QString rest;
    if (fileName.endsWith(kImportSuffix)) {
        claim.kind = ClaimKind::Import;
        rest = fileName.chopped(kImportSuffix.size());
    } else if (fileName.endsWith(kConversionSuffix)) {
        claim.kind = ClaimKind::Conversion;
        rest = fileName.chopped(kConversionSuffix.size());
    } else {
        return std::nullopt;
    }
    // The original name may itself contain "~" but an id cannot, so the last one is the separator:
    // "a~b.jpg~1.2.importing" gives "a~b.jpg" and "1.2".
    const qsizetype tilde = rest.lastIndexOf(QLatin1Char('~'));
    // Covers both a missing separator (-1) and an empty original name (0), to which the file could
    // not be renamed back.
    if (tilde <= 0)
        return std::nullopt;
    claim.originalName = rest.left(tilde);
    claim.id = rest.mid(tilde + 1);
    if (!IsPlainId(claim.id))
        return std::nullopt;
    return claim;
}

// An entry counts only while size and modification time are those of the failure. A file that was
// rewritten is treated as one that never failed.
FailureMemory::Failure* FailureMemory::find(const QFileInfo& file) {
    auto it = failed_.find(file.filePath());
    if (it == failed_.end() || it->size != file.size() || it->modified != file.lastModified())
        return nullptr;
    return &*it;
}

const FailureMemory::Failure* FailureMemory::find(const QFileInfo& file) const {
    // The non-const overload alters no entry, so both can share its test.
    return const_cast<FailureMemory*>(this)->find(file);
}

// Returns the entry for the file as it is now, starting a blank one when there is none or the file
// has changed. The reference points into failed_ and must not be held across a later insertion.
FailureMemory::Failure& FailureMemory::entry(const QFileInfo& file) {
    if (Failure* known = find(file))
        return *known;
    Failure& fresh = failed_[file.filePath()];
    // The slot may hold the failure of an earlier content under this path; its back-off and its
    // logged flag must not carry over.
    fresh = Failure{};
    fresh.size = file.size();
    fresh.modified = file.lastModified();
    return fresh;
}

void FailureMemory::notePassing(const QFileInfo& file, quint64 storeGeneration,
                                const QDateTime& now) {
    Failure& f = entry(file);
    f.lasting = false;
    f.generation = storeGeneration;
    // The wait starts at kFirstBackOffSeconds and doubles with each further failure of the
    // unchanged file, so the third failure waits four times the first value, unless
    // kLongestBackOffSeconds caps it.
    f.backOffSeconds = f.backOffSeconds == 0
                           ? kFirstBackOffSeconds
                           : std::min(f.backOffSeconds * 2, kLongestBackOffSeconds);
    f.nextTry = now.addSecs(f.backOffSeconds);
}

void FailureMemory::noteLasting(const QFileInfo& file) {
    // Only the flag is set; shouldTry tests it before the generation and the time, so neither can
    // bring the file back. A changed file gets a new entry and with it a new chance.
    entry(file).lasting = true;
}

bool FailureMemory::shouldTry(const QFileInfo& file, quint64 storeGeneration,
                              const QDateTime& now) const {
    const Failure* f = find(file);
    if (!f)
        return true;
    if (f->lasting)
        return false;
    // A passing failure may have been caused by the state of the store. Once the generation has
    // moved on the file is tried at once, without waiting for its back-off to end.
    return f->generation != storeGeneration || now >= f->nextTry;
}

bool FailureMemory::shouldLog(const QFileInfo& file) {
    // entry() makes a record if the file has none, so this also works for files that never went
    // through notePassing or noteLasting. The first call for an unchanged file returns true and
    // later ones return false.
    Failure& f = entry(file);
    return !std::exchange(f.logged, true);
}

void FailureMemory::keepOnly(const QStringList& presentPaths) {
    KeepOnly(failed_, presentPaths);
}

ImportedSources::ImportedSources(QString listPath) : listPath_(std::move(listPath)) {
    QFile list(listPath_);
    // A list that cannot be opened counts as empty; save() removes the file when there is nothing
    // to remember.
    if (!list.open(QIODevice::ReadOnly))
        return;
    // One line per source: size, modification time in ms, the name's bytes in hex (a name may
    // hold any byte but "/" and NUL, line breaks included).
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> cells = line.trimmed().split('\t');
        // Skips the empty piece after the last line break as well as lines that do not have the
        // three cells.
        if (cells.size() != 3)
            continue;
        const QString name = QFile::decodeName(QByteArray::fromHex(cells[2]));
        sources_.insert(name, {cells[0].toLongLong(), cells[1].toLongLong()});
    }
}

bool ImportedSources::contains(const QFileInfo& file) const {
    const auto it = sources_.find(file.fileName());
    // The name alone is not enough, because a new file may reuse it: size and time in milliseconds
    // must match too. Keys here are bare file names, unlike the full paths used by SettleTracker
    // and FailureMemory.
    return it != sources_.end() &&
           *it == Stamp{file.size(), file.lastModified().toMSecsSinceEpoch()};
}

void ImportedSources::add(const QFileInfo& file) {
    sources_.insert(file.fileName(), {file.size(), file.lastModified().toMSecsSinceEpoch()});
    // Written at once, so that the source is still known as imported if the process ends right
    // after.
    save();
}

void ImportedSources::keepOnly(const QFileInfoList& present) {
    if (sources_.isEmpty())
        return;
    QHash<QString, Stamp> kept;
    // Keeps only entries whose file still lies there unchanged. A removed or rewritten source is
    // forgotten, and a new file of that name can be imported.
    for (const QFileInfo& file : present)
        if (contains(file))
            kept.insert(file.fileName(), sources_.value(file.fileName()));
    // kept is a subset of sources_, so equal sizes mean that nothing was dropped and the disk
    // write can be spared in the usual poll.
    if (kept.size() == sources_.size())
        return;
    sources_ = std::move(kept);
    save();
}

void ImportedSources::save() const {
    if (sources_.isEmpty()) {
        QFile::remove(listPath_);
        return;
    }
    QByteArray text;
    for (auto it = sources_.begin(); it != sources_.end(); ++it)
        text += QByteArray::number(it->size) + '\t' + QByteArray::number(it->modifiedMs) + '\t' +
                QFile::encodeName(it.key()).toHex() + '\n';
    WriteFileAtomically(listPath_, [&](const QString& temporary) {
        QFile file(temporary);
        // A failed open, a short write or a failed flush makes the function return false, which
        // tells WriteFileAtomically that the temporary file is incomplete.
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
    });
}

// The observer sits in a shared pointer because the claim function made by droppedFile keeps its
// own reference to it, independent of this object. It may be empty; callers test for that.
HotFolderPoll::HotFolderPoll(const AppPaths& paths, QString rawDropFile,
                             const MessageTable& messages, Log& log, JobRunner& runner,
                             ImportSink& sink, std::function<void(const char*)> stepObserver)
    : paths_(paths), rawDropFile_(std::move(rawDropFile)), messages_(messages), log_(log),
      runner_(runner), sink_(sink), imported_(paths.file(QStringLiteral("ImportedSources.txt"))),
      observer_(std::make_shared<const std::function<void(const char*)>>(std::move(stepObserver))) {
}

void HotFolderPoll::step(const char* name) const {
    if (*observer_)
        (*observer_)(name);
}

void HotFolderPoll::markComplete(const QString& path) {
    const QFileInfo file(path);
    if (file.isFile())
        settle_.markComplete(file);
}

void HotFolderPoll::noteFinished(const QString& path) {
    // The raw drop file has a tracker of its own. Poll prunes settle_ to the files listed in
    // scans, which would wipe the record of a file that lies elsewhere.
    if (path == rawDropFile_)
        dropFileSettle_.noteFinished(path);
    else
        settle_.noteFinished(path);
}

// Runs one pass over the folder. The steps before the listing may add or rename files in scans
// (the raw drop file, escaped names, claims given back), so they must come first for those files
// to be seen in this pass.
PollReport HotFolderPoll::Poll(bool quickLook) {
    PollReport report;
    // A call made while a pass is still on the stack returns at once, marked skipped. A second
    // pass would take the claims of the first for stale ones.
    if (running_) {
        report.skipped = true;
        return report;
    }
    running_ = true;
    ensureFolders();
    // A changed store raises the generation, which lets files with a passing failure be tried in
    // this very pass.
    if (sink_.maintainStore())
        ++storeGeneration_;
    deleteDoneMarkers();
    keepFreeSpace();
    takeRawDropFile(quickLook);
    renameUndecodableNames();
    // No import is running now, so every claim left is one an ended process did not finish.
    resolveStaleClaims();

    // The listing is a snapshot: what a conversion writes during the loop is not in it. Hidden
    // files are included, so a picture whose name starts with a dot is handled too.
    QFileInfoList files = QDir(paths_.scans()).entryInfoList(QDir::Files | QDir::Hidden);
    // Oldest first, so the study keeps the order in which the pictures were taken.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() != b.lastModified() ? a.lastModified() < b.lastModified()
                                                    : a.fileName() < b.fileName();
    });
    // The three records are pruned before the loop, so that handle judges the files only by
    // entries that belong to what lies in the folder now.
    settle_.keepOnly(PathsOf(files));
    failures_.keepOnly(PathsOf(files));
    imported_.keepOnly(files);
    setAsideNow_ = {};
    for (const QFileInfo& file : files)
        handle(file, quickLook, report);
    // Told after the last file, whose import would otherwise clear it from the status line.
    if (!setAsideNow_.first.isEmpty())
        sink_.reportSetAside(setAsideNow_.first, setAsideNow_.second);
    running_ = false;
    return report;
}

void HotFolderPoll::ensureFolders() {
    // Done at each poll, so folders removed while the program runs come back. mkpath also succeeds
    // when the folder already exists.
    if (!QDir().mkpath(paths_.scans()) || !QDir().mkpath(paths_.scansFailed()))
        log_.LogError(-1, QStringLiteral("Cannot create %1").arg(paths_.scansFailed()),
                      kPollLocation);
}

// Removes markers that retireImportedFile could not delete after renaming a source. Hidden ones
// are not listed here and fall to handle.
void HotFolderPoll::deleteDoneMarkers() {
    QDir scans(paths_.scans());
    for (const QFileInfo& marker :
         scans.entryInfoList({QStringLiteral("*.done"), QStringLiteral("*.DONE")}, QDir::Files))
        QFile::remove(marker.filePath());
}

void HotFolderPoll::keepFreeSpace() {
    // Kept in a member because notePassingFailure stores this value as the free space at the time
    // of the failure.
    available_ = sink_.availableBytes();
    // Room made since a passing failure (images deleted, files moved away) may be what that
    // file was waiting for.
    if (availableAtFailure_ >= 0 && available_ > availableAtFailure_ + kRoomRegained) {
        ++storeGeneration_;
        availableAtFailure_ = -1;
    }
    // Asks for at most one deletion per poll; the space is measured again at the next one.
    if (available_ < kFreeSpaceFloor)
        sink_.deleteOldestImage();
}

void HotFolderPoll::takeRawDropFile(bool quickLook) {
    const QFileInfo drop(rawDropFile_);
    if (rawDropFile_.isEmpty() || !drop.isFile()) {
        // The drop file always has the same path, so the record of the last one must go before the
        // next arrives, or that one could be judged by an old stamp.
        dropFileSettle_.forget(rawDropFile_);
        return;
    }
    if (!dropFileSettle_.isSettled(drop, quickLook))
        return;
    const QString target =
        In(paths_.scans(), uniqueTimeName({paths_.scans()}, QStringLiteral(".raw")));
    // A rename, or on another file system a copy that appears complete, then the removal.
    struct Moved {
        bool ok = false;
        QString error;
    };
    // The move may have to copy a whole frame, so it runs as a job. The job gets copies of both
    // paths and uses no member of this object.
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
    // Forgotten after a failure as well: the file then has to settle again, which puts at least
    // one look between two attempts.
    dropFileSettle_.forget(rawDropFile_);
}

void HotFolderPoll::renameUndecodableNames() {
    // Qt cannot name a file whose name is not UTF-8 (it would be skipped for ever); such a file
    // gets a name of the same bytes written out, and the log says which bytes it had.
    const QByteArray folder = QFile::encodeName(paths_.scans());
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    // Names are collected first and renamed after the directory is closed, because entries added
    // or renamed during readdir may or may not turn up in the same reading.
    QList<QByteArray> undecodable;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && !IsUtf8Name(name))
            undecodable.append(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : undecodable) {
        const QByteArray from = folder + '/' + name;
        // lstat does not follow links, so a link is renamed itself, even when its target is
        // missing. Directories and other special entries keep their names.
        struct stat info {};
        if (::lstat(from.constData(), &info) != 0 ||
            !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
            continue;
        const QString target = FreeNameIn(paths_.scans(), QString::fromLatin1(EscapedName(name)));
        // This form of RenameIfFree returns an error number, with 0 for success.
        const int number = RenameIfFree(from, QFile::encodeName(target));
        if (number == 0) {
            log_.LogError(-1,
                          QStringLiteral("The name of a file in %1 is not UTF-8 (bytes %2); it "
                                         "was renamed to %3")
                              .arg(paths_.scans(), QString::fromLatin1(name.toHex(' ')),
                                   QFileInfo(target).fileName()),
                          kPollLocation);
        } else if (!undecodableLogged_.contains(name)) {
            // The failure would return at every poll, so it is logged once for each name.
            undecodableLogged_.insert(name);
            log_.LogError(
                number,
                QStringLiteral("The name of a file in %1 is not UTF-8 (bytes %2) and it "
                               "cannot be renamed: %3")
                    .arg(paths_.scans(), QString::fromLatin1(name.toHex(' ')), ErrnoText(number)),
                kPollLocation);
        }
    }
}

void HotFolderPoll::resolveStaleClaims() {
    const QFileInfoList claims = QDir(paths_.scans())
                                     .entryInfoList({QLatin1String("*") + kImportSuffix,
                                                     QLatin1String("*") + kConversionSuffix},
                                                    QDir::Files | QDir::Hidden);
    // A file that merely ends like a claim but has no valid id is left alone.
    for (const QFileInfo& file : claims)
        if (const std::optional<Claim> claim = ParseClaim(file.fileName()))
            resolveClaim(file, *claim);
}

void HotFolderPoll::resolveClaim(const QFileInfo& file, const Claim& claim) {
    // The result proves that the job finished: the stored image for an import, the picture in
    // scans for a conversion. With "frame.raw~101502.converting", an existing 101502.tif sends the
    // frame to the RAW folder as 101502.raw; without it the file becomes "frame.raw" again and is
    // converted anew.
    const bool done =
        claim.kind == ClaimKind::Import
            ? QFileInfo::exists(paths_.storedImage(claim.id))
            : QFileInfo::exists(In(paths_.scans(), claim.id + QStringLiteral(".tif")));
    QString error;
    if (!done) {
        // The import did not get as far as the stored file: the file is imported again.
        const QString original = FreeNameIn(paths_.scans(), claim.originalName);
        if (!RenameIfFree(file.filePath(), original, &error))
            logOnce(file, {-1,
                           QStringLiteral("Cannot give %1 its name %2 back: %3")
                               .arg(file.filePath(), original, error),
                           kPollLocation});
        return;
    }
    if (claim.kind == ClaimKind::Conversion) {
        // Converted: the frame lives on in its picture; it goes where a converted frame goes.
        QDir().mkpath(paths_.raw());
        const QString kept = In(paths_.raw(), claim.id + QStringLiteral(".raw"));
        // Deleting is the second choice when the frame cannot be moved. An error is logged only if
        // both fail, and then the claim stays for the next poll.
        if (!RenameIfFree(file.filePath(), kept, &error) && !QFile::remove(file.filePath()))
            logOnce(file, {-1,
                           QStringLiteral("Cannot move the converted raw frame %1 to %2: %3")
                               .arg(file.filePath(), kept, error),
                           kPollLocation});
        return;
    }
    // Done before the claim is removed. If the process ends in between, the claim is found again
    // and this step is repeated; it does nothing when the frame already has its new name.
    nameRawFrameAfterImage(claim.originalName, claim.id);
    if (!QFile::remove(file.filePath()))
        logOnce(file,
                {-1,
                 QStringLiteral("Cannot remove %1, imported as %2").arg(file.filePath(), claim.id),
                 kPollLocation});
}

void HotFolderPoll::handle(const QFileInfo& file, bool quickLook, PollReport& report) {
    const DropKind kind = KindOfDrop(file.fileName());
    if (kind == DropKind::Other)
        return;
    if (kind == DropKind::Done) {
        QFile::remove(file.filePath());
        return;
    }
    // isSettled comes first so that an empty file is recorded too. An empty file is not imported;
    // it waits until something is written to it.
    if (!settle_.isSettled(file, quickLook) || file.size() == 0)
        return;
    // Imported before, but it could not be removed: never imported twice.
    if (imported_.contains(file))
        return;
    if (!failures_.shouldTry(file, storeGeneration_, clock()))
        return;
    switch (kind) {
    case DropKind::Raw:
        convertRaw(file, report);
        return;
    case DropKind::Picture:
    case DropKind::Movie:
        importPicture(file, kind, report);
        return;
    case DropKind::Dicom:
        importDicom(file, report);
        return;
    default:
        return;
    }
}

void HotFolderPoll::convertRaw(const QFileInfo& file, PollReport& report) {
    sink_.showStatus(messages_.message(11));
    // One base name serves both results, the picture in scans and the frame in the RAW folder, so
    // it must be free in both. It is also the id in the claim, by which resolveClaim finds the
    // picture.
    const QString name = uniqueTimeName({paths_.scans(), paths_.raw()}, QString());
    const QString tiff = In(paths_.scans(), name + QStringLiteral(".tif"));
    // Claimed first: a conversion ended half way is done again, one that produced its picture
    // is not.
    const QString claim =
        In(paths_.scans(), ClaimName(file.fileName(), name, ClaimKind::Conversion));
    const bool claimed = RenameIfFree(file.filePath(), claim);
    if (claimed)
        step("raw claimed");
    // If the claim could not be made, the conversion goes on under the original name. The later
    // steps check claimed to know where the frame lies.
    const QString raw = claimed ? claim : file.filePath();
    const int converted = runner_.await([raw, tiff](const CancelToken&) {
        return RAW2TIFF(raw, tiff, kRawWidth, kRawHeight, kRawBits, 1, 0);
    });
    if (converted != kRawConverted) {
        // The original name has to be back before the failure is noted, because failures are
        // remembered by path and a claim would not be looked at by handle.
        if (claimed && !RenameIfFree(claim, file.filePath()))
            log_.LogError(-1, QStringLiteral("Cannot give %1 its name back").arg(claim),
                          kPollLocation);
        // Read anew, since the file was renamed away and back after the listing.
        const QFileInfo again(file.filePath());
        // 2304 x 3200 pixels of 16 bits make 14,745,600 bytes.
        const qint64 expected = qint64(kRawWidth) * kRawHeight * kRawBits / 8;
        // A lasting failure moves the frame out of scans at once; any other leaves it there to be
        // tried again with a growing wait.
        if (IsLastingRawFailure(converted)) {
            setAside(again, paths_.rawFailed(),
                     {-1,
                      QStringLiteral("%1 is no raw frame of %2 x %3 pixels (%4 bytes, %5 "
                                     "expected)")
                          .arg(file.filePath())
                          .arg(kRawWidth)
                          .arg(kRawHeight)
                          .arg(file.size())
                          .arg(expected),
                      kPollLocation},
                     report);
        } else {
            sink_.showStatus(messages_.message(12));
            const Log::Entry summary{
                -1,
                QStringLiteral("Conversion of the raw frame %1 failed (%2); it is tried again")
                    .arg(file.filePath(), converted == kRawCannotRead
                                              ? QStringLiteral("it cannot be read now")
                                              : QStringLiteral("the picture cannot be written")),
                kPollLocation};
            notePassingFailure(again, {}, summary);
        }
        ++report.failed;
        return;
    }
    step("raw converted");
    QDir().mkpath(paths_.raw());
    const QString kept = In(paths_.raw(), name + QStringLiteral(".raw"));
    // If the frame cannot be kept in the RAW folder it is deleted. When both fail, an unclaimed
    // frame enters the imported list, which makes handle pass over it.
    if (!RenameIfFree(raw, kept) && !QFile::remove(raw)) {
        // The frame lives on in its picture; it must never be converted twice.
        if (claimed)
            logOnce(QFileInfo(claim),
                    {-1, QStringLiteral("Cannot move %1 to %2").arg(claim, kept), kPollLocation});
        else
            imported_.add(file);
    }
    step("raw kept");
    // The source is gone from this path; the next frame with the same name must start without its
    // stamp and failures.
    settle_.forget(file.filePath());
    failures_.forget(file.filePath());
    // Written by us complete: the picture is taken at the next poll.
    markComplete(tiff);
    ++report.converted;
    sink_.showStatus(QString());
}

// Wraps the file for the sink with two functions, one to claim it and one to undo that. Both share
// the claimed string with the caller, which reads from it after the import where the source lies:
// an empty string means under its own name.
DroppedFile HotFolderPoll::droppedFile(const QFileInfo& file,
                                       const std::shared_ptr<QString>& claimed) const {
    DroppedFile dropped;
    dropped.path = file.filePath();
    dropped.fileName = file.fileName();
    // Everything is captured by value, so the function does not depend on this object or on the
    // caller's QFileInfo.
    dropped.claim = [path = file.filePath(), folder = file.path(), name = file.fileName(), claimed,
                     observer = observer_](const QString& uid) -> QString {
        const QString target = In(folder, ClaimName(name, uid, ClaimKind::Import));
        // The id is checked before the rename because it becomes part of a file name. An empty
        // result tells the sink that the file still has its old name.
        if (!IsPlainId(uid) || !RenameIfFree(path, target))
            return {};
        *claimed = target;
        if (*observer)
            (*observer)("claimed");
        return target;
    };
    dropped.release = [path = file.filePath(), claimed] {
        // The claim may be gone, for example moved into the store, and then there is nothing to
        // give back. The string is cleared only after a successful rename, so it keeps naming the
        // place where the source really is.
        if (!claimed->isEmpty() && QFileInfo::exists(*claimed) && RenameIfFree(*claimed, path))
            claimed->clear();
    };
    return dropped;
}

void HotFolderPoll::importPicture(const QFileInfo& file, DropKind kind, PollReport& report) {
    sink_.showStatus(messages_.message(13));
    auto claimed = std::make_shared<QString>();
    const ImportResult result = sink_.importPicture(droppedFile(file, claimed), kind);
    // The claim is read only after the sink has returned, when its claim and release calls have
    // settled the value.
    finishImport(file, result, *claimed,
                 kind == DropKind::Movie ? QStringLiteral("Import of MPG file failed!")
                                         : QStringLiteral("Import of JPG image failed!"),
                 report);
    sink_.showStatus(QString());
}

void HotFolderPoll::importDicom(const QFileInfo& file, PollReport& report) {
    sink_.showStatus(messages_.message(14));
    auto claimed = std::make_shared<QString>();
    const ImportResult result = sink_.importDicom(droppedFile(file, claimed));
    finishImport(file, result, *claimed,
                 QStringLiteral("Import of DICOM file %1 failed").arg(file.filePath()), report);
    sink_.showStatus(QString());
}

// Turns the outcome into what happens to the source: stored files are retired, passing failures
// stay and wait, lasting ones are moved to the failed folder.
void HotFolderPoll::finishImport(const QFileInfo& file, const ImportResult& result,
                                 const QString& claimed, const QString& failureText,
                                 PollReport& report) {
    switch (result.outcome) {
    case ImportOutcome::Stored:
        // A stored import can still carry problems. They are logged, but the import counts as
        // done.
        for (const Log::Entry& entry : result.problems)
            log_.LogError(entry.number, entry.description, entry.location);
        // The store has changed, so files waiting after a passing failure may be tried without
        // serving out their back-off.
        ++storeGeneration_;
        // Named before the claim goes: a claim found later names the frame too.
        nameRawFrameAfterImage(file.fileName(), result.uid);
        retireImportedFile(file, claimed);
        step("retired");
        ++report.imported;
        return;
    case ImportOutcome::PassingFailure: {
        const bool dicom = KindOfDrop(file.fileName()) == DropKind::Dicom;
        // The path is read anew because the file may have been claimed and released since the
        // listing.
        notePassingFailure(QFileInfo(file.filePath()), result.problems,
                           {-1, failureText, dicom ? kDicomLocation : QString()});
        ++report.failed;
        return;
    }
    case ImportOutcome::LastingFailure: {
        // The first problem reported becomes the reason in the log; the general text stands in
        // when there is none.
        Log::Entry reason = result.problems.isEmpty() ? Log::Entry{-1, failureText, kPollLocation}
                                                      : result.problems.front();
        setAside(QFileInfo(file.filePath()), paths_.scansFailed(), reason, report);
        ++report.failed;
        return;
    }
    }
}

void HotFolderPoll::notePassingFailure(const QFileInfo& file, const QList<Log::Entry>& problems,
                                       const Log::Entry& summary) {
    failures_.notePassing(file, storeGeneration_, clock());
    // keepFreeSpace compares later measurements with this value to see whether room was made.
    availableAtFailure_ = available_;
    // The wait is extended at each failure, but only the first failure of an unchanged file
    // reaches the log, so retries do not fill it.
    if (!failures_.shouldLog(file))
        return;
    for (const Log::Entry& entry : problems)
        log_.LogError(entry.number, entry.description, entry.location);
    log_.LogError(summary.number, summary.description, summary.location);
}

void HotFolderPoll::retireImportedFile(const QFileInfo& file, const QString& claimed) {
    const QString path = file.filePath();
    settle_.forget(path);
    failures_.forget(path);
    if (!claimed.isEmpty()) {
        // The source lies in its claim, or was moved into the store as it was.
        if (QFileInfo(claimed).exists() || QFileInfo(claimed).isSymLink()) {
            if (!QFile::remove(claimed))
                log_.LogError(-1, QStringLiteral("Cannot remove the imported file %1").arg(claimed),
                              kPollLocation);
        }
        return;
    }
    // Not claimed: the file could not be renamed (or was moved into the store as it was). The
    // marker guarantees that a file whose deletion fails is not imported twice.
    if (!file.exists() && !file.isSymLink())
        return;
    // "x.jpg" becomes "x.jpg.done". Once renamed it can only be deleted, by this method or a later
    // poll, and no longer imported.
    const QString marker = path + QStringLiteral(".done");
    // A marker left over from an earlier file of this name would keep the rename from succeeding.
    QFile::remove(marker);
    if (RenameIfFree(path, marker)) {
        QFile::remove(marker);
        return;
    }
    if (QFile::remove(path))
        return;
    // The last resort when neither renaming nor deleting works. The list is kept on disk, so it
    // holds after a restart too.
    imported_.add(file);
    log_.LogError(
        -1,
        QStringLiteral("Cannot remove the imported file %1; it is not imported again").arg(path),
        kPollLocation);
}

void HotFolderPoll::nameRawFrameAfterImage(const QString& pictureName, const QString& uid) {
    // A converted frame waits in RAW under the name of its TIFF; named by its image, it goes
    // when the image goes instead of filling the disk for ever.
    const QFileInfo picture(pictureName);
    // convertRaw writes its pictures with the extension "tif", so other names cannot belong to a
    // converted frame.
    if (picture.suffix().compare(QLatin1String("tif"), Qt::CaseInsensitive) != 0)
        return;
    // For "101502.tif" the frame is 101502.raw. A TIFF that somebody dropped has normally no such
    // frame, and the check for existence then ends the matter quietly.
    const QString raw = In(paths_.raw(), picture.completeBaseName() + QStringLiteral(".raw"));
    if (QFileInfo::exists(raw) && !RenameIfFree(raw, paths_.rawFrame(uid)))
        log_.LogError(-1,
                      QStringLiteral("Cannot name the raw frame %1 after image %2").arg(raw, uid),
                      kPollLocation);
}

void HotFolderPoll::setAside(const QFileInfo& file, const QString& folder, const Log::Entry& reason,
                             PollReport& report) {
    // An input is never destroyed: what can never be imported waits in a folder for a person.
    QDir().mkpath(folder);
    // An earlier file of the same name in that folder is kept; the new one gets a counter.
    const QString target = FreeNameIn(folder, file.fileName());
    QString error;
    if (RenameIfFree(file.filePath(), target, &error)) {
        log_.LogError(reason.number,
                      reason.description +
                          QStringLiteral("; %1 was moved to %2").arg(file.filePath(), target),
                      reason.location);
        settle_.forget(file.filePath());
        failures_.forget(file.filePath());
        ++report.setAside;
        // Poll reports this after its loop. With several files set aside in one pass only the last
        // is named, while the count in the report covers them all.
        setAsideNow_ = {file.fileName(), QDir(paths_.root()).relativeFilePath(folder)};
        return;
    }
    // It cannot even be moved: it stays, and is not tried again while it is unchanged.
    failures_.noteLasting(file);
    // noteLasting has just made or found the entry, so the message appears once for as long as the
    // file is unchanged.
    if (failures_.shouldLog(file))
        log_.LogError(reason.number,
                      reason.description +
                          QStringLiteral("; %1 cannot be moved to %2 (%3) and is not tried again")
                              .arg(file.filePath(), folder, error),
                      reason.location);
}

QString HotFolderPoll::uniqueTimeName(const QStringList& folders, const QString& suffix) const {
    // The time of day names the file; a second frame within the same second gets a counter
    // instead of overwriting the first.
    const QString base = clock().time().toString(QStringLiteral("HHmmss"));
    // A base name counts as taken if either extension exists in any of the folders, whatever
    // suffix the caller wants. At 10:15:02, with 101502.raw present, the result is "101502_1".
    auto taken = [&](const QString& name) {
        for (const QString& folder : folders)
            for (const char* ext : {".raw", ".tif"})
                if (QFileInfo::exists(In(folder, name + QLatin1String(ext))))
                    return true;
        return false;
    };
    QString name = base;
    for (int n = 1; taken(name); ++n)
        name = base + QStringLiteral("_%1").arg(n);
    return name + suffix;
}

// Shares the logged flag with the failure records, so an unchanged file gives one entry in total,
// whichever method reports first.
void HotFolderPoll::logOnce(const QFileInfo& file, const Log::Entry& entry) {
    if (failures_.shouldLog(file))
        log_.LogError(entry.number, entry.description, entry.location);
}

QStringList HotFolderPoll::arrivalFolders() const {
    QStringList folders{paths_.scans()};
    if (!rawDropFile_.isEmpty()) {
        // The drop file may lie outside scans, and its folder must then be watched too. It is left
        // out when it is scans itself, since watching() compares the number of folders with the
        // number of watches.
        const QString rawFolder = QFileInfo(rawDropFile_).absolutePath();
        if (!folders.contains(rawFolder))
            folders.append(rawFolder);
    }
    return folders;
}

ImportPoll::ImportPoll(HotFolderPoll& poll, JobRunner& runner, int intervalMs, QObject* parent)
    : QObject(parent), poll_(poll), runner_(runner), intervalMs_(intervalMs) {
    timer_.setObjectName(QStringLiteral("Timer1"));
    // Single shot, because tick sets the next delay itself, from the requests that came in and the
    // time since the last full poll.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ImportPoll::tick);
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &ImportPoll::quickLookSoon);
    // Non-blocking, so that the read loop in readWatchEvents ends when the queue is empty. If this
    // fails there is no notifier, and polls come by timer and request alone.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        notifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ImportPoll::readWatchEvents);
    }
    // Makes up for a tick that found the runner busy. The flag keeps other idle signals from
    // starting polls.
    connect(&runner_, &JobRunner::idle, this, [this] {
        if (!waitingForIdle_)
            return;
        waitingForIdle_ = false;
        if (isOn())
            timer_.start(0);
    });
}

ImportPoll::~ImportPoll() {
    // The notifier goes before the descriptor it listens on is closed.
    delete notifier_;
    if (inotify_ >= 0)
        ::close(inotify_);
}

void ImportPoll::start() {
    started_ = true;
    watchFolders();
    followSwitch();
}

void ImportPoll::stopForGood() {
    // Nothing in this class sets the flag back, so a later start() or setRecording(false) does not
    // bring the poll to life again.
    stopped_ = true;
    settleTimer_.stop();
    followSwitch();
}

bool ImportPoll::watching() const {
    // False while a folder could not be watched, which makes tick call watchFolders again.
    return inotify_ >= 0 && watched_.size() == poll_.arrivalFolders().size();
}

void ImportPoll::quickLookSoon() {
    if (!isOn())
        return;
    if (polling_) {
        // The timer is set again at the end of the running poll, so the wish is only noted here
        // and tick acts on it.
        quickLookSoon_ = true;
    } else if (!timer_.isActive() || timer_.remainingTime() > 0) {
        // A full poll already due now stays one.
        quickLook_ = true;
        timer_.start(0);
    }
}

void ImportPoll::watchFolders() {
    if (inotify_ < 0)
        return;
    // A folder made after the start (the first poll makes scans) is watched from the next tick.
    for (const QString& folder : poll_.arrivalFolders()) {
        if (std::find(watched_.begin(), watched_.end(), folder) != watched_.end())
            continue;
        const QByteArray name = QFile::encodeName(folder);
        // Creation is not asked for, since a file just created is still being written. IN_ONLYDIR
        // refuses a path that is not a folder.
        const int descriptor = inotify_add_watch(inotify_, name.constData(),
                                                 IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
        if (descriptor >= 0)
            watched_.insert(descriptor, folder);
    }
}

void ImportPoll::readWatchEvents() {
    // The buffer is read through inotify_event pointers and needs their alignment.
    alignas(inotify_event) char buffer[16 * 1024];
    bool finished = false;
    for (;;) {
        // Reads until nothing is left, so that a burst of events leads to one look instead of
        // many.
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: the header is followed by len bytes of name, padding
            // included. The name is read up to its first NUL, which leaves the padding out.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Closed after writing or renamed into place: the writer is done with it. A lost
            // event (a full queue) could have been such a one. The poll's own claims and
            // temporary files are no arrivals.
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            if (!(event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_Q_OVERFLOW)) ||
                name.endsWith(".importing") || name.endsWith(".converting") ||
                name.endsWith(".part"))
                continue;
            finished = true;
            const auto folder = watched_.constFind(event->wd);
            // An overflow event has no name and belongs to no watched folder. It still causes a
            // look, but no file is marked as finished.
            if (folder != watched_.cend() && !name.isEmpty())
                poll_.noteFinished(*folder + QLatin1Char('/') + QFile::decodeName(name));
        }
    }
    if (!finished)
        return;
    // The first look records the file as it is; the look settleMs after the last close
    // takes it when it is still the same.
    quickLookSoon();
    // Restarting the timer at each batch moves the second look to kSettleMs after the latest one.
    if (isOn())
        settleTimer_.start(kSettleMs);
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

// Asks for a full poll: a pending quick look is dropped, so files without a noted close are taken
// too if they are unchanged since the last look.
void ImportPoll::pollSoon() {
    if (!isOn())
        return;
    if (polling_) {
        soon_ = true;
    } else {
        quickLook_ = false;
        timer_.start(0);
    }
}

void ImportPoll::takeHandedOverSoon() {
    // Tests the two flags instead of isOn(), because this request is to be served during a
    // recording as well.
    if (!started_ || stopped_)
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
    // The poll hands its own jobs to this runner and awaits them, so it waits until other work is
    // finished; the idle signal then starts it.
    if (runner_.busy()) {
        waitingForIdle_ = true;
        return PollReport{.skipped = true};
    }
    timer_.stop();
    polling_ = true;
    if (!watching())
        watchFolders();
    // However often the watch looks, a full poll comes at least once an interval, for the files
    // no event tells of.
    const bool quick = std::exchange(quickLook_, false) && sinceFullPoll_.isValid() &&
                       sinceFullPoll_.elapsed() < intervalMs_;
    // The first tick is always full, as the clock is not valid yet, and so is one that comes an
    // interval or more after the last full poll. The request for a quick look is used up either
    // way.
    if (!quick)
        sinceFullPoll_.start();
    const PollReport report = poll_.Poll(quick);
    polling_ = false;
    // Recording or the shutdown may have switched the poll off while it ran; a grab handed over
    // meanwhile is taken all the same, recording or not.
    if (isOn()) {
        const bool soon = std::exchange(soon_, false);
        // A request for a full poll outweighs one for a quick look that came in during the same
        // poll.
        quickLook_ = std::exchange(quickLookSoon_, false) && !soon;
        // With an interval of 5000 ms and a full poll begun 1200 ms ago, the next one is due in
        // 3800 ms. A poll that took longer than the interval would give a negative delay, hence
        // the lower bound of 0.
        const qint64 untilFullPoll = std::max<qint64>(0, intervalMs_ - sinceFullPoll_.elapsed());
        timer_.start(soon || quickLook_ ? 0 : int(untilFullPoll));
    } else if (std::exchange(soon_, false) && started_ && !stopped_) {
        timer_.start(0);
    }
    return report;
}

} // namespace torvelle
