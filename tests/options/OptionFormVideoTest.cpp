// The video controls of the options dialog on the live synthetic scanner: they change the
// running preview at once, whatever OK or Cancel do later.
#include "OptionFormFixture.h"
#include "Wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace torvelle::test {
namespace {

// Tests the dialog against a running capture_, looking at the frames themselves as well as at the
// values the capture reports. A changed setting shows only in later frames, so the tests first
// wait for new frames or for a frame of the wanted size.
class OptionFormVideoTest : public OptionFormFixture {
protected:
    // The target counts from the frames already received: with 10 received and a count of 3 it
    // waits for the 13th.
    bool waitForFrames(qint64 count) {
        const qint64 target = capture_->framesReceived() + count;
        return WaitFor([&] { return capture_->framesReceived() >= target; });
    }
    // The mean grey of the middle of the newest frame, where the scanner draws its sector.
    double brightness() {
        // One frame is fetched and kept, so all samples come from the same picture even while the
        // preview runs on.
        const QImage frame = capture_->currentFrame();
        double sum = 0;
        int n = 0;
        // Every fourth pixel of the middle third is enough for a mean: a 704x576 frame gives 59
        // columns by 48 rows, 2832 samples.
        for (int y = frame.height() / 3; y < 2 * frame.height() / 3; y += 4)
            for (int x = frame.width() / 3; x < 2 * frame.width() / 3; x += 4, ++n)
                sum += qGray(frame.pixel(x, y));
        // With no frame yet the size is zero, the loops never run, and this avoids a division by
        // zero.
        return n ? sum / n : 0;
    }
};

TEST_F(OptionFormVideoTest, TheBrightnessSliderChangesTheLivePictureAtOnce) {
    capture_->startPreview();
    ASSERT_TRUE(waitForFrames(3));
    auto form = open();
    // The first opening applies its own video size, so the reference brightness is taken from
    // frames that arrive after it.
    ASSERT_TRUE(waitForFrames(3));
    const double normal = brightness();

    // Up is brighter: the slider's top is its lowest value, which the picture gets negated.
    QSlider* slider = child<QSlider>(*form, "tbrBrightness");
    // The action moves the slider to its end as a user would, without the test having to know the
    // range.
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    // Several frames are let through because the next ones may still have been made with the old
    // value.
    ASSERT_TRUE(waitForFrames(4));
    EXPECT_GT(brightness(), normal + 40);
    EXPECT_EQ(capture_->pictureAdjustments().brightness, 128);

    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(waitForFrames(4));
    EXPECT_LT(brightness(), normal - 40);

    // The other three act the same way; the picture keeps what was set when Cancel is pressed.
    child<QSlider>(*form, "tbrContrast")->setValue(64);
    child<QSlider>(*form, "tbrSaturation")->setValue(-10);
    child<QSlider>(*form, "tbrHue")->setValue(45);
    // Every slider value arrives negated: contrast 64 becomes -64, saturation -10 becomes 10 and
    // hue 45 becomes -45. Brightness is still -128 from the move to the maximum.
    EXPECT_EQ(capture_->pictureAdjustments(), (PictureAdjustments{-128, -64, 10, -45}));
    child<QPushButton>(*form, "cmdCancel")->click();
    EXPECT_EQ(capture_->pictureAdjustments().brightness, -128);
    EXPECT_EQ(settings_.bright, 0) << "only OK stores the sliders";
}

TEST_F(OptionFormVideoTest, TheFirstOpeningAppliesItsVideoSizeAndAChosenSizeActsAtOnce) {
    // This differs from the dialog's 704x576, so the change seen below can come only from the
    // opening.
    capture_->setVideoSize(640, 480);
    capture_->startPreview();
    ASSERT_TRUE(waitForFrames(2));
    auto form = open();
    EXPECT_EQ(capture_->videoSize(), QSize(704, 576));
    // The capture reports the new size at once, but frames of that size follow later and have to
    // be waited for.
    ASSERT_TRUE(WaitFor([&] { return capture_->currentFrame().size() == QSize(704, 576); }));
    QComboBox* sizes = child<QComboBox>(*form, "cboSize");
    EXPECT_EQ(sizes->currentText(), "704x576");

    sizes->setCurrentIndex(sizes->findText("352x288"));
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
    // it itself.
    emit sizes->activated(sizes->currentIndex());
    EXPECT_TRUE(WaitFor([&] { return capture_->currentFrame().size() == QSize(352, 288); }));

    // A later opening loads nothing again.
    form->hide();
    // The size is changed behind the hidden form. If showing it again applied the list's choice,
    // the capture would go back to 352x288.
    capture_->setVideoSize(640, 480);
    form->show();
    EXPECT_EQ(capture_->videoSize(), QSize(640, 480));
    EXPECT_EQ(sizes->currentText(), "352x288");
}

TEST_F(OptionFormVideoTest, TheChosenCompressorRecordsTheNextMovieAndOnlyOkStoresIt) {
    {
        // This form lives in its own block, so it is destroyed before the second one is opened.
        auto form = open();
        QComboBox* compressors = child<QComboBox>(*form, "cboVideoCompressors");
        ASSERT_EQ(compressors->count(), 2);
        EXPECT_EQ(compressors->currentIndex(),
                  0); // MPEG-2 until the archive is known to take H.264
        compressors->setCurrentIndex(1);
        emit compressors->activated(1);
        EXPECT_EQ(capture_->videoCompressor(), 1);
        child<QPushButton>(*form, "cmdCancel")->click();
        EXPECT_EQ(settings_.videoCompressor, 0);
    }
    auto form = open();
    QComboBox* compressors = child<QComboBox>(*form, "cboVideoCompressors");
    // The setting is still 0 after Cancel, so the second form must have taken its selection from
    // the capture, which kept 1.
    EXPECT_EQ(compressors->currentText(), "H.264 High Profile at Level 4.1");
    child<QPushButton>(*form, "cmdOK")->click();
    EXPECT_EQ(settings_.videoCompressor, 1);
    // The value must survive the restart as well, so OK has to do more than change the settings in
    // memory.
    restart();
    EXPECT_EQ(settings_.videoCompressor, 1);
}

TEST_F(OptionFormVideoTest, TheListsAreTheComponentsAndTheWindowOptionsShowWhatIsInEffect) {
    auto form = open();
    QComboBox* inputs = child<QComboBox>(*form, "cboVideoInputs");
    EXPECT_EQ(inputs->count(), capture_->videoInputs().size());
    EXPECT_EQ(inputs->currentIndex(), capture_->videoInput());
    EXPECT_EQ(child<QComboBox>(*form, "cboVideoSubtypes")->currentText(), "BGRx");
    EXPECT_EQ(child<QComboBox>(*form, "cboVideoCompressors")->currentText(),
              capture_->videoCompressors().value(0));

    QCheckBox* embedded = child<QCheckBox>(*form, "chk1stEmbedded");
    QCheckBox* autoSize = child<QCheckBox>(*form, "chk1stAutoSize");
    EXPECT_TRUE(embedded->isChecked());
    embedded->click();
    EXPECT_FALSE(capture_->windowOptions().embedded);

    child<QCheckBox>(*form, "chk1stStayOnTop")->click();
    child<QCheckBox>(*form, "chk1stMouseMovesWindow")->click();
    child<QRadioButton>(*form, "rdg1Stretch")->click();
    EXPECT_TRUE(capture_->windowOptions().stayOnTop);
    EXPECT_TRUE(capture_->windowOptions().mouseMovesWindow);
    EXPECT_EQ(capture_->windowOptions().aspect, VideoWindowOptions::Aspect::Stretch);

    // A placement button also sets automatic sizing, on for the first and off for the second, and
    // the check box has to follow without being clicked.
    child<QPushButton>(*form, "btnEG1stNewLocation")->click();
    EXPECT_EQ(capture_->windowOptions().placement, QRect(10, 10, 320, 240));
    EXPECT_TRUE(capture_->windowOptions().autoSize);
    EXPECT_TRUE(autoSize->isChecked());
    child<QPushButton>(*form, "btnEG1stNewLocation2")->click();
    EXPECT_EQ(capture_->windowOptions().placement, QRect(20, 20, 480, 200));
    EXPECT_FALSE(capture_->windowOptions().autoSize);
    EXPECT_FALSE(autoSize->isChecked());
    EXPECT_FALSE(embedded->isChecked());

    // Full screen left elsewhere (Escape in the full-screen window) clears the box.
    QCheckBox* fullScreen = child<QCheckBox>(*form, "chk1stFullScreen");
    fullScreen->click();
    EXPECT_TRUE(capture_->fullScreen());
    // The capture is changed directly here, so the box can clear only if the form listens to the
    // capture.
    capture_->setFullScreen(false);
    EXPECT_FALSE(fullScreen->isChecked());
}

} // namespace
} // namespace torvelle::test
