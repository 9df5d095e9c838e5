// The worklist query against wlmscpfs, Orthanc's worklist plugin and our test peer.
#include "ImageFixtures.h"
#include "NetFixtures.h"
#include "TestScp.h"
#include "core/Settings.h"
#include "dicomnet/net/WorklistQuery.h"
#include "support/Peers.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrus.h>
#include <future>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Names the station and today's date, the two things EntryDump schedules its entries for. A server
// that matches on them lists the entries only while both sides agree, so change the two together.
WorklistQuery Query(const QString& aet, unsigned short port, int dimseSeconds = 10) {
    WorklistQuery query;
    query.target = LocalTarget(aet, port, dimseSeconds);
    query.stationAet = QStringLiteral("TORVELLE");
    query.today = QDate::currentDate();
    return query;
}

// DICOM dates are eight digits without separators: 8 January 2009 is 20090108.
QByteArray Today() {
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

// A complete worklist entry as wlmscpfs wants it, the patient name given as bytes of charset.
QByteArray EntryDump(const QByteArray& charset, const QByteArray& name, const QByteArray& id,
                     const QByteArray& time) {
    // The text form that dump2dcm reads. The sequence and its item are opened without a length, so
    // the two delimiter lines at their end must stay. The accession, step and procedure numbers
    // are built from id, so a test can tell which entry it got. The UID ends in the hash of id:
    // its 27 characters and at most 20 digits stay within the 64 a UID may have. One test cuts the
    // station line out by its exact text, so a change to that line must be made there too.
    return "(0008,0005) CS [" + charset + "]\n" + "(0008,0050) SH [ACC-" + id + "]\n" +
           "(0008,0080) LO [Tierklinik Nord]\n" + "(0008,0090) PN [Vet^Anna]\n" +
           "(0010,0010) PN [" + name + "]\n" + "(0010,0020) LO [" + id + "]\n" +
           "(0010,0030) DA [20150304]\n" + "(0010,0040) CS [F]\n" +
           "(0020,000d) UI [1.2.826.0.1.3680043.9.7433." + QByteArray::number(qHash(id)) + "]\n" +
           "(0032,1060) LO [Abdomen]\n" + "(0040,0100) SQ\n" + "(fffe,e000) -\n" +
           "(0008,0060) CS [US]\n" + "(0040,0001) AE [TORVELLE]\n" + "(0040,0002) DA [" + Today() +
           "]\n" + "(0040,0003) TM [" + time + "]\n" + "(0040,0006) PN [Perf^Doc]\n" +
           "(0040,0007) LO [Abdomen scan]\n" + "(0040,0009) SH [SPS-" + id + "]\n" +
           "(fffe,e00d) -\n" + "(fffe,e0dd) -\n" + "(0040,1001) SH [RP-" + id + "]\n";
}

// One entry in each character set the answers may come in.
struct CharsetEntry {
    // The dump goes to the server in the entry's own bytes. The names beside it are what the query
    // must make of them in Unicode.
    QByteArray dump;
    QString lastName, firstName;
};

// The order and the times matter to the callers. The Orthanc comparison drops the last entry,
// which must remain the ISO 2022 one, and the wlmscpfs test expects ID-LATIN to be the earliest.
std::vector<CharsetEntry> CharsetEntries() {
    return {
        {EntryDump("ISO_IR 100", "M\xFCller^\xC5sa", "ID-LATIN", "080000"),
         QStringLiteral("Müller"), QStringLiteral("Åsa")},
        {EntryDump("ISO_IR 192", "Wąsowski^Żółć", "ID-UTF8", "090000"), QStringLiteral("Wąsowski"),
         QStringLiteral("Żółć")},
        // Greek in ISO 2022: the escape sequence designates ISO-IR 126 into G1.
        {EntryDump("ISO 2022 IR 6\\ISO 2022 IR 126",
                   "\x1b\x2d\x46\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2^\x1b\x2d\x46\xC1\xF1\xE7\xF2",
                   "ID-2022", "100000"),
         QStringLiteral("Διονυσιος"), QStringLiteral("Αρης")},
    };
}

// Writes a worklist folder with one file for each entry. It returns nothing because ASSERT needs a
// void function, and a failure in here ends this helper but not the test that called it.
void WriteEntries(const QString& folder, const std::vector<CharsetEntry>& entries) {
    QDir().mkpath(folder);
    // wlmscpfs locks this file while it reads the folder.
    QFile lock(QDir(folder).filePath(QStringLiteral("lockfile")));
    // Opening it for writing is enough to create it; it stays empty.
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Numbers the files from 1: e1.wl, e2.wl and so on. The servers pick worklist files by the
    // ending wl.
    int n = 0;
    for (const CharsetEntry& entry : entries)
        ASSERT_TRUE(WriteWorklistFile(QDir(folder).filePath(QStringLiteral("e%1.wl").arg(++n)),
                                      entry.dump));
}

// Sorted because two servers may send the same entries in different order, and only their content
// is to be compared.
std::vector<QStringList> Rows(const WorklistResult& result) {
    std::vector<QStringList> rows;
    for (const WorklistEntry& entry : result.entries)
        rows.push_back(entry.columns());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A valid answer with name and ID to choose and everything else fixed. Tests spoil or extend
// single elements of it: putAndInsertString replaces a value that is already there, so a later
// call wins over the one here.
std::shared_ptr<DcmDataset> Answer(const char* name, const char* id) {
    auto answer = std::make_shared<DcmDataset>();
    answer->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    answer->putAndInsertString(DCM_PatientName, name);
    answer->putAndInsertString(DCM_PatientID, id);
    answer->putAndInsertString(DCM_PatientBirthDate, "20150304");
    answer->putAndInsertString(DCM_PatientSex, "M");
    answer->putAndInsertString(DCM_AccessionNumber, "ACC-1");
    answer->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
    // The step time and step ID belong to the first item of the sequence, which is created here.
    DcmItem* step = nullptr;
    answer->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "093000");
    step->putAndInsertString(DCM_ScheduledProcedureStepID, "SPS-1");
    return answer;
}

// Gives the element's text, with several values joined by backslashes. A missing element and an
// empty one both give an empty string, so a caller who must tell them apart passes present. A null
// item counts as missing.
std::string Value(DcmItem* item, const DcmTagKey& key, bool* present = nullptr) {
    DcmElement* element = nullptr;
    const bool found = item && item->findAndGetElement(key, element).good();
    if (present)
        *present = found;
    OFString value;
    // The pointer is set only when the search succeeded, so it must not be used otherwise.
    if (found)
        element->getOFStringArray(value);
    return value.c_str();
}

// Gives the first item of the sequence, or null if the sequence or the item is not there. Null in
// gives null out, so calls can be nested and the result passed straight to Value. The item still
// belongs to its dataset.
DcmItem* Item(DcmItem* item, const DcmTagKey& sequence) {
    DcmItem* child = nullptr;
    if (item)
        item->findAndGetSequenceItem(sequence, child, 0);
    return child;
}

} // namespace

