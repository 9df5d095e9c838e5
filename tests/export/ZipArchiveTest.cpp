// images.zip: exactly the pictures given, readable by other zip programs, and result codes that
// tell a complete archive from every kind of failure.
#include "export/ZipArchive.h"

#include "ExportFixture.h"
#include "ImageFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Packs generated JPEG files with CreateZIP and has the result read by unzip and by Python's
// zipfile, so the archive is not judged by the code that wrote it. RunProgram runs these tools and
// returns their exit code and output in a ProgramRun, while WritePictures supplies the input. The
// failure test goes through a table of folder preparations and checks for each the result code, a
// single log entry, the absent archive and the untouched pictures.
struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output is merged in, so a failed check prints the tool's own explanation.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun run;
    // A program that could not start or ran too long leaves the exit code at -1, which no check
    // for 0 accepts.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// Python's zipfile: tests every member's CRC and prints its name and size, one a line.
const char* const kZipfileCheck = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad member " + bad)
    for info in z.infolist():
        print(info.filename, info.file_size)
)";

QStringList WritePictures(const QString& folder, int count) {
    QStringList pictures;
    for (int i = 0; i < count; ++i) {
        // Gives 1.2.0.jpg, 1.2.1.jpg and so on, with sizes growing from 40x30 to 50x35 and 60x40,
        // so that mixed-up members are noticed. A picture that could not be written is left out of
        // the list.
        const QString path = QDir(folder).filePath(QStringLiteral("1.2.%1.jpg").arg(i));
        if (fixtures::WriteJpeg(path, 40 + 10 * i, 30 + 5 * i, i % 2 == 0, 100))
            pictures.append(path);
    }
    return pictures;
}

} // namespace

TEST(CreateZIP, TheArchiveHoldsExactlyThePicturesAndOpensWithUnzipAndPython) {
    ExportFixture f;
    const QString folder = f.paths.exportDir() + "/20090108143005";
    QDir().mkpath(folder);
    const QStringList pictures = WritePictures(folder, 3);
    ASSERT_EQ(pictures.size(), 3);
    // What an earlier Send of the same second left must not go into this mail.
    f.folder.write("Export/20090108143005/subject.txt", "earlier\r\n");
    // Has the suffix of a picture but is not in the list passed on: packing must go by the list
    // and not by the folder's content.
    f.folder.write("Export/20090108143005/stray.jpg", "not a picture of this mail");

    ASSERT_EQ(CreateZIP(folder, pictures, f.log), kZipComplete);
    const QString archive = folder + "/images.zip";

    const ProgramRun unzip = RunProgram(QStringLiteral("unzip"), {"-t", archive});
    EXPECT_EQ(unzip.exitCode, 0) << qPrintable(unzip.output);
    EXPECT_TRUE(unzip.output.contains("No errors detected")) << qPrintable(unzip.output);

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty());
    const ProgramRun listed = RunProgram(python, {"-c", kZipfileCheck, archive});
    ASSERT_EQ(listed.exitCode, 0) << qPrintable(listed.output);
    // Builds the lines the Python check prints, name, space, size, in the order of the pictures.
    // The comparison therefore fixes the member order and also shows that no folder part is stored
    // in the names.
    QStringList expected;
    for (const QString& picture : pictures)
        expected.append(QFileInfo(picture).fileName() + " " +
                        QString::number(QFileInfo(picture).size()));
    EXPECT_EQ(listed.output.split('\n', Qt::SkipEmptyParts), expected);

    // Unpacked, every member is the picture it was, a JPEG of its size.
    QTemporaryDir unpacked;
    ASSERT_EQ(RunProgram(QStringLiteral("unzip"), {"-q", archive, "-d", unpacked.path()}).exitCode,
              0);
    for (int i = 0; i < 3; ++i) {
        const QString copy = unpacked.filePath(QFileInfo(pictures[i]).fileName());
        EXPECT_EQ(fixtures::ReadFileBytes(copy), fixtures::ReadFileBytes(pictures[i]));
        // Recomputes the size from WritePictures' formula; picture 2 must be 60x40.
        EXPECT_EQ(JpegSize(copy), QSize(40 + 10 * i, 30 + 5 * i));
    }
}

TEST(CreateZIP, AnOldArchiveOfTheFolderIsReplaced) {
    ExportFixture f;
    const QString folder = f.paths.exportDir() + "/20090108143005";
    QDir().mkpath(folder);
    // This content is no zip data, so the unzip test below can pass only if the file was replaced
    // and not extended.
    f.folder.write("Export/20090108143005/images.zip", "the remains of an earlier try");
    const QStringList pictures = WritePictures(folder, 1);
    ASSERT_EQ(CreateZIP(folder, pictures, f.log), kZipComplete);
    EXPECT_EQ(RunProgram(QStringLiteral("unzip"), {"-t", folder + "/images.zip"}).exitCode, 0);
}

TEST(CreateZIP, EveryFailureHasItsCodeIsLoggedAndLeavesNoArchive) {
    const struct {
        const char* name;
        ZipResult expected;
        // Prepares the folder; returns the pictures to pack.
        std::function<QStringList(const QString& folder)> prepare;
    } cases[] = {
        {"no pictures", kZipNothingToPack, [](const QString&) { return QStringList(); }},
        {"a picture gone before packing", kZipFailed,
         [](const QString& folder) {
             // Two pictures are there and the third is not. The whole archive has to fail instead
             // of being delivered with two members.
             QStringList pictures = WritePictures(folder, 2);
             pictures.append(folder + "/1.2.99.jpg");
             return pictures;
         }},
        {"an old archive that cannot be deleted", kZipError,
         [](const QString& folder) {
             // A folder of that name with something in it: no remove takes it away.
             QDir().mkpath(folder + "/images.zip/inside");
             return WritePictures(folder, 1);
         }},
        {"no folder", kZipError,
         [](const QString& folder) {
             // The loop has just made this folder, so the case has to take it away again.
             QDir(folder).removeRecursively();
             return QStringList{folder + "/1.2.0.jpg"};
         }},
    };
    for (const auto& c : cases) {
        // Each case gets its own fixture, so the count of one log entry cannot include those of
        // earlier cases.
        ExportFixture f;
        const QString folder = f.paths.exportDir() + "/20090108143005";
        QDir().mkpath(folder);
        const QStringList pictures = c.prepare(folder);
        // Noted before packing, because some listed pictures never existed, such as 1.2.99.jpg;
        // only those present now can be expected afterwards.
        QStringList existing;
        for (const QString& picture : pictures)
            if (QFileInfo::exists(picture))
                existing.append(picture);
        EXPECT_EQ(CreateZIP(folder, pictures, f.log), c.expected) << c.name;
        // Asks for a file and not for mere existence: in the case of the undeletable archive a
        // folder named images.zip remains.
        EXPECT_FALSE(QFileInfo(folder + "/images.zip").isFile()) << c.name;
        EXPECT_EQ(f.errorsAt("ExportForm CreateZIP").size(), 1) << c.name;
        // The pictures stay where they were.
        for (const QString& picture : existing)
            EXPECT_TRUE(QFileInfo::exists(picture)) << c.name;
    }
}
