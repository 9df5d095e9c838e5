// The operator's words for why an image did not reach an archive, in the chosen language: "the
// archive does not accept ultrasound movies" rather than a status number.
#pragma once

#include "dicomnet/net/StoreScu.h"

#include <QString>
#include <map>

namespace torvelle {

class LanguageDatabase;

// The texts of the rows "NetText.*" of the language database, read once and then passed by
// value to wherever a send's outcome is put into words.
class NetTexts {
public:
    // The English texts, for a language database that cannot be read.
    static NetTexts English();
    // The keys whose texts this class uses, with their English texts.
    static const std::map<QString, QString>& EnglishTexts();

    // Opens the database when it is closed (and closes it again); a key without a readable
    // text keeps its English text.
    static NetTexts Load(LanguageDatabase& language);

    QString text(const QString& key) const;

private:
    std::map<QString, QString> texts_;
};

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
