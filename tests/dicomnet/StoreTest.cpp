// Sending images: what real archives receive, and that every outcome is true to the peer.
#include "ImageFixtures.h"
#include "NetFixtures.h"
#include "TestScp.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/net/NetTexts.h"
#include "dicomnet/net/StoreScu.h"
#include "support/Peers.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <future>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Keeps the order of the images, so report.outcomes[i] can be checked against images[i] in the
// tests below.
std::vector<StoreItem> MemoryItems(const std::vector<std::shared_ptr<DicomImage>>& images) {
    std::vector<StoreItem> items;
    for (const auto& image : images)
        items.push_back(StoreItem::Memory(image));
    return items;
}

// Makes every image from the same recipe, so the tests that use it vary only the peer's behaviour
// and the number of images.
std::vector<std::shared_ptr<DicomImage>> Images(const QString& dir, int count,
                                                ImageRecipe recipe = {}) {
    std::vector<std::shared_ptr<DicomImage>> images;
    for (int i = 0; i < count; ++i)
        images.push_back(MakeImage(dir, recipe));
    return images;
}

// Copies the decoded pixels into an array of its own, because the decoded frame lives only inside
// this function. A failed decode yields an empty array, so comparing it with an image that does
// decode fails the test instead of crashing it.
QByteArray PixelBytes(const DicomImage& image) {
    const std::optional<PixelData> pixels = image.decodeFrame();
    return pixels ? QByteArray(reinterpret_cast<const char*>(pixels->bytes.data()),
                               qsizetype(pixels->bytes.size()))
                  : QByteArray();
}

// Returns the raw bytes as they came over the wire, with no character set conversion, which is
// what the character set test needs. The lookup's status is not checked: an absent tag reads as an
// empty string, and several values come back joined by backslashes.
std::string Text(const std::shared_ptr<DcmDataset>& dataset, const DcmTagKey& key) {
    OFString value;
    dataset->findAndGetOFStringArray(key, value);
    return value.c_str();
}

} // namespace

TEST(StoreImages, StorescpReceivesOurPixelsAndPatientDataFromFilesAndMemory) {
    TORVELLE_NEEDS_PROGRAMS("storescp");
    Storescp peer;
    ASSERT_TRUE(peer.running());
    QTemporaryDir dir;
    // Covers three pixel layouts and three names at once. The first two names fit Latin-1, while
    // the Ł and Ż of the third do not, so one association carries texts in different character
    // sets.
    const std::vector<std::shared_ptr<DicomImage>> images = {
        MakeImage(dir.path(), {64, 48, ImageRecipe::Rgb, QStringLiteral("Müller^Bello")}),
        MakeImage(dir.path(), {64, 48, ImageRecipe::Grey16, QStringLiteral("Åström^Fläckis")}),
        MakeImage(dir.path(), {32, 24, ImageRecipe::Grey8, QStringLiteral("Łukasz^Żółw")})};
    // The second image goes out from disk and its neighbours from memory, so both kinds of item
    // are mixed in one send. The in-memory original stays as the reference for the comparison.
    const QString stored = WriteImage(*images[1], dir.filePath(QStringLiteral("stored.dcm")));
    ASSERT_FALSE(stored.isEmpty());
    // Snapshot taken before the send, since the last check compares the file on disk with it byte
    // for byte.
    const QByteArray storedBytes = fixtures::ReadFileBytes(stored);
    const std::vector<StoreItem> items = {StoreItem::Memory(images[0]), StoreItem::File(stored),
                                          StoreItem::Memory(images[2])};

    const StoreReport report =
        StoreImages(LocalTarget(QStringLiteral("STORESCP"), peer.port()), items);

    ASSERT_EQ(report.storedCount(), 3) << DescribeNetResult(report.association).toStdString();
    const QStringList files = peer.files();
    ASSERT_EQ(files.size(), 3);
    // Files are matched to originals by SOP instance UID, because the order in which the directory
    // lists them need not be the order of sending.
    for (const auto& original : images) {
        std::unique_ptr<DicomImage> received;
        for (const QString& file : files) {
            // The read error is dropped here: a file that cannot be read simply matches nothing,
            // and the assertion after the loop then names the original that is missing.
            DicomError error;
            auto candidate = ReadDicomFile(file, error);
            if (candidate && candidate->sopInstanceUid() == original->sopInstanceUid())
                received = std::move(candidate);
        }
        ASSERT_TRUE(received) << original->sopInstanceUid().toStdString();
        EXPECT_EQ(received->patientName(), original->patientName());
        EXPECT_EQ(received->patientId(), original->patientId());
        EXPECT_EQ(received->studyInstanceUid(), original->studyInstanceUid());
        EXPECT_EQ(PixelBytes(*received), PixelBytes(*original));
        // The first of the syntaxes offered: the one the images are stored in.
        EXPECT_EQ(received->transferSyntax(), QLatin1String(uids::ExplicitVrLittleEndian));
    }
    EXPECT_EQ(fixtures::ReadFileBytes(stored), storedBytes)
        << "a send must never change the stored file";
}

