/*
 * Checks work done around program start: titles and image paths, the folders and files a first run
 * creates, a registration that is done once, the body part list and the rights on patient data.
 * Apart from the help text, each test builds its own program folder and passes its paths to the
 * functions under test. Several tests call a function twice and change a file or setting in
 * between, so that the second result shows whether existing data was kept.
 */
#include "app/Maintenance.h"
#include "app/ProgramInfo.h"
#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace torvelle;
using torvelle::test::TestProgramFolder;

TEST(ProgramInfo, WithoutSplashIniTheDefaultsApply) {
    TestProgramFolder folder;
    const AppPaths paths(folder.path());
    const ProgramInfo info = ReadProgramInfo(paths);
    EXPECT_EQ(info.appTitle, "Torvelle");
    EXPECT_EQ(info.iconPath, paths.icon());
    EXPECT_EQ(info.logoPath, paths.logo());
    EXPECT_FALSE(info.fitImage);
    EXPECT_TRUE(info.versionText.startsWith("Version "));
    // Two dots mean a three-part number such as 1.0.0; checking only the shape keeps the test
    // valid when the number changes.
    EXPECT_EQ(info.versionText.count('.'), 2);
}

TEST(ProgramInfo, SplashIniOverridesAndAMissingIconFallsBack) {
    TestProgramFolder folder;
    // The icon path names no existing file, so the default icon is expected below, while the logo
    // path comes back as written.
    folder.write("Forms/Splash.ini",
                 "[Layout]\r\nAppTitle=Clinic View\r\nIcon=/nonexistent/x.ico\r\nFitImage=1\r\n"
                 "Copyright=(c) Somebody\r\nLogo=" +
                     folder.file("other.jpg").toUtf8() + "\r\n");
    const AppPaths paths(folder.path());
    const ProgramInfo info = ReadProgramInfo(paths);
    EXPECT_EQ(info.appTitle, "Clinic View");
    EXPECT_EQ(info.iconPath, paths.icon());
    EXPECT_TRUE(info.fitImage);
    EXPECT_EQ(info.copyright, "(c) Somebody");
    EXPECT_EQ(info.logoPath, folder.file("other.jpg"));
    EXPECT_EQ(info.baseCaption(), "Clinic View " + info.versionText);
}

