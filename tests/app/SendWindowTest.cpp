// Sending the study's images from the main window's commands to real archives on 127.0.0.1
// (storescp, Orthanc) and to our own test peer for the answers no real archive gives on demand:
// what arrives, the marks and the Archived rows, the one box of a send's failures.
#include "NetFixtures.h"
#include "Ports.h"
#include "TestScp.h"
#include "app/Commands.h"
#include "app/ViewerWiring.h"
#include "core/AuditTrail.h"
#include "database/PatientDatabase.h"
#include "database/PatientFieldModel.h"
#include "database/Statements.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/ui/DicomLogView.h"
#include "dicomnet/ui/LoggingForm.h"
#include "study/SendImages.h"
#include "study/StudyService.h"
#include "study/ui/StripWidget.h"
#include "support/MainWindowFixture.h"
#include "support/Peers.h"
#include "support/StoredImages.h"
#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// The tests compare box and status texts word for word, so the language is fixed in the settings
// file.
const QByteArray kEnglish = "[GUI]\nLanguage=1\n";

// Gives an empty array when the file cannot be opened, which differs from any real hash of 32
// bytes.
QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Compares images by their decoded samples, since a sent file differs from the stored one in its
// header. Any failure to read or decode gives an empty array, so a caller must also check for a
// non-empty result: two failures would compare equal.
QByteArray PixelBytes(const QString& path) {
    DicomError error;
    const std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
    const std::optional<PixelData> pixels = image ? image->decodeFrame() : std::nullopt;
    // This QByteArray constructor copies the bytes, which is needed because the decoded frame ends
    // with the function.
    return pixels ? QByteArray(reinterpret_cast<const char*>(pixels->bytes.data()),
                               qsizetype(pixels->bytes.size()))
                  : QByteArray();
}

// gtest messages take a std::string but not a QString; the conversion gives UTF-8.
std::string Q(const QString& text) {
    return text.toStdString();
}

// An element missing from the dataset leaves the string empty, so an expected "" holds for an
// absent element as well as for an empty one.
std::string Text(const TestScp::ReceivedImage& image, const DcmTagKey& key) {
    OFString value;
    image.dataset->findAndGetOFStringArray(key, value);
    return value.c_str();
}

// Most tests follow one path: set the nodes, add images, tick some, send, then compare what the
// peer received with the slots, the Archived rows and the recorded boxes. The shown main window
// and its Workstation are the real ones; only the message boxes are replaced.
class SendWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>(folder, false, kEnglish);
        ASSERT_TRUE(window->prepared);
        // Plain pointers into objects the window owns. They must not be used once TearDown has
        // reset it.
        ws = window->ws.get();
        parts = window->parts.get();
        window->show();
        ws->settings.localAet = QStringLiteral("TORVELLE");
        // Short time-outs in seconds keep a failing peer from stalling the run. Tests that wait
        // for a time-out on purpose lower them further.
        ws->settings.connectTimeout = 5;
        ws->settings.acseTimeout = 5;
        ws->settings.dimseTimeout = 5;
        // Recording the texts in place of showing boxes matters twice: a modal box would block the
        // test, and the lists let a test prove that no second box came.
        parts->sender().setMessageBoxes([this](const QString& text) { information << text; },
                                        [this](const QString& title, const QString& text) {
                                            errorTitles << title;
                                            errors << text;
                                        });
    }
    // The window has to go before the members do. Left to the destructor, the lists declared after
    // it would be destroyed first, while the sender still holds functions that write to them.
    void TearDown() override { window.reset(); }

    void SetNode(int number, const QString& aet, unsigned short port) {
        // Nodes are counted from 1 as the operator sees them, the array from 0: node 2 goes to
        // archives[1]. The port is kept as text.
        ws->settings.archives[size_t(number - 1)] = {aet, QStringLiteral("127.0.0.1"),
                                                     QString::number(port)};
    }
    void SetNode(int number, const TestScp& peer) {
        SetNode(number, QString::fromStdString(peer.aet()), peer.port());
    }
    // A stored image joins the study as every image does: file, slot, row, shown.
    QString AddImage(StoredImageOptions options = {}) {
        // The file name without its ending is the image's UID. completeBaseName is needed because
        // a UID has dots of its own: 2.25.1.dcm gives 2.25.1, where baseName would stop at 2.
        const QString path = WriteStoredImage(ws->paths.dcmImg(), options);
        parts->study().AddStoredImage(path, QFileInfo(path).completeBaseName(),
                                      QStringLiteral("test"));
        return path;
    }
    StudyStrip& strip() { return parts->viewer().strip(); }
    // As the operator ticks it.
    void Check(int slot) { parts->viewer().stripWidget()->sendBox(slot)->setChecked(true); }
    // Reads the send flag of the slot rather than the box on the screen. Slots count from 1.
    bool Checked(int slot) { return strip().slot(slot).send; }
    // As the operator chooses it, and then the send's end: it runs in the background.
    void SendFromMenu() {
        form().action(Command::FileSendImage)->trigger();
        // Also returns at once when the command started no send, since sending() is then false.
        // That lets the tests of refused or empty sends use the same helper.
        EXPECT_TRUE(WaitFor([this] { return !parts->sender().sending(); }, 120000));
    }
    MainForm& form() { return parts->form(); }
    PatientFieldModel& fields() { return ws->patient.fields(); }

    bool Archived(const QString& path) {
        const QString location = QStringLiteral("test");
        EXPECT_TRUE(ws->database.EnsureOpen(location));
        // A missing row or a failed query gives no value, and this helper counts that as not
        // archived. A test that must tell the two apart has to ask ImageArchived itself.
        const std::optional<bool> archived =
            ImageArchived(ws->database, QFileInfo(path).completeBaseName(), location);
        // Closed again after each question, so the program finds the database as it left it.
        ws->database.close();
        return archived.value_or(false);
    }
    QStringList ErrorLogLines(const QString& location) const {
        // With no log file the read gives nothing and the list stays empty, so "no line logged"
        // needs no special case.
        QFile file(QDir(ws->paths.logs()).filePath(QStringLiteral("Error.log")));
        file.open(QIODevice::ReadOnly);
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(location))
                lines << line;
        return lines;
    }

    TestProgramFolder folder;
    std::unique_ptr<MainWindow> window;
    Workstation* ws = nullptr;
    Composition* parts = nullptr;
    // information takes the plain boxes; errorTitles and errors grow together, so the same index
    // in both belongs to one box.
    QStringList information;
    QStringList errorTitles;
    QStringList errors;
};

} // namespace

