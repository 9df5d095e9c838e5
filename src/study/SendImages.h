// Sending the images of the study to the archive nodes (up to three): the checked images of the
// strip, or the selected image when none is checked, each brought up to date first. One
// association per node carries every image of a send; the outcome stays per image.
#pragma once

#include "core/Cancel.h"
#include "dicomnet/net/NetTexts.h"
#include "study/UpdateDicomImages.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace torvelle {

class AuditTrail;
class DicomImage;
class JobRunner;
class LanguageDatabase;
class Log;
class MessageTable;
class PatientSession;
class StudyController;
class ViewerContext;
class ViewerImage;
struct Settings;

// The texts of a send besides its messages; built in in English, the text table's English.
struct SendTexts {
    QString sending = QStringLiteral("Sending image to %1 ... please wait!"); // %1: AE title
    // %1: the image's number, %2: images in all, %3: AE title
    QString sendingCounted = QStringLiteral("Sending image %1 of %2 to %3 ... please wait!");
    QString transferErrorTitle = QStringLiteral("Transfer Error");
    QString alreadySending =
        QStringLiteral("The images are still being sent; the next send can start after it.");
    // %1: AE title, %2: images stored, %3: images in all
    QString nodeStored = QStringLiteral("%1: %2 of %3 images stored");
};
// The texts in the language database's language; a text it lacks keeps the built-in one.
SendTexts LoadSendTexts(LanguageDatabase& language);

// One image of a send: the stored file of a checked slot, read when the send runs, or a copy of
// the selected image.
struct SendItem {
    int slot = 0; // the checked slot; 0 for the selected image
    QString path; // the stored file; empty for image
    std::shared_ptr<DicomImage> image;
};

struct SendNode {
    int number = 1; // 1 to 3; node 1 is the archive of record
    AssociationTarget target;
};

// The complete archive nodes of the settings, in order.
std::vector<SendNode> CompleteArchiveNodes(const Settings& settings);

struct TransferReport {
    // One per node served, in order; each holds an outcome per item, in the items' order.
    std::vector<NodeSendReport> nodes;
    bool firstIsNodeOne = false;
    // Node 1 stored item with a plain success; a warning does not count.
    bool archived(size_t item) const;
};

// Tells which node is served and how many images it has taken; called on the sending thread.
using TransferProgress = std::function<void(const AssociationTarget& node, int done, int total)>;

// The transfer of a send, for a worker thread: sends every item to each node over one
// association (a node that cannot be reached costs one connect time-out and is not tried
// again), reading each stored file when its turn comes and bringing it up to date with update
// then, so that memory holds a couple of images whatever the count. An image that cannot be
// read fails alone, on every node. Files are only read, never written. Failures of the update
// are logged; the nodes' outcomes are in the report, and logged one line per reason.
TransferReport StartTransfer(const std::vector<SendItem>& items, const std::vector<SendNode>& nodes,
                             const ImageUpdate& update, Log& log, const CancelToken& cancel = {},
                             const TransferProgress& progress = {});

// The operator's boxes and the status bar; tests record them.
struct SendHooks {
    // An information box titled with the application title.
    std::function<void(const QString& text)> showInformation;
    // The box of a send's failures, with an OK button.
    std::function<void(const QString& title, const QString& text)> showTransferError;
    // Panel 1 of the main window's status bar, redrawn.
    std::function<void(const QString& text)> setStatusText;
    // The send's Cancel in the window, shown while a send runs.
    std::function<void(bool shown)> showCancel;
};

struct SendContext {
    StudyController& study;
    ViewerContext& viewer;
    PatientSession& patient; // CurrentPatient and the database connection
    const Settings& settings;
    const MessageTable& messages;
    JobRunner& runner;
    Log& log;
    AuditTrail& audit; // what went to which node, and what node 1 archived
    NetTexts netTexts;
    SendTexts texts;
};

// What a send did.
struct SendSummary {
    int images = 0;        // sent to the nodes
    int archived = 0;      // stored by node 1
    QString transferError; // the text of the failure box; empty when every node took every image
    QString information;   // the text of the box of a send every node took whole
};

class ImageSender : public QObject {
public:
    ImageSender(SendContext context, SendHooks hooks, QObject* parent = nullptr);
    // How the two boxes are shown; tests record them instead.
    void setMessageBoxes(std::function<void(const QString& text)> information,
                         std::function<void(const QString& title, const QString& text)> error) {
        hooks_.showInformation = std::move(information);
        hooks_.showTransferError = std::move(error);
    }

    // The menu command "Send Image": nothing while the strip holds no image, message 5 while
    // node 1 is incomplete, otherwise SendImage.
    void SendFromMenu();
    // Sends the checked images of the strip, or the selected image when none is checked, to
    // every complete node. The send runs in the background: the operator goes on working (the
    // capture keys, the strip and the viewer are never held), the status bar says which image
    // goes to which node and the window offers Cancel. When it ends, node 1's success clears an
    // image's send mark, sets its Archived row and its archived mark on the strip, and one box
    // says per node how many images it stored, with the reasons for those it did not. A send
    // asked for while one runs is refused with a word in the status bar.
    void SendImage();
    // The Cancel of the window: the send stops at the image on the wire; what was stored
    // before stays marked.
    void CancelSend();
    // A send is running.
    bool sending() const { return job_.has_value(); }
    // What the last send that ended did.
    const SendSummary& lastSummary() const { return last_; }

private:
    std::vector<SendItem> checkedItems() const;
    std::shared_ptr<ViewerImage> updateSelectedImage(const ImageUpdate& update);
    void startTransfer(std::vector<SendItem> items, const ImageUpdate& update, bool checked);
    void finishTransfer(const std::vector<SendItem>& items, const TransferReport& report,
                        const ImageUpdate& update, bool checked);
    void showProgress(const AssociationTarget& node, int done, int total);
    void auditTransfer(const TransferReport& report);
    void recordArchived(const std::vector<SendItem>& items, const TransferReport& report,
                        const ImageUpdate& update);
    struct ArchivedSlots {
        std::vector<int> archived;
        std::vector<int> unchecked; // their send marks go
    };
    void findArchivedSlots(const SendItem& item, const QString& uid, const ImageUpdate& update,
                           ArchivedSlots& found) const;
    void tellOperator(bool checked, SendSummary& summary, const TransferReport& report);
    void setStatus(const QString& text);

    SendContext ctx_;
    SendHooks hooks_;
    std::optional<JobHandle> job_;
    SendSummary last_;
};

} // namespace torvelle
