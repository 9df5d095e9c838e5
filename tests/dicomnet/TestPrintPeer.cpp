// The in-process film printer of the tests: answers the print services' N-requests as told.
#include "TestPrintPeer.h"

#include <cstring>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/ofstd/ofstd.h>

namespace torvelle::test {

namespace {

// A null text becomes an empty string, so callers may pass a DCMTK pointer unchecked. The bytes
// are read as Latin-1, so text in another character set is not decoded here.
QString Latin1(const char* text) {
    return QString::fromLatin1(text ? text : "");
}

// Both meta classes are on offer, so one peer serves greyscale and colour clients; answer() tells
// them apart by the context that was accepted. The flag is inverted, since the behaviour says
// whether to answer and the acceptance whether to stay silent.
InProcessPeer::Acceptance PrintAcceptance(const TestPrintPeer::Behaviour& behaviour) {
    InProcessPeer::Acceptance acceptance;
    acceptance.silentAssociation = !behaviour.answerAssociation;
    acceptance.sopClasses = {UID_BasicGrayscalePrintManagementMetaSOPClass,
                             UID_BasicColorPrintManagementMetaSOPClass};
    acceptance.transferSyntaxes = {UID_LittleEndianExplicitTransferSyntax,
                                   UID_LittleEndianImplicitTransferSyntax};
    return acceptance;
}

// The panels of an image display format STANDARD\columns,rows.
int Panels(DcmDataset* data) {
    OFString format;
    // Without a data set or a display format the film box counts as one panel, so ImageBoxes()
    // still makes one box.
    if (!data || data->findAndGetOFStringArray(DCM_ImageDisplayFormat, format).bad())
        return 1;
    int columns = 1, rows = 1;
    // STANDARD\2,3 sets columns to 2 and rows to 3, which gives 6 panels. Both numbers must be
    // read: STANDARD\2 or another kind of format falls back to one panel.
    if (std::sscanf(format.c_str(), "STANDARD\\%d,%d", &columns, &rows) != 2)
        return 1;
    // A zero or negative product is raised to 1, so a film box is never left without an image box.
    return std::max(1, columns * rows);
}

// Copies what the tests look at out of the data set, so the request stays valid after answer() has
// freed it. With no data set, only the command and the class are filled in.
TestPrintPeer::Request Describe(const QString& command, const char* sopClass, DcmDataset* data) {
    TestPrintPeer::Request request;
    request.command = command;
    request.sopClass = Latin1(sopClass);
    if (!data)
        return request;
    for (unsigned long i = 0; i < data->card(); ++i) {
        DcmElement* element = data->getElement(i);
        DicomAttribute attribute;
        attribute.tag = {element->getTag().getGroup(), element->getTag().getElement()};
        // A sequence is listed by its tag with no value; the one sequence whose content matters,
        // the image, is read below.
        if (element->ident() != EVR_SQ) {
            OFString value;
            element->getOFStringArray(value);
            attribute.value = DicomValue::fromText(Latin1(value.c_str()));
        }
        request.attributes.push_back(std::move(attribute));
    }
    DcmItem* image = nullptr;
    // Greyscale is tried first and colour only when it is absent. Film session and film box
    // requests have neither and keep the zero sizes and empty pixels.
    if (data->findAndGetSequenceItem(DCM_BasicGrayscaleImageSequence, image).good() ||
        data->findAndGetSequenceItem(DCM_BasicColorImageSequence, image).good()) {
        Uint16 value = 0;
        // The same variable serves all three reads and is copied only after a successful one, so a
        // missing attribute leaves 0 and not the value read before it.
        if (image->findAndGetUint16(DCM_SamplesPerPixel, value).good())
            request.samplesPerPixel = value;
        if (image->findAndGetUint16(DCM_Columns, value).good())
            request.columns = value;
        if (image->findAndGetUint16(DCM_Rows, value).good())
            request.rows = value;
        const Uint8* bytes = nullptr;
        unsigned long count = 0;
        // The pointer leads into the data set's own memory, hence the copy. The null check covers
        // a read that succeeds on an element without a value.
        if (image->findAndGetUint8Array(DCM_PixelData, bytes, &count).good() && bytes)
            request.pixels.assign(bytes, bytes + count);
    }
    return request;
}

// Tells whether a data set follows the command. Waiting for one that was not announced would run
// into the timeout, and leaving an announced one unread would put it in the way of the next
// command.
bool CarriesData(const T_DIMSE_Message& message) {
    switch (message.CommandField) {
    case DIMSE_N_CREATE_RQ:
        return message.msg.NCreateRQ.DataSetType == DIMSE_DATASET_PRESENT;
    case DIMSE_N_SET_RQ:
        return message.msg.NSetRQ.DataSetType == DIMSE_DATASET_PRESENT;
    case DIMSE_N_ACTION_RQ:
        return message.msg.NActionRQ.DataSetType == DIMSE_DATASET_PRESENT;
    default:
        return false;
    }
}

// The image boxes a film box of the display format holds, as a printer names them.
std::unique_ptr<DcmDataset> ImageBoxes(DcmDataset* filmBox, bool colour) {
    auto boxes = std::make_unique<DcmDataset>();
    char uid[100];
    for (int i = 0; i < Panels(filmBox); ++i) {
        // The sequence takes ownership of the item when it is inserted, and the returned data set
        // frees it in turn.
        auto* box = new DcmItem;
        box->putAndInsertString(DCM_ReferencedSOPClassUID,
                                colour ? UID_BasicColorImageBoxSOPClass
                                       : UID_BasicGrayscaleImageBoxSOPClass);
        // Each box gets a new UID. The buffer can be reused in the next round because the element
        // keeps its own copy of the string.
        box->putAndInsertString(DCM_ReferencedSOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
        boxes->insertSequenceItem(DCM_ReferencedImageBoxSequence, box);
    }
    return boxes;
}

} // namespace

// The acceptance is read from the member, as the argument has been moved from by then. This relies
// on behaviour_ being declared before peer_.
TestPrintPeer::TestPrintPeer(Behaviour behaviour)
    : behaviour_(std::move(behaviour)),
      peer_(PrintAcceptance(behaviour_), [this](T_ASC_Association* a) { serve(a); }) {}

// Returns a copy made under the lock, so a test can inspect it while the peer goes on recording.
std::vector<TestPrintPeer::Request> TestPrintPeer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Handles one association, one command at a time, until no further command comes or answer() gives
// up.
void TestPrintPeer::serve(T_ASC_Association* association) {
    T_ASC_PresentationContextID context = 0;
    T_DIMSE_Message message{};
    while (peer_.nextCommand(association, context, message))
        if (!answer(association, context, message))
            return;
}

bool TestPrintPeer::answer(T_ASC_Association* association, T_ASC_PresentationContextID context,
                           const T_DIMSE_Message& message) {
    DcmDataset* received = nullptr;
    // The check comes first, so a request without a data set, such as N-DELETE, is not held up.
    // The wait for an announced one ends after 10 seconds.
    if (CarriesData(message) && DIMSE_receiveDataSetInMemory(association, DIMSE_NONBLOCKING, 10,
                                                             &context, &received, nullptr, nullptr)
                                    .bad())
        return false;
    const std::unique_ptr<DcmDataset> data(received);
    T_ASC_PresentationContext pc{};
    ASC_findAcceptedPresentationContext(association->params, context, &pc);
    // The request itself does not say whether the job is in colour; the meta class negotiated for
    // its presentation context does, and it decides the class of the image boxes.
    const bool colour =
        std::strcmp(pc.abstractSyntax, UID_BasicColorPrintManagementMetaSOPClass) == 0;

    T_DIMSE_Message rsp{};
    Request request;
    std::unique_ptr<DcmDataset> body;
    char uid[100];
    // The response is prepared here without its status, because the reply is chosen only once the
    // request has been described.
    switch (message.CommandField) {
    case DIMSE_N_CREATE_RQ: {
        const T_DIMSE_N_CreateRQ& create = message.msg.NCreateRQ;
        request = Describe(QStringLiteral("N-CREATE"), create.AffectedSOPClassUID, data.get());
        rsp.CommandField = DIMSE_N_CREATE_RSP;
        rsp.msg.NCreateRSP.MessageIDBeingRespondedTo = create.MessageID;
        OFStandard::strlcpy(rsp.msg.NCreateRSP.AffectedSOPClassUID, create.AffectedSOPClassUID,
                            sizeof(DIC_UI));
        // The new instance always gets a generated UID, whether or not the client proposed one.
        OFStandard::strlcpy(rsp.msg.NCreateRSP.AffectedSOPInstanceUID,
                            dcmGenerateUniqueIdentifier(uid), sizeof(DIC_UI));
        // The options tell DCMTK which optional fields to send; without them both UIDs set above
        // would stay out of the response.
        rsp.msg.NCreateRSP.opts = O_NCREATE_AFFECTEDSOPCLASSUID | O_NCREATE_AFFECTEDSOPINSTANCEUID;
        if (std::strcmp(create.AffectedSOPClassUID, UID_BasicFilmBoxSOPClass) == 0)
            body = ImageBoxes(data.get(), colour);
        break;
    }
    case DIMSE_N_SET_RQ:
        request =
            Describe(QStringLiteral("N-SET"), message.msg.NSetRQ.RequestedSOPClassUID, data.get());
        rsp.CommandField = DIMSE_N_SET_RSP;
        rsp.msg.NSetRSP.MessageIDBeingRespondedTo = message.msg.NSetRQ.MessageID;
        break;
    case DIMSE_N_ACTION_RQ:
        request = Describe(QStringLiteral("N-ACTION"), message.msg.NActionRQ.RequestedSOPClassUID,
                           data.get());
        rsp.CommandField = DIMSE_N_ACTION_RSP;
        rsp.msg.NActionRSP.MessageIDBeingRespondedTo = message.msg.NActionRQ.MessageID;
        rsp.msg.NActionRSP.ActionTypeID = message.msg.NActionRQ.ActionTypeID;
        rsp.msg.NActionRSP.opts = O_NACTION_ACTIONTYPEID;
        break;
    case DIMSE_N_DELETE_RQ:
        request = Describe(QStringLiteral("N-DELETE"), message.msg.NDeleteRQ.RequestedSOPClassUID,
                           data.get());
        rsp.CommandField = DIMSE_N_DELETE_RSP;
        rsp.msg.NDeleteRSP.MessageIDBeingRespondedTo = message.msg.NDeleteRQ.MessageID;
        break;
    default:
        return true; // not a print request: not answered
    }
    {
        // Recorded before the reply is chosen, so a request left unanswered still shows in
        // requests(). The lock ends with this block, so the reply function may itself call
        // requests() without a deadlock.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const Reply reply = behaviour_.reply ? behaviour_.reply(request) : Reply{};
    // The association stays open, so the client meets a missing answer and not a closed
    // connection, and its later requests are still served.
    if (reply.silent)
        return true;
    // The client is waiting for its response at this point and has to acknowledge the event before
    // that response comes.
    if (reply.eventReportFirst)
        reportEvent(association, context);
    // The data set of a film box's creation goes out only when it succeeded.
    if (reply.status != 0)
        body.reset();
    // Worked out after the body may have been dropped, so the announced type matches what is sent.
    const T_DIMSE_DataSetType type = body ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    // The message is a union, so the status has to be written through the member of the prepared
    // command. The default is N-DELETE, as other commands have already returned.
    switch (rsp.CommandField) {
    case DIMSE_N_CREATE_RSP:
        rsp.msg.NCreateRSP.DimseStatus = reply.status;
        rsp.msg.NCreateRSP.DataSetType = type;
        break;
    case DIMSE_N_SET_RSP:
        rsp.msg.NSetRSP.DimseStatus = reply.status;
        rsp.msg.NSetRSP.DataSetType = DIMSE_DATASET_NULL;
        break;
    case DIMSE_N_ACTION_RSP:
        rsp.msg.NActionRSP.DimseStatus = reply.status;
        rsp.msg.NActionRSP.DataSetType = DIMSE_DATASET_NULL;
        break;
    default:
        rsp.msg.NDeleteRSP.DimseStatus = reply.status;
        rsp.msg.NDeleteRSP.DataSetType = DIMSE_DATASET_NULL;
        break;
    }
    const std::unique_ptr<DcmDataset> detail =
        StatusDetail(reply.errorComment.toLatin1().toStdString(), reply.offendingElements);
    DIMSE_sendMessageUsingMemoryData(association, context, &rsp, detail.get(), body.get(), nullptr,
                                     nullptr);
    return true;
}

void TestPrintPeer::reportEvent(T_ASC_Association* association,
                                T_ASC_PresentationContextID context) {
    T_DIMSE_Message event{};
    event.CommandField = DIMSE_N_EVENT_REPORT_RQ;
    T_DIMSE_N_EventReportRQ& rq = event.msg.NEventReportRQ;
    // Taken from the association's own counter; the acknowledgement is matched against it below.
    rq.MessageID = association->nextMsgID++;
    OFStandard::strlcpy(rq.AffectedSOPClassUID, UID_PrinterSOPClass, sizeof rq.AffectedSOPClassUID);
    OFStandard::strlcpy(rq.AffectedSOPInstanceUID, UID_PrinterSOPInstance,
                        sizeof rq.AffectedSOPInstanceUID);
    rq.EventTypeID = 1; // NORMAL
    rq.DataSetType = DIMSE_DATASET_NULL;
    if (DIMSE_sendMessageUsingMemoryData(association, context, &event, nullptr, nullptr, nullptr,
                                         nullptr)
            .bad())
        return;
    T_DIMSE_Message ack{};
    T_ASC_PresentationContextID received = context;
    DcmDataset* detail = nullptr;
    // Waits without a time limit, so a client that neither acknowledges nor closes the association
    // holds up the answer to its request.
    const OFCondition condition =
        DIMSE_receiveCommand(association, DIMSE_BLOCKING, 0, &received, &ack, &detail);
    delete detail;
    // Only a response to this very event counts. Anything else received here is consumed without
    // being counted, and answer() still goes on to send its response.
    if (condition.good() && ack.CommandField == DIMSE_N_EVENT_REPORT_RSP &&
        ack.msg.NEventReportRSP.MessageIDBeingRespondedTo == rq.MessageID) {
        std::lock_guard lock(mutex_);
        ++eventsAcknowledged_;
    }
}

int TestPrintPeer::eventsAcknowledged() const {
    std::lock_guard lock(mutex_);
    return eventsAcknowledged_;
}

} // namespace torvelle::test
