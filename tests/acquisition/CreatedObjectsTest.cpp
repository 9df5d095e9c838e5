// Every kind of object the workstation creates, as another system sees it: valid for its class
// by dciodvfy, and stored into a real Orthanc and fetched back unchanged.
#include "ImageFixtures.h"
#include "NetFixtures.h"
#include "acquisition/CreateDicomImage.h"
#include "acquisition/RawToTiff.h"
#include "acquisition/capture/MpegRecorder.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomLibraries.h"
#include "dicomnet/UidGenerator.h"
#include "support/Peers.h"

#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace torvelle;
namespace fx = torvelle::fixtures;

namespace {

QString Tool(const QString& program, const QStringList& arguments) {
    return fx::RunTool(program, arguments);
}

// A DICOM file another system dropped: its patient and study are taken for the new images.
struct DroppedStudy {
    QString uid;
    // These defaults survive only when the file could not be read, and then uid is empty too.
    QString date = QStringLiteral("20241201");
    QString time = QStringLiteral("093000");
    PatientInfo patient;
};

// When the file cannot be read, the failure is recorded and a study with an empty uid is returned,
// which the caller has to check before using it.
DroppedStudy TakeStudyOf(const QString& dropped) {
    DicomError error;
    auto image = ReadDicomFile(dropped, error);
    EXPECT_TRUE(image) << error.description.toStdString();
    DroppedStudy study;
    if (!image)
        return study;
    study.uid = image->studyInstanceUid();
    study.date = image->text(tags::StudyDate);
    study.time = image->text(tags::StudyTime);
    // This undoes the joining done at creation: Smith^Bella gives the owner Smith and the patient
    // Bella. value() returns an empty string for a missing component, so a name without a caret is
    // no error.
    const QStringList name = image->patientName().split(QLatin1Char('^'));
    study.patient.ownerName = name.value(0);
    study.patient.patientName = name.value(1);
    study.patient.patientId = image->patientId();
    // Already in the DICOM form, such as 20150304, and it must pass through creation unchanged.
    study.patient.birthDate = image->patientBirthDate();
    study.patient.sex = image->patientSex();
    study.patient.bodyPart = image->text(tags::BodyPartExamined);
    // Set here and not read from the dropped file.
    study.patient.institutionName = QStringLiteral("Tierklinik Süd");
    return study;
}

bool WriteProgressiveJpeg(const QString& path) {
    QImageWriter writer(path, "jpeg");
    // The options must be set before write(), which encodes the picture at once.
    writer.setProgressiveScanWrite(true);
    writer.setQuality(85);
    return writer.write(fx::DrawPicture(320, 240, false));
}

// Writes a headerless frame of 2304 x 3200 samples beside the target and has RAW2TIFF convert it.
// The raw file stays in the temporary directory and goes with it.
bool WriteRawFrameTiff(const QString& path) {
    const QString raw = path + QStringLiteral(".raw");
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray row(2304 * 2, '\0');
    for (int y = 0; y < 3200; ++y) {
        for (int x = 0; x < 2304; ++x) {
            // The values run diagonally and wrap at 16384, so they use 14 of the 16 bits. The last
            // pixel has 2303 * 3 + 3199 * 5 = 22904, less 16384, which is 6520 or 0x1978; it is
            // stored low byte first as 0x78, 0x19.
            const quint16 v = static_cast<quint16>((x * 3 + y * 5) % 16384);
            row[2 * x] = static_cast<char>(v & 0xFF);
            row[2 * x + 1] = static_cast<char>(v >> 8);
        }
        file.write(row);
    }
    // RAW2TIFF opens the file by its name, so the buffered rows must be on disk before the call.
    // It reports success as 1.
    file.close();
    return RAW2TIFF(raw, path, 2304, 3200, 16, 1, 0) == 1;
}

struct Kind {
    const char* name;
    // SetUpTestSuite also finds the images for the cuts and the re-saves by this name; renaming
    // grey.jpg, colour.jpg, main.mpg or recording.mp4 in the table means changing it there too.
    const char* file;
    std::function<bool(const QString&)> make;
};

// Two seconds of a moving picture as the recorder writes them in H.264.
bool RecordH264(const QString& path) {
    MpegRecorder recorder;
    QString error;
    if (!recorder.open(path, QSize(704, 576), 25, &error, MovieCodec::H264))
        return false;
    QImage frame = fx::DrawPicture(704, 576, false).convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 50; ++i) {
        // The same picture is used again, so the white pixels add up along row 300, from x = 0 to
        // x = 490, and each frame differs from the one before.
        frame.setPixel(i * 10, 300, qRgb(255, 255, 255));
        if (recorder.write(frame) != MpegRecorder::Status::Ok)
            return false;
    }
    // Finishing the file can fail as well, so its status decides the result.
    return recorder.finish() == MpegRecorder::Status::Ok;
}

