// The e-mail dialog "Send E-Mail": subject, message, the progress of the export and Send.
#pragma once

#include "export/ExportTexts.h"
#include "export/MailExport.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace torvelle {

class JobRunner;
class LanguageDatabase;
class Log;

class ExportForm : public QDialog {
    Q_OBJECT
public:
    // How the dialog tells and asks the operator; tests answer without a message box.
    struct Prompts {
        std::function<void(QWidget*, const QString& text)> showError;
        // Not every image gave a picture: true sends the mail with the others.
        std::function<bool(QWidget*, const QString& text)> askSendRest;
    };
    static Prompts MessageBoxPrompts(const QString& boxTitle);

    // job: the files to mail, taken when the command started. The texts of the window come
    // from language when it is readable; otherwise the built-in captions stay. runner does the
    // work of Send.
    ExportForm(MailJob job, LanguageDatabase& language, Log& log, JobRunner& runner,
               Prompts prompts, QWidget* parent = nullptr);

    // Set when Send has made a complete mail folder and the dialog closed.
    MailHandover& handover() { return handover_; }
    bool busy() const { return busy_; }

    QLineEdit* subjectBox() const { return txtSubject_; }
    QPlainTextEdit* messageBox() const { return txtBody_; }
    QProgressBar* progressBar() const { return pbExport_; }
    QPushButton* sendButton() const { return cmdSend_; }
    QPushButton* cancelButton() const { return cmdCancel_; }

    // Send: exports, zips and writes the text files off the user-interface thread; the dialog
    // closes when the mail folder is complete and stays open, its texts kept, when it is not.
    void cmdSend_Click();
    // Cancel: closes; nothing is exported. Refused while a Send is running.
    void cmdCancel_Click();

    void reject() override;

signals:
    // The work of a Send has ended, whatever came of it.
    void sendFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void applyTexts(LanguageDatabase& language);
    void setBusy(bool busy);
    void showProgress(int value, int maximum);
    void finishSend(const MailOutcome& outcome);
    QString failureText(const MailOutcome& outcome) const;

    MailJob job_;
    Log& log_;
    JobRunner& runner_;
    Prompts prompts_;
    ExportTexts texts_;
    MailHandover handover_;
    bool busy_ = false;
    QLabel* lblSubject_ = nullptr;
    QLabel* lblMessage_ = nullptr;
    QLineEdit* txtSubject_ = nullptr;
    QPlainTextEdit* txtBody_ = nullptr;
    QProgressBar* pbExport_ = nullptr;
    QPushButton* cmdSend_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

} // namespace torvelle
