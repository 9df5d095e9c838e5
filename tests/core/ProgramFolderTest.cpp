// Where the program folder is, and the layout of an installed workstation's folder from its
// installation files: first start, second start, upgrade.
#include "core/ProgramFolder.h"

#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {

// Makes the parent folders first, because the tests pass nested paths such as
// LUT/Abdomen/Window.ini into folders that may not exist yet.
void Write(const QString& path, const QByteArray& data) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A prefix as a package installs it (bin/, share/torvelle with the template database), a build
// tree's program folder, the user's data home and the site's configuration.
struct Machine {
    // The folder is deleted together with the Machine, so its paths are of use only while the
    // Machine lives.
    QTemporaryDir dir;
    QString path(const QString& rel) const { return dir.filePath(rel); }

    // The place of the template database tells the two kinds of folder apart. build/app has it
    // beside the program, while usr/bin has none and finds it in the share folder next to it.
    Machine() {
        QDir().mkpath(path("usr/bin"));
        Write(path("usr/share/torvelle/defaultlocal.mdb"), "template");
        Write(path("build/app/defaultlocal.mdb"), "template");
    }
    // The site file is only named here, not written; a test that wants one creates it. The
    // environment value and the shared folder are also left for the test to set.
    ProgramFolderSources installed(QStringList arguments = {"torvelle"}) const {
        return {.arguments = arguments,
                .executableDir = path("usr/bin"),
                .siteConfigFile = path("etc/torvelle/torvelle.conf"),
                .dataHome = path("home/.local/share")};
    }
};

} // namespace