const Kind kSourceKinds[] = {
    {"grey JPEG", "grey.jpg", [](const QString& p) { return fx::WriteJpeg(p, 640, 480, true); }},
    {"colour JPEG", "colour.jpg", [](const QString& p) { return fx::WriteJpeg(p, 640, 480); }},
    {"progressive JPEG", "progressive.jpg", WriteProgressiveJpeg},
    {"8-bit TIFF", "grey8.tif",
     [](const QString& p) { return fx::WriteTiff(p, 96, 64, fx::TiffKind::Grey8); }},
    {"16-bit TIFF", "grey16.tif",
     [](const QString& p) { return fx::WriteTiff(p, 96, 64, fx::TiffKind::Grey16); }},
    {"palette TIFF", "palette.tif",
     [](const QString& p) { return fx::WriteTiff(p, 96, 64, fx::TiffKind::Palette); }},
    {"raw frame", "detector.tif", WriteRawFrameTiff},
    {"MPEG-2 main level", "main.mpg",
     [](const QString& p) { return fx::WriteMpeg2(p, 704, 576, 8, 25); }},
    {"MPEG-2 high level", "high.mpg",
     [](const QString& p) { return fx::WriteMpeg2(p, 1280, 720, 4, 30); }},
    {"H.264 recording", "recording.mp4", RecordH264},
};

// Movies as scanners, phones and other programs write them (by ffmpeg), each stored in the syntax
// it fits: as it came where it fits one, recoded to H.264 where it would break its own.
struct DroppedMovie {
    const char* name;
    const char* file;
    // The sources last one second, so fps is also the number of frames expected in the stored
    // object.
    int width, height, fps;
    const char* codec;
    const char* syntax; // of the stored object
    int storedWidth, storedHeight;
};

// MPEG-2 main level allows 10,368,000 luminance samples a second. 720 x 576 at 25 and 720 x 480 at
// 30 reach exactly that; 720 x 576 at 30 needs 12,441,600 and is therefore expected in H.264. The
// two H.264 sources stay within level 4.1, so they keep size and rate.
const DroppedMovie kDroppedMovies[] = {
    {"MPEG-2 720 x 576 at 25", "pal.mpg", 720, 576, 25, "mpeg2video", uids::Mpeg2MainLevel, 720,
     576},
    {"MPEG-2 720 x 480 at 30", "ntsc.mpg", 720, 480, 30, "mpeg2video", uids::Mpeg2MainLevel, 720,
     480},
    {"MPEG-2 720 x 576 at 30, recoded", "pal30.mpg", 720, 576, 30, "mpeg2video",
     uids::H264HighLevel41, 720, 576},
    {"H.264 1920 x 1080 at 25", "full.mp4", 1920, 1080, 25, "libx264", uids::H264HighLevel41, 1920,
     1080},
    {"H.264 1280 x 720 at 60", "hd60.mov", 1280, 720, 60, "libx264", uids::H264HighLevel41, 1280,
     720},
};

struct StoredObject {
    std::string kind;
    QString path;
};

