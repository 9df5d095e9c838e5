// What the fields of the options dialog hold, and how OK turns them into settings.
#pragma once

#include "core/Settings.h"

#include <QString>
#include <array>
#include <optional>

namespace torvelle {

// The dialog's fields as values. Lists carry their position (-1: nothing selected), text
// fields their text as typed.
struct OptionFields {
    // Image
    int modality = 4;
    // The entry chosen in the image-type list since the dialog loaded; nothing when the
    // operator has not chosen one (Image/Modality_Handle then stays as it is).
    std::optional<QString> chosenModalityHandle;
    QString institution;
    bool autoDelete = true;
    QString weeks; // the text of the weeks list
    bool keepUnarchived = false;
    bool uniquePatientId = false;
    bool deletePatient = false;
    bool imageEdge = false;
    // Video
    int bright = 0;
    int contr = 0;
    int sat = 0;
    int hue = 0;
    int videoInput = -1;
    int videoCompressor = -1; // the component's, as the video input
    // DICOM server
    QString localAet;
    std::array<DicomNode, 3> archives;
    // Worklist: own AE title, called AE title, address, port, station, modality
    std::array<QString, 6> worklist;
    bool worklistLog = false;
    // Security: the station's own certificate and key, the worklist node's TLS switch and
    // trusted CA (the archives' are in archives), the audit trail's syslog copy.
    QString tlsCertificateFile;
    QString tlsKeyFile;
    bool worklistTls = false;
    QString worklistTlsCaFile;
    bool auditSyslog = false;
    QString auditSyslogHost;
    QString auditSyslogPort;
    // GUI
    int language = 0;
    int startTab = 0;
    bool secondaryDisplay = false;
    bool updateSecondaryDisplay = false;
    // Print font
    QString fontType;
    QString fontSize;
    bool fontBold = false;
    bool fontItalic = false;
};

// The number of entries of the lists whose position a setting is.
inline constexpr int kLanguageCount = 3;
inline constexpr int kStartTabCount = 3;

// The ranges of the picture adjustment sliders.
struct SliderRange {
    int minimum;
    int maximum;
};
inline constexpr SliderRange kBrightRange{-128, 128};
inline constexpr SliderRange kContrRange{-128, 128};
inline constexpr SliderRange kSatRange{-64, 64};
inline constexpr SliderRange kHueRange{-180, 180};

// The fields as the dialog shows them when it loads (the video input is the capture
// component's and is left at -1 here). A stored position that no entry has shows the setting's
// default entry, except a language number other than 0 to 2, which gives English and shows
// English. Slider values are held to their range. The weeks show the stored number: one of more
// than 6 weeks, set by hand, stays what OK saves instead of becoming 1 week, which would delete
// the older images at the next start; less than 1 shows the default 1.
OptionFields LoadOptionFields(const Settings& settings);

// The steps of OK, in order, each on its own: a field that does not convert leaves its setting
// as it was (the weeks become 1), a list without a selection too.
void ApplyOptionFields(const OptionFields& fields, Settings& settings);

} // namespace torvelle
