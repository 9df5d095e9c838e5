// The main window: study strip, viewer area with the comment box, tool pane, menus, status bar.
// It lays out the widgets and hands its commands to the registry; the parts of the workstation
// carry them out.
#pragma once

#include "app/Commands.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTreeView;

namespace torvelle {

class LanguageDatabase;
class Log;
class PatientFieldModel;
struct ProgramInfo;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    // fields: the patient field list the window's list shows; databaseTab: the page of the
    // tool pane's second tab (the window takes it; none gives an empty page).
    MainForm(const ProgramInfo& program, PatientFieldModel& fields, QWidget* databaseTab = nullptr,
             QWidget* parent = nullptr);
    ~MainForm() override;

    // Every menu entry and button, by its command.
    CommandRegistry& commands() { return commands_; }
    QAction* action(Command command) const { return commands_.action(command); }
    QPushButton* button(Command command) const { return commands_.button(command); }
    // Other components by their name ("lblPeriod", "frmGeneral", ...).
    QWidget* component(const QString& name) const;

    // The text part of the window's set-up: the chosen language's captions, titles, list entries
    // and the tooltip of the commands not there yet. Without a readable language database the
    // built-in captions stay.
    void SetupMainWindowTexts(LanguageDatabase& language, Log& log);

    // The body-part list with the entry to select (-1: none); choosing one is no change.
    // The body-part list: entries shown by their names, each holding its preset's folder.
    void setBodyparts(const QStringList& folders, const QStringList& shown, int index);
    void setCopyrightText(const QString& text);

    QTabWidget* toolPane() const { return toolPane_; }
    // ListView1: a view on the workstation's patient field model.
    QTreeView* patientFieldList() const { return fieldList_; }
    QLineEdit* imageComment() const { return txtImageComment_; }
    // Above the field list while an image of another patient is shown: says so, and offers to
    // take that patient.
    QWidget* shownPatientPanel() const { return shownPatientPanel_; }
    void showShownPatient(const QString& text);
    void hideShownPatient();
    QComboBox* bodypartList() const { return cmbBodypart_; }
    QMenu* previewPopup() const { return previewPopup_; }
    // The place of the study strip and of the viewer; the parts put their widgets here.
    QWidget* stripArea() const { return stripArea_; }
    QStackedWidget* viewerArea() const { return viewerArea_; }

    void setStatusText(const QString& text);
    QString statusText() const;
    // The Cancel of a send that runs in the background, beside the status text (the command
    // SendCancel), shown while a send runs.
    void showSendCancel(bool shown);
    QPushButton* sendCancelButton() const { return cancelSend_; }

signals:
    // The operator chose a body part.
    void bodypartChosen(int index);
    // The operator picked an entry of the body-part list (also the one already chosen).
    void bodypartPicked(int index);

private:
    // Every button's tooltip (with its key where it has one) in the interface language.
    void applyToolTips(const LanguageDatabase& language);
    void buildMenus();
    void buildCentre(QWidget* databaseTab);
    QWidget* buildToolsTab();
    QWidget* buildPatientTab();
    void buildStatusBar();
    QPushButton* addButton(Command command, const QString& caption);
    // Widens the search list's columns to their headers in the chosen language (the last one
    // shows one of lastHeaders, by search mode) and the tool pane to hold them all.
    void fitToolPaneToSearchList(const QStringList& lastHeaders);
    QAction* addAction(QMenu* menu, Command command, const QString& caption,
                       const QKeySequence& shortcut = {});
    void connectOwnControls();

    CommandRegistry commands_;
    PatientFieldModel& fields_;
    QTabWidget* toolPane_ = nullptr;
    QTreeView* fieldList_ = nullptr;
    QWidget* shownPatientPanel_ = nullptr;
    QLabel* shownPatientText_ = nullptr;
    QLineEdit* txtImageComment_ = nullptr;
    QComboBox* cmbBodypart_ = nullptr;
    QMenu* previewPopup_ = nullptr;
    QWidget* stripArea_ = nullptr;
    QStackedWidget* viewerArea_ = nullptr;
    QLabel* statusPanel1_ = nullptr;
    QLabel* statusPanel2_ = nullptr;
    QPushButton* cancelSend_ = nullptr;
};

} // namespace torvelle