TEST(WorklistRequest, AsksForTodaysStepsOfThisStationWithEveryReturnKey) {
    TestScp peer({});
    WorklistQuery query = Query(QString::fromStdString(peer.aet()), peer.port());
    // A fixed day instead of today's, so the date range in the table can be written out.
    query.today = QDate(2009, 1, 8);
    query.stationAet = QStringLiteral("US-ROOM-1");
    query.stationName = QStringLiteral("ROOM1");
    query.modality = QStringLiteral("US");

    // The peer has no answers, and that still counts as success: it is the request that matters
    // here.
    ASSERT_TRUE(QueryWorklist(query).succeeded());

    ASSERT_EQ(peer.findRequests().size(), 1u);
    // Points into what the peer recorded, so it is good only while the peer lives.
    DcmDataset* request = peer.findRequests()[0].get();
    DcmItem* step = Item(request, DCM_ScheduledProcedureStepSequence);
    ASSERT_TRUE(step);
    // One expected element: where it is, its tag and its value. The item may be null when a
    // sequence is missing, and the loop then reports the key as not present instead of crashing.
    struct Key {
        DcmItem* item;
        DcmTagKey tag;
        const char* value;
    };
    // An empty value asks the server to return the element without filtering on it. Those with a
    // value narrow the query: the modality, the station and the time. A single day is sent as a
    // range with the same date at both ends, and the times span the whole of that day.
    const Key keys[] = {
        // Answers are asked for in UTF-8.
        {request, DCM_SpecificCharacterSet, "ISO_IR 192"},
        {request, DCM_AccessionNumber, ""},
        {request, DCM_ReferringPhysicianName, ""},
        {request, DCM_PatientName, ""},
        {request, DCM_PatientID, ""},
        {request, DCM_PatientBirthDate, ""},
        {request, DCM_PatientSex, ""},
        {request, DCM_PatientSize, ""},
        {request, DCM_PatientWeight, ""},
        {request, DCM_PatientAddress, ""},
        {request, DCM_MedicalAlerts, ""},
        {request, DCM_Allergies, ""},
        // Asked for without a value: a value would be a matching key that strict servers
        // filter every entry out with.
        {request, DCM_PregnancyStatus, ""},
        {request, DCM_StudyInstanceUID, ""},
        {request, DCM_RequestingPhysician, ""},
        {request, DCM_RequestingService, ""},
        {request, DCM_RequestedProcedureDescription, ""},
        {request, DCM_AdmissionID, ""},
        {request, DCM_SpecialNeeds, ""},
        {request, DCM_CurrentPatientLocation, ""},
        {request, DCM_PatientInstitutionResidence, ""},
        {request, DCM_PatientState, ""},
        {request, DCM_RequestedProcedureID, ""},
        {request, DCM_RequestedProcedurePriority, ""},
        {request, DCM_PatientTransportArrangements, ""},
        {request, DCM_ConfidentialityConstraintOnPatientDataDescription, ""},
        // What the list shows and the examination takes over.
        {request, DCM_InstitutionName, ""},
        {request, DCM_BodyPartExamined, ""},
        {request, DCM_PatientSpeciesDescription, ""},
        {request, DCM_PatientBreedDescription, ""},
        {request, DCM_ResponsiblePerson, ""},
        {request, DCM_ResponsiblePersonRole, ""},
        {request, DCM_StudyDate, ""},
        {request, DCM_StudyTime, ""},
        {Item(request, DCM_ReferencedStudySequence), DCM_ReferencedSOPClassUID, ""},
        {Item(request, DCM_ReferencedStudySequence), DCM_ReferencedSOPInstanceUID, ""},
        {Item(request, DCM_RequestedProcedureCodeSequence), DCM_CodeValue, ""},
        {Item(request, DCM_RequestedProcedureCodeSequence), DCM_CodingSchemeDesignator, ""},
        {Item(request, DCM_RequestedProcedureCodeSequence), DCM_CodeMeaning, ""},
        {step, DCM_Modality, "US"},
        {step, DCM_RequestedContrastAgent, ""},
        {step, DCM_ScheduledStationAETitle, "US-ROOM-1"},
        {step, DCM_ScheduledProcedureStepStartDate, "20090108-20090108"},
        {step, DCM_ScheduledProcedureStepStartTime, "000000-235959"},
        {step, DCM_ScheduledPerformingPhysicianName, ""},
        {step, DCM_ScheduledProcedureStepDescription, ""},
        {Item(step, DCM_ScheduledProtocolCodeSequence), DCM_CodeValue, ""},
        {step, DCM_ScheduledProcedureStepID, ""},
        {step, DCM_ScheduledStationName, "ROOM1"},
        {step, DCM_ScheduledProcedureStepLocation, ""},
        {step, DCM_PreMedication, ""},
    };
    // Two checks for each key, because an element left out of the request would also compare equal
    // to an empty value.
    for (const Key& key : keys) {
        bool present = false;
        EXPECT_EQ(Value(key.item, key.tag, &present), key.value) << DcmTag(key.tag).getTagName();
        EXPECT_TRUE(present) << DcmTag(key.tag).getTagName();
    }
    // The count takes in top-level elements only, a sequence as one. The table names 34 plain
    // elements, and the three sequences for the referenced study, the procedure code and the
    // scheduled step make 37. The 12 of the step are 11 plain ones and the protocol code sequence.
    // A new key needs its row in the table and a new number here.
    EXPECT_EQ(request->card(), 37u) << "no key beyond the ones listed";
    EXPECT_EQ(step->card(), 12u);
}