// The study taken from a dropped DICOM of an unpaired body part, and in it every kind of
// object the workstation makes: created from each source, cut, and saved again after the
// operator changed window, comment and inversion.
class CreatedObjects : public testing::Test {
protected:
    // Runs once before the first test, and the tests share what it makes. A failing ASSERT leaves
    // only this function; state_ is set before the first one, so TearDownTestSuite can still free
    // it.
    static void SetUpTestSuite() {
        state_ = new State;
        State& s = *state_;
        const QString jpeg = s.file("dropped.jpg");
        ASSERT_TRUE(fx::WriteJpeg(jpeg, 64, 48));
        const QString dropped = s.file("dropped.dcm");
        // The dropped file comes from a foreign tool, so the study is read from an object this
        // program did not write. Each -k sets one attribute; the Study Instance UID is left to
        // img2dcm.
        Tool(QStringLiteral("img2dcm"),
             {QStringLiteral("-k"), QStringLiteral("PatientName=Smith^Bella"), QStringLiteral("-k"),
              QStringLiteral("PatientID=999"), QStringLiteral("-k"),
              QStringLiteral("PatientBirthDate=20150304"), QStringLiteral("-k"),
              QStringLiteral("PatientSex=F"), QStringLiteral("-k"),
              QStringLiteral("StudyDate=20241201"), QStringLiteral("-k"),
              QStringLiteral("StudyTime=093000"), QStringLiteral("-k"),
              QStringLiteral("BodyPartExamined=ABDOMEN"), jpeg, dropped});
        s.study = TakeStudyOf(dropped);
        ASSERT_FALSE(s.study.uid.isEmpty());
        ASSERT_EQ(s.study.patient.bodyPart, "ABDOMEN");
        s.context.studyDate = s.study.date;
        s.context.studyTime = s.study.time;
        s.context.captureFrameRate = 25;
        s.context.captureFormat = QSize(704, 576);
        // Raised before each use, so every object made here is its own series of the study: 1 to
        // 15 for the two tables, then 16 to 18 for the cuts.
        qint16 series = 0;
        // These four outlive the loop because the cuts and the re-saves need them; the other
        // images are released after each pass.
        std::unique_ptr<DicomImage> grey, colour, movie, h264;
        for (const Kind& kind : kSourceKinds) {
            const QString source = s.file(QString::fromLatin1(kind.file));
            ASSERT_TRUE(kind.make(source)) << kind.name;
            auto image = CreateDicomImage(source, 1, ++series, s.study.uid, s.uids.newUid(),
                                          QStringLiteral("20241203"), QStringLiteral("101600"),
                                          s.study.patient, s.context, s.uids, s.log);
            ASSERT_TRUE(image) << kind.name;
            // Stored before the image is moved away below, since the pointer is null after that.
            s.store(kind.name, *image, TransferSyntaxForCreatedImage(*image));
            if (std::string(kind.file) == "grey.jpg")
                grey = std::move(image);
            else if (std::string(kind.file) == "colour.jpg")
                colour = std::move(image);
            else if (std::string(kind.file) == "main.mpg")
                movie = std::move(image);
            else if (std::string(kind.file) == "recording.mp4")
                h264 = std::move(image);
        }
        for (const DroppedMovie& kind : kDroppedMovies) {
            const QString source = s.file(QString::fromLatin1(kind.file));
            ASSERT_TRUE(fx::WriteFfmpegMovie(source, kind.width, kind.height, kind.fps,
                                             QString::fromLatin1(kind.codec)))
                << kind.name;
            auto image = CreateDicomImage(source, 1, ++series, s.study.uid, s.uids.newUid(),
                                          QStringLiteral("20241203"), QStringLiteral("101600"),
                                          s.study.patient, s.context, s.uids, s.log);
            ASSERT_TRUE(image) << kind.name;
            s.store(kind.name, *image, TransferSyntaxForCreatedImage(*image));
            // The path is that of the object stored just now. The pointer stays valid because
            // kDroppedMovies is a static table.
            s.movies.push_back({kind.name, s.stored.back().path, &kind});
        }
        // Region cuts: new UIDs, no longer an original, as the cut makes them.
        const std::pair<const char*, DicomImage*> cuts[] = {
            {"cut of a picture", colour.get()},
            {"still cut of a movie", movie.get()},
            {"still cut of an H.264 movie", h264.get()}};
        // The table only borrows the images. The region reaches 220 columns and 160 rows into the
        // picture, well inside the sources of 640 x 480 and 704 x 576.
        for (const auto& [name, source] : cuts) {
            auto cut = source->subImage(20, 10, 200, 150, 0.5);
            ASSERT_TRUE(cut) << name;
            cut->setSopInstanceUid(s.uids.newUid());
            cut->setSeriesInstanceUid(s.uids.newUid());
            cut->setInt16(tags::SeriesNumber, ++series);
            cut->setText(tags::OriginalMark, QString());
            // A cut is a still even when it comes from a movie, so it is written uncompressed and
            // not in its source's syntax.
            s.store(name, *cut, QString::fromLatin1(uids::ExplicitVrLittleEndian));
        }
        // Saved again as the save of the displayed image writes it.
        grey->display().windowLevel = 90;
        // The changes are made in display() first; storeDisplayAttributes() then carries them into
        // the attributes that are written.
        grey->display().windowWidth = 120;
        grey->display().inverted = true;
        grey->storeDisplayAttributes();
        grey->setText(tags::ImageComments, QStringLiteral("Läsion kaudal"));
        // No new SOP Instance UID is set, so this goes to the path of the first grey JPEG and
        // replaces that file; both entries in stored then name the same one. The same holds for
        // the colour picture below.
        s.store("re-saved after window, comment and inversion", *grey, QString());
        // A viewer that still inverts by the sign of the width gets the same valid file.
        colour->display().windowWidth = -colour->display().windowWidth;
        colour->storeDisplayAttributes();
        s.store("re-saved after inversion by a negative width", *colour, QString());
    }