TEST(StoreImages, OrthancShowsThePatientNameIntactThroughItsRestApi) {
    TORVELLE_NEEDS_PROGRAMS("Orthanc", "curl");
    Orthanc orthanc;
    ASSERT_TRUE(orthanc.running());
    QTemporaryDir dir;
    // One name that fits Latin-1 and one that needs UTF-8 on the wire.
    const QStringList names = {QStringLiteral("Müller^Bello"), QStringLiteral("Wąsowski^Żaba")};
    std::vector<std::shared_ptr<DicomImage>> images;
    // Orthanc groups instances into patients by patient ID, so each name gets its own ID, such as
    // "ID-Mül" and "ID-Wąs". With a shared ID the two would merge into one patient and only one
    // name would be shown.
    for (const QString& name : names)
        images.push_back(MakeImage(
            dir.path(), {64, 48, ImageRecipe::Rgb, name, QStringLiteral("ID-") + name.left(3)}));

    const StoreReport report = StoreImages(
        LocalTarget(QStringLiteral("ORTHANC"), orthanc.dicomPort()), MemoryItems(images));

    ASSERT_EQ(report.storedCount(), 2)
        << DescribeNetResult(report.outcomes[0].result).toStdString();
    QStringList shown;
    // The patient list holds only Orthanc's own identifiers, so a second request per patient is
    // needed to reach the name. The replies are parsed as JSON, which is Unicode, so the
    // comparison shows how Orthanc understood the bytes it was sent.
    const QJsonArray patients =
        QJsonDocument::fromJson(orthanc.get(QStringLiteral("/patients"))).array();
    for (const QJsonValue& id : patients) {
        const QJsonObject patient =
            QJsonDocument::fromJson(orthanc.get(QStringLiteral("/patients/") + id.toString()))
                .object();
        shown << patient.value(QStringLiteral("MainDicomTags"))
                     .toObject()
                     .value(QStringLiteral("PatientName"))
                     .toString();
    }
    // Both lists are sorted because Orthanc does not promise to list patients in the order they
    // arrived.
    shown.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(shown, expected);
}

// One status the peer answers with, and what the report must make of it. A warning has stored
// false and warning true, and a failure has both false, so only 0x0000 counts as stored.
struct StatusCase {
    const char* name;
    unsigned short status;
    const char* comment;
    bool stored;
    bool warning;
    // Only a fragment is compared, so the wording around it can change without touching the table.
    // The status code and the peer's comment are checked separately in the test body.
    const char* words; // part of the operator's sentence
};

class StoreStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(StoreStatus, IsReportedWithItsCodeAndCommentAndOnlySuccessCounts) {
    const StatusCase& c = GetParam();
    // One scripted answer for one image: the peer takes the data and then replies with the status
    // under test.
    TestScp peer({.storeAnswers = {{c.status, c.comment}}});
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 1);
    const AssociationTarget target = LocalTarget(QString::fromStdString(peer.aet()), peer.port());

    const StoreReport report = StoreImages(target, MemoryItems(images));

    ASSERT_EQ(report.outcomes.size(), 1u);
    const StoreOutcome& outcome = report.outcomes[0];
    // The failure stays None even for a status such as 0xA700. It tells whether the exchange
    // itself broke down, while a refusal by a peer that did answer shows only in dimseStatus. Code
    // that looks at failure alone would take a refused image for a good one.
    EXPECT_EQ(outcome.result.failure, NetFailure::None);
    EXPECT_EQ(outcome.result.dimseStatus, c.status);
    EXPECT_EQ(outcome.result.errorComment, QString::fromLatin1(c.comment));
    EXPECT_EQ(outcome.stored(), c.stored);
    EXPECT_EQ(outcome.result.warning(), c.warning);
    const QString sentence = DescribeStoreOutcome(outcome, target, NetTexts::English());
    EXPECT_TRUE(sentence.contains(QLatin1String(c.words))) << sentence.toStdString();
    // The code must appear in upper-case hexadecimal: QString::number gives "a700" for 0xA700,
    // hence the toUpper. Success is left out, as the operator needs no code for it.
    if (c.status != 0) {
        EXPECT_TRUE(sentence.contains(QString::number(c.status, 16).toUpper()))
            << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(QLatin1String(c.comment))) << sentence.toStdString();
    }
}

