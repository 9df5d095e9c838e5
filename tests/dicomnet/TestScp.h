// A storage, verification and worklist peer of our own on 127.0.0.1 for what no real server
// does on demand: chosen DIMSE statuses with error comments, rejected associations, an abort in
// the middle, silence, slow answers, refused presentation contexts and damaged worklist answers.
#pragma once

#include "InProcessPeer.h"
#include "Ports.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace torvelle::test {

class TestScp {
public:
    struct StoreAnswer {
        unsigned short status = 0;
        std::string errorComment;
    };
    using Rejection = PeerRejection;
    struct Behaviour {
        std::string aet = "TESTSCP";
        // Rejects every association with these values.
        std::optional<Rejection> reject;
        // Never reads the association request: the TCP connection stands, nothing answers.
        bool silentAssociation = false;
        // Empty: every proposed abstract syntax, else only these.
        std::set<std::string> sopClasses;
        // Empty: the first proposed transfer syntax, else the first proposed one of these.
        std::set<std::string> transferSyntaxes;
        // The answer to the n-th image (from 0); images past the end get the last one, none
        // given means success.
        std::vector<StoreAnswer> storeAnswers;
        // Aborts the association when image n (from 0) has arrived, instead of answering it.
        int abortAtImage = -1;
        // Reads requests but never answers them.
        bool neverAnswer = false;
        // Waits this long before each answer (C-STORE, and each C-FIND answer).
        std::chrono::milliseconds delay{0};
        // The worklist answers, sent as pending responses, then the final status.
        std::vector<std::shared_ptr<DcmDataset>> findAnswers;
        unsigned short findFinalStatus = 0;
    };

    using ProposedContext = ReceivedContext;
    struct ReceivedImage {
        std::string sopInstanceUid;
        std::string transferSyntax; // of the presentation context it came on
        std::shared_ptr<DcmDataset> dataset;
    };

    // Throws when it cannot listen: a test without its peer would say nothing.
    explicit TestScp(Behaviour behaviour);
    TestScp(const TestScp&) = delete;
    TestScp& operator=(const TestScp&) = delete;

    unsigned short port() const { return peer_.port(); }
    const std::string& aet() const { return behaviour_.aet; }

    int associations() const { return peer_.associations(); }
    std::vector<ProposedContext> proposed() const { return peer_.proposed(); } // the last
    std::vector<ReceivedImage> images() const;
    std::vector<std::shared_ptr<DcmDataset>> findRequests() const;
    int echoes() const;

private:
    void serve(T_ASC_Association* association);
    // Each false when the association is to end.
    bool echo(T_ASC_Association* association, T_ASC_PresentationContextID context,
              T_DIMSE_Message& message);
    bool store(T_ASC_Association* association, T_ASC_PresentationContextID context,
               T_DIMSE_Message& message, int index);
    bool find(T_ASC_Association* association, T_ASC_PresentationContextID context,
              T_DIMSE_Message& message);

    Behaviour behaviour_;
    mutable std::mutex mutex_;
    int echoes_ = 0;
    std::vector<ReceivedImage> images_;
    std::vector<std::shared_ptr<DcmDataset>> findRequests_;
    InProcessPeer peer_; // last: its thread ends before the members it serves with
};

} // namespace torvelle::test
