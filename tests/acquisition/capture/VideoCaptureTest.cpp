/*
 * Drives the video capture from preview through grab and recording to its failures, and checks the
 * files it leaves by decoding them again. Most of the tests wait for frames to arrive, act, and
 * then compare signals, log entries and probed movies with what is expected. Sources are the
 * synthetic scanner or a fake device that is plugged in and pulled out. The recorder is also
 * tested by itself, for the sizes it chooses and the colours it keeps.
 */
#include "FakeCaptureDevice.h"
#include "ProbeMovie.h"
#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/capture/MpegRecorder.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/MovieDecoder.h"
#include "support/Peers.h"
#include "support/QtPrint.h"
#include "support/Wait.h"

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace torvelle;
using torvelle::test::MovieInfo;
using torvelle::test::ProbeMovie;
using torvelle::test::WaitFor;

namespace {

// The log lives inside the temporary folder, so dir is declared first: it is created before the
// log and removed after it.
class VideoCaptureTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Log log{dir.filePath(QStringLiteral("Logs"))};

    // The file is read anew on each call, so text fetched earlier does not show later entries. A
    // log that cannot be opened reads as empty and makes a contains() check fail.
    QString debugLog() const {
        QFile f(log.debugLogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString errorLog() const {
        QFile f(log.errorLogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The count is relative to the frames already received: with 12 received and a count of 3 it
    // waits for the 15th. That is how the tests make sure a picture is newer than the step before.
    static bool WaitForFrames(GstVideoCapture& capture, qint64 count) {
        const qint64 target = capture.framesReceived() + count;
        return WaitFor([&] { return capture.framesReceived() >= target; });
    }
    // Records about a second and a half of the synthetic scanner.
    QString RecordMovie(GstVideoCapture& capture, const QString& name) {
        const QString file = dir.filePath(name);
        // The file has to be set before the start, which takes no name of its own.
        capture.setRecordingOptions({}, file);
        EXPECT_TRUE(capture.startRecording());
        // 38 frames at 25 a second are 1.52 s. EXPECT is used here because GoogleTest's ASSERT
        // cannot leave a function that returns a value.
        EXPECT_TRUE(WaitForFrames(capture, 38));
        capture.stopRecording();
        return file;
    }
};

} // namespace

TEST_F(VideoCaptureTest, ThePreviewDeliversLiveFramesScaledForTheDisplayAndLogsItsStart) {
    GstVideoCapture capture(log, false);
    // Connected before the preview starts, so that the start itself reaches the debug log the test
    // reads below.
    LogCaptureEvents(capture, log);
    QSignalSpy started(&capture, &VideoCapture::previewStarted);
    QSignalSpy frames(&capture, &VideoCapture::frameReady);
    capture.useNearestVideoSize(700, 700, true);
    capture.setDisplaySize(QSize(800, 600));
    capture.startPreview();
    ASSERT_TRUE(WaitFor([&] { return frames.count() >= 10; }));
    EXPECT_EQ(started.count(), 1);
    // The window gets the frames at the size it shows them at; grabs keep the video size.
    EXPECT_EQ(frames.last().at(0).value<QImage>().size(), QSize(733, 600));
    EXPECT_EQ(capture.currentFrame().size(), QSize(704, 576));
    // With 704 x 576 frames, Box fits the whole picture into the window: 1080 * 704 / 576 = 1320
    // wide. Pan covers the window instead, so at 400 high the width is 488.9, cut to 488, and
    // wider than the 400 there are. Stretch takes the window's size as it is.
    struct Case {
        QSize display;
        VideoWindowOptions::Aspect aspect;
        QSize shown;
    } cases[] = {
        {{1920, 1080}, VideoWindowOptions::Aspect::Box, {1320, 1080}},
        {{400, 400}, VideoWindowOptions::Aspect::Pan, {488, 400}},
        {{640, 200}, VideoWindowOptions::Aspect::Stretch, {640, 200}},
    };
    // The preview keeps running through these changes, and frames of the former size may still
    // arrive, so each case waits until the latest frame has the new one.
    for (const Case& c : cases) {
        VideoWindowOptions options;
        options.aspect = c.aspect;
        capture.setWindowOptions(options);
        capture.setDisplaySize(c.display);
        EXPECT_TRUE(WaitFor([&] { return frames.last().at(0).value<QImage>().size() == c.shown; }))
            << c.display.width() << "x" << c.display.height();
    }
    EXPECT_EQ(capture.currentFrame().size(), QSize(704, 576));
    EXPECT_EQ(started.count(), 1); // the size of the window changes nothing else
    EXPECT_EQ(capture.videoSources(), QStringList{GstVideoCapture::SyntheticSourceName()});
    EXPECT_DOUBLE_EQ(capture.currentFrameRate(), 25.0);
    const QString entries = debugLog();
    EXPECT_TRUE(entries.contains("OnPreviewStarted\tvideo size: 704 x576"))
        << entries.toStdString();
    EXPECT_TRUE(entries.contains("OnPreviewStarted\tdisplay size: 800 x600"));
    EXPECT_TRUE(entries.contains("OnPreviewStarted\tcurrent frame rate: 25.00 fps."));
    // Starting again with nothing changed keeps the running preview.
    capture.startPreview();
    EXPECT_EQ(started.count(), 1);
    capture.stopPreview();
    EXPECT_FALSE(capture.previewRunning());
    EXPECT_TRUE(debugLog().contains("OnInactive\t-(done.)"));
}

TEST_F(VideoCaptureTest, AGrabWritesTheCurrentFrameAsAJpegBesideOneNotYetTaken) {
    GstVideoCapture capture(log, false);
    const QString target = dir.filePath(QStringLiteral("quarnel.jpg"));
    // An empty path is the answer to a grab that wrote nothing; a successful one returns the path
    // really written, which can differ from the one asked for.
    EXPECT_TRUE(capture.captureFrameToFile(VideoCapture::kFormatJpeg, target).isEmpty());
    EXPECT_FALSE(QFile::exists(target)); // no preview, no frame
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 3));
    ASSERT_EQ(capture.captureFrameToFile(VideoCapture::kFormatJpeg, target), target);
    QImageReader reader(target);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(704, 576));
    // Whole contents are compared, since an overwritten grab would still be a valid JPEG of the
    // same size.
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray first = read(target);
    // The first grab still waits for the import: the next lands beside it, never over it.
    for (int n = 1; n <= 2; ++n) {
        // The speckle moves between frames, so a grab two frames later has other bytes than the
        // first one.
        ASSERT_TRUE(WaitForFrames(capture, 2));
        const QString beside = dir.filePath(QStringLiteral("quarnel_%1.jpg").arg(n));
        ASSERT_EQ(capture.captureFrameToFile(VideoCapture::kFormatJpeg, target), beside);
        EXPECT_NE(read(beside), first);
    }
    EXPECT_EQ(read(target), first);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // A format other than JPEG is refused in the same way, with an empty path.
    EXPECT_TRUE(capture.captureFrameToFile(1, target).isEmpty());
    // Missing folders are not created for a grab: the write fails and returns an empty path.
    EXPECT_TRUE(capture
                    .captureFrameToFile(VideoCapture::kFormatJpeg,
                                        dir.filePath(QStringLiteral("no/such/dir/x.jpg")))
                    .isEmpty());
    EXPECT_TRUE(errorLog().contains("Capture CaptureFrame"));
}

