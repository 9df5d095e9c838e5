// The worklist request, the C-FIND exchange and the reading of each answer into a row.
#include "dicomnet/net/WorklistQuery.h"

#include "DicomImageData.h"
#include "dicomnet/net/Association.h"

#include <QRegularExpression>
#include <algorithm>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>

namespace torvelle {

WorklistQuery WorklistQueryFrom(const Settings& settings, const QDate& today) {
    // The station is a matching key only when the operator filters on one: a server that
    // matches on it leaves out every order scheduled without a station.
    const bool station = !settings.worklistStation.trimmed().isEmpty();
    return {WorklistTarget(settings), station ? settings.worklistLocalAet : QString(),
            settings.worklistStation, settings.worklistModality, today};
}

QStringList WorklistEntry::columns() const {
    return {time, lastName,  firstName, middleName,         birthDate,  patientId,
            sex,  accession, bodyPart,  referringPhysician, institution};
}

PatientInfo PatientFromWorklistEntry(const WorklistEntry& entry) {
    PatientInfo patient;
    patient.patientId = entry.patientId;
    patient.ownerName = entry.lastName;
    patient.patientName = entry.firstName;
    patient.birthDate = entry.birthDate;
    patient.sex = entry.sex;
    patient.accessionNumber = entry.accession;
    // An order without a body part gives none: the images then carry none rather than an
    // invented one.
    patient.bodyPart = entry.bodyPart;
    return patient;
}

StudyOrder StudyOrderFromWorklistEntry(const WorklistEntry& entry) {
    return {entry.accessionNumber,           entry.requestedProcedureId,
            entry.scheduledProcedureStepId,  entry.referringPhysicianName,
            entry.patientSpeciesDescription, entry.patientBreedDescription,
            entry.responsiblePerson,         entry.responsiblePersonRole};
}

namespace {

void PutEmpty(DcmItem& item, const DcmTagKey& key) {
    item.insertEmptyElement(key);
}

DcmItem* PutItem(DcmItem& parent, const DcmTagKey& sequence) {
    DcmItem* item = nullptr;
    parent.findOrCreateSequenceItem(sequence, item, 0);
    return item;
}

// The request of the worklist query. Empty values are zero-length, that is universal matching.
// Beyond the keys the clinic's order systems were first set up with, it asks for the body
// part and institution the answer list shows, and for the order's and the animal's data the
// examination takes over.
void BuildRequest(const WorklistQuery& query, DcmDataset& request) {
    // Answers in UTF-8: a server that answers in its own default set (often Latin-1) drops
    // every letter outside it.
    request.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    for (const DcmTagKey& key :
         {DCM_AccessionNumber, DCM_InstitutionName, DCM_ReferringPhysicianName, DCM_PatientName,
          DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex, DCM_PatientSize, DCM_PatientWeight,
          DCM_PatientAddress, DCM_MedicalAlerts, DCM_Allergies, DCM_PatientSpeciesDescription,
          DCM_PatientBreedDescription, DCM_ResponsiblePerson, DCM_ResponsiblePersonRole,
          DCM_BodyPartExamined, DCM_StudyInstanceUID, DCM_StudyDate, DCM_StudyTime,
          DCM_RequestingPhysician, DCM_RequestingService, DCM_RequestedProcedureDescription,
          DCM_AdmissionID, DCM_SpecialNeeds, DCM_CurrentPatientLocation,
          DCM_PatientInstitutionResidence, DCM_PatientState, DCM_RequestedProcedureID,
          DCM_RequestedProcedurePriority, DCM_PatientTransportArrangements,
          DCM_ConfidentialityConstraintOnPatientDataDescription,
          // Asked for, not matched: a value here ("0" was once sent)
          // makes a strict server leave out every entry without one.
          DCM_PregnancyStatus})
        PutEmpty(request, key);
    if (DcmItem* study = PutItem(request, DCM_ReferencedStudySequence)) {
        PutEmpty(*study, DCM_ReferencedSOPClassUID);
        PutEmpty(*study, DCM_ReferencedSOPInstanceUID);
    }
    if (DcmItem* code = PutItem(request, DCM_RequestedProcedureCodeSequence)) {
        PutEmpty(*code, DCM_CodeValue);
        PutEmpty(*code, DCM_CodingSchemeDesignator);
        PutEmpty(*code, DCM_CodeMeaning);
    }
    DcmItem* step = PutItem(request, DCM_ScheduledProcedureStepSequence);
    if (!step)
        return;
    const std::string day = query.today.toString(QStringLiteral("yyyyMMdd")).toStdString();
    step->putAndInsertString(DCM_Modality, query.modality.toStdString().c_str());
    PutEmpty(*step, DCM_RequestedContrastAgent);
    step->putAndInsertString(DCM_ScheduledStationAETitle, query.stationAet.toStdString().c_str());
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, (day + "-" + day).c_str());
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "000000-235959");
    PutEmpty(*step, DCM_ScheduledPerformingPhysicianName);
    PutEmpty(*step, DCM_ScheduledProcedureStepDescription);
    if (DcmItem* protocol = PutItem(*step, DCM_ScheduledProtocolCodeSequence))
        PutEmpty(*protocol, DCM_CodeValue);
    PutEmpty(*step, DCM_ScheduledProcedureStepID);
    step->putAndInsertString(DCM_ScheduledStationName, query.stationName.toStdString().c_str());
    PutEmpty(*step, DCM_ScheduledProcedureStepLocation);
    PutEmpty(*step, DCM_PreMedication);
}

