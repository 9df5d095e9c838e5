// Thumbnails of stored images read off the user-interface thread, each once, when first asked.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <atomic>

namespace torvelle {

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // folder: where <UID>.jpg lies (dcmImg); size: the box each picture is scaled into.
    ThumbnailLoader(QString folder, QSize size, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // The picture when it has been read; otherwise a null image, and the file is read in the
    // background (once) and loaded() follows. A missing or unreadable file stays a null image.
    QImage thumbnail(const QString& uid);
    // Forgets every picture (the list shows other images now).
    void clear();
    // Files read so far; the list reads only what comes into view.
    int filesRead() const { return filesRead_.load(); }
    // Waits until every requested file has been read (tests, benchmarks).
    void waitForDone();

signals:
    void loaded(const QString& uid);

private:
    void finished(const QString& uid, const QImage& image, quint64 generation);

    QString folder_;
    QSize size_;
    QThreadPool pool_;
    QHash<QString, QImage> pictures_;
    QSet<QString> requested_;
    quint64 generation_ = 0;
    std::atomic<int> filesRead_{0};
};

} // namespace torvelle
