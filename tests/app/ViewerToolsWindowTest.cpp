// The mouse tools, the region cut, the body-part presets, the secondary display and movie
// playback in the running main window, driven through its buttons, menus and mouse.
#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/ui/CaptureController.h"
#include "acquisition/ui/Picture2.h"
#include "app/CaptureWiring.h"
#include "app/ImportWiring.h"
#include "app/ViewerWiring.h"
#include "database/ImageRecords.h"
#include "database/Statements.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/MovieDecoder.h"
#include "study/CutRoi.h"
#include "study/ui/StripWidget.h"
#include "support/ImageFixtures.h"
#include "support/MainWindowFixture.h"
#include "support/StoredImages.h"
#include "support/Wait.h"
#include "viewer/DisplayWindow.h"
#include "viewer/ui/SecondaryDisplay.h"
#include "viewer/ui/ViewerWidget.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

using namespace torvelle;
using test::StoredImageOptions;
using test::WaitFor;

namespace {

constexpr Tag kSourceImageSequence{0x0008, 0x2112};
constexpr Tag kReferencedFrameNumber{0x0008, 0x1160};

// A move with buttons held (QTest's moves carry none).
void Move(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)),
                     Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void Drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(widget, button, {}, from);
    Move(widget, (from + to) / 2, button);
    Move(widget, to, button);
    QTest::mouseRelease(widget, button, {}, to);
}

class ViewerTools : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        wiring = &parts->viewer();
        widget = wiring->viewerWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    QString Stored(const StoredImageOptions& options) {
        const QString path = test::WriteStoredImage(ws->paths.dcmImg(), options);
        EXPECT_FALSE(path.isEmpty());
        if (options.kind == StoredImageOptions::Kind::Movie) {
            // A movie as the workstation stores it: an ultrasound multi-frame image.
            DicomError error;
            std::unique_ptr<DicomImage> movie = ReadDicomFile(path, error);
            EXPECT_TRUE(movie) << error.description.toStdString();
            movie->setText(tags::SopClassUid, uids::UltrasoundMultiFrameImageStorage);
            EXPECT_TRUE(WriteDicomFile(*movie, path, uids::Mpeg2MainLevel, error))
                << error.description.toStdString();
        }
        return path;
    }
    ViewerImagePtr Show(const StoredImageOptions& options) {
        EXPECT_TRUE(wiring->study().CreateThumbnailImage(Stored(options)));
        return viewer().currentImage();
    }
    void Run(Command command) {
        if (QPushButton* b = form->button(command)) {
            ASSERT_TRUE(b->isEnabled()) << InfoOf(command).objectName;
            b->click();
        } else {
            ASSERT_TRUE(form->action(command)->isEnabled()) << InfoOf(command).objectName;
            form->action(command)->trigger();
        }
    }
    // A viewer point on the shown image, at a fraction of its width and height.
    QPoint OnImage(const ViewerImagePtr& image, double fx, double fy) {
        const ViewTransform view = viewer().actualTransform(*image);
        const QPointF p = SourceToPanel(view, QPointF(image->columns() * fx, image->rows() * fy));
        return p.toPoint() + viewer().grid().panelRect(viewer().panelOf(1)).topLeft();
    }
    Viewer& viewer() { return wiring->viewer().mainViewer(); }
    StudyStrip& strip() { return wiring->strip(); }
    bool HasRow(const QString& uid) {
        const bool row =
            ws->database.EnsureOpen("test") && ImageArchived(ws->database, uid, "test").has_value();
        ws->database.close();
        return row;
    }
    void FillPatient() {
        PatientFieldModel& fields = ws->patient.fields();
        fields.setValue(PatientField::OwnerName, "Miller");
        fields.setValue(PatientField::PatientId, "4711");
        fields.setValue(PatientField::PatientName, "Rex");
        fields.setValue(PatientField::BirthDate, "24.12.2019");
        fields.setValue(PatientField::Sex, "M");
    }

    ViewerWiring* wiring = nullptr;
    ViewerWidget* widget = nullptr;
};

} // namespace

