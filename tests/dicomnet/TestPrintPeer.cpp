// The in-process film printer of the tests: one association at a time on its own thread.
#include "TestPrintPeer.h"

#include "PrintPeers.h"

#include <chrono>
#include <cstring>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrat.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/ofstd/ofstd.h>

namespace torvelle::test {

namespace {

T_ASC_Network* Net(void* network) {
    return static_cast<T_ASC_Network*>(network);
}

QString Latin1(const char* text) {
    return QString::fromLatin1(text ? text : "");
}

// The panels of an image display format STANDARD\columns,rows.
int Panels(DcmDataset* data) {
    OFString format;
    if (!data || data->findAndGetOFStringArray(DCM_ImageDisplayFormat, format).bad())
        return 1;
    int columns = 1, rows = 1;
    if (std::sscanf(format.c_str(), "STANDARD\\%d,%d", &columns, &rows) != 2)
        return 1;
    return std::max(1, columns * rows);
}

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
        if (element->ident() != EVR_SQ) {
            OFString value;
            element->getOFStringArray(value);
            attribute.value = DicomValue::fromText(Latin1(value.c_str()));
        }
        request.attributes.push_back(std::move(attribute));
    }
    DcmItem* image = nullptr;
    if (data->findAndGetSequenceItem(DCM_BasicGrayscaleImageSequence, image).good() ||
        data->findAndGetSequenceItem(DCM_BasicColorImageSequence, image).good()) {
        Uint16 value = 0;
        if (image->findAndGetUint16(DCM_SamplesPerPixel, value).good())
            request.samplesPerPixel = value;
        if (image->findAndGetUint16(DCM_Columns, value).good())
            request.columns = value;
        if (image->findAndGetUint16(DCM_Rows, value).good())
            request.rows = value;
        const Uint8* bytes = nullptr;
        unsigned long count = 0;
        if (image->findAndGetUint8Array(DCM_PixelData, bytes, &count).good() && bytes)
            request.pixels.assign(bytes, bytes + count);
    }
    return request;
}

DcmDataset* StatusDetail(const TestPrintPeer::Reply& reply) {
    if (reply.errorComment.isEmpty() && reply.offendingElements.empty())
        return nullptr;
    auto* detail = new DcmDataset;
    if (!reply.errorComment.isEmpty())
        detail->putAndInsertString(DCM_ErrorComment, reply.errorComment.toLatin1().constData());
    if (!reply.offendingElements.empty()) {
        auto* tags = new DcmAttributeTag(DCM_OffendingElement);
        for (std::size_t i = 0; i < reply.offendingElements.size(); ++i)
            tags->putTagVal(
                DcmTagKey(reply.offendingElements[i].group, reply.offendingElements[i].element),
                static_cast<unsigned long>(i));
        detail->insert(tags);
    }
    return detail;
}

} // namespace

TestPrintPeer::TestPrintPeer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    port_ = FreePort();
    T_ASC_Network* net = nullptr;
    if (port_ == 0 || ASC_initializeNetwork(NET_ACCEPTOR, port_, 30, &net).bad())
        return;
    network_ = net;
    started_ = true;
    thread_ = std::thread([this] { serve(); });
}

TestPrintPeer::~TestPrintPeer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (network_) {
        T_ASC_Network* net = Net(network_);
        ASC_dropNetwork(&net);
    }
}

