// The print client: the film session, film boxes and image boxes of a print job, exchanged as
// DIMSE-N requests over the network layer's association (which sets the socket up, bounds every
// wait and keeps the printer's error comment). dcmpstat's print handler would drop the comment.
#include "dicomnet/print/FilmPrint.h"

#include "dicomnet/net/Association.h"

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
#include <memory>

namespace torvelle {

namespace {

// Action Type ID of the N-ACTION that prints a film box; printSheet passes it once every image box
// of the sheet is set.
constexpr Uint16 kPrintAction = 1;

using Step = PrintResult::Step;

// Four hex digits, zero-padded and in upper case, with the H suffix: 0x107 becomes "0107H" and
// 0xC600 becomes "C600H".
QString Hex4(std::uint16_t value) {
    return QStringLiteral("%1H").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Names a step for the operator and the log. The numbers count from 1 and go only into the steps
// that have them, so a stale sheet number does no harm in a film session step. Step::None gives an
// empty text.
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
    // The switch has no default label so that a compiler can warn about an enumerator without a
    // case; this return serves only a value outside the enumeration.
    return {};
}

// The request of a step as the network log names it.
QString RequestName(Step step, bool colour) {
    switch (step) {
    case Step::FilmSession:
        return QStringLiteral("N-CREATE Basic Film Session");
    case Step::FilmBox:
        return QStringLiteral("N-CREATE Basic Film Box");
    case Step::ImageBox:
        return colour ? QStringLiteral("N-SET Basic Color Image Box")
                      : QStringLiteral("N-SET Basic Grayscale Image Box");
    case Step::Print:
        return QStringLiteral("N-ACTION Basic Film Box (print)");
    case Step::DeleteFilmBox:
        return QStringLiteral("N-DELETE Basic Film Box");
    case Step::DeleteFilmSession:
        return QStringLiteral("N-DELETE Basic Film Session");
    // Neither of these sends a DIMSE request, so there is nothing to name.
    case Step::None:
    case Step::Association:
        break;
    }
    return {};
}

// The data dictionary's name of a tag. For a tag it doesn't know, DCMTK returns a fixed error name
// instead of null, so both are tested, and the numbers are shown instead, such as "(0029,10AB)".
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

// All values of the element as one text; DCMTK joins several values with a backslash.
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
        // A sequence has no text of its own. The recursion lists the attributes of its items in
        // the same flat list, so the image attributes inside an image box's sequence are named
        // too.
        if (element->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            for (unsigned long n = 0; n < sequence->card(); ++n)
                CollectValues(*sequence->getItem(n), out);
            continue;
        }
        // The arg() overload with two texts fills both places in one pass, so a value that itself
        // contains "%1" or "%2" is shown unchanged.
        out << QStringLiteral("%1 \"%2\"").arg(TagName(key), ValueText(*element));
    }
}

// Pairs each attribute the printer complained about with the value sent for it. The search goes
// into sequences (OFTrue), because the image attributes sit in an item of the image sequence. A
// tag that isn't in the request, or a step without a data set, yields the bare name.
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
    // 0107H and 0116H are also warnings for IsWarningStatus, so the list of values can end up in a
    // warning as well as in a refusal.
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