bool IsTextVr(DcmEVR vr) {
    switch (vr) {
    case EVR_AE:
    case EVR_AS:
    case EVR_CS:
    case EVR_DA:
    case EVR_DS:
    case EVR_DT:
    case EVR_IS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_ST:
    case EVR_TM:
    case EVR_UC:
    case EVR_UI:
    case EVR_UR:
    case EVR_UT:
        return true;
    default:
        return false;
    }
}

// No text the list shows comes near this; longer is damage, not data.
constexpr int kMaxTextLength = 1024;

// The value of an attribute of item as text; empty when it is absent or damaged (a binary VR
// where text belongs, an absurd length).
QString Text(DcmItem* item, const DcmTagKey& key) {
    DcmElement* element = nullptr;
    if (!item || item->findAndGetElement(key, element, OFFalse).bad() || !element)
        return {};
    if (!IsTextVr(element->getVR())) {
        DCMNET_WARN("Answer attribute " << DcmTag(key).getTagName() << " has the VR "
                                        << DcmVR(element->getVR()).getVRName()
                                        << " where text belongs; left empty");
        return {};
    }
    OFString value;
    if (element->getOFStringArray(value).bad())
        return {};
    const QString text = QString::fromUtf8(value.c_str(), qsizetype(value.length())).trimmed();
    if (text.size() > kMaxTextLength) {
        DCMNET_WARN("Answer attribute " << DcmTag(key).getTagName() << " is " << value.length()
                                        << " bytes long; left empty");
        return {};
    }
    return text;
}

DcmItem* FirstItem(DcmItem& parent, const DcmTagKey& sequence) {
    DcmSequenceOfItems* items = nullptr;
    if (parent.findAndGetSequence(sequence, items, OFFalse).bad() || !items || items->card() == 0)
        return nullptr;
    return items->getItem(0);
}

QString Digits(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    return digits;
}

// "HHMMSS.FFFFFF", "HHMM", "HH" or the old "HH:MM:SS" as "hh:mm:ss".
QString FormatTime(const QString& value) {
    const QString digits = Digits(value.section(QLatin1Char('.'), 0, 0));
    if (digits.size() < 2 || digits.size() > 6 || digits.size() % 2 != 0)
        return value;
    const QString padded = digits.leftJustified(6, QLatin1Char('0'));
    return padded.mid(0, 2) + QLatin1Char(':') + padded.mid(2, 2) + QLatin1Char(':') +
           padded.mid(4, 2);
}