TEST_F(VideoCaptureTest, ARecordingIsAnMpeg2MainProfileMainLevelProgramStream) {
    GstVideoCapture capture(log, false);
    LogCaptureEvents(capture, log);
    // The spy must exist before the recording stops, as it only counts signals sent after its
    // creation.
    QSignalSpy completed(&capture, &VideoCapture::recordingCompleted);
    capture.useNearestVideoSize(700, 700, true);
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 2));
    const QString file = RecordMovie(capture, QStringLiteral("Miller^Rex0.mpg"));
    // There is no wait here: stopRecording() has to finish the file and send the signal before it
    // returns, or the probe below would read an unfinished movie.
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).toString(), file);
    EXPECT_TRUE(completed.at(0).at(1).toBool());
    EXPECT_FALSE(capture.recording());
    EXPECT_TRUE(capture.previewRunning());

    const std::optional<MovieInfo> info = ProbeMovie(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->container, "mpeg");
    EXPECT_EQ(info->codec, "mpeg2video");
    EXPECT_EQ(info->profile, 4); // Main
    EXPECT_EQ(info->level, 8);   // Main Level
    EXPECT_EQ(info->size, QSize(704, 576));
    EXPECT_DOUBLE_EQ(info->frameRate, 25.0);
    // The stream must hold at least the 38 frames that RecordMovie() waited for; more may have
    // come before the stop.
    EXPECT_GE(info->frames, 38);
    // PAL's pixels are 12:11 as wide as high, as the stream says: the movie is shaped as its
    // grabs are.
    DicomError error;
    const std::optional<MovieFacts> facts = ProbeMovieFile(file, error);
    ASSERT_TRUE(facts) << error.description.toStdString();
    // The ratio is compared by cross-multiplying, so 12:11 and 24:22 both pass without rounding.
    EXPECT_EQ(facts->pixelAspectWidth * 11, facts->pixelAspectHeight * 12);
    // A ratio of 0:0 would satisfy the equation above, so it is ruled out here.
    EXPECT_GT(facts->pixelAspectWidth, 0);
    // Far above the encoder's default of 200 kbit/s: about 8 Mbit/s.
    const double seconds = info->frames / 25.0;
    // Size in bits over playing time: for 38 frames, or 1.52 s, the file must exceed 760,000
    // bytes.
    EXPECT_GT(QFileInfo(file).size() * 8 / seconds, 4'000'000);

    const QString entries = debugLog();
    EXPECT_TRUE(entries.contains("OnRecordingStarted\t-recording to " + file + ":"));
    EXPECT_TRUE(entries.contains("OnRecordingStarted\t704 x576"));
    EXPECT_TRUE(entries.contains("OnRecordingStarted\t-current frame rate: 25.0 fps."));
    EXPECT_TRUE(entries.contains("OnRecordingCompleted\t" + file + " successfully created."));
}