// The station goes as a matching key only when the operator filters on one: a server that
// matches on it (Orthanc) leaves out every order scheduled without a station.
TEST(WorklistRequest, MatchesOnTheStationOnlyWhenTheOperatorFiltersOnOne) {
    // A station of blanks counts as none, like an empty one. With a real name the workstation's
    // own AE title becomes the matching key.
    const struct {
        const char* station;
        const char* stationAet;
    } cases[] = {{"", ""}, {"  ", ""}, {"ROOM1", "TORVELLE"}};
    for (const auto& c : cases) {
        Settings settings;
        settings.worklistLocalAet = QStringLiteral("TORVELLE");
        settings.worklistStation = QString::fromLatin1(c.station);
        const WorklistQuery query = WorklistQueryFrom(settings, QDate(2009, 1, 8));
        EXPECT_EQ(query.stationAet, QLatin1String(c.stationAet)) << c.station;
        // The calling title is sent in each case: it says who asks and filters nothing.
        EXPECT_EQ(query.target.callingAet, QStringLiteral("TORVELLE")) << c.station;
    }
}

// Orthanc as it comes keeps an order scheduled for no station out of a query that names one;
// the workstation's own query, filtering on none, lists it.
TEST(QueryWorklist, OrthancListsAnOrderWithoutAStationToAQueryThatFiltersOnNone) {
    TORVELLE_NEEDS_PROGRAMS("Orthanc", "dump2dcm");
    Orthanc orthanc;
    ASSERT_TRUE(orthanc.running());
    // Scheduled for today like the other entries, so only the missing station can decide whether
    // it is listed.
    QByteArray dump = EntryDump("ISO_IR 192", "Łoś^Żaba", "ID-NOSTATION", "080000");
    // Takes out the whole line, so the element is absent and not merely empty. The text must match
    // EntryDump exactly, otherwise nothing is replaced and the entry keeps its station.
    dump.replace("(0040,0001) AE [TORVELLE]\n", "");
    WriteEntries(orthanc.worklistFolder(), {{dump, QStringLiteral("Łoś"), QStringLiteral("Żaba")}});
    // Goes through the settings as the workstation does. The helper Query would name TORVELLE as
    // the station and so filter the order out.
    Settings settings;
    settings.worklistLocalAet = QStringLiteral("TORVELLE");
    settings.worklist = {QStringLiteral("ORTHANC"), QStringLiteral("127.0.0.1"),
                         QString::number(orthanc.dicomPort())};

    const WorklistResult result = QueryWorklist(WorklistQueryFrom(settings, QDate::currentDate()));

    ASSERT_TRUE(result.succeeded()) << DescribeNetResult(result.result).toStdString();
    // The size is asserted because the first entry is read next.
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].lastName, QStringLiteral("Łoś"));
    EXPECT_EQ(result.entries[0].firstName, QStringLiteral("Żaba"));
}

