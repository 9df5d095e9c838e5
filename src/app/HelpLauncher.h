// The Help command: the help program beside the workstation shows the manual in the interface
// language; when it cannot (no program, no browser on the desktop) the operator is told where
// the manual is.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace torvelle {

class Log;
class MainForm;
class Workstation;

// The bundled manual of an interface language: <app>/Help/<de|en|sv>/index.html, the English one
// when that language has none.
QString HelpFile(const QString& appDir, int language);
// "de", "en" or "sv": what the help program is told in TORVELLE_LANGUAGE.
QString HelpLanguageCode(int language);

class HelpLauncher : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString program; // <app>/help
        QString appDir;  // its working folder
        int language = 1;
    };
    // cannotShow: tells the operator the manual's file, when the help program is missing, fails
    // to start or reports that it could not show the manual (a status other than 0).
    HelpLauncher(Setup setup, std::function<void(const QString& helpFile)> cannotShow, Log& log,
                 QObject* parent = nullptr);

    // Starts the help program with its one argument (HelpArgument) and does not wait for it.
    void start(const QString& argument);

signals:
    // The help program ended; ok when it reported success.
    void helpProgramEnded(bool ok);

private:
    void failed(const QString& why);

    Setup setup_;
    std::function<void(const QString&)> cannotShow_;
    Log& log_;
};

// The Help command of the main window: its caption and the Help entry's text go to the help
// program; a message box names the manual when it cannot be shown.
void ShowHelp(MainForm& form, Workstation& ws);

} // namespace torvelle