// Leaves the attribute out of the request when the job sets no value, instead of sending it empty.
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
    // The casts to 16 bits lose nothing, because setImageBox lets only images through that passed
    // ImageFits, which limits both sides to 1..65535.
    item->putAndInsertUint16(DCM_Rows, Uint16(image.rows));
    item->putAndInsertUint16(DCM_Columns, Uint16(image.columns));
    item->putAndInsertUint16(DCM_BitsAllocated, 8);
    item->putAndInsertUint16(DCM_BitsStored, 8);
    item->putAndInsertUint16(DCM_HighBit, 7);
    item->putAndInsertUint16(DCM_PixelRepresentation, 0);

    const std::size_t pixels = std::size_t(image.columns) * std::size_t(image.rows);
    std::vector<Uint8> bytes(colour ? pixels * 3 : pixels);
    // Colour pixels come interleaved and leave plane by plane, to match Planar Configuration 1.
    // Two pixels R1 G1 B1 R2 G2 B2 become R1 R2 G1 G2 B1 B2: with pixels = 2, green of pixel i
    // goes to 2 + i and blue to 4 + i.
    if (colour && image.colour) {
        for (std::size_t i = 0; i < pixels; ++i) {
            bytes[i] = image.pixels[i * 3];
            bytes[pixels + i] = image.pixels[i * 3 + 1];
            bytes[2 * pixels + i] = image.pixels[i * 3 + 2];
        }
    } else if (colour) {
        // A grey picture in a colour box: the same bytes fill the red, green and blue planes,
        // which shows as grey.
        for (int plane = 0; plane < 3; ++plane)
            std::memcpy(bytes.data() + plane * pixels, image.pixels.data(), pixels);
    } else if (image.colour) {
        // A colour picture in a grey box, as happens when the printer accepted only grey-scale
        // printing: three bytes are reduced to one.
        for (std::size_t i = 0; i < pixels; ++i)
            bytes[i] =
                GreyOf(image.pixels[i * 3], image.pixels[i * 3 + 1], image.pixels[i * 3 + 2]);
    } else {
        std::memcpy(bytes.data(), image.pixels.data(), pixels);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->setVR(EVR_OB);
    pixelData->putUint8Array(bytes.data(), Uint32(bytes.size()));
    // From here the item owns the pixel element, and after insertSequenceItem the data set owns
    // the item, so neither is deleted here. The bytes were copied by putUint8Array, so the local
    // vector may go.
    item->insert(pixelData);
    dataset->insertSequenceItem(
        colour ? DCM_BasicColorImageSequence : DCM_BasicGrayscaleImageSequence, item);
    return dataset;
}

// The precondition of ImageBoxDataset, which reads the pixels without further checks. The size
// needed is worked out first, but the sides are tested before it is compared, so a negative side
// is refused whatever product it gave. A 100 x 50 image needs 5000 bytes in grey and 15000 in
// colour; a longer buffer is accepted.
bool ImageFits(const FilmImage& image) {
    const std::size_t need =
        std::size_t(image.columns) * std::size_t(image.rows) * (image.colour ? 3 : 1);
    return image.columns > 0 && image.rows > 0 && image.columns <= 0xFFFF && image.rows <= 0xFFFF &&
           image.pixels.size() >= need;
}

// Whether a print job needs colour: any of its images is a colour picture.
bool WantsColour(const PrintJob& job) {
    // One colour image is enough, since the presentation context is chosen once for the whole
    // association and not per sheet.
    for (const FilmSheet& sheet : job.sheets)
        for (const FilmImage& image : sheet.images)
            if (image.colour)
                return true;
    return false;
}

// All three are uncompressed, which suits the raw pixel bytes that ImageBoxDataset builds.
const std::vector<std::string> kPrintTransferSyntaxes = {UID_LittleEndianExplicitTransferSyntax,
                                                         UID_BigEndianExplicitTransferSyntax,
                                                         UID_LittleEndianImplicitTransferSyntax};

// One association to the printer and the requests of one print job.
class PrintSession {
public:
    // Job, cancel token and log sink are kept as references, so they must outlive the session.
    // Nothing is sent before run().
    PrintSession(const PrintJob& job, const CancelToken& cancel, const PrintLogSink& log)
        : job_(job), cancel_(cancel), log_(log), association_(job.printer, cancel) {}

    // To be called once per object: the result, the film session's UID and the counters are not
    // reset.
    PrintResult run();

private:
    bool open(bool proposeColour);
    void close();
    // Not a plain query: it also marks the result as cancelled, which makes close() abort instead
    // of release.
    bool cancelled();
    // Records the response in the result; false when the job must stop.
    bool judge(const NResponse& response, Step step, DcmItem* request);
    void recordStep(Step step);

    bool createFilmSession();
    bool printSheet(const FilmSheet& sheet, int number);
    // The printer's image boxes of a film box it made, as (SOP class, instance) in panel order.
    std::vector<std::pair<std::string, std::string>> imageBoxesOf(const NResponse& created);
    bool setImageBox(const FilmImage& image, const std::pair<std::string, std::string>& box);
    bool deleteObject(const char* sopClass, const std::string& instance, Step step);