// Japanese and Korean answers in ISO 2022: each component group of a name in its own set,
// designated by escape sequences that must not reach the images as bytes.
TEST(QueryWorklist, DecodesIso2022NamesPerComponentGroupFromWlmscpfs) {
    TORVELLE_NEEDS_PROGRAMS("wlmscpfs", "dump2dcm");
    // Declared before the server, so the folder is removed only after the server object is gone.
    QTemporaryDir dir;
    // The standard's examples: Yamada Tarou and Hong Gildong.
    const QByteArray japanese = "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^"
                                "\x1b$B$?$m$&\x1b(B";
    // The equals signs part the three groups of a name: alphabetic, ideographic and phonetic. The
    // escape sequence is repeated after the caret because a delimiter sets the character set back
    // to its default.
    const QByteArray korean = "Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7=\x1b$)C"
                              "\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf";
    // The character set begins with a backslash, so its first value is empty and stands for the
    // default repertoire, in which the alphabetic group is written.
    QByteArray japaneseDump = EntryDump("\\ISO 2022 IR 87", japanese, "ID-JP", "080000");
    japaneseDump += "(0040,1010) PN [" + japanese + "]\n";
    std::vector<CharsetEntry> entries = {
        {japaneseDump, QStringLiteral("Yamada"), QStringLiteral("Tarou")},
        {EntryDump("\\ISO 2022 IR 149", korean, "ID-KR", "090000"), QStringLiteral("Hong"),
         QStringLiteral("Gildong")}};
    // wlmscpfs looks for the files in a subfolder named after the AE title it is called by, so
    // this name and the one in the query must be the same.
    WriteEntries(dir.filePath(QStringLiteral("WLSCP")), entries);
    Wlmscpfs wlmscpfs(dir.path());
    ASSERT_TRUE(wlmscpfs.running());

    const WorklistResult result = QueryWorklist(Query(QStringLiteral("WLSCP"), wlmscpfs.port()));

    ASSERT_TRUE(result.succeeded()) << DescribeNetResult(result.result).toStdString();
    ASSERT_EQ(result.entries.size(), 2u);
    // Looked up by patient ID, because the order of the server's answers is not part of the test.
    std::map<QString, QString> names;
    for (const WorklistEntry& entry : result.entries)
        names[entry.patientId] = entry.patientName;
    EXPECT_EQ(names[QStringLiteral("ID-JP")],
              QStringLiteral("Yamada^Tarou=山田^太郎=やまだ^たろう"));
    EXPECT_EQ(names[QStringLiteral("ID-KR")], QStringLiteral("Hong^Gildong=洪^吉洞=홍^길동"));
    for (const WorklistEntry& entry : result.entries)
        EXPECT_FALSE(entry.responsiblePerson.contains(QChar(0x1b)))
            << entry.responsiblePerson.toStdString();
}

TEST(QueryWorklist, ReadsEveryAnswerInItsOwnCharacterSetFromWlmscpfs) {
    TORVELLE_NEEDS_PROGRAMS("wlmscpfs", "dump2dcm");
    QTemporaryDir dir;
    // Kept in a variable because the same entries serve as the files to write and as the names to
    // expect.
    const std::vector<CharsetEntry> entries = CharsetEntries();
    WriteEntries(dir.filePath(QStringLiteral("WLSCP")), entries);
    Wlmscpfs wlmscpfs(dir.path()); // answers carry the character set of their file
    ASSERT_TRUE(wlmscpfs.running());

    const WorklistResult result = QueryWorklist(Query(QStringLiteral("WLSCP"), wlmscpfs.port()));

    ASSERT_TRUE(result.succeeded()) << DescribeNetResult(result.result).toStdString();
    ASSERT_EQ(result.entries.size(), 3u);
    // Matched by the decoded last name, so a name read in the wrong character set already shows up
    // as not found.
    for (const CharsetEntry& expected : entries) {
        const auto found =
            std::find_if(result.entries.begin(), result.entries.end(),
                         [&](const WorklistEntry& e) { return e.lastName == expected.lastName; });
        // A stop and not just a failure, since found is dereferenced below.
        ASSERT_NE(found, result.entries.end()) << expected.lastName.toStdString();
        EXPECT_EQ(found->firstName, expected.firstName);
        EXPECT_EQ(found->patientName, expected.lastName + QLatin1Char('^') + expected.firstName);
    }
    // Picks one known entry whatever order the answers came in. The times are compared as text,
    // which works because they have a fixed width with leading zeros: 08:00:00 comes before
    // 09:00:00 and 10:00:00.
    const WorklistEntry& first = *std::min_element(
        result.entries.begin(), result.entries.end(),
        [](const WorklistEntry& a, const WorklistEntry& b) { return a.time < b.time; });
    EXPECT_EQ(first.time, QStringLiteral("08:00:00"));
    // The date 20150304 of the entry, shown with day and month first.
    EXPECT_EQ(first.birthDate, QStringLiteral("04.03.2015"));
    EXPECT_EQ(first.patientId, QStringLiteral("ID-LATIN"));
    EXPECT_EQ(first.sex, QStringLiteral("F"));
    // These entries carry no procedure code, so the list falls back to the accession number.
    EXPECT_EQ(first.accession, QStringLiteral("ACC-ID-LATIN"));
    EXPECT_EQ(first.referringPhysician, QStringLiteral("Vet^Anna"));
    EXPECT_EQ(first.institution, QStringLiteral("Tierklinik Nord"));
    EXPECT_EQ(first.requestedProcedureId, QStringLiteral("RP-ID-LATIN"));
    EXPECT_EQ(first.scheduledProcedureStepId, QStringLiteral("SPS-ID-LATIN"));
    // The digits after this prefix are a hash of the ID, so only the prefix is compared.
    EXPECT_TRUE(first.studyInstanceUid.startsWith(QLatin1String("1.2.826.0.1.3680043.9.7433.")));
}