// "YYYYMMDD" (or the old "YYYY.MM.DD") as "dd.mm.yyyy"; anything else as it came.
QString FormatDate(const QString& value) {
    const QString digits = Digits(value);
    if (digits.size() != 8)
        return value;
    return digits.mid(6, 2) + QLatin1Char('.') + digits.mid(4, 2) + QLatin1Char('.') +
           digits.left(4);
}

// The checks of the VRs the order's values are written in. Lengths count characters, as DICOM
// counts them.
bool IsShortString(const QString& text) {
    return text.size() <= 16;
}

bool IsLongString(const QString& text) {
    return text.size() <= 64;
}

// Each of a person name's component groups has at most 64 characters.
bool FitsPersonName(const QString& text) {
    const QStringList groups = text.split(QLatin1Char('='));
    return std::all_of(groups.begin(), groups.end(),
                       [](const QString& group) { return group.size() <= 64; });
}

bool IsCodeString(const QString& text) {
    static const QRegularExpression code(QStringLiteral("^[A-Z0-9 _]{0,16}$"));
    return code.match(text).hasMatch();
}

// Components of digits, none empty, none with a leading zero, at most 64 characters in all.
bool IsUid(const QString& text) {
    static const QRegularExpression uid(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*$"));
    return text.size() <= 64 && uid.match(text).hasMatch();
}

bool IsDate(const QString& text) {
    return text.size() == 8 && QDate::fromString(text, QStringLiteral("yyyyMMdd")).isValid();
}

bool IsTime(const QString& text) {
    static const QRegularExpression time(
        QStringLiteral("^([01][0-9]|2[0-3])([0-5][0-9]([0-5][0-9](\\.[0-9]{1,6})?)?)?$"));
    return time.match(text).hasMatch();
}

// A value the order hands on to the images, or empty when its VR does not allow it.
QString Conforming(DcmItem* item, const DcmTagKey& key, bool (*fits)(const QString&)) {
    QString text = Text(item, key);
    if (text.isEmpty() || fits(text))
        return text;
    DCMNET_WARN("Answer attribute " << DcmTag(key).getTagName() << " does not fit its VR: "
                                    << text.toStdString() << "; left empty");
    return {};
}

QString Shown(QString text) {
    return text.replace(QLatin1Char('\''), QChar(0x00B4));
}

WorklistEntry WorklistEntryFromAnswer(DcmDataset& answer) {
    ConvertDatasetToUtf8(answer);
    WorklistEntry entry;
    entry.patientName = Text(&answer, DCM_PatientName);
    // A name may carry ideographic and phonetic groups after "="; the first one that has
    // anything in it is the one to show.
    QString group;
    for (const QString& candidate : entry.patientName.split(QLatin1Char('='))) {
        if (!candidate.trimmed().isEmpty()) {
            group = candidate;
            break;
        }
    }
    const QStringList parts = group.split(QLatin1Char('^'));
    entry.lastName = Shown(parts.value(0).trimmed());
    entry.firstName = Shown(parts.value(1).trimmed());
    entry.middleName = Shown(parts.value(2).trimmed());
    entry.accessionNumber = Conforming(&answer, DCM_AccessionNumber, IsShortString);
    entry.accession = Text(&answer, DCM_AccessionNumber);
    entry.bodyPart = Text(&answer, DCM_BodyPartExamined);
    entry.referringPhysician = Shown(Text(&answer, DCM_ReferringPhysicianName));
    entry.referringPhysicianName = Conforming(&answer, DCM_ReferringPhysicianName, FitsPersonName);
    entry.institution = Text(&answer, DCM_InstitutionName);
    DcmItem* step = FirstItem(answer, DCM_ScheduledProcedureStepSequence);
    if (const QString time = Text(step, DCM_ScheduledProcedureStepStartTime); !time.isEmpty())
        entry.time = FormatTime(time);
    entry.scheduledProcedureStepId = Conforming(step, DCM_ScheduledProcedureStepID, IsShortString);
    // The order systems put the examination code here; an item without a code value (servers
    // return the requested item with empty values) keeps the accession number.
    if (const QString code =
            Text(FirstItem(answer, DCM_RequestedProcedureCodeSequence), DCM_CodeValue);
        !code.isEmpty())
        entry.accession = code;
    if (const QString birth = Text(&answer, DCM_PatientBirthDate); !birth.isEmpty())
        entry.birthDate = FormatDate(birth);
    entry.patientId = Text(&answer, DCM_PatientID);
    entry.sex = Text(&answer, DCM_PatientSex);
    entry.studyInstanceUid = Conforming(&answer, DCM_StudyInstanceUID, IsUid);
    entry.studyDate = Conforming(&answer, DCM_StudyDate, IsDate);
    entry.studyTime = Conforming(&answer, DCM_StudyTime, IsTime);
    entry.requestedProcedureId = Conforming(&answer, DCM_RequestedProcedureID, IsShortString);
    entry.requestedProcedureDescription = Text(&answer, DCM_RequestedProcedureDescription);
    entry.patientSpeciesDescription =
        Conforming(&answer, DCM_PatientSpeciesDescription, IsLongString);
    entry.patientBreedDescription = Conforming(&answer, DCM_PatientBreedDescription, IsLongString);
    entry.responsiblePerson = Conforming(&answer, DCM_ResponsiblePerson, FitsPersonName);
    entry.responsiblePersonRole = Conforming(&answer, DCM_ResponsiblePersonRole, IsCodeString);
    return entry;
}

struct FindState {
    std::vector<WorklistEntry>* entries;
    const WorklistProgress* progress;
};

void OnAnswer(void* data, T_DIMSE_C_FindRQ*, int, T_DIMSE_C_FindRSP*, DcmDataset* identifiers) {
    auto* state = static_cast<FindState*>(data);
    if (!identifiers)
        return;
    state->entries->push_back(WorklistEntryFromAnswer(*identifiers));
    if (*state->progress)
        (*state->progress)(int(state->entries->size()));
}

} // namespace

