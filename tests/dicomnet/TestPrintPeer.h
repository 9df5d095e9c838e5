// An in-process film printer on DCMTK for what dcmprscp does not show on demand: colour print,
// failure statuses with an error comment and an offending element, and silence (no answer to
// the association request, or none to a request).
#pragma once

#include "InProcessPeer.h"
#include "dicomnet/DicomTypes.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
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
        // Report the printer's state (N-EVENT-REPORT) before answering, as a printer may.
        bool eventReportFirst = false;
    };
    struct Behaviour {
        bool answerAssociation = true;              // false: never answer the association request
        std::function<Reply(const Request&)> reply; // default: success for everything
    };

    static constexpr const char* kAet = "TESTPRINTER";

    explicit TestPrintPeer(Behaviour behaviour);
    TestPrintPeer(const TestPrintPeer&) = delete;
    TestPrintPeer& operator=(const TestPrintPeer&) = delete;

    bool started() const { return peer_.listening(); }
    int port() const { return peer_.port(); }
    std::vector<Request> requests() const;
    // How many of its event reports the client acknowledged.
    int eventsAcknowledged() const;

private:
    void serve(T_ASC_Association* association);
    // The response to one request; false when it could not be read or answered.
    bool answer(T_ASC_Association* association, T_ASC_PresentationContextID context,
                const T_DIMSE_Message& message);

    // Sends a printer event report and waits for its acknowledgement.
    void reportEvent(T_ASC_Association* association, T_ASC_PresentationContextID context);

    Behaviour behaviour_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    int eventsAcknowledged_ = 0;
    InProcessPeer peer_; // last: its thread ends before the members it serves with
};

} // namespace torvelle::test