TEST_F(SendWindow, StorescpReceivesTheCheckedImagesWithTheCurrentPatientAndTheirOwnPixels) {
    TORVELLE_NEEDS_PROGRAMS("storescp");
    Storescp peer;
    ASSERT_TRUE(peer.running());
    SetNode(1, QStringLiteral("STORESCP"), peer.port());
    // One 16-bit grey and one colour image, so that the comparison of pixels below covers two
    // different sample layouts.
    const QStringList stored = {
        AddImage({.kind = StoredImageOptions::Kind::Grey16, .width = 96, .height = 64}),
        AddImage({.kind = StoredImageOptions::Kind::Colour}),
    };
    Check(1);
    Check(2);
    // The patient as the field list holds it now, not as the images were made.
    fields().setValue(PatientField::OwnerName, QStringLiteral("Müller"));
    fields().setValue(PatientField::PatientName, QStringLiteral("Bello"));
    fields().setValue(PatientField::PatientId, QStringLiteral("P-77"));
    fields().setValue(PatientField::AccessionNumber, QStringLiteral("ACC-1"));
    fields().setValue(PatientField::BodyPart, QStringLiteral("Abdomen"));
    // Taken before the send, so the check at the end can show that the new patient data went into
    // the sent copies and not into the stored files.
    const QByteArray hashes[] = {FileHash(stored[0]), FileHash(stored[1])};

    SendFromMenu();

    EXPECT_TRUE(errors.isEmpty()) << Q(errors.join("\n"));
    EXPECT_EQ(information, QStringList{QStringLiteral("2/2 images were sent to the archive.")});
    // storescp is a process of its own, so its files are waited for and not expected the moment
    // the send ends.
    ASSERT_TRUE(WaitFor([&] { return peer.files().size() == 2; }));
    for (int i = 0; i < 2; ++i) {
        // storescp names a received file by the modality, a dot and the SOP instance UID. The UID
        // is the stored file's base name, so the expected path can be built without reading the
        // file.
        const QString received =
            QDir(peer.folder())
                .filePath(QStringLiteral("US.") + QFileInfo(stored[i]).completeBaseName());
        ASSERT_TRUE(QFileInfo::exists(received)) << Q(received);
        DicomError error;
        const std::unique_ptr<DicomImage> image = ReadDicomFile(received, error);
        ASSERT_TRUE(image) << Q(error.description);
        // The owner becomes the family name and the animal's name the given name, joined by the
        // DICOM separator ^.
        EXPECT_EQ(image->patientName(), QStringLiteral("Müller^Bello"));
        EXPECT_EQ(image->patientId(), QStringLiteral("P-77"));
        EXPECT_EQ(image->text(tags::AccessionNumber), QStringLiteral("ACC-1"));
        // The element is a code string, which allows capital letters only, so "Abdomen" must go
        // out as "ABDOMEN".
        EXPECT_EQ(image->text(tags::BodyPartExamined), QStringLiteral("ABDOMEN"));
        // Guards the next line, which would also hold if neither file could be decoded.
        EXPECT_FALSE(PixelBytes(received).isEmpty());
        EXPECT_EQ(PixelBytes(received), PixelBytes(stored[i])) << i;
        // Index i belongs to slot i + 1. A stored image loses its tick, so the next send does not
        // repeat it.
        EXPECT_FALSE(Checked(i + 1));
        EXPECT_EQ(strip().slot(i + 1).archived, 1);
        EXPECT_TRUE(Archived(stored[i]));
        EXPECT_EQ(FileHash(stored[i]), hashes[i]) << "a send changed the stored file";
    }
    EXPECT_EQ(strip().frame.colour, kArchivedFrameColour);
    EXPECT_EQ(form().statusText(), QString());
}

TEST_F(SendWindow, OrthancKeepsTheUmlautsOfTheShownImagesPatientName) {
    TORVELLE_NEEDS_PROGRAMS("Orthanc", "curl");
    Orthanc orthanc;
    ASSERT_TRUE(orthanc.running());
    SetNode(1, QStringLiteral("ORTHANC"), orthanc.dicomPort());
    // Nothing is ticked in this test, so the send takes the image that is shown.
    AddImage();
    fields().setValue(PatientField::OwnerName, QStringLiteral("Jäger"));
    fields().setValue(PatientField::PatientName, QStringLiteral("Bärli Öztürk"));

    SendFromMenu();

    EXPECT_TRUE(errors.isEmpty()) << Q(errors.join("\n"));
    EXPECT_EQ(information, QStringList{ws->messages.message(9)});
    // The first request lists Orthanc's own identifiers and the second fetches the patient behind
    // one. Its answers are JSON in UTF-8, so the umlauts can be compared directly.
    const QJsonArray patients =
        QJsonDocument::fromJson(orthanc.get(QStringLiteral("/patients"))).array();
    ASSERT_EQ(patients.size(), 1);
    const QJsonObject patient =
        QJsonDocument::fromJson(orthanc.get(QStringLiteral("/patients/") + patients[0].toString()))
            .object();
    EXPECT_EQ(patient.value(QStringLiteral("MainDicomTags"))
                  .toObject()
                  .value(QStringLiteral("PatientName"))
                  .toString(),
              QStringLiteral("Jäger^Bärli Öztürk"));
}

