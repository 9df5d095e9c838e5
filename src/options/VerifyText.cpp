// The outcome of a Verify button as a sentence.
#include "options/VerifyText.h"

#include "dicomnet/net/NetTexts.h"

namespace torvelle {

// Turns the outcome of a node check into one text for the operator. VerifyTexts maps keys to
// sentences, starting from the English table here and overlaid with the language database.
// VerifyCheckBeforeEcho is meant to run before anything is sent; afterwards DescribeServiceCheck
// words the refused services, or hands over to DescribeVerifyResult, which picks a key by the kind
// of failure. Where a sentence has a %1, the describing code fills it with a detail such as a
// status or a certificate, so a translation has to keep that mark.
const std::map<QString, QString>& VerifyTexts::EnglishTexts() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::map<QString, QString> texts = {
        {"Verify.Aborted", "The node broke off the connection."},
        {"Verify.Accepted", "Accepted: the node answers."},
        {"Verify.Cancelled", "Cancelled."},
        {"Verify.Error", "Error: %1"},
        {"Verify.Incomplete", "AE title, address and port are needed."},
        {"Verify.InvalidNode", "The address or port is not valid."},
        {"Verify.NoOwnAet", "Enter the own AE title first."},
        {"Verify.NotAccepted", "Refused: the node does not offer verification."},
        {"Verify.NoUltrasoundImages",
         "Refused: the node does not accept ultrasound images in the encodings a send offers."},
        {"Verify.NoUltrasoundMovies", "Refused: the node does not accept ultrasound movies."},
        {"Verify.NoSecondaryCapture",
         "Refused: the node does not accept secondary-capture images in the encodings a send "
         "offers."},
        {"Verify.NoWorklist", "Refused: the node does not answer worklist queries."},
        {"Verify.NoPrint", "Refused: the node does not print greyscale films."},
        {"Verify.Rejected", "Refused (%1)."},
        {"Verify.RejectedBusy", "Refused: the node is busy; try again later."},
        {"Verify.RejectedCalledAet", "Refused: the node does not know the AE title %1."},
        {"Verify.RejectedCallingAet",
         "Refused: the node does not know this station (AE title %1)."},
        {"Verify.Running", "Verifying ..."},
        {"Verify.Status", "The node answered with status %1."},
        {"Verify.TlsNotTrusted", "The node's certificate is not trusted."},
        {"Verify.TlsExpired", "The node's certificate has expired or is not valid yet."},
        {"Verify.TlsOtherHost", "The node's certificate names another host."},
        {"Verify.TlsHandshake",
         "No TLS connection: the node does not speak TLS or refused the station's certificate."},
        {"Verify.TlsOwnCertificate",
         "The station's certificate or key cannot be read or do not belong together (%1)."},
        {"Verify.TlsKeyNotPrivate",
         "The station's key file can be read by others; it is not used unprotected (%1)."},
        {"Verify.TlsCaMissing", "The node's CA certificate file cannot be read (%1)."},
        {"Verify.TlsAccepted", "Accepted over TLS: the node answers; its certificate: %1"},
        {"Verify.Timeout", "No answer within the time-out."},
        {"Verify.Unreachable", "Cannot be reached (%1)."},
    };
    return texts;
}

VerifyTexts VerifyTexts::English() {
    return VerifyTexts(EnglishTexts());
}

VerifyTexts VerifyTexts::Load(LanguageDatabase& language) {
    // The English sentences go in first, so a key that load() finds no readable text for still has
    // one.
    VerifyTexts texts = English();
    texts.load(language);
    return texts;
}

// The first thing missing decides the sentence: with both the node and the own AE title
// incomplete, the operator reads about the node first.
QString VerifyCheckBeforeEcho(const AssociationTarget& target, const VerifyTexts& texts) {
    if (!target.node.complete())
        return texts.text(QStringLiteral("Verify.Incomplete"));
    // An own AE title made of spaces alone counts as missing.
    if (target.callingAet.trimmed().isEmpty())
        return texts.text(QStringLiteral("Verify.NoOwnAet"));
    return {};
}

