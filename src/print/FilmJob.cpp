// Film box values, the preview snapshot and the rendered sheets of a print.
#include "print/FilmJob.h"

#include "viewer/Viewer.h"

namespace torvelle {

namespace {
const QString kPaperA3A4 = QStringLiteral("Paper A3/A4");
} // namespace

QString FilmSizeId(const QString& filmSizeText) {
    if (filmSizeText.compare(kPaperA3A4, Qt::CaseInsensitive) == 0)
        return QStringLiteral("A4");
    return TightenFilmSizeText(filmSizeText).toUpper();
}

QString TightenFilmSizeText(const QString& filmSizeText) {
    if (filmSizeText == kPaperA3A4)
        return filmSizeText;
    QString text = filmSizeText;
    text.remove(QLatin1Char(' '));
    return text;
}

QString MagnificationType(const QString& magnificationText) {
    const QString term = magnificationText.trimmed().toUpper();
    return term == QLatin1String("LINEAR") ? QStringLiteral("BILINEAR") : term;
}

QString FilmOrientation(int rotationState) {
    return (rotationState & 1) ? QStringLiteral("LANDSCAPE") : QStringLiteral("PORTRAIT");
}

FilmPlan SnapshotPreview(const Viewer& printViewer, QSize maxImageSize) {
    FilmPlan plan;
    plan.columns = std::max(1, printViewer.columns());
    plan.rows = std::max(1, printViewer.rows());
    plan.previewPanel = printViewer.panelSize();
    plan.maxImageSize = maxImageSize.isEmpty() ? kDefaultMaxFilmImage : maxImageSize;
    for (const ViewerImagePtr& image : printViewer.images()) {
        FilmSource source{image, image->display()};
        // The labels are the preview's own list, which the dialog keeps changing.
        source.display.labels = std::make_shared<ImageLabelList>(image->labels());
        plan.images.push_back(std::move(source));
    }
    return plan;
}

QImage RenderPrintedImage(const FilmSource& source, const FilmPlan& plan) {
    const PixelData& pixels = source.image->pixels();
    const QSize frame(pixels.width, pixels.height);
    const int rotation = source.display.rotationState & 3;
    return RenderFilmImage(pixels, source.display,
                           FilmImageSize(frame, rotation, plan.maxImageSize),
                           PreviewImageSize(frame, rotation, plan.previewPanel));
}

QImage RenderPreviewImage(const ViewerImage& image, QSize panel) {
    const ImageDisplay& display = image.display();
    const QSize size = PreviewImageSize(image.size(), display.rotationState & 3, panel);
    return RenderFilmImage(image.pixels(), display, size, size);
}

std::vector<FilmSheet> MakeFilmSheets(const FilmPlan& plan) {
    std::vector<FilmSheet> sheets;
    const std::size_t panels = std::size_t(plan.columns) * std::size_t(plan.rows);
    for (std::size_t i = 0; i < plan.images.size(); ++i) {
        const FilmSource& source = plan.images[i];
        if (i % panels == 0)
            sheets.push_back({FilmOrientation(source.display.rotationState), {}});
        sheets.back().images.push_back(
            ToFilmImage(RenderPrintedImage(source, plan), source.image->pixels().isColor()));
    }
    return sheets;
}

} // namespace torvelle