    static void TearDownTestSuite() {
        // Destroying the state also removes the temporary directory with every source and stored
        // object.
        delete state_;
        state_ = nullptr;
    }

    // dir comes before log, whose path is built from it, and is therefore destroyed after it.
    struct State {
        QTemporaryDir dir;
        Log log{dir.filePath("Logs")};
        UidGenerator uids;
        ImageCreationContext context;
        DroppedStudy study;
        std::vector<StoredObject> stored;
        struct Movie {
            std::string kind;
            QString path;
            const DroppedMovie* source;
        };
        std::vector<Movie> movies;

        QString file(const QString& name) const { return dir.filePath(name); }
        // The ASSERT returns from store() only, and SetUpTestSuite goes on. After a failed write
        // nothing is added to stored, so the count checked in the first test comes out short.
        void store(const char* kind, const DicomImage& image, const QString& syntax) {
            const QString path = file(image.sopInstanceUid() + QStringLiteral(".dcm"));
            DicomError error;
            ASSERT_TRUE(WriteDicomFile(image, path, syntax, error))
                << kind << error.description.toStdString();
            stored.push_back({kind, path});
        }
    };
    static State* state_;
};

CreatedObjects::State* CreatedObjects::state_ = nullptr;

TEST_F(CreatedObjects, EveryKindIsValidForItsClassInTheTakenStudy) {
    // The 5 are the three cuts and the two re-saves; it has to change with them. A kind that
    // failed to be stored shows here and is not passed over in silence.
    ASSERT_EQ(state_->stored.size(), std::size(kSourceKinds) + std::size(kDroppedMovies) + 5);
    for (const StoredObject& object : state_->stored) {
        SCOPED_TRACE(object.kind);
        const QString report = Tool(QStringLiteral("dciodvfy"), {object.path});
        QStringList errors;
        // Only lines that begin with Error count, and they are collected so that a failure prints
        // them without the rest of the report.
        for (const QString& line : report.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Error")))
                errors << line;
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        DicomError error;
        auto read = ReadDicomFile(object.path, error);
        ASSERT_TRUE(read) << error.description.toStdString();
        // The study's identity, date and time are those of the image it was taken from.
        EXPECT_EQ(read->studyInstanceUid(), state_->study.uid);
        // The series was created with the date 20241203 and the time 101600, so a mix-up of study
        // and series values would show.
        EXPECT_EQ(read->text(tags::StudyDate), "20241201");
        EXPECT_EQ(read->text(tags::StudyTime), "093000");
        EXPECT_EQ(read->text(tags::BodyPartExamined), "ABDOMEN");
        // The abdomen is not a paired part, so Laterality must be absent, also in cuts and
        // re-saved files.
        EXPECT_FALSE(read->exists(tags::Laterality));
        EXPECT_GT(read->text(tags::WindowWidth).toInt(), 0);
    }
}

// Our pixel data as the file holds it: the uncompressed pixels, or the MPEG-2 stream.
QByteArray PixelBytesOf(const DicomImage& image) {
    if (image.isMovie())
        return image.movieStream();
    // Without pixel data the result is empty, which the caller rules out before comparing; two
    // empty arrays would be equal.
    const auto pixels = image.attribute(tags::PixelData);
    return pixels ? pixels->value.bytes : QByteArray();
}

TEST_F(CreatedObjects, EveryKindComesBackFromAnArchiveWithOurPixelsAndPatient) {
    test::Orthanc archive;
    ASSERT_TRUE(archive.running());
    // The pointers lead into state_->stored, which no test changes.
    std::map<QString, const StoredObject*> byUid;
    for (const StoredObject& object : state_->stored) {
        DicomError error;
        auto ours = ReadDicomFile(object.path, error);
        ASSERT_TRUE(ours) << object.kind << error.description.toStdString();
        QString output;
        // The file is offered in the syntax it is stored in, so the pixel data can be compared
        // byte for byte later.
        ASSERT_TRUE(archive.store(object.path, ours->transferSyntax(), &output))
            << object.kind << output.toStdString();
        // A re-saved picture has the UID of its first version, so it takes over that entry.
        byUid[ours->sopInstanceUid()] = &object;
    }
    const QJsonArray instances =
        QJsonDocument::fromJson(archive.get(QStringLiteral("/instances"))).array();
    // Compared with the map and not with stored: the 20 entries there have 18 different UIDs, as
    // two pictures were saved twice.
    ASSERT_EQ(instances.size(), static_cast<qsizetype>(byUid.size()));
    for (const QJsonValue& id : instances) {
        const QString base = QStringLiteral("/instances/") + id.toString();
        const QJsonObject tags =
            QJsonDocument::fromJson(archive.get(base + QStringLiteral("/simplified-tags")))
                .object();
        // The archive lists instances under identifiers of its own, so the SOP Instance UID is
        // what leads back to our object.
        const auto found = byUid.find(tags.value(QStringLiteral("SOPInstanceUID")).toString());
        ASSERT_NE(found, byUid.end());
        SCOPED_TRACE(found->second->kind);
        DicomError error;
        auto ours = ReadDicomFile(found->second->path, error);
        ASSERT_TRUE(ours);
        EXPECT_EQ(tags.value(QStringLiteral("PatientName")).toString(), ours->patientName());
        // Checked against the fixed text as well, because a name already wrong in our file would
        // agree with the archive's copy.
        EXPECT_EQ(tags.value(QStringLiteral("PatientName")).toString(), "Smith^Bella");
        EXPECT_EQ(tags.value(QStringLiteral("PatientID")).toString(), ours->patientId());
        EXPECT_EQ(tags.value(QStringLiteral("PatientBirthDate")).toString(), "20150304");
        EXPECT_EQ(tags.value(QStringLiteral("PatientSex")).toString(), "F");
        EXPECT_EQ(tags.value(QStringLiteral("StudyInstanceUID")).toString(), state_->study.uid);
        // Uncompressed pixels are item 0 of the pixel data; a movie's stream its first fragment.
        const QString item = ours->isMovie() ? QStringLiteral("1") : QStringLiteral("0");
        const QByteArray theirs =
            archive.get(base + QStringLiteral("/content/7fe0-0010/") + item, 30);
        const QByteArray mine = PixelBytesOf(*ours);
        ASSERT_FALSE(mine.isEmpty());
        EXPECT_EQ(theirs.size(), mine.size());
        // Compared as a truth value, so a mismatch does not print both arrays; the sizes above
        // give the first hint.
        EXPECT_TRUE(theirs == mine);
    }
}

// The number of frames ffprobe decodes in a movie file.
int FramesFfprobeDecodes(const QString& path) {
    // With -count_frames ffprobe decodes the whole stream and does not rely on a count in a
    // header. The first CSV field is taken in case a separator follows. Output that is no number
    // gives 0, which cannot match a movie with frames.
    return Tool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                 QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})
        .trimmed()
        .section(QLatin1Char(','), 0, 0)
        .toInt();
}

