// The print dialog as the operator uses it, printing to dcmprscp and to an in-process printer
// that keeps silent.
#include "PrintFixtures.h"
#include "PrintPeers.h"
#include "StoredImages.h"
#include "TestPrintPeer.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/PrinterSettings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "print/FilmJob.h"
#include "print/PrintPreview.h"
#include "print/ui/PrintDialogForm.h"
#include "print/ui/PrintViewer.h"
#include "support/LanguageDbFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace torvelle {
namespace {

using test::DcmprscpPrinter;
using test::MainViewer;
using test::StoredImageOptions;
using test::TestPrintPeer;

StoredImageOptions Grey16(int width, int height) {
    return test::Picture(StoredImageOptions::Kind::Grey16, width, height);
}

StoredImageOptions Grey8(int width, int height) {
    return test::Picture(StoredImageOptions::Kind::Grey8, width, height);
}

// A click on the box itself: the box takes clicks on its indicator and its text only.
void ClickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Counts the paint events of the widget it is installed on. The filter returns false, so an event
// still reaches the widget and gets painted; true would swallow it and leave the widget unpainted.
class CountPaints : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Gives a test a settings store and a log in a temporary folder and a dialog opened on them. What
// the dialog reports goes through its hooks into errors_, warnings_ and networkLog_, which a test
// reads afterwards. Printers are added before open, as the dialog lists them while loading.
class PrintDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.localAet = QStringLiteral("TORVELLE");
        // Short time-outs keep a print to a silent peer well inside the 30000 ms the tests wait
        // for its end.
        settings_.connectTimeout = 2;
        settings_.acseTimeout = 2;
        settings_.dimseTimeout = 2;
        settings_.fontType = QStringLiteral("DejaVu Sans");
        settings_.fontSize = 12;
    }

    // Stores the entry and then the whole list of names added so far. The last three values are
    // codes that the dialog turns into texts: 1, 2, 1 shows as 14IN x 17IN, 12 and CUBIC. Adding a
    // name again lists it a second time.
    void addPrinter(const QString& name, int port, const QString& aet, int filmSize, int bit,
                    int magnification) {
        WritePrinterEntry(store_, {name, QStringLiteral("127.0.0.1"), QString::number(port), aet,
                                   filmSize, bit, magnification});
        names_ << name;
        WritePrinterNames(store_, names_);
    }

    std::unique_ptr<PrintDialogForm> open(Viewer& main, int language = 1,
                                          const QString& comment = QStringLiteral("Left kidney")) {
        language_ = std::make_unique<LanguageDatabase>(test::BuiltLanguageDb(), language, log_);
        PrintDialogForm::Hooks hooks;
        hooks.showError = [this](QWidget*, const QString& text) { errors_ << text; };
        hooks.showWarning = [this](QWidget*, const QString& text) { warnings_ << text; };
        hooks.networkLog = [this](const QString& line) { networkLog_ << line; };
        auto dialog = std::make_unique<PrintDialogForm>(main, store_, settings_, *language_, log_,
                                                        runner_, comment, hooks);
        dialog->resize(900, 600);
        dialog->show();
        return dialog;
    }

    // Presses Print and waits for the print to end, at most limitMs.
    static bool printAndWait(PrintDialogForm& dialog, int limitMs = 30000) {
        // The spy has to listen before the click. A print that fails at once, as with an unusable
        // port, emits printFinished inside the click, and wait would then look for a second signal
        // until the limit runs out; count catches that case. The result is true for a failed print
        // too, since it tells just that the print ended.
        QSignalSpy finished(&dialog, &PrintDialogForm::printFinished);
        QTest::mouseClick(dialog.printButton(), Qt::LeftButton);
        return finished.count() > 0 || finished.wait(limitMs);
    }

    // Declared first because the store and the log take their paths from it; members are destroyed
    // in reverse order, so the folder is removed last.
    QTemporaryDir dir_;
    SettingsStore store_{dir_.filePath(QStringLiteral("Quarnel.ini"))};
    Log log_{dir_.filePath(QStringLiteral("Logs"))};
    // After the log: a print that outlives its dialog still logs, and the runner waits for it.
    JobRunner runner_;
    Settings settings_;
    std::unique_ptr<LanguageDatabase> language_;
    QStringList names_;
    QStringList errors_;
    QStringList warnings_;
    QStringList networkLog_;
};

