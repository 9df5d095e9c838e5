// The program folder and the fixed layout of files and folders beneath it.
#pragma once

#include <QString>
#include <QStringList>

namespace torvelle {

class AppPaths {
public:
    explicit AppPaths(QString root);

    const QString& root() const { return root_; }
    // A path below the program folder; rel uses "/" separators.
    QString file(const QString& rel) const;

    QString dcmImg() const { return file("dcmImg"); }
    QString scans() const { return file("scans"); }
    QString scansFailed() const { return file("scans/failed"); }
    QString movies() const { return file("Movies"); }
    QString raw() const { return file("RAW"); }
    QString rawFailed() const { return file("RAW/failed"); }
    QString exportDir() const { return file("Export"); }
    QString logs() const { return file("Logs"); }
    QString lut() const { return file("LUT"); }
    QString gui() const { return file("GUI"); }
    QString forms() const { return file("Forms"); }
    QString dicomLogs() const { return file("Dicomlogs"); }

    // The files of the image with this SOP instance UID: its stored file and thumbnail, the copy
    // staged for the viewer and export, its flat-panel raw frame.
    QString storedImage(const QString& uid) const { return dcmImg() + '/' + uid + ".dcm"; }
    QString thumbnail(const QString& uid) const { return dcmImg() + '/' + uid + ".jpg"; }
    QString stagedImage(const QString& uid) const { return exportDir() + '/' + uid + ".dcm"; }
    QString rawFrame(const QString& uid) const { return raw() + '/' + uid + ".raw"; }

    QString languageDb() const { return file("GUI/guilang.dat"); }
    QString localDb() const { return file("local.mdb"); }
    QString templateDb() const { return file("defaultlocal.mdb"); }
    QString patIdFile() const { return file("PatID.txt"); }
    QString tiffReg() const { return file("tiff.reg"); }
    QString tiffDone() const { return file("tiff.done"); }
    QString splashIni() const { return file("Forms/Splash.ini"); }
    QString icon() const { return file("omrel.ico"); }
    QString logo() const { return file("Splash.jpg"); }
    QString secondSplashPicture() const { return file("splash.jpg"); }
    QString bodypartsIni() const { return file("LUT/Bodyparts.ini"); }
    QString helpProgram() const { return file("help"); }
    QString mailerProgram() const { return file("mailer"); }
    QString lockFile() const { return file("torvelle.lock"); }

    // The folders the start-up creates when missing, in the order it creates them.
    QStringList startupFolders() const;

private:
    QString root_;
};

} // namespace torvelle