    void note(const QString& line) const {
        if (log_)
            log_(line);
    }

    const PrintJob& job_;
    const CancelToken& cancel_;
    const PrintLogSink& log_;
    Association association_;
    // Filled in as the job goes on. A step that returns false has already written its failure
    // here, so the callers only need to stop.
    PrintResult result_;
    // The accepted presentation context that every request of the job is sent on; 0 until open()
    // has succeeded.
    T_ASC_PresentationContextID context_ = 0;
    bool colour_ = false;
    // Empty until the printer has named the film session. run() uses it to tell whether there is a
    // session to delete.
    std::string sessionUid_;
    // Sheet and image box at work, counted from 1, with 0 for none. They are set before a request
    // goes out, because judge() and recordStep() take the place of a failure from them.
    int sheet_ = 0;
    int imageBox_ = 0;
};

// Asked before the steps that send something, so that a cancelled job starts no further request.
bool PrintSession::cancelled() {
    if (cancel_.requested()) {
        result_.cancelled = true;
        note(QStringLiteral("Printing cancelled"));
        return true;
    }
    return false;
}

void PrintSession::close() {
    if (!association_.isOpen())
        return;
    // A release is a handshake that needs the printer's answer; a cancelled job doesn't wait for
    // it and aborts.
    if (result_.cancelled) {
        association_.abort();
        note(QStringLiteral("Association aborted"));
        return;
    }
    const NetResult released = association_.release();
    // A failed release is only logged. The result stays as it is, since the outcome of the job was
    // settled before.
    if (released.condition.failed())
        note(QStringLiteral("Association release failed: %1").arg(released.condition.description));
    else
        note(QStringLiteral("Association released"));
}

void PrintSession::recordStep(Step step) {
    result_.step = step;
    result_.sheet = sheet_;
    result_.imageBox = imageBox_;
}

bool PrintSession::open(bool proposeColour) {
    const AssociationTarget& printer = job_.printer;
    // The order matters: answer(0) and answer(1) below refer to the positions in this list.
    // Grey-scale is always proposed, so a colour job can still print on a printer without colour.
    std::vector<ProposedContext> contexts = {
        {UID_BasicGrayscalePrintManagementMetaSOPClass, kPrintTransferSyntaxes}};
    if (proposeColour)
        contexts.push_back({UID_BasicColorPrintManagementMetaSOPClass, kPrintTransferSyntaxes});
    note(QStringLiteral("Requesting association %1 -> %2 at %3:%4")
             .arg(printer.callingAet, printer.node.aet, printer.node.ip, printer.node.port));
    const NetResult opened = association_.open(contexts);
    if (opened.failure != NetFailure::None) {
        recordStep(Step::Association);
        // An open that was cancelled while waiting comes back as a failure too; it's marked here
        // so that the operator reads of a cancellation and not of an error.
        result_.cancelled = opened.failure == NetFailure::Cancelled;
        result_.conditionCode = opened.condition.number;
        result_.conditionText = DescribeNetResult(opened);
        note(QStringLiteral("Association failed: %1").arg(result_.conditionText));
        return false;
    }
    const T_ASC_PresentationContextID grey = association_.answer(0).id;
    const T_ASC_PresentationContextID colour = proposeColour ? association_.answer(1).id : 0;
    // An id of 0 means the context was not accepted. The association itself can stand although the
    // printer took none of the contexts, and then no request could be sent on it.
    if (grey == 0 && colour == 0) {
        recordStep(Step::Association);
        result_.conditionCode = int(OFCondition(DIMSE_NOVALIDPRESENTATIONCONTEXTID).code());
        result_.conditionText = QStringLiteral("The printer %1 accepts no Basic Print Management")
                                    .arg(printer.node.aet);
        note(QStringLiteral("Association failed: %1").arg(result_.conditionText));
        // run() returns at once when open() fails and doesn't reach close(), so the association is
        // ended here.
        association_.abort();
        return false;
    }
    // Colour wins when both were accepted. If only grey was accepted, a colour job goes on in
    // grey, and printedInColour in the result tells so.
    colour_ = colour != 0;
    context_ = colour_ ? colour : grey;
    note(QStringLiteral("Association accepted (%1 print)")
             .arg(colour_ ? QStringLiteral("colour") : QStringLiteral("grey-scale")));
    return true;
}

