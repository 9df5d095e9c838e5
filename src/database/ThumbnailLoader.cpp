#include "database/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QImageReader>

namespace torvelle {

ThumbnailLoader::ThumbnailLoader(QString folder, QSize size, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), size_(size) {
    // Two readers keep up with scrolling and leave the other cores to the capture and import.
    pool_.setMaxThreadCount(2);
}

ThumbnailLoader::~ThumbnailLoader() {
    // No reader may outlive the loader it reports to.
    pool_.clear();
    pool_.waitForDone();
}

QImage ThumbnailLoader::thumbnail(const QString& uid) {
    if (const auto found = pictures_.constFind(uid); found != pictures_.constEnd())
        return *found;
    if (uid.isEmpty() || requested_.contains(uid))
        return {};
    requested_.insert(uid);
    const QString path = folder_ + QLatin1Char('/') + uid + QStringLiteral(".jpg");
    const QSize box = size_;
    const quint64 generation = generation_;
    pool_.start([this, path, box, uid, generation] {
        QImageReader reader(path);
        QImage image;
        if (reader.canRead()) {
            // A JPEG decoder scales while it decodes: far less work than reading it whole.
            reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
            image = reader.read();
        }
        ++filesRead_;
        QMetaObject::invokeMethod(
            this, [this, uid, image, generation] { finished(uid, image, generation); },
            Qt::QueuedConnection);
    });
    return {};
}

void ThumbnailLoader::finished(const QString& uid, const QImage& image, quint64 generation) {
    if (generation != generation_)
        return;
    pictures_.insert(uid, image);
    emit loaded(uid);
}

void ThumbnailLoader::clear() {
    pool_.clear();
    ++generation_;
    pictures_.clear();
    requested_.clear();
}

void ThumbnailLoader::waitForDone() {
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

} // namespace torvelle