WorklistResult QueryWorklist(const WorklistQuery& query, const CancelToken& cancel,
                             const WorklistProgress& progress) {
    WorklistResult outcome;
    Association association(query.target, cancel);
    outcome.result = association.open(
        {{UID_FINDModalityWorklistInformationModel,
          {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
           UID_LittleEndianImplicitTransferSyntax}}});
    if (outcome.result.failure != NetFailure::None)
        return outcome;
    const ContextAnswer context = association.answer(0);
    if (context.id == 0) {
        association.release();
        outcome.result.failure = NetFailure::NotAccepted;
        return outcome;
    }
    DcmDataset request;
    BuildRequest(query, request);
    T_DIMSE_C_FindRQ find{};
    find.MessageID = association.nextMessageId();
    OFStandard::strlcpy(find.AffectedSOPClassUID, UID_FINDModalityWorklistInformationModel,
                        sizeof find.AffectedSOPClassUID);
    find.DataSetType = DIMSE_DATASET_PRESENT;
    find.Priority = DIMSE_PRIORITY_MEDIUM;
    DCMNET_INFO("Sending Find Request (MsgID " << find.MessageID << ")");
    DCMNET_DEBUG("Request Identifiers:" << OFendl << DcmObject::PrintHelper(request));
    FindState state{&outcome.entries, &progress};
    T_DIMSE_C_FindRSP response{};
    DcmDataset* statusDetail = nullptr;
    int responseCount = 0;
    const OFCondition condition = DIMSE_findUser(
        association.get(), context.id, &find, &request, responseCount, OnAnswer, &state,
        DIMSE_NONBLOCKING, association.dimseTimeout(), &response, &statusDetail);
    outcome.result = association.finish(condition, response.DimseStatus, statusDetail);
    delete statusDetail;
    if (outcome.result.answered())
        DCMNET_INFO("Received Final Find Response (" << DU_cfindStatusString(response.DimseStatus)
                                                     << ", " << outcome.entries.size()
                                                     << " answers)");
    if (association.isOpen())
        association.release();
    return outcome;
}

} // namespace torvelle