TEST(QueryWorklist, GivesTheSameRowsFromOrthancAsFromWlmscpfs) {
    TORVELLE_NEEDS_PROGRAMS("wlmscpfs", "dump2dcm", "Orthanc");
    QTemporaryDir dir;
    // Orthanc 1.10 cannot read the ISO 2022 entry (it shows its escape sequences as text);
    // that one is checked against wlmscpfs alone above.
    std::vector<CharsetEntry> entries = CharsetEntries();
    // Relies on the ISO 2022 entry being the last one in CharsetEntries.
    entries.pop_back();
    WriteEntries(dir.filePath(QStringLiteral("WLSCP")), entries);
    Wlmscpfs wlmscpfs(dir.path());
    Orthanc orthanc;
    ASSERT_TRUE(wlmscpfs.running() && orthanc.running());
    // Orthanc gets the same two entries, in the folder its object names, before the first query.
    WriteEntries(orthanc.worklistFolder(), entries);

    const WorklistResult fromWlmscpfs =
        QueryWorklist(Query(QStringLiteral("WLSCP"), wlmscpfs.port()));
    const WorklistResult fromOrthanc =
        QueryWorklist(Query(QStringLiteral("ORTHANC"), orthanc.dicomPort()));

    ASSERT_TRUE(fromOrthanc.succeeded()) << DescribeNetResult(fromOrthanc.result).toStdString();
    ASSERT_EQ(fromOrthanc.entries.size(), entries.size());
    // Orthanc's two entries are checked above, so equal rows also prove that wlmscpfs listed both.
    EXPECT_EQ(Rows(fromOrthanc), Rows(fromWlmscpfs));
}

TEST(QueryWorklist, ADamagedAnswerFillsWhatItCanAndTheOthersAreListed) {
    // Both sequences are there but hold no item, so reading the first item finds nothing.
    auto missingItems = Answer("Leer^Bello", "ID-EMPTY");
    missingItems->findAndDeleteElement(DCM_ScheduledProcedureStepSequence);
    missingItems->insertEmptyElement(DCM_ScheduledProcedureStepSequence);
    missingItems->insertEmptyElement(DCM_RequestedProcedureCodeSequence);
    // A birth date sent as a binary number instead of text.
    auto wrongVr = Answer("Falsch^Rex", "ID-VR");
    // The valid date must go first, because insert does not replace an element that is already in
    // the dataset.
    wrongVr->findAndDeleteElement(DCM_PatientBirthDate);
    auto* binaryDate = new DcmUnsignedShort(DcmTag(DCM_PatientBirthDate, EVR_US));
    binaryDate->putUint16(2015);
    // From here on the dataset owns the element and deletes it.
    wrongVr->insert(binaryDate);
    auto longName = Answer("", "ID-LONG");
    // Far beyond the 64 characters that a component group of a name may have.
    longName->putAndInsertString(DCM_PatientName, std::string(10240, 'A').c_str());
    TestScp peer(
        {.findAnswers = {Answer("Gut^Bello", "ID-GOOD"), missingItems, wrongVr, longName}});

    const WorklistResult result =
        QueryWorklist(Query(QString::fromStdString(peer.aet()), peer.port()));

    ASSERT_TRUE(result.succeeded());
    ASSERT_EQ(result.entries.size(), 4u);
    // The entries are checked by index, in the order the peer was given its answers. The first is
    // a sound one beside the damaged ones.
    EXPECT_EQ(result.entries[0].time, QStringLiteral("09:30:00"));
    EXPECT_EQ(result.entries[1].lastName, QStringLiteral("Leer"));
    // Only what was in the missing item is empty. The accession number below lies outside the step
    // and is still read.
    EXPECT_EQ(result.entries[1].time, QString());
    EXPECT_EQ(result.entries[1].scheduledProcedureStepId, QString());
    EXPECT_EQ(result.entries[1].accession, QStringLiteral("ACC-1"));
    EXPECT_EQ(result.entries[2].lastName, QStringLiteral("Falsch"));
    EXPECT_EQ(result.entries[2].birthDate, QString());
    EXPECT_EQ(result.entries[2].patientId, QStringLiteral("ID-VR"));
    // An overlong name is left out as a whole, not cut to a length that fits. The ID and the birth
    // date of the same answer stay.
    EXPECT_EQ(result.entries[3].lastName, QString());
    EXPECT_EQ(result.entries[3].patientName, QString());
    EXPECT_EQ(result.entries[3].patientId, QStringLiteral("ID-LONG"));
    EXPECT_EQ(result.entries[3].birthDate, QStringLiteral("04.03.2015"));
}