// Every response passes through here and ends in one of four ways. No usable answer (network
// failure or cancellation) stops the job with a condition; success goes on; a warning is added to
// the warnings and goes on; any other status stops the job and is kept with all the printer said
// about it. The request is only read, to name refused values, and may be null.
bool PrintSession::judge(const NResponse& response, Step step, DcmItem* request) {
    const NetResult& answer = response.result;
    if (answer.failure != NetFailure::None) {
        recordStep(step);
        result_.cancelled = answer.failure == NetFailure::Cancelled;
        result_.conditionCode = answer.condition.number;
        result_.conditionText = DescribeNetResult(answer);
        note(QStringLiteral("%1 failed: %2")
                 .arg(StepName(step, sheet_, imageBox_), result_.conditionText));
        return false;
    }
    const auto status = std::uint16_t(answer.dimseStatus);
    note(QStringLiteral("%1: status %2").arg(RequestName(step, colour_), Hex4(status)));
    if (status == STATUS_Success)
        return true;

    // Details the printer may send along with the status. Both are optional, so they stay 0 and
    // empty when absent.
    std::uint16_t errorId = 0;
    std::vector<Tag> offending;
    if (DcmDataset* detail = response.statusDetail.get()) {
        Uint16 id = 0;
        if (detail->findAndGetUint16(DCM_ErrorID, id).good())
            errorId = id;
        DcmElement* element = nullptr;
        if (detail->findAndGetElement(DCM_OffendingElement, element).good() && element) {
            for (unsigned long i = 0; i < element->getVM(); ++i) {
                DcmTagKey key;
                if (static_cast<DcmAttributeTag*>(element)->getTagVal(key, i).good())
                    offending.push_back({key.getGroup(), key.getElement()});
            }
        }
    }
    QString refused;
    // The attributes the printer named itself come first. Only when it named none, and the status
    // is about attributes, are all values of the request listed, so that the operator can look for
    // the culprit among them.
    if (!offending.empty()) {
        refused = OffendingValues(request, offending);
    } else if (request && IsAttributeStatus(status)) {
        QStringList values;
        CollectValues(*request, values);
        refused = values.join(QStringLiteral(", "));
    }

    // The step and the refusal fields of the result stay untouched for a warning, because the job
    // goes on; a later failure must be able to fill them.
    if (IsWarningStatus(status)) {
        QString warning =
            QStringLiteral("%1: status %2").arg(StepName(step, sheet_, imageBox_), Hex4(status));
        if (const QString meaning = PrintStatusMeaning(status); !meaning.isEmpty())
            warning += QStringLiteral(" (%1)").arg(meaning);
        if (!answer.errorComment.isEmpty())
            warning += QStringLiteral(": ") + answer.errorComment;
        if (!refused.isEmpty())
            warning += QStringLiteral("; ") + refused;
        result_.warnings << warning;
        return true;
    }
    recordStep(step);
    // Tells a refusal by the printer from a failure without an answer; errorNumber() and
    // description() choose by it.
    result_.answered = true;
    result_.status = status;
    result_.errorComment = answer.errorComment;
    result_.errorId = errorId;
    result_.offendingElements = offending;
    result_.refused = refused;
    return false;
}

bool PrintSession::createFilmSession() {
    DcmDataset attributes;
    attributes.putAndInsertString(DCM_NumberOfCopies, "1");
    const NResponse response =
        association_.nCreate(context_, UID_BasicFilmSessionSOPClass, &attributes);
    if (!judge(response, Step::FilmSession, &attributes))
        return false;
    // The request carries no instance UID, so the printer has to give one. Without it no film box
    // could refer to the session and nothing could delete it, hence the failure below in spite of
    // a good status.
    sessionUid_ = response.affectedInstance;
    if (sessionUid_.empty()) {
        recordStep(Step::FilmSession);
        result_.conditionText = QStringLiteral("The printer named no film session instance");
        return false;
    }
    return true;
}

