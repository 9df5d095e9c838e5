// The options dialog's fields loaded from the settings and applied to them by OK.
#include "options/OptionFields.h"

#include "options/OptionRules.h"

#include <algorithm>

namespace torvelle {

namespace {

// Valid positions run from 0 to count - 1: with a count of 3, position 2 is kept while 3 and -1
// give the fallback.
int PositionOr(int position, int count, int fallback) {
    return position >= 0 && position < count ? position : fallback;
}

// A value outside the range moves to the nearer end: a stored 200 becomes 128 in the range -128 to
// 128.
int Clamped(int value, SliderRange range) {
    return std::clamp(value, range.minimum, range.maximum);
}

} // namespace

// A default-constructed Settings supplies the fallbacks, so they follow the defaults declared
// there. videoInput, videoCompressor and chosenModalityHandle are not filled here; unless the
// dialog sets them later, ApplyOptionFields leaves their settings alone.
OptionFields LoadOptionFields(const Settings& settings) {
    const Settings defaults;
    OptionFields f;
    f.modality =
        PositionOr(settings.modalityIndex, int(ModalityEntries().size()), defaults.modalityIndex);
    f.institution = settings.institution;
    f.autoDelete = settings.autoDelete;
    f.weeks =
        QString::number(settings.studyDelete >= 1 ? settings.studyDelete : defaults.studyDelete);
    f.keepUnarchived = settings.keepUnarchived;
    f.uniquePatientId = settings.uniquePatientId;
    f.deletePatient = settings.dontKeepPatient;
    f.imageEdge = settings.exEdge;
    // ApplyOptionFields stores the slider values without clamping them again, so this is where an
    // out-of-range setting is corrected: a stored brightness of 300 loads as 128, and OK then
    // saves 128.
    f.bright = Clamped(settings.bright, kBrightRange);
    f.contr = Clamped(settings.contr, kContrRange);
    f.sat = Clamped(settings.sat, kSatRange);
    f.hue = Clamped(settings.hue, kHueRange);
    f.localAet = settings.localAet;
    f.archives = settings.archives;
    // The slots are read back by index in ApplyOptionFields, so both places must keep this order:
    // own title at 0, the node at 1 to 3, station at 4, modality at 5.
    f.worklist = {settings.worklistLocalAet, settings.worklist.aet,    settings.worklist.ip,
                  settings.worklist.port,    settings.worklistStation, settings.worklistModality};
    f.worklistLog = settings.worklistDebug;
    f.tlsCertificateFile = settings.tlsCertificateFile;
    f.tlsKeyFile = settings.tlsKeyFile;
    f.worklistTls = settings.worklist.tls;
    f.worklistTlsCaFile = settings.worklist.tlsCaFile;
    f.auditSyslog = settings.auditSyslog;
    f.auditSyslogHost = settings.auditSyslogHost;
    f.auditSyslogPort = QString::number(settings.auditSyslogPort);
    f.language = PositionOr(settings.language, kLanguageCount, 1);
    f.startTab = PositionOr(settings.initTab, kStartTabCount, defaults.initTab);
    f.secondaryDisplay = settings.secDisp;
    f.updateSecondaryDisplay = settings.updateSecDisp;
    f.fontType = settings.fontType;
    f.fontSize = QString::number(settings.fontSize);
    f.fontBold = settings.fontBold;
    f.fontItalic = settings.fontItalic;
    return f;
}

// Changes only the settings that have a field and leaves the rest of the object as it was. No step
// stops the others, so one unreadable number does not lose the remaining input.
void ApplyOptionFields(const OptionFields& f, Settings& settings) {
    // 1. The age limit.
    settings.studyDelete = StudyDeleteFromText(f.weeks);
    // 2. Check boxes and list positions.
    settings.autoDelete = f.autoDelete;
    settings.uniquePatientId = f.uniquePatientId;
    // A list with nothing selected carries -1, which must not reach the settings as a position;
    // the tests for the start tab and the video lists do the same.
    if (f.language >= 0)
        settings.language = f.language;
    settings.exEdge = f.imageEdge;
    settings.dontKeepPatient = f.deletePatient;
    settings.keepUnarchived = f.keepUnarchived;
    if (f.startTab >= 0)
        settings.initTab = f.startTab;
    settings.secDisp = f.secondaryDisplay;
    settings.updateSecDisp = f.updateSecondaryDisplay;
    settings.worklistDebug = f.worklistLog;
    // 3. The own AE title and the archive nodes.
    settings.localAet = f.localAet;
    settings.archives = f.archives;
    // 4. The worklist node and its filters.
    settings.worklistLocalAet = f.worklist[0];
    // The node is replaced as a whole. Slots 1 to 3 give title, address and port, and the two TLS
    // values come from fields of their own.
    settings.worklist = {f.worklist[1], f.worklist[2], f.worklist[3], f.worklistTls,
                         f.worklistTlsCaFile};
    settings.worklistStation = f.worklist[4];
    settings.worklistModality = f.worklist[5];
    // 5. The print font.
    settings.fontBold = f.fontBold;
    settings.fontItalic = f.fontItalic;
    settings.fontType = f.fontType;
    // "12.6" is stored as 13, while text that is no number leaves the old size.
    if (const auto size = FontSizeFromText(f.fontSize))
        settings.fontSize = *size;
    // 6. Picture adjustments, the video input and the compressor of the movies.
    settings.bright = f.bright;
    settings.contr = f.contr;
    settings.sat = f.sat;
    settings.hue = f.hue;
    if (f.videoInput >= 0)
        settings.videoIn = f.videoInput;
    if (f.videoCompressor >= 0)
        settings.videoCompressor = f.videoCompressor;
    // 7. The image type of cut images, then the institution.
    if (f.modality >= 0) {
        // The three modality settings move separately. The position follows the list, the handle
        // changes only after a choice in this dialog, and the SOP class only when the position has
        // one: position 7 (MPG2) has none, so the former class stays.
        settings.modalityIndex = f.modality;
        if (f.chosenModalityHandle)
            settings.modalityHandle = *f.chosenModalityHandle;
        if (const auto sop = SopClassOfModality(f.modality))
            settings.modalitySop = *sop;
    }
    settings.institution = f.institution;
    // 8. TLS and the audit trail's syslog copy; a port that is no number keeps the setting.
    settings.tlsCertificateFile = f.tlsCertificateFile.trimmed();
    settings.tlsKeyFile = f.tlsKeyFile.trimmed();
    settings.auditSyslog = f.auditSyslog;
    settings.auditSyslogHost = f.auditSyslogHost.trimmed();
    bool portOk = false;
    const int port = f.auditSyslogPort.trimmed().toInt(&portOk);
    // toInt accepts 70000 as a number, so the port range needs its own test. " 514 " is stored as
    // 514, while 0 and 70000 keep the old port.
    if (portOk && port > 0 && port < 65536)
        settings.auditSyslogPort = port;
}

} // namespace torvelle
