// The options dialog on a temporary settings file.
#include "OptionFormFixture.h"

#include "options/ui/EditPrinterForm.h"
#include "support/LanguageDbFixture.h"

#include <QDialog>

namespace torvelle::test {

// The store and the capture can use ini() and log_ here because the header declares dir_ and log_
// before them.
OptionFormFixture::OptionFormFixture()
    : store_(std::make_unique<SettingsStore>(ini())),
      capture_(std::make_unique<GstVideoCapture>(log_, false)) {
    // A silent node must not hold a test for the default half minute.
    settings_.connectTimeout = 2;
    settings_.acseTimeout = 2;
    settings_.dimseTimeout = 2;
}

OptionFormFixture::~OptionFormFixture() = default;

// The hooks read chosenFont_ and editor_ when they are called, so a test can change its answers
// while the dialog is open. They capture this, so the dialog must not outlive the fixture.
OptionForm::Hooks OptionFormFixture::hooks() {
    OptionForm::Hooks hooks;
    hooks.chooseFont = [this](QWidget*, const QFont&) { return chosenFont_; };
    hooks.runEditor = [this](EditPrinterForm& editor) {
        return editor_ ? editor_(editor) : int(QDialog::Rejected);
    };
    hooks.showWarning = [this](QWidget*, const QString& text) { warnings_ << text; };
    return hooks;
}

// Takes a language from 0 to 2. Its database is made on first use and then kept, so tests can read
// texts from languages_ once open() has been called for that language.
std::unique_ptr<OptionForm> OptionFormFixture::open(int language) {
    auto& db = languages_[size_t(language)];
    if (!db)
        db = std::make_unique<LanguageDatabase>(BuiltLanguageDb(), language, log_);
    // ToolTabCaptions opens and closes the database while the arguments are evaluated, so it is
    // closed again when the constructor starts.
    auto form = std::make_unique<OptionForm>(settings_, *store_, *db, log_, runner_, *capture_,
                                             ToolTabCaptions(*db), hooks());
    form->show();
    return form;
}

// The old store is destroyed before the new one opens the same file, so close dialogs opened on it
// first. Loading into a fresh Settings keeps values of the earlier run from showing through where
// the file has none.
void OptionFormFixture::restart() {
    store_.reset();
    store_ = std::make_unique<SettingsStore>(ini());
    Settings fresh;
    LoadSettings(*store_, fresh);
    settings_ = fresh;
}

QStringList OptionFormFixture::errorLog() const {
    return ErrorLogLines(log_.errorLogPath());
}

// Returns an empty list if the database cannot be opened; otherwise it is closed again before
// returning.
QStringList ToolTabCaptions(LanguageDatabase& language) {
    QStringList captions;
    if (!language.OpenLanguageDatabase())
        return captions;
    for (const char* key : {"SSTab1_0", "SSTab1_1", "SSTab1_2"})
        captions << language.GetComponentText(QLatin1String(key));
    language.CloseLanguageDatabase();
    return captions;
}

// The order is fixed, so two lists can be compared line by line. A field that is not added here
// goes unnoticed in those comparisons.
QStringList Describe(const OptionFields& f) {
    QStringList d;
    // Both places are filled in one call, so a value that itself contains "%1" is left as it is.
    auto add = [&d](const char* name, const QVariant& value) {
        d << QStringLiteral("%1=%2").arg(QLatin1String(name), value.toString());
    };
    add("modality", f.modality);
    add("institution", f.institution);
    add("autoDelete", f.autoDelete);
    add("weeks", f.weeks);
    add("keepUnarchived", f.keepUnarchived);
    add("uniquePatientId", f.uniquePatientId);
    add("deletePatient", f.deletePatient);
    add("imageEdge", f.imageEdge);
    add("bright", f.bright);
    add("contr", f.contr);
    add("sat", f.sat);
    add("hue", f.hue);
    add("videoInput", f.videoInput);
    add("videoCompressor", f.videoCompressor);
    add("localAet", f.localAet);
    for (const DicomNode& node : f.archives)
        add("archive", QStringList{node.aet, node.ip, node.port, node.tls ? "tls" : "plain",
                                   node.tlsCaFile}
                           .join(QLatin1Char('|')));
    for (const QString& text : f.worklist)
        add("worklist", text);
    add("worklistLog", f.worklistLog);
    add("tlsCertificateFile", f.tlsCertificateFile);
    add("tlsKeyFile", f.tlsKeyFile);
    add("worklistTls", f.worklistTls);
    add("worklistTlsCaFile", f.worklistTlsCaFile);
    add("auditSyslog", f.auditSyslog);
    add("auditSyslogHost", f.auditSyslogHost);
    add("auditSyslogPort", f.auditSyslogPort);
    add("language", f.language);
    add("startTab", f.startTab);
    add("secondaryDisplay", f.secondaryDisplay);
    add("updateSecondaryDisplay", f.updateSecondaryDisplay);
    add("fontType", f.fontType);
    add("fontSize", f.fontSize);
    add("fontBold", f.fontBold);
    add("fontItalic", f.fontItalic);
    return d;
}

} // namespace torvelle::test