// An N-DELETE carries no data set, so judge() gets null and can show offending attributes only by
// name.
bool PrintSession::deleteObject(const char* sopClass, const std::string& instance, Step step) {
    return judge(association_.nDelete(context_, sopClass, instance), step, nullptr);
}

// Reads the Referenced Image Box Sequence of the film box response. A response without data or
// without the sequence gives an empty list, which printSheet turns into an error if the sheet has
// images.
std::vector<std::pair<std::string, std::string>>
PrintSession::imageBoxesOf(const NResponse& created) {
    std::vector<std::pair<std::string, std::string>> boxes;
    DcmSequenceOfItems* sequence = nullptr;
    if (!created.data ||
        created.data->findAndGetSequence(DCM_ReferencedImageBoxSequence, sequence).bad() ||
        !sequence)
        return boxes;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        const char* sopClass = nullptr;
        const char* instance = nullptr;
        sequence->getItem(i)->findAndGetString(DCM_ReferencedSOPClassUID, sopClass);
        sequence->getItem(i)->findAndGetString(DCM_ReferencedSOPInstanceUID, instance);
        // An entry lacking a UID is kept with an empty text. Dropping it would shift the boxes
        // after it, and images would land in the wrong panels.
        boxes.emplace_back(sopClass ? sopClass : "", instance ? instance : "");
    }
    return boxes;
}

bool PrintSession::setImageBox(const FilmImage& image,
                               const std::pair<std::string, std::string>& box) {
    if (!ImageFits(image)) {
        recordStep(Step::ImageBox);
        result_.conditionText = QStringLiteral("Image %1 has no printable pixels").arg(imageBox_);
        return false;
    }
    // The form of the pixels follows the class of the box the printer made, so a grey image in a
    // colour box is sent as three planes, and a colour image in a grey box as one.
    const bool colourBox = box.first == UID_BasicColorImageBoxSOPClass;
    std::unique_ptr<DcmDataset> data = ImageBoxDataset(image, imageBox_, colourBox);
    return judge(association_.nSet(context_, box.first, box.second, data.get()), Step::ImageBox,
                 data.get());
}

