// The storage, verification and worklist test peer: answers C-ECHO, C-STORE and C-FIND as told.
#include "TestScp.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <stdexcept>

namespace torvelle::test {

namespace {

// The values are matched by position, so their order must follow the fields of Acceptance.
InProcessPeer::Acceptance AcceptanceOf(const TestScp::Behaviour& behaviour) {
    return {behaviour.reject, behaviour.silentAssociation, behaviour.sopClasses,
            behaviour.transferSyntaxes};
}

// Gives an empty string when the context is not an accepted one.
std::string AcceptedSyntax(T_ASC_Association* association, T_ASC_PresentationContextID id) {
    T_ASC_PresentationContext pc{};
    if (ASC_findAcceptedPresentationContext(association->params, id, &pc).bad())
        return {};
    return pc.acceptedTransferSyntax;
}

} // namespace

// Throws when the peer does not listen, so a test fails at once and not later with a puzzling
// connection error.
TestScp::TestScp(Behaviour behaviour)
    : behaviour_(std::move(behaviour)),
      peer_(AcceptanceOf(behaviour_), [this](T_ASC_Association* a) { serve(a); }) {
    if (!peer_.listening())
        throw std::runtime_error("the test peer cannot listen");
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

// The image index starts at 0 for each association, so the scripted answers and the abort start
// over when a client reconnects. A command of another kind ends the service of the association.
void TestScp::serve(T_ASC_Association* association) {
    int imageIndex = 0;
    T_ASC_PresentationContextID id = 0;
    T_DIMSE_Message message{};
    while (peer_.nextCommand(association, id, message)) {
        bool goOn = false;
        switch (message.CommandField) {
        case DIMSE_C_ECHO_RQ:
            goOn = echo(association, id, message);
            break;
        case DIMSE_C_STORE_RQ:
            goOn = store(association, id, message, imageIndex++);
            break;
        case DIMSE_C_FIND_RQ:
            goOn = find(association, id, message);
            break;
        default:
            break;
        }
        if (!goOn)
            return;
    }
}

bool TestScp::echo(T_ASC_Association* association, T_ASC_PresentationContextID id,
                   T_DIMSE_Message& message) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the delay and the answer, so an echo that gets no response is counted
        // too.
        ++echoes_;
    }
    if (!behaviour_.neverAnswer && peer_.pause(behaviour_.delay))
        DIMSE_sendEchoResponse(association, id, &message.msg.CEchoRQ, STATUS_Success, nullptr);
    return true;
}

bool TestScp::store(T_ASC_Association* association, T_ASC_PresentationContextID id,
                    T_DIMSE_Message& message, int index) {
    DcmDataset* received = nullptr;
    if (DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &id, &received, nullptr,
                                     nullptr)
            .bad())
        return false;
    // Ownership is shared with the recorded image, so the data set outlives this call and the
    // copies that images() returns refer to it.
    const std::shared_ptr<DcmDataset> dataset(received);
    {
        std::lock_guard lock(mutex_);
        images_.push_back({message.msg.CStoreRQ.AffectedSOPInstanceUID,
                           AcceptedSyntax(association, id), dataset});
    }
    // The image is already recorded at this point. With abortAtImage at 1, the first image is
    // answered and the second is received, then the association is aborted without a response to
    // it.
    if (index == behaviour_.abortAtImage) {
        ASC_abortAssociation(association);
        return false;
    }
    if (behaviour_.neverAnswer || !peer_.pause(behaviour_.delay))
        return true;
    StoreAnswer answer;
    // The last answer repeats for the images beyond the list: with two answers, images 0, 1, 2 and
    // 3 get answers 0, 1, 1 and 1. An empty list leaves the default answer.
    if (!behaviour_.storeAnswers.empty())
        answer =
            behaviour_
                .storeAnswers[std::min<size_t>(size_t(index), behaviour_.storeAnswers.size() - 1)];
    T_DIMSE_C_StoreRSP response{};
    response.DimseStatus = answer.status;
    const std::unique_ptr<DcmDataset> detail = StatusDetail(answer.errorComment);
    DIMSE_sendStoreResponse(association, id, &message.msg.CStoreRQ, &response, detail.get());
    return true;
}

bool TestScp::find(T_ASC_Association* association, T_ASC_PresentationContextID id,
                   T_DIMSE_Message& message) {
    DcmDataset* received = nullptr;
    if (DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &id, &received, nullptr,
                                     nullptr)
            .bad())
        return false;
    {
        std::lock_guard lock(mutex_);
        // The list takes ownership of the query, which is kept even when no answer follows.
        findRequests_.emplace_back(received);
    }
    if (behaviour_.neverAnswer)
        return true;
    // One response is reused for the whole exchange: pending with a data set for each match, then
    // the final status without one.
    T_DIMSE_C_FindRSP response{};
    response.DataSetType = DIMSE_DATASET_PRESENT;
    response.DimseStatus = STATUS_Pending;
    for (const std::shared_ptr<DcmDataset>& answer : behaviour_.findAnswers) {
        // The delay applies before each match, so three matches take three delays; the final
        // response follows the last match without one. A pause that returns false ends the
        // association's service with no final response.
        if (!peer_.pause(behaviour_.delay))
            return false;
        if (DIMSE_sendFindResponse(association, id, &message.msg.CFindRQ, &response, answer.get(),
                                   nullptr)
                .bad())
            return false;
    }
    // With no matches configured, this is the only response the client gets.
    response.DataSetType = DIMSE_DATASET_NULL;
    response.DimseStatus = behaviour_.findFinalStatus;
    DIMSE_sendFindResponse(association, id, &message.msg.CFindRQ, &response, nullptr, nullptr);
    return true;
}

} // namespace torvelle::test
