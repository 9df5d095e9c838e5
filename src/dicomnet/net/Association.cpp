// One association as the requestor: connect, negotiate, classify what went wrong, release.
#include "dicomnet/net/Association.h"

#include "dicomnet/net/TlsTransport.h"

#include <cstring>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/ofstd/ofstd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace torvelle {

// Surrounding blanks are accepted, and 0 stands for anything that is not a port: " 104 " gives
// 104, while "", "abc", "0" and "70000" all give 0. checkTarget() relies on that 0 to refuse a
// node.
quint16 ParsePort(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
}

// A good condition yields an error object left as constructed, so callers can convert a condition
// without testing it first.
DicomError ToDicomError(const OFCondition& condition) {
    DicomError error;
    if (condition.bad())
        error.set(static_cast<int>(condition.code()), QString::fromLatin1(condition.text()));
    return error;
}

// A missing detail data set and a missing comment element both give an empty string, so finish()
// can pass on whatever the response brought, null included.
QString ErrorComment(DcmDataset* statusDetail) {
    if (!statusDetail)
        return {};
    OFString comment;
    if (statusDetail->findAndGetOFString(DCM_ErrorComment, comment).bad())
        return {};
    // The comment is LO in the command set, whose character set is the default repertoire;
    // peers still send Latin-1 now and then.
    return QString::fromLatin1(comment.c_str()).trimmed();
}

Association::Association(AssociationTarget target, CancelToken cancel)
    : target_(std::move(target)), cancel_(std::move(cancel)) {}

// An association still open here is aborted, so the peer is told instead of just losing the
// connection. The drop() after it frees the network or parameters when no association exists, and
// finds nothing left to do after an abort.
Association::~Association() {
    if (assoc_)
        abort();
    drop();
}

std::string Association::peerLabel() const {
    return QStringLiteral("%1 (%2:%3)")
        .arg(target_.node.aet, target_.node.ip, target_.node.port)
        .toStdString();
}

// Every failure built here gives way to a cancel: cancelling breaks the socket, which surfaces as
// some network error, so a read time-out or a closed connection after a cancel request is reported
// as Cancelled. The original condition is kept beside it. Nothing is closed here; callers do that
// themselves.
NetResult Association::failed(NetFailure failure, const OFCondition& condition) {
    NetResult result;
    result.failure = cancel_.requested() ? NetFailure::Cancelled : failure;
    result.condition = ToDicomError(condition);
    return result;
}

// Frees in the order of ownership: association, parameters, network. The interrupt is cleared
// first because the socket is closed below. DCMTK nulls each pointer it frees, so a repeated call
// does nothing more, and open() can start with one.
void Association::drop() {
    cancel_.clearInterrupt();
    if (assoc_) {
        // Closes the connection too.
        ASC_destroyAssociation(&assoc_);
        // The parameters belong to the association once it exists.
        params_ = nullptr;
    }
    if (params_)
        ASC_destroyAssociationParameters(&params_);
    if (net_)
        ASC_dropNetwork(&net_);
    // The network owns the transport layer and has just deleted it, so this second pointer would
    // dangle.
    tls_ = nullptr;
}

namespace {

// The socket leaves the cancel token before it is closed, so a late cancel never reaches a
// descriptor number that has been given out again.
class CancellableConnection : public DcmTCPConnection {
public:
    CancellableConnection(DcmNativeSocketType socket, const CancelToken& cancel)
        : DcmTCPConnection(socket), cancel_(cancel) {
        InterruptOnCancel(socket, cancel_);
    }
    // This body runs before the base class destructor, which may close the socket, so the token
    // has let go of the descriptor by then.
    ~CancellableConnection() override { cancel_.clearInterrupt(); }
    void close() override {
        cancel_.clearInterrupt();
        DcmTCPConnection::close();
    }
    void closeTransportConnection() override {
        cancel_.clearInterrupt();
        DcmTCPConnection::closeTransportConnection();
    }

private:
    CancelToken cancel_;
};

// DCMTK hands every new connection of the network to its transport layer; this one sets the
// socket up before the association request goes out and lets the cancel token reach it, so
// Cancel also ends the wait for a silent peer's association answer.
class ConfiguringLayer : public DcmTransportLayer {
public:
    ConfiguringLayer(const CancelToken& cancel, int sendTimeoutSeconds)
        : cancel_(cancel), sendTimeoutSeconds_(sendTimeoutSeconds) {}

