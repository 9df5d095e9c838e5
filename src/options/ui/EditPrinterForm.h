// The printer editor of the options dialog: name, address, port, AE title, film size, bit depth
// and magnification of one film printer; OK writes the entry to the settings store at once.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

class QComboBox;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace torvelle {

class LanguageDatabase;
class Log;
class PrinterList;
class SettingsStore;

class EditPrinterForm : public QDialog {
    Q_OBJECT
public:
    enum Field { NameField, IPField, PortField, AETField };
    // Tells the operator that the entry could not be written to the settings file.
    using StoreFailed = std::function<void(QWidget*, const QString& settingsFile)>;

    // In list.PrinterEditMode's edit mode the fields show row of list. OK leaves the entry as
    // list.PendingPrinter; Cancel leaves none pending.
    EditPrinterForm(PrinterList& list, int row, SettingsStore& store, LanguageDatabase& language,
                    Log& log, StoreFailed storeFailed, QWidget* parent = nullptr);

    QLineEdit* field(Field f) const { return fields_[f]; }
    QComboBox* filmSizeList() const { return cboFilmSize_; }
    QComboBox* bitList() const { return cboBit_; }
    QComboBox* magnificationList() const { return cboMagnification_; }
    QPushButton* okButton() const { return cmdOK_; }
    QPushButton* cancelButton() const { return cmdCancel_; }
    // The field has the red background of a value that is missing or not usable.
    bool marked(Field f) const;

    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void buildControls();
    void showRow(int row);
    void applyTexts(LanguageDatabase& language);
    void mark(Field f, bool bad);

    PrinterList& list_;
    SettingsStore& store_;
    Log& log_;
    StoreFailed storeFailed_;
    QString nameRule_;
    std::array<QLineEdit*, 4> fields_{};
    QCheckBox* chkTls_ = nullptr;
    QLineEdit* txtTlsCa_ = nullptr; // the CA certificates to trust (PEM)
    std::array<bool, 4> marked_{};
    QComboBox* cboFilmSize_ = nullptr;
    QComboBox* cboBit_ = nullptr;
    QComboBox* cboMagnification_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

} // namespace torvelle
