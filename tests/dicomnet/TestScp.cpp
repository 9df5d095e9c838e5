// The in-process test peer: one thread that accepts associations and answers as told.
#include "TestScp.h"

#include <arpa/inet.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace torvelle::test {

unsigned short FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned short port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

namespace {

// Nagle off on the peer's side too, so the tests do not wait for delayed acknowledgements.
class NoDelayLayer : public DcmTransportLayer {
public:
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override {
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return new DcmTCPConnection(socket);
    }
};

} // namespace

TestScp::TestScp(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    // The port may be taken between asking and binding by another program on the machine.
    for (int attempt = 0; attempt < 10 && !net_; ++attempt) {
        port_ = FreePort();
        if (ASC_initializeNetwork(NET_ACCEPTOR, port_, 10, &net_).bad())
            net_ = nullptr;
    }
    if (!net_)
        throw std::runtime_error("the test peer cannot listen");
    ASC_setTransportLayer(net_, new NoDelayLayer, 1);
    thread_ = std::thread([this] { run(); });
}

TestScp::~TestScp() {
    stop_ = true;
    thread_.join();
    ASC_dropNetwork(&net_);
}

int TestScp::associations() const {
    std::lock_guard lock(mutex_);
    return associations_;
}

std::vector<TestScp::ProposedContext> TestScp::proposed() const {
    std::lock_guard lock(mutex_);
    return proposed_;
}

std::vector<TestScp::ReceivedImage> TestScp::images() const {
    std::lock_guard lock(mutex_);
    return images_;
}

std::vector<std::shared_ptr<DcmDataset>> TestScp::findRequests() const {
    std::lock_guard lock(mutex_);
    return findRequests_;
}

int TestScp::echoes() const {
    std::lock_guard lock(mutex_);
    return echoes_;
}