    // DCMTK takes ownership of the returned connection. A request for a secure one gets null,
    // because this layer makes plain TCP connections; nodes with TLS are given a TlsRequestorLayer
    // by makeTransportLayer().
    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool useSecureLayer) override {
        if (useSecureLayer)
            return nullptr;
        ConfigureAssociationSocket(socket, sendTimeoutSeconds_);
        return new CancellableConnection(socket, cancel_);
    }

private:
    CancelToken cancel_;
    int sendTimeoutSeconds_;
};

} // namespace

// Checks what can be known without the network, the node before the calling title, so with both
// wrong the node is reported. A result whose failure is still None means the target is usable.
NetResult Association::checkTarget() const {
    NetResult result;
    if (!target_.node.complete() || ParsePort(target_.node.port) == 0) {
        result.failure = NetFailure::InvalidNode;
        result.condition.set(-1, QStringLiteral("no usable address and port: \"%1\" \"%2\"")
                                     .arg(target_.node.ip, target_.node.port));
    } else if (target_.callingAet.trimmed().isEmpty()) {
        result.failure = NetFailure::InvalidNode;
        result.condition.set(-1, QStringLiteral("the own AE title (calling AE title) is not set"));
    }
    return result;
}

// Builds the network, its transport layer and the parameters, each step running only if the one
// before succeeded. On failure the parts already made stay in net_ and params_, and open() has to
// call drop() to free them.
OFCondition Association::prepare(const std::vector<ProposedContext>& contexts) {
    // The connect time-out is a process-wide value in DCMTK; every association of this
    // program sets it from the same setting before it connects.
    dcmConnectionTimeout.set(target_.timeouts.connectSeconds);
    OFCondition condition =
        ASC_initializeNetwork(NET_REQUESTOR, 0, target_.timeouts.acseSeconds, &net_);
    // The final 1 hands the layer to the network, which deletes it when dropped.
    // makeTransportLayer() is called only once the network exists, so no layer is left without an
    // owner if the step before failed.
    if (condition.good())
        condition = ASC_setTransportLayer(net_, makeTransportLayer(), 1);
    if (condition.good())
        condition = ASC_createAssociationParameters(&params_, ASC_DEFAULTMAXPDU);
    // This makes DCMTK ask the layer for a secure connection. tls_ was set by makeTransportLayer()
    // two steps earlier, so the test has to come after it.
    if (condition.good() && tls_)
        condition = ASC_setTransportLayerType(params_, OFTrue);
    if (condition.bad())
        return condition;
    const std::string calling = target_.callingAet.toStdString();
    const std::string called = target_.node.aet.toStdString();
    ASC_setAPTitles(params_, calling.c_str(), called.c_str(), nullptr);
    // The port is parsed and printed again, so blanks that ParsePort() accepts do not reach the
    // address: " 104" becomes "104".
    const std::string peer = QStringLiteral("%1:%2")
                                 .arg(target_.node.ip)
                                 .arg(ParsePort(target_.node.port))
                                 .toStdString();
    ASC_setPresentationAddresses(params_, OFStandard::getHostName().c_str(), peer.c_str());
    // Odd identifiers 1 to 255: at most 128 contexts fit into one association.
    for (size_t i = 0; i < contexts.size() && i < 128 && condition.good(); ++i) {
        // These pointers borrow from the strings in contexts, which outlive the call below.
        std::vector<const char*> syntaxes;
        for (const std::string& syntax : contexts[i].transferSyntaxes)
            syntaxes.push_back(syntax.c_str());
        // The identifier encodes the position: i = 0 gives 1, i = 2 gives 5 and i = 127 gives 255.
        // readAnswers() reverses this formula, so the two must change together.
        condition = ASC_addPresentationContext(params_, T_ASC_PresentationContextID(2 * i + 1),
                                               contexts[i].abstractSyntax.c_str(), syntaxes.data(),
                                               int(syntaxes.size()));
    }
    return condition;
}

