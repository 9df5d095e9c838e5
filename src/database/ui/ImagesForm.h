// The image list window: the stored images of one patient or study day, to preview, open into
// the study strip or delete for good. Non-modal beside the main window.
#pragma once

#include "database/Statements.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;

namespace torvelle {

class AppPaths;
class ImageListModel;
class LanguageDatabase;
class Log;
class AuditTrail;
class MessageTable;
class PatientDatabase;
class SettingsStore;
class ThumbnailLoader;

class ImagesForm : public QDialog {
    Q_OBJECT
public:
    struct Parts {
        PatientDatabase& database;
        const AppPaths& paths;
        SettingsStore& store;
        LanguageDatabase& language;
        const MessageTable& messages;
        Log& log;
        int interfaceLanguage = 1;   // the list writes its dates as this language does
        AuditTrail* audit = nullptr; // told of every image deleted here
    };
    // What the window asks of the rest of the workstation; each may be left empty.
    struct Hooks {
        // CreateThumbnailImage of the study strip: a new slot for the stored file, displayed.
        std::function<bool(const QString& path)> openImage;
        // Before an image's files are deleted: remove every strip slot whose file path contains
        // the UID (the strip's Remove of that slot) and settle a pending replacement of its
        // file, so that nothing writes the file again afterwards.
        std::function<void(const QString& uid)> removeFromStrip;
        // Message 44 (delete for good?): true for Yes.
        std::function<bool(QWidget* parent, const QString& text)> confirmDelete;
    };
    // A message box with Yes and No for confirmDelete.
    static std::function<bool(QWidget*, const QString&)> MessageBoxConfirm(const QString& title);

    // owner: the main window; the list stays above it and takes its icon.
    ImagesForm(Parts parts, Hooks hooks, QWidget* owner);
    ~ImagesForm() override;

    // Fills the grid from the query, every time the search opens the window.
    void Load(const ImageListQuery& query, const QString& caption);

    void cmdOpen_Click();
    void lvImgList_DblClick(int row);
    // The Delete key on the grid: the selected images, after message 44.
    void DeleteSelectedImages();
    // Stores the window's rectangle (Position/ImageListForm) and closes the window for good.
    void cmdClose_Click();

    QTableView* grid() const { return lvImgList_; }
    ImageListModel& rows() const { return *model_; }
    QLabel* preview() const { return picPreview_; }
    ThumbnailLoader& thumbnails() const { return *thumbnails_; }
    const ImageListQuery& query() const { return query_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override; // Escape closes as Close does

private:
    void buildControls();
    void applyTexts();
    void restoreRectangle();
    void showPreview();
    bool openImage(const QString& uid, const QString& location);

    Parts parts_;
    Hooks hooks_;
    ImageListQuery query_;
    ThumbnailLoader* thumbnails_ = nullptr;
    ImageListModel* model_ = nullptr;
    QTableView* lvImgList_ = nullptr;
    QLabel* picPreview_ = nullptr;
    QPushButton* cmdOpen_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

} // namespace torvelle