// The switch has no default, so a compiler can warn when NetFailure gains a value without a case.
// Cases that break instead of returning end in the general error sentence at the bottom.
QString DescribeVerifyResult(const NetResult& result, const AssociationTarget& target,
                             const VerifyTexts& texts) {
    switch (result.failure) {
    case NetFailure::None:
        // Has to come before the plain success test, which would also match a TLS connection and
        // leave out the certificate.
        if (result.succeeded() && !result.tlsPeer.isEmpty())
            return texts.text(QStringLiteral("Verify.TlsAccepted")).arg(result.tlsPeer);
        if (result.succeeded())
            return texts.text(QStringLiteral("Verify.Accepted"));
        // The node did reply, but with a status that is not success, so the status itself is
        // shown.
        if (result.answered())
            return texts.text(QStringLiteral("Verify.Status")).arg(StatusWithComment(result));
        // Reached when no failure was recorded and yet there was neither success nor an answer;
        // the general sentence covers it.
        break;
    case NetFailure::InvalidNode:
        return texts.text(QStringLiteral("Verify.InvalidNode"));
    case NetFailure::ConnectFailed:
        return texts.text(QStringLiteral("Verify.Unreachable")).arg(result.condition.description);
    case NetFailure::Rejected:
        // The prefix tells the shared function which group of keys to use. The Verify.Rejected
        // keys of the table are named nowhere else in these functions, so they must not be taken
        // for leftovers.
        return RejectionSentence(result, target, texts, QStringLiteral("Verify"));
    case NetFailure::NotAccepted:
        return texts.text(QStringLiteral("Verify.NotAccepted"));
    case NetFailure::Aborted:
        return texts.text(QStringLiteral("Verify.Aborted"));
    case NetFailure::Timeout:
        return texts.text(QStringLiteral("Verify.Timeout"));
    case NetFailure::Cancelled:
        return texts.text(QStringLiteral("Verify.Cancelled"));
    case NetFailure::TlsFailed:
        // Works like the rejection above, with the Verify.Tls keys for a failed connection;
        // Verify.TlsAccepted belongs to the success case.
        return TlsSentence(result, texts, QStringLiteral("Verify"));
    // These two have no sentence of their own and get "Error: %1" with the description from
    // DescribeNetResult.
    case NetFailure::LocalError:
    case NetFailure::ProtocolError:
        break;
    }
    return texts.text(QStringLiteral("Verify.Error")).arg(DescribeNetResult(result));
}

QString DescribeServiceCheck(const ServiceCheck& check, const AssociationTarget& target,
                             const VerifyTexts& texts) {
    // Refused services count only after a successful echo. If the echo failed, its reason is shown
    // instead, and with nothing refused the result reads as a plain acceptance.
    if (!check.result.succeeded() || check.refused.empty())
        return DescribeVerifyResult(check.result, target, texts);
    QStringList sentences;
    // Sentences follow the order of check.refused. Movies and Print, for example, give "Refused:
    // the node does not accept ultrasound movies. Refused: the node does not print greyscale
    // films." A new RefusedService value needs a case here, or its refusal adds no words.
    for (RefusedService refused : check.refused) {
        switch (refused) {
        case RefusedService::UltrasoundImages:
            sentences << texts.text(QStringLiteral("Verify.NoUltrasoundImages"));
            break;
        case RefusedService::UltrasoundMovies:
            sentences << texts.text(QStringLiteral("Verify.NoUltrasoundMovies"));
            break;
        case RefusedService::SecondaryCapture:
            sentences << texts.text(QStringLiteral("Verify.NoSecondaryCapture"));
            break;
        case RefusedService::Worklist:
            sentences << texts.text(QStringLiteral("Verify.NoWorklist"));
            break;
        case RefusedService::Print:
            sentences << texts.text(QStringLiteral("Verify.NoPrint"));
            break;
        }
    }
    // The list has at least one sentence here unless a value had no case, because an empty
    // check.refused returned above.
    return sentences.join(QLatin1Char(' '));
}

} // namespace torvelle