TEST_F(VideoCaptureTest, AFullDiskDuringRecordingIsReportedAndEndsTheRecordingNotThePreview) {
    struct Case {
        QString file;
        rlim_t fileSizeLimit; // 0: none
    } cases[] = {
        // /dev/full accepts the file but fails every write with "no space left on device".
        {QStringLiteral("/dev/full"), 0},
        // A file that may not grow beyond 300 kB fails like a disk that fills up meanwhile.
        {dir.filePath(QStringLiteral("limited.mpg")), 300 * 1024},
    };
    for (const Case& c : cases) {
        GstVideoCapture capture(log, false);
        LogCaptureEvents(capture, log);
        QSignalSpy full(&capture, &VideoCapture::diskFull);
        QSignalSpy completed(&capture, &VideoCapture::recordingCompleted);
        capture.startPreview();
        // The preview runs before the limit is set, so the failure falls on the recording alone.
        ASSERT_TRUE(WaitForFrames(capture, 2));
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        // Writing beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored,
        // it lets the write fail with an error that the recorder can report.
        auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; the hard limit stays, so the former value can be put
        // back. At about 8 Mbit/s the 300 kB are full after some 0.3 s.
        if (c.fileSizeLimit) {
            rlimit limited = before;
            limited.rlim_cur = c.fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        capture.setRecordingOptions({}, c.file);
        const bool started = capture.startRecording();
        // The results are kept and asserted only after the limit and the handler are restored.
        // Both belong to the whole process, and an ASSERT that returned here would leave them to
        // the tests that follow.
        const bool reported = WaitFor([&] { return full.count() == 1 && completed.count() == 1; });
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(started) << c.file.toStdString();
        ASSERT_TRUE(reported) << c.file.toStdString();
        EXPECT_FALSE(completed.at(0).at(1).toBool());
        EXPECT_FALSE(capture.recording());
        EXPECT_TRUE(capture.previewRunning());
        capture.stopRecording(); // Stop Rec. after the failure is harmless
        EXPECT_EQ(completed.count(), 1);
        EXPECT_EQ(full.count(), 1);
        EXPECT_TRUE(debugLog().contains("OnDiskFull\tDISK FULL!"));
        // The entry names the file, so each case has to find its own although both write to one
        // log.
        EXPECT_TRUE(debugLog().contains("OnRecordingCompleted\t" + c.file + " recording failed."));
    }
}

TEST_F(VideoCaptureTest, PictureAdjustmentsChangeTheLivePicture) {
    GstVideoCapture capture(log, false);
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 3));
    // Samples every fourth pixel of a 200 x 200 square, which makes 50 x 50 values. The average
    // evens out the speckle, which differs from frame to frame.
    auto mean = [](const QImage& image) {
        double sum = 0;
        for (int y = 200; y < 400; y += 4)
            for (int x = 250; x < 450; x += 4)
                sum += qGray(image.pixel(x, y));
        return sum / (50 * 50);
    };
    const double normal = mean(capture.currentFrame());
    capture.setPictureAdjustments({-128, 0, 0, 0}); // a stored brightness of 128, negated
    // Frames made before the change may still be on their way, so four new ones are awaited before
    // measuring.
    ASSERT_TRUE(WaitForFrames(capture, 4));
    EXPECT_LT(mean(capture.currentFrame()), normal - 40);
    // The value is read back from the settings: 500 is held as 128, the upper end of the range.
    capture.setPictureAdjustments({500, 0, 0, 0}); // clamped, not an error
    EXPECT_EQ(capture.pictureAdjustments().brightness, 128);
}