// Returns a new layer that the caller must hand to the network. tls_ keeps a non-owning pointer to
// a TLS layer; being null or not, it also tells prepare(), open() and requestFailed() whether this
// association uses TLS.
DcmTransportLayer* Association::makeTransportLayer() {
    tls_ = nullptr;
    if (!target_.node.tls)
        return new ConfiguringLayer(cancel_, target_.timeouts.dimseSeconds);
    auto* layer = new TlsRequestorLayer(cancel_, target_.timeouts.dimseSeconds);
    tls_ = layer;
    return layer;
}

// Ends the attempt for a TLS reason, found either while configuring the layer or during the
// handshake. The problem arrives by value, so drop() may delete the layer it was read from.
NetResult Association::tlsFailed(TlsProblem problem, const QString& detail) {
    DCMNET_INFO("TLS with " << peerLabel() << " failed: " << TlsProblemText(problem).toStdString());
    NetResult result;
    result.failure = NetFailure::TlsFailed;
    result.tlsProblem = problem;
    result.condition.set(-1, detail);
    drop();
    return result;
}

// Sorts a failed request into one kind of failure and then drops everything. The order matters:
// the state of the TLS layer and the reject details are read first, since drop() frees both.
NetResult Association::requestFailed(const OFCondition& condition) {
    OFString dump;
    NetResult result;
    // Connected, but neither accepted nor rejected: the handshake (or the check of the peer's
    // certificate) failed before anything was sent. A refused connection is not TLS's failure
    // and is reported as such.
    if (tls_ && tls_->connected() && condition != DUL_ASSOCIATIONREJECTED &&
        condition != DUL_READTIMEOUT)
        return tlsFailed(tls_->verifyProblem(),
                         QString::fromLatin1(DimseCondition::dump(dump, condition).c_str()));
    if (condition == DUL_ASSOCIATIONREJECTED) {
        // The details of the rejection lie in the parameters, which are valid until drop() below.
        // Of a DCMTK reason such as 0x0107 only the low byte, 7, is passed on, because the source
        // is reported separately.
        T_ASC_RejectParameters reject{};
        ASC_getRejectParameters(params_, &reject);
        DCMNET_INFO("Association Rejected:" << OFendl << ASC_printRejectParameters(dump, &reject));
        result = failed(NetFailure::Rejected, condition);
        // DCMTK keeps the source in the high byte of the reason.
        result.rejection = {int(reject.result), int(reject.source), int(reject.reason) & 0xFF};
    } else if (condition == DUL_READTIMEOUT) {
        DCMNET_INFO("Association Request Failed: no answer within the ACSE time-out");
        result = failed(NetFailure::Timeout, condition);
    } else if (condition == DUL_PEERABORTEDASSOCIATION || condition == DUL_NETWORKCLOSED) {
        DCMNET_INFO("Association Request Failed: " << DimseCondition::dump(dump, condition));
        result = failed(NetFailure::Aborted, condition);
    } else {
        DCMNET_INFO("Association Request Failed: " << DimseCondition::dump(dump, condition));
        result = failed(NetFailure::ConnectFailed, condition);
    }
    drop();
    return result;
}

// Sorts the negotiated contexts by their place in the list given to open(), so callers can ask by
// index. It needs the parameters of an accepted association.
void Association::readAnswers() {
    answers_.clear();
    for (int i = 0; i < ASC_countPresentationContexts(params_); ++i) {
        T_ASC_PresentationContext pc{};
        if (ASC_getPresentationContext(params_, i, &pc).bad())
            continue;
        ContextAnswer answer;
        answer.result = int(pc.resultReason);
        // A refused context keeps only its result; identifier and transfer syntax stay at their
        // defaults, as there is nothing to send on.
        if (pc.resultReason == ASC_P_ACCEPTANCE) {
            answer.id = pc.presentationContextID;
            answer.transferSyntax = pc.acceptedTransferSyntax;
        }
        // Undoes 2 * i + 1 from prepare(): identifier 1 gives index 0, and 5 gives (5 - 1) / 2 =
        // 2.
        const size_t index = size_t(pc.presentationContextID - 1) / 2;
        // The list grows as needed, so the order in which DCMTK lists the contexts does not
        // matter; a skipped position holds a default answer.
        if (answers_.size() <= index)
            answers_.resize(index + 1);
        answers_[index] = answer;
    }
}

