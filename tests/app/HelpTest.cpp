// Help (F1): the shipped help program opens the manual of the interface language through the
// desktop, and the operator is told where the manual is when nothing can show it.
#include "app/HelpLauncher.h"
#include "app/MainForm.h"
#include "support/LanguageDbFixture.h"
#include "support/MainWindowFixture.h"
#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace torvelle;
using namespace torvelle::test;

namespace {

QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// A desktop for the help program: the tools it uses and, where asked for, an xdg-open that notes
// the file it was given and answers with a chosen status (a desktop without a browser answers
// 3 or 4). The machine's PATH is this folder alone while the object lives.
class Desktop {
public:
    explicit Desktop(std::optional<int> openerStatus) {
        for (const char* tool : {"dirname", "sleep"})
            QFile::link(QStringLiteral("/usr/bin/") + QLatin1String(tool), bin(tool));
        if (openerStatus) {
            QFile opener(bin("xdg-open"));
            opener.open(QIODevice::WriteOnly);
            opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                             .arg(openedNote())
                             .arg(*openerStatus)
                             .toUtf8());
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        path_ = qgetenv("PATH");
        qputenv("PATH", dir_.path().toUtf8());
    }
    ~Desktop() { qputenv("PATH", path_); }
    // The file the browser was asked to show; empty when none was.
    QString opened() const { return ReadText(openedNote()); }

private:
    QString bin(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    QString openedNote() const { return dir_.filePath(QStringLiteral("opened")); }

    QTemporaryDir dir_;
    QByteArray path_;
};

struct HelpRun {
    std::optional<bool> ended; // the help program's report
    QStringList toldFiles;     // what the operator was told
};

HelpRun StartHelp(const TestProgramFolder& folder, Log& log, int language, const QString& argument,
                  const QString& program) {
    HelpRun run;
    HelpLauncher launcher(
        {program, folder.path(), language}, [&run](const QString& file) { run.toldFiles << file; },
        log);
    QObject::connect(&launcher, &HelpLauncher::helpProgramEnded,
                     [&run](bool ok) { run.ended = ok; });
    launcher.start(argument);
    WaitFor([&] { return run.ended.has_value() || !run.toldFiles.isEmpty(); });
    return run;
}

} // namespace

TEST(Help, TheManualOfTheInterfaceLanguageOpensOrTheOperatorIsToldItsFile) {
    struct Case {
        const char* what;
        int language;
        std::optional<int> opener; // the desktop's xdg-open and its answer; none: no xdg-open
        bool shown;
    };
    const Case cases[] = {
        {"Swedish, a browser", 2, 0, true},
        {"German, no xdg-open", 0, std::nullopt, false},
        {"English, xdg-open finds no browser", 1, 3, false},
        {"German, the browser fails", 0, 4, false},
    };
    for (const Case& c : cases) {
        TestProgramFolder folder;
        Log log(folder.file("Logs"));
        const QString manual = HelpFile(folder.path(), c.language);
        ASSERT_TRUE(manual.endsWith("/Help/" + HelpLanguageCode(c.language) + "/index.html"));
        ASSERT_TRUE(QFileInfo::exists(manual)) << manual.toStdString();
        const Desktop desktop(c.opener);
        const HelpRun run =
            StartHelp(folder, log, c.language, "Torvelle Help", folder.file("help"));
        EXPECT_EQ(run.ended, std::optional<bool>(c.shown)) << c.what;
        if (c.shown) {
            EXPECT_EQ(desktop.opened(), manual) << c.what;
            EXPECT_TRUE(run.toldFiles.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(run.toldFiles, QStringList{manual}) << c.what;
            EXPECT_TRUE(ErrorLogLines(log.errorLogPath()).join("\n").contains("MainForm mnuHelp"))
                << c.what;
        }
    }
}

TEST(Help, AMissingHelpProgramTellsTheManualsFileAtOnce) {
    TestProgramFolder folder;
    Log log(folder.file("Logs"));
    const HelpRun run = StartHelp(folder, log, 0, "Torvelle Hilfe", folder.file("no-such-program"));
    EXPECT_EQ(run.toldFiles, QStringList{HelpFile(folder.path(), 0)});
}

// A site's own start of the help program passes only the argument: its last word names the
// language.
TEST(Help, WithoutTheLanguageSetTheHelpProgramTakesItFromTheTopicsWord) {
    TestProgramFolder folder;
    for (const auto& [topic, code] : {std::pair{"Torvelle Hjälp", "sv"},
                                      {"Torvelle Hilfe", "de"},
                                      {"Torvelle Help", "en"},
                                      {"Torvelle ?", "en"}}) {
        const Desktop desktop(0);
        QProcess help;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("TORVELLE_LANGUAGE");
        help.setProcessEnvironment(environment);
        help.start(folder.file("help"), {QString::fromUtf8(topic)});
        ASSERT_TRUE(help.waitForFinished(15000));
        EXPECT_EQ(help.exitCode(), 0) << topic;
        EXPECT_EQ(desktop.opened(), folder.file(QStringLiteral("Help/%1/index.html").arg(code)))
            << topic;
    }
}

// F1 in the German window on a desktop without a browser: a German message names the file.
TEST(Help, F1WithoutABrowserShowsAMessageNamingTheManual) {
    TestProgramFolder folder;
    MainWindow window(folder, false, "[GUI]\nLanguage=0\n");
    window.show();
    const Desktop desktop(std::nullopt);
    QString message;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&message] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->accept();
        }
    });
    answer.start(20);
    window.form().action(Command::InfoHelp)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !message.isEmpty(); }));
    EXPECT_TRUE(message.contains("Webbrowser")) << message.toStdString();
    EXPECT_TRUE(message.contains(folder.file("Help/de/index.html"))) << message.toStdString();
}