TEST_F(CreatedObjects, EveryDroppedMovieIsInASyntaxItFitsAndDecodesWithTheFramesItStates) {
    TORVELLE_NEEDS_PROGRAMS("ffmpeg", "ffprobe");
    // Without this a movie missing from the list would let the loop pass with fewer checks.
    ASSERT_EQ(state_->movies.size(), std::size(kDroppedMovies));
    for (const auto& movie : state_->movies) {
        SCOPED_TRACE(movie.kind);
        const DroppedMovie& source = *movie.source;
        DicomError error;
        auto stored = ReadDicomFile(movie.path, error);
        ASSERT_TRUE(stored) << error.description.toStdString();
        EXPECT_EQ(stored->transferSyntax(), source.syntax);
        EXPECT_EQ(stored->rows(), source.storedHeight);
        EXPECT_EQ(stored->columns(), source.storedWidth);
        // One second of the source: its rate and its duration are kept.
        EXPECT_EQ(stored->frameCount(), source.fps);
        EXPECT_EQ(stored->text(tags::CineRate).toInt(), source.fps);
        // Frame Time is decimal text, so 1000 / 30 is stored rounded; the tolerance allows for
        // that but not for another rate, as 25 and 30 frames a second lie more than 6 ms apart.
        EXPECT_NEAR(stored->text(tags::FrameTime).toDouble(), 1000.0 / source.fps, 0.001);
        // The source's name keeps the streams apart: pal.mpg gives pal.mpg.stream.
        const QString extracted =
            state_->file(QString::fromLatin1(source.file) + QStringLiteral(".stream"));
        QFile out(extracted);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(stored->movieStream());
        // Closed before ffprobe opens the file by its path, so the whole stream is on disk.
        out.close();
        // The count comes from an independent decoder, so a stream cut short or a wrong number of
        // frames in the object shows here.
        EXPECT_EQ(FramesFfprobeDecodes(extracted), stored->frameCount());
    }
}

} // namespace
