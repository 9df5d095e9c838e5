// The print client on DCMTK's association and DIMSE layer. DcmSCU and dcmpstat's print handler
// would hide the socket (Nagle and the send time-out are set on it) and drop the printer's error
// comment, so the N-services are exchanged here directly.
#include "dicomnet/print/FilmPrint.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrat.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/ofstd/ofstd.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace torvelle {

namespace {

constexpr T_ASC_PresentationContextID kGreyContext = 1;
constexpr T_ASC_PresentationContextID kColourContext = 3;
constexpr DIC_US kPrintAction = 1;

using Step = PrintResult::Step;

QString Hex4(std::uint16_t value) {
    return QStringLiteral("%1H").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString StepName(Step step, int sheet, int imageBox) {
    switch (step) {
    case Step::None:
        return {};
    case Step::Association:
        return QStringLiteral("Association");
    case Step::FilmSession:
        return QStringLiteral("Film session (N-CREATE)");
    case Step::FilmBox:
        return QStringLiteral("Film box %1 (N-CREATE)").arg(sheet);
    case Step::ImageBox:
        return QStringLiteral("Image box %1 of film box %2 (N-SET)").arg(imageBox).arg(sheet);
    case Step::Print:
        return QStringLiteral("Print of film box %1 (N-ACTION)").arg(sheet);
    case Step::DeleteFilmBox:
        return QStringLiteral("Film box %1 (N-DELETE)").arg(sheet);
    case Step::DeleteFilmSession:
        return QStringLiteral("Film session (N-DELETE)");
    }
    return {};
}

QString TagName(const DcmTagKey& key) {
    DcmTag tag(key);
    const char* name = tag.getTagName();
    if (name && std::strcmp(name, DcmTag_ERROR_TagName) != 0)
        return QString::fromLatin1(name);
    return QStringLiteral("(%1,%2)")
        .arg(key.getGroup(), 4, 16, QLatin1Char('0'))
        .arg(key.getElement(), 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString ValueText(DcmElement& element) {
    OFString value;
    element.getOFStringArray(value);
    return QString::fromLatin1(value.c_str());
}

// The attributes and values of a request, for naming what the printer refused: references to
// other objects and the pixels themselves are left out.
void CollectValues(DcmItem& item, QStringList& out) {
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        const DcmTagKey key = element->getTag();
        if (key == DCM_PixelData || key == DCM_ReferencedFilmSessionSequence)
            continue;
        if (element->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            for (unsigned long n = 0; n < sequence->card(); ++n)
                CollectValues(*sequence->getItem(n), out);
            continue;
        }
        out << QStringLiteral("%1 \"%2\"").arg(TagName(key), ValueText(*element));
    }
}

QString OffendingValues(DcmItem* request, const std::vector<Tag>& tags) {
    QStringList out;
    for (const Tag& t : tags) {
        const DcmTagKey key(t.group, t.element);
        DcmElement* element = nullptr;
        if (request && request->findAndGetElement(key, element, OFTrue).good() && element)
            out << QStringLiteral("%1 \"%2\"").arg(TagName(key), ValueText(*element));
        else
            out << TagName(key);
    }
    return out.join(QStringLiteral(", "));
}

// Statuses that say an attribute or its value was not taken, though the printer may not say
// which one.
bool IsAttributeStatus(std::uint16_t status) {
    switch (status) {
    case 0x0105:
    case 0x0106:
    case 0x0107:
    case 0x0116:
    case 0x0120:
    case 0x0121:
        return true;
    default:
        return false;
    }
}

void PutString(DcmItem& item, const DcmTagKey& key, const QString& value) {
    if (!value.isEmpty())
        item.putAndInsertString(key, value.toLatin1().constData());
}

// The values of one image box: its position and the image in the printer's pixel form (grey,
// or colour by plane as Basic Color Image Boxes require).
std::unique_ptr<DcmDataset> ImageBoxDataset(const FilmImage& image, int position, bool colour) {
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertUint16(DCM_ImageBoxPosition, Uint16(position));
    auto* item = new DcmItem;
    item->putAndInsertUint16(DCM_SamplesPerPixel, colour ? 3 : 1);
    item->putAndInsertString(DCM_PhotometricInterpretation, colour ? "RGB" : "MONOCHROME2");
    if (colour)
        item->putAndInsertUint16(DCM_PlanarConfiguration, 1);
    item->putAndInsertUint16(DCM_Rows, Uint16(image.rows));
    item->putAndInsertUint16(DCM_Columns, Uint16(image.columns));
    item->putAndInsertUint16(DCM_BitsAllocated, 8);
    item->putAndInsertUint16(DCM_BitsStored, 8);
    item->putAndInsertUint16(DCM_HighBit, 7);
    item->putAndInsertUint16(DCM_PixelRepresentation, 0);

    const std::size_t pixels = std::size_t(image.columns) * std::size_t(image.rows);
    std::vector<Uint8> bytes(colour ? pixels * 3 : pixels);
    if (colour && image.colour) {
        for (std::size_t i = 0; i < pixels; ++i) {
            bytes[i] = image.pixels[i * 3];
            bytes[pixels + i] = image.pixels[i * 3 + 1];
            bytes[2 * pixels + i] = image.pixels[i * 3 + 2];
        }
    } else if (colour) {
        for (int plane = 0; plane < 3; ++plane)
            std::memcpy(bytes.data() + plane * pixels, image.pixels.data(), pixels);
    } else if (image.colour) {
        for (std::size_t i = 0; i < pixels; ++i)
            bytes[i] =
                GreyOf(image.pixels[i * 3], image.pixels[i * 3 + 1], image.pixels[i * 3 + 2]);
    } else {
        std::memcpy(bytes.data(), image.pixels.data(), pixels);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->setVR(EVR_OB);
    pixelData->putUint8Array(bytes.data(), Uint32(bytes.size()));
    item->insert(pixelData);
    dataset->insertSequenceItem(
        colour ? DCM_BasicColorImageSequence : DCM_BasicGrayscaleImageSequence, item);
    return dataset;
}

bool ImageFits(const FilmImage& image) {
    const std::size_t need =
        std::size_t(image.columns) * std::size_t(image.rows) * (image.colour ? 3 : 1);
    return image.columns > 0 && image.rows > 0 && image.columns <= 0xFFFF && image.rows <= 0xFFFF &&
           image.pixels.size() >= need;
}

// What the printer answered to one request.
struct Answer {
    OFCondition condition = EC_Normal;
    Uint16 status = 0;
    std::unique_ptr<DcmDataset> detail;
    std::unique_ptr<DcmDataset> data;
    QString affectedInstance;
};

// The socket of an association. DCMTK keeps it protected; a member pointer taken through a
// derived class reaches it without touching anything else of the connection.
struct SocketAccess : DcmTransportConnection {
    static DcmNativeSocketType of(DcmTransportConnection& connection) {
        return (connection.*&SocketAccess::getSocket)();
    }
};

// One association to the printer and the requests of one print job.
class PrintSession {
public:
    PrintSession(const PrintJob& job, const std::atomic<bool>* cancel, const PrintLogSink& log)
        : job_(job), node_(job.node), cancel_(cancel), log_(log) {}
    ~PrintSession() { close(true); }
    PrintSession(const PrintSession&) = delete;
    PrintSession& operator=(const PrintSession&) = delete;

    PrintResult run();

private:
    bool open(bool proposeColour);
    void setSocketOptions();
    void close(bool abort);
    bool cancelled();

    Answer exchange(T_DIMSE_Message& request, DcmDataset* data, T_DIMSE_Command expected,
                    const char* what);
    bool answerEvent(T_DIMSE_Message& event, T_ASC_PresentationContextID context);
    // Records the answer in the result; false when the job must stop.
    bool judge(const Answer& answer, Step step, DcmItem* request);

    bool createFilmSession();
    bool printSheet(const FilmSheet& sheet, int number);
    bool deleteObject(const char* sopClass, const QString& instance, Step step);

    void note(const QString& line) const {
        if (log_)
            log_(line);
    }

    const PrintJob& job_;
    const PrintNode& node_;
    const std::atomic<bool>* cancel_;
    const PrintLogSink& log_;
    PrintResult result_;
    T_ASC_Network* net_ = nullptr;
    T_ASC_Association* assoc_ = nullptr;
    T_ASC_PresentationContextID context_ = 0;
    bool colour_ = false;
    QString sessionUid_;
    int sheet_ = 0;
    int imageBox_ = 0;
};

bool PrintSession::cancelled() {
    if (cancel_ && cancel_->load()) {
        result_.cancelled = true;
        note(QStringLiteral("Printing cancelled"));
        return true;
    }
    return false;
}

void PrintSession::close(bool abort) {
    if (assoc_) {
        if (abort) {
            ASC_abortAssociation(assoc_);
            note(QStringLiteral("Association aborted"));
        } else {
            const OFCondition released = ASC_releaseAssociation(assoc_);
            if (released.bad()) {
                ASC_abortAssociation(assoc_);
                note(QStringLiteral("Association release failed: %1")
                         .arg(QString::fromLatin1(released.text())));
            } else {
                note(QStringLiteral("Association released"));
            }
        }
        ASC_destroyAssociation(&assoc_);
        assoc_ = nullptr;
    }
    if (net_)
        ASC_dropNetwork(&net_);
    net_ = nullptr;
}

void PrintSession::setSocketOptions() {
    DcmTransportConnection* connection = DUL_getTransportConnection(assoc_->DULassociation);
    if (!connection)
        return;
    const DcmNativeSocketType socket = SocketAccess::of(*connection);
    // Nagle's algorithm would hold back every small PDU until the last one is acknowledged.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A printer that stops reading must not hold a large image box send for longer than it may
    // take to answer.
    timeval limit{};
    limit.tv_sec = node_.dimseTimeout;
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool PrintSession::open(bool proposeColour) {
    result_.step = Step::Association;
    const auto fail = [this](const OFCondition& condition, const QString& text) {
        result_.conditionModule = condition.module();
        result_.conditionCode = condition.code();
        result_.conditionText = text;
        note(QStringLiteral("Association failed: %1").arg(text));
        close(true);
        return false;
    };
    OFCondition cond =
        ASC_initializeNetwork(NET_REQUESTOR, 0, std::max(1, node_.acseTimeout), &net_);
    if (cond.bad())
        return fail(cond, QString::fromLatin1(cond.text()));

    T_ASC_Parameters* params = nullptr;
    cond = ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
    if (cond.bad())
        return fail(cond, QString::fromLatin1(cond.text()));
    ASC_setAPTitles(params, node_.callingAet.toLatin1().constData(),
                    node_.calledAet.toLatin1().constData(), nullptr);
    const QByteArray peer = QStringLiteral("%1:%2").arg(node_.host).arg(node_.port).toLatin1();
    ASC_setPresentationAddresses(params, "localhost", peer.constData());
    const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                              UID_BigEndianExplicitTransferSyntax,
                              UID_LittleEndianImplicitTransferSyntax};
    ASC_addPresentationContext(params, kGreyContext, UID_BasicGrayscalePrintManagementMetaSOPClass,
                               syntaxes, 3);
    if (proposeColour)
        ASC_addPresentationContext(params, kColourContext,
                                   UID_BasicColorPrintManagementMetaSOPClass, syntaxes, 3);

    // DCMTK keeps the connect time-out for the whole process; every association of the
    // workstation takes the same setting, so setting it here changes nothing for the others.
    dcmConnectionTimeout.set(Sint32(std::max(1, node_.connectTimeout)));
    note(QStringLiteral("Requesting association %1 -> %2 at %3")
             .arg(node_.callingAet, node_.calledAet, QString::fromLatin1(peer)));
    cond = ASC_requestAssociation(net_, params, &assoc_);
    if (cond.bad()) {
        QString text = QString::fromLatin1(cond.text());
        if (cond == DUL_ASSOCIATIONREJECTED) {
            T_ASC_RejectParameters reject;
            ASC_getRejectParameters(params, &reject);
            OFString reason;
            ASC_printRejectParameters(reason, &reject);
            text += QStringLiteral(": ") + QString::fromLatin1(reason.c_str()).simplified();
        }
        if (!assoc_)
            ASC_destroyAssociationParameters(&params);
        // There is no association to abort: the request itself failed.
        if (assoc_)
            ASC_destroyAssociation(&assoc_);
        assoc_ = nullptr;
        return fail(cond, text);
    }
    const bool grey = ASC_findAcceptedPresentationContextID(
                          assoc_, UID_BasicGrayscalePrintManagementMetaSOPClass) == kGreyContext;
    const bool colour =
        proposeColour && ASC_findAcceptedPresentationContextID(
                             assoc_, UID_BasicColorPrintManagementMetaSOPClass) == kColourContext;
    if (!grey && !colour)
        return fail(DIMSE_NOVALIDPRESENTATIONCONTEXTID,
                    QStringLiteral("The printer %1 accepts no Basic Print Management")
                        .arg(node_.calledAet));
    colour_ = colour;
    context_ = colour ? kColourContext : kGreyContext;
    setSocketOptions();
    note(QStringLiteral("Association accepted (%1 print)")
             .arg(colour_ ? QStringLiteral("colour") : QStringLiteral("grey-scale")));
    result_.step = Step::None;
    return true;
}

bool PrintSession::answerEvent(T_DIMSE_Message& event, T_ASC_PresentationContextID context) {
    // A printer may report its state between a request and the answer; it is told it was heard.
    if (event.msg.NEventReportRQ.DataSetType == DIMSE_DATASET_PRESENT) {
        DcmDataset* info = nullptr;
        const OFCondition received = DIMSE_receiveDataSetInMemory(
            assoc_, DIMSE_NONBLOCKING, node_.dimseTimeout, &context, &info, nullptr, nullptr);
        delete info;
        if (received.bad())
            return false;
    }
    note(QStringLiteral("N-EVENT-REPORT from the printer, event type %1")
             .arg(event.msg.NEventReportRQ.EventTypeID));
    T_DIMSE_Message rsp;
    std::memset(&rsp, 0, sizeof rsp);
    rsp.CommandField = DIMSE_N_EVENT_REPORT_RSP;
    rsp.msg.NEventReportRSP.MessageIDBeingRespondedTo = event.msg.NEventReportRQ.MessageID;
    rsp.msg.NEventReportRSP.EventTypeID = event.msg.NEventReportRQ.EventTypeID;
    rsp.msg.NEventReportRSP.DimseStatus = STATUS_Success;
    rsp.msg.NEventReportRSP.DataSetType = DIMSE_DATASET_NULL;
    rsp.msg.NEventReportRSP.opts = O_NEVENTREPORT_EVENTTYPEID;
    return DIMSE_sendMessageUsingMemoryData(assoc_, context, &rsp, nullptr, nullptr, nullptr,
                                            nullptr)
        .good();
}

Answer PrintSession::exchange(T_DIMSE_Message& request, DcmDataset* data, T_DIMSE_Command expected,
                              const char* what) {
    Answer answer;
    answer.condition = DIMSE_sendMessageUsingMemoryData(assoc_, context_, &request, nullptr, data,
                                                        nullptr, nullptr);
    if (answer.condition.bad())
        return answer;
    for (;;) {
        T_DIMSE_Message rsp;
        T_ASC_PresentationContextID context = context_;
        DcmDataset* detail = nullptr;
        answer.condition = DIMSE_receiveCommand(assoc_, DIMSE_NONBLOCKING, node_.dimseTimeout,
                                                &context, &rsp, &detail);
        answer.detail.reset(detail);
        if (answer.condition.bad())
            return answer;
        if (rsp.CommandField == DIMSE_N_EVENT_REPORT_RQ) {
            if (!answerEvent(rsp, context)) {
                answer.condition = DIMSE_RECEIVEFAILED;
                return answer;
            }
            continue;
        }
        if (rsp.CommandField != expected) {
            answer.condition = makeOFCondition(OFM_dcmnet, DIMSEC_UNEXPECTEDRESPONSE, OF_error,
                                               "DIMSE: Unexpected response command field");
            return answer;
        }
        T_DIMSE_DataSetType dataType = DIMSE_DATASET_NULL;
        switch (rsp.CommandField) {
        case DIMSE_N_CREATE_RSP:
            answer.status = rsp.msg.NCreateRSP.DimseStatus;
            dataType = rsp.msg.NCreateRSP.DataSetType;
            if (rsp.msg.NCreateRSP.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID)
                answer.affectedInstance =
                    QString::fromLatin1(rsp.msg.NCreateRSP.AffectedSOPInstanceUID);
            break;
        case DIMSE_N_SET_RSP:
            answer.status = rsp.msg.NSetRSP.DimseStatus;
            dataType = rsp.msg.NSetRSP.DataSetType;
            break;
        case DIMSE_N_ACTION_RSP:
            answer.status = rsp.msg.NActionRSP.DimseStatus;
            dataType = rsp.msg.NActionRSP.DataSetType;
            break;
        case DIMSE_N_DELETE_RSP:
            answer.status = rsp.msg.NDeleteRSP.DimseStatus;
            dataType = rsp.msg.NDeleteRSP.DataSetType;
            break;
        default:
            break;
        }
        if (dataType == DIMSE_DATASET_PRESENT) {
            DcmDataset* received = nullptr;
            answer.condition =
                DIMSE_receiveDataSetInMemory(assoc_, DIMSE_NONBLOCKING, node_.dimseTimeout,
                                             &context, &received, nullptr, nullptr);
            answer.data.reset(received);
            if (answer.condition.bad())
                return answer;
        }
        note(QStringLiteral("%1: status %2").arg(QLatin1String(what), Hex4(answer.status)));
        return answer;
    }
}

bool PrintSession::judge(const Answer& answer, Step step, DcmItem* request) {
    const auto record = [&] {
        result_.step = step;
        result_.sheet = sheet_;
        result_.imageBox = imageBox_;
    };
    if (answer.condition.bad()) {
        record();
        result_.conditionModule = answer.condition.module();
        result_.conditionCode = answer.condition.code();
        result_.conditionText = QString::fromLatin1(answer.condition.text());
        note(QStringLiteral("%1 failed: %2")
                 .arg(StepName(step, sheet_, imageBox_), result_.conditionText));
        return false;
    }
    if (answer.status == STATUS_Success)
        return true;

    QString comment;
    std::uint16_t errorId = 0;
    std::vector<Tag> offending;
    if (answer.detail) {
        const char* text = nullptr;
        if (answer.detail->findAndGetString(DCM_ErrorComment, text).good() && text)
            comment = QString::fromLatin1(text).trimmed();
        Uint16 id = 0;
        if (answer.detail->findAndGetUint16(DCM_ErrorID, id).good())
            errorId = id;
        DcmElement* element = nullptr;
        if (answer.detail->findAndGetElement(DCM_OffendingElement, element).good() && element) {
            for (unsigned long i = 0; i < element->getVM(); ++i) {
                DcmTagKey key;
                if (static_cast<DcmAttributeTag*>(element)->getTagVal(key, i).good())
                    offending.push_back({key.getGroup(), key.getElement()});
            }
        }
    }
    QString refused;
    if (!offending.empty()) {
        refused = OffendingValues(request, offending);
    } else if (request && IsAttributeStatus(answer.status)) {
        QStringList values;
        CollectValues(*request, values);
        refused = values.join(QStringLiteral(", "));
    }

    if (IsWarningStatus(answer.status)) {
        QString warning = QStringLiteral("%1: status %2")
                              .arg(StepName(step, sheet_, imageBox_), Hex4(answer.status));
        if (const QString meaning = PrintStatusMeaning(answer.status); !meaning.isEmpty())
            warning += QStringLiteral(" (%1)").arg(meaning);
        if (!comment.isEmpty())
            warning += QStringLiteral(": ") + comment;
        if (!refused.isEmpty())
            warning += QStringLiteral("; ") + refused;
        result_.warnings << warning;
        return true;
    }
    record();
    result_.answered = true;
    result_.status = answer.status;
    result_.errorComment = comment;
    result_.errorId = errorId;
    result_.offendingElements = offending;
    result_.refused = refused;
    return false;
}

bool PrintSession::createFilmSession() {
    DcmDataset attributes;
    attributes.putAndInsertString(DCM_NumberOfCopies, "1");
    T_DIMSE_Message rq;
    std::memset(&rq, 0, sizeof rq);
    rq.CommandField = DIMSE_N_CREATE_RQ;
    rq.msg.NCreateRQ.MessageID = assoc_->nextMsgID++;
    OFStandard::strlcpy(rq.msg.NCreateRQ.AffectedSOPClassUID, UID_BasicFilmSessionSOPClass,
                        sizeof(DIC_UI));
    rq.msg.NCreateRQ.DataSetType = DIMSE_DATASET_PRESENT;
    const Answer answer =
        exchange(rq, &attributes, DIMSE_N_CREATE_RSP, "N-CREATE Basic Film Session");
    if (!judge(answer, Step::FilmSession, &attributes))
        return false;
    sessionUid_ = answer.affectedInstance;
    if (sessionUid_.isEmpty()) {
        result_.step = Step::FilmSession;
        result_.conditionText = QStringLiteral("The printer named no film session instance");
        return false;
    }
    return true;
}

bool PrintSession::deleteObject(const char* sopClass, const QString& instance, Step step) {
    T_DIMSE_Message rq;
    std::memset(&rq, 0, sizeof rq);
    rq.CommandField = DIMSE_N_DELETE_RQ;
    rq.msg.NDeleteRQ.MessageID = assoc_->nextMsgID++;
    OFStandard::strlcpy(rq.msg.NDeleteRQ.RequestedSOPClassUID, sopClass, sizeof(DIC_UI));
    OFStandard::strlcpy(rq.msg.NDeleteRQ.RequestedSOPInstanceUID, instance.toLatin1().constData(),
                        sizeof(DIC_UI));
    rq.msg.NDeleteRQ.DataSetType = DIMSE_DATASET_NULL;
    const Answer answer = exchange(rq, nullptr, DIMSE_N_DELETE_RSP,
                                   step == Step::DeleteFilmBox ? "N-DELETE Basic Film Box"
                                                               : "N-DELETE Basic Film Session");
    return judge(answer, step, nullptr);
}

bool PrintSession::printSheet(const FilmSheet& sheet, int number) {
    sheet_ = number;
    imageBox_ = 0;
    const std::size_t panels = std::size_t(job_.columns) * std::size_t(job_.rows);
    if (sheet.images.size() > panels) {
        result_.step = Step::FilmBox;
        result_.sheet = number;
        result_.conditionText = QStringLiteral("Film box %1 holds %2 images for %3 panels")
                                    .arg(number)
                                    .arg(sheet.images.size())
                                    .arg(panels);
        return false;
    }

    DcmDataset box;
    box.putAndInsertString(DCM_ImageDisplayFormat,
                           ImageDisplayFormat(job_.columns, job_.rows).toLatin1().constData());
    PutString(box, DCM_FilmOrientation, sheet.orientation);
    PutString(box, DCM_FilmSizeID, job_.filmSizeId);
    PutString(box, DCM_MagnificationType, job_.magnificationType);
    auto* session = new DcmItem;
    session->putAndInsertString(DCM_ReferencedSOPClassUID, UID_BasicFilmSessionSOPClass);
    session->putAndInsertString(DCM_ReferencedSOPInstanceUID, sessionUid_.toLatin1().constData());
    box.insertSequenceItem(DCM_ReferencedFilmSessionSequence, session);

    if (cancelled())
        return false;
    T_DIMSE_Message rq;
    std::memset(&rq, 0, sizeof rq);
    rq.CommandField = DIMSE_N_CREATE_RQ;
    rq.msg.NCreateRQ.MessageID = assoc_->nextMsgID++;
    OFStandard::strlcpy(rq.msg.NCreateRQ.AffectedSOPClassUID, UID_BasicFilmBoxSOPClass,
                        sizeof(DIC_UI));
    rq.msg.NCreateRQ.DataSetType = DIMSE_DATASET_PRESENT;
    const Answer created = exchange(rq, &box, DIMSE_N_CREATE_RSP, "N-CREATE Basic Film Box");
    if (!judge(created, Step::FilmBox, &box))
        return false;
    const QString boxUid = created.affectedInstance;

    // The printer names the image boxes it made for the display format, in panel order.
    std::vector<std::pair<QString, QString>> imageBoxes;
    DcmSequenceOfItems* boxes = nullptr;
    if (created.data &&
        created.data->findAndGetSequence(DCM_ReferencedImageBoxSequence, boxes).good() && boxes) {
        for (unsigned long i = 0; i < boxes->card(); ++i) {
            const char* sopClass = nullptr;
            const char* instance = nullptr;
            boxes->getItem(i)->findAndGetString(DCM_ReferencedSOPClassUID, sopClass);
            boxes->getItem(i)->findAndGetString(DCM_ReferencedSOPInstanceUID, instance);
            imageBoxes.emplace_back(QString::fromLatin1(sopClass ? sopClass : ""),
                                    QString::fromLatin1(instance ? instance : ""));
        }
    }
    if (boxUid.isEmpty() || imageBoxes.size() < sheet.images.size()) {
        result_.step = Step::FilmBox;
        result_.sheet = number;
        result_.conditionText = QStringLiteral("The printer made %1 image boxes for %2 images")
                                    .arg(imageBoxes.size())
                                    .arg(sheet.images.size());
        return false;
    }

    for (std::size_t i = 0; i < sheet.images.size(); ++i) {
        imageBox_ = int(i) + 1;
        if (cancelled())
            return false;
        const FilmImage& image = sheet.images[i];
        if (!ImageFits(image)) {
            result_.step = Step::ImageBox;
            result_.sheet = number;
            result_.imageBox = imageBox_;
            result_.conditionText =
                QStringLiteral("Image %1 has no printable pixels").arg(imageBox_);
            return false;
        }
        const bool colourBox = imageBoxes[i].first == QLatin1String(UID_BasicColorImageBoxSOPClass);
        std::unique_ptr<DcmDataset> data = ImageBoxDataset(image, imageBox_, colourBox);
        T_DIMSE_Message set;
        std::memset(&set, 0, sizeof set);
        set.CommandField = DIMSE_N_SET_RQ;
        set.msg.NSetRQ.MessageID = assoc_->nextMsgID++;
        OFStandard::strlcpy(set.msg.NSetRQ.RequestedSOPClassUID,
                            imageBoxes[i].first.toLatin1().constData(), sizeof(DIC_UI));
        OFStandard::strlcpy(set.msg.NSetRQ.RequestedSOPInstanceUID,
                            imageBoxes[i].second.toLatin1().constData(), sizeof(DIC_UI));
        set.msg.NSetRQ.DataSetType = DIMSE_DATASET_PRESENT;
        const Answer answer =
            exchange(set, data.get(), DIMSE_N_SET_RSP,
                     colourBox ? "N-SET Basic Color Image Box" : "N-SET Basic Grayscale Image Box");
        if (!judge(answer, Step::ImageBox, data.get()))
            return false;
    }
    imageBox_ = 0;

    if (cancelled())
        return false;
    T_DIMSE_Message action;
    std::memset(&action, 0, sizeof action);
    action.CommandField = DIMSE_N_ACTION_RQ;
    action.msg.NActionRQ.MessageID = assoc_->nextMsgID++;
    OFStandard::strlcpy(action.msg.NActionRQ.RequestedSOPClassUID, UID_BasicFilmBoxSOPClass,
                        sizeof(DIC_UI));
    OFStandard::strlcpy(action.msg.NActionRQ.RequestedSOPInstanceUID, boxUid.toLatin1().constData(),
                        sizeof(DIC_UI));
    action.msg.NActionRQ.ActionTypeID = kPrintAction;
    action.msg.NActionRQ.DataSetType = DIMSE_DATASET_NULL;
    if (!judge(exchange(action, nullptr, DIMSE_N_ACTION_RSP, "N-ACTION Basic Film Box (print)"),
               Step::Print, nullptr))
        return false;
    ++result_.sheetsPrinted;
    // The next film box of the session comes after this one is gone.
    return deleteObject(UID_BasicFilmBoxSOPClass, boxUid, Step::DeleteFilmBox);
}

PrintResult PrintSession::run() {
    bool wantColour = false;
    for (const FilmSheet& sheet : job_.sheets)
        for (const FilmImage& image : sheet.images)
            wantColour = wantColour || image.colour;
    if (cancelled())
        return result_;
    if (!open(wantColour))
        return result_;
    result_.printedInColour = colour_;

    bool ok = !cancelled() && createFilmSession();
    for (std::size_t i = 0; ok && i < job_.sheets.size(); ++i)
        ok = printSheet(job_.sheets[i], int(i) + 1);

    const bool broken = result_.cancelled || result_.conditionCode != 0;
    if (!broken && !sessionUid_.isEmpty()) {
        // Also after a refusal: the printer keeps nothing of a job that did not print.
        PrintResult failure = result_;
        const bool deleted =
            deleteObject(UID_BasicFilmSessionSOPClass, sessionUid_, Step::DeleteFilmSession);
        if (!ok)
            result_ = failure; // the first failure is the one the operator must see
        else
            ok = deleted;
    }
    close(result_.cancelled || result_.conditionCode != 0);
    return result_;
}

} // namespace

QString ImageDisplayFormat(int columns, int rows) {
    return QStringLiteral("STANDARD\\%1,%2").arg(columns).arg(rows);
}

bool IsWarningStatus(std::uint16_t status) {
    return status == 0x0001 || status == 0x0107 || status == 0x0116 || (status & 0xF000) == 0xB000;
}

QString PrintStatusMeaning(std::uint16_t status) {
    switch (status) {
    case 0x0000:
        return QStringLiteral("Success");
    case 0x0001:
        return QStringLiteral("Requested optional attributes are not supported");
    case 0x0105:
        return QStringLiteral("No such attribute");
    case 0x0106:
        return QStringLiteral("Invalid attribute value");
    case 0x0107:
        return QStringLiteral("Attribute list error");
    case 0x0110:
        return QStringLiteral("Processing failure");
    case 0x0111:
        return QStringLiteral("Duplicate SOP instance");
    case 0x0112:
        return QStringLiteral("No such SOP instance");
    case 0x0114:
        return QStringLiteral("No such argument");
    case 0x0115:
        return QStringLiteral("Invalid argument value");
    case 0x0116:
        return QStringLiteral("Attribute value out of range");
    case 0x0117:
        return QStringLiteral("Invalid object instance");
    case 0x0118:
        return QStringLiteral("No such SOP class");
    case 0x0119:
        return QStringLiteral("Class-instance conflict");
    case 0x0120:
        return QStringLiteral("Missing attribute");
    case 0x0121:
        return QStringLiteral("Missing attribute value");
    case 0x0122:
        return QStringLiteral("SOP class not supported");
    case 0x0123:
        return QStringLiteral("No such action");
    case 0x0124:
        return QStringLiteral("Refused: not authorized");
    case 0x0210:
        return QStringLiteral("Duplicate invocation");
    case 0x0211:
        return QStringLiteral("Unrecognized operation");
    case 0x0212:
        return QStringLiteral("Mistyped argument");
    case 0x0213:
        return QStringLiteral("Resource limitation");
    case 0xB600:
        return QStringLiteral("Memory allocation not supported");
    case 0xB601:
        return QStringLiteral("Film session printing (collation) is not supported");
    case 0xB602:
        return QStringLiteral("Film session holds no image box (empty page)");
    case 0xB603:
        return QStringLiteral("Film box holds no image box (empty page)");
    case 0xB604:
        return QStringLiteral("Image larger than its image box; it was demagnified");
    case 0xB605:
        return QStringLiteral("Requested density outside the printer's range");
    case 0xB609:
        return QStringLiteral("Image larger than its image box; it was cropped");
    case 0xB60A:
        return QStringLiteral("Image larger than its image box; it was decimated");
    case 0xC600:
        return QStringLiteral("Film session holds no film box");
    case 0xC601:
        return QStringLiteral("Print queue full");
    case 0xC602:
        return QStringLiteral("Unable to create print job");
    case 0xC603:
        return QStringLiteral("Image larger than its image box");
    case 0xC604:
        return QStringLiteral("Image position collision");
    case 0xC605:
        return QStringLiteral("Insufficient memory in the printer for the image");
    case 0xC613:
        return QStringLiteral("Combined print image larger than its image box");
    case 0xC616:
        return QStringLiteral("More image boxes than the display format holds");
    default:
        return {};
    }
}

int PrintResult::errorNumber() const {
    if (conditionCode != 0)
        return conditionCode;
    if (answered)
        return status;
    return -1;
}

QString PrintResult::description() const {
    if (cancelled)
        return QStringLiteral("Printing was cancelled");
    if (ok())
        return {};
    QString text = StepName(step, sheet, imageBox);
    if (!conditionText.isEmpty())
        return text + QStringLiteral(": ") + conditionText;
    if (!answered)
        return text + QStringLiteral(" failed");
    text += QStringLiteral(" refused with status ") + Hex4(status);
    if (const QString meaning = PrintStatusMeaning(status); !meaning.isEmpty())
        text += QStringLiteral(" (%1)").arg(meaning);
    if (!refused.isEmpty())
        text += QStringLiteral("; refused: ") + refused;
    if (!errorComment.isEmpty())
        text += QStringLiteral("; printer says: ") + errorComment;
    return text;
}

PrintResult PrintFilms(const PrintJob& job, const std::atomic<bool>* cancel,
                       const PrintLogSink& log) {
    PrintSession session(job, cancel, log);
    return session.run();
}

} // namespace torvelle
