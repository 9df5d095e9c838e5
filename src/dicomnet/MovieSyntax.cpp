/*
 * Matches a movie's probed facts to the one transfer syntax its stream can be stored under, and
 * turns that choice into its UID and compression method name. A second group of tests works from a
 * UID or a file extension alone. The H.264 limits serve two ends: judging an existing stream, and
 * finding a picture size that a new one may have at a given rate. Nothing here keeps state or
 * opens a stream.
 */
#include "dicomnet/MovieSyntax.h"

#include "dicomnet/DicomTypes.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace torvelle {

namespace {

constexpr double kRateSlack = 0.01; // 29.97 and 30 are the same rate to these limits
constexpr qint64 kLevel41FrameBlocks = 8192;
constexpr qint64 kLevel41BlockRate = 245760;
constexpr double kLevel41MaxRate = 172; // frames a second at any picture size

// Counts the 16 x 16 blocks covering the picture, part blocks as whole ones: 1920 x 1080 gives 120
// x 68 = 8160, since 1080 lines need 67.5 rows.
qint64 Macroblocks(int width, int height) {
    return qint64((width + 15) / 16) * ((height + 15) / 16);
}

bool EvenSize(const MovieFacts& facts) {
    return facts.width % 2 == 0 && facts.height % 2 == 0;
}

bool Mpeg2HighLevelFits(const MovieFacts& facts) {
    const bool profile = facts.profile == FF_PROFILE_MPEG2_MAIN;
    const bool level = facts.level == 4 || facts.level == 6;
    const bool full =
        facts.width == 1920 && facts.height == 1080 && facts.frameRate <= 30 + kRateSlack;
    const bool hd =
        facts.width == 1280 && facts.height == 720 && facts.frameRate <= 60 + kRateSlack;
    return facts.codec == QLatin1String("mpeg2video") && profile && level && (full || hd);
}

// The declared level and the real size and rate must both pass. Plain Baseline (66) is refused,
// and an unknown level (-1) fails the test above 0.
bool H264Fits(const MovieFacts& facts) {
    const bool profile = facts.profile == FF_PROFILE_H264_CONSTRAINED_BASELINE ||
                         facts.profile == FF_PROFILE_H264_MAIN ||
                         facts.profile == FF_PROFILE_H264_HIGH;
    return facts.codec == QLatin1String("h264") && profile && facts.level > 0 &&
           facts.level <= 41 && facts.progressive &&
           FitsH264Level41(facts.width, facts.height, facts.frameRate);
}

} // namespace

MovieSyntax SyntaxThatFits(const MovieFacts& facts) {
    // 4:2:0 colour has one sample for each 2 x 2 pixels, so an odd width or height rules out every
    // syntax.
    if (!facts.yuv420 || !EvenSize(facts))
        return MovieSyntax::None;
    if (facts.mainProfileAtMainLevel())
        return MovieSyntax::Mpeg2MainLevel;
    if (Mpeg2HighLevelFits(facts))
        return MovieSyntax::Mpeg2HighLevel;
    if (H264Fits(facts))
        return MovieSyntax::H264High41;
    return MovieSyntax::None;
}

QString TransferSyntaxOf(MovieSyntax syntax) {
    switch (syntax) {
    case MovieSyntax::Mpeg2MainLevel:
        return QString::fromLatin1(uids::Mpeg2MainLevel);
    case MovieSyntax::Mpeg2HighLevel:
        return QString::fromLatin1(uids::Mpeg2HighLevel);
    case MovieSyntax::H264High41:
        return QString::fromLatin1(uids::H264HighLevel41);
    case MovieSyntax::None:
        break;
    }
    return {};
}

// Whatever is not H264High41 gets the MPEG-2 name, None included, so the result does not tell
// whether a syntax was found.
const char* CompressionMethodOf(MovieSyntax syntax) {
    return syntax == MovieSyntax::H264High41 ? "ISO_14496_10" : "ISO_13818_2";
}

bool IsH264TransferSyntax(const QString& uid) {
    for (const char* h264 :
         {uids::H264HighLevel41, uids::H264BdHighLevel41, uids::H264HighLevel42For2d,
          uids::H264HighLevel42For3d, uids::H264StereoHighLevel42})
        if (uid == QLatin1String(h264))
            return true;
    return false;
}

bool IsMovieTransferSyntax(const QString& uid) {
    return uid == QLatin1String(uids::Mpeg2MainLevel) ||
           uid == QLatin1String(uids::Mpeg2HighLevel) || IsH264TransferSyntax(uid);
}

// The extension comes without its dot, in any case.
bool IsMovieExtension(const QString& extension) {
    for (const char* movie : {"mpg", "mp4", "m4v", "mov"})
        if (extension.compare(QLatin1String(movie), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool FitsH264Level41(int width, int height, double frameRate) {
    const qint64 blocks = Macroblocks(width, height);
    // At 1920 x 1080 the block rate decides: 8160 x 30 = 244800 fits, 8160 x 31 does not. A rate
    // of 0 (unknown) passes both rate tests.
    return width > 0 && height > 0 && width <= 1920 && height <= 1080 &&
           frameRate <= kLevel41MaxRate + kRateSlack && blocks <= kLevel41FrameBlocks &&
           blocks * frameRate <= kLevel41BlockRate;
}

QSize H264SizeFor(QSize size, double frameRate) {
    if (size.isEmpty())
        return {};
    QSize fitted = size;
    if (fitted.width() > 1920 || fitted.height() > 1080)
        fitted = size.scaled(1920, 1080, Qt::KeepAspectRatio);
    fitted = QSize(fitted.width() & ~1, fitted.height() & ~1);
    // Each step scales the picture by the square root of how far its rate is over; rounding
    // up to whole macroblocks may need a second step.
    for (int step = 0; step < 8 && !fitted.isEmpty(); ++step) {
        const double rate = double(Macroblocks(fitted.width(), fitted.height())) * frameRate;
        if (FitsH264Level41(fitted.width(), fitted.height(), frameRate))
            return fitted.width() >= 16 && fitted.height() >= 16 ? fitted : QSize();
        // The 0.98 leaves room for that rounding. 1920 x 1080 at 60 has 489600 blocks a second, so
        // the factor is about 0.694 and 1332 x 748 (84 x 47 blocks, 236880 a second) fits at the
        // next step.
        const double factor = std::sqrt(double(kLevel41BlockRate) / rate) * 0.98;
        fitted = QSize(int(fitted.width() * factor) & ~1, int(fitted.height() * factor) & ~1);
    }
    // Reached when the size shrinks to nothing or no step fits, as with a rate above 172.01, which
    // no size can cure.
    return {};
}

} // namespace torvelle
