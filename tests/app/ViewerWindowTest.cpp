#include "app/ViewerWiring.h"
#include "database/Statements.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/Thumbnail.h"
#include "study/ui/StripWidget.h"
#include "support/AnswerBox.h"
#include "support/MainWindowFixture.h"
#include "support/StoredImages.h"
#include "support/Wait.h"
#include "viewer/PanelRender.h"
#include "viewer/ui/ViewerWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::StoredImageOptions;
using torvelle::test::TestProgramFolder;

namespace {

class ViewerWindow : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        wiring = &parts->viewer();
    }
    QString Stored(const StoredImageOptions& options = {}) {
        const QString path = test::WriteStoredImage(ws->paths.dcmImg(), options);
        EXPECT_FALSE(path.isEmpty());
        return path;
    }
    void Click(Command command) {
        QPushButton* b = form->button(command);
        ASSERT_TRUE(b && b->isEnabled()) << InfoOf(command).objectName;
        b->click();
    }
    Viewer& viewer() { return wiring->viewer().mainViewer(); }

    ViewerWiring* wiring = nullptr;
};

} // namespace

TEST_F(ViewerWindow, TheViewerAndTheStripTakeTheirPlacesInTheWindow) {
    ASSERT_NE(wiring, nullptr);
    EXPECT_EQ(form->viewerArea()->currentWidget(), wiring->viewerWidget());
    EXPECT_EQ(wiring->viewerWidget()->objectName(), "DV_0");
    EXPECT_TRUE(form->stripArea()->isAncestorOf(wiring->stripWidget()));
}

TEST_F(ViewerWindow, TheImageToolsActOnTheShownImage) {
    wiring->study().CreateThumbnailImage(Stored({.windowCenter = "40", .windowWidth = "400"}));
    ViewerImagePtr image = viewer().currentImage();
    ASSERT_TRUE(image);
    Click(Command::ToolRotateLeft);
    EXPECT_EQ(image->display().rotationState, 1);
    Click(Command::ToolRotateRight);
    EXPECT_EQ(image->display().rotationState, 0);
    Click(Command::ToolFlipHorizontal);
    EXPECT_EQ(image->display().flipState, 1);
    Click(Command::ToolInvert);
    EXPECT_EQ(image->display().windowWidth, -400);
    const double zoom = image->display().zoom;
    Click(Command::ToolZoomIn);
    EXPECT_NEAR(image->display().zoom, zoom + 0.1, 1e-9);
    // Reset shows the image as it was stored: not inverted, not mirrored.
    Click(Command::ToolReset);
    EXPECT_EQ(image->display().windowWidth, 400);
    EXPECT_EQ(image->display().flipState, 0);
    EXPECT_EQ(image->display().rotationState, 0);
    EXPECT_TRUE(image->display().fitMode);
}

TEST_F(ViewerWindow, TwoPanelsShowThePressedThumbnailAndTheNextStudyImage) {
    const QString first = Stored({.instanceNumber = "1"});
    const QString second = Stored({.instanceNumber = "2"});
    wiring->study().CreateThumbnailImage(first);
    wiring->study().CreateThumbnailImage(second);
    wiring->study().ImgPrev_MouseDown(1, Qt::LeftButton);
    Click(Command::LayoutTwoPanels);
    ASSERT_EQ(viewer().count(), 2);
    EXPECT_EQ(viewer().columns(), 2);
    EXPECT_EQ(viewer().image(1)->path(), first);
    EXPECT_EQ(viewer().image(2)->path(), second);
    Click(Command::LayoutOnePanel);
    EXPECT_EQ(viewer().columns(), 1);
}