// The lambda turns the name of each case into the suffix of its test. GoogleTest accepts only
// letters, digits and underscores there, and the names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StoreStatus,
    testing::Values(
        StatusCase{"Success", 0x0000, "", true, false, ""},
        StatusCase{"Coercion", 0xB000, "patient name shortened", false, true, "with a warning"},
        StatusCase{"Discarded", 0xB006, "private tags dropped", false, true, "with a warning"},
        StatusCase{"NotMatching", 0xB007, "missing type 2", false, true, "with a warning"},
        StatusCase{"OutOfResources", 0xA700, "disk full", false, false, "out of resources"},
        StatusCase{"DoesNotMatch", 0xA900, "wrong IOD", false, false, "does not match"},
        StatusCase{"CannotUnderstand", 0xC000, "cannot parse", false, false, "cannot process"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreImages, SendsManyImagesOverOneAssociationWithAnOutcomePerImage) {
    // The answers are used in the order the images arrive, so only the middle one of the three is
    // refused.
    TestScp peer({.storeAnswers = {{0, ""}, {0xA700, "disk full"}, {0, ""}}});
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 3);
    std::vector<int> progress;

    // The empty braces stand for the cancel token, which this test does not need. The callback
    // gets the number of images finished so far, counted from 1, not the index of the current one.
    const StoreReport report =
        StoreImages(LocalTarget(QString::fromStdString(peer.aet()), peer.port()),
                    MemoryItems(images), {}, [&](int done, int total, const StoreOutcome&) {
                        progress.push_back(done);
                        EXPECT_EQ(total, 3);
                    });

    // A refused image must not cost the association: the third image still travels over the same
    // one and is stored.
    EXPECT_EQ(peer.associations(), 1);
    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_TRUE(report.outcomes[0].stored());
    EXPECT_FALSE(report.outcomes[1].stored());
    EXPECT_EQ(report.outcomes[1].result.dimseStatus, 0xA700);
    EXPECT_TRUE(report.outcomes[2].stored());
    EXPECT_EQ(report.storedCount(), 2);
    // Ties the refusal to the right image; a report whose outcomes were shifted by one would still
    // have the correct stored count.
    EXPECT_EQ(report.outcomes[1].sopInstanceUid, images[1]->sopInstanceUid());
    // Progress counts finished images, not stored ones, so the refused second image moves it
    // forward too. Otherwise a progress display would stop short of the total.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
}

// A way for the peer to refuse the whole association, with a fragment of the sentence it must lead
// to. The three numbers are result, source and reason, in that order.
struct RejectionCase {
    const char* name;
    TestScp::Rejection rejection;
    const char* words;
};

class StoreRejection : public testing::TestWithParam<RejectionCase> {};

TEST_P(StoreRejection, EndsEveryImageWithThePeersReasonAfterOneAttempt) {
    const RejectionCase& c = GetParam();
    // The peer refuses before any image can be sent, so every outcome must come from the
    // association's failure and not from an answer to a store request.
    TestScp peer({.reject = c.rejection});
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 4);
    const AssociationTarget target = LocalTarget(QString::fromStdString(peer.aet()), peer.port());

    const StoreReport report = StoreImages(target, MemoryItems(images));

    EXPECT_EQ(peer.associations(), 1) << "a refusing node is not asked again in the same send";
    EXPECT_EQ(report.association.failure, NetFailure::Rejected);
    // All three numbers must survive into the report, because the sentence depends on the source
    // as well as on the reason.
    const AssociationRejection expected{c.rejection.result, c.rejection.source, c.rejection.reason};
    EXPECT_EQ(report.association.rejection, expected);
    EXPECT_EQ(report.storedCount(), 0);
    // The association's failure is repeated in each outcome, so a caller that looks at the images
    // one by one sees the same reason without consulting the report as a whole.
    for (const StoreOutcome& outcome : report.outcomes) {
        EXPECT_EQ(outcome.result.failure, NetFailure::Rejected);
        const QString sentence = DescribeStoreOutcome(outcome, target, NetTexts::English());
        EXPECT_TRUE(sentence.contains(QLatin1String(c.words))) << sentence.toStdString();
    }
}

