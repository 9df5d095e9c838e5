// C-ECHO to each configured node and the one-line report per node.
#include "dicomnet/net/Verify.h"

#include "core/PrinterSettings.h"
#include "core/SettingsStore.h"
#include "dicomnet/net/Association.h"
#include "dicomnet/net/NetworkLog.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>

namespace torvelle {

NetResult Echo(const AssociationTarget& target, const CancelToken& cancel) {
    Association association(target, cancel);
    NetResult result = association.open(
        {{UID_VerificationSOPClass,
          {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
           UID_LittleEndianImplicitTransferSyntax}}});
    if (result.failure != NetFailure::None)
        return result;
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
    result = association.finish(condition, status, statusDetail);
    result.tlsPeer = tlsPeer;
    delete statusDetail;
    if (result.answered())
        DCMNET_INFO("Received Echo Response (" << DU_cechoStatusString(status) << ")");
    if (association.isOpen()) {
        const NetResult released = association.release();
        if (result.succeeded() && released.condition.failed())
            result.condition = released.condition; // reported, but the echo itself was answered
    }
    return result;
}

namespace {

bool AnySet(const DicomNode& node) {
    return !node.aet.isEmpty() || !node.ip.isEmpty() || !node.port.isEmpty();
}

std::vector<QString> PrinterNames(const SettingsStore& store) {
    std::vector<QString> names;
    const QString keyNames =
        store.read(QStringLiteral("Printers"), QStringLiteral("KeyNames"), QString());
    for (const QString& name : keyNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names.push_back(name.trimmed());
    return names;
}

} // namespace

std::vector<VerifyTarget> ConfiguredNodes(const Settings& settings, const SettingsStore& store) {
    std::vector<VerifyTarget> nodes;
    for (int i = 0; i < int(settings.archives.size()); ++i)
        if (AnySet(settings.archives[size_t(i)]))
            nodes.push_back({QStringLiteral("Archive %1").arg(i + 1), ArchiveTarget(settings, i)});
    if (AnySet(settings.worklist))
        nodes.push_back({QStringLiteral("Worklist"), WorklistTarget(settings)});
    for (const QString& name : PrinterNames(store)) {
        const DicomNode node = ReadPrinterEntry(store, name).node();
        if (AnySet(node))
            nodes.push_back(
                {QStringLiteral("Printer ") + name,
                 {node, settings.localAet, TimeoutsFrom(settings), TlsIdentityFrom(settings)}});
    }
    return nodes;
}

std::vector<VerifyOutcome> VerifyNodes(const std::vector<VerifyTarget>& nodes,
                                       const CancelToken& cancel) {
    std::vector<VerifyOutcome> outcomes;
    for (const VerifyTarget& node : nodes) {
        QElapsedTimer timer;
        timer.start();
        NetResult result;
        if (!node.target.node.complete()) {
            result.failure = NetFailure::InvalidNode;
            result.condition.set(-1, QStringLiteral("AE title, address and port must all be set"));
        } else {
            result = Echo(node.target, cancel);
        }
        outcomes.push_back({node, result, timer.elapsed()});
    }
    return outcomes;
}

QString VerifyLine(const VerifyOutcome& outcome) {
    const DicomNode& node = outcome.node.target.node;
    QString transport = QStringLiteral("plain TCP");
    if (node.tls)
        transport = outcome.result.tlsPeer.isEmpty()
                        ? QStringLiteral("TLS")
                        : QStringLiteral("TLS, peer certificate ") + outcome.result.tlsPeer;
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6 ms\t%7")
        .arg(outcome.node.kind, node.aet, node.ip, node.port, DescribeNetResult(outcome.result))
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
        const VerifyOutcome outcome = VerifyNodes({node}).front();
        out << VerifyLine(outcome) << '\n';
        out.flush(); // a technician watches the nodes come in one by one
        allSucceeded = allSucceeded && outcome.succeeded();
    }
    return allSucceeded ? 0 : 1;
}

} // namespace torvelle