TEST_F(ViewerWindow, ClosingTheWindowStoresTheDisplayedState) {
    const QString path = Stored();
    wiring->study().CreateThumbnailImage(path);
    Click(Command::ToolRotateLeft);
    form->imageComment()->setText("  lesion  ");
    form->close();
    DicomError error;
    auto stored = ReadDicomFile(path, error);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text(tags::RotationState), "1");
    EXPECT_EQ(stored->text(tags::ImageComments), "lesion");
    EXPECT_TRUE(QDir(ws->paths.exportDir()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(wiring->strip().thumbnailCount(), 0);
}

TEST_F(ViewerWindow, AShownImageMakesItsPatientCurrentAndRegistersIt) {
    ASSERT_TRUE(CopyTemplateDatabaseIfMissing(ws->paths));
    wiring->study().CreateThumbnailImage(Stored({.patientName = "Miller^Rex"}));
    EXPECT_TRUE(form->windowTitle().endsWith("4711, Miller, Rex"))
        << form->windowTitle().toStdString();
    EXPECT_EQ(ws->patient.fields().value(PatientField::OwnerName), "Miller");
    EXPECT_EQ(ws->patient.fields().value(PatientField::PatientName), "Rex");
    EXPECT_EQ(ws->patient.CurrentStudyUID, "1.2.3.4");
    const auto found = SearchPatients(ws->database, "%", "4711", "test");
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->front().ownerName, "Miller");
}

TEST_F(ViewerWindow, NewStudyEmptiesTheStripAndTheViewer) {
    wiring->study().CreateThumbnailImage(Stored());
    ws->patient.CurrentStudyUID = "1.2.3";
    Click(Command::PatientNewStudy);
    EXPECT_EQ(wiring->strip().thumbnailCount(), 0);
    EXPECT_EQ(viewer().count(), 0);
    EXPECT_TRUE(ws->patient.CurrentStudyUID.isEmpty());
}

// A report has no picture: its thumbnail in the strip names its kind in the operator's
// language, as every later save of it does.
TEST(StripThumbnails, AnObjectWithoutPixelsIsNamedInTheInterfaceLanguage) {
    for (const auto& [language, report] : {std::pair{0, "Befund"}, {2, "Rapport"}}) {
        TestProgramFolder folder;
        test::MainWindow window(folder, false,
                                "[GUI]\nLanguage=" + QByteArray::number(language) + "\n");
        ASSERT_TRUE(window.prepared);
        Workstation& ws = *window.ws;
        DicomImage object;
        object.setSopInstanceUid(QStringLiteral("1.2.3.9"));
        object.setText(tags::SopClassUid, QStringLiteral("1.2.840.10008.5.1.4.1.1.88.33"));
        object.setText(tags::Modality, QStringLiteral("SR"));
        object.setPatientName(QStringLiteral("Smith^Bella"));
        DicomError error;
        const QString path = QDir(ws.paths.dcmImg()).filePath("1.2.3.9.dcm");
        ASSERT_TRUE(WriteDicomFile(object, path, {}, error));
        window.parts->viewer().study().CreateThumbnailImage(path);
        const QImage shown = window.parts->viewer().strip().slot(1).picture;
        ASSERT_FALSE(shown.isNull());
        ObjectKindNames names;
        names.report = QString::fromUtf8(report);
        const QString named = folder.file("named.jpg");
        const QString unnamed = folder.file("unnamed.jpg");
        ASSERT_TRUE(ExportFile(object, named, ws.log, names));
        ASSERT_TRUE(ExportFile(object, unnamed, ws.log));
        EXPECT_EQ(shown, QImage(named)) << report;
        EXPECT_NE(shown, QImage(unnamed)) << report;
    }
}

namespace {

// Where the letters of a text label are drawn in its panel, as the viewer draws them.
QRect DrawnText(const ImageLabel& label, QSize panel) {
    const QRect box = LabelBox(label, panel);
    const int width = qCeil(QFontMetricsF(LabelFont(label)).horizontalAdvance(label.text));
    return label.alignment == ImageLabel::Alignment::Right
               ? QRect(box.right() + 1 - width, box.top(), width, box.height())
               : QRect(box.left(), box.top(), width, box.height());
}

} // namespace

