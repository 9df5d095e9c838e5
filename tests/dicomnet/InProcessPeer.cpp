// The in-process peers' listener: one thread that accepts associations and serves them in turn.
#include "InProcessPeer.h"

#include "Ports.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcvrat.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace torvelle::test {

namespace {

// Nagle off on the peer's side too, so the tests do not wait for delayed acknowledgements.
class NoDelayLayer : public DcmTransportLayer {
public:
    // The OFBool argument is ignored and a plain TCP connection is returned, so the peer does not
    // offer TLS. The caller takes over the new object.
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override {
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return new DcmTCPConnection(socket);
    }
};

} // namespace

InProcessPeer::InProcessPeer(Acceptance acceptance, Service service)
    : acceptance_(std::move(acceptance)), service_(std::move(service)) {
    // The port may be taken between asking and binding by another program on the machine.
    for (int attempt = 0; attempt < 10 && !net_; ++attempt) {
        // A failed attempt sets net_ back to null, which keeps the loop going. After ten failures
        // it stays null, and the constructor returns without starting a thread.
        port_ = FreePort();
        if (port_ == 0 || ASC_initializeNetwork(NET_ACCEPTOR, port_, 10, &net_).bad())
            net_ = nullptr;
    }
    if (!net_)
        return;
    // The final 1 hands the layer over to the network, which deletes it later. It is set before
    // the thread starts, so the first connection already uses it.
    ASC_setTransportLayer(net_, new NoDelayLayer, 1);
    thread_ = std::thread([this] { run(); });
}

// The order matters: the flag ends the loop in run(), the join waits for it, and only then may the
// network be dropped, as the thread uses it until its end.
InProcessPeer::~InProcessPeer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (net_)
        ASC_dropNetwork(&net_);
}

// The lock is needed because negotiate() updates the counter on the peer's thread while tests read
// it from theirs.
int InProcessPeer::associations() const {
    std::lock_guard lock(mutex_);
    return associations_;
}

std::vector<ReceivedContext> InProcessPeer::proposed() const {
    std::lock_guard lock(mutex_);
    return proposed_;
}

// Sleeps in slices of 5 ms so that a long delay does not hold up the destructor. The result is
// false once the peer is stopping, and the caller should then give up its reply.
bool InProcessPeer::pause(std::chrono::milliseconds delay) const {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (stop_)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop_;
}

void InProcessPeer::run() {
    const int listening = DUL_networkSocket(net_->network);
    while (!stop_) {
        pollfd waiting{listening, POLLIN, 0};
        // Waits at most 20 ms, so stop_ is noticed soon. A time-out and a poll error both lead
        // back to the loop condition.
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        // The connection is left unaccepted, so poll keeps reporting it at once; the sleep
        // prevents a busy loop.
        if (acceptance_.silentAssociation) {
            // The kernel has taken the connection; nobody reads the request.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        T_ASC_Association* association = nullptr;
        if (ASC_receiveAssociation(net_, &association, ASC_DEFAULTMAXPDU).good() &&
            negotiate(association))
            service_(association);
        // Clean-up also covers a failed or rejected association. The service borrows the
        // association and must not destroy it.
        if (association) {
            ASC_dropSCPAssociation(association);
            ASC_destroyAssociation(&association);
        }
    }
}

bool InProcessPeer::negotiate(T_ASC_Association* association) {
    T_ASC_Parameters* params = association->params;
    std::vector<ReceivedContext> proposed;
    for (int i = 0; i < ASC_countPresentationContexts(params); ++i) {
        T_ASC_PresentationContext pc{};
        ASC_getPresentationContext(params, i, &pc);
        ReceivedContext context{pc.abstractSyntax, {}};
        for (int k = 0; k < pc.transferSyntaxCount; ++k)
            context.transferSyntaxes.push_back(pc.proposedTransferSyntaxes[k]);
        proposed.push_back(context);

        // An empty set means no restriction, here and for the transfer syntaxes.
        const bool sopAccepted =
            acceptance_.sopClasses.empty() || acceptance_.sopClasses.count(pc.abstractSyntax) > 0;
        // The first acceptable syntax in the client's own order wins. It stays null if none fits,
        // and the context is then refused.
        const char* chosen = nullptr;
        for (int k = 0; k < pc.transferSyntaxCount && !chosen; ++k)
            if (acceptance_.transferSyntaxes.empty() ||
                acceptance_.transferSyntaxes.count(pc.proposedTransferSyntaxes[k]) > 0)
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
        // Recorded before the reject, so refused associations count as well. The block releases
        // the lock before the network reply.
        std::lock_guard lock(mutex_);
        ++associations_;
        proposed_ = proposed;
    }
    if (const std::optional<PeerRejection>& r = acceptance_.reject) {
        // DCMTK keeps the source in the high byte of its reason constants: source 1 with reason 7
        // becomes 0x0107.
        T_ASC_RejectParameters reject{T_ASC_RejectParametersResult(r->result),
                                      T_ASC_RejectParametersSource(r->source),
                                      T_ASC_RejectParametersReason((r->source << 8) | r->reason)};
        ASC_rejectAssociation(association, &reject);
        return false;
    }
    return ASC_acknowledgeAssociation(association).good();
}

bool InProcessPeer::nextCommand(T_ASC_Association* association,
                                T_ASC_PresentationContextID& context,
                                T_DIMSE_Message& message) const {
    while (!stop_) {
        // Both outputs are cleared on every round, so nothing from an earlier attempt remains in
        // them.
        context = 0;
        message = T_DIMSE_Message{};
        // Looks every second whether the peer stops.
        const OFCondition condition =
            DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, 1, &context, &message, nullptr);
        if (condition == DIMSE_NODATAAVAILABLE)
            continue;
        // The release is confirmed here, so a service can simply end its loop on false. An abort
        // or a broken connection also gives false, through the condition below.
        if (condition == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(association);
            return false;
        }
        return condition.good();
    }
    return false;
}

std::unique_ptr<DcmDataset> StatusDetail(const std::string& errorComment,
                                         const std::vector<Tag>& offendingElements) {
    // With nothing to report the result is null, not an empty dataset.
    if (errorComment.empty() && offendingElements.empty())
        return nullptr;
    auto detail = std::make_unique<DcmDataset>();
    if (!errorComment.empty())
        detail->putAndInsertString(DCM_ErrorComment, errorComment.c_str());
    if (!offendingElements.empty()) {
        auto* tags = new DcmAttributeTag(DCM_OffendingElement);
        // The tags become the values of one attribute, numbered from 0 in the given order.
        for (std::size_t i = 0; i < offendingElements.size(); ++i)
            tags->putTagVal(DcmTagKey(offendingElements[i].group, offendingElements[i].element),
                            static_cast<unsigned long>(i));
        // The dataset takes ownership of the element, so it must not be deleted here.
        detail->insert(tags);
    }
    return detail;
}

} // namespace torvelle::test
