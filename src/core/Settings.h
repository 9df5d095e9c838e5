// Every user setting of the workstation with its default, and loading and saving them.
#pragma once

#include <QString>
#include <array>

namespace torvelle {

class Log;
class SettingsStore;

// A DICOM peer: called AE title, address and port. It takes part only when all three are set.
struct DicomNode {
    QString aet;
    QString ip;
    QString port;
    // DICOM over TLS to this node, trusting the CA certificates of tlsCaFile (PEM).
    bool tls = false;
    QString tlsCaFile;
    bool complete() const { return !aet.isEmpty() && !ip.isEmpty() && !port.isEmpty(); }
};

struct Settings {
    // GUI
    int language = 0; // 0 German, 1 English, 2 Swedish; others English
    int initTab = 0;
    bool secDisp = false;
    bool updateSecDisp = false;
    // Default
    int bodypartIndex = 0;
    // Image
    int studyDelete = 1; // weeks
    bool autoDelete = true;
    bool uniquePatientId = false;
    QString institution;
    int modalityIndex = 4;
    QString modalitySop = QStringLiteral("1.2.840.10008.5.1.4.1.1.6.1");
    QString modalityHandle = QStringLiteral("US");
    bool dontKeepPatient = false;
    // 1: the age and space rules never delete an image that is not archived yet. On unless the
    // operator turns it off: an image no archive holds is the only copy there is.
    bool keepUnarchived = true;
    bool exEdge = false;
    QString pixelPitch = QStringLiteral("0.127"); // read only; set in the store by hand
    QString uidRoot;                              // read only; empty: "2.25." UUID UIDs
    QString rawDropFile;                          // read only; empty: <app>/newimage.raw
    int maxPictureSide = 16384; // read only; a larger picture (pixels a side) is not imported
    // Stolvar: own AE title and the three archive nodes
    QString localAet;
    std::array<DicomNode, 3> archives;
    // Query
    bool searchByPatient = false;
    // Worklist
    QString worklistLocalAet;
    DicomNode worklist;
    QString worklistStation;
    QString worklistModality;
    bool worklistDebug = false;
    // Printers
    QString fontType = QStringLiteral("Arial");
    int fontSize = 48;
    bool fontBold = false;
    bool fontItalic = false;
    // Position of the main window, twips
    double positionX = 0;
    double positionY = 0;
    // Video
    int bright = 0;
    int contr = 0;
    int sat = 0;
    int hue = 0;
    int videoIn = 1;
    int videoCompressor = 0; // of the recorded movies: 0 MPEG-2, 1 H.264
    // Serial foot switch (read only)
    QString serialPort = QStringLiteral("/dev/ttyS0");
    // The workstation's own certificate and private key (PEM) for every TLS association.
    QString tlsCertificateFile;
    QString tlsKeyFile;
    // The audit trail's copy as syslog messages (RFC 5424 over UDP) to the clinic's audit host.
    bool auditSyslog = false;
    QString auditSyslogHost;
    int auditSyslogPort = 514;
    // Association time-outs in seconds (read only)
    int connectTimeout = 5;
    int acseTimeout = 30;
    int dimseTimeout = 30;
    // The deadline of a whole call in seconds (read only); 0: twice the DIMSE time-out.
    int callDeadline = 0;
};

// Reads every setting into settings, key by key; a missing key gives the default, a stored text
// that does not convert leaves the field as it was.
void LoadSettings(const SettingsStore& store, Settings& settings);
// Writes the settings that the options dialog edits and the window position, key by key.
void SaveSettings(SettingsStore& store, const Settings& settings);

// The language setting alone, read at the very start before anything else.
int ReadLanguageSetting(const SettingsStore& store);

struct WindowRect {
    qint32 left = 0;
    qint32 top = 0;
    qint32 width = 0;
    qint32 height = 0;
    bool usable() const { return width != 0 && height != 0; }
    bool operator==(const WindowRect&) const = default;
};

// Position/<windowKey> as "left,top,width,height" in twips; a missing or non-numeric part is
// logged and stays 0.
WindowRect GetWindowSettings(const SettingsStore& store, const QString& windowKey, Log& log);
void SaveWindowSettings(SettingsStore& store, const QString& windowKey, const WindowRect& rect);

} // namespace torvelle