// An archive that keeps the first copy of an instance (Orthanc as it comes) would drop a
// changed image sent again under its old UID while answering success; a sent image that
// changes therefore goes on under a new UID, its files, row and slot with it, and is sent again.
TEST_F(SendWindow, AChangedSentImageGoesOnUnderANewUidAndTheArchiveGetsTheNewVersion) {
    TORVELLE_NEEDS_PROGRAMS("Orthanc", "curl");
    Orthanc orthanc(true);
    ASSERT_TRUE(orthanc.running());
    SetNode(1, QStringLiteral("ORTHANC"), orthanc.dicomPort());
    // The two images start alike and take slots 1 and 2. Only the second is ticked and sent, which
    // leaves the first as the counterpart that was never archived.
    const QString neverSent = AddImage({.windowCenter = "100", .windowWidth = "200"});
    const QString sent = AddImage({.windowCenter = "100", .windowWidth = "200"});
    Check(2);
    SendFromMenu();
    ASSERT_TRUE(Archived(sent));
    const QString oldUid = QFileInfo(sent).completeBaseName();

    // The operator changes the window of the sent image and moves on to the other one.
    parts->viewer().viewer().mainViewer().image(1)->display().windowWidth = 55;
    // Choosing slot 1 makes the program leave the image of slot 2, and leaving is the moment at
    // which a changed image is saved. Since this one is already archived, the save gives it a new
    // UID.
    parts->viewer().study().ImgPrev_MouseDown(1, Qt::LeftButton);

    // The slot is the place to learn the new name: the path that AddImage returned is out of date
    // from here on.
    const QString renewed = strip().slot(2).filePath;
    const QString newUid = QFileInfo(renewed).completeBaseName();
    EXPECT_NE(newUid, oldUid);
    EXPECT_TRUE(QFileInfo::exists(renewed));
    EXPECT_TRUE(QFileInfo::exists(ws->paths.thumbnail(newUid)));
    EXPECT_FALSE(QFileInfo::exists(sent)) << "the old file went once the new one was in place";
    EXPECT_FALSE(QFileInfo::exists(ws->paths.thumbnail(oldUid)));
    // The new version starts as not archived, in the row and in the slot, or the next send would
    // have no reason to take it.
    EXPECT_FALSE(Archived(renewed));
    EXPECT_EQ(strip().slot(2).archived, 0);
    DicomError error;
    const std::unique_ptr<DicomImage> stored = ReadDicomFile(renewed, error);
    ASSERT_TRUE(stored) << Q(error.description);
    // The UID inside the file must agree with its name, since the name is used elsewhere as the
    // UID.
    EXPECT_EQ(stored->sopInstanceUid(), newUid);
    EXPECT_EQ(stored->text(tags::WindowWidth), QStringLiteral("55"));

    // A change to an image never sent keeps its UID; so does a sent image saved unchanged.
    parts->viewer().viewer().mainViewer().image(1)->display().windowWidth = 66;
    parts->viewer().study().ImgPrev_MouseDown(2, Qt::LeftButton);
    // Window 66 was stored into the same file, because no archive holds an earlier copy that could
    // clash. Going back the other way leaves slot 2 without a change, so it keeps its renewed
    // name.
    EXPECT_EQ(strip().slot(1).filePath, neverSent);
    parts->viewer().study().ImgPrev_MouseDown(1, Qt::LeftButton);
    EXPECT_EQ(strip().slot(2).filePath, renewed);

    // The next send delivers the new version beside the first.
    Check(2);
    errors.clear();
    SendFromMenu();
    EXPECT_TRUE(errors.isEmpty()) << Q(errors.join("\n"));
    EXPECT_TRUE(Archived(renewed));
    const QJsonArray instances =
        QJsonDocument::fromJson(orthanc.get(QStringLiteral("/instances?expand"))).array();
    QStringList received;
    for (const QJsonValue& instance : instances)
        received << instance.toObject()
                        .value(QStringLiteral("MainDicomTags"))
                        .toObject()
                        .value(QStringLiteral("SOPInstanceUID"))
                        .toString();
    // The order in which the archive lists its instances is not part of the test, so both lists
    // are sorted before they are compared.
    received.sort();
    QStringList expected{oldUid, newUid};
    expected.sort();
    // Both UIDs of the changed image must be there, and the image that was never ticked must not.
    EXPECT_EQ(received, expected);
}

namespace {

// One row of the table: how node 1 behaves, whether the image then counts as archived, and a piece
// of text the failure box must contain. The two defaults suit most rows; a row sets them only for
// a movie or a shorter wait.
struct NodeOneCase {
    const char* name;
    TestScp::Behaviour nodeOne;
    bool archived;
    const char* words; // in the failure box; empty: no box
    StoredImageOptions::Kind kind = StoredImageOptions::Kind::Grey8;
    int dimseSeconds = 5;
};

// Joins the window fixture with gtest's parameter, so SetUp gives each row of the table a new
// folder and a new window.
class NodeOneAnswer : public SendWindow, public testing::WithParamInterface<NodeOneCase> {};

// Makes a peer that takes the image and answers the store request with the given status and
// comment. The AE title has to be NODE1, because the expected box texts name it.
TestScp::Behaviour Answering(unsigned short status, const char* comment) {
    TestScp::Behaviour behaviour;
    behaviour.aet = "NODE1";
    behaviour.storeAnswers = {{status, comment}};
    return behaviour;
}

// Takes a copy, so a row can list just the behaviour it needs, such as abortAtImage, and still get
// the title the box texts expect.
TestScp::Behaviour NodeOne(TestScp::Behaviour behaviour) {
    behaviour.aet = "NODE1";
    return behaviour;
}

} // namespace

