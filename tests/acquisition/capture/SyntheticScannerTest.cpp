/*
 * Renders frames of the synthetic scanner at 704 x 576 and judges them by numbers, not by stored
 * pictures. Fixed rectangles are averaged or compared pixel by pixel, so their places hold for
 * that frame size alone. The last test reads back the tissue of the frame just rendered and holds
 * it against the model function.
 */
#include "acquisition/capture/SyntheticScanner.h"

#include <gtest/gtest.h>

using namespace torvelle;

namespace {

// QRect's bottom() and right() lie inside the area, hence the <=: a 40 x 30 area gives 1200
// samples. An empty area yields 0 instead of a division by zero.
double MeanGrey(const QImage& image, const QRect& area) {
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n)
            sum += qGray(image.pixel(x, y));
    return n ? sum / n : 0;
}

// Differences are taken per pixel before averaging, so speckle that merely moves counts even where
// the mean grey stays the same. Both images must cover the area.
double MeanDifference(const QImage& a, const QImage& b, const QRect& area) {
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return n ? sum / n : 0;
}

} // namespace

TEST(SyntheticScanner, DrawsASectorOfTissueOnBlackWithFluidDarkerThanTissue) {
    SyntheticScanner scanner(QSize(704, 576));
    const QImage frame = scanner.render(0, QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0)));
    ASSERT_EQ(frame.size(), QSize(704, 576));
    // Below the apex lies tissue; beside the sector's lower part all is black.
    const double tissue = MeanGrey(frame, QRect(330, 300, 40, 30));
    EXPECT_GT(tissue, 30);
    EXPECT_LT(MeanGrey(frame, QRect(100, 530, 30, 30)), 2);
    EXPECT_LT(MeanGrey(frame, QRect(570, 530, 30, 30)), 2);
    // The bladder, left of the centre line, is nearly black inside.
    EXPECT_LT(MeanGrey(frame, QRect(300, 250, 16, 16)), tissue / 3);
}

TEST(SyntheticScanner, SpeckleMovesFromFrameToFrameWhileTheBackgroundStays) {
    SyntheticScanner scanner(QSize(704, 576));
    const QDateTime now(QDate(2026, 12, 18), QTime(10, 0, 0));
    const QImage first = scanner.render(0, now);
    const QImage second = scanner.render(0.04, now);
    EXPECT_GT(MeanDifference(first, second, QRect(330, 300, 40, 30)), 3);
    EXPECT_EQ(MeanDifference(first, second, QRect(100, 530, 30, 30)), 0);
}

TEST(SyntheticScanner, TheClockRuns) {
    SyntheticScanner scanner(QSize(704, 576));
    const QImage at10 = scanner.render(0, QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0)));
    // The animation time is 0 in both frames and only the time of day differs, by 7 seconds.
    const QImage later = scanner.render(0, QDateTime(QDate(2026, 12, 18), QTime(10, 0, 7)));
    const QRect clock(600, 20, 100, 25);
    EXPECT_GT(MeanGrey(at10, clock), 5);
    EXPECT_GT(MeanDifference(at10, later, clock), 1);
}

TEST(SyntheticScanner, TheTissueTakenFromTheTablesIsTheTissueModel) {
    SyntheticScanner scanner(QSize(704, 576));
    // Times across the breathing and the heart beat; samples across the skin, the fascia, the
    // bladder wall, the vessel and the diaphragm.
    for (const double t : {0.0, 0.31, 1.05, 2.2, 3.9}) {
        // tissueOfLastFrame() answers for this frame, so the render has to come before the loops.
        scanner.render(t, QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0)));
        double worst = 0;
        for (int sample = 0; sample < 320; sample += 3) {
            for (int beam = 0; beam < 128; beam += 2) {
                const double model =
                    SyntheticScanner::TissueModel(sample / 319.0, 2.0 * beam / 127 - 1.0, t);
                // The error is relative, but with a floor of 0.1 under the divisor: a model value
                // of 0.02 missed by 0.004 counts as 0.04, not as 0.2.
                worst = std::max(worst, std::abs(scanner.tissueOfLastFrame(sample, beam) - model) /
                                            std::max(model, 0.1));
            }
        }
        EXPECT_LT(worst, 0.05) << "at " << t << " s";
    }
    if (const QByteArray dir = qgetenv("TORVELLE_SCREENSHOT_DIR"); !dir.isEmpty())
        scanner.render(4, QDateTime::currentDateTime())
            .save(QString::fromLocal8Bit(dir) + "/synthetic-scanner.png");
}
