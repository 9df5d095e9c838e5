// The send of the study's images: gathering on the user-interface thread, the transfer on the
// job runner, and the marks, the Archived rows and the boxes once it is back.
#include "study/SendImages.h"

#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/Statements.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/net/StoreScu.h"
#include "study/StudyController.h"
#include "viewer/ViewerContext.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace torvelle {

namespace {

const QString kSendLocation = QStringLiteral("MainForm_SendImage");
const QString kTransferLocation = QStringLiteral("MainForm StartTransfer");
constexpr int kMessageNoArchive = 5;
constexpr int kMessageFailureHeading = 8;
constexpr int kMessageImageSent = 9;
constexpr int kMessageImagesSent = 45;

// An item made ready on the sending thread: its image in memory, or why it has none.
struct PreparedItem {
    std::shared_ptr<DicomImage> image;
    DicomError error;
};

PreparedItem Prepare(const SendItem& item, const ImageUpdate& update, Log& log) {
    PreparedItem prepared;
    if (item.image) {
        prepared.image = item.image; // updated already, on the user-interface thread
        return prepared;
    }
    std::unique_ptr<DicomImage> image = ReadDicomFile(item.path, prepared.error);
    if (!image) {
        log.LogError(prepared.error.number, prepared.error.description, kSendLocation);
        return prepared;
    }
    // A failed update is logged and the image goes as far as it got, as before a send always.
    UpdateDicomImages(*image, update, log);
    prepared.image = std::move(image);
    return prepared;
}

StoreOutcome UnreadOutcome(const DicomError& error) {
    StoreOutcome outcome;
    outcome.result.failure = NetFailure::LocalError;
    outcome.result.condition = error;
    return outcome;
}

// The node's report over every item: the sent ones from the association, the unread ones with
// why they could not go.
StoreReport MergeReport(StoreReport sent, const std::vector<PreparedItem>& prepared) {
    StoreReport all;
    all.association = sent.association;
    size_t next = 0;
    for (const PreparedItem& item : prepared)
        all.outcomes.push_back(item.image ? std::move(sent.outcomes.at(next++))
                                          : UnreadOutcome(item.error));
    return all;
}

// One line per reason, with how many images it kept from the node: twenty images to a node that
// is down are one line, not twenty.
void LogNodeFailures(const AssociationTarget& node, const StoreReport& sent, Log& log) {
    std::vector<std::pair<QString, int>> reasons;
    std::vector<int> numbers;
    for (const StoreOutcome& outcome : sent.outcomes) {
        if (outcome.stored())
            continue;
        const QString reason = DescribeNetResult(outcome.result);
        auto it = std::find_if(reasons.begin(), reasons.end(),
                               [&](const auto& known) { return known.first == reason; });
        if (it != reasons.end()) {
            ++it->second;
            continue;
        }
        reasons.emplace_back(reason, 1);
        numbers.push_back(outcome.result.condition.number);
    }
    for (size_t i = 0; i < reasons.size(); ++i)
        log.LogError(numbers[i],
                     QStringLiteral("%1 (%2:%3), %4 of %5 images: %6")
                         .arg(node.node.aet, node.node.ip, node.node.port)
                         .arg(reasons[i].second)
                         .arg(sent.outcomes.size())
                         .arg(reasons[i].first),
                     kTransferLocation);
}

int VisibleSlots(const StudyStrip& strip) {
    int count = 0;
    for (int n = 1; n <= strip.thumbnailCount(); ++n)
        count += strip.slot(n).visible && !strip.slot(n).filePath.isEmpty() ? 1 : 0;
    return count;
}

} // namespace

SendTexts LoadSendTexts(LanguageDatabase& language) {
    SendTexts texts;
    LoadTitleTexts(language, {{"SendText.Sending", &texts.sending},
                              {"SendText.SendingCounted", &texts.sendingCounted},
                              {"SendText.TransferError", &texts.transferErrorTitle}});
    return texts;
}

