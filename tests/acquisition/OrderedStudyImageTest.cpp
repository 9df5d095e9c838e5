// Images of a study started from the worklist: the order's identity and the animal's data in
// every kind of created object, each still valid for its class; without an order, none of it.
#include "ImageFixtures.h"
#include "acquisition/CreateDicomImage.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/UidGenerator.h"
#include "support/QtPrint.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace torvelle;
namespace fx = torvelle::fixtures;

namespace {

constexpr Tag kReferringPhysician{0x0008, 0x0090};
constexpr Tag kSpecies{0x0010, 0x2201};
constexpr Tag kSexNeutered{0x0010, 0x2203};
constexpr Tag kBreed{0x0010, 0x2292};
constexpr Tag kBreedCodes{0x0010, 0x2293};
constexpr Tag kBreedRegistration{0x0010, 0x2294};
constexpr Tag kResponsiblePerson{0x0010, 0x2297};
constexpr Tag kResponsibleRole{0x0010, 0x2298};
constexpr Tag kResponsibleOrganization{0x0010, 0x2299};
constexpr Tag kStepId{0x0040, 0x0009};
constexpr Tag kRequestAttributes{0x0040, 0x0275};
constexpr Tag kRequestedProcedureId{0x0040, 0x1001};

// Every attribute the order may add.
constexpr Tag kOrderTags[] = {
    kSpecies,           kSexNeutered,       kBreed,           kBreedCodes,
    kBreedRegistration, kResponsiblePerson, kResponsibleRole, kResponsibleOrganization,
    kRequestAttributes};

// The role of the responsible person is left unset here, so the OWNER that the first test expects
// does not come from this function. The names with umlaut and ring also check that text outside
// ASCII survives writing and reading back.
StudyOrder FullOrder() {
    StudyOrder order;
    order.accessionNumber = QStringLiteral("A-2024-17");
    order.requestedProcedureId = QStringLiteral("RP-9");
    order.scheduledProcedureStepId = QStringLiteral("SPS-3");
    order.referringPhysicianName = QStringLiteral("Nowak^Zofia");
    order.patientSpeciesDescription = QStringLiteral("Canine");
    order.patientBreedDescription = QStringLiteral("Beagle");
    order.responsiblePerson = QStringLiteral("Müller^Åsa");
    return order;
}

// The owner's and the animal's name are kept apart here and come back joined as one DICOM name,
// Müller^Bello.
PatientInfo Patient() {
    PatientInfo patient;
    patient.ownerName = QStringLiteral("Müller");
    patient.patientName = QStringLiteral("Bello");
    patient.patientId = QStringLiteral("V-7");
    patient.birthDate = QStringLiteral("04.03.2015");
    patient.sex = QStringLiteral("M");
    // The list's accession: the requested procedure's code, which the order's number replaces.
    patient.accessionNumber = QStringLiteral("XR123");
    patient.institutionName = QStringLiteral("Tierklinik Nord");
    return patient;
}

// The members are built in this order because the log's path lies inside dir; they go in reverse,
// so the log is gone before its folder is removed. One Creation can make several images, and
// stored then names the latest.
struct Creation {
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    UidGenerator uids;