// The reason alone does not decide the sentence: reason 2 means the application context in {1, 1,
// 2} but the protocol version in {1, 2, 2}, and "busy" in {2, 3, 2}. The first two rows also check
// that the AE title in question, the called or the calling one, is filled in.
INSTANTIATE_TEST_SUITE_P(
    Reasons, StoreRejection,
    testing::Values(RejectionCase{"CalledAeTitle", {1, 1, 7}, "does not know the AE title TESTSCP"},
                    RejectionCase{"CallingAeTitle", {1, 1, 3}, "(AE title TORVELLE)"},
                    RejectionCase{"NoReason", {1, 1, 1}, "no reason given"},
                    RejectionCase{"Congestion", {2, 3, 1}, "busy"},
                    RejectionCase{"LocalLimit", {2, 3, 2}, "busy"},
                    RejectionCase{"ProtocolVersion", {1, 2, 2}, "protocol version"},
                    RejectionCase{"ApplicationContext", {1, 1, 2}, "application context"},
                    RejectionCase{"ProviderNoReason", {1, 2, 1}, "no reason given"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreImages, ANodeThatIsDownFailsEveryImageWithOneConnectionAttempt) {
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 5);
    // Nothing listens on the port, so the connection is refused at the TCP level and no DICOM
    // message is ever exchanged.
    const AssociationTarget target = LocalTarget(QStringLiteral("NOBODY"), FreePort());

    const StoreReport report = StoreImages(target, MemoryItems(images));

    EXPECT_EQ(report.association.failure, NetFailure::ConnectFailed);
    for (const StoreOutcome& outcome : report.outcomes) {
        EXPECT_EQ(outcome.result.failure, NetFailure::ConnectFailed);
        EXPECT_EQ(DescribeStoreOutcome(outcome, target, NetTexts::English()),
                  QStringLiteral("The archive cannot be reached."));
    }
}

// Differs from a node that is down in that nothing refuses the connection; only the sender's own
// time limit ends the wait.
TEST(StoreImages, ANodeThatNeverTakesTheConnectionFailsAfterTheConnectTimeout) {
    UnansweredPort silent;
    QTemporaryDir dir;
    AssociationTarget target = LocalTarget(QStringLiteral("NOBODY"), silent.port());
    // One second keeps the test short, and shows that the limit set in the target is the one that
    // applies.
    target.timeouts.connectSeconds = 1;

    const StoreReport report = StoreImages(target, MemoryItems(Images(dir.path(), 3)));

    // A connect that runs out of time counts as ConnectFailed, not as Timeout, which the tests
    // below expect once a connection exists. That it was a time-out can be read only from the
    // description of the condition.
    EXPECT_EQ(report.association.failure, NetFailure::ConnectFailed);
    EXPECT_TRUE(report.association.condition.description.contains(QLatin1String("Timeout")))
        << report.association.condition.description.toStdString();
    for (const StoreOutcome& outcome : report.outcomes)
        EXPECT_EQ(outcome.result.failure, NetFailure::ConnectFailed);
}

TEST(StoreImages, APeerThatAbortsInTheMiddleEndsTheRestWithoutANewAssociation) {
    // The index counts from 0: image 0 is answered normally, and the peer aborts when image 1 has
    // arrived.
    TestScp peer({.abortAtImage = 1});
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 4);

    const StoreReport report = StoreImages(
        LocalTarget(QString::fromStdString(peer.aet()), peer.port()), MemoryItems(images));

    EXPECT_EQ(peer.associations(), 1);
    // Two images reached the peer, the stored one and the one it aborted on. The last two were
    // never sent, yet they are reported as Aborted like the second, since the lost association is
    // the reason for them as well.
    EXPECT_EQ(peer.images().size(), 2u);
    ASSERT_EQ(report.outcomes.size(), 4u);
    EXPECT_TRUE(report.outcomes[0].stored());
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(report.outcomes[i].result.failure, NetFailure::Aborted) << i;
    EXPECT_EQ(report.association.failure, NetFailure::Aborted);
}

// Once an answer is overdue, a late one could be mistaken for the answer to the next image, so the
// association is given up. The two unsent images are reported as Timeout too.
TEST(StoreImages, APeerThatNeverAnswersTimesOutAndTheImagesAfterItAreNotSent) {
    TestScp peer({.neverAnswer = true});
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 3);

    // The last argument of LocalTarget is the DIMSE time-out in seconds. The wait happens once and
    // not once per image, because nothing is sent after the first image.
    const StoreReport report = StoreImages(
        LocalTarget(QString::fromStdString(peer.aet()), peer.port(), 1), MemoryItems(images));

    EXPECT_EQ(peer.images().size(), 1u);
    for (const StoreOutcome& outcome : report.outcomes)
        EXPECT_EQ(outcome.result.failure, NetFailure::Timeout);
    EXPECT_EQ(peer.associations(), 1);
}

TEST(StoreImages, ASilentAssociationTimesOutWithinTheAcseTimeout) {
    // Here the peer is silent earlier than in the test above: it takes the connection but never
    // answers the association request, so the ACSE limit applies and not the DIMSE one.
    TestScp peer({.silentAssociation = true});
    QTemporaryDir dir;
    AssociationTarget target = LocalTarget(QString::fromStdString(peer.aet()), peer.port());
    target.timeouts.acseSeconds = 1;

    const StoreReport report = StoreImages(target, MemoryItems(Images(dir.path(), 2)));

    EXPECT_EQ(report.association.failure, NetFailure::Timeout);
    EXPECT_EQ(report.outcomes[1].result.failure, NetFailure::Timeout);
}

