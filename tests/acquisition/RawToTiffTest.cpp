#include "acquisition/RawToTiff.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdarg>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

using torvelle::kRawCannotRead;
using torvelle::kRawCannotWrite;
using torvelle::kRawNotAFrame;
using torvelle::RAW2TIFF;

namespace {

int processWideErrors = 0;
void CountError(const char*, const char*, va_list) {
    ++processWideErrors;
}

} // namespace

TEST(RawToTiff, AFrameOfTheRightSizeBecomesA16BitGreyTiffWithItsPixels) {
    QTemporaryDir tmp;
    const int w = 2304, h = 3200;
    QByteArray raw(w * h * 2, '\0');
    // Little-endian 0x1234 at the first pixel, 0xFFFF at the last.
    raw[0] = '\x34';
    raw[1] = '\x12';
    raw[raw.size() - 1] = raw[raw.size() - 2] = '\xff';
    QFile f(tmp.filePath("a.raw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(raw);
    f.close();
    ASSERT_EQ(RAW2TIFF(f.fileName(), tmp.filePath("a.tif"), w, h, 16, 1, 0), 1);

    TIFF* tif = TIFFOpen(QFile::encodeName(tmp.filePath("a.tif")).constData(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(width, uint32_t(w));
    EXPECT_EQ(height, uint32_t(h));
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    std::vector<uint16_t> row(w);
    TIFFReadScanline(tif, row.data(), 0);
    EXPECT_EQ(row[0], 0x1234);
    TIFFReadScanline(tif, row.data(), h - 1);
    EXPECT_EQ(row[w - 1], 0xFFFF);
    TIFFClose(tif);
}

// A file of the wrong size is no frame and never will be; a missing one may come.
TEST(RawToTiff, WrongSizesAndArgumentsFailWithoutLeavingAPicture) {
    QTemporaryDir tmp;
    QFile f(tmp.filePath("short.raw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, '\0'));
    f.close();
    EXPECT_EQ(RAW2TIFF(f.fileName(), tmp.filePath("a.tif"), 2304, 3200, 16, 1, 0), kRawNotAFrame);
    EXPECT_EQ(RAW2TIFF(tmp.filePath("missing.raw"), tmp.filePath("a.tif"), 10, 5, 16, 1, 0),
              kRawCannotRead);
    EXPECT_EQ(RAW2TIFF(f.fileName(), tmp.filePath("a.tif"), 10, 5, 8, 1, 0), kRawNotAFrame);
    EXPECT_EQ(RAW2TIFF(f.fileName(), tmp.filePath("b.tif"), 10, 5, 16, 1, 0), 1);
    EXPECT_FALSE(QFile::exists(tmp.filePath("a.tif")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("a.tif.part")));
}

TEST(RawToTiff, APictureThatCannotBeWrittenToItsEndIsAFailure) {
    QTemporaryDir tmp;
    const int w = 64, h = 128; // two strips of 64 rows: the last is written when the file closes
    QFile f(tmp.filePath("a.raw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(w * h * 2, '\x01'));
    f.close();
    // A disk that fills up after the first strip: writes past the limit fail with EFBIG.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 8 + w * 64 * 2 + 100;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // libtiff's complaint about the failed write stays with the conversion: the process-wide
    // handler, which other threads' reads use meanwhile, is neither called nor replaced.
    processWideErrors = 0;
    const TIFFErrorHandler previous = TIFFSetErrorHandler(CountError);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = RAW2TIFF(f.fileName(), tmp.filePath("a.tif"), w, h, 16, 1, 0);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(TIFFSetErrorHandler(previous), &CountError);
    EXPECT_EQ(processWideErrors, 0);
    EXPECT_EQ(result, kRawCannotWrite);
    EXPECT_FALSE(QFile::exists(tmp.filePath("a.tif")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("a.tif.part")));
}