TEST_F(PrintDialogTest, LoadingListsThePrintersAndSelectsTheLastOneUsed) {
    MainViewer main(1, 1, {Grey8(64, 48)});
    ASSERT_TRUE(main.loaded());
    addPrinter(QStringLiteral("First"), 104, QStringLiteral("P1"), 0, 0, 0);
    addPrinter(QStringLiteral("Second"), 105, QStringLiteral("P2"), 1, 1, 1);
    // A name given twice takes two positions, so the list reads First, Second, First at 0, 1 and
    // 2.
    addPrinter(QStringLiteral("First"), 104, QStringLiteral("P1"), 0, 0, 0);
    struct Case {
        const char* lastUsed;
        int selected;
        const char* lastUsedAfter;
    };
    // Second is found at 1 and First at 2, its later position. Deleted and the empty name match
    // nothing, so the dialog falls back to position 0 and stores that printer's name, First, as
    // the last one used.
    const Case cases[] = {
        {"Second", 1, "Second"},
        {"First", 2, "First"}, // the last position of that name
        {"Deleted", 0, "First"},
        {"", 0, "First"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastUsed);
        // Written anew in each round, since opening a dialog can itself change the stored name.
        WriteLastUsedPrinter(store_, QLatin1String(c.lastUsed));
        auto dialog = open(main.viewer());
        EXPECT_EQ(dialog->printerList()->count(), 3);
        EXPECT_EQ(dialog->printerList()->currentIndex(), c.selected);
        EXPECT_EQ(ReadLastUsedPrinter(store_), QLatin1String(c.lastUsedAfter));
        EXPECT_TRUE(dialog->printButton()->isEnabled());
        EXPECT_FALSE(dialog->printerList()->isEditable());
    }
}

TEST_F(PrintDialogTest, ChoosingAPrinterShowsItsEntryAndKeepsItAsTheLastOneUsed) {
    MainViewer main(1, 1, {Grey8(64, 48)});
    addPrinter(QStringLiteral("Dry"), 104, QStringLiteral("DRYVIEW"), 1, 2, 1);
    // Film size 5 and bit depth 7 are codes without a text, while magnification 2 has one, LINEAR.
    // Switching to this entry thus shows which fields change and which keep what the printer
    // before left there.
    addPrinter(QStringLiteral("Odd"), 4711, QStringLiteral("ODD"), 5, 7, 2);
    WriteLastUsedPrinter(store_, QStringLiteral("Dry"));
    auto dialog = open(main.viewer());
    EXPECT_EQ(dialog->ipField()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog->portField()->text(), QStringLiteral("104"));
    EXPECT_EQ(dialog->aetField()->text(), QStringLiteral("DRYVIEW"));
    EXPECT_EQ(dialog->filmSizeField()->text(), QStringLiteral("14IN x 17IN"));
    EXPECT_EQ(dialog->bitField()->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog->magnificationField()->text(), QStringLiteral("CUBIC"));
    EXPECT_TRUE(dialog->filmSizeField()->isReadOnly());

    // setCurrentIndex moves the selection, but Qt emits activated just for a choice by the user,
    // so the test emits it itself to run the dialog's reaction to a choice.
    dialog->printerList()->setCurrentIndex(1);
    emit dialog->printerList()->activated(1);
    EXPECT_EQ(dialog->portField()->text(), QStringLiteral("4711"));
    EXPECT_EQ(dialog->aetField()->text(), QStringLiteral("ODD"));
    // Codes without a text leave their fields as they were.
    EXPECT_EQ(dialog->filmSizeField()->text(), QStringLiteral("14IN x 17IN"));
    EXPECT_EQ(dialog->bitField()->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog->magnificationField()->text(), QStringLiteral("LINEAR"));
    EXPECT_EQ(ReadLastUsedPrinter(store_), QStringLiteral("Odd"));

    // Opened on that printer, the film size field stays empty.
    auto again = open(main.viewer());
    EXPECT_EQ(again->printerList()->currentText(), QStringLiteral("Odd"));
    EXPECT_TRUE(again->filmSizeField()->text().isEmpty());
}

