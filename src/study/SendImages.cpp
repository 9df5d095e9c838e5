// The send of the study's images: gathering on the user-interface thread, the transfer on the
// job runner, and the marks, the Archived rows and the boxes once it is back.
#include "study/SendImages.h"

#include "core/AuditTrail.h"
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
#include <mutex>
#include <optional>

namespace torvelle {

namespace {

const QString kSendLocation = QStringLiteral("MainForm_SendImage");
const QString kTransferLocation = QStringLiteral("MainForm StartTransfer");
constexpr int kMessageNoArchive = 5;
constexpr int kMessageFailureHeading = 8;
constexpr int kMessageImageSent = 9;
constexpr int kMessageImagesSent = 45;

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
                              {"SendText.TransferError", &texts.transferErrorTitle},
                              {"SendText.AlreadySending", &texts.alreadySending},
                              {"SendText.NodeStored", &texts.nodeStored}});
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
    std::vector<StoreItem> storeItems;
    for (const SendItem& item : items)
        storeItems.push_back(item.image ? StoreItem::Memory(item.image)
                                        : StoreItem::File(item.path));
    // A failed update is logged and the image goes as far as it got, as before a send always.
    const StorePreparation prepare = [&update, &log](DicomImage& image) {
        UpdateDicomImages(image, update, log);
    };
    TransferReport report;
    report.firstIsNodeOne = !nodes.empty() && nodes.front().number == 1;
    const int total = int(items.size());
    for (const SendNode& node : nodes) {
        if (progress)
            progress(node.target, 0, total);
        StoreReport sent = StoreImages(
            node.target, storeItems, cancel,
            [&](int done, int, const StoreOutcome&) {
                if (progress && done < total)
                    progress(node.target, done, total);
            },
            prepare);
        LogNodeFailures(node.target, sent, log);
        report.nodes.push_back({node.target, std::move(sent)});
    }
    return report;
}

ImageSender::ImageSender(SendContext context, SendHooks hooks, QObject* parent)
    : QObject(parent), ctx_(std::move(context)), hooks_(std::move(hooks)) {}

void ImageSender::SendFromMenu() {
    if (VisibleSlots(ctx_.study.strip()) == 0)
        return;
    if (!ctx_.settings.archives[0].complete()) {
        if (hooks_.showInformation)
            hooks_.showInformation(ctx_.messages.message(kMessageNoArchive));
        return;
    }
    SendImage();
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

void ImageSender::SendImage() {
    if (sending()) {
        // Two sends at once would mark the same images from two answers; the second waits for
        // the operator to ask again.
        setStatus(ctx_.texts.alreadySending);
        return;
    }
    PatientSession& patient = ctx_.patient;
    patient.ReadCurrentPatient();
    const ImageUpdate update = ImageUpdateFor(patient.CurrentPatient, ctx_.viewer.mainViewer(),
                                              patient.CurrentStudyUID, patient.CurrentStudyOrder());
    std::vector<SendItem> items = checkedItems();
    const bool checked = !items.empty();
    // The selected image is brought up to date in every case: the operator goes on with it.
    const ViewerImagePtr selected = updateSelectedImage(update);
    // The viewer keeps painting the shown image while a copy of it is sent; no file is written.
    if (!checked && selected)
        items.push_back({0, {}, selected->dicom().clone()});
    if (items.empty()) {
        ctx_.log.LogError(-1, QStringLiteral("There is no image to send"), kSendLocation);
        setStatus(QString());
        return;
    }
    startTransfer(std::move(items), update, checked);
}

void ImageSender::startTransfer(std::vector<SendItem> items, const ImageUpdate& update,
                                bool checked) {
    Log& log = ctx_.log;
    const std::vector<SendNode> nodes = CompleteArchiveNodes(ctx_.settings);
    // The status bar is told through the event loop: one delivery queued at a time, which
    // shows the newest step when it runs, so a fast send does not flood the window with
    // repaints.
    QPointer<ImageSender> self(this);
    struct Newest {
        std::mutex mutex;
        AssociationTarget node;
        int done = 0;
        int total = 0;
        bool queued = false;
    };
    auto newest = std::make_shared<Newest>();
    TransferProgress progress = [self, newest](const AssociationTarget& node, int done, int total) {
        {
            std::lock_guard lock(newest->mutex);
            newest->node = node;
            newest->done = done;
            newest->total = total;
            if (std::exchange(newest->queued, true))
                return;
        }
        QMetaObject::invokeMethod(
            self,
            [self, newest] {
                std::unique_lock lock(newest->mutex);
                newest->queued = false;
                const AssociationTarget node = newest->node;
                const int done = newest->done;
                const int total = newest->total;
                lock.unlock();
                if (self && self->sending())
                    self->showProgress(node, done, total);
            },
            Qt::QueuedConnection);
    };
    job_ = ctx_.runner.run(
        this,
        [items, nodes, update, &log, progress](const CancelToken& cancel) {
            return StartTransfer(items, nodes, update, log, cancel, progress);
        },
        [this, items, update, checked](TransferReport report) {
            finishTransfer(items, report, update, checked);
        });
    if (hooks_.showCancel)
        hooks_.showCancel(true);
}

void ImageSender::CancelSend() {
    if (job_)
        job_->cancel();
}

void ImageSender::finishTransfer(const std::vector<SendItem>& items, const TransferReport& report,
                                 const ImageUpdate& update, bool checked) {
    job_.reset();
    if (hooks_.showCancel)
        hooks_.showCancel(false);
    setStatus(QString());
    auditTransfer(report);
    recordArchived(items, report, update);
    SendSummary summary;
    summary.images = int(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        summary.archived += report.archived(i) ? 1 : 0;
    tellOperator(checked, summary, report);
    last_ = summary;
}

void ImageSender::auditTransfer(const TransferReport& report) {
    const QString patientId = ctx_.patient.CurrentPatient.patientId;
    for (size_t n = 0; n < report.nodes.size(); ++n) {
        const NodeSendReport& node = report.nodes[n];
        QStringList sent;
        QStringList stored;
        for (const StoreOutcome& outcome : node.report.outcomes) {
            sent << outcome.sopInstanceUid;
            if (outcome.stored())
                stored << outcome.sopInstanceUid;
        }
        const QString where =
            QStringLiteral("%1 at %2:%3")
                .arg(node.target.node.aet, node.target.node.ip, node.target.node.port);
        ctx_.audit.Record({.action = QStringLiteral("ImagesSent"),
                           .outcome = node.report.failedCount() == 0
                                          ? QStringLiteral("success")
                                          : QStringLiteral("failure: %1 of %2 stored (%3)")
                                                .arg(stored.size())
                                                .arg(sent.size())
                                                .arg(DescribeNetResult(node.report.association)),
                           .patientId = patientId,
                           .instanceUids = sent,
                           .detail = where});
    }
}

void ImageSender::setStatus(const QString& text) {
    if (hooks_.setStatusText)
        hooks_.setStatusText(text);
}

void ImageSender::showProgress(const AssociationTarget& node, int done, int total) {
    setStatus(total == 1 ? ctx_.texts.sending.arg(node.node.aet)
                         : ctx_.texts.sendingCounted.arg(done + 1).arg(total).arg(node.node.aet));
}

void ImageSender::recordArchived(const std::vector<SendItem>& items, const TransferReport& report,
                                 const ImageUpdate& update) {
    QStringList uids;
    ArchivedSlots found;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!report.archived(i))
            continue;
        const QString uid = report.nodes.front().report.outcomes[i].sopInstanceUid;
        uids << uid;
        findArchivedSlots(items[i], uid, update, found);
    }
    // The strip is redrawn once for all of them, not once for each image.
    ctx_.study.markArchived(found.archived, found.unchecked);
    if (uids.isEmpty())
        return;
    // What the archive of record holds: a database made anew from the store learns the
    // archived marks from these lines.
    const AssociationTarget& archive = report.nodes.front().target;
    ctx_.audit.Record({.action = QStringLiteral("ImagesArchived"),
                       .patientId = ctx_.patient.CurrentPatient.patientId,
                       .instanceUids = uids,
                       .detail = archive.node.aet});
    // The import closes the connection after recording an image; it is opened for the marks
    // and closed again.
    PatientDatabase& database = ctx_.patient.database();
    if (!database.EnsureOpen(kTransferLocation))
        return;
    // One transaction: a thousand marks are one write to the disk, not a thousand. Where it
    // cannot be had, each mark goes on its own.
    const bool together = database.Begin(kTransferLocation);
    for (const QString& uid : uids)
        MarkImageArchived(database, uid, kTransferLocation);
    if (together && !database.Commit(kTransferLocation))
        for (const QString& uid : uids)
            MarkImageArchived(database, uid, kTransferLocation);
    database.close();
}