TEST_F(ViewerTools, TheToolButtonsAndMenuEntriesChooseWhatTheLeftButtonDoes) {
    const struct {
        Command command;
        MouseTool tool;
    } cases[] = {
        {Command::ToolMagnify, MouseTool::Magnify},
        {Command::ToolPan, MouseTool::Pan},
        {Command::ImageRegionOfInterest, MouseTool::RoiCut},
        {Command::ImageMagnify, MouseTool::Magnify},
        {Command::ToolRegionOfInterest, MouseTool::RoiCut},
    };
    EXPECT_EQ(wiring->tools().tool(), MouseTool::None);
    for (const auto& c : cases) {
        Run(c.command);
        EXPECT_EQ(wiring->tools().tool(), c.tool) << InfoOf(c.command).objectName;
    }
    // The glass over the real viewer: shown while the left button is held.
    const ViewerImagePtr image = Show({.kind = StoredImageOptions::Kind::Grey8, .width = 400});
    Run(Command::ToolMagnify);
    QTest::mousePress(widget, Qt::LeftButton, {}, OnImage(image, 0.5, 0.5));
    EXPECT_TRUE(wiring->tools().glassVisible());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, OnImage(image, 0.5, 0.5));
    EXPECT_FALSE(wiring->tools().glassVisible());
    // Pan moves the image one pixel a pixel.
    Run(Command::ToolPan);
    const int before = viewer().actualTransform(*image).scrollX;
    Drag(widget, Qt::LeftButton, OnImage(image, 0.5, 0.5),
         OnImage(image, 0.5, 0.5) + QPoint(30, 0));
    EXPECT_EQ(image->display().scrollX, before - 30);
}

TEST_F(ViewerTools, TheCommentBoxAppearsOverTheViewersLowerEdgeWithoutMovingIt) {
    Show({.width = 400, .height = 300});
    QLineEdit* box = form->imageComment();
    const QRect viewerRect = widget->geometry();
    EXPECT_TRUE(box->isHidden());
    QTest::mouseMove(widget, {viewerRect.width() / 2, viewerRect.height() - 3});
    ASSERT_TRUE(box->isVisible());
    // Over the viewer, along its whole lower edge; the viewer keeps its place and size.
    const QRect boxInViewer(widget->mapFromGlobal(box->mapToGlobal(QPoint(0, 0))), box->size());
    EXPECT_EQ(boxInViewer.bottom(), viewerRect.height() - 1);
    EXPECT_EQ(boxInViewer.left(), 0);
    EXPECT_EQ(boxInViewer.width(), viewerRect.width());
    EXPECT_EQ(widget->geometry(), viewerRect);
    QTest::mouseMove(widget, {viewerRect.width() / 2, viewerRect.height() / 2});
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(widget->geometry(), viewerRect);
}