TEST_F(VideoCaptureTest, ADeviceThatDisappearsShowsDeviceLostAndTheProgramGoesOn) {
    test::RegisterFakeCaptureDevices();
    GstVideoCapture capture(log, true);
    LogCaptureEvents(capture, log);
    QSignalSpy lost(&capture, &VideoCapture::deviceLost);
    // The handle returned here is what pulls this same device out again later.
    void* camera = test::PlugFakeCaptureDevice(QStringLiteral("Fake Camera"));
    ASSERT_TRUE(WaitFor([&] { return capture.videoSources().contains("Fake Camera"); }));
    // The plugged camera takes index 0, ahead of the synthetic scanner; after the removal the same
    // index means the scanner.
    capture.setVideoSource(0);
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 3));
    EXPECT_EQ(capture.activeDeviceName(), "Fake Camera");
    EXPECT_EQ(capture.currentFrame().size(), QSize(704, 576));

    const QString movie = dir.filePath(QStringLiteral("cut.mpg"));
    QSignalSpy completed(&capture, &VideoCapture::recordingCompleted);
    capture.setRecordingOptions({}, movie);
    ASSERT_TRUE(capture.startRecording());
    ASSERT_TRUE(WaitForFrames(capture, 5));
    test::PullFakeCaptureDevice(camera);
    ASSERT_TRUE(WaitFor([&] { return lost.count() == 1; }));
    EXPECT_FALSE(capture.previewRunning());
    // Not waited for: once the loss has been reported, the recording must already have ended, with
    // false as its result.
    ASSERT_EQ(completed.count(), 1);
    EXPECT_FALSE(completed.at(0).at(1).toBool());
    EXPECT_TRUE(ProbeMovie(movie)); // what was recorded before stays playable
    const QString entries = debugLog();
    EXPECT_TRUE(entries.contains("OnDeviceArrivalOrRemoval\tvideo device  arrival:"));
    EXPECT_TRUE(entries.contains("OnDeviceArrivalOrRemoval\tvideo device  removal:"));
    EXPECT_TRUE(entries.contains("OnDeviceArrivalOrRemoval\tFake Camera"));
    EXPECT_TRUE(entries.contains("OnDeviceLost\tDEVICE LOST!"));

    // The next preview set-up takes what is there now: the synthetic scanner.
    capture.setVideoSource(0);
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 3));
    // The synthetic scanner has no device name, which tells it from the camera used before.
    EXPECT_EQ(capture.activeDeviceName(), QString());
}

