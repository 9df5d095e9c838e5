// The options dialog "Options": image defaults and retention, live video controls, archive and
// worklist nodes with their Verify buttons, language and start-up choices, the print font and
// the printer list. Created once per run and then only shown and hidden.
#pragma once

#include "dicomnet/net/NetResult.h"
#include "dicomnet/net/Verify.h"
#include "options/OptionFields.h"
#include "options/VerifyText.h"

#include <QDialog>
#include <QFont>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTreeView;

namespace torvelle {

class EditPrinterForm;
class JobRunner;
class LanguageDatabase;
class Log;
class PrinterList;
class SettingsStore;
class VideoCapture;
struct Settings;
struct VideoWindowOptions;

class OptionForm : public QDialog {
    Q_OBJECT
public:
    // How the dialog asks the operator; tests answer without dialogs.
    struct Hooks {
        // The system font dialog preset with font; nothing when it was cancelled.
        std::function<std::optional<QFont>(QWidget* parent, const QFont& font)> chooseFont;
        // Shows the printer editor modally; QDialog::Accepted when it was closed with OK.
        std::function<int(EditPrinterForm& editor)> runEditor;
        // A message with a warning icon (the settings file cannot be written).
        std::function<void(QWidget* parent, const QString& text)> showWarning;
    };
    static Hooks DialogHooks();

    // settings: the workstation's settings, changed by OK only. store: where OK saves them and
    // where the printer list is kept. runner: runs the Verify buttons' echoes. capture: the live
    // video the video controls act on. toolTabCaptions: the three tab captions of the main
    // window's tool pane (the start tab).
    OptionForm(Settings& settings, SettingsStore& store, LanguageDatabase& language, Log& log,
               JobRunner& runner, VideoCapture& capture, QStringList toolTabCaptions, Hooks hooks,
               QWidget* parent = nullptr);
    ~OptionForm() override;

    // The first showing loads the dialog (lists, fields, texts, printer list); later ones show
    // the fields as they were left.
    void setVisible(bool visible) override;
    bool loaded() const { return loaded_; }

    // What the fields hold now.
    OptionFields fields() const;
    PrinterList& printerList() { return *printers_; }

    // The handlers as the controls run them.
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdEditFont_Click();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdDelete_Click();

signals:
    // OK applied the fields to the settings and saved them; the workstation picks up what
    // acts during the run (institution, secondary display).
    void settingsApplied();
    // A Verify button's echo has come back and its result is shown.
    void verifyFinished();

private:
    // Building the tabs (OptionFormPages.cpp).
    void buildControls();
    QWidget* buildImagePage();
    QWidget* buildVideoPage();
    QWidget* buildServerPage();
    QWidget* buildWorklistPage();
    QWidget* buildGuiPage();
    QWidget* buildPrintPage();
    QWidget* buildSecurityPage();
    // The node with the TLS switch and trusted CA of the security page's row (0-2 the archives,
    // 3 the worklist).
    DicomNode withTls(DicomNode node, size_t row) const;
    void connectVideoControls();

    // Loading, in its order.
    void FormLoad();
    void fillLists();
    void showFields(const OptionFields& f);
    void showFontStyle(bool bold, bool italic);
    void applyTexts();
    void fillVideoLists();
    void showWindowOptions();
    void fitPrinterColumns();

    void applyPictureAdjustments();
    void changeWindowOptions(const std::function<void(VideoWindowOptions&)>& change);
    void chooseModality();
    void updatePrinterButtons();
    int selectedPrinterRow() const;
    // Checks the node for the work it is entered for (service), not only that it answers.
    void verify(QPushButton* button, QLabel* result, const AssociationTarget& target,
                NodeService service, const QString& prefix = {});
    void verifyPrinter();
    AssociationTarget targetOf(const DicomNode& node, const QString& callingAet) const;
    void warnStoreNotWritable(const QString& settingsFile);

