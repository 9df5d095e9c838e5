// The thumbnail writer: the first frame shrunk to 100 pixels on its longer side as shown,
// windowed to 8 bits and written as JPEG at quality 100; a named picture for objects without
// pixels.
#include "dicomnet/Thumbnail.h"

#include "DicomImageData.h"
#include "PixelOps.h"
#include "core/Log.h"
#include "core/Texts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cfenv>
#include <cmath>
#include <cstring>

namespace torvelle {

namespace {

const QString kLocation = QStringLiteral("MainForm  ExportFile");

PixelData ToPixels(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    PixelData out;
    out.format = PixelData::Format::Rgb24;
    out.width = rgb.width();
    out.height = rgb.height();
    const size_t stride = static_cast<size_t>(rgb.width()) * 3;
    out.bytes.resize(stride * static_cast<size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.bytes.data() + stride * static_cast<size_t>(y), rgb.constScanLine(y),
                    stride);
    return out;
}

// A sheet with a folded corner and, when fonts can be had (a GUI application runs), the name
// of the kind and the modality under it.
QImage KindPicture(const QString& name, const QString& modality) {
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(QColor(32, 32, 32));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF sheet({{28, 12}, {62, 12}, {74, 24}, {74, 70}, {28, 70}});
    painter.setPen(QPen(QColor(200, 200, 200), 2));
    painter.setBrush(QColor(90, 90, 90));
    painter.drawPolygon(sheet);
    painter.drawPolyline(QPolygonF({{62, 12}, {62, 24}, {74, 24}}));
    for (int y = 34; y <= 58; y += 8)
        painter.drawLine(QPointF(36, y), QPointF(66, y));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(235, 235, 235));
        const QString caption = name.isEmpty() ? modality : name;
        painter.drawText(QRectF(2, 72, 96, 14), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(caption, Qt::ElideRight, 96));
        if (!name.isEmpty() && !modality.isEmpty())
            painter.drawText(QRectF(2, 85, 96, 14), Qt::AlignCenter, modality);
    }
    painter.end();
    return picture;
}

bool WriteKindThumbnail(const DicomImage& image, const QString& path, Log& log,
                        const ObjectKindNames& names) {
    DicomError error;
    const PixelData pixels = ToPixels(KindPicture(names.of(image.kind()), image.modality()));
    if (!WriteJpegFile(pixels, path, 100, &error)) {
        log.LogError(error.number, error.description, kLocation);
        return false;
    }
    return true;
}

} // namespace

QString ObjectKindNames::of(DicomObjectKind kind) const {
    switch (kind) {
    case DicomObjectKind::Image:
        return {};
    case DicomObjectKind::Report:
        return report;
    case DicomObjectKind::Plan:
        return plan;
    case DicomObjectKind::Waveform:
        return waveform;
    case DicomObjectKind::Presentation:
        return presentation;
    case DicomObjectKind::Document:
        return document;
    case DicomObjectKind::Other:
        return other;
    }
    return {};
}

ObjectKindNames LoadObjectKindNames(LanguageDatabase& db) {
    ObjectKindNames names;
    if (!db.OpenLanguageDatabase())
        return names;
    names.report = db.GetComponentText(QStringLiteral("ObjectKind_Report"));
    names.plan = db.GetComponentText(QStringLiteral("ObjectKind_Plan"));
    names.waveform = db.GetComponentText(QStringLiteral("ObjectKind_Waveform"));
    names.presentation = db.GetComponentText(QStringLiteral("ObjectKind_Presentation"));
    names.document = db.GetComponentText(QStringLiteral("ObjectKind_Document"));
    names.other = db.GetComponentText(QStringLiteral("ObjectKind_Other"));
    db.CloseLanguageDatabase();
    return names;
}

QSize ThumbnailSize(int columns, int rows, double pixelAspect) {
    if (columns <= 0 || rows <= 0)
        return {};
    const double width = columns * (pixelAspect > 0 ? pixelAspect : 1.0);
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    if (rows < width)
        return {100, std::max(1, static_cast<int>(std::nearbyint(100.0 / width * rows)))};
    return {std::max(1, static_cast<int>(std::nearbyint(100.0 / rows * width))), 100};
}

bool ExportFile(const DicomImage& image, const QString& path, Log& log) {
    return ExportFile(image, path, log, ObjectKindNames());
}

bool ExportFile(const DicomImage& image, const QString& path, Log& log,
                const ObjectKindNames& names) {
    // A valid object of a class without pixels; an image header without them is a failure.
    if (!image.hasPixels() && !image.exists(tags::Rows) && !image.sopClassUid().isEmpty())
        return WriteKindThumbnail(image, path, log, names);
    DicomError error;
    // The frame where it lies when it is uncompressed: a large picture is not copied for this.
    const std::optional<FrameView> frame =
        DecodeFrameView(*const_cast<DicomImage&>(image).data().datasetPtr(), 0, &error);
    if (!frame && error.reason == DicomFailure::Unsupported) {
        // A valid object in a layout the viewer cannot show is stored all the same: its
        // thumbnail names its kind, and the log says why it shows no picture.
        log.LogError(error.number,
                     QStringLiteral("%1; the thumbnail shows the kind of object instead")
                         .arg(error.description),
                     kLocation);
        return WriteKindThumbnail(image, path, log, names);
    }
    if (!frame) {
        log.LogError(error.number, error.description, kLocation);
        return false;
    }
    const PixelData& layout = frame->layout;
    const QSize size = ThumbnailSize(layout.width, layout.height, image.pixelAspect());
    // Shrink first, window after: the same picture for a fraction of the work.
    PixelData small = Resample(layout, frame->data, 0, 0, layout.width, layout.height, size.width(),
                               size.height());
    double centre = 0, width = 0;
    ExportWindow(image.display(), layout, frame->data, centre, width);
    const PixelData eight = WindowTo8Bit(small, centre, width);
    if (!WriteJpegFile(eight, path, 100, &error)) {
        log.LogError(error.number, error.description, kLocation);
        return false;
    }
    return true;
}

} // namespace torvelle