TEST_F(VideoCaptureTest, ACameraThatSendsJpegPicturesIsDecodedForThePreview) {
    test::RegisterFakeCaptureDevices();
    GstVideoCapture capture(log, true);
    void* camera = test::PlugFakeCaptureDevice(QStringLiteral("Jpeg Camera"), true);
    ASSERT_TRUE(WaitFor([&] { return capture.videoSources().contains("Jpeg Camera"); }));
    // Looked up by name, since other sources are listed as well. The wait above makes sure the
    // name is there, as indexOf() would give -1 otherwise.
    capture.setVideoSource(capture.videoSources().indexOf("Jpeg Camera"));
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 3));
    EXPECT_EQ(capture.activeDeviceName(), "Jpeg Camera");
    EXPECT_EQ(capture.currentFrame().size(), QSize(704, 576));
    // The device is pulled before the test ends, so that it does not stay behind for later ones.
    test::PullFakeCaptureDevice(camera);
    ASSERT_TRUE(WaitFor([&] { return !capture.previewRunning(); }));
}

TEST_F(VideoCaptureTest, AFileThatIsNoMovieIsRefusedWithoutHarm) {
    GstVideoCapture capture(log, false);
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 2));
    const QString good = RecordMovie(capture, QStringLiteral("good.mpg"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray movie = goodFile.readAll();
    // A program stream needs no index at its end, so the first third of a good movie still opens,
    // while empty, uniform or foreign content does not.
    struct Case {
        const char* name;
        QByteArray content;
        bool opens;
    } cases[] = {
        {"empty.mpg", QByteArray(), false},
        {"noise.mpg", QByteArray(50000, '\x5a'), false},
        {"picture.mpg", QByteArray("\xff\xd8\xff\xe0 not really a jpeg"), false},
        {"truncated.mpg", movie.left(movie.size() / 3), true},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        // Closing flushes the content to disk before the probe opens the same path.
        f.close();
        // A movie that opens decodes to its end (a truncated one to where it stops).
        EXPECT_EQ(ProbeMovie(path).has_value(), c.opens) << c.name;
    }
    EXPECT_FALSE(ProbeMovie(dir.filePath(QStringLiteral("missing.mpg"))));
}

TEST(MpegRecorder, FramesLargerThanTheirLevelAreRecordedWithinIt) {
    // Frames too large are scaled in proportion and both sides made even, as 4:2:0 colour needs:
    // 1280 x 720 at 720 wide is 405 high, so 404. An empty frame gives a default QSize, which is
    // -1 x -1 and not 0 x 0.
    struct Case {
        QSize frame;
        MovieCodec codec;
        int fps;
        QSize recorded;
    } cases[] = {
        {{704, 576}, MovieCodec::Mpeg2, 25, {704, 576}},
        {{720, 576}, MovieCodec::Mpeg2, 25, {720, 576}},
        {{1280, 720}, MovieCodec::Mpeg2, 25, {720, 404}},
        {{1920, 1080}, MovieCodec::Mpeg2, 25, {720, 404}},
        {{641, 481}, MovieCodec::Mpeg2, 25, {640, 480}},
        {{0, 0}, MovieCodec::Mpeg2, 25, {}},
        // H.264 keeps the frame up to 1920 x 1080 where Level 4.1 allows it at the rate.
        {{704, 576}, MovieCodec::H264, 25, {704, 576}},
        {{1280, 720}, MovieCodec::H264, 60, {1280, 720}},
        {{1920, 1080}, MovieCodec::H264, 30, {1920, 1080}},
        {{641, 481}, MovieCodec::H264, 25, {640, 480}},
        {{3840, 2160}, MovieCodec::H264, 25, {1920, 1080}},
        {{0, 0}, MovieCodec::H264, 25, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MpegRecorder::RecordingSize(c.frame, c.codec, c.fps), c.recorded)
            << c.frame.width() << " " << int(c.codec);
    // Level 4.1 allows 245,760 macroblocks a second. 1920 x 1080 has 8160, which fits at 30 frames
    // a second (244,800) but not at 60, so the frame must shrink; the test fixes a range, not an
    // exact size.
    const QSize fast = MpegRecorder::RecordingSize({1920, 1080}, MovieCodec::H264, 60);
    EXPECT_LT(fast.width(), 1920);
    EXPECT_GT(fast.width(), 1200);
}

TEST_F(VideoCaptureTest, AnH264RecordingIsAnMp4FileThatTheImportStoresAsItCame) {
    GstVideoCapture capture(log, false);
    // Chosen before the preview and the recording start; the compressor is passed as the codec's
    // number.
    capture.setVideoCompressor(int(MovieCodec::H264));
    capture.useNearestVideoSize(700, 700, true);
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 2));
    EXPECT_EQ(capture.recordingSize(), QSize(704, 576));
    QSignalSpy completed(&capture, &VideoCapture::recordingCompleted);
    const QString file = RecordMovie(capture, QStringLiteral("Miller^Rex0.mp4"));
    ASSERT_EQ(completed.count(), 1);
    EXPECT_TRUE(completed.at(0).at(1).toBool());
    const std::optional<MovieInfo> info = ProbeMovie(file);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->container.contains("mp4"));
    EXPECT_EQ(info->codec, "h264");
    EXPECT_EQ(info->profile, 100); // High
    // libavcodec gives H.264 levels times ten, so 41 is Level 4.1, the limit that the transfer
    // syntax checked below names.
    EXPECT_LE(info->level, 41);
    EXPECT_EQ(info->size, QSize(704, 576));
    EXPECT_DOUBLE_EQ(info->frameRate, 25.0);
    EXPECT_GE(info->frames, 38);

    DicomImage movie;
    DicomError error;
    ASSERT_TRUE(ImportFile(movie, file, ImportFormat::Auto, error))
        << error.description.toStdString();
    EXPECT_EQ(movie.transferSyntax(), uids::H264HighLevel41);
    // The import's frame count must equal the number of frames that really decode.
    EXPECT_EQ(movie.frameCount(), info->frames);
    EXPECT_EQ(movie.text(tags::CineRate), "25");
    EXPECT_EQ(movie.columns(), 704);
}