// Every cut through the window: stored as a valid derived object in Explicit VR Little Endian,
// recorded, shown in a new slot at the bottom of the strip, the tool back to Pan.
TEST_F(ViewerTools, ACutThroughTheWindowBecomesAStoredRecordedImageShownInTheStrip) {
    using Kind = StoredImageOptions::Kind;
    const struct Case {
        const char* what;
        StoredImageOptions source;
        bool invert;
        bool play;
        bool upAndLeft;
    } cases[] = {
        {"8-bit grey", {.kind = Kind::Grey8, .width = 400, .height = 300}, false, false, false},
        {"16-bit, inverted",
         {.kind = Kind::Grey16, .width = 300, .height = 400},
         true,
         false,
         true},
        {"colour", {.kind = Kind::Colour, .width = 320, .height = 240}, false, false, false},
        {"playing movie", {.kind = Kind::Movie, .width = 320, .height = 240}, false, true, true},
    };
    QList<int> cutNumbers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewerImagePtr source = Show(c.source);
        ASSERT_TRUE(source);
        const QString sourceUid = source->sopInstanceUid();
        const QString sourcePath = strip().slot(strip().thumbnailCount()).filePath;
        if (c.invert)
            Run(Command::ToolInvert);
        if (c.play) {
            Run(Command::ImagePlayMovie);
            ASSERT_TRUE(WaitFor([&] { return source->shownFrame() >= 3; }));
        }
        const int before = strip().thumbnailCount();
        Run(Command::ToolRegionOfInterest);
        QPoint from = OnImage(source, 0.2, 0.25), to = OnImage(source, 0.7, 0.75);
        if (c.upAndLeft)
            std::swap(from, to);
        const ViewTransform view = viewer().actualTransform(*source);
        const QRect panel = viewer().grid().panelRect(0);
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
        Move(widget, to, Qt::LeftButton);
        const int frame = source->shownFrame(); // the timer cannot run before the release
        QTest::mouseRelease(widget, Qt::LeftButton, {}, to);

        EXPECT_EQ(wiring->tools().tool(), MouseTool::Pan);
        ASSERT_EQ(strip().thumbnailCount(), before + 1);
        EXPECT_EQ(
            form->statusText(),
            QStringLiteral("Ausschnitt als Bild %1 der Untersuchung hinzugefügt").arg(before + 1));
        const StripSlot& slot = strip().slot(before + 1);
        EXPECT_FALSE(slot.original);
        EXPECT_TRUE(strip().slot(before).original);
        const ViewerImagePtr shown = viewer().currentImage();
        ASSERT_TRUE(shown);
        const QString uid = shown->sopInstanceUid();
        EXPECT_NE(uid, sourceUid);
        EXPECT_EQ(slot.filePath, QDir(ws->paths.dcmImg()).filePath(uid + ".dcm"));
        EXPECT_TRUE(HasRow(uid));
        EXPECT_EQ(IsInverted(shown->display()), c.invert); // opens as it was cut
        const QString report = fixtures::RunTool("dciodvfy", {slot.filePath});
        EXPECT_FALSE(report.contains("Error")) << report.toStdString();

        DicomError error;
        const std::unique_ptr<DicomImage> cut = ReadDicomFile(slot.filePath, error);
        ASSERT_TRUE(cut) << error.description.toStdString();
        EXPECT_EQ(cut->transferSyntax(), uids::ExplicitVrLittleEndian);
        EXPECT_TRUE(cut->text(tags::ImageType).startsWith("DERIVED\\"));
        // It joins its source's series as the next image made in the source's study.
        EXPECT_EQ(cut->seriesInstanceUid(), source->dicom().seriesInstanceUid());
        EXPECT_EQ(cut->studyInstanceUid(), source->dicom().studyInstanceUid());
        cutNumbers.append(cut->text(tags::InstanceNumber).toInt());
        const std::optional<DicomAttribute> sources = cut->attribute(kSourceImageSequence);
        ASSERT_TRUE(sources && sources->value.items.size() == 1);
        QStringList referenced;
        for (const DicomAttribute& a : sources->value.items[0].attributes)
            referenced << a.value.text.trimmed();
        EXPECT_TRUE(referenced.contains(sourceUid));
        // The pixels under the rectangle at full resolution, of the frame shown.
        // From the press point to the release point, whichever way it was dragged.
        const QRect inPanel = QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                                    QSize(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())))
                                  .translated(-panel.topLeft());
        const QRect rect = CutRectangleInImage(ClampCutRectangle(inPanel, view), view);
        std::optional<PixelData> pixels = cut->decodeFrame(0);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(QSize(pixels->width, pixels->height), rect.size());
        if (c.play) {
            EXPECT_GT(frame, 0);
            EXPECT_TRUE(referenced.contains(QString::number(frame + 1)));
            std::optional<PixelData> shownFrame =
                DecodeMovieFrame(ReadDicomFile(sourcePath, error)->movieStream(), frame, nullptr);
            ASSERT_TRUE(shownFrame);
            for (int y = 0; y < rect.height(); y += 7)
                ASSERT_EQ(0, std::memcmp(
                                 pixels->bytes.data() + std::size_t(y) * rect.width() * 3,
                                 shownFrame->bytes.data() +
                                     (std::size_t(y + rect.y()) * shownFrame->width + rect.x()) * 3,
                                 std::size_t(rect.width()) * 3))
                    << "row " << y;
            EXPECT_FALSE(wiring->playback().playing());
        }
        // The source's display state went to its stored file with the switch.
        const std::unique_ptr<DicomImage> saved = ReadDicomFile(sourcePath, error);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->display().inverted, c.invert);
    }
    EXPECT_TRUE(QDir(ws->paths.exportDir()).entryList({"*.dcm"}, QDir::Files).isEmpty());
    // The sources carry Instance Number 7: the cuts follow it in the order they were made.
    EXPECT_EQ(cutNumbers, (QList<int>{8, 9, 10, 11}));
}