// Only node 1's plain success archives an image; whatever else it answers is told in the one box
// in the operator's words, and node 2 is served all the same.
TEST_P(NodeOneAnswer, DecidesAloneWhetherTheImageIsArchivedAndNodeTwoIsStillServed) {
    const NodeOneCase& c = GetParam();
    TestScp nodeOne(c.nodeOne);
    TestScp nodeTwo({.aet = "NODE2"});
    SetNode(1, nodeOne);
    SetNode(2, nodeTwo);
    // Set after the window has loaded and before the send, so it replaces the 5 seconds from
    // SetUp.
    ws->settings.dimseTimeout = c.dimseSeconds;
    const QString stored = AddImage({.kind = c.kind});
    Check(1);

    SendFromMenu();

    // The row, the slot, the tick and the frame colour must tell the same story. After an A700,
    // for example, the row is not archived, the slot holds 0, the tick stays for another try and
    // the frame keeps its not-archived colour.
    EXPECT_EQ(Archived(stored), c.archived);
    EXPECT_EQ(strip().slot(1).archived, c.archived ? 1 : 0);
    EXPECT_EQ(Checked(1), !c.archived);
    EXPECT_EQ(strip().frame.colour, c.archived ? kArchivedFrameColour : kNotArchivedFrameColour);
    // Asked before the two branches part, because node 2 must get the image whatever node 1 did.
    ASSERT_EQ(nodeTwo.images().size(), 1u);
    // An empty text marks the row in which node 1 stores the image.
    if (*c.words == '\0') {
        EXPECT_TRUE(errors.isEmpty()) << Q(errors.join("\n"));
        // One summary that names each node and what it took.
        EXPECT_EQ(information, QStringList{QStringLiteral("1/1 images were sent to the archive.\r\n"
                                                          "NODE1: 1 of 1 images stored\r\n"
                                                          "NODE2: 1 of 1 images stored")});
        return;
    }
    // The failure box is the send's one summary: no count box follows it.
    EXPECT_TRUE(information.isEmpty()) << Q(information.join("\n"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errorTitles, QStringList{QStringLiteral("Transfer Error")});
    const QString& box = errors[0];
    EXPECT_TRUE(box.startsWith(ws->messages.message(8))) << Q(box);
    // The box opens with message 8, then tells of the failing node with the reason, and ends with
    // the node that succeeded.
    EXPECT_TRUE(box.contains(QLatin1String("NODE1: 1 of 1 images not stored"))) << Q(box);
    EXPECT_TRUE(box.contains(QLatin1String(c.words))) << Q(box);
    EXPECT_TRUE(box.endsWith(QLatin1String("NODE2: 1 of 1 images stored"))) << Q(box);
}

// The rows go from plain success through warnings, failures and a refused association to a broken
// connection, silence and unsupported formats. DICOM ranks B000 and B007 as warnings, where a node
// may well have kept the image, yet here they do not count as archived. NeverAnswers waits the
// full time-out, so it lowers it to 1 second. TakesNoMpeg2 needs a movie, since a still image
// would not call for that transfer syntax. The last argument turns each row's name into its test
// name, so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, NodeOneAnswer,
    testing::Values(
        NodeOneCase{"Success", NodeOne({}), true, ""},
        NodeOneCase{"WarningB000", Answering(0xB000, "coerced"), false, "B000"},
        NodeOneCase{"WarningB007", Answering(0xB007, "not matching"), false, "B007"},
        NodeOneCase{"OutOfResources", Answering(0xA700, "disk full"), false, "out of resources"},
        NodeOneCase{"DoesNotMatch", Answering(0xA900, "wrong IOD"), false, "does not match"},
        NodeOneCase{"CannotUnderstand", Answering(0xC000, "parse"), false, "cannot process"},
        NodeOneCase{"RejectsOurCalledAet", NodeOne({.reject = TestScp::Rejection{1, 1, 7}}), false,
                    "does not know the AE title NODE1"},
        NodeOneCase{"AbortsAtTheImage", NodeOne({.abortAtImage = 0}), false, "broke off"},
        NodeOneCase{"NeverAnswers", NodeOne({.neverAnswer = true}), false, "did not answer in time",
                    StoredImageOptions::Kind::Grey8, 1},
        NodeOneCase{"TakesNoUltrasoundImages",
                    NodeOne({.sopClasses = {"1.2.840.10008.5.1.4.1.1.7"}}), false,
                    "does not accept ultrasound images"},
        NodeOneCase{"TakesNoMpeg2", NodeOne({.transferSyntaxes = {"1.2.840.10008.1.2"}}), false,
                    "does not accept ultrasound movies", StoredImageOptions::Kind::Movie}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendWindow, NodeOneTakesAndNodeTwoRefusesTheImageIsArchivedAndTheBoxNamesNodeTwo) {
    TestScp nodeOne({.aet = "NODE1"});
    TestScp nodeTwo({.aet = "NODE2", .storeAnswers = {{0xA700, "disk full"}}});
    SetNode(1, nodeOne);
    SetNode(2, nodeTwo);
    const QString stored = AddImage();
    const QByteArray hash = FileHash(stored);
    // The change lives only in the viewer. It must reach node 1 as 55, while the stored file keeps
    // its hash.
    parts->viewer().viewer().mainViewer().image(1)->display().windowWidth = 55;

    SendFromMenu(); // nothing checked: the shown image

    EXPECT_EQ(FileHash(stored), hash) << "sending the shown image wrote into its stored file";
    ASSERT_EQ(nodeOne.images().size(), 1u);
    EXPECT_EQ(Text(nodeOne.images()[0], DCM_WindowWidth), "55");
    // Node 2's failure does not take the mark away: archiving hangs on node 1 alone, and the box
    // still reports node 2.
    EXPECT_TRUE(Archived(stored));
    EXPECT_EQ(strip().frame.colour, kArchivedFrameColour);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QLatin1String("NODE2: 1 of 1 images not stored")))
        << Q(errors[0]);
    EXPECT_TRUE(errors[0].contains(QLatin1String("NODE1: 1 of 1 images stored"))) << Q(errors[0]);
    // Message 9 is for a send that every node took.
    EXPECT_TRUE(information.isEmpty()) << Q(information.join("\n"));
}