TEST_F(VideoCaptureTest, TheSyntheticScannerOffersOnePictureFormatAndTheMpeg2AndH264Compressors) {
    GstVideoCapture capture(log, false);
    EXPECT_EQ(capture.videoSubtypes(), QStringList{"BGRx"});
    EXPECT_EQ(capture.videoCompressors().size(), 2);
    EXPECT_EQ(capture.videoCompressor(), int(MovieCodec::Mpeg2));
    capture.setVideoCompressor(2); // not offered: ignored
    EXPECT_EQ(capture.videoCompressor(), int(MovieCodec::Mpeg2));
    capture.setVideoCompressor(int(MovieCodec::H264));
    EXPECT_EQ(capture.videoCompressor(), int(MovieCodec::H264));
    EXPECT_EQ(capture.videoInputs().size(), 1);
    capture.setVideoSubtype(7); // not offered: ignored
    EXPECT_EQ(capture.videoSubtype(), 0);
    for (const QSize& size : GstVideoCapture::StandardSizes()) {
        capture.setVideoSize(size.width(), size.height());
        // Called while the preview of the size before still runs: unlike a start with nothing
        // changed, this one has to take up the new size.
        capture.startPreview();
        ASSERT_TRUE(WaitFor([&] { return capture.currentFrame().size() == size; }))
            << size.width() << "x" << size.height();
    }
}

