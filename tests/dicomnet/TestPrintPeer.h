// An in-process film printer on DCMTK for what dcmprscp does not show on demand: colour print,
// failure statuses with an error comment and an offending element, and silence (no answer to
// the association request, or none to a request).
#pragma once

#include "dicomnet/DicomTypes.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace torvelle::test {

class TestPrintPeer {
public:
    // One request as the peer received it.
    struct Request {
        QString command; // "N-CREATE", "N-SET", "N-ACTION", "N-DELETE"
        QString sopClass;
        std::vector<DicomAttribute> attributes; // of its data set, top level
        int samplesPerPixel = 0;                // of an image box's image
        int columns = 0;
        int rows = 0;
        std::vector<std::uint8_t> pixels;
    };
    struct Reply {
        std::uint16_t status = 0;
        QString errorComment;
        std::vector<Tag> offendingElements;
        bool silent = false; // never answer this request
    };
    struct Behaviour {
        bool answerAssociation = true; // false: read the request, never answer it
        bool acceptGrey = true;
        bool acceptColour = true;
        std::function<Reply(const Request&)> reply; // default: success for everything
    };

    static constexpr const char* kAet = "TESTPRINTER";

    explicit TestPrintPeer(Behaviour behaviour);
    ~TestPrintPeer();
    TestPrintPeer(const TestPrintPeer&) = delete;
    TestPrintPeer& operator=(const TestPrintPeer&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    std::vector<Request> requests() const;

private:
    void serve();

    Behaviour behaviour_;
    int port_ = 0;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    void* network_ = nullptr; // T_ASC_Network
    std::thread thread_;
};

} // namespace torvelle::test
