// Sending the images of the study to the archive nodes (up to three): the checked images of the
// strip, or the selected image when none is checked, each brought up to date first. One
// association per node carries every image of a send; the outcome stays per image.
#pragma once

#include "dicomnet/net/NetTexts.h"
#include "study/UpdateDicomImages.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace torvelle {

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

// The transfer of a send, for a worker thread: reads the files, brings every image up to date
// with update, and sends all of them to each node over one association (a node that cannot be
// reached costs one connect time-out and is not tried again). An image that cannot be read
// fails alone, on every node. Files are only read, never written. Failures of the reading and
// the update are logged; the nodes' outcomes are in the report.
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
};

struct SendContext {
    StudyController& study;
    ViewerContext& viewer;
    PatientSession& patient; // CurrentPatient and the database connection
    const Settings& settings;
    const MessageTable& messages;
    JobRunner& runner;
    Log& log;
    NetTexts netTexts;
    SendTexts texts;
};

// What a send did.
struct SendSummary {
    int images = 0;        // sent to the nodes
    int archived = 0;      // stored by node 1
    QString transferError; // the text of the failure box; empty when every node took every image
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
    SendSummary SendFromMenu();
    // Sends the checked images of the strip, or the selected image when none is checked, to
    // every complete node. The associations run on the job runner while the window paints and
    // shows the busy pointer; the status bar names the node being served. Node 1's success
    // clears an image's send mark, sets its Archived row and its archived mark on the strip.
    // The failures of all nodes come in one box, then the count of a send of checked images, or
    // message 9 for the selected image sent everywhere.
    SendSummary SendImage();

private:
    std::vector<SendItem> checkedItems() const;
    std::shared_ptr<ViewerImage> updateSelectedImage(const ImageUpdate& update);
    TransferReport transfer(const std::vector<SendItem>& items, const ImageUpdate& update);
    void showProgress(const AssociationTarget& node, int done, int total);
    void recordArchived(const std::vector<SendItem>& items, const TransferReport& report,
                        const ImageUpdate& update);
    void markArchivedOnStrip(const SendItem& item, const QString& uid, const ImageUpdate& update);
    void tellOperator(bool checked, SendSummary& summary, const TransferReport& report);

    SendContext ctx_;
    SendHooks hooks_;
};

} // namespace torvelle
