// One DICOM association as the requestor, on DCMTK's association and DIMSE calls. Private to
// the network layer: DCMTK types stay in here and the .cpp files of this folder.
#pragma once

#include "dicomnet/net/NetResult.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <string>
#include <vector>

namespace torvelle {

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

    // The outcome of a DIMSE call: good conditions pass through with the response's status and
    // error comment; a bad one ends the association (aborted when it still stands).
    NetResult finish(const OFCondition& condition, int dimseStatus, DcmDataset* statusDetail);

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

private:
    NetResult checkTarget() const;
    OFCondition prepare(const std::vector<ProposedContext>& contexts);
    NetResult requestFailed(const OFCondition& condition);
    void readAnswers();
    NetResult failed(NetFailure failure, const OFCondition& condition);
    void drop();

    AssociationTarget target_;
    CancelToken cancel_;
    T_ASC_Network* net_ = nullptr;
    T_ASC_Parameters* params_ = nullptr;
    T_ASC_Association* assoc_ = nullptr;
    std::vector<ContextAnswer> answers_;
    DIC_US messageId_ = 1;
};

// Parses a node's port text; 0 when it is no port number.
quint16 ParsePort(const QString& text);

// The condition as our error value.
DicomError ToDicomError(const OFCondition& condition);

// The Error Comment (0000,0902) of a status detail; empty when absent.
QString ErrorComment(DcmDataset* statusDetail);

} // namespace torvelle
