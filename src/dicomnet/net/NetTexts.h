// The operator's words for why an image did not reach an archive, in the chosen language: "the
// archive does not accept ultrasound movies" rather than a status number.
#pragma once

#include "core/Texts.h"
#include "dicomnet/net/StoreScu.h"

#include <QString>
#include <map>

namespace torvelle {

// The texts of the rows "NetText.*" of the language database, read once and then passed by
// value to wherever a send's outcome is put into words.
class NetTexts : public TitleTextTable {
public:
    using TitleTextTable::TitleTextTable;
    // The English texts, for a language database that cannot be read.
    static NetTexts English();
    // The keys whose texts this class uses, with their English texts.
    static const std::map<QString, QString>& EnglishTexts();
    // A key without a readable text keeps its English text.
    static NetTexts Load(LanguageDatabase& language);
};

// The words of a DIMSE status for the operator: "A700 Out of resources: <the peer's comment>".
QString StatusWithComment(const NetResult& result);

// The sentence for an association the peer rejected, from the texts <prefix>.RejectedCalledAet
// (%1 the called AE title), <prefix>.RejectedCallingAet (%1 ours), <prefix>.RejectedBusy and
// <prefix>.Rejected (%1 the rejection's values): the first three are the ones an operator can
// act on.
QString RejectionSentence(const NetResult& result, const AssociationTarget& target,
                          const TitleTextTable& texts, const QString& prefix);

// The sentence for a TLS association that did not come about, from the texts <prefix>.Tls*
// (%1, where a text has it, the file concerned).
QString TlsSentence(const NetResult& result, const TitleTextTable& texts, const QString& prefix);

// One sentence for an image that the archive did not store (or stored with a warning); empty
// for a plain success. target names the AE titles a rejection is about.
QString DescribeStoreOutcome(const StoreOutcome& outcome, const AssociationTarget& target,
                             const NetTexts& texts);

// One node's part of a send.
struct NodeSendReport {
    AssociationTarget target;
    StoreReport report;
};

// The text of the one "Transfer Error" box of a send: the heading, then for each node that did
// not store every image its AE title, how many of how many images it did not take, and each
// of its reasons once. Empty when every node stored every image.
QString DescribeSendFailures(const QString& heading, const std::vector<NodeSendReport>& nodes,
                             const NetTexts& texts);

} // namespace torvelle
