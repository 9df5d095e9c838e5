#include "viewer/ui/ViewerWidget.h"

#include "viewer/MouseTools.h"
#include "viewer/PanelRender.h"
#include "viewer/RenderParts.h"
#include "viewer/Viewer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace torvelle {

namespace {

constexpr int kRestMilliseconds = 30;

int ButtonOf(Qt::MouseButton button) {
    return button == Qt::LeftButton ? kLeftButton : button == Qt::RightButton ? kRightButton : 0;
}

int ButtonsOf(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? kLeftButton : 0) |
           (buttons & Qt::RightButton ? kRightButton : 0);
}

bool SameRequest(const RenderParams& a, const RenderParams& b) {
    const ViewTransform& s = a.view;
    const ViewTransform& t = b.view;
    return s.source == t.source && s.rotation == t.rotation && s.flip == t.flip &&
           s.zoom == t.zoom && s.scrollX == t.scrollX && s.scrollY == t.scrollY &&
           s.aspect == t.aspect && a.edgeStrength == b.edgeStrength && a.edgeLength == b.edgeLength;
}

// The outline of a rectangle, one pixel wide: what an exclusive-or band changes.
QRegion Outline(const QRect& r) {
    if (r.isNull())
        return {};
    const QRect grown = r.adjusted(-1, -1, 1, 1);
    return QRegion(grown).subtracted(QRegion(r.adjusted(1, 1, -1, -1)));
}

} // namespace

