// What a Verify button of the options dialog shows beside its node: whether the node answered
// a C-ECHO, and if not, why, in the operator's language.
#pragma once

#include "core/Texts.h"
#include "dicomnet/net/NetResult.h"
#include "dicomnet/net/Verify.h"

#include <QString>
#include <map>

namespace torvelle {

// The texts of the rows "Verify.*" of the language database.
class VerifyTexts : public TitleTextTable {
public:
    using TitleTextTable::TitleTextTable;
    static VerifyTexts English();
    // The keys this class uses, with their English texts.
    static const std::map<QString, QString>& EnglishTexts();
    // A key without a readable text keeps its English text.
    static VerifyTexts Load(LanguageDatabase& language);
};

// Why a node cannot be verified before anything is sent (AE title, address or port missing,
// no own AE title); empty when the echo can go out.
QString VerifyCheckBeforeEcho(const AssociationTarget& target, const VerifyTexts& texts);

// The result of the echo: accepted, refused with the reason, no answer within the time-out, or
// what else went wrong.
QString DescribeVerifyResult(const NetResult& result, const AssociationTarget& target,
                             const VerifyTexts& texts);

// The result of a node's check for its work: as DescribeVerifyResult, and when the echo was
// answered but the node turned down part of its work, a sentence for each part.
QString DescribeServiceCheck(const ServiceCheck& check, const AssociationTarget& target,
                             const VerifyTexts& texts);

} // namespace torvelle