void ImageSender::findArchivedSlots(const SendItem& item, const QString& uid,
                                    const ImageUpdate& update, ArchivedSlots& found) const {
    const StudyStrip& strip = ctx_.study.strip();
    // A checked slot by its number, as long as it still holds the file that was sent; the
    // selected image by the file named after it.
    if (item.slot != 0) {
        if (strip.isSlot(item.slot) && strip.slot(item.slot).filePath == item.path) {
            found.archived.push_back(item.slot);
            found.unchecked.push_back(item.slot);
        }
    } else {
        for (int n = 1; n <= strip.thumbnailCount(); ++n) {
            const QString& path = strip.slot(n).filePath;
            if (!path.isEmpty() && QFileInfo(path).completeBaseName() == uid)
                found.archived.push_back(n);
        }
    }
    // The image shown in the first panel: the selection frame turns green over its slot.
    if (update.shown && update.shown->sopInstanceUid == uid && strip.loadedSlot >= 1)
        found.archived.push_back(strip.loadedSlot);
}

void ImageSender::tellOperator(bool checked, SendSummary& summary, const TransferReport& report) {
    // One box per send: a node that took every image gets its count, the others their count
    // and reasons; the box is the failure box when any node kept any image back.
    QStringList stored;
    for (const NodeSendReport& node : report.nodes)
        if (node.report.failedCount() == 0)
            stored << ctx_.texts.nodeStored.arg(node.target.node.aet)
                          .arg(node.report.storedCount())
                          .arg(node.report.outcomes.size());
    summary.transferError = DescribeSendFailures(ctx_.messages.message(kMessageFailureHeading),
                                                 report.nodes, ctx_.netTexts);
    if (!summary.transferError.isEmpty()) {
        if (!stored.isEmpty())
            summary.transferError += QStringLiteral("\r\n") + stored.join(QStringLiteral("\r\n"));
        if (hooks_.showTransferError)
            hooks_.showTransferError(ctx_.texts.transferErrorTitle, summary.transferError);
        return;
    }
    summary.information = checked ? QStringLiteral("%1/%2 %3")
                                        .arg(summary.images)
                                        .arg(summary.images)
                                        .arg(ctx_.messages.message(kMessageImagesSent))
                                  : ctx_.messages.message(kMessageImageSent);
    // With several nodes the count alone would not say which of them has the images.
    if (report.nodes.size() > 1)
        summary.information += QStringLiteral("\r\n") + stored.join(QStringLiteral("\r\n"));
    if (hooks_.showInformation)
        hooks_.showInformation(summary.information);
}

} // namespace torvelle
