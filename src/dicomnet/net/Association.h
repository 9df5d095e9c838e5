// One DICOM association as the requestor, on DCMTK's association and DIMSE calls. Private to
// the network layer: DCMTK types stay in here and the .cpp files of this folder.
#pragma once

#include "dicomnet/net/NetResult.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <memory>
#include <string>
#include <vector>

namespace torvelle {

class TlsRequestorLayer;

// One presentation context to propose: an abstract syntax and its transfer syntaxes in order
// of preference.
struct ProposedContext {
    std::string abstractSyntax;
    std::vector<std::string> transferSyntaxes;
};

// How the peer answered one proposed context.
struct ContextAnswer {
    T_ASC_PresentationContextID id = 0; // 0 when not accepted
    std::string transferSyntax;         // the accepted one
    int result = 0;                     // PS3.8 result: 0 accepted, 3 abstract syntax, 4 transfer
};

// A peer's response to a DIMSE-N request (the print services).
struct NResponse {
    // As finish() gives it: the condition that broke the exchange, or the peer's status and
    // error comment.
    NetResult result;
    std::unique_ptr<DcmDataset> statusDetail; // Offending Element, Error ID and the like
    std::unique_ptr<DcmDataset> data;         // the data set the response carried
    std::string affectedInstance;             // N-CREATE: the instance the peer made
};

// DcmSCU would do most of this, but it keeps the rejection reason, the error comment of a
// response and the transport layer to itself; the operator is owed the first two, and the
// transport layer is where Nagle goes off and Cancel reaches a silent peer's socket.
class Association {
public:
    Association(AssociationTarget target, CancelToken cancel);
    ~Association();
    Association(const Association&) = delete;
    Association& operator=(const Association&) = delete;

    // Connects, proposes the contexts and waits for the answer. On failure the association is
    // gone and the result says why (rejection reasons included).
    NetResult open(const std::vector<ProposedContext>& contexts);
    bool isOpen() const { return assoc_ != nullptr; }

    // The peer's answer to the proposed context at index (in the order given to open()).
    ContextAnswer answer(size_t index) const;
    // The context proposed at index; empty when there is none.
    ProposedContext proposed(size_t index) const;

    // The outcome of a DIMSE call: good conditions pass through with the response's status and
    // error comment; a bad one ends the association (aborted when it still stands).
    NetResult finish(const OFCondition& condition, int dimseStatus, DcmDataset* statusDetail);

    // The DIMSE-N requests of a requestor, each waiting for its response within the DIMSE
    // time-out. An N-EVENT-REPORT the peer sends before it answers is acknowledged. A broken
    // exchange ends the association as finish() does.
    NResponse nCreate(T_ASC_PresentationContextID context, const std::string& sopClass,
                      DcmDataset* attributes);
    NResponse nSet(T_ASC_PresentationContextID context, const std::string& sopClass,
                   const std::string& instance, DcmDataset* modifications);
    NResponse nAction(T_ASC_PresentationContextID context, const std::string& sopClass,
                      const std::string& instance, Uint16 actionType);
    NResponse nDelete(T_ASC_PresentationContextID context, const std::string& sopClass,
                      const std::string& instance);

    // Releases the association; nothing when it is gone already.
    NetResult release();
    void abort();

    T_ASC_Association* get() const { return assoc_; }
    DIC_US nextMessageId() { return messageId_++; }
    int dimseTimeout() const { return target_.timeouts.dimseSeconds; }
    const AssociationTarget& target() const { return target_; }
    const CancelToken& cancelToken() const { return cancel_; }
    // The label of the peer in log lines: "AET (host:port)".
    std::string peerLabel() const;
    // The subject and issuer of the certificate a TLS peer showed; empty for plain TCP.
    const QString& tlsPeer() const { return tlsPeer_; }

private:
    NetResult checkTarget() const;
    OFCondition prepare(const std::vector<ProposedContext>& contexts);
    DcmTransportLayer* makeTransportLayer();
    NetResult tlsFailed(TlsProblem problem, const QString& detail);
    NetResult requestFailed(const OFCondition& condition);
    void readAnswers();
    NetResult failed(NetFailure failure, const OFCondition& condition);
    void drop();
    NResponse exchange(T_ASC_PresentationContextID context, T_DIMSE_Message& request,
                       DcmDataset* data, T_DIMSE_Command expected);
    OFCondition receiveResponse(T_ASC_PresentationContextID context, T_DIMSE_Command expected,
                                T_DIMSE_Message& response, DcmDataset*& statusDetail);
    OFCondition acknowledgeEvent(const T_DIMSE_Message& event, T_ASC_PresentationContextID context);

    AssociationTarget target_;
    CancelToken cancel_;
    T_ASC_Network* net_ = nullptr;
    T_ASC_Parameters* params_ = nullptr;
    T_ASC_Association* assoc_ = nullptr;
    std::vector<ProposedContext> proposed_;
    std::vector<ContextAnswer> answers_;
    TlsRequestorLayer* tls_ = nullptr; // owned by net_ while it stands
    QString tlsPeer_;
    DIC_US messageId_ = 1;
};

// Parses a node's port text; 0 when it is no port number.
quint16 ParsePort(const QString& text);

// The condition as our error value.
DicomError ToDicomError(const OFCondition& condition);

// The Error Comment (0000,0902) of a status detail; empty when absent.
QString ErrorComment(DcmDataset* statusDetail);

} // namespace torvelle