TEST(QueryWorklist, FillsTheColumnsAsTheListShowsThem) {
    // Last, first and middle name become columns of their own. The fourth component appears in
    // none of them.
    auto full = Answer("O'Brien^Rex^Jr^Fourth", "ID-1");
    full->putAndInsertString(DCM_ReferringPhysicianName, "O'Neil^Vet");
    full->putAndInsertString(DCM_BodyPartExamined, "THORAX");
    full->putAndInsertString(DCM_InstitutionName, "Klinik");
    full->putAndInsertString(DCM_PatientSpeciesDescription, "Canine");
    full->putAndInsertString(DCM_PatientBreedDescription, "Beagle");
    full->putAndInsertString(DCM_ResponsiblePerson, "Brien^Mary");
    full->putAndInsertString(DCM_RequestedProcedureID, "RP-9");
    DcmItem* code = nullptr;
    full->findOrCreateSequenceItem(DCM_RequestedProcedureCodeSequence, code, 0);
    // The blanks around the code must not reach the list, which shows XR123.
    code->putAndInsertString(DCM_CodeValue, " XR123 ");
    auto emptyCode = Answer("Plain^Cat", "ID-2");
    // The pointer is used again and now leads into the second answer. Its code item exists but has
    // no value, which is not the same as having no item.
    emptyCode->findOrCreateSequenceItem(DCM_RequestedProcedureCodeSequence, code, 0);
    code->insertEmptyElement(DCM_CodeValue);
    TestScp peer({.findAnswers = {full, emptyCode}});

    const WorklistResult result =
        QueryWorklist(Query(QString::fromStdString(peer.aet()), peer.port()));

    ASSERT_EQ(result.entries.size(), 2u);
    const WorklistEntry& first = result.entries[0];
    // The list shows the code XR123 where the accession number ACC-1 would otherwise stand, and an
    // acute accent in place of the apostrophe.
    EXPECT_EQ(first.columns(),
              (QStringList{"09:30:00", "O´Brien", "Rex", "Jr", "04.03.2015", "ID-1", "M", "XR123",
                           "THORAX", "O´Neil^Vet", "Klinik"}));
    // Beside the columns the entry keeps the values as they were sent: the accession number
    // without the code, the physician with the plain apostrophe.
    EXPECT_EQ(first.accessionNumber, QStringLiteral("ACC-1"));
    EXPECT_EQ(first.referringPhysicianName, QStringLiteral("O'Neil^Vet"));
    EXPECT_EQ(first.patientSpeciesDescription, QStringLiteral("Canine"));
    EXPECT_EQ(first.patientBreedDescription, QStringLiteral("Beagle"));
    EXPECT_EQ(first.responsiblePerson, QStringLiteral("Brien^Mary"));
    EXPECT_EQ(first.requestedProcedureId, QStringLiteral("RP-9"));
    EXPECT_EQ(first.studyInstanceUid, QStringLiteral("1.2.3.4"));
    // An order item without a code keeps the accession number.
    EXPECT_EQ(result.entries[1].accession, QStringLiteral("ACC-1"));

    // The patient data takes the values in the form the list shows, so it has the code as its
    // accession number and the owner's name with the accent.
    const PatientInfo applied = PatientFromWorklistEntry(first);
    EXPECT_EQ(applied.patientId, QStringLiteral("ID-1"));
    EXPECT_EQ(applied.ownerName, QStringLiteral("O´Brien"));
    EXPECT_EQ(applied.patientName, QStringLiteral("Rex"));
    EXPECT_EQ(applied.birthDate, QStringLiteral("04.03.2015"));
    EXPECT_EQ(applied.sex, QStringLiteral("M"));
    EXPECT_EQ(applied.accessionNumber, QStringLiteral("XR123"));
    EXPECT_EQ(applied.bodyPart, QStringLiteral("THORAX"));
    // An order without a body part gives none, not an invented one.
    EXPECT_EQ(PatientFromWorklistEntry(result.entries[1]).bodyPart, QString());
}

// What an applied answer hands on to the images goes into them as it came, so a value its VR
// does not allow is left out rather than making every image of the study invalid.
TEST(QueryWorklist, TheOrderKeepsWhatItsImagesCanCarryAndLeavesOutWhatTheyCannot) {
    // One value for one element, the field of the entry it should end up in, and whether it may be
    // kept. The field is a pointer to member, so a single loop can check them all.
    struct Case {
        const char* what;
        DcmTagKey tag;
        std::string value;
        QString WorklistEntry::*field;
        bool kept;
    };
    // Most limits are tried just past their edge. A UID may have 64 characters and "1." with 63
    // ones has 65. An accession of 16 is kept and one of 17 is not. Species and physician group
    // are tried with 65 against a limit of 64. The accession of 17 is entry 9, counted from 0, and
    // the last check uses that index, so add new cases after it.
    const Case cases[] = {
        {"a UID", DCM_StudyInstanceUID, "1.2.826.0.1.3680043.9.7433.0.17",
         &WorklistEntry::studyInstanceUid, true},
        {"a UID with a letter", DCM_StudyInstanceUID, "1.2.3a.4", &WorklistEntry::studyInstanceUid,
         false},
        {"a UID with a leading zero", DCM_StudyInstanceUID, "1.2.03.4",
         &WorklistEntry::studyInstanceUid, false},
        {"a UID of 65 characters", DCM_StudyInstanceUID, "1." + std::string(63, '1'),
         &WorklistEntry::studyInstanceUid, false},
        {"a study date", DCM_StudyDate, "20240105", &WorklistEntry::studyDate, true},
        {"no such day", DCM_StudyDate, "20240231", &WorklistEntry::studyDate, false},
        {"a study time with fractions", DCM_StudyTime, "101500.25", &WorklistEntry::studyTime,
         true},
        {"hour 25", DCM_StudyTime, "250000", &WorklistEntry::studyTime, false},
        {"an accession of 16", DCM_AccessionNumber, std::string(16, 'A'),
         &WorklistEntry::accessionNumber, true},
        {"an accession of 17", DCM_AccessionNumber, std::string(17, 'A'),
         &WorklistEntry::accessionNumber, false},
        {"a requested procedure ID of 17", DCM_RequestedProcedureID, std::string(17, '1'),
         &WorklistEntry::requestedProcedureId, false},
        {"a species of 65", DCM_PatientSpeciesDescription, std::string(65, 's'),
         &WorklistEntry::patientSpeciesDescription, false},
        {"a breed", DCM_PatientBreedDescription, "Beagle", &WorklistEntry::patientBreedDescription,
         true},
        {"a physician group of 65", DCM_ReferringPhysicianName, std::string(65, 'p'),
         &WorklistEntry::referringPhysicianName, false},
        {"a role", DCM_ResponsiblePersonRole, "OWNER", &WorklistEntry::responsiblePersonRole, true},
        {"a role in lower case", DCM_ResponsiblePersonRole, "owner",
         &WorklistEntry::responsiblePersonRole, false},
    };
    std::vector<std::shared_ptr<DcmDataset>> answers;
    for (const Case& c : cases) {
        // The description of the case serves as the patient ID, and the line below replaces the
        // one element under test.
        auto answer = Answer("Order^Rex", c.what);
        answer->putAndInsertString(c.tag, c.value.c_str());
        answers.push_back(answer);
    }
    TestScp peer({.findAnswers = answers});

    const WorklistResult result =
        QueryWorklist(Query(QString::fromStdString(peer.aet()), peer.port()));

    // No answer may be dropped for its bad value. The loop also needs entry n to belong to case n.
    ASSERT_EQ(result.entries.size(), std::size(cases));
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        const WorklistEntry& entry = result.entries[n];
        // A value that is not allowed gives an empty field, never a shortened one.
        EXPECT_EQ(entry.*c.field, c.kept ? QString::fromStdString(c.value) : QString()) << c.what;
        // The rest of the answer is listed as it came.
        EXPECT_EQ(entry.lastName, QStringLiteral("Order")) << c.what;
    }
    // The list shows the accession it was given, whatever the images can carry.
    EXPECT_EQ(result.entries[9].accession, QString(17, QLatin1Char('A')));
}