// Runs the attempt from checks through preparation and TLS set-up to the request. Each failure
// after preparation has begun also frees what was built, so the object can be opened again. An
// association still held from an earlier call is dropped first, without a release.
NetResult Association::open(const std::vector<ProposedContext>& contexts) {
    drop();
    answers_.clear();
    proposed_ = contexts;
    if (const NetResult invalid = checkTarget(); invalid.failure != NetFailure::None)
        return invalid;
    // A cancel made before the connection exists has no socket to interrupt, so it is tested here.
    // EC_Normal leaves the condition without an error, as nothing went wrong on the network.
    if (cancel_.requested())
        return failed(NetFailure::Cancelled, EC_Normal);
    if (const OFCondition prepared = prepare(contexts); prepared.bad()) {
        drop();
        return failed(NetFailure::LocalError, prepared);
    }
    // The layer exists only after prepare(), and the handshake takes place inside the request
    // below, so keys and certificate checks must be configured between the two.
    if (tls_) {
        QString detail;
        if (const TlsProblem problem = tls_->configure(target_.node, target_.tls, &detail);
            problem != TlsProblem::None)
            return tlsFailed(problem, detail);
    }
    OFString dump;
    DCMNET_INFO("Requesting Association with " << peerLabel());
    DCMNET_DEBUG("Request Parameters:" << OFendl
                                       << ASC_dumpParameters(dump, params_, ASC_ASSOC_RQ));
    if (const OFCondition requested = ASC_requestAssociation(net_, params_, &assoc_);
        requested.bad())
        return requestFailed(requested);
    DCMNET_DEBUG("Association Parameters Negotiated:"
                 << OFendl << ASC_dumpParameters(dump, params_, ASC_ASSOC_AC));
    DCMNET_INFO("Association Accepted (Max Send PDV: " << assoc_->sendPDVLength << ")");
    tlsPeer_ = PeerCertificateText(assoc_);
    if (!tlsPeer_.isEmpty())
        DCMNET_INFO("TLS peer certificate: " << tlsPeer_.toStdString());
    readAnswers();
    // A cancel may arrive just as the peer accepts. The association is then open and is aborted,
    // so the caller does not start work on it.
    if (cancel_.requested()) {
        abort();
        return failed(NetFailure::Cancelled, EC_Normal);
    }
    return {};
}

// The index is the position in the contexts given to open(). A position without an answer, such as
// one past the 128 that were proposed, gives a default ContextAnswer rather than an error.
ContextAnswer Association::answer(size_t index) const {
    return index < answers_.size() ? answers_[index] : ContextAnswer{};
}

ProposedContext Association::proposed(size_t index) const {
    return index < proposed_.size() ? proposed_[index] : ProposedContext{};
}

// Turns the outcome of an exchange into a result. If the condition is good, the association stays
// open and the peer's status is passed on as it is, even when it reports an error. If it is bad,
// the association is gone on return, whatever the cause.
NetResult Association::finish(const OFCondition& condition, int dimseStatus,
                              DcmDataset* statusDetail) {
    if (condition.good()) {
        NetResult result;
        result.dimseStatus = dimseStatus;
        result.errorComment = ErrorComment(statusDetail);
        return result;
    }
    OFString dump;
    NetResult result;
    // The connection has already ended on the peer's side, so there is no one to send an abort to
    // and the local parts are simply dropped.
    if (condition == DUL_PEERABORTEDASSOCIATION || condition == DUL_NETWORKCLOSED) {
        DCMNET_INFO("Peer Aborted Association: " << DimseCondition::dump(dump, condition));
        result = failed(NetFailure::Aborted, condition);
        drop();
        return result;
    }
    // With non-blocking receives, DIMSE_NODATAAVAILABLE is how DCMTK reports that the waiting time
    // ran out.
    if (condition == DIMSE_NODATAAVAILABLE || condition == DUL_READTIMEOUT) {
        DCMNET_INFO("No answer within the DIMSE time-out of " << dimseTimeout() << " s");
        result = failed(NetFailure::Timeout, condition);
    } else {
        DCMNET_INFO("DIMSE Failure: " << DimseCondition::dump(dump, condition));
        result = failed(NetFailure::ProtocolError, condition);
    }
    // After a time-out or a protocol error the answer may still arrive and would be read as the
    // reply to the next request, so the association is not used further.
    abort();
    return result;
}