TEST_F(VideoCaptureTest, ACommonPlayerReadsTheRecordingAsMpeg2MainProfileAndDecodesItCleanly) {
    TORVELLE_NEEDS_PROGRAMS("ffprobe", "ffmpeg");
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    GstVideoCapture capture(log, false);
    capture.startPreview();
    ASSERT_TRUE(WaitForFrames(capture, 2));
    const QString file = RecordMovie(capture, QStringLiteral("Miller^Rex0.mpg"));
    QProcess probe;
    // The options make ffprobe print bare key=value lines, which the loop below looks for one by
    // one.
    probe.start(ffprobe,
                {"-v", "error", "-show_entries",
                 "format=format_name:stream=codec_name,profile,level,width,height,r_frame_rate",
                 "-of", "default=noprint_wrappers=1", file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    for (const char* line : {"format_name=mpeg", "codec_name=mpeg2video", "profile=Main", "level=8",
                             "width=704", "height=576", "r_frame_rate=25/1"})
        EXPECT_TRUE(out.contains(QLatin1String(line))) << line << "\n" << out.toStdString();
    QProcess decode;
    // The null output decodes the whole movie and throws the pictures away; at this log level only
    // errors are printed.
    decode.start(ffmpeg, {"-v", "error", "-i", file, "-f", "null", "-"});
    ASSERT_TRUE(decode.waitForFinished(30000));
    EXPECT_EQ(decode.exitCode(), 0);
    // Checked besides the exit code, because ffmpeg can report damaged pictures, carry on and
    // still end with 0.
    EXPECT_TRUE(decode.readAllStandardError().isEmpty());
}

TEST(MpegRecorder, ARecordedPictureComesBackInItsColours) {
    struct Case {
        QSize size; // the recording size, or one that is scaled into it
        QRgb colour;
        // Cases that name no codec are recorded as MPEG-2.
        MovieCodec codec = MovieCodec::Mpeg2;
    } cases[] = {
        {{704, 576}, qRgb(128, 128, 128)},
        {{704, 576}, qRgb(200, 40, 30)},
        {{704, 576}, qRgb(20, 60, 220)},
        {{704, 576}, qRgb(250, 250, 250)},
        {{1280, 720}, qRgb(30, 180, 90)},
        {{704, 576}, qRgb(200, 40, 30), MovieCodec::H264},
        {{1280, 720}, qRgb(20, 60, 220), MovieCodec::H264},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // Cases of one codec share a file name, so each recording replaces the one before, which
        // has been probed by then.
        const QString file =
            dir.filePath(QStringLiteral("colour.") + MpegRecorder::FileExtension(c.codec));
        QImage frame(c.size, QImage::Format_RGB32);
        // One flat colour keeps scaling and the coarser colour samples from mixing neighbours into
        // the pixel measured.
        frame.fill(c.colour);
        MpegRecorder recorder;
        QString error;
        ASSERT_TRUE(recorder.open(file, c.size, 25, &error, c.codec)) << error.toStdString();
        for (int i = 0; i < 13; ++i)
            ASSERT_EQ(recorder.write(frame), MpegRecorder::Status::Ok);
        // The file is complete only after finish(), so it comes before the probe.
        ASSERT_EQ(recorder.finish(), MpegRecorder::Status::Ok);
        const std::optional<MovieInfo> movie = ProbeMovie(file);
        ASSERT_TRUE(movie);
        const PixelData& back = movie->first;
        ASSERT_EQ(back.format, PixelData::Format::Rgb24);
        // Rows are packed, three bytes to a pixel. In a 704 x 576 picture the centre is pixel 288
        // * 704 + 352 = 203,104, at byte 609,312.
        const std::uint8_t* centre =
            back.bytes.data() + (std::size_t(back.height / 2) * back.width + back.width / 2) * 3;
        // Lossy coding and rounding move a channel a little, but a wrong value range goes beyond
        // 6: a grey of 250 is stored as about 231 in video range and would be 19 off if read back
        // unexpanded.
        EXPECT_NEAR(centre[0], qRed(c.colour), 6) << c.colour;
        EXPECT_NEAR(centre[1], qGreen(c.colour), 6) << c.colour;
        EXPECT_NEAR(centre[2], qBlue(c.colour), 6) << c.colour;
    }
}