TEST(QueryWorklist, AnAppliedAnswerHandsItsOrderOnAsItCame) {
    auto answer = Answer("Order^Rex", "ID-1");
    answer->putAndInsertString(DCM_ReferringPhysicianName, "O'Neil^Vet");
    answer->putAndInsertString(DCM_RequestedProcedureID, "RP-9");
    answer->putAndInsertString(DCM_PatientSpeciesDescription, "Canine");
    answer->putAndInsertString(DCM_PatientBreedDescription, "Beagle");
    answer->putAndInsertString(DCM_ResponsiblePerson, "Brien^Mary");
    answer->putAndInsertString(DCM_ResponsiblePersonRole, "OWNER");
    // The answer gets a code as well as its accession number, so that a mix-up of the two would
    // show.
    DcmItem* code = nullptr;
    answer->findOrCreateSequenceItem(DCM_RequestedProcedureCodeSequence, code, 0);
    code->putAndInsertString(DCM_CodeValue, "XR123");
    TestScp peer({.findAnswers = {answer}});

    const WorklistResult result =
        QueryWorklist(Query(QString::fromStdString(peer.aet()), peer.port()));

    ASSERT_EQ(result.entries.size(), 1u);
    const StudyOrder order = StudyOrderFromWorklistEntry(result.entries[0]);
    // The accession the order system gave, not the code the list shows in its place.
    EXPECT_EQ(order.accessionNumber, QStringLiteral("ACC-1"));
    EXPECT_EQ(order.requestedProcedureId, QStringLiteral("RP-9"));
    // Comes from the item of the scheduled step, unlike the requested procedure ID above, which
    // lies in the answer itself.
    EXPECT_EQ(order.scheduledProcedureStepId, QStringLiteral("SPS-1"));
    EXPECT_EQ(order.referringPhysicianName, QStringLiteral("O'Neil^Vet"));
    EXPECT_EQ(order.patientSpeciesDescription, QStringLiteral("Canine"));
    EXPECT_EQ(order.patientBreedDescription, QStringLiteral("Beagle"));
    EXPECT_EQ(order.responsiblePerson, QStringLiteral("Brien^Mary"));
    EXPECT_EQ(order.responsiblePersonRole, QStringLiteral("OWNER"));
}

TEST(QueryWorklist, FailsWithTheReasonWhenThePeerIsDownRefusesOrStaysSilent) {
    // Three peers that each fail in their own way: one refuses the association, one accepts
    // requests but stays silent, and one sends an answer and then ends with an error status.
    TestScp refusing({.reject = TestScp::Rejection{1, 1, 7}});
    TestScp silent({.neverAnswer = true});
    TestScp failing({.findAnswers = {Answer("A^B", "1")}, .findFinalStatus = 0xA700});
    struct Case {
        WorklistQuery query;
        NetFailure failure;
    };
    // The silent peer is given 1 second instead of the default 10, which keeps the test short. The
    // last case reports no network failure, since the exchange itself worked; only the final
    // status makes it fail.
    const Case cases[] = {
        {Query(QStringLiteral("NOBODY"), FreePort()), NetFailure::ConnectFailed},
        {Query(QStringLiteral("TESTSCP"), refusing.port()), NetFailure::Rejected},
        {Query(QStringLiteral("TESTSCP"), silent.port(), 1), NetFailure::Timeout},
        {Query(QStringLiteral("TESTSCP"), failing.port()), NetFailure::None},
    };
    for (const Case& c : cases) {
        const WorklistResult result = QueryWorklist(c.query);
        EXPECT_FALSE(result.succeeded()) << c.query.target.node.port.toStdString();
        EXPECT_EQ(result.result.failure, c.failure)
            << DescribeNetResult(result.result).toStdString();
    }
    // Case 3 is the failing peer. It is asked once more to see that its status is passed on
    // unchanged.
    EXPECT_EQ(QueryWorklist(cases[3].query).result.dimseStatus, 0xA700);
}