// Without an association there is nothing to release, which counts as success. A failed release
// sets only the condition and leaves failure alone, since the work before it has already been
// answered.
NetResult Association::release() {
    if (!assoc_)
        return {};
    DCMNET_INFO("Releasing Association");
    // The socket leaves the cancel token first: once released, its number may be reused.
    cancel_.clearInterrupt();
    const OFCondition condition = ASC_releaseAssociation(assoc_);
    NetResult result;
    if (condition.bad()) {
        OFString dump;
        DCMNET_INFO("Association Release Failed: " << DimseCondition::dump(dump, condition));
        result.condition = ToDicomError(condition);
        // The peer did not complete the release, so it is told that the association ends anyway
        // before drop() closes the connection.
        ASC_abortAssociation(assoc_);
    }
    drop();
    return result;
}

// Does nothing without an association. The interrupt is cleared before the abort is sent, for the
// same reason as in release(), and drop() then frees everything, so the object needs a new open().
void Association::abort() {
    if (!assoc_)
        return;
    DCMNET_INFO("Aborting Association");
    cancel_.clearInterrupt();
    ASC_abortAssociation(assoc_);
    drop();
}

namespace {

// Taking the array by reference keeps its size, so sizeof is the full 65 bytes and not that of a
// pointer. A UID longer than 64 characters is cut and still ends with a null.
void CopyUid(char (&target)[DIC_UI_LEN + 1], const std::string& uid) {
    OFStandard::strlcpy(target, uid.c_str(), sizeof target);
}

// Requests and responses share a name because exchange() logs the request by its own command and
// the answer by the expected one.
const char* CommandName(T_DIMSE_Command command) {
    switch (command) {
    case DIMSE_N_CREATE_RQ:
    case DIMSE_N_CREATE_RSP:
        return "N-CREATE";
    case DIMSE_N_SET_RQ:
    case DIMSE_N_SET_RSP:
        return "N-SET";
    case DIMSE_N_ACTION_RQ:
    case DIMSE_N_ACTION_RSP:
        return "N-ACTION";
    case DIMSE_N_DELETE_RQ:
    case DIMSE_N_DELETE_RSP:
        return "N-DELETE";
    default:
        return "DIMSE";
    }
}

// The status of an N-service response and whether a data set follows it.
std::pair<Uint16, T_DIMSE_DataSetType> StatusOf(const T_DIMSE_Message& response) {
    // msg is a union, so CommandField decides which member may be read. An answer that is still
    // zeroed, as after a failed send, ends in the default branch and announces no data set.
    switch (response.CommandField) {
    case DIMSE_N_CREATE_RSP:
        return {response.msg.NCreateRSP.DimseStatus, response.msg.NCreateRSP.DataSetType};
    case DIMSE_N_SET_RSP:
        return {response.msg.NSetRSP.DimseStatus, response.msg.NSetRSP.DataSetType};
    case DIMSE_N_ACTION_RSP:
        return {response.msg.NActionRSP.DimseStatus, response.msg.NActionRSP.DataSetType};
    case DIMSE_N_DELETE_RSP:
        return {response.msg.NDeleteRSP.DimseStatus, response.msg.NDeleteRSP.DataSetType};
    default:
        return {0, DIMSE_DATASET_NULL};
    }
}

} // namespace

