// What the in-process DICOM peers of the tests share: listening on a free port of 127.0.0.1,
// accepting, refusing or rejecting as told, keeping silent, and handing each accepted
// association to the peer's own service on a thread of its own. Used where no real server
// shows a behaviour on demand (chosen statuses, rejections, aborts, silence).
#pragma once

#include "dicomnet/DicomTypes.h"

#include <atomic>
#include <chrono>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace torvelle::test {

// The A-ASSOCIATE-RJ a peer answers with: result, source, reason.
struct PeerRejection {
    int result = 1, source = 1, reason = 1;
};

// One presentation context of an association request as the peer received it.
struct ReceivedContext {
    std::string abstractSyntax;
    std::vector<std::string> transferSyntaxes;
};

class InProcessPeer {
public:
    struct Acceptance {
        // Rejects every association with these values.
        std::optional<PeerRejection> reject;
        // Never reads the association request: the TCP connection stands, nothing answers.
        bool silentAssociation = false;
        // Empty: every proposed abstract syntax, else only these.
        std::set<std::string> sopClasses;
        // Empty: the first proposed transfer syntax, else the first proposed one of these.
        std::set<std::string> transferSyntaxes;
    };
    // Serves one accepted association until it ends; on the peer's thread.
    using Service = std::function<void(T_ASC_Association*)>;

    // Listens at once; the service runs for each association accepted. The peer that owns this
    // object declares it last, so that the thread has ended before what the service uses goes.
    InProcessPeer(Acceptance acceptance, Service service);
    ~InProcessPeer();
    InProcessPeer(const InProcessPeer&) = delete;
    InProcessPeer& operator=(const InProcessPeer&) = delete;

    bool listening() const { return net_ != nullptr; }
    unsigned short port() const { return port_; }
    int associations() const;
    std::vector<ReceivedContext> proposed() const; // of the last association

    // The next command on an association, waiting as long as it takes; false when the
    // association has ended (released, aborted, broken) or the peer stops.
    bool nextCommand(T_ASC_Association* association, T_ASC_PresentationContextID& context,
                     T_DIMSE_Message& message) const;
    // Waits delay; false when the peer stops meanwhile.
    bool pause(std::chrono::milliseconds delay) const;
    bool stopping() const { return stop_; }

private:
    void run();
    bool negotiate(T_ASC_Association* association);

    Acceptance acceptance_;
    Service service_;
    unsigned short port_ = 0;
    T_ASC_Network* net_ = nullptr;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    int associations_ = 0;
    std::vector<ReceivedContext> proposed_;
    std::thread thread_;
};

// The status detail of a chosen status: its Error Comment and Offending Element; null when
// there is neither.
std::unique_ptr<DcmDataset> StatusDetail(const std::string& errorComment,
                                         const std::vector<Tag>& offendingElements = {});

} // namespace torvelle::test
