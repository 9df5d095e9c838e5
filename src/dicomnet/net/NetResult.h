// The outcome of a DICOM network operation and the peer it talks to, as plain values that a job
// on a worker thread hands back to the window.
#pragma once

#include "core/Cancel.h"
#include "core/Settings.h"
#include "dicomnet/DicomTypes.h"

#include <QString>
#include <memory>

namespace torvelle {

// Seconds; settings Network/ConnectTimeout, AcseTimeout, DimseTimeout.
struct AssociationTimeouts {
    int connectSeconds = 5;
    int acseSeconds = 30;
    int dimseSeconds = 30;
};
AssociationTimeouts TimeoutsFrom(const Settings& settings);

// Our side of a TLS association: the workstation's certificate and private key (PEM files).
struct TlsIdentity {
    QString certificateFile;
    QString keyFile;
};
TlsIdentity TlsIdentityFrom(const Settings& settings);

// Everything one association needs: the called node (with its TLS switch and trusted CA
// certificates), our own AE title, the time-outs and who we are over TLS.
struct AssociationTarget {
    DicomNode node; // called AE title, address, port as the settings hold them
    QString callingAet;
    AssociationTimeouts timeouts;
    TlsIdentity tls;
};
// The archive node 0, 1 or 2 (Stolvar/RemoteN_*) called with Stolvar/LocalAET.
AssociationTarget ArchiveTarget(const Settings& settings, int index);
// The worklist node called with Worklist/LocalAET.
AssociationTarget WorklistTarget(const Settings& settings);

// Why an operation did not reach an answer of the peer. None means the peer answered; its
// DIMSE status then says whether it did what was asked.
enum class NetFailure {
    None,
    InvalidNode,   // address or port unusable; nothing was sent
    ConnectFailed, // no TCP connection (refused, unreachable, connect time-out)
    Rejected,      // the peer rejected the association (see rejection)
    NotAccepted,   // association up, but the peer took no presentation context we need
    Aborted,       // the peer aborted the association or closed the connection
    Timeout,       // no answer within the ACSE or DIMSE time-out
    Cancelled,     // the caller cancelled
    LocalError,    // our side: file unreadable, pixels that cannot be decoded
    ProtocolError, // anything else the toolkit reports
    TlsFailed,     // the secure connection did not come about (see tlsProblem); nothing was sent
};

// Why a TLS association did not come about, in the terms an operator or technician acts on.
enum class TlsProblem {
    None,
    NotTrusted,      // the peer's certificate is not signed by a trusted CA
    Expired,         // the peer's certificate has expired or is not valid yet
    OtherHost,       // the peer's certificate names another host than the one called
    NoCertificate,   // the peer showed no certificate
    Handshake,       // the peer does not speak TLS, or refused ours
    OwnCertificate,  // our certificate or key file cannot be read or do not belong together
    KeyNotPrivate,   // our key file can be read by others than the workstation's user
    TrustedCaMissing // the CA file to trust cannot be read
};

// The A-ASSOCIATE-RJ fields as the peer sent them (PS3.8 9.3.4): result 1 permanent,
// 2 transient; source 1 service user, 2 provider (ACSE), 3 provider (presentation).
struct AssociationRejection {
    int result = 0;
    int source = 0;
    int reason = 0;
    bool operator==(const AssociationRejection&) const = default;
};

struct NetResult {
    NetFailure failure = NetFailure::None;
    // The toolkit's condition (code and text), kept as it came; 0 and empty when fine.
    DicomError condition;
    // The peer's DIMSE status; -1 when no response arrived.
    int dimseStatus = -1;
    // Error Comment (0000,0902) of the response, when the peer sent one.
    QString errorComment;
    AssociationRejection rejection;
    // TLS: why it failed, and the subject of the certificate the peer showed (empty for a
    // plain association).
    TlsProblem tlsProblem = TlsProblem::None;
    QString tlsPeer;

    bool answered() const { return failure == NetFailure::None && dimseStatus >= 0; }
    // Only a plain success; a warning is no success.
    bool succeeded() const { return answered() && dimseStatus == 0; }
    bool warning() const;
};

// A short English description for logs and the service command line: "Success", "Warning
// B000: ...", "Association rejected (permanent, service user): called AE title not
// recognised", ...
QString DescribeNetResult(const NetResult& result);
// The standard's name of a DIMSE status of C-STORE, C-FIND or C-ECHO ("Out of resources").
QString DimseStatusName(int status);
QString RejectionText(const AssociationRejection& rejection);
// "the peer's certificate is not trusted", ... in English, for logs and the command line.
QString TlsProblemText(TlsProblem problem);

} // namespace torvelle