bool TestScp::pause() const {
    const auto until = std::chrono::steady_clock::now() + behaviour_.delay;
    while (std::chrono::steady_clock::now() < until) {
        if (stop_)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop_;
}

void TestScp::run() {
    const int listening = DUL_networkSocket(net_->network);
    while (!stop_) {
        pollfd waiting{listening, POLLIN, 0};
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        if (behaviour_.silentAssociation) {
            // The kernel has taken the connection; nobody reads the request.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        T_ASC_Association* association = nullptr;
        if (ASC_receiveAssociation(net_, &association, ASC_DEFAULTMAXPDU).good() &&
            negotiate(association))
            serve(association);
        if (association) {
            ASC_dropSCPAssociation(association);
            ASC_destroyAssociation(&association);
        }
    }
}

bool TestScp::negotiate(T_ASC_Association* association) {
    T_ASC_Parameters* params = association->params;
    std::vector<ProposedContext> proposed;
    for (int i = 0; i < ASC_countPresentationContexts(params); ++i) {
        T_ASC_PresentationContext pc{};
        ASC_getPresentationContext(params, i, &pc);
        ProposedContext context{pc.abstractSyntax, {}};
        for (int k = 0; k < pc.transferSyntaxCount; ++k)
            context.transferSyntaxes.push_back(pc.proposedTransferSyntaxes[k]);
        proposed.push_back(context);

        const bool sopAccepted =
            behaviour_.sopClasses.empty() || behaviour_.sopClasses.count(pc.abstractSyntax) > 0;
        const char* chosen = nullptr;
        for (int k = 0; k < pc.transferSyntaxCount && !chosen; ++k)
            if (behaviour_.transferSyntaxes.empty() ||
                behaviour_.transferSyntaxes.count(pc.proposedTransferSyntaxes[k]) > 0)
                chosen = pc.proposedTransferSyntaxes[k];
        if (!sopAccepted)
            ASC_refusePresentationContext(params, pc.presentationContextID,
                                          ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
        else if (!chosen)
            ASC_refusePresentationContext(params, pc.presentationContextID,
                                          ASC_P_TRANSFERSYNTAXESNOTSUPPORTED);
        else
            ASC_acceptPresentationContext(params, pc.presentationContextID, chosen);
    }
    {
        std::lock_guard lock(mutex_);
        ++associations_;
        proposed_ = proposed;
    }
    if (behaviour_.reject) {
        T_ASC_RejectParameters reject{
            T_ASC_RejectParametersResult(behaviour_.reject->result),
            T_ASC_RejectParametersSource(behaviour_.reject->source),
            T_ASC_RejectParametersReason((behaviour_.reject->source << 8) |
                                         behaviour_.reject->reason)};
        ASC_rejectAssociation(association, &reject);
        return false;
    }
    return ASC_acknowledgeAssociation(association).good();
}

namespace {

std::string AcceptedSyntax(T_ASC_Association* association, T_ASC_PresentationContextID id) {
    T_ASC_PresentationContext pc{};
    if (ASC_findAcceptedPresentationContext(association->params, id, &pc).bad())
        return {};
    return pc.acceptedTransferSyntax;
}

} // namespace

void TestScp::serve(T_ASC_Association* association) {
    int imageIndex = 0;
    while (!stop_) {
        T_ASC_PresentationContextID id = 0;
        T_DIMSE_Message message{};
        const OFCondition condition =
            DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, 1, &id, &message, nullptr);
        if (condition == DIMSE_NODATAAVAILABLE)
            continue;
        if (condition == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(association);
            return;
        }
        if (condition.bad())
            return;
        switch (message.CommandField) {
        case DIMSE_C_ECHO_RQ: {
            {
                std::lock_guard lock(mutex_);
                ++echoes_;
            }
            if (!behaviour_.neverAnswer && pause())
                DIMSE_sendEchoResponse(association, id, &message.msg.CEchoRQ, STATUS_Success,
                                       nullptr);
            break;
        }
        case DIMSE_C_STORE_RQ: {
            DcmDataset* received = nullptr;
            if (DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &id, &received,
                                             nullptr, nullptr)
                    .bad())
                return;
            const std::shared_ptr<DcmDataset> dataset(received);
            {
                std::lock_guard lock(mutex_);
                images_.push_back({message.msg.CStoreRQ.AffectedSOPInstanceUID,
                                   AcceptedSyntax(association, id), dataset});
            }
            const int index = imageIndex++;
            if (index == behaviour_.abortAtImage) {
                ASC_abortAssociation(association);
                return;
            }
            if (behaviour_.neverAnswer || !pause())
                break;
            StoreAnswer answer;
            if (!behaviour_.storeAnswers.empty())
                answer = behaviour_.storeAnswers[std::min<size_t>(
                    size_t(index), behaviour_.storeAnswers.size() - 1)];
            T_DIMSE_C_StoreRSP response{};
            response.DimseStatus = answer.status;
            DcmDataset detail;
            if (!answer.errorComment.empty())
                detail.putAndInsertString(DCM_ErrorComment, answer.errorComment.c_str());
            DIMSE_sendStoreResponse(association, id, &message.msg.CStoreRQ, &response,
                                    answer.errorComment.empty() ? nullptr : &detail);
            break;
        }
        case DIMSE_C_FIND_RQ: {
            DcmDataset* received = nullptr;
            if (DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &id, &received,
                                             nullptr, nullptr)
                    .bad())
                return;
            {
                std::lock_guard lock(mutex_);
                findRequests_.emplace_back(received);
            }
            if (behaviour_.neverAnswer)
                break;
            T_DIMSE_C_FindRSP response{};
            response.DataSetType = DIMSE_DATASET_PRESENT;
            response.DimseStatus = STATUS_Pending;
            for (const std::shared_ptr<DcmDataset>& answer : behaviour_.findAnswers) {
                if (!pause())
                    return;
                if (DIMSE_sendFindResponse(association, id, &message.msg.CFindRQ, &response,
                                           answer.get(), nullptr)
                        .bad())
                    return;
            }
            response.DataSetType = DIMSE_DATASET_NULL;
            response.DimseStatus = behaviour_.findFinalStatus;
            DIMSE_sendFindResponse(association, id, &message.msg.CFindRQ, &response, nullptr,
                                   nullptr);
            break;
        }
        default:
            return;
        }
    }
}

} // namespace torvelle::test
