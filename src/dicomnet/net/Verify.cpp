// C-ECHO to each configured node and the one-line report per node.
#include "dicomnet/net/Verify.h"

#include "core/PrinterSettings.h"
#include "core/SettingsStore.h"
#include "dicomnet/net/Association.h"
#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/net/StoreScu.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>

namespace torvelle {

namespace {

// One context with three syntaxes, of which the peer picks one. It is proposed first on each
// association here, since EchoOn looks for its answer at index 0.
const ProposedContext kVerification{UID_VerificationSOPClass,
                                    {UID_LittleEndianExplicitTransferSyntax,
                                     UID_BigEndianExplicitTransferSyntax,
                                     UID_LittleEndianImplicitTransferSyntax}};

// One part of a node's work: accepted when the peer takes any of its contexts.
struct ServicePart {
    // Goes into ServiceCheck::refused when none of the contexts below is accepted.
    RefusedService refused;
    std::vector<ProposedContext> contexts;
};

// Gives each syntax a context of its own, so the peer answers for each one separately; in a shared
// context it would name just one of them.
std::vector<ProposedContext> StillContexts(const char* sopClass) {
    std::vector<ProposedContext> contexts;
    for (const QString& syntax : StillTransferSyntaxes())
        contexts.push_back({sopClass, {syntax.toStdString()}});
    return contexts;
}

// Lists what to propose for a service. The order of parts and of their contexts matters, because
// VerifyService matches the answers to them by position alone.
std::vector<ServicePart> PartsOf(NodeService service) {
    const std::vector<std::string> syntaxes = {UID_LittleEndianExplicitTransferSyntax,
                                               UID_BigEndianExplicitTransferSyntax,
                                               UID_LittleEndianImplicitTransferSyntax};
    switch (service) {
    case NodeService::Archive:
        return {
            {RefusedService::UltrasoundImages, StillContexts(UID_UltrasoundImageStorage)},
            {RefusedService::UltrasoundMovies,
             {{UID_UltrasoundMultiframeImageStorage,
               {UID_MPEG2MainProfileAtMainLevelTransferSyntax}}}},
            {RefusedService::SecondaryCapture, StillContexts(UID_SecondaryCaptureImageStorage)}};
    case NodeService::Worklist:
        return {{RefusedService::Worklist, {{UID_FINDModalityWorklistInformationModel, syntaxes}}}};
    case NodeService::Printer:
        return {
            {RefusedService::Print, {{UID_BasicGrayscalePrintManagementMetaSOPClass, syntaxes}}}};
    }
    return {};
}

// The echo on an open association whose first context is verification.
NetResult EchoOn(Association& association) {
    // Also covers the case where the peer accepted the association but not verification: no echo
    // is sent, the association is released and the result is NotAccepted, even if the service's
    // own contexts were taken.
    NetResult result;
    const QString tlsPeer = association.tlsPeer();
    result.tlsPeer = tlsPeer;
    if (association.answer(0).id == 0) {
        association.release();
        result.failure = NetFailure::NotAccepted;
        return result;
    }
    const DIC_US messageId = association.nextMessageId();
    DCMNET_INFO("Sending Echo Request (MsgID " << messageId << ")");
    DIC_US status = 0;
    DcmDataset* statusDetail = nullptr;
    const OFCondition condition =
        DIMSE_echoUser(association.get(), messageId, DIMSE_NONBLOCKING, association.dimseTimeout(),
                       &status, &statusDetail);
    // This replaces the whole result, so the peer's certificate text, read at the start, has to be
    // put in again afterwards.
    result = association.finish(condition, status, statusDetail);
    result.tlsPeer = tlsPeer;
    // The echo call allocates the status detail and leaves it to the caller; it is freed only
    // after finish has been given it, and deleting null is harmless.
    delete statusDetail;
    if (result.answered())
        DCMNET_INFO("Received Echo Response (" << DU_cechoStatusString(status) << ")");
    // finish may leave the association closed, in which case there is nothing to release.
    if (association.isOpen()) {
        const NetResult released = association.release();
        if (result.succeeded() && released.condition.failed())
            result.condition = released.condition; // reported, but the echo itself was answered
    }
    return result;
}

} // namespace

// Proposes verification alone, so it tells whether the node answers but nothing about the service
// it is meant for.
NetResult Echo(const AssociationTarget& target, const CancelToken& cancel) {
    Association association(target, cancel);
    const NetResult opened = association.open({kVerification});
    return opened.failure != NetFailure::None ? opened : EchoOn(association);
}

ServiceCheck VerifyService(const AssociationTarget& target, NodeService service,
                           const CancelToken& cancel) {
    const std::vector<ServicePart> parts = PartsOf(service);
    std::vector<ProposedContext> contexts = {kVerification};
    for (const ServicePart& part : parts)
        contexts.insert(contexts.end(), part.contexts.begin(), part.contexts.end());
    Association association(target, cancel);
    ServiceCheck check;
    check.result = association.open(contexts);
    // When the association does not open, refused stays empty: the node turned down no single
    // part, and the failure in result tells the reason.
    if (check.result.failure != NetFailure::None)
        return check;
    // Index 0 is verification, so the parts start at 1. For an archive with two still syntaxes,
    // ultrasound images have 1 and 2, movies 3 and secondary capture 4 and 5.
    size_t index = 1;
    for (const ServicePart& part : parts) {
        bool accepted = false;
        // index advances in the loop header for each context, even once the part is accepted and
        // the answer is no longer looked up; leaving the loop early would shift the answers of the
        // parts that follow.
        for (size_t i = 0; i < part.contexts.size(); ++i, ++index)
            accepted = accepted || association.answer(index).id != 0;
        if (!accepted) {
            check.refused.push_back(part.refused);
            DCMNET_INFO(
                "The node does not take: " << RefusedServiceText(part.refused).toStdString());
        }
    }
    // Runs after the answers are read, because it releases the association. A refused part does
    // not prevent the echo, so result can succeed while refused has entries.
    check.result = EchoOn(association);
    return check;
}

// The phrases have no subject because VerifyLine joins them after "Refused: ". A new
// RefusedService needs a case here, or its text is empty.
QString RefusedServiceText(RefusedService refused) {
    switch (refused) {
    case RefusedService::UltrasoundImages:
        return QStringLiteral("does not accept ultrasound images in the syntaxes a send offers");
    case RefusedService::UltrasoundMovies:
        return QStringLiteral("does not accept ultrasound movies (MPEG-2)");
    case RefusedService::SecondaryCapture:
        return QStringLiteral(
            "does not accept secondary-capture images in the syntaxes a send offers");
    case RefusedService::Worklist:
        return QStringLiteral("does not answer Modality Worklist queries");
    case RefusedService::Print:
        return QStringLiteral("does not offer Basic Grayscale Print Management");
    }
    return {};
}

namespace {

// One filled field is enough, so a half-entered node is still listed and then reported as
// incomplete by VerifyNodes.
bool AnySet(const DicomNode& node) {
    return !node.aet.isEmpty() || !node.ip.isEmpty() || !node.port.isEmpty();
}

std::vector<QString> PrinterNames(const SettingsStore& store) {
    std::vector<QString> names;
    const QString keyNames =
        store.read(QStringLiteral("Printers"), QStringLiteral("KeyNames"), QString());
    // "Laser;;Film" gives two names, as empty parts are dropped; blanks around a name are trimmed
    // before it is used to look up the printer's entry.
    for (const QString& name : keyNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names.push_back(name.trimmed());
    return names;
}

} // namespace

std::vector<VerifyTarget> ConfiguredNodes(const Settings& settings, const SettingsStore& store) {
    std::vector<VerifyTarget> nodes;
    // The number comes from the position in the settings, not from a count of the nodes listed:
    // with the first archive blank, the second is still "Archive 2".
    for (int i = 0; i < int(settings.archives.size()); ++i)
        if (AnySet(settings.archives[size_t(i)]))
            nodes.push_back({QStringLiteral("Archive %1").arg(i + 1), ArchiveTarget(settings, i),
                             NodeService::Archive});
    if (AnySet(settings.worklist))
        nodes.push_back(
            {QStringLiteral("Worklist"), WorklistTarget(settings), NodeService::Worklist});
    for (const QString& name : PrinterNames(store)) {
        const DicomNode node = ReadPrinterEntry(store, name).node();
        if (AnySet(node))
            nodes.push_back(
                {QStringLiteral("Printer ") + name,
                 {node, settings.localAet, TimeoutsFrom(settings), TlsIdentityFrom(settings)},
                 NodeService::Printer});
    }
    return nodes;
}

std::vector<VerifyOutcome> VerifyNodes(const std::vector<VerifyTarget>& nodes,
                                       const CancelToken& cancel) {
    std::vector<VerifyOutcome> outcomes;
    for (const VerifyTarget& node : nodes) {
        QElapsedTimer timer;
        timer.start();
        ServiceCheck check;
        // An incomplete node never reaches the network; it gets InvalidNode and a message, and
        // still takes its place in the outcomes, so there is one outcome per node.
        if (!node.target.node.complete()) {
            check.result.failure = NetFailure::InvalidNode;
            check.result.condition.set(
                -1, QStringLiteral("AE title, address and port must all be set"));
        } else {
            check = VerifyService(node.target, node.service, cancel);
        }
        outcomes.push_back({node, check.result, timer.elapsed(), check.refused});
    }
    return outcomes;
}

QString VerifyLine(const VerifyOutcome& outcome) {
    const DicomNode& node = outcome.node.target.node;
    QString result = DescribeNetResult(outcome.result);
    // Refusals replace the text only when the echo succeeded; otherwise the echo's own failure is
    // the more useful thing to show.
    if (outcome.result.succeeded() && !outcome.refused.empty()) {
        QStringList refused;
        for (RefusedService service : outcome.refused)
            refused << RefusedServiceText(service);
        result = QStringLiteral("Refused: ") + refused.join(QStringLiteral("; "));
    }
    QString transport = QStringLiteral("plain TCP");
    // The certificate text is missing when no TLS connection came about, for instance with an
    // incomplete node; the column then says just "TLS".
    if (node.tls)
        transport = outcome.result.tlsPeer.isEmpty()
                        ? QStringLiteral("TLS")
                        : QStringLiteral("TLS, peer certificate ") + outcome.result.tlsPeer;
    // The first arg call fills %1 to %5 together; the later ones take the lowest marker left, so
    // the milliseconds must come before the transport.
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6 ms\t%7")
        .arg(outcome.node.kind, node.aet, node.ip, node.port, result)
        .arg(outcome.milliseconds)
        .arg(transport);
}

int RunVerifyCommand(const Settings& settings, const SettingsStore& store, QTextStream& out) {
    // The toolkit's own lines would land between ours on the console; while this log exists
    // they go to it instead.
    const NetworkLog toolkitLines;
    const std::vector<VerifyTarget> nodes = ConfiguredNodes(settings, store);
    if (nodes.empty()) {
        out << "No DICOM node is configured.\n";
        out.flush();
        return 0;
    }
    bool allSucceeded = true;
    for (const VerifyTarget& node : nodes) {
        // Nodes are passed one at a time so that each line can be written as soon as its check
        // ends; front() is valid because one node gives exactly one outcome.
        const VerifyOutcome outcome = VerifyNodes({node}).front();
        out << VerifyLine(outcome) << '\n';
        out.flush(); // a technician watches the nodes come in one by one
        // A refused service counts as a failure too: a node that answers the echo but turns down a
        // part makes the command return 1.
        allSucceeded = allSucceeded && outcome.succeeded();
    }
    return allSucceeded ? 0 : 1;
}

} // namespace torvelle