TEST(StoreImages, SlowAnswersWithinTheTimeoutAreAllStored) {
    // The delay of 300 ms is far below the limit of 5 seconds, so a slow but working archive must
    // not be taken for a silent one.
    TestScp peer({.delay = std::chrono::milliseconds(300)});
    QTemporaryDir dir;

    const StoreReport report =
        StoreImages(LocalTarget(QString::fromStdString(peer.aet()), peer.port(), 5),
                    MemoryItems(Images(dir.path(), 3)));

    EXPECT_EQ(report.storedCount(), 3);
}

TEST(StoreImages, CancelBreaksTheWaitForASilentPeerAtOnce) {
    TestScp peer({.neverAnswer = true});
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 3);
    // The handle stays with the test while its token goes to the send, so the cancel comes from a
    // different thread than the one that is waiting.
    JobHandle cancel = JobHandle::Standalone();
    // The lambda captures by reference, so the peer, the images and the handle must outlive the
    // send. They do, being declared earlier: the future is destroyed first, and its destructor
    // waits for the task. An assertion that leaves the test early is therefore held up until
    // StoreImages returns.
    auto sending = std::async(std::launch::async, [&] {
        return StoreImages(LocalTarget(QString::fromStdString(peer.aet()), peer.port(), 60),
                           MemoryItems(images), cancel.token());
    });
    // Waits up to 5 seconds (500 times 10 ms) for the first image to arrive. Cancelling earlier
    // could hit the connection or the negotiation instead of the wait for a store answer, which is
    // the case under test.
    for (int i = 0; i < 500 && peer.images().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(peer.images().size(), 1u);

    cancel.cancel();

    // Far below the DIMSE time-out of a minute: the socket was shut down under the wait.
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const StoreReport report = sending.get();
    // The image in flight and the two never sent all report Cancelled, so a cancel by the user is
    // not shown as a network fault.
    for (const StoreOutcome& outcome : report.outcomes)
        EXPECT_EQ(outcome.result.failure, NetFailure::Cancelled);
}

TEST(StoreImages, AMovieIsOfferedOnlyItsOwnSyntaxAndAStillNeverIs) {
    TestScp peer({});
    QTemporaryDir dir;
    const auto still = MakeImage(dir.path());
    const auto movie = MakeImage(dir.path(), {64, 48, ImageRecipe::Movie});
    // These assertions check the fixtures and not the send: an image that came out in another
    // syntax would make the list of expected contexts below meaningless.
    ASSERT_TRUE(movie && movie->isMovie());
    // Larger than main level allows: the high-level stream goes in its own syntax.
    const auto large = MakeImage(dir.path(), {1280, 720, ImageRecipe::Movie});
    ASSERT_TRUE(large && large->transferSyntax() == QLatin1String(uids::Mpeg2HighLevel));
    const auto h264 = MakeImage(dir.path(), {64, 48, ImageRecipe::H264Movie});
    ASSERT_TRUE(h264 && h264->transferSyntax() == QLatin1String(uids::H264HighLevel41));
    // A still stored compressed is offered its own syntax beside the uncompressed pair.
    const QString jpeg =
        WriteImage(*MakeImage(dir.path(), {64, 48, ImageRecipe::Grey8}),
                   dir.filePath(QStringLiteral("lossless.dcm")), QLatin1String(uids::JpegLossless));
    ASSERT_FALSE(jpeg.isEmpty());

    const StoreReport report =
        StoreImages(LocalTarget(QString::fromStdString(peer.aet()), peer.port()),
                    {StoreItem::Memory(still), StoreItem::Memory(movie), StoreItem::Memory(large),
                     StoreItem::Memory(h264), StoreItem::File(jpeg)});

    EXPECT_EQ(report.storedCount(), 5);
    // Collected in the order proposed, so the comparison covers the order of the contexts as well
    // as their content.
    std::vector<std::vector<std::string>> offered;
    for (const TestScp::ProposedContext& context : peer.proposed())
        offered.push_back(context.transferSyntaxes);
    // Each context offers a single syntax, so the peer's answer tells exactly which ones it takes;
    // with several in one context it would pick one and the rest would stay unknown. Five images
    // lead to six contexts: two uncompressed ones for the stills, one for each of the three
    // movies, and one for the lossless JPEG still.
    const std::vector<std::vector<std::string>> expected = {
        {UID_LittleEndianExplicitTransferSyntax},
        {UID_LittleEndianImplicitTransferSyntax},
        {UID_MPEG2MainProfileAtMainLevelTransferSyntax},
        {UID_MPEG2MainProfileAtHighLevelTransferSyntax},
        {UID_MPEG4HighProfileLevel4_1TransferSyntax},
        {UID_JPEGProcess14SV1TransferSyntax},
    };
    EXPECT_EQ(offered, expected);
    // The two ultrasound stills share their uncompressed contexts.
    EXPECT_EQ(peer.proposed().size(), 6u);
    // Explicit VR Little Endian goes out whenever the peer takes it.
    for (const TestScp::ReceivedImage& received : peer.images())
        if (received.sopInstanceUid == still->sopInstanceUid().toStdString()) {
            EXPECT_EQ(received.transferSyntax, UID_LittleEndianExplicitTransferSyntax);
        }
}