// The cases fix an order of precedence: the command line beats the environment, the environment
// beats the site file, and the site file beats the folder in the user's data home. In a build tree
// the site file has no effect, and without other orders the program's own folder is used.
TEST(ProgramFolder, ABuildTreeKeepsItsFolderAndAnInstalledProgramGetsADataFolder) {
    Machine m;
    struct Case {
        const char* name;
        QStringList arguments;
        QString environment;
        QString executableDir;
        QString siteConfig; // content of torvelle.conf; empty: no file
        // The expected folder is in cleaned form, so /srv/a/../b on the command line has to come
        // out as /srv/b.
        QString root;
        // True where the program folder is to be filled from the installation files, which the
        // result shows by naming a template folder.
        bool laidOut;
        // True only for the relative path AppDir=data: it is reported as a problem and the data
        // home is used in its place.
        bool siteProblem;
    } cases[] = {
        {"build tree",
         {"torvelle"},
         "",
         m.path("build/app"),
         "",
         m.path("build/app"),
         false,
         false},
        {"build tree, site configured",
         {"torvelle"},
         "",
         m.path("build/app"),
         "AppDir=" + m.path("srv"),
         m.path("build/app"),
         false,
         false},
        {"build tree, environment",
         {"torvelle"},
         "/srv/env",
         m.path("build/app"),
         "",
         "/srv/env",
         false,
         false},
        {"build tree, command line beats environment",
         {"torvelle", "--app-dir", "/srv/a/../b"},
         "/srv/env",
         m.path("build/app"),
         "",
         "/srv/b",
         false,
         false},
        {"build tree, --app-dir=",
         {"torvelle", "--app-dir=/x"},
         "",
         m.path("build/app"),
         "",
         "/x",
         false,
         false},
        {"neither folder holds installation files",
         {"torvelle"},
         "",
         m.path("elsewhere"),
         "",
         m.path("elsewhere"),
         false,
         false},
        {"installed",
         {"torvelle"},
         "",
         m.path("usr/bin"),
         "",
         m.path("home/.local/share/torvelle"),
         true,
         false},
        {"installed, site folder",
         {"torvelle"},
         "",
         m.path("usr/bin"),
         "# the clinic's folder\nAppDir=" + m.path("srv/torvelle") + "\n",
         m.path("srv/torvelle"),
         true,
         false},
        {"installed, site file without AppDir",
         {"torvelle"},
         "",
         m.path("usr/bin"),
         "#AppDir=/x\n",
         m.path("home/.local/share/torvelle"),
         true,
         false},
        {"installed, relative site folder",
         {"torvelle"},
         "",
         m.path("usr/bin"),
         "AppDir=data\n",
         m.path("home/.local/share/torvelle"),
         true,
         true},
        {"installed, command line beats the site",
         {"torvelle", "--app-dir", m.path("mine")},
         "",
         m.path("usr/bin"),
         "AppDir=" + m.path("srv"),
         m.path("mine"),
         true,
         false},
        {"installed, environment beats the site",
         {"torvelle"},
         m.path("env"),
         m.path("usr/bin"),
         "AppDir=" + m.path("srv"),
         m.path("env"),
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One Machine serves all cases, so the site file of the previous case must go first or its
        // AppDir would reach the next one.
        QFile::remove(m.path("etc/torvelle/torvelle.conf"));
        if (!c.siteConfig.isEmpty())
            Write(m.path("etc/torvelle/torvelle.conf"), c.siteConfig.toUtf8());
        ProgramFolderSources sources = m.installed(c.arguments);
        sources.environmentValue = c.environment;
        sources.executableDir = c.executableDir;
        // For usr/bin this leads to usr/share/torvelle, which holds a template. For build/app it
        // leads to build/share/torvelle, which does not exist.
        sources.sharedDir = c.executableDir + "/../share/torvelle";
        const ProgramFolder folder = ChooseProgramFolder(sources);
        EXPECT_EQ(folder.root, c.root);
        // The input held "bin/../share" but the expected path does not, so the returned folder
        // must be cleaned too. An empty string stands for no laying out.
        EXPECT_EQ(folder.templateDir, c.laidOut ? m.path("usr/share/torvelle") : QString());
        // Both sides are turned round: an empty problem text is expected exactly when the case has
        // no site problem.
        EXPECT_EQ(folder.siteConfigProblem.isEmpty(), !c.siteProblem)
            << folder.siteConfigProblem.toStdString();
    }
}

namespace {

// The installation files of one version of the package.
void InstallVersion(const QString& shared, const QByteArray& version) {
    // Four of the five files carry the version in their content. Bodyparts.ini is the same in each
    // version, so an upgrade has nothing to renew or report for it.
    Write(shared + "/defaultlocal.mdb", "template " + version);
    Write(shared + "/GUI/guilang.dat", "texts " + version);
    Write(shared + "/LUT/Bodyparts.ini", "Abdomen\r\n");
    Write(shared + "/LUT/Abdomen/Window.ini", "window " + version);
    Write(shared + "/mailer", "#!/bin/sh\n# " + version + "\n");
    // Write gives no execute permission, so it is added to the permissions the file already has.
    // The first start must then carry it over to the copy.
    QFile::setPermissions(shared + "/mailer", QFile::permissions(shared + "/mailer") |
                                                  QFile::ExeOwner | QFile::ExeGroup |
                                                  QFile::ExeOther);
}

} // namespace

TEST(ProgramFolder, TheFirstStartLaysOutEveryFileAndTheSecondChangesNothing) {
    QTemporaryDir dir;
    const QString shared = dir.filePath("share/torvelle");
    const QString root = dir.filePath("data/torvelle");
    InstallVersion(shared, "1");

    const LayoutReport first = LayOutProgramFolder(shared, root);
    EXPECT_TRUE(first.ok()) << first.failures.join("\n").toStdString();
    // The names are relative to the program folder and sorted with capitals before small letters,
    // which is why defaultlocal.mdb comes after LUT.
    EXPECT_EQ(first.added, (QStringList{"GUI/guilang.dat", "LUT/Abdomen/Window.ini",
                                        "LUT/Bodyparts.ini", "defaultlocal.mdb", "mailer"}));
    EXPECT_EQ(Read(root + "/GUI/guilang.dat"), "texts 1");
    EXPECT_TRUE(QFileInfo(root + "/mailer").isExecutable());
    // No partly written file may be left under this name once the copy is in place.
    EXPECT_FALSE(QFileInfo::exists(root + "/mailer.part"));

    // The record is one a technician can check with the standard tool.
    QProcess check;
    // The names in the record are relative to the program folder, so the check has to run inside
    // it.
    check.setWorkingDirectory(root);
    check.start("sha256sum", {"--check", "--quiet", kLayoutManifest});
    // Also fails where sha256sum is not installed, since a process that never started cannot
    // finish.
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();

    // The time is kept because comparing the content alone would not show a file that was written
    // again with the same bytes.
    const QDateTime laidOut = QFileInfo(root + "/GUI/guilang.dat").lastModified();
    const LayoutReport second = LayOutProgramFolder(shared, root);
    EXPECT_TRUE(second.ok());
    EXPECT_TRUE(second.added.isEmpty() && second.updated.isEmpty() && second.keptChanged.isEmpty());
    EXPECT_EQ(QFileInfo(root + "/GUI/guilang.dat").lastModified(), laidOut);
}

TEST(ProgramFolder, AnUpgradeRenewsWhatWasLaidOutAndKeepsTheSitesFilesAndTheDatabase) {
    QTemporaryDir dir;
    const QString shared = dir.filePath("share/torvelle");
    const QString root = dir.filePath("data/torvelle");
    InstallVersion(shared, "1");
    ASSERT_TRUE(LayOutProgramFolder(shared, root).ok());
    // What a running workstation and the site did with the folder.
    Write(root + "/local.mdb", "the clinic's patients");
    // From here on the content differs from what the first start laid out, which marks the file as
    // the site's own.
    Write(root + "/LUT/Abdomen/Window.ini", "window tuned by the clinic");
    Write(root + "/mailer", "#!/bin/sh\n# the clinic's mail gateway\n");
    // A deleted file is not taken as a wish of the site: the upgrade puts it back and lists it
    // under added.
    ASSERT_TRUE(QFile::remove(root + "/GUI/guilang.dat"));
    // A file the site put there before the package did.
    Write(root + "/Splash.jpg", "the clinic's logo");

    // Overwrites the shared folder in place, as a package upgrade would, while the program folder
    // still has its record of version 1.
    InstallVersion(shared, "2");
    Write(shared + "/Splash.jpg", "logo 2");
    Write(shared + "/Help/en/index.html", "manual 2");
    const LayoutReport upgrade = LayOutProgramFolder(shared, root);
    EXPECT_TRUE(upgrade.ok()) << upgrade.failures.join("\n").toStdString();
    // The first of these was deleted from the program folder, and the second is new in version 2.
    EXPECT_EQ(upgrade.added, (QStringList{"GUI/guilang.dat", "Help/en/index.html"}));
    // The only file that was both untouched since the first start and changed by the package.
    // Bodyparts.ini was untouched as well, but its content is the same in both versions.
    EXPECT_EQ(upgrade.updated, QStringList{"defaultlocal.mdb"});
    // Two of these were edited after they had been laid out. Splash.jpg was never laid out, but a
    // different file of that name was already there, so it is kept in the same way.
    EXPECT_EQ(upgrade.keptChanged, (QStringList{"LUT/Abdomen/Window.ini", "Splash.jpg", "mailer"}));
    EXPECT_EQ(Read(root + "/defaultlocal.mdb"), "template 2");
    EXPECT_EQ(Read(root + "/GUI/guilang.dat"), "texts 2");
    EXPECT_EQ(Read(root + "/local.mdb"), "the clinic's patients");
    EXPECT_EQ(Read(root + "/LUT/Abdomen/Window.ini"), "window tuned by the clinic");
    EXPECT_EQ(Read(root + "/Splash.jpg"), "the clinic's logo");
    EXPECT_EQ(Read(root + "/mailer"), "#!/bin/sh\n# the clinic's mail gateway\n");

    // A kept file is named once, not at every start.
    const LayoutReport next = LayOutProgramFolder(shared, root);
    // The three kept files still differ from the package here, so the upgrade has to leave a trace
    // of what it has already reported.
    EXPECT_TRUE(next.added.isEmpty() && next.updated.isEmpty() && next.keptChanged.isEmpty());
}

TEST(ProgramFolder, AFolderThatCannotBeMadeIsReportedAndLaterStartsRetry) {
    QTemporaryDir dir;
    const QString shared = dir.filePath("share/torvelle");
    InstallVersion(shared, "1");
    Write(dir.filePath("data"), "a file where the data folder should be");
    // The parent of the wanted folder is a plain file, so the folder cannot be made and no file
    // can be added.
    const LayoutReport blocked = LayOutProgramFolder(shared, dir.filePath("data/torvelle"));
    EXPECT_FALSE(blocked.ok());
    EXPECT_TRUE(blocked.added.isEmpty());

    // A folder whose GUI is a file: the other files are laid out, the texts' failure is named
    // and not recorded, so the next start tries again.
    const QString root = dir.filePath("other");
    Write(root + "/GUI", "not a folder");
    const LayoutReport partial = LayOutProgramFolder(shared, root);
    // The package has a single file below GUI, so one failure is expected and the other four files
    // must get through.
    ASSERT_EQ(partial.failures.size(), 1);
    EXPECT_TRUE(partial.failures.first().contains("GUI")) << partial.failures.first().toStdString();
    EXPECT_EQ(Read(root + "/defaultlocal.mdb"), "template 1");
    ASSERT_TRUE(QFile::remove(root + "/GUI"));
    const LayoutReport retried = LayOutProgramFolder(shared, root);
    EXPECT_TRUE(retried.ok());
    // Only the file that failed is added now; the four laid out before are not listed again.
    EXPECT_EQ(retried.added, QStringList{"GUI/guilang.dat"});
}