// The body-part list is in the tool pane in the interface language (German here); picking an
// entry puts its whole preset (window and sharpening) on the shown image, and Reset shows the
// image as it was stored again.
TEST_F(ViewerTools, PickingABodyPartInTheToolPaneAppliesItsWholePreset) {
    parts->LoadMainWindow();
    QComboBox* bodyparts = form->bodypartList();
    ASSERT_GE(bodyparts->count(), 8);
    EXPECT_TRUE(bodyparts->isVisible());
    const ViewerImagePtr image =
        Show({.width = 200, .height = 150, .windowCenter = "60", .windowWidth = "120"});
    const struct {
        const char* folder;
        const char* shown;
        int width, level;
        float strength;
        int length;
    } cases[] = {{"Tendon", "Sehne", 180, 110, 40, 2},
                 {"Heart", "Herz", 220, 110, 10, 2},
                 {"Abdomen", "Abdomen", 256, 128, 20, 3}};
    for (const auto& c : cases) {
        const int index = bodyparts->findData(QString::fromLatin1(c.folder));
        ASSERT_GE(index, 0) << c.folder;
        EXPECT_EQ(bodyparts->itemText(index), QString::fromUtf8(c.shown));
        bodyparts->setCurrentIndex(index);
        emit bodyparts->activated(index);
        EXPECT_EQ(ws->store->read("Default", "BodypartIndex", {}), QString::number(index));
        EXPECT_EQ(image->display().windowWidth, c.width) << c.folder;
        EXPECT_EQ(image->display().windowLevel, c.level) << c.folder;
        EXPECT_EQ(image->display().edgeStrength, c.strength) << c.folder;
        EXPECT_EQ(image->display().edgeLength, c.length) << c.folder;
    }
    Run(Command::ToolReset);
    EXPECT_EQ(image->display().windowWidth, 120);
    EXPECT_EQ(image->display().windowLevel, 60);
    EXPECT_EQ(image->display().edgeStrength, 0);
}

// Images carry their body part as a code ("ABDOMEN"); the list and the preset folders name it as
// people write it, in any of the interface languages, and a folder may come in other letters
// from a system that ignores them. A body part that comes with an image chooses the list's
// entry but leaves the image as it was stored.
TEST_F(ViewerTools, AShownImagesBodyPartChoosesItsPresetAndReadsAsTheListNamesIt) {
    ASSERT_TRUE(QDir().rename(ws->paths.file("LUT/Heart"), ws->paths.file("LUT/HEART")));
    parts->LoadMainWindow();
    QComboBox* bodyparts = form->bodypartList();
    bodyparts->setCurrentIndex(bodyparts->findText("Tendon"));
    const struct {
        const char* code;  // Body Part Examined of the image
        const char* shown; // what the patient field list then says
        const char* chosen;
        float strength;
        int length;
    } cases[] = {
        {"ABDOMEN", "Abdomen", "Abdomen", 20, 3},
        {"HEART", "Heart", "Heart", 10, 2},
        {"thorax", "Thorax", "Thorax", 15, 3},
        {"HERZ", "Heart", "Heart", 10, 2},
        {"hjärta", "Heart", "Heart", 10, 2},
        {"SKÖLDKÖRTEL", "Thyroid", "Thyroid", 30, 2},
        // A body part without a preset keeps the one chosen before.
        {"PAW", "PAW", "Thyroid", 30, 2},
        {"", "", "Thyroid", 30, 2},
    };
    for (const auto& c : cases) {
        const QString path = Stored({.width = 200, .height = 150});
        DicomError error;
        std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
        ASSERT_TRUE(image) << error.description.toStdString();
        image->setText(tags::BodyPartExamined, QString::fromUtf8(c.code));
        ASSERT_TRUE(WriteDicomFile(*image, path, {}, error)) << error.description.toStdString();
        ASSERT_TRUE(wiring->study().CreateThumbnailImage(path));
        EXPECT_EQ(ws->patient.fields().value(PatientField::BodyPart), c.shown) << c.code;
        EXPECT_EQ(bodyparts->currentData().toString(), c.chosen) << c.code;
        EXPECT_EQ(ws->store->read("Default", "BodypartIndex", {}),
                  QString::number(bodyparts->currentIndex()))
            << c.code;
        const ViewerImagePtr shown = viewer().currentImage();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->display().edgeStrength, 0) << c.code;
        EXPECT_EQ(shown->display().edgeLength, 0) << c.code;
        const int chosen = bodyparts->currentIndex();
        emit bodyparts->activated(chosen);
        EXPECT_EQ(shown->display().edgeStrength, c.strength) << c.code;
        EXPECT_EQ(shown->display().edgeLength, c.length) << c.code;
    }
}

