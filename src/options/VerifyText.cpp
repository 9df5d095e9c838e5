// The outcome of a Verify button as a sentence.
#include "options/VerifyText.h"

#include "core/Texts.h"

namespace torvelle {

const std::map<QString, QString>& VerifyTexts::EnglishTexts() {
    static const std::map<QString, QString> texts = {
        {"Verify.Aborted", "The node broke off the connection."},
        {"Verify.Accepted", "Accepted: the node answers."},
        {"Verify.Cancelled", "Cancelled."},
        {"Verify.Error", "Error: %1"},
        {"Verify.Incomplete", "AE title, address and port are needed."},
        {"Verify.InvalidNode", "The address or port is not valid."},
        {"Verify.NoOwnAet", "Enter the own AE title first."},
        {"Verify.NotAccepted", "Refused: the node does not offer verification."},
        {"Verify.Rejected", "Refused (%1)."},
        {"Verify.RejectedBusy", "Refused: the node is busy; try again later."},
        {"Verify.RejectedCalledAet", "Refused: the node does not know the AE title %1."},
        {"Verify.RejectedCallingAet",
         "Refused: the node does not know this station (AE title %1)."},
        {"Verify.Running", "Verifying ..."},
        {"Verify.Status", "The node answered with status %1."},
        {"Verify.Timeout", "No answer within the time-out."},
        {"Verify.Unreachable", "Cannot be reached (%1)."},
    };
    return texts;
}

VerifyTexts VerifyTexts::English() {
    VerifyTexts texts;
    texts.texts_ = EnglishTexts();
    return texts;
}

VerifyTexts VerifyTexts::Load(LanguageDatabase& language) {
    VerifyTexts texts = English();
    const bool wasOpen = language.isOpen();
    if (!wasOpen && !language.OpenLanguageDatabase())
        return texts;
    for (auto& [key, text] : texts.texts_)
        if (const QString stored = language.GetTitleText(key); !stored.isEmpty())
            text = stored;
    if (!wasOpen)
        language.CloseLanguageDatabase();
    return texts;
}

QString VerifyTexts::text(const QString& key) const {
    const auto it = texts_.find(key);
    return it != texts_.end() ? it->second : QString();
}

QString VerifyCheckBeforeEcho(const AssociationTarget& target, const VerifyTexts& texts) {
    if (!target.node.complete())
        return texts.text(QStringLiteral("Verify.Incomplete"));
    if (target.callingAet.trimmed().isEmpty())
        return texts.text(QStringLiteral("Verify.NoOwnAet"));
    return {};
}

namespace {

QString RejectionSentence(const NetResult& result, const AssociationTarget& target,
                          const VerifyTexts& texts) {
    const AssociationRejection& r = result.rejection;
    if (r.source == 1 && r.reason == 7)
        return texts.text(QStringLiteral("Verify.RejectedCalledAet")).arg(target.node.aet);
    if (r.source == 1 && r.reason == 3)
        return texts.text(QStringLiteral("Verify.RejectedCallingAet")).arg(target.callingAet);
    if (r.source == 3)
        return texts.text(QStringLiteral("Verify.RejectedBusy"));
    return texts.text(QStringLiteral("Verify.Rejected")).arg(RejectionText(r));
}

// "0110 Processing failure: the peer's comment"
QString StatusText(const NetResult& result) {
    QString text = QStringLiteral("%1 %2").arg(
        QString::number(result.dimseStatus, 16).rightJustified(4, QLatin1Char('0')).toUpper(),
        DimseStatusName(result.dimseStatus));
    if (!result.errorComment.isEmpty())
        text += QStringLiteral(": ") + result.errorComment;
    return text;
}

} // namespace

QString DescribeVerifyResult(const NetResult& result, const AssociationTarget& target,
                             const VerifyTexts& texts) {
    switch (result.failure) {
    case NetFailure::None:
        if (result.succeeded())
            return texts.text(QStringLiteral("Verify.Accepted"));
        if (result.answered())
            return texts.text(QStringLiteral("Verify.Status")).arg(StatusText(result));
        break;
    case NetFailure::InvalidNode:
        return texts.text(QStringLiteral("Verify.InvalidNode"));
    case NetFailure::ConnectFailed:
        return texts.text(QStringLiteral("Verify.Unreachable")).arg(result.condition.description);
    case NetFailure::Rejected:
        return RejectionSentence(result, target, texts);
    case NetFailure::NotAccepted:
        return texts.text(QStringLiteral("Verify.NotAccepted"));
    case NetFailure::Aborted:
        return texts.text(QStringLiteral("Verify.Aborted"));
    case NetFailure::Timeout:
        return texts.text(QStringLiteral("Verify.Timeout"));
    case NetFailure::Cancelled:
        return texts.text(QStringLiteral("Verify.Cancelled"));
    case NetFailure::LocalError:
    case NetFailure::ProtocolError:
        break;
    }
    return texts.text(QStringLiteral("Verify.Error")).arg(DescribeNetResult(result));
}

} // namespace torvelle
