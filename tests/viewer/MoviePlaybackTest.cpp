// A stored movie playing in its viewer panel: every frame in turn at the movie's pace, decoded
// by the DICOM layer's decoder, and the first frame back at Stop.
#include "viewer/MoviePlayback.h"

#include "StoredImages.h"
#include "core/Log.h"
#include "dicomnet/MovieDecoder.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include "viewer/ViewerContext.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;
using test::StoredImageOptions;
using test::WaitFor;
using test::WriteStoredImage;

namespace {

constexpr int kMovieFrames = 10; // the stored movie of the fixtures: 10 frames at 25 a second

// Members are built in declaration order and destroyed in reverse. The log's path lies inside dir,
// and ctx and playback are built from main and log, so dir must stay first and playback after the
// two it uses.
class MoviePlaybackTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    Viewer main;
    Viewer magnifier;
    ViewerContext ctx{main, magnifier, log};
    MoviePlayback playback{main, log};

    // Writes a stored image into the temporary directory, loads it through ctx with a new display
    // state list, and returns what main then holds. The checks are EXPECT because gtest's ASSERT
    // cannot be used in a function that returns a value, so a failed load still reaches the
    // caller.
    ViewerImagePtr Load(StoredImageOptions::Kind kind = StoredImageOptions::Kind::Movie) {
        const QString path = WriteStoredImage(dir.filePath("dcmImg"), {kind, 160, 120});
        EXPECT_FALSE(path.isEmpty());
        ctx.SetDisplayStateList(std::make_shared<DisplayStateList>());
        EXPECT_TRUE(ctx.LoadImages2(path));
        return main.currentImage();
    }
    // Frame k as the decoder gives it on its own.
    static PixelData Decoded(const ViewerImagePtr& movie, int k) {
        // A failed decode becomes an empty PixelData, so the caller's byte comparison reports the
        // frame instead of dereferencing an empty optional.
        std::optional<PixelData> frame = DecodeMovieFrame(movie->dicom().movieStream(), k, nullptr);
        return frame ? std::move(*frame) : PixelData{};
    }
};

} // namespace

TEST_F(MoviePlaybackTest, EveryFrameIsShownInTurnAtTheMoviesPaceAndTheLastOneStays) {
    // MPEG-2 and H.264 alike.
    for (const auto kind : {StoredImageOptions::Kind::Movie, StoredImageOptions::Kind::H264Movie}) {
        SCOPED_TRACE(int(kind));
        const ViewerImagePtr movie = Load(kind);
        ASSERT_TRUE(movie);
        // Holding this pointer keeps the first frame's pixels alive, so a later comparison by
        // address cannot meet a new buffer at the same place.
        const auto first = movie->pixelsPtr();
        QSignalSpy shown(&playback, &MoviePlayback::frameShown);
        QSignalSpy finished(&playback, &MoviePlayback::finished);
        QSignalSpy redrawn(&main, &Viewer::imageChanged);
        std::vector<std::pair<int, std::shared_ptr<const PixelData>>> seen;
        // The pixels are noted together with the frame number as each signal arrives, because the
        // movie's current pixels are replaced as it plays on.
        const QMetaObject::Connection noting =
            QObject::connect(&playback, &MoviePlayback::frameShown, &playback,
                             [&](int frame) { seen.emplace_back(frame, movie->pixelsPtr()); });
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(playback.play(movie, "test"));
        EXPECT_TRUE(playback.playing());
        EXPECT_TRUE(movie->playing());
        ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
        const qint64 elapsed = clock.elapsed();

        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().first, kMovieFrames - 1);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const auto& [frame, pixels] = seen[i];
            if (i > 0) {
                // Frame numbers must rise but may have gaps, so a busy machine that drops a frame
                // still passes. The last frame has to be there.
                EXPECT_GT(frame, seen[i - 1].first);
            }
            EXPECT_EQ(pixels->bytes, Decoded(movie, frame).bytes) << frame;
        }
        EXPECT_NE(movie->pixelsPtr(), first);
        EXPECT_EQ(movie->shownFrame(), kMovieFrames - 1);
        EXPECT_GE(redrawn.count(), int(seen.size()));
        // Never faster than the movie: the last frame is due nine frame times after the first.
        EXPECT_DOUBLE_EQ(playback.frameTime(), 40.0);
        // Nine steps of 40 ms make 360 ms; the 2 ms taken off allow for whole-millisecond
        // rounding, so 358 passes.
        EXPECT_GE(elapsed, qint64((kMovieFrames - 1) * playback.frameTime()) - 2);
        EXPECT_FALSE(playback.playing());
        EXPECT_FALSE(movie->playing());
        // The lambda refers to seen and movie, which end with this pass of the loop, while
        // playback goes on into the next one.
        QObject::disconnect(noting);
    }
}