// A site's storescp that takes one syntax only, from a negotiation profile: every still and
// stored file arrives, in that syntax, with its own pixels.
TEST(StoreImages, AStorescpRestrictedToOneLittleEndianSyntaxTakesEveryImage) {
    TORVELLE_NEEDS_PROGRAMS("storescp");
    for (const char* syntax :
         {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax}) {
        // Adds the syntax to every failure message inside the loop, as both rounds run the same
        // assertions.
        SCOPED_TRACE(syntax);
        // A new storescp for each round, as its set of accepted syntaxes is fixed when it starts.
        Storescp peer(QStringLiteral("STORESCP"), {}, {QString::fromLatin1(syntax)});
        ASSERT_TRUE(peer.running());
        QTemporaryDir dir;
        const auto rgb = MakeImage(dir.path(), {64, 48, ImageRecipe::Rgb});
        const auto grey = MakeImage(dir.path(), {64, 48, ImageRecipe::Grey16});
        const QString stored = WriteImage(*grey, dir.filePath(QStringLiteral("stored.dcm")));
        ASSERT_FALSE(stored.isEmpty());

        const StoreReport report = StoreImages(LocalTarget(QStringLiteral("STORESCP"), peer.port()),
                                               {StoreItem::Memory(rgb), StoreItem::File(stored)});

        ASSERT_EQ(report.storedCount(), 2) << DescribeNetResult(report.association).toStdString();
        ASSERT_EQ(peer.files().size(), 2);
        for (const QString& file : peer.files()) {
            DicomError error;
            const auto received = ReadDicomFile(file, error);
            ASSERT_TRUE(received) << error.description.toStdString();
            EXPECT_EQ(received->transferSyntax(), QLatin1String(syntax));
            // Only two images were sent, so whatever is not the RGB one is compared with the grey
            // one, which was sent from its file. A wrong UID would then show up as a pixel
            // mismatch.
            const auto& original = received->sopInstanceUid() == rgb->sopInstanceUid() ? rgb : grey;
            EXPECT_EQ(PixelBytes(*received), PixelBytes(*original));
        }
    }
}

TEST(StoreImages, ImplicitLittleEndianCarriesTheImageWhenThePeerTakesNothingElse) {
    // Accepting a single syntax forces the send off its first choice, Explicit VR Little Endian,
    // onto the second.
    TestScp peer({.transferSyntaxes = {UID_LittleEndianImplicitTransferSyntax}});
    QTemporaryDir dir;
    const auto image = MakeImage(dir.path(), {64, 48, ImageRecipe::Grey16});

    const StoreReport report = StoreImages(
        LocalTarget(QString::fromStdString(peer.aet()), peer.port()), {StoreItem::Memory(image)});

    ASSERT_EQ(report.storedCount(), 1);
    EXPECT_EQ(peer.images().at(0).transferSyntax, UID_LittleEndianImplicitTransferSyntax);
    // DCMTK hands out a pointer into the dataset's own element and not a copy, so it is valid only
    // while that dataset lives; the value needed is copied out straight away.
    const Uint16* words = nullptr;
    ASSERT_TRUE(peer.images()[0].dataset->findAndGetUint16Array(DCM_PixelData, words).good());
    const Uint16 first = words[1];
    const std::optional<PixelData> pixels = image->decodeFrame();
    ASSERT_TRUE(pixels);
    // A whole 16-bit word is compared, so swapped bytes would be noticed if the two halves of the
    // value differ.
    EXPECT_EQ(first, pixels->gray16()[1]);
}