TEST_F(ViewerTools, TheSecondaryDisplayShowsEveryAcquisitionAndOpensAgainAfterBeingClosed) {
    ws->settings.secDisp = true;
    ws->settings.updateSecDisp = true;
    FillPatient();
    SecondaryDisplay& secondary = wiring->secondary();
    const QString exchange = QDir(ws->paths.exportDir()).filePath("secondary.dcm");
    auto acquire = [&](int n) {
        const QString drop = ws->paths.scans() + QString("/grab%1.jpg").arg(n);
        EXPECT_TRUE(fixtures::WriteJpeg(drop, 320 + 16 * n, 240));
        QSignalSpy shown(&secondary, &SecondaryDisplay::imageShown);
        EXPECT_FALSE(parts->import().ImportTIFF(drop).isEmpty());
        // The acquired image is on the main viewer at once; its copy follows on its own.
        const QString uid = viewer().currentImage()->sopInstanceUid();
        EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
        EXPECT_TRUE(shown.last().at(0).toBool());
        return uid;
    };
    for (int n = 1; n <= 3; ++n) {
        const QString uid = acquire(n);
        ASSERT_TRUE(secondary.window());
        EXPECT_TRUE(secondary.window()->isVisible()) << n;
        ASSERT_EQ(secondary.viewer().count(), 1);
        EXPECT_EQ(secondary.viewer().image(1)->sopInstanceUid(), uid) << n;
        EXPECT_EQ(secondary.viewer().image(1)->size(), QSize(320 + 16 * n, 240));
        if (n == 2)
            secondary.window()->close(); // by hand: the next acquisition opens it again
    }
    // A window drag on the same image in the main viewer goes over at the release.
    const ViewerImagePtr main = viewer().currentImage();
    Drag(widget, Qt::RightButton, OnImage(main, 0.5, 0.5), OnImage(main, 0.5, 0.5) + QPoint(40, 0));
    EXPECT_EQ(secondary.viewer().image(1)->display().windowWidth, main->display().windowWidth);
    ws->patient.ShowPatientInCaption("4711", "Miller", "Rex");
    EXPECT_EQ(secondary.window()->windowTitle(), form->windowTitle());
    // A stored image pressed in the strip is no acquisition: the secondary display keeps its.
    const QString last = secondary.viewer().image(1)->sopInstanceUid();
    wiring->study().ImgPrev_MouseDown(1, Qt::LeftButton);
    EXPECT_EQ(secondary.viewer().image(1)->sopInstanceUid(), last);

    Run(Command::PatientNewStudy);
    EXPECT_EQ(secondary.viewer().count(), 0);
    acquire(4);
    const int stored = QDir(ws->paths.dcmImg()).entryList({"*.dcm"}, QDir::Files).size();
    form->close();
    EXPECT_FALSE(secondary.window()->isVisible());
    EXPECT_FALSE(QFile::exists(exchange));
    // The exchange file never becomes an image of the store.
    EXPECT_EQ(QDir(ws->paths.dcmImg()).entryList({"*.dcm"}, QDir::Files).size(), stored);
}