TEST_F(MoviePlaybackTest, StopShowsTheFirstFrameAgainAndTheNextPlayStartsThere) {
    const ViewerImagePtr movie = Load();
    const auto first = movie->pixelsPtr();
    QSignalSpy shown(&playback, &MoviePlayback::frameShown);
    ASSERT_TRUE(playback.play(movie, "test"));
    // Waiting for frame 3 or later makes the return to frame 0 visible, and lets the check after
    // the restart tell a fresh start from a resumed one.
    ASSERT_TRUE(WaitFor([&] { return movie->shownFrame() >= 3; }));
    playback.stop();
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(movie->shownFrame(), 0);
    EXPECT_EQ(movie->pixelsPtr(), first);
    EXPECT_FALSE(movie->playing());
    // Signals of the first run are dropped, so shown.first() below belongs to the second.
    shown.clear();
    ASSERT_TRUE(playback.play(movie, "test"));
    ASSERT_TRUE(shown.wait(5000));
    // Up to two frames may be skipped at the start; going on from the stopped position would give
    // 3 or more.
    EXPECT_LE(shown.first().at(0).toInt(), 2);
    // Play while playing goes on; Stop after the end shows the first frame as well.
    ASSERT_TRUE(playback.play(movie, "test"));
    QSignalSpy finished(&playback, &MoviePlayback::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(movie->shownFrame(), kMovieFrames - 1);
    playback.stop();
    EXPECT_EQ(movie->pixelsPtr(), first);
}

TEST_F(MoviePlaybackTest, AMovieThatLeavesTheViewerStopsPlaying) {
    const ViewerImagePtr movie = Load();
    ASSERT_TRUE(playback.play(movie, "test"));
    // The test's own pointer keeps the movie alive after the viewer lets go of it, so its shown
    // frame can still be read. The stop may come later through the event loop, hence the wait.
    main.clear();
    ASSERT_TRUE(WaitFor([&] { return !playback.playing(); }));
    EXPECT_EQ(movie->shownFrame(), 0);
}

TEST_F(MoviePlaybackTest, OnlyAMovieTheViewerHoldsPlays) {
    const ViewerImagePtr still = Load(StoredImageOptions::Kind::Grey8);
    EXPECT_FALSE(playback.play(still, "test"));
    EXPECT_FALSE(playback.play(nullptr, "test"));
    // This movie was playable while main held it; only the clear below makes play refuse it.
    const ViewerImagePtr movie = Load();
    main.clear();
    EXPECT_FALSE(playback.play(movie, "test"));
    EXPECT_FALSE(playback.playing());
}

// Values are in milliseconds. A cine rate of 30 gives 1000 / 30, and "abc" is passed over for the
// rate of 50, which gives 20. Zeros and a frame time of 1e9 count as unusable and end at 40.
TEST(MovieFrameTime, TheFrameTimeElseTheCineRateElseTwentyFiveFramesASecond) {
    struct Case {
        const char* frameTime;
        const char* cineRate;
        double expected;
    } cases[] = {
        {"33.3", "", 33.3}, {"", "30", 1000.0 / 30}, {"", "", 40},
        {"0", "0", 40},     {"abc", "50", 20},       {"1e9", "", 40},
    };
    for (const Case& c : cases) {
        DicomImage movie;
        if (*c.frameTime)
            movie.setText(Tag{0x0018, 0x1063}, QString::fromLatin1(c.frameTime));
        if (*c.cineRate)
            movie.setText(Tag{0x0018, 0x0040}, QString::fromLatin1(c.cineRate));
        EXPECT_DOUBLE_EQ(MovieFrameTime(movie), c.expected) << c.frameTime << "/" << c.cineRate;
    }
}