// A scanner burns its own texts into the corners of its 704 x 576 picture. In every layout on
// either screen the overlay's texts lie beside the fitted picture, never on it, and the picture
// is at least as large as with the texts in bands above and below it.
TEST_F(ViewerWindow, TheOverlayTextsLieBesideTheFittedPictureInEveryLayout) {
    for (int i = 0; i < 4; ++i)
        wiring->study().CreateThumbnailImage(Stored({.width = 704, .height = 576}));
    for (const QSize screen : {QSize(1280, 1024), QSize(1920, 1080)}) {
        form->setGeometry(QRect(QPoint(0, 0), screen));
        QApplication::processEvents();
        for (const Command layout :
             {Command::LayoutOnePanel, Command::LayoutTwoPanels, Command::LayoutFourPanels}) {
            wiring->study().ImgPrev_MouseDown(1, Qt::LeftButton);
            Click(layout);
            QApplication::processEvents();
            const QSize panel = viewer().panelSize();
            const std::string where = QStringLiteral("%1x%2 %3 panels %4x%5")
                                          .arg(screen.width())
                                          .arg(screen.height())
                                          .arg(viewer().rows() * viewer().columns())
                                          .arg(panel.width())
                                          .arg(panel.height())
                                          .toStdString();
            for (int p = 0; p < viewer().rows() * viewer().columns(); ++p) {
                const ViewerImagePtr image = viewer().image(viewer().currentIndex() + p);
                ASSERT_TRUE(image) << where;
                const ViewTransform view = viewer().actualTransform(*image);
                const QRect picture = CoveredPanelRect(view, panel);
                int bandsTop = 0, bandsBottom = panel.height();
                for (const ImageLabel& label : image->labels()) {
                    if (label.text.isEmpty())
                        continue;
                    const QRect text = DrawnText(label, panel);
                    EXPECT_FALSE(picture.intersects(text))
                        << where << ": \"" << label.text.toStdString() << "\" on the picture";
                    if (text.center().y() < panel.height() / 2)
                        bandsTop = std::max(bandsTop, text.bottom() + 1);
                    else
                        bandsBottom = std::min(bandsBottom, text.top());
                }
                const double inBands =
                    std::min(panel.width() / 704.0, (bandsBottom - bandsTop) / 576.0);
                EXPECT_GE(view.zoom, inBands - 1e-9) << where;
            }
        }
    }
}

// The window made smaller with an image shown: the lower texts move up with the panel's bottom
// edge instead of staying where the larger panel had them.
TEST_F(ViewerWindow, TheLowerOverlayTextsFollowTheBottomEdgeWhenTheWindowIsResized) {
    wiring->study().CreateThumbnailImage(Stored({.width = 704, .height = 576}));
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 640), QSize(1600, 1200)}) {
        form->setGeometry(QRect(QPoint(0, 0), size));
        QApplication::processEvents();
        const QSize panel = viewer().panelSize();
        const ViewerImagePtr image = viewer().currentImage();
        ASSERT_TRUE(image);
        for (int slot = 9; slot <= 15; ++slot) {
            const ImageLabel& label = image->labels()[std::size_t(slot - 1)];
            if (label.text.isEmpty())
                continue;
            const QRect text = DrawnText(label, panel);
            EXPECT_LE(text.bottom(), panel.height()) << size.height() << " slot " << slot;
            EXPECT_GE(text.top(), panel.height() - 100) << size.height() << " slot " << slot;
        }
    }
}