ViewerWidget::ViewerWidget(Viewer& viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
    setObjectName(QStringLiteral("DV_0"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
    connect(&viewer_, &Viewer::changed, this, qOverload<>(&QWidget::update));
    connect(&viewer_, &Viewer::imageChanged, this, &ViewerWidget::updateImage);
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(kRestMilliseconds);
    connect(&restTimer_, &QTimer::timeout, this, &ViewerWidget::startQualityJobs);
    // Two panels' quality frames at a time; more would only compete for memory bandwidth.
    workers_.setMaxThreadCount(2);
    helpers_.setMaxThreadCount(RenderHelperCount());
    inParts_ = PoolRunner(helpers_);
}

ViewerWidget::~ViewerWidget() {
    // The jobs post their results to this widget: none may outlive it.
    workers_.clear();
    workers_.waitForDone();
    helpers_.waitForDone();
}

void ViewerWidget::setLabelsVisible(bool visible) {
    labelsVisible_ = visible;
    update();
}

void ViewerWidget::setMouseTools(MouseTools* tools) {
    if (tools_)
        disconnect(tools_, nullptr, this, nullptr);
    tools_ = tools;
    if (!tools_)
        return;
    connect(tools_, &MouseTools::rubberBandChanged, this, [this](QRect before, QRect now) {
        if (&tools_->context().CurrentViewer() == &viewer_)
            updateBand(before, now);
    });
    connect(tools_, &MouseTools::glassChanged, this, [this](QRect before, QRect now) {
        if (tools_->glassViewer() == &viewer_)
            updateGlass(before, now);
    });
    connect(tools_, &MouseTools::commentBoxRequested, this,
            &ViewerWidget::commentBoxVisibilityRequested);
}

void ViewerWidget::updateImage(int number) {
    const int panel = viewer_.panelOf(number);
    const std::shared_ptr<ViewerImage> image = viewer_.image(number);
    if (panel < 0 || !image)
        return;
    // What changes with a window, a pan or a zoom: the pixels the image covers now and covered
    // before, its labels and its frame. The black rest of the panel stays as it is.
    const QRect rect = viewer_.grid().panelRect(panel);
    const ViewTransform view = viewer_.actualTransform(*image);
    QRegion dirty = CoveredPanelRect(view, rect.size()).translated(rect.topLeft());
    if (std::size_t(panel) < painted_.size())
        dirty += painted_[std::size_t(panel)];
    for (const ImageLabel& label : image->labels())
        dirty += label.type == ImageLabel::Type::Text
                     ? LabelBox(label, rect.size()).translated(rect.topLeft())
                     : rect;
    const int frame = std::max<int>(3, image->display().frameWidth);
    dirty += QRegion(rect).subtracted(QRegion(rect.adjusted(frame, frame, -frame, -frame)));
    update(dirty);
}

void ViewerWidget::updateBand(const QRect& before, const QRect& now) {
    update(Outline(before) + Outline(now));
}

void ViewerWidget::updateGlass(const QRect& before, const QRect& now) {
    update(QRegion(before) + QRegion(now));
}

void ViewerWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRegion dirty = event->region();
    const PanelGrid grid = viewer_.grid();
    const int panels = grid.rows * grid.columns;
    painted_.resize(std::size_t(panels));
    QRegion covered;
    for (int p = 0; p < panels; ++p) {
        const QRect rect = grid.panelRect(p);
        covered += rect;
        if (dirty.intersects(rect))
            paintPanel(painter, p, dirty);
    }
    // Whatever no panel covers (rounding of the grid) is black.
    for (const QRect& r : dirty.subtracted(covered))
        painter.fillRect(r, Qt::black);
    paintGlass(painter, dirty);
    if (tools_ && &tools_->context().CurrentViewer() == &viewer_) {
        const QRect band = tools_->rubberBand();
        if (!band.isNull()) {
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.setPen(QPen(QColor(255, 0, 0), 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel outline is drawn right and below its rectangle's last pixels.
            painter.drawRect(band.adjusted(0, 0, -1, -1));
        }
    }
}

void ViewerWidget::paintPanel(QPainter& painter, int panel, const QRegion& dirty) {
    const QRect rect = viewer_.grid().panelRect(panel);
    const std::shared_ptr<ViewerImage> image = viewer_.image(viewer_.currentIndex() + panel);
    if (!image) {
        painter.fillRect(rect, Qt::black);
        painted_[std::size_t(panel)] = QRect();
        return;
    }
    const ViewTransform view = viewer_.actualTransform(*image);
    RenderParams params = RenderParamsOf(*image, view);
    if (params.quality == RenderQuality::Quality && !image->playing() &&
        !image->cache().holds(image->pixels(), params, rect.size())) {
        wantQuality(image, params, rect.size());
        params.quality = RenderQuality::Fast;
    }
    const QImage pixels =
        RenderImage(image->pixels(), params, rect.size(), &image->cache(), &inParts_);
    PaintRenderedPanel(painter, rect, *image, view, pixels, labelsVisible_, dirty);
    painted_[std::size_t(panel)] = CoveredPanelRect(view, rect.size()).translated(rect.topLeft());
}

void ViewerWidget::paintGlass(QPainter& painter, const QRegion& dirty) {
    if (!tools_ || !tools_->glassVisible() || tools_->glassViewer() != &viewer_)
        return;
    const QRect glass = tools_->glassRect();
    if (!dirty.intersects(glass))
        return;
    Viewer& magnifier = tools_->context().magnifierViewer();
    const std::shared_ptr<ViewerImage> image = magnifier.image(1);
    if (!image)
        return;
    // The glass is small: its quality frame is drawn at once.
    const ViewTransform view = magnifier.actualTransform(*image);
    const QImage pixels =
        RenderImage(image->pixels(), RenderParamsOf(*image, view), glass.size(), &image->cache());
    PaintRenderedPanel(painter, glass, *image, view, pixels, false, dirty);
    // The edge of the glass itself (the magnified copy has no frame of its own), so that it
    // stands out from the image it lies on.
    painter.save();
    painter.setClipRegion(dirty);
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(glass.adjusted(0, 0, -1, -1));
    painter.restore();
}

void ViewerWidget::wantQuality(const std::shared_ptr<ViewerImage>& image,
                               const RenderParams& params, QSize panel) {
    const auto asked = asked_.constFind(image.get());
    if (asked != asked_.constEnd() && asked->panel == panel && !asked->image.expired() &&
        asked->version == image->pixelsVersion() && SameRequest(asked->params, params))
        return;
    Wanted w{image, image->pixelsVersion(), params, panel};
    asked_.insert(image.get(), w);
    // A newer geometry of the same image replaces one not yet started.
    for (Wanted& other : wanted_) {
        if (other.image.lock() == image) {
            other = w;
            restTimer_.start();
            return;
        }
    }
    wanted_.push_back(std::move(w));
    restTimer_.start();
}

void ViewerWidget::startQualityJobs() {
    for (Wanted& w : wanted_) {
        const std::shared_ptr<ViewerImage> image = w.image.lock();
        if (!image)
            continue;
        // A frame the image no longer shows (a movie went on) is not sampled; a sample made
        // for one is not kept, as its pixels may have gone and another frame taken their place.
        if (w.version != image->pixelsVersion())
            continue;
        ++running_;
        std::shared_ptr<const PixelData> pixels = image->pixelsPtr();
        RenderFramesPtr frames = image->cache().frames;
        std::weak_ptr<ViewerImage> weak = image;
        workers_.start(
            [this, pixels, frames, weak, version = w.version, params = w.params, panel = w.panel] {
                RenderWork work = SamplePixels(*pixels, params, panel, frames, &inParts_);
                QMetaObject::invokeMethod(
                    this, [this, weak, version, work] { adoptQuality(weak, version, work); },
                    Qt::QueuedConnection);
            });
    }
    wanted_.clear();
}

void ViewerWidget::adoptQuality(const std::weak_ptr<ViewerImage>& weak, std::uint64_t version,
                                RenderWork work) {
    --running_;
    const std::shared_ptr<ViewerImage> image = weak.lock();
    if (image && image->pixelsVersion() == version) {
        image->cache().adopt(std::move(work));
        if (const int n = viewer_.numberOf(*image))
            updateImage(n);
    }
    if (!qualityPending())
        emit qualityFramesShown();
}

void ViewerWidget::resizeEvent(QResizeEvent* event) {
    viewer_.setSize(event->size());
    QWidget::resizeEvent(event);
}

void ViewerWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (tools_)
        tools_->press(viewer_, ButtonOf(event->button()), pos);
    emit mousePressed(event->button(), event->modifiers(), pos);
}

void ViewerWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click arrives as this event only.
    mousePressEvent(event);
}

void ViewerWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (tools_)
        tools_->move(viewer_, ButtonsOf(event->buttons()), pos);
    emit mouseMoved(event->buttons(), event->modifiers(), pos);
}

void ViewerWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (tools_) {
        const bool magnifying = tools_->glassVisible();
        tools_->release(viewer_, ButtonOf(event->button()), pos);
        if (magnifying)
            setFocus(Qt::MouseFocusReason);
    }
    emit mouseReleased(event->button(), event->modifiers(), pos);
}

void ViewerWidget::wheelEvent(QWheelEvent* event) {
    // Qt reports a turn away from the user as positive and one towards the user as negative,
    // the convention the wheel zoom is written for.
    const QPoint pos = event->position().toPoint();
    if (tools_)
        tools_->wheel(viewer_, event->angleDelta().y(), pos);
    emit wheelTurned(event->angleDelta().y(), pos);
    event->accept();
}

} // namespace torvelle
