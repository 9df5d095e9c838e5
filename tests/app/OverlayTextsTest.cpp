// The overlay of a displayed image in the interface language, and where it lies in a panel.
#include "acquisition/ui/CaptureTexts.h"
#include "acquisition/ui/Picture2.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "database/DateText.h"
#include "dicomnet/DicomFiles.h"
#include "support/LanguageDbFixture.h"
#include "support/StoredImages.h"
#include "viewer/OverlayLabels.h"
#include "viewer/ViewGeometry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

TEST(OverlayTexts, StudyDateAndTimeAreWrittenAsTheInterfaceLanguageWritesThem) {
    struct Case {
        int language;
        const char* date;
        const char* time;
        const char* shownDate;
        const char* shownTime;
    };
    const Case cases[] = {
        {0, "20261218", "115814", "18.12.2026", "11:58:14"},
        {1, "20261218", "115814.123456", "18/12/2026", "11:58:14"},
        {2, "20261218", "1158", "2026-12-18", "11:58:00"},
        {0, "20190403", "07", "03.04.2019", "07:00:00"},
        // Not a DICOM date or time: shown as it stands, never as an invented one.
        {0, "2026-12-18", "11:58", "2026-12-18", "11:58"},
        {2, "20261332", "256199", "20261332", "256199"},
        {1, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const QLocale locale = InterfaceLocale(c.language);
        EXPECT_EQ(DateText(c.date, locale), c.shownDate) << c.language << " " << c.date;
        EXPECT_EQ(TimeText(c.time, locale), c.shownTime) << c.language << " " << c.time;
    }
}

TEST(OverlayTexts, TheOverlayOfAnImageSpeaksTheInterfaceLanguage) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    LanguageDatabase german(BuiltLanguageDb(), 0, log);
    OverlayTexts texts;
    texts.locale = InterfaceLocale(0);
    LoadTitleTexts(german, {{"Overlay.ImageNumber", &texts.imageNumber},
                            {"Overlay.Original", &texts.original}});
    struct Case {
        const char* mark;
        const char* shownMark;
    };
    for (const Case& c : {Case{"Original", "ORIGINAL"}, Case{"Derived", "DERIVED"}, Case{"", ""}}) {
        StoredImageOptions options;
        options.original = c.mark;
        options.instanceNumber = "12";
        DicomError error;
        const auto image = ReadDicomFile(WriteStoredImage(dir.path(), options), error);
        ASSERT_TRUE(image) << error.description.toStdString();
        const ImageLabelList labels = CreateOverlayLabels(*image, 64, 48, 400, 40, 1.0, 800, texts);
        ASSERT_EQ(labels.size(), 16u);
        EXPECT_EQ(labels[2].text, "24.12.2007");   // date of birth
        EXPECT_EQ(labels[5].text, "18.12.2026");   // study date
        EXPECT_EQ(labels[6].text, "10:15:00");     // study time
        EXPECT_EQ(labels[10].text, c.shownMark);   // the acquired-image mark
        EXPECT_EQ(labels[14].text, "Bild Nr. 12"); // the image number
    }
}

// Four panels of a 1280 x 1024 screen are about 400 x 455 pixels: the fitted picture of a
// 704 x 576 scanner leaves a band above and below it, and the texts keep to those bands
// instead of covering the scanner's own texts in the picture's corners.
TEST(OverlayTexts, InASmallPanelTheTextsKeepToTheBandsTheFittedPictureLeavesFree) {
    for (const QSize panel : {QSize(400, 455), QSize(360, 420), QSize(420, 500)}) {
        const FitValues fit = ComputeFit({704, 576}, 0, panel);
        const int band = (panel.height() - qRound(576 * fit.zoom)) / 2;
        ImageLabelList labels(16);
        PlaceLowerLabels(labels, panel.height());
        const OverlayMetrics m = OverlayMetricsFor(panel.height());
        EXPECT_LT(m.fontSize, 10) << panel.height();
        for (int slot = 1; slot <= 16; ++slot) {
            const ImageLabel& l = labels[std::size_t(slot - 1)];
            EXPECT_EQ(l.fontSize, m.fontSize);
            const int bottom = l.top + m.lineHeight;
            if (slot <= 8)
                EXPECT_LE(bottom, band) << panel.height() << " slot " << slot;
            else
                EXPECT_GE(l.top, panel.height() - band) << panel.height() << " slot " << slot;
            EXPECT_LE(bottom, panel.height()) << slot;
        }
    }
    // A panel of full size keeps the overlay as it always was.
    ImageLabelList labels(16);
    PlaceLowerLabels(labels, 900);
    EXPECT_EQ(labels[0].fontSize, 10);
    EXPECT_EQ(labels[3].top, 45);
    EXPECT_EQ(labels[8].top, 900 - 90);
    EXPECT_EQ(labels[15].top, 900 - 45);
}

TEST(OverlayTexts, TheVideoWindowSaysInTheInterfaceLanguageThatThereIsNoVideo) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    for (const auto& [language, text] :
         {std::pair{0, "Kein Videobild"}, {1, "No video"}, {2, "Ingen videobild"}}) {
        LanguageDatabase db(BuiltLanguageDb(), language, log);
        Picture2 picture;
        picture.setNoVideoText(LoadCaptureTexts(db).noVideo);
        EXPECT_EQ(picture.shownMessage(), QString::fromUtf8(text));
        picture.setFrame(QImage(64, 48, QImage::Format_RGB32));
        EXPECT_TRUE(picture.shownMessage().isEmpty());
    }
}
