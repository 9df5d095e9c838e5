// Why an image did not reach the archive, as a sentence the operator can act on.
#include "dicomnet/net/NetTexts.h"

#include "dicomnet/MovieSyntax.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

namespace torvelle {

// The map is built on the first call and lives until the program ends, so the reference stays
// valid. The functions below spell the keys again or build them from a prefix and a name, so a
// renamed key must change there too. The placeholders must fit the arg() calls at the place of
// use: NodeNotStored takes three values, the others at most one.
const std::map<QString, QString>& NetTexts::EnglishTexts() {
    static const std::map<QString, QString> texts = {
        {"NetText.Aborted", "The archive broke off the connection."},
        {"NetText.Cancelled", "The transfer was cancelled."},
        {"NetText.CannotUnderstand", "The archive cannot process the image (%1)."},
        {"NetText.DoesNotMatch", "The archive finds that the image does not match its kind (%1)."},
        {"NetText.EncodingNotAccepted",
         "The archive accepts none of the encodings offered for the image (%1)."},
        {"NetText.InvalidNode", "The archive's address or port is not valid."},
        {"NetText.KindNotAccepted", "The archive does not accept images of this kind (%1)."},
        {"NetText.LocalError", "The image could not be read or prepared (%1)."},
        {"NetText.MovieNotAccepted", "The archive does not accept ultrasound movies."},
        {"NetText.H264MovieNotAccepted", "The archive does not accept H.264 movies; the video tab "
                                         "of the options can record them in MPEG-2."},
        {"NetText.NodeNotStored", "%1: %2 of %3 images not stored"},
        {"NetText.OutOfResources", "The archive is out of resources, such as disk space (%1)."},
        {"NetText.ProtocolError", "A network error occurred during the transfer (%1)."},
        {"NetText.Refused", "The archive refused the image (%1)."},
        {"NetText.Rejected", "The archive refused the connection (%1)."},
        {"NetText.RejectedBusy",
         "The archive is busy and refused the connection; please send again later."},
        {"NetText.RejectedCalledAet",
         "The archive refused the connection: it does not know the AE title %1."},
        {"NetText.RejectedCallingAet",
         "The archive refused the connection: it does not know this station (AE title %1)."},
        {"NetText.ScImageNotAccepted", "The archive does not accept secondary capture images."},
        {"NetText.TlsNotTrusted", "The archive's certificate is not trusted."},
        {"NetText.TlsExpired", "The archive's certificate has expired or is not valid yet."},
        {"NetText.TlsOtherHost", "The archive's certificate names another host."},
        {"NetText.TlsHandshake",
         "No TLS connection: the archive does not speak TLS or refused the station's certificate."},
        {"NetText.TlsOwnCertificate",
         "The station's certificate or key cannot be read or do not belong together (%1)."},
        {"NetText.TlsKeyNotPrivate",
         "The station's key file can be read by others; it is not used unprotected (%1)."},
        {"NetText.TlsCaMissing", "The archive's CA certificate file cannot be read (%1)."},
        {"NetText.Timeout", "The archive did not answer in time."},
        {"NetText.Unreachable", "The archive cannot be reached."},
        {"NetText.UsImageNotAccepted", "The archive does not accept ultrasound images."},
        {"NetText.Warning", "The archive stored the image with a warning (%1)."},
    };
    return texts;
}

NetTexts NetTexts::English() {
    return NetTexts(EnglishTexts());
}

// load() gets a table already filled with English, so a text it does not replace still reads as a
// sentence.
NetTexts NetTexts::Load(LanguageDatabase& language) {
    NetTexts texts = English();
    texts.load(language);
    return texts;
}

// Gives the code in four upper-case hex digits, its name and the peer's comment if there is one:
// 0xA700 with the comment "disk full" becomes "A700 Out of resources: disk full". Callers put the
// whole string into a single placeholder.
QString StatusWithComment(const NetResult& result) {
    QString text = QStringLiteral("%1 %2").arg(
        QString::number(result.dimseStatus, 16).rightJustified(4, QLatin1Char('0')).toUpper(),
        DimseStatusName(result.dimseStatus));
    if (!result.errorComment.isEmpty())
        text += QStringLiteral(": ") + result.errorComment;
    return text;
}

// The prefix selects the family of texts: with "NetText" the first key is
// "NetText.RejectedCalledAet". A table used with another prefix needs RejectedCalledAet,
// RejectedCallingAet, RejectedBusy and Rejected under it.
QString RejectionSentence(const NetResult& result, const AssociationTarget& target,
                          const TitleTextTable& texts, const QString& prefix) {
    const AssociationRejection& r = result.rejection;
    // Source and reason are tested together because reason numbers are reused between sources. The
    // unknown title is the node's here and our own in the next case, so each sentence names the
    // setting to check.
    if (r.source == 1 && r.reason == 7)
        return texts.text(prefix + QStringLiteral(".RejectedCalledAet")).arg(target.node.aet);
    if (r.source == 1 && r.reason == 3)
        return texts.text(prefix + QStringLiteral(".RejectedCallingAet")).arg(target.callingAet);
    // Congestion and an exceeded local limit both come from this source, and the advice to send
    // again later fits either, so the reason is not looked at.
    if (r.source == 3)
        return texts.text(prefix + QStringLiteral(".RejectedBusy"));
    return texts.text(prefix + QStringLiteral(".Rejected")).arg(RejectionText(r));
}

namespace {

// The UID is passed a second time as the fallback name, so a class the toolkit does not know is
// shown by its number. The result may then point into uid, which therefore has to live until
// fromLatin1() has copied it.
QString KindName(const QString& sopClass) {
    const QByteArray uid = sopClass.toLatin1();
    return QString::fromLatin1(dcmFindNameOfUID(uid.constData(), uid.constData()));
}

// Names what the archive would not take, from the most specific case to the most general. It
// serves both a context refused at negotiation and a SOP class refused by status, which
// StatusSentence() passes on.
QString RefusalText(const StoreOutcome& outcome, const NetTexts& texts) {
    // An archive that takes MPEG-2 movies may still lack H.264; MPEG-2 recording is the way out.
    if (outcome.movie && outcome.refusal == StoreRefusal::TransferSyntaxNotAccepted &&
        IsH264TransferSyntax(outcome.transferSyntax))
        return texts.text(QStringLiteral("NetText.H264MovieNotAccepted"));
    // Every other refused movie ends here, whether its kind or its encoding was turned down, so
    // the cases below deal with images other than movies.
    if (outcome.movie)
        return texts.text(QStringLiteral("NetText.MovieNotAccepted"));
    if (outcome.refusal == StoreRefusal::TransferSyntaxNotAccepted) {
        // What the archive turned down is what it was offered, not the image's own form.
        QStringList names;
        for (const QString& syntax : outcome.offeredSyntaxes) {
            const QByteArray uid = syntax.toLatin1();
            names << QString::fromLatin1(DcmXfer(uid.constData()).getXferName());
        }
        return texts.text(QStringLiteral("NetText.EncodingNotAccepted"))
            .arg(names.join(QStringLiteral(", ")));
    }
    // From here on it is the kind of image that was refused. Two classes have sentences of their
    // own, and the rest are named by KindName().
    if (outcome.sopClassUid == QLatin1String(uids::UltrasoundImageStorage))
        return texts.text(QStringLiteral("NetText.UsImageNotAccepted"));
    if (outcome.sopClassUid == QLatin1String(uids::SecondaryCaptureImageStorage))
        return texts.text(QStringLiteral("NetText.ScImageNotAccepted"));
    return texts.text(QStringLiteral("NetText.KindNotAccepted")).arg(KindName(outcome.sopClassUid));
}

// Sorts a status other than plain success into a sentence. The masks drop the digits a peer may
// vary: 0xA702 & 0xFF00 is 0xA700, and 0xC123 & 0xF000 is 0xC000. A code that fits no group gets
// the general refusal.
QString StatusSentence(const StoreOutcome& outcome, const NetTexts& texts) {
    const NetResult& result = outcome.result;
    const int status = result.dimseStatus;
    const QString code = StatusWithComment(result);
    // Tested first because the image was stored in this case. 0xB007 shares its status name with
    // A9xx, yet it must be reported as a warning and not as a refusal.
    if (result.warning())
        return texts.text(QStringLiteral("NetText.Warning")).arg(code);
    if ((status & 0xFF00) == 0xA700 || status == 0x0213)
        return texts.text(QStringLiteral("NetText.OutOfResources")).arg(code);
    if ((status & 0xFF00) == 0xA900)
        return texts.text(QStringLiteral("NetText.DoesNotMatch")).arg(code);
    if ((status & 0xF000) == 0xC000)
        return texts.text(QStringLiteral("NetText.CannotUnderstand")).arg(code);
    // This is a refusal of the kind that came as a status and not at negotiation, so it gets the
    // same sentence with the code added. An ultrasound image answered with 0xA800 gives "The
    // archive does not accept ultrasound images. (A800 SOP class not supported)".
    if (status == 0x0122 || (status & 0xFF00) == 0xA800)
        return RefusalText(outcome, texts) + QStringLiteral(" (") + code + QStringLiteral(")");
    return texts.text(QStringLiteral("NetText.Refused")).arg(code);
}

} // namespace

// The prefix works as in RejectionSentence(), so a table used here needs the seven Tls keys under
// it.
QString TlsSentence(const NetResult& result, const TitleTextTable& texts, const QString& prefix) {
    const char* key = "TlsHandshake";
    switch (result.tlsProblem) {
    case TlsProblem::NotTrusted:
        key = "TlsNotTrusted";
        break;
    case TlsProblem::Expired:
        key = "TlsExpired";
        break;
    case TlsProblem::OtherHost:
        key = "TlsOtherHost";
        break;
    case TlsProblem::OwnCertificate:
        key = "TlsOwnCertificate";
        break;
    case TlsProblem::KeyNotPrivate:
        key = "TlsKeyNotPrivate";
        break;
    case TlsProblem::TrustedCaMissing:
        key = "TlsCaMissing";
        break;
    // These three keep the handshake key set above. They are listed instead of left to a default,
    // so a new TlsProblem can still be noticed by the compiler.
    case TlsProblem::None:
    case TlsProblem::NoCertificate:
    case TlsProblem::Handshake:
        break;
    }
    QString text = texts.text(prefix + QLatin1Char('.') + QLatin1String(key));
    // Some of these texts have no place for a detail, and arg() on such a text makes Qt print a
    // warning. Testing the text itself instead of the key also covers a loaded text that leaves
    // the placeholder out.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(result.condition.description);
    return text;
}

// An empty string means a plain success. A warning does give a sentence although the image was
// stored, so a text here does not by itself mean that the image is missing.
QString DescribeStoreOutcome(const StoreOutcome& outcome, const AssociationTarget& target,
                             const NetTexts& texts) {
    const NetResult& result = outcome.result;
    switch (result.failure) {
    case NetFailure::None:
        return result.succeeded() ? QString() : StatusSentence(outcome, texts);
    // No image was judged here, so the sentence comes from the refusal, class and syntaxes noted
    // in the outcome and not from a status.
    case NetFailure::NotAccepted:
        return RefusalText(outcome, texts);
    case NetFailure::InvalidNode:
        return texts.text(QStringLiteral("NetText.InvalidNode"));
    case NetFailure::ConnectFailed:
        return texts.text(QStringLiteral("NetText.Unreachable"));
    case NetFailure::Rejected:
        return RejectionSentence(result, target, texts, QStringLiteral("NetText"));
    case NetFailure::Aborted:
        return texts.text(QStringLiteral("NetText.Aborted"));
    case NetFailure::Timeout:
        return texts.text(QStringLiteral("NetText.Timeout"));
    case NetFailure::Cancelled:
        return texts.text(QStringLiteral("NetText.Cancelled"));
    case NetFailure::LocalError:
        return texts.text(QStringLiteral("NetText.LocalError")).arg(result.condition.description);
    case NetFailure::ProtocolError:
        return texts.text(QStringLiteral("NetText.ProtocolError"))
            .arg(result.condition.description);
    case NetFailure::TlsFailed:
        return TlsSentence(result, texts, QStringLiteral("NetText"));
    }
    return {};
}

// Writes one line for each node with failures, such as "ARCHIVE1: 3 of 20 images not stored", and
// below it that node's reasons, indented by four spaces.
QString DescribeSendFailures(const QString& heading, const std::vector<NodeSendReport>& nodes,
                             const NetTexts& texts) {
    QStringList lines;
    for (const NodeSendReport& node : nodes) {
        const StoreReport& report = node.report;
        // The node is skipped as a whole, so warning sentences from a node without failures do not
        // appear.
        if (report.failedCount() == 0)
            continue;
        // The order of the arg() calls is fixed by the text: %1 is the AE title, %2 the failed
        // images and %3 the images in the report.
        lines << texts.text(QStringLiteral("NetText.NodeNotStored"))
                     .arg(node.target.node.aet)
                     .arg(report.failedCount())
                     .arg(report.outcomes.size());
        QStringList reasons;
        for (const StoreOutcome& outcome : report.outcomes) {
            const QString reason = DescribeStoreOutcome(outcome, node.target, texts);
            // Images that failed alike share one line: 20 images with the same sentence give a
            // single reason, in the order first met. Sentences that differ in code or comment stay
            // apart. Outcomes with a warning are gathered as well, since they also have a text.
            if (!reason.isEmpty() && !reasons.contains(reason))
                reasons << reason;
        }
        for (const QString& reason : reasons)
            lines << QStringLiteral("    ") + reason;
    }
    // Without failures the heading is dropped too, so the caller can tell from an empty string
    // that there is nothing to show.
    if (lines.isEmpty())
        return {};
    return heading + QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n"));
}

} // namespace torvelle