TEST(QueryWorklist, CancelEndsASlowQueryAtOnce) {
    std::vector<std::shared_ptr<DcmDataset>> answers;
    for (int i = 0; i < 20; ++i)
        answers.push_back(Answer("Slow^Dog", "ID"));
    // 20 answers with half a second each take about 10 seconds if nobody cancels.
    TestScp peer({.delay = std::chrono::milliseconds(500), .findAnswers = answers});
    JobHandle cancel = JobHandle::Standalone();
    // Atomic because the callback may write it from the query's thread while this one reads it.
    std::atomic<int> received{0};
    // The async policy makes sure of a thread of its own; a deferred call would not start before
    // get. The lambda refers to the locals above, which is sound because the future is declared
    // after them and its destructor waits for the query.
    auto querying = std::async(std::launch::async, [&] {
        return QueryWorklist(Query(QString::fromStdString(peer.aet()), peer.port()), cancel.token(),
                             [&](int count) { received = count; });
    });
    // Waits up to 500 x 10 ms = 5 seconds for the first answer, so that the cancel comes in the
    // middle of the answers and not before the connection stands.
    for (int i = 0; i < 500 && received == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(received, 0);

    cancel.cancel();

    // About 19 answers, more than 9 seconds, are still to come at this point, so being ready
    // within 5 shows that the query was cut short.
    ASSERT_EQ(querying.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const WorklistResult result = querying.get();
    EXPECT_EQ(result.result.failure, NetFailure::Cancelled);
    // Answers that had already arrived may be in the result, but not all 20.
    EXPECT_LT(result.entries.size(), answers.size());
}

TEST(QueryWorklist, AChosenNameReachesAWrittenImageIntactForTwoToolkits) {
    TORVELLE_NEEDS_PROGRAMS("dcmdump", "dcdump");
    // Follows one name through its three forms: as received, as shown in Unicode and as stored in
    // the image.
    struct Case {
        const char* charset;
        std::string name; // bytes as the answer carries them
        QString shown;
        QByteArray written; // bytes of the written file: Latin-1 where it fits, else UTF-8
    };
    const Case cases[] = {
        {"ISO_IR 100", "M\xFCller^\xC5sa", QStringLiteral("Müller^Åsa"), "M\xFCller^\xC5sa"},
        {"ISO_IR 192", "Wąsowski^Żółć", QStringLiteral("Wąsowski^Żółć"), "Wąsowski^Żółć"},
        {"ISO 2022 IR 6\\ISO 2022 IR 126", "\x1b\x2d\x46\xC4\xE9\xEF\xED^\x1b\x2d\x46\xC1\xF1",
         QStringLiteral("Διον^Αρ"), "Διον^Αρ"},
    };
    std::vector<std::shared_ptr<DcmDataset>> answers;
    for (const Case& c : cases) {
        auto answer = Answer("", "ID");
        // The character set is replaced together with the name, since the bytes mean nothing
        // without it.
        answer->putAndInsertString(DCM_SpecificCharacterSet, c.charset);
        answer->putAndInsertString(DCM_PatientName, c.name.c_str());
        answers.push_back(answer);
    }
    TestScp peer({.findAnswers = answers});
    const WorklistResult result =
        QueryWorklist(Query(QString::fromStdString(peer.aet()), peer.port()));
    ASSERT_EQ(result.entries.size(), std::size(cases));
    QTemporaryDir dir;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The name is checked before it goes into the image, so a failure tells whether reading or
        // writing went wrong.
        EXPECT_EQ(result.entries[i].patientName, c.shown);
        // The image gets the name the query returned, not the expected one.
        auto image =
            MakeImage(dir.path(), {32, 24, ImageRecipe::Grey8, result.entries[i].patientName});
        const QString path =
            WriteImage(*image, dir.filePath(QStringLiteral("chosen%1.dcm").arg(i)));
        ASSERT_FALSE(path.isEmpty());
        // dcmdump converts to UTF-8 here, so its output is compared with the name as shown,
        // whichever character set the file uses.
        const QString dcmtk = fixtures::RunTool(
            QStringLiteral("dcmdump"),
            {QStringLiteral("+U8"), QStringLiteral("+P"), QStringLiteral("PatientName"), path});
        EXPECT_TRUE(dcmtk.contains(QLatin1Char('[') + c.shown + QLatin1Char(']')))
            << dcmtk.toStdString();
        // The second toolkit is used for the bytes of the file: its output is searched as raw
        // bytes, without a conversion to text.
        QProcess dicom3tools;
        dicom3tools.start(QStringLiteral("dcdump"), {path});
        ASSERT_TRUE(dicom3tools.waitForFinished(30000));
        // Both output streams are searched, so it does not matter which of them the dump is
        // written to.
        const QByteArray dump =
            dicom3tools.readAllStandardOutput() + dicom3tools.readAllStandardError();
        // Only the opening bracket is included. A value of odd length is padded with a blank in
        // the file, such as the Greek name with its 13 bytes in UTF-8, so the closing one need not
        // follow at once.
        EXPECT_TRUE(dump.contains("<" + c.written)) << dump.toStdString();
    }
}