TEST_F(PrintDialogTest, WithoutAPrinterPrintIsOffButThePreviewIsBuilt) {
    // Three images in a grid of four panels leave the last panel empty. Images are counted from 1
    // and panels from 0, so panelImage(3) is the panel without an image.
    MainViewer main(2, 2, {Grey8(64, 48), Grey8(48, 64), Grey8(64, 64)});
    ASSERT_TRUE(main.loaded());
    auto dialog = open(main.viewer());
    EXPECT_EQ(dialog->printerList()->count(), 0);
    EXPECT_FALSE(dialog->printButton()->isEnabled());
    EXPECT_EQ(dialog->previewViewer().count(), 3);
    EXPECT_EQ(dialog->previewViewer().rows(), 2);
    EXPECT_EQ(dialog->previewViewer().columns(), 2);
    EXPECT_TRUE(dialog->printLabelsBox()->isChecked());
    EXPECT_FALSE(dialog->imageCommentBox()->isChecked());
    EXPECT_FALSE(dialog->printViewer()->panelImage(0).isNull());
    EXPECT_TRUE(dialog->printViewer()->panelImage(3).isNull()) << "the fourth panel is empty";
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PrintDialogTest, TheDialogTakesItsTextsInEachLanguage) {
    MainViewer main(1, 1, {Grey8(64, 48)});
    struct Case {
        int language;
        const char* caption;
        const char* print;
        const char* labels;
        const char* filmSize;
        const char* magnification;
        const char* select;
    };
    const Case cases[] = {
        {0, "Druckvorschau", "Drucken", "Bildbeschriftung drucken",
         "Filmformat:", "Vergrößerung:", "Drucker wählen:"},
        {1, "Print Preview", "Print", "Print Labels",
         "Film size:", "Magnification:", "Select printer:"},
        {2, "Förhandsgranskning", "Skriv ut", "Skriv ut bildtexter",
         "Filmformat:", "Förstoring:", "Välj skrivare:"},
    };
    // The language codes are 0 for German, 1 for English and 2 for Swedish. The expected texts
    // hold umlauts as UTF-8, hence fromUtf8 and not QLatin1String, which would turn such a letter
    // into two.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        auto dialog = open(main.viewer(), c.language);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(dialog->printButton()->text(), QString::fromUtf8(c.print));
        EXPECT_EQ(dialog->printLabelsBox()->text(), QString::fromUtf8(c.labels));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("lblFilmSize"))->text(),
                  QString::fromUtf8(c.filmSize));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("lblMagnification"))->text(),
                  QString::fromUtf8(c.magnification));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("lblSelectPrinter"))->text(),
                  QString::fromUtf8(c.select));
        for (const char* name : {"lblIP", "lblPort", "lblAET", "lblBit"})
            EXPECT_FALSE(dialog->findChild<QLabel*>(QLatin1String(name))->text().isEmpty());
    }
    EXPECT_TRUE(test::ErrorLogLines(log_.errorLogPath()).isEmpty());
}