TEST_F(ViewerTools, PlayMoviePlaysAStoredMovieInTheViewerAndStopShowsItsFirstFrame) {
    const ViewerImagePtr still = Show({.width = 200, .height = 150});
    Run(Command::ImagePlayMovie); // no movie: nothing
    EXPECT_FALSE(wiring->playback().playing());
    const ViewerImagePtr movie = Show({.kind = StoredImageOptions::Kind::Movie, .width = 320});
    const auto first = movie->pixelsPtr();
    Run(Command::ImagePlayMovie);
    EXPECT_TRUE(wiring->playback().playing());
    EXPECT_EQ(form->viewerArea()->currentWidget(), widget);
    ASSERT_TRUE(WaitFor([&] { return movie->shownFrame() >= 4; }));
    Run(Command::ImageStopMovie);
    EXPECT_FALSE(wiring->playback().playing());
    EXPECT_EQ(movie->shownFrame(), 0);
    EXPECT_EQ(movie->pixelsPtr(), first);
}

// With live video: a movie played comes in front of the video, which stops; the Movie button
// goes back to the live video, and the movie stops.
TEST(ViewerToolsLiveVideo, AMoviePlaysInFrontOfTheLiveVideoAndTheMovieButtonGoesBack) {
    test::TestProgramFolder folder;
    test::MainWindow window(folder, true);
    ASSERT_TRUE(window.prepared);
    window.show();
    ViewerWiring& wiring = window.parts->viewer();
    QStackedWidget* area = window.form().viewerArea();
    window.form().button(Command::SonoLiveVideo)->click();
    CaptureWiring* capture = window.parts->capture();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(WaitFor([&] { return capture->capture().previewRunning(); }));
    EXPECT_NE(area->currentWidget(), wiring.viewerWidget());
    const QString path = test::WriteStoredImage(window.ws->paths.dcmImg(),
                                                {.kind = StoredImageOptions::Kind::Movie});
    // Added to the study without the thumbnail press that would leave the live video.
    ASSERT_TRUE(wiring.study().CreateThumbnailImage(path));
    area->setCurrentWidget(&capture->controller().picture());
    capture->controller().PreviewSetUp(true);
    ASSERT_TRUE(capture->capture().previewRunning());
    window.form().action(Command::ImagePlayMovie)->trigger();
    EXPECT_EQ(area->currentWidget(), wiring.viewerWidget());
    EXPECT_FALSE(capture->capture().previewRunning());
    EXPECT_TRUE(wiring.playback().playing());
    window.form().button(Command::SonoLiveVideo)->click();
    EXPECT_NE(area->currentWidget(), wiring.viewerWidget());
    EXPECT_TRUE(capture->capture().previewRunning());
    EXPECT_FALSE(wiring.playback().playing());
    window.form().close();
}

