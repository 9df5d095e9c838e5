#include "viewer/ui/SecondaryDisplay.h"

#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "viewer/DisplayWindow.h"
#include "viewer/MouseTools.h"
#include "viewer/ViewerContext.h"
#include "viewer/ui/ViewerWidget.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace torvelle {

namespace {

const QString kShowLocation = QStringLiteral("SecondaryForm ShowImage");
// 10335 x 7320 twips at 15 twips a pixel.
constexpr QSize kDesignedSize{689, 488};

// The screen to the right of the main window's: the one just beyond its right edge, else the
// rightmost other screen; none when there is only one.
QScreen* ScreenBeside(QWidget* mainWindow) {
    QScreen* own = mainWindow ? mainWindow->screen() : QGuiApplication::primaryScreen();
    const QRect frame = mainWindow ? mainWindow->frameGeometry() : QRect();
    const QPoint beyond(frame.right() + 1, frame.center().y());
    QScreen* best = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == own)
            continue;
        if (screen->geometry().contains(beyond))
            return screen;
        if (!best || screen->geometry().x() > best->geometry().x())
            best = screen;
    }
    return best;
}

} // namespace

SecondaryForm::SecondaryForm(Viewer& viewer, MouseTools& tools, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("SecondaryForm"));
    // It appears beside the main window without taking the keyboard from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    viewerWidget_ = new ViewerWidget(viewer, this);
    viewerWidget_->setObjectName(QStringLiteral("dv2"));
    viewerWidget_->setLabelsVisible(false);
    viewerWidget_->setMouseTools(&tools);
    layout->addWidget(viewerWidget_);
    resize(kDesignedSize);
}

SecondaryDisplay::SecondaryDisplay(ViewerContext& context, MouseTools& tools, QString exchangeFile,
                                   QString caption, Log& log, QObject* parent)
    : QObject(parent), context_(context), tools_(tools), exchangeFile_(std::move(exchangeFile)),
      caption_(std::move(caption)), log_(log) {
    copier_.setMaxThreadCount(1);
    connect(&tools_, &MouseTools::mainViewerReleased, this, &SecondaryDisplay::copyWindow);
}

SecondaryDisplay::~SecondaryDisplay() {
    // The copies post their results here: none may outlive this object.
    copier_.clear();
    copier_.waitForDone();
    delete form_.data();
}

void SecondaryDisplay::openWindow() {
    if (!form_) {
        form_ = new SecondaryForm(viewer_, tools_);
        form_->setWindowTitle(caption_);
        if (mainWindow_)
            form_->setWindowIcon(mainWindow_->windowIcon());
    }
    if (!form_->isVisible())
        place();
}

void SecondaryDisplay::place() {
    if (QScreen* screen = ScreenBeside(mainWindow_)) {
        form_->setScreen(screen);
        form_->setGeometry(screen->availableGeometry());
        form_->showMaximized();
        return;
    }
    // One screen only: maximised beside the main window it would lie off the screen or over the
    // main window, so it keeps its designed size in the screen's lower right corner, over the
    // empty foot of the tool pane rather than over its buttons.
    QScreen* own = mainWindow_ ? mainWindow_->screen() : QGuiApplication::primaryScreen();
    const QRect available = own ? own->availableGeometry() : QRect(QPoint(0, 0), kDesignedSize);
    const QSize size = kDesignedSize.boundedTo(available.size());
    form_->setGeometry(
        QRect(available.bottomRight() + QPoint(1, 1) - QPoint(size.width(), size.height()), size));
    form_->showNormal();
}

void SecondaryDisplay::ShowImage(const ViewerImagePtr& image) {
    if (!settings().show || !image || image->isEmpty())
        return;
    openWindow();
    viewer_.clear();
    // A copy of the data set now (the main image may be saved and changed meanwhile); writing,
    // reading back and decoding run on the copier thread.
    std::shared_ptr<const DicomImage> copy(image->dicom().clone());
    const QString syntax = image->dicom().transferSyntax();
    const int request = ++request_;
    ++running_;
    copier_.start([this, copy, syntax, request, file = exchangeFile_] {
        DicomError error;
        std::shared_ptr<ViewerImage> shown;
        QString problem;
        if (!WriteDicomFile(*copy, file, syntax, error)) {
            problem = error.description;
        } else if (std::shared_ptr<DicomImage> read = ReadDicomFile(file, error)) {
            shown = std::make_shared<ViewerImage>(std::move(read), file);
        } else {
            problem = error.description;
        }
        QMetaObject::invokeMethod(
            this, [this, request, shown, problem] { arrive(request, shown, problem); },
            Qt::QueuedConnection);
    });
}

void SecondaryDisplay::arrive(int request, std::shared_ptr<ViewerImage> image, QString error) {
    --running_;
    if (request != request_)
        return; // a newer image was asked for meanwhile
    if (!image) {
        log_.LogError(-1, error, kShowLocation);
        emit imageShown(false);
        return;
    }
    image->display().fitMode = true;
    viewer_.clear();
    viewer_.append(std::move(image));
    emit imageShown(true);
}

void SecondaryDisplay::clear() {
    ++request_; // a copy still on its way is not shown any more
    viewer_.clear();
}

void SecondaryDisplay::settingsChanged() {
    if (settings().show)
        return;
    clear();
    if (form_)
        form_->close();
}

void SecondaryDisplay::closeAtExit() {
    clear();
    if (form_)
        form_->close();
    // The staging folder's emptying at exit moves every DICOM file it finds into the image
    // store: the exchange file must be gone before, or it would become a stored image.
    copier_.waitForDone();
    QFile::remove(exchangeFile_);
}

void SecondaryDisplay::setCaption(const QString& caption) {
    caption_ = caption;
    if (form_)
        form_->setWindowTitle(caption);
}

void SecondaryDisplay::copyWindow() {
    const Settings s = settings();
    if (!s.show || !s.followWindow || viewer_.count() == 0)
        return;
    const ViewerImagePtr selected = context_.SelectedImage();
    const ViewerImagePtr shown = viewer_.image(1);
    if (!selected || selected->isEmpty() || selected == shown ||
        selected->sopInstanceUid() != shown->sopInstanceUid())
        return;
    CopyWindow(selected->display(), shown->display());
    viewer_.refreshImage(1);
}

} // namespace torvelle
