// Film box values, the preview snapshot and the rendered sheets of a print.
#include "print/FilmJob.h"

#include "viewer/Viewer.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace torvelle {

namespace {
// Turns the film settings into print values and the images of a viewer into sheets ready to print.
// SnapshotPreview gathers layout, sizes and images into a FilmPlan, and MakeFilmSheets then works
// from that plan alone: it renders the images on a few threads and deals them out in order,
// columns times rows to a sheet. The on-screen preview goes through the same RenderFilmImage call
// as the print, only with other sizes.
const QString kPaperA3A4 = QStringLiteral("Paper A3/A4");
} // namespace

QString FilmSizeId(const QString& filmSizeText) {
    // Tested before tightening, because TightenFilmSizeText leaves this choice as it is and the
    // result would be "PAPER A3/A4". Other sizes lose their spaces and go to upper case: "14 in x
    // 17 in" becomes "14INX17IN".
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

// Only LINEAR is renamed; " linear " gives "BILINEAR", and other terms come back trimmed and in
// upper case.
QString MagnificationType(const QString& magnificationText) {
    const QString term = magnificationText.trimmed().toUpper();
    return term == QLatin1String("LINEAR") ? QStringLiteral("BILINEAR") : term;
}

// The low bit decides: states 1 and 3 give LANDSCAPE, 0 and 2 PORTRAIT.
QString FilmOrientation(int rotationState) {
    return (rotationState & 1) ? QStringLiteral("LANDSCAPE") : QStringLiteral("PORTRAIT");
}

FilmPlan SnapshotPreview(const Viewer& printViewer, QSize maxImageSize) {
    FilmPlan plan;
    // At least one column and one row, since MakeFilmSheets takes a remainder by their product and
    // zero would divide by zero.
    plan.columns = std::max(1, printViewer.columns());
    plan.rows = std::max(1, printViewer.rows());
    plan.previewPanel = printViewer.panelSize();
    // isEmpty holds as soon as either side is zero or less, so a half-filled size falls back to
    // the default too.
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
    // Keeps the state within 0 to 3, so 5 counts as 1.
    const int rotation = source.display.rotationState & 3;
    const double aspect = source.image->pixelAspect();
    return RenderFilmImage(pixels, source.display,
                           FilmImageSize(frame, rotation, plan.maxImageSize, aspect),
                           PreviewImageSize(frame, rotation, plan.previewPanel, aspect), aspect);
}

// Reads the image's current display, not a snapshot, and passes the panel size for both the output
// and the preview size.
QImage RenderPreviewImage(const ViewerImage& image, QSize panel) {
    const ImageDisplay& display = image.display();
    const QSize size =
        PreviewImageSize(image.size(), display.rotationState & 3, panel, image.pixelAspect());
    return RenderFilmImage(image.pixels(), display, size, size, image.pixelAspect());
}

namespace {

// The film images of every source, rendered side by side: a detector image takes a tenth of a
// second, a four-panel film of them half a second on one core.
std::vector<FilmImage> RenderFilmImages(const FilmPlan& plan) {
    // Sized in full beforehand: each thread writes only to the slots it has drawn, so no lock is
    // needed and the results keep the plan's order whichever finishes first.
    std::vector<FilmImage> images(plan.images.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment gives each index to one thread. The counter runs past the end, and
        // a thread that draws such an index stops.
        for (std::size_t i = next++; i < images.size(); i = next++) {
            const FilmSource& source = plan.images[i];
            images[i] =
                ToFilmImage(RenderPrintedImage(source, plan), source.image->pixels().isColor());
        }
    };
    // hardware_concurrency may return 0, and a single core halves to 0; both become 1.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency() / 2);
    // With 6 images on 8 cores this is min(6, 4, 4) = 4: three threads are started and the calling
    // thread is the fourth. With no images none is started.
    const std::size_t helpers = std::min({images.size(), cores, std::size_t(4)});
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < helpers; ++t)
        threads.emplace_back(work);
    work();
    // The threads use images, next and plan by reference, so they must all end before this
    // function returns.
    for (std::thread& thread : threads)
        thread.join();
    return images;
}

} // namespace

std::vector<FilmSheet> MakeFilmSheets(const FilmPlan& plan) {
    std::vector<FilmImage> images = RenderFilmImages(plan);
    std::vector<FilmSheet> sheets;
    const std::size_t panels = std::size_t(plan.columns) * std::size_t(plan.rows);
    for (std::size_t i = 0; i < images.size(); ++i) {
        // With 2 by 2 panels and 6 images, sheets start at images 0 and 4 and hold four and two.
        // Image 0 always opens a sheet, so back() below is valid, and the first image on a sheet
        // sets the orientation for the whole sheet.
        if (i % panels == 0)
            sheets.push_back({FilmOrientation(plan.images[i].display.rotationState), {}});
        sheets.back().images.push_back(std::move(images[i]));
    }
    return sheets;
}

} // namespace torvelle