namespace {

// A picture of one colour: the viewer shows nothing.
bool IsUniform(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

} // namespace

// Each layout and each image tool changes what the viewer shows of large grey and colour
// images. With TORVELLE_SCREENSHOT_DIR set the window's pictures are kept for a person to look
// at.
TEST_F(ViewerWindow, EveryLayoutAndImageToolChangesWhatTheViewerShows) {
    const QString out = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    StoredImageOptions grey;
    grey.kind = StoredImageOptions::Kind::Grey16;
    grey.width = 2304;
    grey.height = 3200;
    StoredImageOptions colour;
    colour.kind = StoredImageOptions::Kind::Colour;
    colour.width = 1024;
    colour.height = 768;
    colour.patientName = "Hansen^Bella";
    wiring->study().CreateThumbnailImage(Stored(grey));
    wiring->study().CreateThumbnailImage(Stored(colour));
    wiring->study().CreateThumbnailImage(Stored(grey));
    wiring->study().CreateThumbnailImage(Stored(colour));
    QImage previous;
    auto shot = [&](const QString& name) {
        QApplication::processEvents();
        const QImage shown = wiring->viewerWidget()->grab().toImage();
        EXPECT_FALSE(IsUniform(shown)) << name.toStdString();
        EXPECT_NE(shown, previous) << name.toStdString();
        previous = shown;
        if (!out.isEmpty())
            form->grab().save(out + "/" + name + ".png");
    };
    wiring->study().ImgPrev_MouseDown(1, Qt::LeftButton);
    shot("1-grey-one-panel");
    Click(Command::ToolRotateLeft);
    Click(Command::ToolFlipHorizontal);
    shot("2-grey-rotated-acw-mirrored");
    wiring->study().ImgPrev_MouseDown(2, Qt::LeftButton);
    Click(Command::ToolRotateRight);
    shot("3-colour-rotated-cw");
    Click(Command::ToolFlipVertical);
    shot("4-colour-rotated-cw-flipped-vertically");
    wiring->study().ImgPrev_MouseDown(1, Qt::LeftButton);
    Click(Command::LayoutTwoPanels);
    shot("5-two-panels");
    Click(Command::LayoutFourPanels);
    wiring->viewer().SelectImageAt({10, 10});
    shot("6-four-panels");
    wiring->viewer().SelectImageAt({wiring->viewerWidget()->width() - 10, 10});
    Click(Command::ToolInvert);
    Click(Command::ToolZoomIn);
    Click(Command::ToolZoomIn);
    shot("7-four-panels-second-inverted-zoomed");
}

// The print, DICOM export and e-mail commands open their windows on the shown and the checked
// images; each window is closed again as soon as it is up.
TEST_F(ViewerWindow, PrintAndExportCommandsOpenTheirWindowsOnTheStudy) {
    const QString stored = Stored();
    wiring->study().CreateThumbnailImage(stored);
    wiring->strip().slot(1).send = true;
    struct Case {
        Command command;
        const char* windowClass;
    } cases[] = {{Command::FilePrint, "torvelle::PrintDialogForm"},
                 {Command::ToolPrint, "torvelle::PrintDialogForm"},
                 {Command::FileExportDicom, "QFileDialog"},
                 {Command::FileExportEmail, "torvelle::ExportForm"}};
    for (const Case& c : cases) {
        QString opened;
        QTimer::singleShot(0, [&] {
            test::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        QObject* control = form->commands().control(c.command);
        ASSERT_TRUE(form->commands().isBound(c.command)) << InfoOf(c.command).objectName;
        if (auto* action = qobject_cast<QAction*>(control))
            action->trigger();
        else
            qobject_cast<QPushButton*>(control)->click();
        EXPECT_EQ(opened, c.windowClass) << InfoOf(c.command).objectName;
    }
}

// A long study: after every grab the newest thumbnail is in view whole, however many came
// before it, and one wheel notch over the strip or its scroll bar moves it by one thumbnail.
TEST_F(ViewerWindow, TheNewestThumbnailIsSeenWholeAndOneNotchMovesOneThumbnail) {
    StripWidget* strip = wiring->stripWidget();
    const QRect viewport = strip->viewportRect();
    for (int n = 1; n <= 40; ++n) {
        wiring->study().CreateThumbnailImage(Stored());
        if (n == 11 || n == 17 || n == 36 || n == 40) {
            const int newest = wiring->strip().thumbnailCount();
            EXPECT_TRUE(viewport.contains(strip->thumbnailRect(newest))) << n;
        }
    }
    const int newest = wiring->strip().thumbnailCount();
    auto wheel = [&](QWidget* target, int delta) {
        QWheelEvent event(QPointF(10, 200), target->mapToGlobal(QPointF(10, 200)), {},
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    const int pitch = strip->thumbnailRect(2).top() - strip->thumbnailRect(1).top();
    for (QWidget* target :
         {static_cast<QWidget*>(strip), static_cast<QWidget*>(strip->scrollBar())}) {
        const int before = strip->thumbnailRect(newest).top();
        wheel(target, 120); // away from the operator: towards the older images
        // Twips rounded to pixels: a thumbnail's pitch is 95.7 pixels.
        EXPECT_NEAR(strip->thumbnailRect(newest).top() - before, pitch, 1)
            << target->objectName().toStdString();
        wheel(target, -60); // half a notch of a touchpad does nothing yet, the second half does
        EXPECT_NEAR(strip->thumbnailRect(newest).top() - before, pitch, 1);
        wheel(target, -60);
        EXPECT_EQ(strip->thumbnailRect(newest).top(), before);
    }
    // At the end of the range the newest thumbnail is still inside the viewport.
    strip->scrollBar()->setValue(strip->scrollBar()->maximum());
    EXPECT_TRUE(viewport.contains(strip->thumbnailRect(newest)));
}

// A wide picture keeps its aspect in the square slot (black above and below it), and a movie
// carries a film mark with its length, so that it is told from a still at a glance.
TEST_F(ViewerWindow, ThumbnailsKeepTheirAspectAndMoviesShowAFilmMarkWithTheirLength) {
    wiring->study().CreateThumbnailImage(Stored({.width = 160, .height = 40}));
    wiring->study().CreateThumbnailImage(
        Stored({.kind = StoredImageOptions::Kind::Movie, .width = 160, .height = 120}));
    ASSERT_EQ(wiring->strip().thumbnailCount(), 2);
    const StripSlot& still = wiring->strip().slot(1);
    const StripSlot& movie = wiring->strip().slot(2);
    EXPECT_EQ(still.picture.size(), QSize(100, 25));
    EXPECT_FALSE(still.movie);
    EXPECT_TRUE(movie.movie);
    EXPECT_EQ(movie.movieSeconds, 1); // ten frames at 25 a second: under a second shows as one

    StripWidget* strip = wiring->stripWidget();
    const QImage shown = strip->grab().toImage();
    auto blackRow = [&](const QRect& square, int y) {
        for (int x = square.left() + 4; x < square.right() - 4; ++x)
            if (QColor(shown.pixel(x, y)).value() > 16)
                return false;
        return true;
    };
    const QRect stillSquare = strip->thumbnailRect(1);
    EXPECT_TRUE(blackRow(stillSquare, stillSquare.top() + 6)); // above the letterboxed picture
    EXPECT_FALSE(blackRow(stillSquare, stillSquare.center().y()));
    EXPECT_TRUE(blackRow(stillSquare, stillSquare.bottom() - 6)); // a still has no band
    const QRect movieSquare = strip->thumbnailRect(2);
    // The film mark: light grey film at the band's left.
    EXPECT_GT(QColor(shown.pixel(movieSquare.left() + 5, movieSquare.bottom() - 7)).value(), 200);

    const std::pair<int, const char*> lengths[] = {
        {0, "0:00"}, {9, "0:09"}, {65, "1:05"}, {3600, "60:00"}};
    for (const auto& [seconds, text] : lengths)
        EXPECT_EQ(MovieLengthText(seconds), QString::fromLatin1(text));
}

// Two or four panels chosen before any thumbnail was pressed show the study's latest images;
// chosen on a pressed thumbnail near the end they move back so that no panel stays black.
TEST_F(ViewerWindow, SeveralPanelsShowTheLatestImagesRatherThanBlackPanels) {
    QStringList paths;
    for (int i = 1; i <= 5; ++i) {
        paths << Stored({.instanceNumber = QString::number(i)});
        wiring->study().CreateThumbnailImage(paths.back());
    }
    Click(Command::LayoutFourPanels);
    ASSERT_EQ(viewer().count(), 4);
    for (int panel = 0; panel < 4; ++panel)
        EXPECT_EQ(viewer().image(viewer().currentIndex() + panel)->path(), paths[panel + 1]);
    wiring->study().ImgPrev_MouseDown(5, Qt::LeftButton);
    Click(Command::LayoutTwoPanels);
    ASSERT_EQ(viewer().count(), 2);
    EXPECT_EQ(viewer().image(viewer().currentIndex())->path(), paths[3]);
    EXPECT_EQ(viewer().image(viewer().currentIndex() + 1)->path(), paths[4]);
}

// Remove asks first, in the interface language (German here), with No as the answer of a slip; the
// Image menu's entry removes the shown image when no thumbnail was pressed, and the status bar says
// what became of it, or why nothing was removed.
TEST_F(ViewerWindow, RemoveAsksFirstAndSaysWhatItDid) {
    QAction* remove = form->action(Command::ImageRemove);
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->trigger();
    EXPECT_EQ(form->statusText(), "Kein Bild zum Entfernen: zuerst ein Miniaturbild wählen");
    wiring->study().CreateThumbnailImage(Stored());
    wiring->study().CreateThumbnailImage(Stored());
    test::AnsweredBox seen;
    {
        auto answer = test::AnswerTheBox(QMessageBox::No, seen);
        remove->trigger();
    }
    EXPECT_TRUE(seen.text.startsWith("Bild 2 aus der Untersuchung entfernen?"))
        << seen.text.toStdString();
    EXPECT_TRUE(wiring->strip().slot(2).visible);
    EXPECT_EQ(viewer().count(), 1);
    {
        auto answer = test::AnswerTheBox(QMessageBox::Yes, seen);
        remove->trigger();
    }
    EXPECT_FALSE(wiring->strip().slot(2).visible);
    EXPECT_EQ(form->statusText(), "Bild 2 aus der Untersuchung entfernt (es bleibt gespeichert)");
    // The pop-up's entry acts on the pressed thumbnail.
    wiring->study().ImgPrev_MouseDown(1, Qt::RightButton);
    form->previewPopup()->close();
    {
        auto answer = test::AnswerTheBox(QMessageBox::Yes, seen);
        form->action(Command::StripRemove)->trigger();
    }
    EXPECT_FALSE(wiring->strip().slot(1).visible);
    EXPECT_EQ(form->statusText(), "Bild 1 aus der Untersuchung entfernt (es bleibt gespeichert)");
}

TEST(RemoveFromStudy, TheQuestionSpeaksTheInterfaceLanguage) {
    for (const auto& [language, start] : {std::pair{0, "Bild 1 aus der Untersuchung entfernen?"},
                                          {2, "Ta bort bild 1 från undersökningen?"}}) {
        TestProgramFolder folder;
        test::MainWindow window(folder, false,
                                "[GUI]\nLanguage=" + QByteArray::number(language) + "\n");
        ASSERT_TRUE(window.prepared);
        window.show();
        const QString path = test::WriteStoredImage(window.ws->paths.dcmImg(), {});
        window.parts->viewer().study().CreateThumbnailImage(path);
        test::AnsweredBox seen;
        {
            const QString shots = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
            auto answer = test::AnswerTheBox(
                QMessageBox::No, seen,
                shots.isEmpty() ? QString()
                                : shots + QStringLiteral("/remove-question-%1.png").arg(language));
            window.form().action(Command::ImageRemove)->trigger();
        }
        EXPECT_TRUE(seen.text.startsWith(QString::fromUtf8(start))) << seen.text.toStdString();
        EXPECT_TRUE(window.parts->viewer().strip().slot(1).visible);
    }
}

// The chosen mouse tool is seen: its button stays pressed (also when clicked again), its menu
// entry is checked and the pointer over the viewer shows it; the buttons never keep the keyboard,
// so keys typed over the viewer do not press them.
TEST_F(ViewerWindow, TheChosenToolIsShownByItsButtonItsMenuEntryAndThePointer) {
    wiring->study().CreateThumbnailImage(Stored({.width = 400, .height = 300}));
    QPushButton* pan = form->button(Command::ToolPan);
    QPushButton* magnify = form->button(Command::ToolMagnify);
    QPushButton* roi = form->button(Command::ToolRegionOfInterest);
    QAction* roiEntry = form->action(Command::ImageRegionOfInterest);
    QWidget* view = wiring->viewerWidget();
    struct Step {
        std::function<void()> act;
        QPushButton* pressed;
        Qt::CursorShape cursor;
    } steps[] = {
        {[&] { magnify->click(); }, magnify, Qt::BitmapCursor},
        {[&] { magnify->click(); }, magnify, Qt::BitmapCursor}, // a second click keeps it
        {[&] { roiEntry->trigger(); }, roi, Qt::CrossCursor},
        {[&] {
             QWheelEvent wheel(QPointF(300, 300), view->mapToGlobal(QPointF(300, 300)), {},
                               {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(view, &wheel);
         },
         pan, Qt::OpenHandCursor}, // the wheel chooses Pan
    };
    int n = 0;
    for (const Step& step : steps) {
        step.act();
        for (QPushButton* b : {pan, magnify, roi})
            EXPECT_EQ(b->isChecked(), b == step.pressed)
                << n << " " << b->objectName().toStdString();
        EXPECT_EQ(roiEntry->isChecked(), step.pressed == roi) << n;
        EXPECT_EQ(view->cursor().shape(), step.cursor) << n;
        ++n;
    }
    for (const CommandInfo& info : kCommands) {
        if (QPushButton* b = form->button(info.command)) {
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << info.objectName;
        }
    }
    EXPECT_NE(view->focusPolicy(), Qt::NoFocus);
}

// The DICOM export's dialog opens in the operator's documents, then where he saved last (also
// after a restart); the status bar says where the image went, or why nothing was exported. The
// e-mail export with no image checked says what to do instead of doing nothing.
TEST_F(ViewerWindow, ExportsOpenInTheDocumentsOrTheLastFolderAndSayWhatTheyDid) {
    QAction* exportDicom = form->action(Command::FileExportDicom);
    exportDicom->trigger();
    EXPECT_EQ(form->statusText(), "Kein Bild zum Exportieren: zuerst ein Bild anzeigen");
    form->action(Command::FileExportEmail)->trigger();
    EXPECT_EQ(form->statusText(), "Kein Bild für die E-Mail angehakt: die Kästchen der Bilder im "
                                  "Bildstreifen ankreuzen");

    wiring->study().CreateThumbnailImage(Stored());
    QTemporaryDir target;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expectedFirst = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    QStringList openedIn;
    auto answer = [&](const QString& file) {
        QTimer::singleShot(0, [&, file] {
            test::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            openedIn << QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(file);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    answer(QDir(target.path()).filePath("rex"));
    exportDicom->trigger();
    ASSERT_TRUE(
        test::WaitFor([&] { return QFile::exists(QDir(target.path()).filePath("rex.dcm")); }));
    ASSERT_TRUE(test::WaitFor([&] { return form->statusText().startsWith("Bild exportiert: "); }));
    EXPECT_TRUE(form->statusText().endsWith("rex.dcm")) << form->statusText().toStdString();
    answer({});
    exportDicom->trigger();
    ASSERT_EQ(openedIn.size(), 2);
    EXPECT_EQ(openedIn[0], QFileInfo(expectedFirst).canonicalFilePath());
    EXPECT_EQ(openedIn[1], QFileInfo(target.path()).canonicalFilePath());
    EXPECT_EQ(ws->store->read("Export", "LastFolder", {}),
              QFileInfo(target.path()).absoluteFilePath());
}
