// A DICOM peer of our own on 127.0.0.1 for what no real server does on demand: chosen DIMSE
// statuses with error comments, rejected associations, an abort in the middle, silence, slow
// answers, refused presentation contexts and damaged worklist answers.
#pragma once

#include <atomic>
#include <chrono>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmnet/assoc.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace torvelle::test {

class TestScp {
public:
    struct StoreAnswer {
        unsigned short status = 0;
        std::string errorComment;
    };
    struct Rejection {
        int result = 1, source = 1, reason = 1;
    };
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

    struct ProposedContext {
        std::string abstractSyntax;
        std::vector<std::string> transferSyntaxes;
    };
    struct ReceivedImage {
        std::string sopInstanceUid;
        std::string transferSyntax; // of the presentation context it came on
        std::shared_ptr<DcmDataset> dataset;
    };

    explicit TestScp(Behaviour behaviour);
    ~TestScp();
    TestScp(const TestScp&) = delete;
    TestScp& operator=(const TestScp&) = delete;

    unsigned short port() const { return port_; }
    const std::string& aet() const { return behaviour_.aet; }

    int associations() const;
    std::vector<ProposedContext> proposed() const; // of the last association
    std::vector<ReceivedImage> images() const;
    std::vector<std::shared_ptr<DcmDataset>> findRequests() const;
    int echoes() const;

private:
    void run();
    void serve(T_ASC_Association* association);
    bool negotiate(T_ASC_Association* association);
    bool pause() const; // false when stopping

    Behaviour behaviour_;
    unsigned short port_ = 0;
    T_ASC_Network* net_ = nullptr;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    int associations_ = 0;
    int echoes_ = 0;
    std::vector<ProposedContext> proposed_;
    std::vector<ReceivedImage> images_;
    std::vector<std::shared_ptr<DcmDataset>> findRequests_;
    std::thread thread_;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
unsigned short FreePort();

} // namespace torvelle::test