TEST(StoreImages, ACompressedImageIsDecodedWhenThePeerTakesOnlyUncompressed) {
    // The peer takes neither JPEG nor Explicit VR Little Endian. Of its two syntaxes only the
    // implicit one is among those offered for a still, so both images must arrive in it, decoded
    // from JPEG.
    TestScp peer({.transferSyntaxes = {UID_LittleEndianImplicitTransferSyntax,
                                       UID_BigEndianExplicitTransferSyntax}});
    QTemporaryDir dir;
    const auto original = MakeImage(dir.path(), {64, 48, ImageRecipe::Grey8});
    const QString jpeg = WriteImage(*original, dir.filePath(QStringLiteral("lossless.dcm")),
                                    QLatin1String(uids::JpegLossless));
    DicomError error;
    // The same compressed image is sent once from its file and once from memory, as only the
    // second has a shared object that decoding could alter.
    const std::shared_ptr<DicomImage> inMemory = ReadDicomFile(jpeg, error);
    ASSERT_TRUE(inMemory);

    const StoreReport report =
        StoreImages(LocalTarget(QString::fromStdString(peer.aet()), peer.port()),
                    {StoreItem::File(jpeg), StoreItem::Memory(inMemory)});

    ASSERT_EQ(report.storedCount(), 2);
    ASSERT_EQ(peer.images().size(), 2u);
    for (const TestScp::ReceivedImage& received : peer.images())
        EXPECT_EQ(received.transferSyntax, UID_LittleEndianImplicitTransferSyntax);
    // The image in memory keeps its own form for its other users.
    EXPECT_EQ(inMemory->transferSyntax(), QLatin1String(uids::JpegLossless));
    // The compression is lossless, so the decoded pixels must equal those of the image before it
    // was compressed, not just resemble them.
    EXPECT_EQ(PixelBytes(*inMemory), PixelBytes(*original));
}

TEST(StoreImages, TextsGoOutInLatin1WhenTheyFitAndTheImageInMemoryStaysUnicode) {
    TestScp peer({});
    QTemporaryDir dir;
    const auto latin =
        MakeImage(dir.path(), {64, 48, ImageRecipe::Rgb, QStringLiteral("Müller^Åsa")});
    const auto polish =
        MakeImage(dir.path(), {64, 48, ImageRecipe::Rgb, QStringLiteral("Łoś^Żaba")});

    StoreImages(LocalTarget(QString::fromStdString(peer.aet()), peer.port()),
                MemoryItems({latin, polish}));

    // The images arrive in the order sent, so index 0 is the Latin-1 name and index 1 the Polish
    // one.
    const auto received = peer.images();
    ASSERT_EQ(received.size(), 2u);
    // ISO_IR 100 declares Latin-1 and ISO_IR 192 declares UTF-8. The declaration and the bytes
    // must agree: in Latin-1 the ü is the single byte FC and the Å is C5, and a reader told
    // otherwise would show garbled names.
    EXPECT_EQ(Text(received[0].dataset, DCM_SpecificCharacterSet), "ISO_IR 100");
    EXPECT_EQ(Text(received[0].dataset, DCM_PatientName), "M\xFCller^\xC5sa");
    EXPECT_EQ(Text(received[1].dataset, DCM_SpecificCharacterSet), "ISO_IR 192");
    EXPECT_EQ(Text(received[1].dataset, DCM_PatientName), "Łoś^Żaba");
    // The conversion must work on a copy: the image in memory still holds the full Unicode name
    // after its dataset went out in Latin-1.
    EXPECT_EQ(latin->patientName(), QStringLiteral("Müller^Åsa"));
}

// What the peer accepts, the kind of image sent, and the refusal and sentence that must follow.
// Each row fills only one of the two sets, so the refusal can be traced to a single cause.
struct RefusalCase {
    const char* name;
    std::set<std::string> sopClasses;
    std::set<std::string> syntaxes;
    ImageRecipe::Kind kind;
    StoreRefusal refusal;
    const char* sentence;
};

class StoreRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(StoreRefused, IsToldInWordsTheOperatorUnderstands) {
    const RefusalCase& c = GetParam();
    TestScp peer({.sopClasses = c.sopClasses, .transferSyntaxes = c.syntaxes});
    QTemporaryDir dir;
    const auto image = MakeImage(dir.path(), {64, 48, c.kind});
    const AssociationTarget target = LocalTarget(QString::fromStdString(peer.aet()), peer.port());

    const StoreReport report = StoreImages(target, {StoreItem::Memory(image)});

    ASSERT_EQ(report.outcomes.size(), 1u);
    // NotAccepted differs from Rejected: the association itself was granted, but none of the
    // contexts proposed for this image was accepted.
    EXPECT_EQ(report.outcomes[0].result.failure, NetFailure::NotAccepted);
    EXPECT_EQ(report.outcomes[0].refusal, c.refusal);
    // The whole sentence is compared here, not a fragment, as it is all the operator gets to see.
    EXPECT_EQ(DescribeStoreOutcome(report.outcomes[0], target, NetTexts::English()),
              QString::fromUtf8(c.sentence));
    // With no accepted context the image must not be sent at all, not even under another SOP class
    // or syntax.
    EXPECT_TRUE(peer.images().empty());
}

