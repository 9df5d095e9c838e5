// The print dialog "Print Preview": a preview of the film, the choice of printer and the film's
// labels and comment, and Print, which sends the film while the window stays usable.
#pragma once

#include "core/PrinterSettings.h"
#include "core/Settings.h"
#include "dicomnet/print/FilmPrint.h"
#include "viewer/Viewer.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace torvelle {

class AuditTrail;

class JobRunner;
class LanguageDatabase;
class Log;
class PrintViewer;
class SettingsStore;

class PrintDialogForm : public QDialog {
    Q_OBJECT
public:
    // How the dialog tells the operator and where its network log goes; tests answer without
    // message boxes.
    struct Hooks {
        // "#<number>: <description>" of a failed print, with an error icon.
        std::function<void(QWidget*, const QString& text)> showError;
        // The printer's warnings of a film that printed, one a line.
        std::function<void(QWidget*, const QString& text)> showWarning;
        // One line of the DICOM network log (the log window's feed), on the interface thread.
        std::function<void(const QString& line)> networkLog;
        // Told of every film job when it ends, also after the dialog has closed.
        AuditTrail* audit = nullptr;
    };
    static Hooks MessageBoxHooks(const QString& boxTitle);

    // mainViewer: the images to print (copied at once). store: the printer entries; the chosen
    // printer is written back as Printers/LastUsed. settings: the own AE title, the time-outs
    // and the comment font. runner: sends the film. imageComment: the image comment of the
    // current patient.
    PrintDialogForm(const Viewer& mainViewer, SettingsStore& store, const Settings& settings,
                    LanguageDatabase& language, Log& log, JobRunner& runner,
                    const QString& imageComment, Hooks hooks, QWidget* parent = nullptr);
    ~PrintDialogForm() override;

    Viewer& previewViewer() { return preview_; }
    PrintViewer* printViewer() const { return printViewer_; }
    QComboBox* printerList() const { return cboPrinter_; }
    QLineEdit* ipField() const { return txtIP_; }
    QLineEdit* portField() const { return txtPort_; }
    QLineEdit* aetField() const { return txtAET_; }
    QLineEdit* filmSizeField() const { return txtFilmSize_; }
    QLineEdit* bitField() const { return txtBit_; }
    QLineEdit* magnificationField() const { return txtMagnification_; }
    QCheckBox* printLabelsBox() const { return chkPrintLabels_; }
    QCheckBox* imageCommentBox() const { return chkImgCom_; }
    QPushButton* printButton() const { return cmdPrint_; }
    QPushButton* closeButton() const { return cmdClose_; }
    bool printing() const { return printing_; }

    // The handlers as the controls run them.
    void cboPrinter_Click();
    void chkPrintLabels_Click();
    void chkImgCom_Click();
    void cmdPrint_Click();
    void cmdClose_Click();

signals:
    // A print ended (ok false: it failed, the operator has been told).
    void printFinished(bool ok);

private:
    void buildControls();
    void applyTexts(LanguageDatabase& language);
    void loadPrinters();
    void finishPrint(const PrintResult& result);
    void failPrint(int number, const QString& description);

    SettingsStore& store_;
    Settings settings_;
    Log& log_;
    JobRunner& runner_;
    QString imageComment_;
    Hooks hooks_;
    Viewer preview_;
    QStringList names_;
    QSize maxImageSize_; // of the chosen printer; empty: the default
    // The chosen printer's TLS switch and trusted CA certificates.
    DicomNode tlsNode_;
    bool printing_ = false;

    PrintViewer* printViewer_ = nullptr;
    QLabel* lblSelectPrinter_ = nullptr;
    QComboBox* cboPrinter_ = nullptr;
    QLineEdit* txtIP_ = nullptr;
    QLineEdit* txtPort_ = nullptr;
    QLineEdit* txtAET_ = nullptr;
    QLineEdit* txtFilmSize_ = nullptr;
    QLineEdit* txtBit_ = nullptr;
    QLineEdit* txtMagnification_ = nullptr;
    QCheckBox* chkPrintLabels_ = nullptr;
    QCheckBox* chkImgCom_ = nullptr;
    QPushButton* cmdPrint_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

} // namespace torvelle