    QString file(const QString& name) const { return dir.filePath(name); }
    // The image created from source in a study with order, written as the importer writes it,
    // and read back; nothing on failure.
    std::unique_ptr<DicomImage> createAndStore(const QString& source, const StudyOrder& order) {
        ImageCreationContext context;
        context.studyDate = QStringLiteral("20240105");
        context.studyTime = QStringLiteral("101500");
        context.captureFrameRate = 25;
        context.order = order;
        auto image =
            CreateDicomImage(source, 1, 1, uids.newUid(), uids.newUid(), QStringLiteral("20240105"),
                             QStringLiteral("102000"), Patient(), context, uids, log);
        if (!image)
            return nullptr;
        // Named after the instance UID, so images made in turn by one Creation do not overwrite
        // each other. The path is set before writing, because the tests hand it to the validator
        // afterwards.
        stored = file(image->sopInstanceUid() + QStringLiteral(".dcm"));
        DicomError error;
        if (!WriteDicomFile(*image, stored, TransferSyntaxForCreatedImage(*image), error))
            return nullptr;
        // Reading the file back means the tests judge what survived the encoding, not the object
        // in memory.
        return ReadDicomFile(stored, error);
    }
    QString stored;
};

// Keeps the lines of the validator's output that start with Error; warnings and other remarks do
// not fail a test. The list is returned rather than a count, so a failed comparison prints the
// messages themselves.
QStringList ValidatorErrors(const QString& path) {
    QStringList errors;
    for (const QString& line : fx::RunTool(QStringLiteral("dciodvfy"), {path}).split('\n'))
        if (line.startsWith(QLatin1String("Error")))
            errors << line;
    return errors;
}

// The attributes of the one item of the Request Attributes Sequence, as tag → text.
std::map<Tag, QString> RequestAttributes(const DicomImage& image) {
    std::map<Tag, QString> values;
    const auto sequence = image.attribute(kRequestAttributes);
    // A missing sequence and one with no item or several items give the same empty map. An order's
    // data written twice therefore fails the comparison, while the absence of the sequence has to
    // be checked with exists().
    if (!sequence || sequence->value.items.size() != 1)
        return values;
    for (const DicomAttribute& attribute : sequence->value.items.front().attributes)
        values[attribute.tag] = attribute.value.text;
    return values;
}

// One kind of input: name is both the file name, with the extension that goes with the content,
// and the label in a failure message. make writes the file to the given path and returns false if
// it could not.
struct Source {
    const char* name;
    std::function<bool(const QString&)> make;
};

const Source kSources[] = {
    {"grab.jpg", [](const QString& p) { return fx::WriteJpeg(p, 64, 48); }},
    {"detector.tif",
     [](const QString& p) { return fx::WriteTiff(p, 96, 64, fx::TiffKind::Grey16); }},
    {"clip.mpg", [](const QString& p) { return fx::WriteMpeg2(p, 352, 288, 3, 25); }},
};

} // namespace

// A picture, a 16-bit detector frame (a secondary capture) and a movie of an ordered study.
TEST(OrderedStudyImage, EveryKindCarriesTheOrderAndTheAnimalAndStaysValid) {
    Creation c;
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        const QString path = c.file(QString::fromLatin1(source.name));
        ASSERT_TRUE(source.make(path));
        auto image = c.createAndStore(path, FullOrder());
        // A null image carries no reason, so the error log is printed with the failure.
        ASSERT_TRUE(image) << fx::ReadFileBytes(c.log.errorLogPath()).toStdString();
        EXPECT_EQ(ValidatorErrors(c.stored), QStringList());
        EXPECT_EQ(image->text(tags::AccessionNumber), QStringLiteral("A-2024-17"));
        EXPECT_EQ(image->text(kReferringPhysician), QStringLiteral("Nowak^Zofia"));
        // The whole map is compared, so an attribute too many in the item fails as well as a
        // missing one.
        EXPECT_EQ(RequestAttributes(*image),
                  (std::map<Tag, QString>{{kStepId, QStringLiteral("SPS-3")},
                                          {kRequestedProcedureId, QStringLiteral("RP-9")}}));
        EXPECT_EQ(image->text(kSpecies), QStringLiteral("Canine"));
        EXPECT_EQ(image->text(kBreed), QStringLiteral("Beagle"));
        EXPECT_EQ(image->text(kResponsiblePerson), QStringLiteral("Müller^Åsa"));
        EXPECT_EQ(image->text(kResponsibleRole), QStringLiteral("OWNER"));
        EXPECT_EQ(image->patientName(), QStringLiteral("Müller^Bello"));
    }
}