TEST_F(SendWindow, ThreeCheckedImagesOfWhichNodeOneRefusesOneCountTwoOfThree) {
    // The answers are used up in the order of the images: the first is stored, the second refused,
    // the third stored.
    TestScp nodeOne({.aet = "NODE1", .storeAnswers = {{0, ""}, {0xA700, "disk full"}, {0, ""}}});
    SetNode(1, nodeOne);
    const QStringList stored = {AddImage(), AddImage(), AddImage()};
    for (int n = 1; n <= 3; ++n)
        Check(n);

    SendFromMenu();

    EXPECT_TRUE(information.isEmpty()) << Q(information.join("\n"));
    // A refused image must not end the association; the third one still goes over the same
    // connection.
    EXPECT_EQ(nodeOne.associations(), 1);
    const bool expected[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Archived(stored[i]), expected[i]) << i;
        // The tick is the opposite of the archive mark, so the refused image stays chosen for the
        // next send while the other two are let go.
        EXPECT_EQ(Checked(i + 1), !expected[i]) << i;
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QLatin1String("NODE1: 1 of 3 images not stored")))
        << Q(errors[0]);
    EXPECT_TRUE(errors[0].contains(QLatin1String("A700"))) << Q(errors[0]);
}

TEST_F(SendWindow, TwentyCheckedImagesToANodeThatIsDownCostOneTimeoutAndOneBox) {
    // A connection to this port gets no answer, so the attempt ends by the time-out, lowered to 1
    // second below. Tried once per image, it would cost 20 seconds.
    UnansweredPort down;
    TestScp nodeTwo({.aet = "NODE2"});
    SetNode(1, QStringLiteral("DOWN"), down.port());
    SetNode(2, nodeTwo);
    ws->settings.connectTimeout = 1;
    QStringList stored;
    for (int n = 1; n <= 20; ++n) {
        stored << AddImage();
        Check(n);
    }

    SendFromMenu();

    // A node that cannot be reached fails for the whole send at once, so the 20 images share one
    // box and not 20.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QLatin1String("DOWN: 20 of 20 images not stored")))
        << Q(errors[0]);
    EXPECT_TRUE(errors[0].contains(QLatin1String("cannot be reached"))) << Q(errors[0]);
    // Node 2 took them all, and the one box says so: not "0/20 images were sent".
    EXPECT_TRUE(errors[0].contains(QLatin1String("NODE2: 20 of 20 images stored"))) << Q(errors[0]);
    EXPECT_TRUE(information.isEmpty()) << Q(information.join("\n"));
    // Node 2 took all twenty over one association after node 1's one time-out.
    EXPECT_EQ(nodeTwo.associations(), 1);
    EXPECT_EQ(nodeTwo.images().size(), 20u);
    const QStringList logged = ErrorLogLines(QStringLiteral("MainForm StartTransfer"));
    // The log follows the same rule: one line that names the node and the count, not one line per
    // image.
    ASSERT_EQ(logged.size(), 1) << logged.join("\n").toStdString();
    EXPECT_TRUE(logged[0].contains(QLatin1String("DOWN"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(QLatin1String("20 of 20"))) << logged[0].toStdString();
    for (int n = 1; n <= 20; ++n) {
        // Node 2 has all the images, but node 1 decides, so they stay ticked and not archived.
        EXPECT_TRUE(Checked(n)) << n;
        EXPECT_FALSE(Archived(stored[n - 1])) << n;
    }
}

TEST_F(SendWindow, ACheckedImageWhoseFileIsGoneFailsAloneAndTheOthersGo) {
    TestScp nodeOne({.aet = "NODE1"});
    SetNode(1, nodeOne);
    const QStringList stored = {AddImage(), AddImage()};
    Check(1);
    Check(2);
    // Deleted after it was ticked, so the send meets the missing file only when it comes to read
    // it.
    ASSERT_TRUE(QFile::remove(stored[0]));

    SendFromMenu();

    ASSERT_EQ(nodeOne.images().size(), 1u);
    EXPECT_TRUE(information.isEmpty()) << Q(information.join("\n"));
    ASSERT_EQ(errors.size(), 1);
    // The lost image counts against the node like a refused one: 1 of 2 not stored, with the
    // reading error as the reason.
    EXPECT_TRUE(errors[0].contains(QLatin1String("NODE1: 1 of 2 images not stored")))
        << Q(errors[0]);
    EXPECT_TRUE(errors[0].contains(QLatin1String("could not be read"))) << Q(errors[0]);
    EXPECT_TRUE(Checked(1));
    // The image after the lost one was still sent, lost its tick and was archived.
    EXPECT_FALSE(Checked(2));
    EXPECT_TRUE(Archived(stored[1]));
}

// The shown image goes with what the operator did to it on the screen, the others with their own
// window; no stored file changes.
TEST_F(SendWindow, TheShownImageGoesWithItsWindowAndCommentAndNoStoredFileChanges) {
    TestScp nodeOne({.aet = "NODE1"});
    SetNode(1, nodeOne);
    const QString other = AddImage({.windowCenter = "100", .windowWidth = "200"});
    // Added last, so this is the image on the screen; the one before it serves as the untouched
    // partner.
    const QString shown = AddImage({.windowCenter = "100", .windowWidth = "200"});
    const QByteArray hashes[] = {FileHash(other), FileHash(shown)};
    ViewerImagePtr image = parts->viewer().viewer().mainViewer().image(1);
    ASSERT_TRUE(image);
    image->display().windowWidth = 77;
    image->display().windowLevel = 33;
    image->display().rotationState = 1;
    // The spaces around the comment must be gone on arrival, so "  left kidney  " is expected as
    // "left kidney".
    form().imageComment()->setText(QStringLiteral("  left kidney  "));
    Check(1);
    Check(2);

    SendFromMenu();

    const std::vector<TestScp::ReceivedImage> sent = nodeOne.images();
    ASSERT_EQ(sent.size(), 2u);
    // The peer keeps images in the order they arrive, which is the order of the slots: index 0 is
    // slot 1 and index 1 the shown image in slot 2.
    const TestScp::ReceivedImage& sentOther = sent[0];
    const TestScp::ReceivedImage& sentShown = sent[1];
    EXPECT_EQ(Text(sentShown, DCM_WindowWidth), "77");
    EXPECT_EQ(Text(sentShown, DCM_WindowCenter), "33");
    EXPECT_EQ(Text(sentShown, DCM_ImageComments), "left kidney");
    // Width 200 and centre 100 are the values the file was made with. They show that the viewer's
    // 77 and 33 did not spill over to the other image.
    EXPECT_EQ(Text(sentOther, DCM_WindowWidth), "200");
    EXPECT_EQ(Text(sentOther, DCM_WindowCenter), "100");
    EXPECT_EQ(Text(sentOther, DCM_ImageComments), "");
    EXPECT_EQ(FileHash(other), hashes[0]);
    EXPECT_EQ(FileHash(shown), hashes[1]);
}

TEST_F(SendWindow, NodeOneIncompleteShowsMessageFiveAndOpensNoAssociation) {
    TestScp nodeTwo({.aet = "NODE2"});
    SetNode(2, nodeTwo);
    // Only the port is missing. Node 2 is complete and reachable, yet it must not be served,
    // because an incomplete node 1 stops the send before it begins.
    ws->settings.archives[0] = {QStringLiteral("NODE1"), QStringLiteral("127.0.0.1"), {}};
    AddImage();

    SendFromMenu();

    EXPECT_EQ(information, QStringList{ws->messages.message(5)});
    EXPECT_EQ(nodeTwo.associations(), 0);
}

TEST_F(SendWindow, TheMenuCommandDoesNothingWhileTheStripHoldsNoImage) {
    TestScp nodeOne({.aet = "NODE1"});
    SetNode(1, nodeOne);
    // A missing port brings up message 5 when there is an image to send. With an empty strip the
    // command has to end before that check, so no box comes at all.
    ws->settings.archives[0].port.clear(); // not even message 5

    SendFromMenu();

    EXPECT_TRUE(information.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(nodeOne.associations(), 0);
}

TEST_F(SendWindow, TheWindowKeepsPaintingAndTheStatusBarNamesTheNodeWhileASendRuns) {
    // The delay stretches the send so that the timer below can look at the window many times while
    // each image is under way.
    TestScp slow({.aet = "SLOW", .delay = std::chrono::milliseconds(150)});
    SetNode(1, slow);
    for (int n = 1; n <= 3; ++n) {
        AddImage();
        Check(n);
    }
    QStringList statusTexts;
    int ticks = 0;
    bool busyPointer = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        const QString text = form().statusText();
        // Keeps each text once, in the order of its first appearance. The exact comparison below
        // therefore also fails on any unexpected text in between.
        if (!text.isEmpty() && !statusTexts.contains(text))
            statusTexts << text;
        // overrideCursor() is null while no busy pointer is set, so it is checked before its shape
        // is read.
        const QCursor* cursor = QApplication::overrideCursor();
        busyPointer = busyPointer || (cursor && cursor->shape() == Qt::WaitCursor);
    });
    watch.start(5);

    SendFromMenu();
    watch.stop();

    EXPECT_GT(ticks, 10); // the event loop ran all along
    // The send holds nothing: no busy pointer, the operator goes on working.
    EXPECT_FALSE(busyPointer);
    EXPECT_EQ(statusTexts,
              (QStringList{QStringLiteral("Sending image 1 of 3 to SLOW ... please wait!"),
                           QStringLiteral("Sending image 2 of 3 to SLOW ... please wait!"),
                           QStringLiteral("Sending image 3 of 3 to SLOW ... please wait!")}));
    EXPECT_EQ(form().statusText(), QString());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A long send does not hold the window: images join the study meanwhile, a second send is
// refused with a word, and Cancel stops the send; what went before it stays archived.
TEST_F(SendWindow, ASendRunsInTheBackgroundAndCancelStopsItKeepingWhatWasSent) {
    TestScp slow({.aet = "SLOW", .delay = std::chrono::milliseconds(100)});
    SetNode(1, slow);
    QStringList stored;
    for (int n = 1; n <= 20; ++n) {
        stored << AddImage();
        Check(n);
    }

    // Triggered directly, because SendFromMenu would wait for the end and leave nothing to cancel.
    form().action(Command::FileSendImage)->trigger();
    ASSERT_TRUE(parts->sender().sending());
    // Two images must have arrived before Cancel. At most the last one can be without its answer,
    // so at least one is sure to be archived, which the check further down relies on.
    ASSERT_TRUE(WaitFor([&] { return slow.images().size() >= 2; }));
    // Meanwhile the study takes a new image, as a grab would store it.
    const QString grabbed = AddImage();
    // The 20 ticked images and the new one.
    EXPECT_EQ(strip().thumbnailCount(), 21);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A second command during the send must start nothing; the operator gets a text in the status
    // bar instead.
    form().action(Command::FileSendImage)->trigger();
    EXPECT_EQ(form().statusText(),
              QStringLiteral("The images are still being sent; the next send can start after it."));
    QPushButton* cancel = form().sendCancelButton();
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel send"));
    cancel->click();
    ASSERT_TRUE(WaitFor([&] { return !parts->sender().sending(); }));

    const size_t sent = slow.images().size();
    // Fails if the send ran to its end, in which case the cancelling would not have been tested.
    EXPECT_LT(sent, 20u);
    int archived = 0;
    for (int n = 1; n <= 20; ++n) {
        // The row is read for each image and compared with its slot and tick, so a cancelled send
        // may not leave the three in disagreement.
        const bool isArchived = Archived(stored[n - 1]);
        archived += isArchived ? 1 : 0;
        EXPECT_EQ(strip().slot(n).archived, isArchived ? 1 : 0) << n;
        EXPECT_EQ(Checked(n), !isArchived) << n;
    }
    // The image on the wire when Cancel came may have reached the archive without its answer
    // reaching us: it counts as not stored, and the next send delivers it again.
    EXPECT_GE(size_t(archived) + 1, sent);
    // Together with the line above this allows a gap of one: with 3 images received, 2 or 3 may be
    // archived.
    EXPECT_LE(size_t(archived), sent);
    EXPECT_GE(archived, 1);
    // The image that joined during the send was not part of it.
    EXPECT_FALSE(Archived(grabbed));
    // Every archived thumbnail in sight shows the archived corner, the others do not.
    StripWidget* stripWidget = parts->viewer().stripWidget();
    // The images sent first have the lowest slots, so the strip is scrolled to its start to bring
    // them into sight.
    strip().setScrollValue(0);
    int archivedInSight = 0;
    const QImage shot = stripWidget->grab().toImage();
    int looked = 0;
    for (int n = 1; n <= 21; ++n) {
        const QRect r = stripWidget->thumbnailRect(n);
        // A thumbnail that is cut off at the edge may have its corner outside the picture, so only
        // whole ones are looked at.
        if (!stripWidget->viewportRect().contains(r))
            continue;
        ++looked;
        archivedInSight += strip().slot(n).archived;
        // topRight() is the last pixel inside the rectangle; the point looked at is one pixel
        // further left and one down.
        const QColor corner = shot.pixelColor(r.topRight() + QPoint(-1, 1));
        EXPECT_EQ(corner == kArchivedFrameColour, strip().slot(n).archived == 1) << n;
    }
    EXPECT_GT(archivedInSight, 0);
    // Together with the line above this makes sure that thumbnails of both kinds were looked at.
    // With only one kind in sight the loop would prove half of the rule.
    EXPECT_GT(looked, archivedInSight);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(form().statusText(), QString());
    ASSERT_EQ(errors.size(), 1);
    // The box must count what was not archived: with 3 archived it says 17 of 20.
    EXPECT_TRUE(
        errors[0].contains(QStringLiteral("SLOW: %1 of 20 images not stored").arg(20 - archived)))
        << Q(errors[0]);
    EXPECT_TRUE(errors[0].contains(QLatin1String("cancel"), Qt::CaseInsensitive)) << Q(errors[0]);
}

TEST_F(SendWindow, TheDicomLogWindowIsOneAtATimeShowsTheSendAndSavesIntoDicomlogs) {
    TestScp nodeOne({.aet = "NODE1"});
    SetNode(1, nodeOne);
    AddImage();
    QAction* open = form().action(Command::ViewDicomLog);
    ASSERT_TRUE(open->isEnabled());

    open->trigger();
    LoggingForm* log = parts->loggingWindow();
    ASSERT_TRUE(log);
    open->trigger();
    // The second command must bring back the same window and not make another.
    EXPECT_EQ(parts->loggingWindow(), log);
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(log->windowFlags() & Qt::WindowStaysOnTopHint);

    SendFromMenu();
    ASSERT_TRUE(WaitFor(
        [&] { return log->logView()->toPlainText().contains(QLatin1String("Store Request")); }));
    // The picture is taken only when the variable names a folder; a normal run writes none.
    if (const QString out = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR"); !out.isEmpty())
        log->grab().save(out + QStringLiteral("/dicom-log-after-send.png"));
    log->saveButton()->click();
    // Exactly one matching file must exist after one click on save, so its name need not be known.
    const QStringList saved = QDir(ws->paths.dicomLogs()).entryList({"Log_*.log"}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    QFile file(QDir(ws->paths.dicomLogs()).filePath(saved[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("NODE1"));

    log->closeButton()->click();
    // The window may go only after the click has returned, so the test waits until the pointer is
    // cleared. The command after it must then make a new window and not reach for the old one.
    ASSERT_TRUE(WaitFor([&] { return parts->loggingWindow() == nullptr; }));
    open->trigger();
    EXPECT_NE(parts->loggingWindow(), nullptr);
}

// Builds its window by hand, because it passes true where the SendWindow fixture passes false.
// Nothing is ticked, so the button has to take the shown image.
TEST(SendFromCapturePane, TheSendButtonSendsTheShownImage) {
    TestProgramFolder folder;
    MainWindow window(folder, true, kEnglish);
    ASSERT_TRUE(window.prepared);
    window.show();
    Workstation& ws = *window.ws;
    TestScp nodeOne({.aet = "NODE1"});
    ws.settings.localAet = QStringLiteral("TORVELLE");
    ws.settings.archives[0] = {QStringLiteral("NODE1"), QStringLiteral("127.0.0.1"),
                               QString::number(nodeOne.port())};
    const QString path = WriteStoredImage(ws.paths.dcmImg());
    window.parts->study().AddStoredImage(path, QFileInfo(path).completeBaseName(), "test");
    QStringList information;
    // Only the plain box is recorded. The failure box is swallowed without a trace here, so the
    // comparison with message 9 at the end is what shows that the send succeeded.
    window.parts->sender().setMessageBoxes([&](const QString& text) { information << text; },
                                           [](const QString&, const QString&) {});

    window.form().commands().button(Command::SonoSend)->click();
    ASSERT_TRUE(WaitFor([&] { return !window.parts->sender().sending(); }));

    ASSERT_EQ(nodeOne.images().size(), 1u);
    // The UID that arrives must be the base name of the stored file, so the sent copy keeps its
    // identity.
    EXPECT_EQ(nodeOne.images()[0].sopInstanceUid, QFileInfo(path).completeBaseName().toStdString());
    EXPECT_EQ(information, QStringList{ws.messages.message(9)});
}

// The boxes of a send as the operator sees them, in each language. With TORVELLE_SCREENSHOT_DIR
// set their pictures are kept for a person to look at.
TEST(SendBoxes, TheFailureBoxAndTheCountSpeakTheOperatorsLanguage) {
    const QString out = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    // The language number goes into the settings file, the title is what the failure box must
    // show, and the short name marks the pictures.
    const struct {
        int language;
        const char* title;
        const char* name;
    } languages[] = {
        {0, "Übertragungsfehler", "de"}, {1, "Transfer Error", "en"}, {2, "Överföringsfel", "sv"}};
    for (const auto& l : languages) {
        // The language comes from the settings file given to the window, so each language gets a
        // folder and a window of its own.
        TestProgramFolder folder;
        MainWindow window(folder, false,
                          "[GUI]\nLanguage=" + QByteArray::number(l.language) + "\n");
        ASSERT_TRUE(window.prepared);
        window.show();
        Workstation& ws = *window.ws;
        // Refuses the image, and slowly enough for the status text and the Cancel button to be
        // seen during the send.
        TestScp refusing({.aet = "PACS",
                          .storeAnswers = {{0xA700, "disk full"}},
                          .delay = std::chrono::milliseconds(300)});
        ws.settings.localAet = QStringLiteral("TORVELLE");
        ws.settings.archives[0] = {QStringLiteral("PACS"), QStringLiteral("127.0.0.1"),
                                   QString::number(refusing.port())};
        ws.settings.archives[1] = {QStringLiteral("DOWN"), QStringLiteral("127.0.0.1"),
                                   QString::number(FreePort())};
        const QString path = WriteStoredImage(ws.paths.dcmImg());
        window.parts->study().AddStoredImage(path, QFileInfo(path).completeBaseName(), "test");
        window.parts->viewer().stripWidget()->sendBox(1)->setChecked(true);
        // The boxes are modal: each is read, pictured and closed as it comes.
        QStringList titles;
        QStringList texts;
        bool busyOverBox = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // This test leaves the real message boxes in place. The cast gives null when no window
            // is modal or when the modal one is not a message box, and the timer then tries again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            titles << box->windowTitle();
            texts << box->text();
            // The box comes with the arrow, not the busy pointer of the transfer.
            busyOverBox = busyOverBox || QApplication::overrideCursor() != nullptr;
            if (!out.isEmpty())
                box->grab().save(QStringLiteral("%1/send-box-%2-%3.png")
                                     .arg(out, QLatin1String(l.name))
                                     .arg(titles.size()));
            // Comes last, after the texts and the picture have been taken, because it closes the
            // box and lets the send go on.
            box->accept();
        });
        answer.start(20);

        window.form().action(Command::FileSendImage)->trigger();
        // The window while the send runs: the status bar says what goes where, beside Cancel.
        ASSERT_TRUE(WaitFor([&] { return !window.form().statusText().isEmpty(); }));
        EXPECT_TRUE(window.form().sendCancelButton()->isVisible());
        EXPECT_FALSE(window.form().sendCancelButton()->text().isEmpty());
        if (!out.isEmpty())
            window.form().grab().save(
                QStringLiteral("%1/send-running-%2.png").arg(out, QLatin1String(l.name)));
        ASSERT_TRUE(WaitFor([&] { return !window.parts->sender().sending(); }));
        EXPECT_FALSE(window.form().sendCancelButton()->isVisible());

        // One box: no count box after the failure box.
        ASSERT_EQ(titles.size(), 1) << l.name;
        EXPECT_EQ(titles[0], QString::fromUtf8(l.title));
        EXPECT_TRUE(texts[0].startsWith(ws.messages.message(8))) << Q(texts[0]);
        // Only the node, the count and the status code are compared, as these read the same in
        // each language. The translated words around them are left to message 8 and the title.
        EXPECT_TRUE(texts[0].contains(QLatin1String("PACS: 1"))) << Q(texts[0]);
        EXPECT_TRUE(texts[0].contains(QLatin1String("DOWN: 1"))) << Q(texts[0]);
        EXPECT_TRUE(texts[0].contains(QLatin1String("A700"))) << Q(texts[0]);
        EXPECT_FALSE(busyOverBox);
        if (!out.isEmpty())
            window.form().grab().save(
                QStringLiteral("%1/send-window-%2.png").arg(out, QLatin1String(l.name)));
    }
}

TEST_F(SendWindow, TheAuditTrailNamesEveryImageStoredSentAndArchivedWithItsPatientAndNode) {
    TORVELLE_NEEDS_PROGRAMS("storescp");
    Storescp peer;
    ASSERT_TRUE(peer.running());
    SetNode(1, QStringLiteral("STORESCP"), peer.port());
    // Node 2 has no listener, so the trail must hold a failed send beside the successful one.
    const unsigned short down = FreePort();
    SetNode(2, QStringLiteral("DOWN"), down);
    // The images' own patient, 4711, is the one shown and sent.
    const QStringList stored = {AddImage(), AddImage()};
    // The trail names images by UID, which is again the base name of the stored file.
    const QStringList uids = {QFileInfo(stored[0]).completeBaseName(),
                              QFileInfo(stored[1]).completeBaseName()};
    Check(1);
    Check(2);
    SendFromMenu();

    QFile file(ws->audit.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QStringList> lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        lines << line.split('\t');
    // Gives the first line with this action whose last column contains the text. Columns count
    // from 0: 2 is the action, 3 the result, 4 the patient, 5 the images and 6 the detail with the
    // node. value() gives an empty string for a short line, where an index would fail.
    auto find = [&](const QString& action, const QString& detailPart) {
        for (const QStringList& line : lines)
            if (line.value(2) == action && line.value(6).contains(detailPart))
                return line;
        return QStringList();
    };
    for (const QString& uid : uids) {
        bool storedLine = false;
        for (const QStringList& line : lines)
            storedLine = storedLine || (line.value(2) == "ImageStored" && line.value(5) == uid &&
                                        line.value(4) == "4711");
        EXPECT_TRUE(storedLine) << Q(uid);
    }
    const QStringList sent = find("ImagesSent", "STORESCP");
    // An empty list means that no line was found. The size is asserted before the columns are read
    // by index.
    ASSERT_EQ(sent.size(), 7);
    EXPECT_EQ(sent[3], "success");
    EXPECT_EQ(sent[4], "4711");
    // One line stands for the whole send to a node and lists its images separated by spaces, in
    // the order they were sent.
    EXPECT_EQ(sent[5], uids.join(' '));
    const QStringList failed = find("ImagesSent", "DOWN");
    ASSERT_EQ(failed.size(), 7);
    // The count belongs to this node alone: 0 of 2, although node 1 stored both.
    EXPECT_TRUE(failed[3].startsWith("failure: 0 of 2 stored")) << Q(failed[3]);
    const QStringList archived = find("ImagesArchived", "STORESCP");
    ASSERT_EQ(archived.size(), 7);
    EXPECT_EQ(archived[5], uids.join(' '));
    // Reading the trail back must give the same UIDs in the same order, so the trail alone is
    // enough to tell which images were archived.
    EXPECT_EQ(ArchivedInstancesInTrail(ws->paths.logs()), uids);
}
