// DICOM over TLS as the requestor: the peer's certificate checked against the trusted CA and the
// host called, our own certificate shown, and the reason in words when it fails. Private to the
// network layer.
#pragma once

#include "dicomnet/net/NetResult.h"

#include <atomic>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmtls/tlslayer.h>

namespace torvelle {

class TlsRequestorLayer : public DcmTLSTransportLayer {
public:
    TlsRequestorLayer(const CancelToken& cancel, int sendTimeoutSeconds);

    // Loads the trusted CA file and our certificate and key, and asks for the peer's
    // certificate to name host. TlsProblem::None when all is in place.
    TlsProblem configure(const DicomNode& node, const TlsIdentity& identity, QString* detail);

    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool useSecureLayer) override;

    // What the peer's certificate failed on, after a failed handshake.
    TlsProblem verifyProblem() const;
    // Whether a TCP connection came about: a failure after it is the secure layer's.
    bool connected() const { return connected_; }
    // Called by OpenSSL's check of the peer's certificate chain with the error it found.
    void noteVerifyError(int error) { verifyError_ = error; }

private:
    CancelToken cancel_;
    int sendTimeoutSeconds_;
    std::atomic<int> verifyError_{0};
    bool connected_ = false;
};

// The subject and issuer of the certificate the peer showed on an open association; empty for a
// plain one.
QString PeerCertificateText(T_ASC_Association* association);

// Sets the socket up for an association: Nagle off (it holds back the small last PDU of every
// message until the peer's delayed acknowledgement; over many images that costs more than the
// data itself) and a send time-out, so a peer that stops reading cannot block a send beyond the
// DIMSE time-out.
void ConfigureAssociationSocket(DcmNativeSocketType socket, int sendTimeoutSeconds);
// Lets Cancel reach a blocked read or write on socket: it is shut down, not closed, since the
// association still owns the descriptor.
void InterruptOnCancel(DcmNativeSocketType socket, const CancelToken& cancel);

} // namespace torvelle