// Null attributes are allowed and announced as no data set. The zeroed request leaves its option
// bits clear, so no instance UID is sent; the one the peer assigns comes back in affectedInstance.
NResponse Association::nCreate(T_ASC_PresentationContextID context, const std::string& sopClass,
                               DcmDataset* attributes) {
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_CREATE_RQ;
    T_DIMSE_N_CreateRQ& create = request.msg.NCreateRQ;
    create.MessageID = nextMessageId();
    CopyUid(create.AffectedSOPClassUID, sopClass);
    create.DataSetType = attributes ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return exchange(context, request, attributes, DIMSE_N_CREATE_RSP);
}

// The request always announces a data set, so modifications must not be null: the peer would
// otherwise wait for data that does not come.
NResponse Association::nSet(T_ASC_PresentationContextID context, const std::string& sopClass,
                            const std::string& instance, DcmDataset* modifications) {
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_SET_RQ;
    T_DIMSE_N_SetRQ& set = request.msg.NSetRQ;
    set.MessageID = nextMessageId();
    CopyUid(set.RequestedSOPClassUID, sopClass);
    CopyUid(set.RequestedSOPInstanceUID, instance);
    set.DataSetType = DIMSE_DATASET_PRESENT;
    return exchange(context, request, modifications, DIMSE_N_SET_RSP);
}

// The action is named by its type number alone; no action information goes with it, and the type
// field says so.
NResponse Association::nAction(T_ASC_PresentationContextID context, const std::string& sopClass,
                               const std::string& instance, Uint16 actionType) {
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_ACTION_RQ;
    T_DIMSE_N_ActionRQ& action = request.msg.NActionRQ;
    action.MessageID = nextMessageId();
    CopyUid(action.RequestedSOPClassUID, sopClass);
    CopyUid(action.RequestedSOPInstanceUID, instance);
    action.ActionTypeID = actionType;
    action.DataSetType = DIMSE_DATASET_NULL;
    return exchange(context, request, nullptr, DIMSE_N_ACTION_RSP);
}

// Class and instance say all there is to a deletion, so no data set is sent or announced.
NResponse Association::nDelete(T_ASC_PresentationContextID context, const std::string& sopClass,
                               const std::string& instance) {
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_DELETE_RQ;
    T_DIMSE_N_DeleteRQ& remove = request.msg.NDeleteRQ;
    remove.MessageID = nextMessageId();
    CopyUid(remove.RequestedSOPClassUID, sopClass);
    CopyUid(remove.RequestedSOPInstanceUID, instance);
    remove.DataSetType = DIMSE_DATASET_NULL;
    return exchange(context, request, nullptr, DIMSE_N_DELETE_RSP);
}

// The common path of the four N-services: send the command with its data, wait for the expected
// response, read a data set if one is announced, and let finish() judge the outcome. Since
// finish() may end the association, a later call can find none and is answered with Aborted.
NResponse Association::exchange(T_ASC_PresentationContextID context, T_DIMSE_Message& request,
                                DcmDataset* data, T_DIMSE_Command expected) {
    NResponse response;
    if (!assoc_) {
        response.result = failed(NetFailure::Aborted, DUL_NETWORKCLOSED);
        return response;
    }
    DCMNET_INFO("Sending " << CommandName(request.CommandField) << " Request");
    OFCondition condition = DIMSE_sendMessageUsingMemoryData(assoc_, context, &request, nullptr,
                                                             data, nullptr, nullptr);
    T_DIMSE_Message answer{};
    DcmDataset* detail = nullptr;
    if (condition.good())
        condition = receiveResponse(context, expected, answer, detail);
    // Ownership is taken before the condition is looked at, so a detail data set received along
    // with a failure is freed too.
    response.statusDetail.reset(detail);
    const auto [status, dataType] = StatusOf(answer);
    // An announced data set has to be read from the connection even if the caller has no use for
    // it; otherwise the next receive would meet it where a command is expected.
    if (condition.good() && dataType == DIMSE_DATASET_PRESENT) {
        DcmDataset* received = nullptr;
        T_ASC_PresentationContextID id = context;
        condition = DIMSE_receiveDataSetInMemory(assoc_, DIMSE_NONBLOCKING, dimseTimeout(), &id,
                                                 &received, nullptr, nullptr);
        response.data.reset(received);
    }
    // The instance UID is optional in the response, and the field means something only when its
    // option bit is set.
    if (condition.good() && answer.CommandField == DIMSE_N_CREATE_RSP &&
        (answer.msg.NCreateRSP.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID))
        response.affectedInstance = answer.msg.NCreateRSP.AffectedSOPInstanceUID;
    response.result = finish(condition, status, response.statusDetail.get());
    // The status is logged as four hexadecimal digits: 278 becomes "116", is padded to "0116" and
    // appears as 0116H.
    if (response.result.answered())
        DCMNET_INFO("Received " << CommandName(expected) << " Response (status "
                                << QString::number(status, 16)
                                       .rightJustified(4, QLatin1Char('0'))
                                       .toUpper()
                                       .toStdString()
                                << "H)");
    return response;
}

