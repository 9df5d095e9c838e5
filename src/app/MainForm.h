// The main window: study strip, viewer area with the comment box, tool pane, menus, status bar.
#pragma once

#include <QMainWindow>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeView;
class QTreeWidget;
class QRadioButton;
class QStackedWidget;

namespace torvelle {

class ImportWiring;
class ViewerWiring;
class Workstation;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    // The steps of the orderly shutdown that other parts of the workstation contribute; each
    // one is optional and runs in this order.
    struct ShutdownHooks {
        std::function<void()> stopPreview;
        std::function<void()> closeSecondaryDisplay;
        std::function<void()> saveDisplayedImage;
        std::function<void()> clearStudy;
    };

    explicit MainForm(Workstation& workstation, QWidget* parent = nullptr);
    ~MainForm() override;

    // Loading of the window: folders, settings, maintenance, texts, body parts; then shown.
    void LoadMainWindow();

    // The text part of the window's set-up: the chosen language's captions, titles and list
    // entries. Without a readable language database the built-in captions stay.
    void SetupMainWindowTexts();

    void setShutdownHooks(ShutdownHooks hooks) { shutdownHooks_ = std::move(hooks); }
    ShutdownHooks& shutdownHooks() { return shutdownHooks_; }
    bool loadingMainWindow() const { return loadingMainWindow_; }

    // Components by their name ("mnuFileOpen", "cmdSono_0", "frmGeneral", ...).
    QAction* action(const QString& name) const;
    QPushButton* button(const QString& name) const;
    QWidget* component(const QString& name) const;

    QTabWidget* toolPane() const { return toolPane_; }
    // ListView1: a view on the workstation's patient field model.
    QTreeView* patientFieldList() const { return fieldList_; }
    QTreeWidget* databaseList() const { return lvDatabase_; }
    QLineEdit* imageComment() const { return txtImageComment_; }
    QComboBox* bodypartList() const { return cmbBodypart_; }
    QComboBox* periodList() const { return cboPeriod_; }
    QTimer* importTimer() const { return timer1_; }
    QMenu* previewPopup() const { return previewPopup_; }
    QMenu* databasePopup() const { return popDb_; }
    // The place of the study strip and of the viewer; later parts put their widgets here.
    QWidget* stripArea() const { return stripArea_; }
    QStackedWidget* viewerArea() const { return viewerArea_; }
    // The viewer, the study strip and their flows (CreateThumbnailImage and the others).
    ViewerWiring* viewerWiring() const { return viewerWiring_; }
    ImportWiring* importWiring() const { return importWiring_; }

    void setStatusText(const QString& text);
    QString statusText() const;

    // Runs the orderly shutdown once and closes the window.
    void Exit();

signals:
    void shutdownFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildCentre();
    QWidget* buildToolsTab();
    QWidget* buildDatabaseTab();
    QWidget* buildPatientTab();
    void buildStatusBar();
    QPushButton* addButton(const QString& name, const QString& caption);
    QAction* addAction(QMenu* menu, const QString& name, const QString& caption,
                       const QKeySequence& shortcut = {});
    void wireCommands();
    void loadBodypartList();
    void runShutdown();
    void showAbout();
    void startHelp();
    void openWorklist();

    Workstation& ws_;
    ShutdownHooks shutdownHooks_;
    bool loadingMainWindow_ = false;
    bool shutdownDone_ = false;
    QString applicationDrive_;

    QTabWidget* toolPane_ = nullptr;
    QTreeView* fieldList_ = nullptr;
    QTreeWidget* lvDatabase_ = nullptr;
    QLineEdit* txtImageComment_ = nullptr;
    QComboBox* cmbBodypart_ = nullptr;
    QComboBox* cboPeriod_ = nullptr;
    QRadioButton* optSearchBy_[2] = {nullptr, nullptr};
    QTimer* timer1_ = nullptr;
    QMenu* previewPopup_ = nullptr;
    QMenu* popDb_ = nullptr;
    QWidget* stripArea_ = nullptr;
    QStackedWidget* viewerArea_ = nullptr;
    ViewerWiring* viewerWiring_ = nullptr;
    ImportWiring* importWiring_ = nullptr;
    QLabel* statusPanel1_ = nullptr;
    QLabel* statusPanel2_ = nullptr;
};

} // namespace torvelle