TEST_F(PrintDialogTest, PrintSendsTheFilmThePreviewShows) {
    DcmprscpPrinter printer(test::PermissivePrinter());
    ASSERT_TRUE(printer.started());
    StoredImageOptions detector = Grey16(200, 150);
    detector.windowCenter = QStringLiteral("1500");
    detector.windowWidth = QStringLiteral("1200");
    MainViewer main(1, 2, {detector, Grey8(96, 72)});
    ASSERT_TRUE(main.loaded());
    addPrinter(QStringLiteral("Film"), printer.port(), QLatin1String(DcmprscpPrinter::kAet), 1, 2,
               2);
    auto dialog = open(main.viewer());
    ClickBox(dialog->imageCommentBox());
    ASSERT_TRUE(dialog->imageCommentBox()->isChecked());

    // The plan is taken from the dialog's own viewer after the comment went on and before the
    // print, so it holds the same labels and panel size as the film. It serves below as the source
    // of the expected pixels.
    const FilmPlan shown = SnapshotPreview(dialog->previewViewer(), {});
    ASSERT_TRUE(printAndWait(*dialog));
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

    const auto films = printer.films();
    ASSERT_EQ(films.size(), 1u);
    const test::ReceivedFilm& film = films[0];
    // The format names columns before rows: a grid of 1 row and 2 columns gives 2,1. The doubled
    // backslash is a single one in the string.
    EXPECT_EQ(film.imageDisplayFormat, QStringLiteral("STANDARD\\2,1"));
    EXPECT_EQ(film.filmOrientation, QStringLiteral("PORTRAIT"));
    EXPECT_EQ(film.filmSizeId, QStringLiteral("14INX17IN"));
    EXPECT_EQ(film.magnificationType, QStringLiteral("BILINEAR"));
    ASSERT_EQ(film.images.size(), 2u);

    // The printed pixels are the preview's rendering at the image's own size: window applied,
    // labels burned in, the comment on the first image only.
    Viewer plain;
    BuildPrintPreview(main.viewer(), plain);
    // Overlay labels are scaled from the panel size to the film, so a comparison viewer needs the
    // size of the dialog's viewer; with another size the labels would land elsewhere and the
    // pixels would differ for the wrong reason.
    plain.setSize(dialog->previewViewer().size());
    SetPrintLabelsVisible(plain, false);
    const FilmPlan unlabelled = SnapshotPreview(plain, {});
    Viewer uncommented;
    BuildPrintPreview(main.viewer(), uncommented);
    uncommented.setSize(dialog->previewViewer().size());
    const FilmPlan labelsOnly = SnapshotPreview(uncommented, {});
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const FilmImage expected = ToFilmImage(RenderPrintedImage(shown.images[i], shown), false);
        EXPECT_EQ(film.images[i].columns, expected.columns);
        EXPECT_EQ(film.images[i].rows, expected.rows);
        EXPECT_EQ(film.images[i].pixels, expected.pixels);
        const FilmImage bare =
            ToFilmImage(RenderPrintedImage(unlabelled.images[i], unlabelled), false);
        EXPECT_NE(film.images[i].pixels, bare.pixels) << "labels burned in";
        const FilmImage noComment =
            ToFilmImage(RenderPrintedImage(labelsOnly.images[i], labelsOnly), false);
        // Image 0 carries the comment and must differ from the rendering without one; image 1 has
        // none and must match it byte for byte. Comparing the equality with i == 1 checks both
        // cases in one line.
        EXPECT_EQ(film.images[i].pixels == noComment.pixels, i == 1)
            << "the comment is on the first image only";
    }
    EXPECT_EQ(film.images[0].columns, 200);
    EXPECT_EQ(film.images[0].rows, 150);
    EXPECT_TRUE(networkLog_.contains(QStringLiteral("N-CREATE Basic Film Box: status 0000H")))
        << networkLog_.join('\n').toStdString();

    // The film size field keeps its text without blanks; a second print sends the same ID.
    EXPECT_EQ(dialog->filmSizeField()->text(), QStringLiteral("14INx17IN"));
    ASSERT_TRUE(printAndWait(*dialog));
    ASSERT_EQ(printer.films().size(), 2u);
    EXPECT_EQ(printer.films()[1].filmSizeId, QStringLiteral("14INX17IN"));
    EXPECT_EQ(dialog->filmSizeField()->text(), QStringLiteral("14INx17IN"));
}

TEST_F(PrintDialogTest, AnImageTurnedByAQuarterPrintsOnALandscapeFilm) {
    DcmprscpPrinter printer(test::RestrictivePrinter());
    ASSERT_TRUE(printer.started());
    MainViewer main(1, 1, {Grey8(80, 60)});
    // rotationState 1 is a quarter turn. It is set in the main viewer before the dialog opens,
    // because the dialog builds its preview as a copy of what that viewer shows. The 80 x 60
    // picture then arrives as 60 x 80.
    main.viewer().image(1)->display().rotationState = 1;
    addPrinter(QStringLiteral("Film"), printer.port(), QLatin1String(DcmprscpPrinter::kAet), 0, 0,
               0);
    auto dialog = open(main.viewer());
    ASSERT_TRUE(printAndWait(*dialog));
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    const auto films = printer.films();
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(films[0].filmOrientation, QStringLiteral("LANDSCAPE"));
    EXPECT_EQ(films[0].filmSizeId, QStringLiteral("8INX10IN"));
    EXPECT_EQ(films[0].magnificationType, QStringLiteral("NONE"));
    ASSERT_EQ(films[0].images.size(), 1u);
    EXPECT_EQ(films[0].images[0].columns, 60);
    EXPECT_EQ(films[0].images[0].rows, 80);
}

TEST_F(PrintDialogTest, AnImageLargerThanThePrinterTakesIsScaledDownToItsMaximum) {
    DcmprscpPrinter printer(test::RestrictivePrinter());
    ASSERT_TRUE(printer.started());
    MainViewer main(1, 1, {Grey16(400, 300)});
    addPrinter(QStringLiteral("Small"), printer.port(), QLatin1String(DcmprscpPrinter::kAet), 0, 0,
               0);
    // The limits go straight into the printer's section of the store, since addPrinter has no
    // parameters for them. The smaller ratio decides: 200 / 400 is 0.5 and 200 / 300 is 0.67, so
    // 400 x 300 becomes 200 x 150 and keeps its shape.
    store_.write(QStringLiteral("Printers/Small"), QStringLiteral("MaxColumns"),
                 QStringLiteral("200"));
    store_.write(QStringLiteral("Printers/Small"), QStringLiteral("MaxRows"),
                 QStringLiteral("200"));
    auto dialog = open(main.viewer());
    ASSERT_TRUE(printAndWait(*dialog));
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    const auto films = printer.films();
    ASSERT_EQ(films.size(), 1u);
    ASSERT_EQ(films[0].images.size(), 1u);
    EXPECT_EQ(films[0].images[0].columns, 200);
    EXPECT_EQ(films[0].images[0].rows, 150);
}

