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

// What a node is there for.
enum class NodeService { Archive, Worklist, Printer };

// A part of a node's work that it turned down when it was proposed.
enum class RefusedService {
    UltrasoundImages, // no still of the ultrasound class in any syntax a send offers
    UltrasoundMovies, // no ultrasound movie in its MPEG-2 syntax
    SecondaryCapture, // no secondary-capture image in any syntax a send offers
    Worklist,         // no Modality Worklist query
    Print,            // no Basic Grayscale Print Management
};

struct ServiceCheck {
    // The echo on the association that proposed the service too.
    NetResult result;
    std::vector<RefusedService> refused;
    bool succeeded() const { return result.succeeded() && refused.empty(); }
};

// One association that proposes what the node's real work needs (an archive: the storage
// classes and syntaxes of a send; the worklist node: the Modality Worklist query; a printer:
// Basic Grayscale Print Management) beside verification, and a C-ECHO on it. A C-ECHO alone
// says only that something answers; a worklist server entered as the archive answers one too.
ServiceCheck VerifyService(const AssociationTarget& target, NodeService service,
                           const CancelToken& cancel = {});

// The English words for a refused service, for the service command line and logs.
QString RefusedServiceText(RefusedService refused);

// A node of the settings that can be verified.
struct VerifyTarget {
    QString kind; // "Archive 1" .. "Archive 3", "Worklist", "Printer <name>"
    AssociationTarget target;
    NodeService service = NodeService::Archive;
};

// Every archive node, the worklist node and every printer of Printers/KeyNames that has at
// least one of AE title, address and port set; an incomplete one then fails its check
// instead of being passed over silently.
std::vector<VerifyTarget> ConfiguredNodes(const Settings& settings, const SettingsStore& store);

struct VerifyOutcome {
    VerifyTarget node;
    NetResult result;
    qint64 milliseconds = 0;
    std::vector<RefusedService> refused;
    bool succeeded() const { return result.succeeded() && refused.empty(); }
};

// One check of its service per node, in order; a node that fails does not stop the others.
std::vector<VerifyOutcome> VerifyNodes(const std::vector<VerifyTarget>& nodes,
                                       const CancelToken& cancel = {});

// "Archive 1<TAB>AET<TAB>address<TAB>port<TAB>result<TAB>12 ms<TAB>plain TCP" (or "TLS, peer
// certificate <subject> (issued by <issuer>)"); a refused service makes the result "Refused:
// does not accept ultrasound movies".
QString VerifyLine(const VerifyOutcome& outcome);

// The service command line: one line per configured node on out; 0 when every node answered
// with success (or none is configured), 1 when one failed.
int RunVerifyCommand(const Settings& settings, const SettingsStore& store, QTextStream& out);

} // namespace torvelle