// Waits until something other than an event report arrives. Each receive gets the full DIMSE
// time-out, so events in between lengthen the total wait. statusDetail must be null or owned on
// entry, and whatever it holds on return belongs to the caller, also after a failure.
OFCondition Association::receiveResponse(T_ASC_PresentationContextID context,
                                         T_DIMSE_Command expected, T_DIMSE_Message& response,
                                         DcmDataset*& statusDetail) {
    for (;;) {
        T_ASC_PresentationContextID received = context;
        // The previous turn may have left the detail of an event report here, which would leak
        // when the next receive overwrites the pointer.
        delete statusDetail;
        statusDetail = nullptr;
        std::memset(&response, 0, sizeof response);
        const OFCondition condition = DIMSE_receiveCommand(
            assoc_, DIMSE_NONBLOCKING, dimseTimeout(), &received, &response, &statusDetail);
        if (condition.bad())
            return condition;
        if (response.CommandField == DIMSE_N_EVENT_REPORT_RQ) {
            // A peer may report its state between a request and the answer (a printer its
            // film supply); it is told it was heard, and the wait goes on.
            if (const OFCondition acknowledged = acknowledgeEvent(response, received);
                acknowledged.bad())
                return acknowledged;
            continue;
        }
        // A different response means that the two sides are out of step. The bad condition makes
        // finish() report a protocol error and abort.
        if (response.CommandField != expected)
            return makeOFCondition(OFM_dcmnet, DIMSEC_UNEXPECTEDRESPONSE, OF_error,
                                   "DIMSE: Unexpected response command field");
        return condition;
    }
}

// The event's data set is read only to clear it off the connection. A failure to receive it or to
// send the reply goes back through receiveResponse() and ends the exchange.
OFCondition Association::acknowledgeEvent(const T_DIMSE_Message& event,
                                          T_ASC_PresentationContextID context) {
    const T_DIMSE_N_EventReportRQ& report = event.msg.NEventReportRQ;
    if (report.DataSetType == DIMSE_DATASET_PRESENT) {
        DcmDataset* info = nullptr;
        const OFCondition received = DIMSE_receiveDataSetInMemory(
            assoc_, DIMSE_NONBLOCKING, dimseTimeout(), &context, &info, nullptr, nullptr);
        // Deleting before the test also frees a data set that was received only in part; deleting
        // null does nothing.
        delete info;
        if (received.bad())
            return received;
    }
    DCMNET_INFO("Received N-EVENT-REPORT, event type " << report.EventTypeID);
    T_DIMSE_Message answer{};
    answer.CommandField = DIMSE_N_EVENT_REPORT_RSP;
    T_DIMSE_N_EventReportRSP& rsp = answer.msg.NEventReportRSP;
    // The peer matches the reply to its report by this number. The option bit set below tells
    // DCMTK to include the event type, while the optional UIDs are left out.
    rsp.MessageIDBeingRespondedTo = report.MessageID;
    rsp.EventTypeID = report.EventTypeID;
    rsp.DimseStatus = STATUS_Success;
    rsp.DataSetType = DIMSE_DATASET_NULL;
    rsp.opts = O_NEVENTREPORT_EVENTTYPEID;
    return DIMSE_sendMessageUsingMemoryData(assoc_, context, &answer, nullptr, nullptr, nullptr,
                                            nullptr);
}

} // namespace torvelle