// Both movie refusals lead to the same sentence, so the refusal value is what tells them apart.
// The H.264 row has its own sentence because its remedy is in the operator's hands. In the last
// row the peer takes only Big Endian, which is not offered, so even an uncompressed still is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Refusals, StoreRefused,
    testing::Values(
        RefusalCase{"MovieSopClass",
                    {UID_UltrasoundImageStorage},
                    {},
                    ImageRecipe::Movie,
                    StoreRefusal::SopClassNotAccepted,
                    "The archive does not accept ultrasound movies."},
        RefusalCase{"MovieSyntax",
                    {},
                    {UID_LittleEndianImplicitTransferSyntax},
                    ImageRecipe::Movie,
                    StoreRefusal::TransferSyntaxNotAccepted,
                    "The archive does not accept ultrasound movies."},
        // An archive that takes MPEG-2 movies but not H.264 ones: the operator can record in
        // MPEG-2 instead.
        RefusalCase{
            "H264MovieSyntax",
            {},
            {UID_LittleEndianImplicitTransferSyntax, UID_MPEG2MainProfileAtMainLevelTransferSyntax},
            ImageRecipe::H264Movie,
            StoreRefusal::TransferSyntaxNotAccepted,
            "The archive does not accept H.264 movies; the video tab of the options can "
            "record them in MPEG-2."},
        RefusalCase{"StillSopClass",
                    {UID_SecondaryCaptureImageStorage},
                    {},
                    ImageRecipe::Rgb,
                    StoreRefusal::SopClassNotAccepted,
                    "The archive does not accept ultrasound images."},
        // The sentence names what the archive was offered and refused, not the image's own form.
        RefusalCase{"StillSyntax",
                    {},
                    {UID_BigEndianExplicitTransferSyntax},
                    ImageRecipe::Rgb,
                    StoreRefusal::TransferSyntaxNotAccepted,
                    "The archive accepts none of the encodings offered for the image (Little "
                    "Endian Explicit, Little Endian Implicit)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreImages, AnUnreadableFileFailsAloneAndTheOthersAreSent) {
    // This peer has no restrictions or scripted failures, so the two errors can come only from the
    // local files.
    TestScp peer({});
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.dcm"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 200 bytes reach past offset 128, where a DICOM file carries its "DICM" mark, but hold
    // only the letter x there. The content is what makes the file unreadable, not its being too
    // short or absent, which the second item covers.
    file.write(QByteArray(200, 'x'));
    // Closing flushes the buffered bytes, so the send reads the complete file.
    file.close();
    const auto image = MakeImage(dir.path());

    const StoreReport report = StoreImages(
        LocalTarget(QString::fromStdString(peer.aet()), peer.port()),
        {StoreItem::File(broken), StoreItem::File(dir.filePath(QStringLiteral("gone.dcm"))),
         StoreItem::Memory(image)});

    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_EQ(report.outcomes[0].result.failure, NetFailure::LocalError);
    EXPECT_EQ(report.outcomes[1].result.failure, NetFailure::LocalError);
    // The two local failures come first in the list, so this also proves that they do not stop the
    // items behind them.
    EXPECT_TRUE(report.outcomes[2].stored());
}

TEST(DescribeSendFailures, NamesEachNodeWithTheImagesItDidNotTakeInOneText) {
    // Three kinds of node: one that refuses the association, one that refuses a single image, and
    // one that takes everything.
    TestScp down({.aet = "PACS", .reject = TestScp::Rejection{2, 3, 1}});
    TestScp full({.aet = "BACKUP", .storeAnswers = {{0, ""}, {0xA700, "disk full"}, {0, ""}}});
    TestScp fine({.aet = "TEACHING"});
    QTemporaryDir dir;
    const auto images = Images(dir.path(), 3);
    std::vector<NodeSendReport> nodes;
    // The order of this loop is the order in which the nodes appear in the text.
    for (const TestScp* peer : {&down, &full, &fine}) {
        const AssociationTarget target =
            LocalTarget(QString::fromStdString(peer->aet()), peer->port());
        // The target is kept beside its report because the text names each node by its AE title.
        nodes.push_back({target, StoreImages(target, MemoryItems(images))});
    }

    const QString text = DescribeSendFailures(QStringLiteral("The image could not be sent to:"),
                                              nodes, NetTexts::English());

    // The reason is given once per node, even for PACS, where it applies to all three images.
    // TEACHING is left out because it took everything, and there is no line break after the last
    // line.
    EXPECT_EQ(text, QStringLiteral("The image could not be sent to:\r\n"
                                   "PACS: 3 of 3 images not stored\r\n"
                                   "    The archive is busy and refused the connection; please "
                                   "send again later.\r\n"
                                   "BACKUP: 1 of 3 images not stored\r\n"
                                   "    The archive is out of resources, such as disk space "
                                   "(A700 Out of resources: disk full)."));
    // With nothing to report even the heading is dropped, so a caller can take an empty text to
    // mean that there is nothing to show.
    EXPECT_EQ(DescribeSendFailures(QStringLiteral("heading"), {nodes[2]}, NetTexts::English()),
              QString());
}
