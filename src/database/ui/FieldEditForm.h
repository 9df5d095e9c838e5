// The patient data dialog: the operator types a new patient or corrects the current one.
#pragma once

#include "database/PatientDialog.h"

#include <QDialog>
#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace torvelle {

class LanguageDatabase;
class MessageTable;
class PatientSession;

class FieldEditForm : public QDialog {
    Q_OBJECT
public:
    // How the dialog asks and warns; tests answer without a message box.
    struct Prompts {
        // The empty required fields (their labels, one a line) followed by message 42.
        std::function<void(QWidget*, const QString& text)> warnMissing;
        // Message 43: true for Yes.
        std::function<bool(QWidget*, const QString& text)> askOverwrite;
        // "#<number>: <description>".
        std::function<void(QWidget*, const QString& text)> showError;
    };
    static Prompts MessageBoxPrompts(const QString& boxTitle);

    // caption: the title of the main window's patient tab. language must be readable for the
    // button texts; when it is not, the built-in captions stay.
    FieldEditForm(PatientSession& session, const QString& patIdPath, LanguageDatabase& language,
                  const MessageTable& messages, const QString& caption, Prompts prompts,
                  QWidget* parent = nullptr);

    QLineEdit* input(int box) const { return txtInput_[size_t(box)]; }
    QComboBox* sexBox() const { return cboSex_; }
    QLabel* label(int i) const { return label1_[size_t(i)]; }
    QPushButton* applyButton() const { return cmdApply_; }
    QPushButton* cancelButton() const { return cmdCancel_; }

    // Apply and Cancel as the buttons run them.
    void cmdApply_Click();
    void cmdCancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void applyTexts(LanguageDatabase& language);
    void showLoaded();
    void takeEntries();
    void leaveTextBox();
    void showDateState();

    PatientSession& session_;
    PatientDialog dialog_;
    const MessageTable& messages_;
    Prompts prompts_;
    std::array<QLineEdit*, PatientDialog::kTextBoxCount> txtInput_{};
    std::array<QLabel*, 9> label1_{};
    QComboBox* cboSex_ = nullptr;
    QPushButton* cmdApply_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QString futureBirthDate_ =
        QStringLiteral("The date of birth lies in the future. Please check it.");
};

} // namespace torvelle