std::vector<SendNode> CompleteArchiveNodes(const Settings& settings) {
    std::vector<SendNode> nodes;
    for (int i = 0; i < int(settings.archives.size()); ++i)
        if (settings.archives[size_t(i)].complete())
            nodes.push_back({i + 1, ArchiveTarget(settings, i)});
    return nodes;
}

bool TransferReport::archived(size_t item) const {
    if (!firstIsNodeOne || nodes.empty())
        return false;
    const std::vector<StoreOutcome>& outcomes = nodes.front().report.outcomes;
    return item < outcomes.size() && outcomes[item].stored();
}

TransferReport StartTransfer(const std::vector<SendItem>& items, const std::vector<SendNode>& nodes,
                             const ImageUpdate& update, Log& log, const CancelToken& cancel,
                             const TransferProgress& progress) {
    std::vector<PreparedItem> prepared;
    std::vector<StoreItem> readable;
    for (const SendItem& item : items) {
        prepared.push_back(Prepare(item, update, log));
        if (prepared.back().image)
            readable.push_back(StoreItem::Memory(prepared.back().image));
    }
    TransferReport report;
    report.firstIsNodeOne = !nodes.empty() && nodes.front().number == 1;
    const int total = int(items.size());
    for (const SendNode& node : nodes) {
        if (progress)
            progress(node.target, 0, total);
        StoreReport sent;
        if (!readable.empty())
            sent =
                StoreImages(node.target, readable, cancel, [&](int done, int, const StoreOutcome&) {
                    if (progress && done < int(readable.size()))
                        progress(node.target, done, total);
                });
        LogNodeFailures(node.target, sent, log);
        report.nodes.push_back({node.target, MergeReport(std::move(sent), prepared)});
    }
    return report;
}

ImageSender::ImageSender(SendContext context, SendHooks hooks, QObject* parent)
    : QObject(parent), ctx_(std::move(context)), hooks_(std::move(hooks)) {}

SendSummary ImageSender::SendFromMenu() {
    if (VisibleSlots(ctx_.study.strip()) == 0)
        return {};
    if (!ctx_.settings.archives[0].complete()) {
        if (hooks_.showInformation)
            hooks_.showInformation(ctx_.messages.message(kMessageNoArchive));
        return {};
    }
    return SendImage();
}

std::vector<SendItem> ImageSender::checkedItems() const {
    std::vector<SendItem> items;
    const StudyStrip& strip = ctx_.study.strip();
    for (int n = 1; n <= strip.thumbnailCount(); ++n) {
        const StripSlot& slot = strip.slot(n);
        if (slot.visible && slot.send && !slot.filePath.isEmpty())
            items.push_back({n, slot.filePath, nullptr});
    }
    return items;
}

ViewerImagePtr ImageSender::updateSelectedImage(const ImageUpdate& update) {
    ViewerImagePtr selected = ctx_.viewer.SelectedImage();
    if (!selected || selected->isEmpty())
        return nullptr;
    UpdateDicomImages(selected->dicom(), update, ctx_.log);
    return selected;
}