TEST_F(PrintDialogTest, ARefusedFilmIsShownWithTheValueAndTheStatusAndLogged) {
    DcmprscpPrinter printer(test::RestrictivePrinter());
    ASSERT_TRUE(printer.started());
    MainViewer main(1, 1, {Grey8(64, 48)});
    // Film size 2 reads Paper A3/A4 in the dialog and goes out as the film size ID A4, a value
    // this printer refuses.
    addPrinter(QStringLiteral("Paper"), printer.port(), QLatin1String(DcmprscpPrinter::kAet), 2, 0,
               1);
    auto dialog = open(main.viewer());
    EXPECT_EQ(dialog->filmSizeField()->text(), QStringLiteral("Paper A3/A4"));
    ASSERT_TRUE(printAndWait(*dialog));
    ASSERT_EQ(errors_.size(), 1);
    const QString& shown = errors_[0];
    // The number before the text is the DIMSE status in decimal: 0106H is 256 + 6, thus 262. The
    // same status stands in the text in hexadecimal.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("#262: "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("FilmSizeID \"A4\""))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("0106H"))) << shown.toStdString();
    EXPECT_EQ(dialog->filmSizeField()->text(), QStringLiteral("Paper A3/A4"));
    EXPECT_TRUE(printer.films().empty());
    EXPECT_TRUE(dialog->printButton()->isEnabled());
    const QStringList logged = test::ErrorLogLines(log_.errorLogPath());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("PrintDialogForm cmdPrint_Click")));
    EXPECT_TRUE(logged[0].contains(QStringLiteral("A4")));
}

TEST_F(PrintDialogTest, AnUnusablePortIsReportedWithoutAnAssociation) {
    MainViewer main(1, 1, {Grey8(64, 48)});
    // addPrinter takes the port as a number, so this entry is written by hand to hold a port that
    // is not one. The name list has to follow, or the dialog would not list the printer.
    WritePrinterEntry(store_, {QStringLiteral("Typo"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("10x4"), QStringLiteral("P")});
    WritePrinterNames(store_, {QStringLiteral("Typo")});
    auto dialog = open(main.viewer());
    QSignalSpy finished(dialog.get(), &PrintDialogForm::printFinished);
    QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
    // No waiting here: the unusable port ends the print at once, so the signal has already come
    // when the click returns. Its first argument is false for a failed print.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].startsWith(QStringLiteral("#-1: "))) << errors_[0].toStdString();
    EXPECT_TRUE(errors_[0].contains(QStringLiteral("10x4")));
}

TEST_F(PrintDialogTest, WhileAFilmPrintsTheDialogStaysUsableAndKeepsPainting) {
    TestPrintPeer::Behaviour silent;
    // 1.2.840.10008.5.1.1.2 is the Basic Film Box SOP Class. The peer leaves such requests
    // unanswered and replies to the others, so the print gets as far as the film box and then
    // hangs there until the DIMSE time-out ends it.
    silent.reply = [](const TestPrintPeer::Request& r) {
        TestPrintPeer::Reply reply;
        reply.silent = r.sopClass == QLatin1String("1.2.840.10008.5.1.1.2");
        return reply;
    };
    TestPrintPeer peer(silent);
    ASSERT_TRUE(peer.started());
    MainViewer main(1, 1, {Grey16(300, 200)});
    addPrinter(QStringLiteral("Silent"), peer.port(), QLatin1String(TestPrintPeer::kAet), 0, 0, 0);
    auto dialog = open(main.viewer());
    CountPaints counter;
    dialog->printViewer()->installEventFilter(&counter);

    QSignalSpy finished(dialog.get(), &PrintDialogForm::printFinished);
    // The click returns while the print is still running, which the next line relies on. The
    // button is off meanwhile, so a second click cannot start another print.
    QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->printing());
    EXPECT_FALSE(dialog->printButton()->isEnabled());

    // The operator switches the labels off while the printer keeps silent.
    int ticks = 0;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        ++ticks;
        // update queues a paint event that is delivered when the event loop runs, unlike repaint,
        // which would paint at once. So both the ticks and the paints stand still if the print
        // blocks the dialog's thread.
        dialog->printViewer()->update();
    });
    repaint.start(50);
    ClickBox(dialog->printLabelsBox());
    EXPECT_FALSE(dialog->printLabelsBox()->isChecked());
    for (const ImageLabel& label : dialog->previewViewer().image(1)->labels())
        EXPECT_FALSE(label.visible);

    ASSERT_TRUE(finished.wait(30000)) << "the print did not end within its time-outs";
    // Six ticks at 50 ms take about 300 ms, a small part of the time the print spends waiting, so
    // a slow machine still passes.
    EXPECT_GT(ticks, 5) << "the event loop ran while the film printed";
    EXPECT_GT(counter.paints, 5) << "the preview was painted while the film printed";
    EXPECT_FALSE(dialog->printing());
    EXPECT_TRUE(dialog->printButton()->isEnabled());
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains(QStringLiteral("Film box 1 (N-CREATE)")))
        << errors_[0].toStdString();
}