// Pictures of the tools in the running window for a person to look at, in every language: a
// grab of the live video, a movie recorded and played in the viewer, the comment box, the glass,
// the rubber band and its cut, the secondary display beside the main window.
// TORVELLE_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 3000x1100x24"
//   build/tests/app/app_tests --gtest_filter='*ScreenshotsOfTheTools*'
TEST(ViewerToolsLiveVideo, ScreenshotsOfTheToolsInTheRunningWindow) {
    const QString out = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    for (const char* language : {"0", "1", "2"}) {
        const QString prefix =
            out + "/" + (QStringList{"de", "en", "sv"}[QString(language).toInt()]);
        test::TestProgramFolder folder;
        test::MainWindow window(folder, true,
                                QByteArray("[GUI]\nLanguage=") + language +
                                    "\nSecDisp=1\nUpdateSecDisp=1\n");
        ASSERT_TRUE(window.prepared);
        Workstation& ws = *window.ws;
        MainForm& form = window.form();
        window.parts->LoadMainWindow();
        form.showNormal();
        form.setGeometry(0, 0, 1500, 1000);
        const QStringList patient = {"Miller", "110", "Rex", "01.02.2020", "M"};
        for (int row = 0; row < patient.size(); ++row)
            ws.patient.fields().setValue(PatientField(row), patient[row]);
        CaptureWiring& capture = *window.parts->capture();
        ImportWiring& import = window.parts->import();
        ViewerWiring& wiring = window.parts->viewer();
        ViewerWidget* widget = wiring.viewerWidget();
        ASSERT_TRUE(WaitFor([&] { return capture.capture().framesReceived() > 30; }));
        auto settle = [&] {
            for (int k = 0; k < 300 && (widget->qualityPending() || wiring.secondary().busy()); ++k)
                QTest::qWait(10);
            QTest::qWait(50);
        };
        auto shot = [&](const QString& name) {
            settle();
            form.grab().save(prefix + "-" + name + ".png");
        };
        auto screen = [&](const QString& name) {
            settle();
            QGuiApplication::primaryScreen()->grabWindow(0).save(prefix + "-" + name + ".png");
        };
        auto stored = [&] { return QDir(ws.paths.dcmImg()).entryList({"*.dcm"}, QDir::Files); };
        auto importAll = [&](int count) {
            return WaitFor([&] {
                import.Timer1_Timer();
                return stored().size() >= count;
            });
        };
        shot("1-live-video");
        form.action(Command::FileGrabFrame)->trigger();
        ASSERT_TRUE(importAll(1));
        ASSERT_TRUE(WaitFor([&] { return capture.capture().framesReceived() > 60; }));
        form.button(Command::SonoStartRecording)->click();
        const qint64 recorded = capture.capture().framesReceived();
        ASSERT_TRUE(WaitFor([&] { return capture.capture().framesReceived() > recorded + 50; }));
        form.button(Command::SonoStopRecording)->click();
        ASSERT_TRUE(importAll(2));
        form.action(Command::FileGrabFrame)->trigger();
        ASSERT_TRUE(importAll(3));
        screen("2-secondary-display-beside-the-main-window");

        // The movie, second in the strip, playing in the viewer.
        wiring.study().ImgPrev_MouseDown(2, Qt::LeftButton);
        form.action(Command::ImagePlayMovie)->trigger();
        ASSERT_TRUE(WaitFor(
            [&] { return wiring.viewer().mainViewer().currentImage()->shownFrame() > 20; }));
        widget->repaint();
        form.grab().save(prefix + "-3-movie-playing.png");
        form.action(Command::ImageStopMovie)->trigger();

        wiring.study().ImgPrev_MouseDown(3, Qt::LeftButton);
        const QRect panel = wiring.viewer().mainViewer().grid().panelRect(0);
        const QPoint centre = panel.center();
        form.imageComment()->setText(language == QByteArray("0")   ? "Linke Niere, Längsschnitt"
                                     : language == QByteArray("2") ? "Vänster njure, längssnitt"
                                                                   : "Left kidney, long axis");
        QTest::mouseMove(widget, {centre.x(), panel.bottom() - 2});
        shot("4-comment-box");
        QTest::mouseMove(widget, centre);
        // The grab the secondary display shows: its window follows the drag's release.
        Drag(widget, Qt::RightButton, centre, centre + QPoint(80, -30));
        screen("5-window-drag-copied-to-the-secondary-display");

        form.button(Command::ToolMagnify)->click();
        QTest::mousePress(widget, Qt::LeftButton, {}, centre);
        Move(widget, centre + QPoint(-60, 40), Qt::LeftButton);
        shot("6-magnifier");
        QTest::mouseRelease(widget, Qt::LeftButton, {}, centre + QPoint(-60, 40));

        form.button(Command::ToolRegionOfInterest)->click();
        QTest::mousePress(widget, Qt::LeftButton, {}, centre + QPoint(120, 90));
        Move(widget, centre + QPoint(0, 0), Qt::LeftButton);
        Move(widget, centre + QPoint(-140, -110), Qt::LeftButton);
        shot("7-rubber-band");
        QTest::mouseRelease(widget, Qt::LeftButton, {}, centre + QPoint(-140, -110));
        shot("8-after-the-cut");
        form.close();
    }
}