// Orders that send only part of it: what is sent is written, and what an animal's patient
// module then needs is there too, so every image stays valid.
TEST(OrderedStudyImage, APartialOrderWritesWhatItSentAndStaysValid) {
    struct Case {
        const char* what;
        StudyOrder order;
        // A tag mapped to an empty text must be there without a value; a tag not listed must not
        // be there at all. The species case depends on that difference.
        std::map<Tag, QString> present; // of kOrderTags; the others are absent
        std::map<Tag, QString> request;
    };
    StudyOrder procedureOnly;
    procedureOnly.requestedProcedureId = QStringLiteral("RP-1");
    StudyOrder personOnly;
    personOnly.responsiblePerson = QStringLiteral("Papadopoulos^Eleni");
    personOnly.responsiblePersonRole = QStringLiteral("AGENT");
    // A species brings the rest of the animal's attributes along, empty where the order sent
    // nothing. The role is not among them, since no person is named whose role it could be.
    StudyOrder speciesOnly;
    speciesOnly.patientSpeciesDescription = QStringLiteral("Feline");
    // The accession number shows that the order is not dropped as a whole: the breed is left out
    // for want of a species, yet A-1 still replaces XR123.
    StudyOrder breedOnly;
    breedOnly.patientBreedDescription = QStringLiteral("Beagle");
    breedOnly.accessionNumber = QStringLiteral("A-1");
    const Case cases[] = {
        {"a requested procedure alone", procedureOnly, {}, {{kRequestedProcedureId, "RP-1"}}},
        {"a responsible person with a role",
         personOnly,
         {{kResponsiblePerson, "Papadopoulos^Eleni"}, {kResponsibleRole, "AGENT"}},
         {}},
        {"a species alone",
         speciesOnly,
         {{kSpecies, "Feline"},
          {kBreed, ""},
          {kBreedCodes, ""},
          {kBreedRegistration, ""},
          {kResponsiblePerson, ""},
          {kResponsibleOrganization, ""},
          {kSexNeutered, ""}},
         {}},
        // A breed cannot be written without the species it belongs to.
        {"a breed without a species", breedOnly, {}, {}},
    };
    Creation c;
    const QString source = c.file(QStringLiteral("grab.jpg"));
    ASSERT_TRUE(fx::WriteJpeg(source, 64, 48));
    // The same source picture serves each case, so differences between the images come from the
    // order alone.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto image = c.createAndStore(source, k.order);
        ASSERT_TRUE(image);
        EXPECT_EQ(ValidatorErrors(c.stored), QStringList());
        for (Tag tag : kOrderTags) {
            // The sequence has items rather than a text, so it is checked separately below.
            if (tag == kRequestAttributes)
                continue;
            const auto expected = k.present.find(tag);
            EXPECT_EQ(image->exists(tag), expected != k.present.end())
                << std::hex << tag.group << "," << tag.element;
            // text() is compared only for expected tags; for the others exists() has already said
            // what matters.
            if (expected != k.present.end()) {
                EXPECT_EQ(image->text(tag), expected->second);
            }
        }
        EXPECT_EQ(image->exists(kRequestAttributes), !k.request.empty());
        EXPECT_EQ(RequestAttributes(*image), k.request);
        // Without an accession of its own the order leaves the patient's.
        EXPECT_EQ(image->text(tags::AccessionNumber), k.order.accessionNumber.isEmpty()
                                                          ? QStringLiteral("XR123")
                                                          : k.order.accessionNumber);
        EXPECT_EQ(image->text(kReferringPhysician), QString());
    }
}

TEST(OrderedStudyImage, AStudyWithoutAnOrderGetsNoneOfIt) {
    Creation c;
    const QString source = c.file(QStringLiteral("grab.jpg"));
    ASSERT_TRUE(fx::WriteJpeg(source, 64, 48));
    // A default order stands for a study that was not started from the worklist. The patient's own
    // accession number then stays.
    auto image = c.createAndStore(source, StudyOrder{});
    ASSERT_TRUE(image);
    for (Tag tag : kOrderTags)
        EXPECT_FALSE(image->exists(tag)) << std::hex << tag.group << "," << tag.element;
    EXPECT_EQ(image->text(tags::AccessionNumber), QStringLiteral("XR123"));
    EXPECT_EQ(image->text(kReferringPhysician), QString());
}
