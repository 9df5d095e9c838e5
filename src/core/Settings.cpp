/*
 * Moves settings between the fields of a Settings object and the text values of a SettingsStore. A
 * table of bindings, built anew for the object at hand, pairs fields with their section and key,
 * so that loading and saving walk the same list: loading converts stored text into the field,
 * saving converts the field back to text and then syncs the store. The language can also be read
 * alone, and window rectangles bypass the table. Text that does not convert leaves its field
 * untouched.
 */
#include "core/Settings.h"

#include "core/Log.h"
#include "core/SettingsStore.h"

#include <QStringList>
#include <variant>
#include <vector>

namespace torvelle {

namespace {

// How a value is written: check boxes as "1"/"0", the two font flags as "-1"/"0".
enum class BoolForm { Flag, Boolean };

// Carries the written form along with the pointer so that Writer can choose the text; Reader
// ignores form and accepts both.
struct BoolField {
    bool* value;
    BoolForm form;
};

// target points into the Settings object given to Bindings, so a Binding must not outlive that
// object. The type held in the variant picks the overload in Reader and Writer; a new field type
// needs an alternative here and an overload in both.
struct Binding {
    const char* section;
    QString key;
    std::variant<int*, BoolField, QString*, double*> target;
    // False for entries that are loaded but not written back, so a value put into the store by
    // hand is not overwritten when the other settings are saved.
    bool saved; // written by SaveSettings
};

std::vector<Binding> Bindings(Settings& s) {
    std::vector<Binding> b = {
        {"GUI", "Language", &s.language, true},
        {"GUI", "InitTab", &s.initTab, true},
        {"GUI", "SecDisp", BoolField{&s.secDisp, BoolForm::Flag}, true},
        {"GUI", "UpdateSecDisp", BoolField{&s.updateSecDisp, BoolForm::Flag}, true},
        {"Default", "BodypartIndex", &s.bodypartIndex, false},
        {"Image", "StudyDelete", &s.studyDelete, true},
        {"Image", "AutoDelete", BoolField{&s.autoDelete, BoolForm::Flag}, true},
        {"Image", "UniquePatientID", BoolField{&s.uniquePatientId, BoolForm::Flag}, true},
        {"Image", "Institution", &s.institution, true},
        {"Image", "Modality_Index", &s.modalityIndex, true},
        {"Image", "Modality_SOP", &s.modalitySop, true},
        {"Image", "Modality_Handle", &s.modalityHandle, true},
        {"Image", "DontKeepPatient", BoolField{&s.dontKeepPatient, BoolForm::Flag}, true},
        {"Image", "KeepUnarchived", BoolField{&s.keepUnarchived, BoolForm::Flag}, true},
        {"Image", "ExEdge", BoolField{&s.exEdge, BoolForm::Flag}, true},
        {"Image", "PixelPitch", &s.pixelPitch, false},
        {"Image", "UIDRoot", &s.uidRoot, false},
        {"Image", "RawDropFile", &s.rawDropFile, false},
        {"Image", "MaxPictureSide", &s.maxPictureSide, false},
        {"Stolvar", "LocalAET", &s.localAet, true},
        {"Query", "SearchByPatient", BoolField{&s.searchByPatient, BoolForm::Flag}, false},
        {"Worklist", "LocalAET", &s.worklistLocalAet, true},
        {"Worklist", "RemoteAET", &s.worklist.aet, true},
        {"Worklist", "RemoteIP", &s.worklist.ip, true},
        {"Worklist", "RemotePort", &s.worklist.port, true},
        {"Worklist", "TLS", BoolField{&s.worklist.tls, BoolForm::Flag}, true},
        {"Worklist", "TLSCAFile", &s.worklist.tlsCaFile, true},
        {"Worklist", "Station", &s.worklistStation, true},
        {"Worklist", "Modality", &s.worklistModality, true},
        {"Worklist", "Debug", BoolField{&s.worklistDebug, BoolForm::Flag}, true},
        {"Printers", "FontType", &s.fontType, true},
        {"Printers", "FontSize", &s.fontSize, true},
        {"Printers", "FontBold", BoolField{&s.fontBold, BoolForm::Boolean}, true},
        {"Printers", "FontItalic", BoolField{&s.fontItalic, BoolForm::Boolean}, true},
        {"Position", "x", &s.positionX, true},
        {"Position", "y", &s.positionY, true},
        {"Video", "Bright", &s.bright, true},
        {"Video", "Contr", &s.contr, true},
        {"Video", "Sat", &s.sat, true},
        {"Video", "Hue", &s.hue, true},
        {"Video", "VideoIn", &s.videoIn, true},
        {"Video", "Compressor", &s.videoCompressor, true},
        {"Serial", "Port", &s.serialPort, false},
        {"TLS", "CertificateFile", &s.tlsCertificateFile, true},
        {"TLS", "KeyFile", &s.tlsKeyFile, true},
        {"Audit", "Syslog", BoolField{&s.auditSyslog, BoolForm::Flag}, true},
        {"Audit", "SyslogHost", &s.auditSyslogHost, true},
        {"Audit", "SyslogPort", &s.auditSyslogPort, true},
        {"Network", "ConnectTimeout", &s.connectTimeout, false},
        {"Network", "AcseTimeout", &s.acseTimeout, false},
        {"Network", "DimseTimeout", &s.dimseTimeout, false},
    };
    for (int i = 0; i < 3; ++i) {
        // Stored numbers start at 1, the array at 0: i = 0 binds "Remote1_AET" to archives[0], i =
        // 2 binds "Remote3_AET" to archives[2].
        const QString prefix = QStringLiteral("Remote%1_").arg(i + 1);
        b.push_back({"Stolvar", prefix + "AET", &s.archives[i].aet, true});
        b.push_back({"Stolvar", prefix + "IP", &s.archives[i].ip, true});
        b.push_back({"Stolvar", prefix + "Port", &s.archives[i].port, true});
        b.push_back(
            {"Stolvar", prefix + "TLS", BoolField{&s.archives[i].tls, BoolForm::Flag}, true});
        b.push_back({"Stolvar", prefix + "TLSCAFile", &s.archives[i].tlsCaFile, true});
    }
    return b;
}

// Holds only a reference, so the text must live until the call is over: in LoadSettings the
// optional outlasts the visit, in ReadLanguageSetting the temporary lasts to the end of the full
// expression.
struct Reader {
    const QString& text;
    void operator()(int* v) const {
        bool ok = false;
        // toInt returns 0 on failure, so the result goes into a local first: " 12 " gives 12,
        // while "4.5" or an empty text leaves *v as it was.
        const int parsed = text.trimmed().toInt(&ok);
        if (ok)
            *v = parsed;
    }
    void operator()(double* v) const {
        bool ok = false;
        const double parsed = text.trimmed().toDouble(&ok);
        if (ok)
            *v = parsed;
    }
    // An empty stored text counts as a value here and replaces the default; blanks are kept too.
    void operator()(QString* v) const { *v = text; }
    void operator()(BoolField f) const {
        const QString t = text.trimmed();
        bool ok = false;
        // Every nonzero number means true, so "1" and "-1" both load as set. The words are tried
        // only when the text is no number; a text such as "yes" changes nothing.
        const int parsed = t.toInt(&ok);
        if (ok)
            *f.value = parsed != 0;
        else if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            *f.value = true;
        else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            *f.value = false;
    }
};

struct Writer {
    QString operator()(int* v) const { return QString::number(*v); }
    // Fifteen significant digits keep the text clean: 0.1 is written as "0.1", where seventeen
    // digits would give "0.10000000000000001".
    QString operator()(double* v) const { return QString::number(*v, 'g', 15); }
    QString operator()(QString* v) const { return *v; }
    QString operator()(BoolField f) const {
        if (f.form == BoolForm::Boolean)
            return *f.value ? QStringLiteral("-1") : QStringLiteral("0");
        return *f.value ? QStringLiteral("1") : QStringLiteral("0");
    }
};

} // namespace

// A missing key is skipped, so its field keeps what the caller passed in; the defaults come out
// only if settings was newly built.
void LoadSettings(const SettingsStore& store, Settings& settings) {
    for (const Binding& binding : Bindings(settings)) {
        if (const auto text = store.read(QLatin1String(binding.section), binding.key))
            std::visit(Reader{*text}, binding.target);
    }
}

void SaveSettings(SettingsStore& store, const Settings& settings) {
    // The bindings point into the object only to read it here.
    for (const Binding& binding : Bindings(const_cast<Settings&>(settings))) {
        if (binding.saved)
            store.write(QLatin1String(binding.section), binding.key,
                        std::visit(Writer{}, binding.target));
    }
    // One sync after the loop brings all the changes to disk together instead of once per key.
    store.sync();
}

// The fallback "0" equals the default of the field, so a missing key and a text that is no number
// both give 0.
int ReadLanguageSetting(const SettingsStore& store) {
    Settings s;
    Reader{store.read(QStringLiteral("GUI"), QStringLiteral("Language"), QStringLiteral("0"))}(
        &s.language);
    return s.language;
}

WindowRect GetWindowSettings(const SettingsStore& store, const QString& windowKey, Log& log) {
    WindowRect rect;
    const QString text = store.read(QStringLiteral("Position"), windowKey, QString());
    // A window without a stored position is normal: it gives the all-zero rectangle, which
    // usable() rejects, and logs nothing.
    if (text.isEmpty())
        return rect;
    const QStringList parts = text.split(QLatin1Char(','));
    // The order must match the text that SaveWindowSettings builds.
    qint32* fields[] = {&rect.left, &rect.top, &rect.width, &rect.height};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // ok stays false for an absent part as well as for one that is no number. "10,20,,600"
        // logs part 3 and leaves width at 0, while left, top and height are still taken; parts
        // after the fourth are ignored.
        const qint32 value = i < parts.size() ? parts.at(i).trimmed().toInt(&ok) : 0;
        if (ok)
            *fields[i] = value;
        else
            log.LogError(13,
                         QStringLiteral("Type mismatch in part %1 of \"%2\"").arg(i + 1).arg(text),
                         QStringLiteral("Global GetWindowSettings"));
    }
    return rect;
}

// Shares the section "Position" with the "x" and "y" entries of the bindings, so windowKey must be
// neither of these.
void SaveWindowSettings(SettingsStore& store, const QString& windowKey, const WindowRect& rect) {
    store.write(QStringLiteral("Position"), windowKey,
                QStringLiteral("%1,%2,%3,%4")
                    .arg(rect.left)
                    .arg(rect.top)
                    .arg(rect.width)
                    .arg(rect.height));
    store.sync();
}

} // namespace torvelle
