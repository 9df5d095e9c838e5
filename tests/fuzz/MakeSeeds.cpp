// Writes the seed corpus of the reader fuzz target: one valid file of every kind the readers
// take, in several transfer syntaxes, the damaged files the tests keep and the seeded corpus of
// damaged files.
#include "BadInputs.h"
#include "DamagedCorpus.h"
#include "ImageFixtures.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomLibraries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

using namespace torvelle;

namespace {

// Builds fuzz seeds, each one a selector byte followed by the input for the reader it selects: 0
// for DICOM, 1 for JPEG, 2 for TIFF, 3 for BMP and 4 for MPEG. main generates most inputs in a
// single scratch file, reads it back and passes the bytes on, so each step has to use the scratch
// content before the next one overwrites it. Scratch files and the damaged folder are removed
// again, which leaves only seeds in the target folder.
void Seed(const QString& dir, const QString& name, char selector, const QByteArray& bytes) {
    QFile file(dir + "/" + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(&selector, 1);
        file.write(bytes);
    }
}

// An unreadable file gives no bytes, and its seed then consists of the selector alone.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SetUpDicomLibraries();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const QString scratch = dir + "/scratch";
    fixtures::WriteJpeg(scratch, 48, 32);
    Seed(dir, "jpeg", 1, ReadAll(scratch));
    // Is derived from the valid JPEG still in scratch, so it has to come before the grey one is
    // written.
    Seed(dir, "jpeg_huge", 1, badinputs::JpegClaimingHugeSize(ReadAll(scratch)));
    fixtures::WriteJpeg(scratch, 48, 32, true);
    Seed(dir, "jpeg_grey", 1, ReadAll(scratch));
    for (auto kind : {fixtures::TiffKind::Grey8, fixtures::TiffKind::Grey16,
                      fixtures::TiffKind::Rgb, fixtures::TiffKind::Palette}) {
        fixtures::WriteTiff(scratch, 24, 16, kind);
        Seed(dir, QStringLiteral("tiff%1").arg(static_cast<int>(kind)), 2, ReadAll(scratch));
    }
    fixtures::WriteBmp(scratch, 24, 16);
    Seed(dir, "bmp", 3, ReadAll(scratch));
    fixtures::WriteMpeg2(scratch, 64, 48, 3, 25);
    Seed(dir, "mpeg", 4, ReadAll(scratch));
    {
        DicomImage movie;
        DicomError error;
        // Imports the MPEG file still in scratch. The DICOM result goes to a separate .dcm file,
        // so it does not overwrite its own source.
        ImportFile(movie, scratch, ImportFormat::Movie, error);
        WriteDicomFile(movie, scratch + ".dcm", {}, error);
        Seed(dir, "dicom_movie", 0, ReadAll(scratch + ".dcm"));
        QFile::remove(scratch + ".dcm");
    }
    fixtures::WriteTiff(scratch, 24, 16, fixtures::TiffKind::Rgb);
    DicomImage image;
    DicomError error;
    ImportFile(image, scratch, ImportFormat::Tiff, error);
    // The non-ASCII name brings character set handling into the DICOM seeds.
    image.setPatientName(QStringLiteral("Müller^Åsa"));
    // In order: explicit and implicit little endian, explicit big endian, JPEG lossless, JPEG
    // baseline and RLE.
    for (const char* syntax :
         {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2",
          "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.5"}) {
        // Writes over the TIFF the image came from, which is why the import stands before the
        // loop.
        WriteDicomFile(image, scratch, QString::fromLatin1(syntax), error);
        Seed(dir, QStringLiteral("dicom_%1").arg(QString::fromLatin1(syntax)), 0, ReadAll(scratch));
    }
    Seed(dir, "dicom_nested", 0, badinputs::NestedSequences(70));
    Seed(dir, "dicom_huge", 0, badinputs::HugeDeclaredImage());
    Seed(dir, "dicom_short", 0, badinputs::ShortPixelData());
    QFile::remove(scratch);
    // The damaged corpus, each file with the selector of the reader it is meant for.
    const QString damaged = dir + "/damaged";
    for (const corpus::DamagedFile& file : corpus::WriteDamagedCorpus(damaged)) {
        const QString suffix = QFileInfo(file.path).suffix();
        // The suffix picks the selector; a file with another suffix gets -1 and is skipped below.
        const char selector = suffix == "dcm"   ? 0
                              : suffix == "jpg" ? 1
                              : suffix == "tif" ? 2
                              : suffix == "bmp" ? 3
                              : suffix == "mpg" ? 4
                                                : -1;
        if (selector >= 0)
            Seed(dir, QFileInfo(file.path).fileName(), selector, ReadAll(file.path));
    }
    // The damaged files were copied with their selector byte; the originals lack it and must not
    // stay among the seeds.
    QDir(damaged).removeRecursively();
    return 0;
}
