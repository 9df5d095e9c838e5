// The database tab of the main window's tool pane: find stored patients or studies, sort them,
// take one as the current patient, open the list of its images.
#pragma once

#include "database/PatientSearch.h"
#include "database/ui/ImagesForm.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace torvelle {

class AppPaths;
class LanguageDatabase;
class Log;
class AuditTrail;
class MessageTable;
class PatientSession;
class SearchResultModel;
class SettingsStore;
struct Settings;

class DatabaseTab : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        PatientSession& session; // its database, field list and CurrentStudyUID
        const AppPaths& paths;
        SettingsStore& store;
        Settings& settings;
        LanguageDatabase& language;
        const MessageTable& messages;
        Log& log;
        AuditTrail* audit = nullptr; // handed to the image list window
    };
    struct Hooks {
        // Handed to the image list window (Open, Delete).
        ImagesForm::Hooks images;
        // A box with an error icon: the sort's "Runtime error" text.
        std::function<void(QWidget* parent, const QString& text)> showError;
        // Today, for the periods; tests set a fixed day.
        std::function<QDate()> today = [] { return QDate::currentDate(); };
    };
    static std::function<void(QWidget*, const QString&)> MessageBoxError(const QString& title);

    // The tab's own texts (the patient ID label, the first header, "Exam.Date") are read at once;
    // the main window's text plan gives the rest their captions by object name.
    DatabaseTab(Parts parts, Hooks hooks, QWidget* parent = nullptr);
    ~DatabaseTab() override;

    // Start-up: the search mode from Query/SearchByPatient, the first period.
    void LoadSearchMode();

    void cmdSearch_click();
    void PopDBSet_Click();
    void lvDatabase_DblClick();
    // A click on a column header: sorts by it when its key names a sort type.
    void ColumnHeaderClick(int column);
    // The mode buttons: writes Query/SearchByPatient at once; the period shows in study mode.
    void SearchModeChanged();

    QTreeView* list() const { return lvDatabase_; }
    SearchResultModel& results() const { return *model_; }
    QMenu* popup() const { return popDb_; }
    QLineEdit* searchBox(int i) const { return txtSearch_[i]; }
    QRadioButton* modeButton(int i) const { return optSearchBy_[i]; }
    QComboBox* periodList() const { return cboPeriod_; }
    QPushButton* searchButton() const { return cmdSearch_; }
    // The image list window while it is open.
    ImagesForm* imagesForm() const { return imagesForm_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void applyOwnTexts();
    void showContextMenu(const QPoint& at);
    void showDateHeader();
    std::optional<StudyPeriod> selectedPeriod() const;
    bool byPatient() const;

    Parts parts_;
    Hooks hooks_;
    SearchResultModel* model_ = nullptr;
    QLineEdit* txtSearch_[2] = {nullptr, nullptr};
    QRadioButton* optSearchBy_[2] = {nullptr, nullptr};
    QLabel* lblPeriod_ = nullptr;
    QComboBox* cboPeriod_ = nullptr;
    QPushButton* cmdSearch_ = nullptr;
    QTreeView* lvDatabase_ = nullptr;
    QMenu* popDb_ = nullptr;
    QString examDateHeader_ = QStringLiteral("Exam.Date");
    SearchMode shownMode_ = SearchMode::ByPatient; // of the rows in the list
    QPointer<ImagesForm> imagesForm_;
};

} // namespace torvelle