std::vector<TestPrintPeer::Request> TestPrintPeer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestPrintPeer::serve() {
    while (!stop_) {
        T_ASC_Association* assoc = nullptr;
        OFCondition cond = ASC_receiveAssociation(Net(network_), &assoc, ASC_DEFAULTMAXPDU, nullptr,
                                                  nullptr, OFFalse, DUL_NOBLOCK, 1);
        if (cond.bad()) {
            if (assoc)
                ASC_destroyAssociation(&assoc);
            continue;
        }
        if (!behaviour_.answerAssociation) {
            // Silence: the request was read and is never answered.
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASC_dropSCPAssociation(assoc);
            ASC_destroyAssociation(&assoc);
            return;
        }
        std::vector<const char*> syntaxes;
        if (behaviour_.acceptGrey)
            syntaxes.push_back(UID_BasicGrayscalePrintManagementMetaSOPClass);
        if (behaviour_.acceptColour)
            syntaxes.push_back(UID_BasicColorPrintManagementMetaSOPClass);
        const char* transfer[] = {UID_LittleEndianExplicitTransferSyntax,
                                  UID_LittleEndianImplicitTransferSyntax};
        ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, syntaxes.data(),
                                                        int(syntaxes.size()), transfer, 2);
        if (ASC_acknowledgeAssociation(assoc).good()) {
            while (!stop_) {
                T_DIMSE_Message msg;
                T_ASC_PresentationContextID context = 0;
                cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 1, &context, &msg, nullptr);
                if (cond == DIMSE_NODATAAVAILABLE)
                    continue;
                if (cond == DUL_PEERREQUESTEDRELEASE) {
                    ASC_acknowledgeRelease(assoc);
                    break;
                }
                if (cond.bad())
                    break;
                DcmDataset* data = nullptr;
                const bool present = (msg.CommandField == DIMSE_N_CREATE_RQ &&
                                      msg.msg.NCreateRQ.DataSetType == DIMSE_DATASET_PRESENT) ||
                                     (msg.CommandField == DIMSE_N_SET_RQ &&
                                      msg.msg.NSetRQ.DataSetType == DIMSE_DATASET_PRESENT) ||
                                     (msg.CommandField == DIMSE_N_ACTION_RQ &&
                                      msg.msg.NActionRQ.DataSetType == DIMSE_DATASET_PRESENT);
                if (present && DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, 10, &context,
                                                            &data, nullptr, nullptr)
                                   .bad())
                    break;
                std::unique_ptr<DcmDataset> owned(data);

                T_ASC_PresentationContext pc;
                ASC_findAcceptedPresentationContext(assoc->params, context, &pc);
                const bool colour =
                    std::strcmp(pc.abstractSyntax, UID_BasicColorPrintManagementMetaSOPClass) == 0;

                T_DIMSE_Message rsp;
                std::memset(&rsp, 0, sizeof rsp);
                Request request;
                DcmDataset* answer = nullptr;
                char uid[100];
                switch (msg.CommandField) {
                case DIMSE_N_CREATE_RQ:
                    request = Describe(QStringLiteral("N-CREATE"),
                                       msg.msg.NCreateRQ.AffectedSOPClassUID, data);
                    rsp.CommandField = DIMSE_N_CREATE_RSP;
                    rsp.msg.NCreateRSP.MessageIDBeingRespondedTo = msg.msg.NCreateRQ.MessageID;
                    OFStandard::strlcpy(rsp.msg.NCreateRSP.AffectedSOPClassUID,
                                        msg.msg.NCreateRQ.AffectedSOPClassUID, sizeof(DIC_UI));
                    OFStandard::strlcpy(rsp.msg.NCreateRSP.AffectedSOPInstanceUID,
                                        dcmGenerateUniqueIdentifier(uid), sizeof(DIC_UI));
                    rsp.msg.NCreateRSP.opts =
                        O_NCREATE_AFFECTEDSOPCLASSUID | O_NCREATE_AFFECTEDSOPINSTANCEUID;
                    if (std::strcmp(msg.msg.NCreateRQ.AffectedSOPClassUID,
                                    UID_BasicFilmBoxSOPClass) == 0) {
                        answer = new DcmDataset;
                        for (int i = 0; i < Panels(data); ++i) {
                            auto* box = new DcmItem;
                            box->putAndInsertString(DCM_ReferencedSOPClassUID,
                                                    colour ? UID_BasicColorImageBoxSOPClass
                                                           : UID_BasicGrayscaleImageBoxSOPClass);
                            box->putAndInsertString(DCM_ReferencedSOPInstanceUID,
                                                    dcmGenerateUniqueIdentifier(uid));
                            answer->insertSequenceItem(DCM_ReferencedImageBoxSequence, box);
                        }
                    }
                    break;
                case DIMSE_N_SET_RQ:
                    request = Describe(QStringLiteral("N-SET"), msg.msg.NSetRQ.RequestedSOPClassUID,
                                       data);
                    rsp.CommandField = DIMSE_N_SET_RSP;
                    rsp.msg.NSetRSP.MessageIDBeingRespondedTo = msg.msg.NSetRQ.MessageID;
                    break;
                case DIMSE_N_ACTION_RQ:
                    request = Describe(QStringLiteral("N-ACTION"),
                                       msg.msg.NActionRQ.RequestedSOPClassUID, data);
                    rsp.CommandField = DIMSE_N_ACTION_RSP;
                    rsp.msg.NActionRSP.MessageIDBeingRespondedTo = msg.msg.NActionRQ.MessageID;
                    rsp.msg.NActionRSP.ActionTypeID = msg.msg.NActionRQ.ActionTypeID;
                    rsp.msg.NActionRSP.opts = O_NACTION_ACTIONTYPEID;
                    break;
                case DIMSE_N_DELETE_RQ:
                    request = Describe(QStringLiteral("N-DELETE"),
                                       msg.msg.NDeleteRQ.RequestedSOPClassUID, data);
                    rsp.CommandField = DIMSE_N_DELETE_RSP;
                    rsp.msg.NDeleteRSP.MessageIDBeingRespondedTo = msg.msg.NDeleteRQ.MessageID;
                    break;
                default:
                    continue;
                }
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                const Reply reply = behaviour_.reply ? behaviour_.reply(request) : Reply{};
                if (reply.silent) {
                    delete answer;
                    continue;
                }
                const T_DIMSE_DataSetType type =
                    answer && reply.status == 0 ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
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
                std::unique_ptr<DcmDataset> detail(StatusDetail(reply));
                std::unique_ptr<DcmDataset> body(answer);
                DIMSE_sendMessageUsingMemoryData(
                    assoc, context, &rsp, detail.get(),
                    type == DIMSE_DATASET_PRESENT ? body.get() : nullptr, nullptr, nullptr);
            }
        }
        ASC_dropSCPAssociation(assoc);
        ASC_destroyAssociation(&assoc);
    }
}

} // namespace torvelle::test