SendSummary ImageSender::SendImage() {
    PatientSession& patient = ctx_.patient;
    patient.ReadCurrentPatient();
    const ImageUpdate update = ImageUpdateFor(patient.CurrentPatient, ctx_.viewer.mainViewer(),
                                              patient.CurrentStudyUID, patient.CurrentStudyOrder());
    SendSummary summary;
    std::optional<TransferReport> report;
    std::vector<SendItem> items = checkedItems();
    const bool checked = !items.empty();
    {
        // The busy pointer from here until the marks are set; the boxes come with the arrow.
        JobRunner::BusyScope busy(ctx_.runner);
        // The selected image is brought up to date in every case: the operator goes on with it.
        const ViewerImagePtr selected = updateSelectedImage(update);
        // The viewer keeps painting the shown image while a copy of it is sent; no file is
        // written.
        if (!checked && selected)
            items.push_back({0, {}, selected->dicom().clone()});
        if (!items.empty()) {
            report = transfer(items, update);
            recordArchived(items, *report, update);
        }
    }
    if (report) {
        summary.images = int(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            summary.archived += report->archived(i) ? 1 : 0;
        tellOperator(checked, summary, *report);
    } else {
        ctx_.log.LogError(-1, QStringLiteral("There is no image to send"), kSendLocation);
    }
    if (hooks_.setStatusText)
        hooks_.setStatusText(QString());
    return summary;
}

TransferReport ImageSender::transfer(const std::vector<SendItem>& items,
                                     const ImageUpdate& update) {
    Log& log = ctx_.log;
    const std::vector<SendNode> nodes = CompleteArchiveNodes(ctx_.settings);
    // The status bar is told through the event loop that runs while the job is awaited.
    QPointer<ImageSender> self(this);
    TransferProgress progress = [self](const AssociationTarget& node, int done, int total) {
        QMetaObject::invokeMethod(
            self,
            [self, node, done, total] {
                if (self)
                    self->showProgress(node, done, total);
            },
            Qt::QueuedConnection);
    };
    return ctx_.runner.await([items, nodes, update, &log, progress](const CancelToken& cancel) {
        return StartTransfer(items, nodes, update, log, cancel, progress);
    });
}

void ImageSender::showProgress(const AssociationTarget& node, int done, int total) {
    if (!hooks_.setStatusText)
        return;
    hooks_.setStatusText(
        total == 1 ? ctx_.texts.sending.arg(node.node.aet)
                   : ctx_.texts.sendingCounted.arg(done + 1).arg(total).arg(node.node.aet));
}

void ImageSender::recordArchived(const std::vector<SendItem>& items, const TransferReport& report,
                                 const ImageUpdate& update) {
    QStringList uids;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!report.archived(i))
            continue;
        const QString uid = report.nodes.front().report.outcomes[i].sopInstanceUid;
        uids << uid;
        markArchivedOnStrip(items[i], uid, update);
    }
    if (uids.isEmpty())
        return;
    // The import closes the connection after recording an image; it is opened for the marks
    // and closed again.
    PatientDatabase& database = ctx_.patient.database();
    if (!database.EnsureOpen(kTransferLocation))
        return;
    for (const QString& uid : uids)
        MarkImageArchived(database, uid, kTransferLocation);
    database.close();
}

void ImageSender::markArchivedOnStrip(const SendItem& item, const QString& uid,
                                      const ImageUpdate& update) {
    StudyController& study = ctx_.study;
    StudyStrip& strip = study.strip();
    // A checked slot by its number, as long as it still holds the file that was sent; the
    // selected image by the file named after it.
    for (int n = 1; n <= strip.thumbnailCount(); ++n) {
        const QString& path = strip.slot(n).filePath;
        const bool sent = item.slot != 0
                              ? n == item.slot && path == item.path
                              : !path.isEmpty() && QFileInfo(path).completeBaseName() == uid;
        if (!sent)
            continue;
        if (item.slot != 0)
            study.setSendMark(n, false);
        study.setArchived(n, true);
    }
    // The image shown in the first panel: the selection frame turns green over its slot.
    if (update.shown && update.shown->sopInstanceUid == uid && strip.loadedSlot >= 1)
        study.setArchived(strip.loadedSlot, true);
}

void ImageSender::tellOperator(bool checked, SendSummary& summary, const TransferReport& report) {
    summary.transferError = DescribeSendFailures(ctx_.messages.message(kMessageFailureHeading),
                                                 report.nodes, ctx_.netTexts);
    if (!summary.transferError.isEmpty() && hooks_.showTransferError)
        hooks_.showTransferError(ctx_.texts.transferErrorTitle, summary.transferError);
    if (!hooks_.showInformation)
        return;
    if (checked)
        hooks_.showInformation(QStringLiteral("%1/%2 %3")
                                   .arg(summary.archived)
                                   .arg(summary.images)
                                   .arg(ctx_.messages.message(kMessageImagesSent)));
    else if (summary.transferError.isEmpty())
        hooks_.showInformation(ctx_.messages.message(kMessageImageSent));
}

} // namespace torvelle
