// What a Verify button of the options dialog shows beside its node: whether the node answered
// a C-ECHO, and if not, why, in the operator's language.
#pragma once

#include "dicomnet/net/NetResult.h"

#include <QString>
#include <map>

namespace torvelle {

class LanguageDatabase;

// The texts of the rows "Verify.*" of the language database.
class VerifyTexts {
public:
    static VerifyTexts English();
    // The keys this class uses, with their English texts.
    static const std::map<QString, QString>& EnglishTexts();
    // Opens the database when it is closed (and closes it again); a key without a readable
    // text keeps its English text.
    static VerifyTexts Load(LanguageDatabase& language);

    QString text(const QString& key) const;

private:
    std::map<QString, QString> texts_;
};

// Why a node cannot be verified before anything is sent (AE title, address or port missing,
// no own AE title); empty when the echo can go out.
QString VerifyCheckBeforeEcho(const AssociationTarget& target, const VerifyTexts& texts);

// The result of the echo: accepted, refused with the reason, no answer within the time-out, or
// what else went wrong.
QString DescribeVerifyResult(const NetResult& result, const AssociationTarget& target,
                             const VerifyTexts& texts);

} // namespace torvelle
