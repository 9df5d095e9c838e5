// Network outcomes in words, the targets of the configured nodes, and the cancel flag.
#include "dicomnet/net/NetResult.h"

#include <QMutex>
#include <atomic>
#include <sys/socket.h>

namespace torvelle {

// The braces fill the struct by position: connect, ACSE, DIMSE. Its fields are all int, so nothing
// but this order keeps the three apart.
AssociationTimeouts TimeoutsFrom(const Settings& settings) {
    return {settings.connectTimeout, settings.acseTimeout, settings.dimseTimeout};
}

TlsIdentity TlsIdentityFrom(const Settings& settings) {
    return {settings.tlsCertificateFile, settings.tlsKeyFile};
}

// A negative index turns into a huge size_t, so at() sees it as far past the end.
AssociationTarget ArchiveTarget(const Settings& settings, int index) {
    return {settings.archives.at(size_t(index)), settings.localAet, TimeoutsFrom(settings),
            TlsIdentityFrom(settings)};
}

// The worklist is called under an AE title of its own, but shares the time-outs and the TLS
// identity with the archives.
AssociationTarget WorklistTarget(const Settings& settings) {
    return {settings.worklist, settings.worklistLocalAet, TimeoutsFrom(settings),
            TlsIdentityFrom(settings)};
}

// There is no default case, so a compiler that checks switches over enums can point out a new
// TlsProblem without a text. The return after the switch serves a value outside the enum.
QString TlsProblemText(TlsProblem problem) {
    switch (problem) {
    case TlsProblem::None:
        return {};
    case TlsProblem::NotTrusted:
        return QStringLiteral("the peer's certificate is not trusted");
    case TlsProblem::Expired:
        return QStringLiteral("the peer's certificate has expired or is not valid yet");
    case TlsProblem::OtherHost:
        return QStringLiteral("the peer's certificate names another host");
    case TlsProblem::NoCertificate:
        return QStringLiteral("the peer showed no certificate");
    case TlsProblem::Handshake:
        return QStringLiteral("no TLS connection: the peer does not speak TLS or refused ours");
    case TlsProblem::OwnCertificate:
        return QStringLiteral("the workstation's certificate or key cannot be used");
    case TlsProblem::KeyNotPrivate:
        return QStringLiteral("the workstation's key file can be read by others");
    case TlsProblem::TrustedCaMissing:
        return QStringLiteral("the CA certificate file cannot be read");
    }
    return {};
}

// The mask keeps the top hex digit, so B000 to BFFF count as warnings: 0xB007 & 0xF000 is 0xB000.
// The three single codes are warnings outside that range and have to be named. A status that
// stands beside a failure is not looked at.
bool NetResult::warning() const {
    if (!answered())
        return false;
    return (dimseStatus & 0xF000) == 0xB000 || dimseStatus == 0x0001 || dimseStatus == 0x0107 ||
           dimseStatus == 0x0116;
}

QString DimseStatusName(int status) {
    struct Range {
        int from, to;
        const char* name;
    };
    // Both ends of a range belong to it, so a single code has the same value twice. The ranges do
    // not overlap, so the order of the rows does not affect the result. The names are read as
    // Latin-1.
    static constexpr Range kNames[] = {
        {0x0000, 0x0000, "Success"},
        {0x0001, 0x0001, "Requested optional attributes are not supported"},
        {0x0107, 0x0107, "Attribute list error"},
        {0x0110, 0x0110, "Processing failure"},
        {0x0111, 0x0111, "Duplicate SOP instance"},
        {0x0116, 0x0116, "Attribute value out of range"},
        {0x0117, 0x0117, "Invalid object instance"},
        {0x0122, 0x0122, "SOP class not supported"},
        {0x0124, 0x0124, "Not authorized"},
        {0x0211, 0x0211, "Unrecognized operation"},
        {0x0213, 0x0213, "Resource limitation"},
        {0xA700, 0xA7FF, "Out of resources"},
        {0xA800, 0xA8FF, "SOP class not supported"},
        {0xA900, 0xA9FF, "Data set does not match SOP class"},
        {0xB000, 0xB000, "Coercion of data elements"},
        {0xB006, 0xB006, "Elements discarded"},
        {0xB007, 0xB007, "Data set does not match SOP class"},
        {0xC000, 0xCFFF, "Cannot understand"},
        {0xFE00, 0xFE00, "Cancelled"},
        {0xFF00, 0xFF01, "Pending"},
    };
    for (const Range& range : kNames)
        if (status >= range.from && status <= range.to)
            return QString::fromLatin1(range.name);
    // Codes without a row still get a class: 0xB001 becomes "Warning", while 0x0112 falls through
    // to "Failure".
    if ((status & 0xF000) == 0xB000)
        return QStringLiteral("Warning");
    return QStringLiteral("Failure");
}

// Puts the three numbers into one phrase: result 1, source 1, reason 7 gives "permanent, service
// user: called AE title not recognised".
QString RejectionText(const AssociationRejection& rejection) {
    const QString permanence = rejection.result == 1 ? QStringLiteral("permanent")
                               : rejection.result == 2
                                   ? QStringLiteral("transient")
                                   : QStringLiteral("result %1").arg(rejection.result);
    QString source;
    // Set before the switch, so a reason without words keeps its number: source 1 with reason 5
    // reads "service user: reason 5".
    QString reason = QStringLiteral("reason %1").arg(rejection.reason);
    // The same reason number means different things by source. Reason 2 is the application context
    // name for source 1, the protocol version for source 2 and a local limit for source 3, so the
    // source has to be decided first.
    switch (rejection.source) {
    case 1:
        source = QStringLiteral("service user");
        if (rejection.reason == 1)
            reason = QStringLiteral("no reason given");
        else if (rejection.reason == 2)
            reason = QStringLiteral("application context name not supported");
        else if (rejection.reason == 3)
            reason = QStringLiteral("calling AE title not recognised");
        else if (rejection.reason == 7)
            reason = QStringLiteral("called AE title not recognised");
        break;
    case 2:
        source = QStringLiteral("service provider (ACSE)");
        if (rejection.reason == 1)
            reason = QStringLiteral("no reason given");
        else if (rejection.reason == 2)
            reason = QStringLiteral("protocol version not supported");
        break;
    case 3:
        source = QStringLiteral("service provider (presentation)");
        if (rejection.reason == 1)
            reason = QStringLiteral("temporary congestion");
        else if (rejection.reason == 2)
            reason = QStringLiteral("local limit exceeded");
        break;
    default:
        source = QStringLiteral("source %1").arg(rejection.source);
    }
    return QStringLiteral("%1, %2: %3").arg(permanence, source, reason);
}

// The toolkit's own text is added where it tells more than the failure kind, as for a failed
// connection or a time-out. A rejection is described from its three numbers instead, and a cancel
// or an abort by the peer needs no detail.
QString DescribeNetResult(const NetResult& result) {
    const QString toolkit = result.condition.description;
    switch (result.failure) {
    case NetFailure::None: {
        // No failure and no status, which is -1 by default, means there was no DIMSE response to
        // judge, so this counts as success.
        if (!result.answered())
            return QStringLiteral("Success");
        // The code is padded to four hex digits and put in upper case: 0x0110 gives "Failure 0110
        // (Processing failure)" and 0xB000 gives "Warning B000 (Coercion of data elements)". A
        // status of 0 shows no code.
        QString text =
            result.dimseStatus == 0
                ? QStringLiteral("Success")
                : QStringLiteral("%1 %2 (%3)")
                      .arg(result.warning() ? QStringLiteral("Warning") : QStringLiteral("Failure"))
                      .arg(QString::number(result.dimseStatus, 16)
                               .rightJustified(4, QLatin1Char('0'))
                               .toUpper())
                      .arg(DimseStatusName(result.dimseStatus));
        // The comment is the peer's free text. It is appended instead of passed through arg(), so
        // a "%1" in it stays as it came.
        if (!result.errorComment.isEmpty())
            text += QStringLiteral(": ") + result.errorComment;
        return text;
    }
    case NetFailure::InvalidNode:
        return QStringLiteral("Node not usable: ") + toolkit;
    case NetFailure::ConnectFailed:
        return QStringLiteral("Cannot connect: ") + toolkit;
    case NetFailure::Rejected:
        return QStringLiteral("Association rejected (%1)").arg(RejectionText(result.rejection));
    case NetFailure::NotAccepted:
        return QStringLiteral("No presentation context accepted");
    case NetFailure::Aborted:
        return QStringLiteral("Association aborted by the peer");
    case NetFailure::Timeout:
        return QStringLiteral("No answer in time: ") + toolkit;
    case NetFailure::Cancelled:
        return QStringLiteral("Cancelled");
    case NetFailure::LocalError:
        return QStringLiteral("Local error: ") + toolkit;
    case NetFailure::ProtocolError:
        return QStringLiteral("Network error: ") + toolkit;
    // The detail is bracketed here and not in a fixed pattern, so that a missing one leaves no
    // empty brackets.
    case NetFailure::TlsFailed:
        return QStringLiteral("TLS failed: ") + TlsProblemText(result.tlsProblem) +
               (toolkit.isEmpty() ? QString() : QStringLiteral(" (") + toolkit + QLatin1Char(')'));
    }
    return toolkit;
}

} // namespace torvelle