TEST(Maintenance, FoldersPatIdAndTemplateAreCreatedOnlyWhenMissing) {
    TestProgramFolder folder(false);
    const AppPaths paths(folder.path());
    EXPECT_TRUE(CreateStartupFolders(paths));
    for (const QString& dir : paths.startupFolders())
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    EXPECT_TRUE(CreatePatIdFileIfMissing(paths));
    QFile id(paths.patIdFile());
    ASSERT_TRUE(id.open(QIODevice::ReadOnly));
    EXPECT_EQ(id.readAll(), "110\r\n");
    id.close();
    // A different number makes an overwrite visible: if the second call wrote the default again,
    // the file would hold 110.
    folder.write("PatID.txt", "250\r\n");
    EXPECT_TRUE(CreatePatIdFileIfMissing(paths));
    ASSERT_TRUE(id.open(QIODevice::ReadOnly));
    EXPECT_EQ(id.readAll(), "250\r\n");

    EXPECT_FALSE(CopyTemplateDatabaseIfMissing(paths)); // no template
    folder.write("defaultlocal.mdb", "template");
    // An installed template is readable by everybody; the patients' copy is not.
    QFile::setPermissions(paths.templateDb(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(CopyTemplateDatabaseIfMissing(paths));
    EXPECT_EQ(QFile::permissions(paths.localDb()) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    // The template now differs from the copy, so finding "template" in the database proves that
    // the second call returned true without copying again.
    folder.write("defaultlocal.mdb", "other");
    EXPECT_TRUE(CopyTemplateDatabaseIfMissing(paths));
    QFile db(paths.localDb());
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), "template");
}

TEST(Maintenance, TiffRegistrationRunsUntilItHasOnceSucceeded) {
    TestProgramFolder folder;
    const AppPaths paths(folder.path());
    Log log(paths.logs());
    {
        // A store that cannot be written: the registration fails and leaves no marker.
        folder.write("ro/Quarnel.ini", "");
        // The ini has to exist before its folder loses write permission. Both become read-only,
        // since a writable folder would still let a read-only file be replaced.
        QFile::setPermissions(folder.file("ro"), QFile::ReadOwner | QFile::ExeOwner);
        QFile::setPermissions(folder.file("ro/Quarnel.ini"), QFile::ReadOwner);
        SettingsStore readOnly(folder.file("ro/Quarnel.ini"));
        // Root is not bound by permission bits, so the failure could not be provoked there.
        if (geteuid() != 0) {
            RegisterTiffLibraryOnce(paths, readOnly, log);
            EXPECT_FALSE(QFile::exists(paths.tiffDone()));
        }
    }
    SettingsStore store(folder.file("Quarnel.ini"));
    RegisterTiffLibraryOnce(paths, store, log);
    EXPECT_TRUE(QFile::exists(paths.tiffDone()));
    EXPECT_EQ(store.read("FileImport/TIF", "Entry", ""), "TifImport");
    // With the entry gone, only a second registration could bring it back.
    store.removeSection("FileImport");
    RegisterTiffLibraryOnce(paths, store, log);
    EXPECT_EQ(store.read("FileImport/TIF", "Entry", ""), ""); // marker present: not run again
}

TEST(Maintenance, BodypartListIsSortedAndKeepsOnlyNamesWithFolders) {
    TestProgramFolder folder(false);
    const AppPaths paths(folder.path());
    EXPECT_TRUE(ReadBodypartList(paths).isEmpty());
    QDir().mkpath(folder.file("LUT/Thorax"));
    QDir().mkpath(folder.file("LUT/Abdomen"));
    QDir().mkpath(folder.file("LUT/Eye"));
    // NoFolder has no directory, and ".." is refused although LUT/.. exists. Eye has a directory,
    // but no line end follows it, and the expected list leaves it out.
    folder.write("LUT/Bodyparts.ini", "Thorax\r\nNoFolder\r\n..\r\nAbdomen\r\nEye");
    EXPECT_EQ(ReadBodypartList(paths), (QStringList{"Abdomen", "Thorax"}));
    // A folder in other letters is the body part's folder; the same name twice is one entry.
    QDir().mkpath(folder.file("LUT/HEART"));
    // "heart" finds HEART and keeps the list's spelling; THORAX is dropped as a repeat of Thorax.
    // Sorting ignores case too: by character code "heart" would come after "Thorax".
    folder.write("LUT/Bodyparts.ini", "Thorax\r\nheart\r\nAbdomen\r\nTHORAX\r\nEye");
    EXPECT_EQ(ReadBodypartList(paths), (QStringList{"Abdomen", "heart", "Thorax"}));

    // A stored index is kept while it is below the count: 1 of 2 stays 1, but 2 of 2 and -1 fall
    // back to the first entry. An empty list gives -1.
    struct Case {
        int stored, count, expected;
    } cases[] = {{1, 2, 1}, {2, 2, 0}, {-1, 2, 0}, {0, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseBodypartIndex(c.stored, c.count), c.expected);
}

TEST(Maintenance, TheInstalledBodypartsAllHavePresets) {
    TestProgramFolder folder;
    const AppPaths paths(folder.path());
    const QStringList names = ReadBodypartList(paths);
    // Without this minimum an empty list would skip the loop and pass.
    EXPECT_GE(names.size(), 8);
    for (const QString& name : names)
        EXPECT_TRUE(QFile::exists(paths.lut() + "/" + name + "/defaultwl.ini"))
            << name.toStdString();
}

TEST(Help, ArgumentIsTheCaptionUpToVersionAndTheTopic) {
    // The cut comes just before "Version", so the space in front of it stays and separates the
    // topic. Without that word the whole caption is used and no space is added.
    EXPECT_EQ(HelpArgument("Torvelle Version 1.0.0 - 123, Smith, Rex", "Help"), "Torvelle Help");
    EXPECT_EQ(HelpArgument("Torvelle", "Hilfe"), "TorvelleHilfe");
}

TEST(Maintenance, PatientDataThatAnOlderRunLeftReadableIsClosedToOthersAtStart) {
    TestProgramFolder folder(false);
    const AppPaths paths(folder.path());
    // As an older run under umask 022 left them, and a template copied with its own rights.
    const mode_t before = ::umask(022);
    ASSERT_TRUE(CreateStartupFolders(paths));
    ASSERT_TRUE(QDir().mkpath(paths.logs()));
    folder.write("defaultlocal.mdb", "template");
    ASSERT_EQ(::chmod(QFile::encodeName(paths.templateDb()).constData(), 0644), 0);
    ASSERT_TRUE(CopyTemplateDatabaseIfMissing(paths));
    ::umask(before);

    Log log(paths.logs());
    RestrictPatientDataToOwner(paths, log);
    for (const QString& path : {paths.dcmImg(), paths.scans(), paths.movies(), paths.raw(),
                                paths.exportDir(), paths.logs(), paths.localDb()}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // A folder left at 0755 by umask 022 gives 055 here and fails; 0700 gives 0.
        EXPECT_EQ(info.st_mode & (S_IRWXG | S_IRWXO), 0u) << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(log.errorLogPath()));
}