    Settings& settings_;
    SettingsStore& store_;
    LanguageDatabase& language_;
    Log& log_;
    JobRunner& runner_;
    VideoCapture& capture_;
    QStringList toolTabCaptions_;
    Hooks hooks_;
    bool loaded_ = false;
    bool printerVerifying_ = false;
    std::optional<QString> chosenModality_;
    VerifyTexts verifyTexts_ = VerifyTexts::English();
    QString storeNotWritable_ = QStringLiteral("The settings could not be saved in %1.");
    // The echoes still running, cancelled when the dialog goes, so that closing the program
    // does not wait for a silent node's time-out.
    std::vector<JobHandle> echoes_;
    PrinterList* printers_ = nullptr;

    QTabWidget* tabs_ = nullptr;
    // Image
    QComboBox* cboModality_ = nullptr;
    QLineEdit* txtInstitution_ = nullptr;
    QCheckBox* chkAutoDelete_ = nullptr;
    QComboBox* cmbMonth_ = nullptr;
    QCheckBox* chkKeepUnarchived_ = nullptr;
    QCheckBox* chkUniqueID_ = nullptr;
    QCheckBox* chkDeletePatient_ = nullptr;
    QCheckBox* chkImgEdge_ = nullptr;
    // Video setup
    QSlider* tbrBrightness_ = nullptr;
    QSlider* tbrContrast_ = nullptr;
    QSlider* tbrSaturation_ = nullptr;
    QSlider* tbrHue_ = nullptr;
    QComboBox* cboVideoInputs_ = nullptr;
    QComboBox* cboVideoSubtypes_ = nullptr;
    QComboBox* cboVideoCompressors_ = nullptr;
    QPushButton* btnVideoCompressorSettings_ = nullptr;
    QComboBox* cboSize_ = nullptr;
    QCheckBox* chk1stEmbedded_ = nullptr;
    QCheckBox* chk1stAutoSize_ = nullptr;
    QCheckBox* chk1stStayOnTop_ = nullptr;
    QCheckBox* chk1stMouseMovesWindow_ = nullptr;
    QCheckBox* chk1stFullScreen_ = nullptr;
    QCheckBox* chk1stUseVideoPort_ = nullptr;
    QRadioButton* rdg1Box_ = nullptr;
    QRadioButton* rdg1Pan_ = nullptr;
    QRadioButton* rdg1Stretch_ = nullptr;
    QPushButton* btnEG1stNewLocation_ = nullptr;
    QPushButton* btnEG1stNewLocation2_ = nullptr;
    // DICOM server
    QLineEdit* txtLocalAET_ = nullptr;
    std::array<QLineEdit*, 3> txtRemoteAET_{};
    std::array<QLineEdit*, 3> txtRemoteIP_{};
    std::array<QLineEdit*, 3> txtRemotePort_{};
    std::array<QPushButton*, 3> cmdVerifyArchive_{};
    std::array<QLabel*, 3> lblVerifyArchive_{};
    // Worklist
    std::array<QLineEdit*, 6> txtWorklist_{};
    QCheckBox* chkWorklistLog_ = nullptr;
    QPushButton* cmdVerifyWorklist_ = nullptr;
    QLabel* lblVerifyWorklist_ = nullptr;
    // GUI
    QComboBox* cboLanguage_ = nullptr;
    QComboBox* cboTab_ = nullptr;
    QCheckBox* chkSecDisp_ = nullptr;
    QCheckBox* chkUpdateSecDisp_ = nullptr;
    // Print
    QLineEdit* txtFontType_ = nullptr;
    QLineEdit* txtFontSize_ = nullptr;
    QPushButton* cmdEditFont_ = nullptr;
    QTreeView* lvPrinter_ = nullptr;
    QPushButton* cmdAdd_ = nullptr;
    QPushButton* cmdEdit_ = nullptr;
    QPushButton* cmdDelete_ = nullptr;
    QPushButton* cmdVerifyPrinter_ = nullptr;
    QLabel* lblVerifyPrinter_ = nullptr;
    // Security
    QLineEdit* txtTlsCertificate_ = nullptr;
    QLineEdit* txtTlsKey_ = nullptr;
    std::array<QCheckBox*, 4> chkTls_{};
    std::array<QLineEdit*, 4> txtTlsCa_{};
    QCheckBox* chkAuditSyslog_ = nullptr;
    QLineEdit* txtAuditHost_ = nullptr;
    QLineEdit* txtAuditPort_ = nullptr;
    QLabel* lblAuditFile_ = nullptr;
    // Buttons
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

} // namespace torvelle
