// Regular files opened without blocking, and read whole.
#include "FileAccess.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvelle {

namespace {

QString SystemText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace

bool RegularFile::open(const QString& path, DicomError& error) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below is reached. O_CLOEXEC keeps the descriptor out of programs started later.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        // errno is copied first, because building the message may overwrite it.
        const int number = errno;
        error.set(number, QStringLiteral("cannot open %1: %2").arg(path, SystemText(number)),
                  DicomFailure::CannotRead);
        return false;
    }
    struct stat info {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the one
    // read later. On failure fd_ stays set and the destructor closes it.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        error.set(-1, QStringLiteral("%1 is no regular file").arg(path), DicomFailure::NotAnImage);
        return false;
    }
    // Reads of a regular file never block; the flag only mattered for the open.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = info.st_size;
    return true;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray RegularFile::procPath() const {
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd_);
}

// Hands the descriptor to the caller, who must close it; with fd_ at -1 the destructor leaves it
// alone.
int RegularFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, DicomError& error) {
    RegularFile file;
    if (!file.open(path, error))
        return false;
    if (file.size() > maxBytes) {
        error.set(-1, QStringLiteral("%1 is too big (%2 bytes)").arg(path).arg(file.size()),
                  DicomFailure::TooLarge);
        return false;
    }
    if (file.size() == 0) {
        error.set(-1, QStringLiteral("%1 is empty").arg(path), DicomFailure::NotAnImage);
        return false;
    }
    bytes.resize(file.size());
    qint64 done = 0;
    // read may deliver less than asked, so the loop goes on from done. A file that shrank after
    // the open yields 0 before the buffer is full and is reported as EIO.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.fd(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int number = got < 0 ? errno : EIO;
            error.set(number, QStringLiteral("cannot read %1: %2").arg(path, SystemText(number)),
                      DicomFailure::CannotRead);
            bytes.clear();
            return false;
        }
        done += got;
    }
    return true;
}

} // namespace torvelle