// One sheet from start to end: create the film box, fill its image boxes, print it, delete it. It
// needs the film session from createFilmSession. Any step that fails ends the sheet, with the
// reason already in the result.
bool PrintSession::printSheet(const FilmSheet& sheet, int number) {
    sheet_ = number;
    imageBox_ = 0;
    // Checked before anything is sent: a layout of 2 columns and 3 rows has 6 panels, so a sheet
    // with 7 images is refused here, while one with 4 leaves two panels without an image.
    const std::size_t panels = std::size_t(job_.columns) * std::size_t(job_.rows);
    if (sheet.images.size() > panels) {
        recordStep(Step::FilmBox);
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
    // The item belongs to the film box data set once it is inserted. It ties the film box to the
    // session made before.
    auto* session = new DcmItem;
    session->putAndInsertString(DCM_ReferencedSOPClassUID, UID_BasicFilmSessionSOPClass);
    session->putAndInsertString(DCM_ReferencedSOPInstanceUID, sessionUid_.c_str());
    box.insertSequenceItem(DCM_ReferencedFilmSessionSequence, session);

    if (cancelled())
        return false;
    const NResponse created = association_.nCreate(context_, UID_BasicFilmBoxSOPClass, &box);
    if (!judge(created, Step::FilmBox, &box))
        return false;
    const std::string boxUid = created.affectedInstance;
    // The printer names the image boxes it made for the display format, in panel order.
    const auto imageBoxes = imageBoxesOf(created);
    // More boxes than images is normal for a sheet that isn't full. Fewer would make the loop
    // below read past the end of the list.
    if (boxUid.empty() || imageBoxes.size() < sheet.images.size()) {
        recordStep(Step::FilmBox);
        result_.conditionText = QStringLiteral("The printer made %1 image boxes for %2 images")
                                    .arg(imageBoxes.size())
                                    .arg(sheet.images.size());
        return false;
    }

    for (std::size_t i = 0; i < sheet.images.size(); ++i) {
        // Set before the cancel check and the request: it is the Image Box Position that is sent
        // as well as the number shown in a failure. Image 0 goes to position 1.
        imageBox_ = int(i) + 1;
        if (cancelled() || !setImageBox(sheet.images[i], imageBoxes[i]))
            return false;
    }
    // Back to none, so that a failure while printing or deleting isn't recorded against the last
    // image box.
    imageBox_ = 0;

    if (cancelled())
        return false;
    if (!judge(association_.nAction(context_, UID_BasicFilmBoxSOPClass, boxUid, kPrintAction),
               Step::Print, nullptr))
        return false;
    // Counted before the deletion: the printer has accepted the print by now, so the sheet counts
    // even if the film box can't be deleted.
    ++result_.sheetsPrinted;
    // The next film box of the session comes after this one is gone.
    return deleteObject(UID_BasicFilmBoxSOPClass, boxUid, Step::DeleteFilmBox);
}

// The whole job in order: open the association, create one film session, print the sheets one
// after another until one fails, delete the session, close. The result returned is the first
// failure, or the outcome of the deletion if all sheets went through.
PrintResult PrintSession::run() {
    if (cancelled() || !open(WantsColour(job_)))
        return result_;
    result_.printedInColour = colour_;

    bool ok = !cancelled() && createFilmSession();
    for (std::size_t i = 0; ok && i < job_.sheets.size(); ++i)
        ok = printSheet(job_.sheets[i], int(i) + 1);

    // Skipped after a cancellation, as close() aborts then, after a lost association, and when no
    // session was made.
    if (!result_.cancelled && association_.isOpen() && !sessionUid_.empty()) {
        // Also after a refusal: the printer keeps nothing of a job that did not print.
        const PrintResult failure = result_;
        // The deletion runs through judge() and may overwrite the result, hence the copy taken
        // before. If the sheets all printed, a failed deletion does stay in the result.
        deleteObject(UID_BasicFilmSessionSOPClass, sessionUid_, Step::DeleteFilmSession);
        if (!ok)
            result_ = failure; // the first failure is the one the operator must see
    }
    close();
    return result_;
}

} // namespace

// Columns come before rows: 2 columns and 3 rows give STANDARD\2,3. The doubled backslash in the
// source is a single one in the value.
QString ImageDisplayFormat(int columns, int rows) {
    return QStringLiteral("STANDARD\\%1,%2").arg(columns).arg(rows);
}

// Three single codes and the whole range B000H to BFFFH. For example 0xB604 & 0xF000 is 0xB000, a
// warning, while 0xC603 gives 0xC000 and counts as a failure. judge() lets the job go on for every
// status accepted here.
bool IsWarningStatus(std::uint16_t status) {
    return status == 0x0001 || status == 0x0107 || status == 0x0116 || (status & 0xF000) == 0xB000;
}

// The general DIMSE statuses come first, then those of the print service. An unknown code gives an
// empty text; the callers then show the number alone.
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
    // The B6xx codes are warnings and the C6xx codes failures, which is why an image too large for
    // its box appears in both: shrunk or cropped and printed in one case, refused in the other.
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

// The condition code goes first, then the printer's status. -1 stands for a failure that has
// neither, such as a sheet with too many images, which is found before anything is sent.
int PrintResult::errorNumber() const {
    if (conditionCode != 0)
        return conditionCode;
    if (answered)
        return status;
    return -1;
}

// Cancellation is tested first, so a cancelled job never reads as a failed step. After that the
// text grows from the step to what is known: the condition text alone if there is one, otherwise
// the status with its meaning, the refused values and the printer's own comment, each only if
// present.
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

// A new session for each call, so no state passes from one job to the next. The references it
// holds are good for the whole run, since the call returns only when the job is over.
PrintResult PrintFilms(const PrintJob& job, const CancelToken& cancel, const PrintLogSink& log) {
    PrintSession session(job, cancel, log);
    return session.run();
}

} // namespace torvelle
