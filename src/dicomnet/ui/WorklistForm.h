// The worklist dialog: today's scheduled examinations of the worklist node, one of which the
// operator takes as the current patient.
#pragma once

#include "core/Settings.h"
#include "dicomnet/net/WorklistQuery.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace torvelle {

class DicomLogView;
class JobRunner;
class LanguageDatabase;
class Log;
class MessageTable;
class NetworkLog;
class NetworkLogFile;
class SettingsStore;

class WorklistForm : public QDialog {
    Q_OBJECT
public:
    struct Context {
        Settings settings; // the worklist node, its filters, Worklist/Debug and the time-outs
        SettingsStore& store;
        Log& log;
        LanguageDatabase& language;
        const MessageTable& messages;
        NetworkLog& networkLog;
        QString logsDir;  // <app>/Logs, for DICOMWorklist.log
        QString appTitle; // the title of the message boxes
        QString caption;  // the window's title
    };
    // How the dialog tells the operator; tests answer without a message box.
    struct Prompts {
        std::function<void(QWidget*, const QString& title, const QString& text)> info;
        std::function<void(QWidget*, const QString& title, const QString& text)> error;
    };
    static Prompts MessageBoxPrompts();

    // runner: runs the query; the dialog cancels it when it is closed or goes.
    WorklistForm(Context context, Prompts prompts, JobRunner& runner, QWidget* parent = nullptr);
    ~WorklistForm() override;

    // Texts, an empty list and a new query; the answers arrive while the window keeps painting.
    // Runs when the window opens and through Refresh.
    void Activate();
    // One row per answer, in the order given.
    void SaveData(const std::vector<WorklistEntry>& entries);
    void cmdApply_Click();
    void cmdRefresh_Click();
    void cmdCancel_Click();

    // The answer the operator applied; nothing after Cancel or a failed query. The caller
    // copies it into the patient field list and registers the patient.
    const std::optional<WorklistEntry>& chosenEntry() const { return chosen_; }
    bool queryRunning() const { return running_; }

    QTreeWidget* list() const { return lvWorklist_; }
    QTabWidget* tabs() const { return tabs_; }
    DicomLogView* logView() const { return dicomLog_; }
    QPushButton* applyButton() const { return cmdApply_; }
    QPushButton* refreshButton() const { return cmdRefresh_; }
    QPushButton* cancelButton() const { return cmdCancel_; }

signals:
    // The answers of a query are listed (or its failure was told).
    void queryFinished();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What the operator's box says of a failed query: his language's sentence where the text
    // table has one for the failure, else the toolkit's description.
    QString operatorText(NetFailure failure, const QString& description) const;
    void buildControls();
    void applyStoredRectangle();
    void storeRectangle();
    void startQuery();
    void showResult(const WorklistResult& result);
    void sortByColumn(int column);
    void setQueryRunning(bool running);

    Context context_;
    Prompts prompts_;
    JobRunner& runner_;
    JobHandle query_;
    std::vector<WorklistEntry> entries_;
    std::optional<WorklistEntry> chosen_;
    bool running_ = false;
    bool activated_ = false;
    int previousDetail_ = 0;
    NetworkLogFile* logFile_ = nullptr;

    QTabWidget* tabs_ = nullptr;
    QTreeWidget* lvWorklist_ = nullptr;
    DicomLogView* dicomLog_ = nullptr;
    QPushButton* cmdApply_ = nullptr;
    QPushButton* cmdRefresh_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

} // namespace torvelle
