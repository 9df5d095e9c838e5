// Verification (C-ECHO) of the configured DICOM nodes: for the options dialog, the service
// command line "--verify" and the print window.
#pragma once

#include "dicomnet/net/NetResult.h"

#include <QString>
#include <vector>

class QTextStream;

namespace torvelle {

class SettingsStore;

// One C-ECHO on an association of its own. Safe on any thread.
NetResult Echo(const AssociationTarget& target, const CancelToken& cancel = {});

// A node of the settings that can be verified.
struct VerifyTarget {
    QString kind; // "Archive 1" .. "Archive 3", "Worklist", "Printer <name>"
    AssociationTarget target;
};

// Every archive node, the worklist node and every printer of Printers/KeyNames that has at
// least one of AE title, address and port set; an incomplete one then fails its check
// instead of being passed over silently.
std::vector<VerifyTarget> ConfiguredNodes(const Settings& settings, const SettingsStore& store);

struct VerifyOutcome {
    VerifyTarget node;
    NetResult result;
    qint64 milliseconds = 0;
    bool succeeded() const { return result.succeeded(); }
};

// One C-ECHO per node, in order; a node that fails does not stop the others.
std::vector<VerifyOutcome> VerifyNodes(const std::vector<VerifyTarget>& nodes,
                                       const CancelToken& cancel = {});

// "Archive 1<TAB>AET<TAB>address<TAB>port<TAB>result<TAB>12 ms<TAB>plain TCP" (or "TLS, peer
// certificate <subject> (issued by <issuer>)").
QString VerifyLine(const VerifyOutcome& outcome);

// The service command line: one line per configured node on out; 0 when every node answered
// with success (or none is configured), 1 when one failed.
int RunVerifyCommand(const Settings& settings, const SettingsStore& store, QTextStream& out);

} // namespace torvelle