TEST_F(PrintDialogTest, ClosingTheDialogWhileAFilmPrintsLetsThePrintEndAndLogItsFailure) {
    TestPrintPeer::Behaviour silent;
    silent.reply = [](const TestPrintPeer::Request& r) {
        TestPrintPeer::Reply reply;
        reply.silent = r.sopClass == QLatin1String("1.2.840.10008.5.1.1.2");
        return reply;
    };
    TestPrintPeer peer(silent);
    ASSERT_TRUE(peer.started());
    // Has to be set before open, which hands the settings to the dialog.
    settings_.dimseTimeout = 1;
    MainViewer main(1, 1, {Grey8(64, 48)});
    addPrinter(QStringLiteral("Silent"), peer.port(), QLatin1String(TestPrintPeer::kAet), 0, 0, 0);
    auto dialog = open(main.viewer());
    QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->printing());
    // Destroys the dialog in the middle of the print. The job runs in runner_, a member of the
    // fixture, so it goes on and can still log its failure.
    dialog.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer is put back";

    // With the dialog gone there is no printFinished to wait for, so the error log is polled.
    // qWait keeps the event loop running between the looks, and the deadline ends the loop if
    // nothing is ever logged.
    QDeadlineTimer deadline(30000);
    while (test::ErrorLogLines(log_.errorLogPath()).isEmpty() && !deadline.hasExpired())
        QTest::qWait(50);
    const QStringList logged = test::ErrorLogLines(log_.errorLogPath());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("PrintDialogForm cmdPrint_Click")));
    EXPECT_TRUE(errors_.isEmpty()) << "no message box for a dialog that is gone";
}

} // namespace
} // namespace torvelle

namespace torvelle {
namespace {

// Pictures of the dialog in each language for a person to look at:
// TORVELLE_SCREENSHOT_DIR=/tmp/shots build/tests/print/print_tests --gtest_filter='*Screenshots*'
TEST_F(PrintDialogTest, Screenshots) {
    // Without the variable the test skips itself, so an ordinary run writes no pictures.
    const QString target = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    if (target.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR is not set";
    QDir().mkpath(target);
    StoredImageOptions detector = Grey16(460, 640);
    detector.windowCenter = QStringLiteral("2000");
    detector.windowWidth = QStringLiteral("3000");
    StoredImageOptions colour;
    colour.kind = StoredImageOptions::Kind::Colour;
    colour.width = 640;
    colour.height = 480;
    MainViewer main(1, 2, {detector, colour});
    ASSERT_TRUE(main.loaded());
    addPrinter(QStringLiteral("Dry film"), 104, QStringLiteral("DRYVIEW"), 1, 2, 1);
    for (int language : {0, 1, 2}) {
        auto dialog = open(main.viewer(), language);
        ClickBox(dialog->imageCommentBox());
        // Gives the event loop time for layout and painting after the click, so that grab catches
        // the dialog in its finished state. The files are named print_dialog_0.png to
        // print_dialog_2.png after the language codes.
        QTest::qWait(50);
        dialog->grab().save(QStringLiteral("%1/print_dialog_%2.png").arg(target).arg(language));
    }
}

} // namespace
} // namespace torvelle
