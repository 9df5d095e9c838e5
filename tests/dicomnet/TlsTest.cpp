// DICOM over TLS against DCMTK's storescp with certificates made here: what a good node
// receives, and every way a secure connection fails, each refused in time with its reason.
#include "NetFixtures.h"
#include "Ports.h"
#include "TlsPeers.h"
#include "dicomnet/net/NetTexts.h"
#include "dicomnet/net/StoreScu.h"
#include "dicomnet/net/Verify.h"
#include "support/Peers.h"
#include "support/QtPrint.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Two separately made images, held in memory, so a full send counts 2 and a refused one 0.
std::vector<StoreItem> TwoImages(const QString& dir) {
    return {StoreItem::Memory(MakeImage(dir)), StoreItem::Memory(MakeImage(dir))};
}

} // namespace

// One peer serves three calls in turn, an echo, a store and a verification, each with a target
// built afresh from the same certificates.
TEST(Tls, ANodeWithATrustedCertificateAnswersAndStoresAndItsCertificateIsNamed) {
    TORVELLE_NEEDS_PROGRAMS(QStringLiteral("storescp"), QStringLiteral("openssl"));
    const Certificates certificates;
    ASSERT_TRUE(certificates.ok());
    TlsStorescp peer(certificates, QStringLiteral("archive"));
    ASSERT_TRUE(peer.running());

    const NetResult echo = Echo(SecureTarget(certificates, peer.port()));
    ASSERT_TRUE(echo.succeeded()) << DescribeNetResult(echo).toStdString();
    // Subject and issuer are both looked for: the first shows which certificate the peer
    // presented, the second which CA signed it.
    EXPECT_TRUE(echo.tlsPeer.contains(QLatin1String("CN=archive"))) << echo.tlsPeer.toStdString();
    EXPECT_TRUE(echo.tlsPeer.contains(QLatin1String("Clinic CA"))) << echo.tlsPeer.toStdString();

    QTemporaryDir dir;
    const StoreReport report =
        StoreImages(SecureTarget(certificates, peer.port()), TwoImages(dir.path()));
    EXPECT_EQ(report.storedCount(), 2) << DescribeNetResult(report.association).toStdString();
    // The files are written by another process, so the count is polled for up to 10 seconds
    // instead of being read once.
    EXPECT_TRUE(WaitFor([&] { return peer.received() == 2; }, 10000));

    const VerifyOutcome outcome =
        VerifyNodes({{QStringLiteral("Archive 1"), SecureTarget(certificates, peer.port())}})
            .front();
    // A report line has seven fields split by tabs; the last, index 6, tells how the connection
    // was secured.
    const QStringList fields = VerifyLine(outcome).split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 7);
    EXPECT_TRUE(fields[6].startsWith(QLatin1String("TLS, peer certificate ")))
        << fields[6].toStdString();
}

// Each row of the table spoils one thing in a set-up that otherwise works, so the failure can be
// put down to that one thing. A fresh storescp per row keeps the count of received files at zero
// from the start.
TEST(Tls, EveryFailedSecureConnectionIsRefusedInTimeWithItsReasonAndNothingIsSent) {
    TORVELLE_NEEDS_PROGRAMS(QStringLiteral("storescp"), QStringLiteral("openssl"));
    const Certificates certificates;
    ASSERT_TRUE(certificates.ok());
    // Declared outside the loop because the file is deleted with this object, and the row with the
    // readable key needs it by name.
    QTemporaryFile openKey;
    ASSERT_TRUE(openKey.open());
    {
        // A copy of the station's real key, so only its mode differs from the good one.
        // QTemporaryFile creates files for the owner alone, hence the chmod to 0644, which lets
        // group and others read it.
        QFile key(certificates.path("station.key"));
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        openKey.write(key.readAll());
        // The key is later opened through its file name, so the bytes must have left this object's
        // buffer by then.
        openKey.flush();
        ::chmod(QFile::encodeName(openKey.fileName()).constData(), 0644);
    }
    struct Case {
        const char* name;
        const char* serverCertificate; // nullptr: the peer speaks plain TCP
        const char* trusted;
        // True in every row; a plain client at a TLS peer has its own test below.
        bool tls;
        bool keyReadableByOthers;
        NetFailure failure;
        TlsProblem problem;
        // Compared as the beginning of the message, so a row may give just the first words, as "No
        // TLS connection" does.
        const char* sentence; // the operator's words, English
    };
    // In the first row the server's certificate is good, but the client checks it against
    // other-ca.pem, which did not sign it. The next two keep the right CA and change the server's
    // certificate. The fourth turns TLS off at the server only, and the last changes only the
    // client's key file.
    const Case cases[] = {
        {"a CA we do not trust", "archive", "other-ca.pem", true, false, NetFailure::TlsFailed,
         TlsProblem::NotTrusted, "The archive's certificate is not trusted."},
        {"an expired certificate", "expired", "ca.pem", true, false, NetFailure::TlsFailed,
         TlsProblem::Expired, "The archive's certificate has expired or is not valid yet."},
        {"a certificate for another host", "elsewhere", "ca.pem", true, false,
         NetFailure::TlsFailed, TlsProblem::OtherHost,
         "The archive's certificate names another host."},
        {"a plain peer at a TLS node", nullptr, "ca.pem", true, false, NetFailure::TlsFailed,
         TlsProblem::Handshake, "No TLS connection"},
        {"our key readable by others", "archive", "ca.pem", true, true, NetFailure::TlsFailed,
         TlsProblem::KeyNotPrivate, "The station's key file can be read by others"},
    };
    const NetTexts texts = NetTexts::English();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the plain peer the name is empty and goes unused, since the certificate options are
        // added only when tls is true.
        TlsStorescp peer(certificates,
                         QString::fromLatin1(c.serverCertificate ? c.serverCertificate : ""),
                         c.serverCertificate != nullptr);
        ASSERT_TRUE(peer.running());
        AssociationTarget target =
            SecureTarget(certificates, peer.port(), QString::fromLatin1(c.trusted), c.tls);
        // Only the key path is replaced; the station's certificate stays and still matches the
        // copied key.
        if (c.keyReadableByOthers)
            target.tls.keyFile = openKey.fileName();
        QTemporaryDir dir;
        QElapsedTimer timer;
        timer.start();
        const StoreReport report = StoreImages(target, TwoImages(dir.path()));
        // The bound leaves room for the 10 second ACSE time-out that SecureTarget sets, plus some
        // overhead, but not for a call that hangs.
        EXPECT_LT(timer.elapsed(), 15000);
        EXPECT_EQ(report.storedCount(), 0);
        EXPECT_EQ(report.association.failure, c.failure)
            << DescribeNetResult(report.association).toStdString();
        EXPECT_EQ(report.association.tlsProblem, c.problem)
            << DescribeNetResult(report.association).toStdString();
        EXPECT_TRUE(DescribeStoreOutcome({.result = report.association}, target, texts)
                        .startsWith(QLatin1String(c.sentence)))
            << DescribeStoreOutcome({.result = report.association}, target, texts).toStdString();
        // Checked at the server as well, so the result does not rest on the client's own report
        // alone.
        EXPECT_EQ(peer.received(), 0);
    }
}

// The reverse of the plain peer above: here the server expects a TLS handshake and gets an
// unencrypted association request.
TEST(Tls, APlainNodeThatIsATlsPeerFailsInTimeAndStoresNothing) {
    TORVELLE_NEEDS_PROGRAMS(QStringLiteral("storescp"), QStringLiteral("openssl"));
    const Certificates certificates;
    ASSERT_TRUE(certificates.ok());
    TlsStorescp peer(certificates, QStringLiteral("archive"));
    ASSERT_TRUE(peer.running());
    QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    const StoreReport report =
        StoreImages(SecureTarget(certificates, peer.port(), QStringLiteral("ca.pem"), false),
                    TwoImages(dir.path()));
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(report.storedCount(), 0);
    // Any failure will do, since a client that does not speak TLS has no TLS problem to name.
    EXPECT_NE(report.association.failure, NetFailure::None);
    EXPECT_EQ(peer.received(), 0);
}

TEST(Tls, OrthancWithDicomTlsStoresWhatWeSendAndRefusesAStationItDoesNotTrust) {
    TORVELLE_NEEDS_PROGRAMS(QStringLiteral("Orthanc"), QStringLiteral("curl"),
                            QStringLiteral("openssl"));
    const Certificates certificates;
    ASSERT_TRUE(certificates.ok());
    // Orthanc shows the archive certificate and, as a remote certificate is required, checks the
    // station's against ca.pem. Both directions of trust therefore rest on the same CA.
    const Orthanc orthanc(false,
                          QStringLiteral(R"("DicomTlsEnabled": true,
  "DicomTlsCertificate": "%1", "DicomTlsPrivateKey": "%2",
  "DicomTlsTrustedCertificates": "%3", "DicomTlsRemoteCertificateRequired": true)")
                              .arg(certificates.path("archive.pem"),
                                   certificates.path("archive.key"), certificates.path("ca.pem")));
    ASSERT_TRUE(orthanc.running());
    AssociationTarget target = SecureTarget(certificates, orthanc.dicomPort());
    // SecureTarget fills in SECURE, the title of the storescp peer, so it is replaced for this
    // server.
    target.node.aet = QStringLiteral("ORTHANC");

    QTemporaryDir dir;
    const StoreReport report = StoreImages(target, TwoImages(dir.path()));
    ASSERT_EQ(report.storedCount(), 2) << DescribeNetResult(report.association).toStdString();
    EXPECT_TRUE(report.association.tlsPeer.contains(QLatin1String("CN=archive")));
    // Asked over Orthanc's REST interface, which lists one entry for each stored instance.
    const QJsonArray instances = QJsonDocument::fromJson(orthanc.get("/instances")).array();
    EXPECT_EQ(instances.size(), 2);

    // A station whose certificate another CA issued is turned away; nothing more is stored.
    const Certificates strangers;
    ASSERT_TRUE(strangers.ok());
    // Only the station's identity changes. The target still trusts the first CA, so the server's
    // certificate remains acceptable and the refusal has to come from the server's side.
    target.tls = strangers.station();
    const StoreReport refused = StoreImages(target, TwoImages(dir.path()));
    EXPECT_EQ(refused.storedCount(), 0);
    EXPECT_EQ(refused.association.failure, NetFailure::TlsFailed)
        << DescribeNetResult(refused.association).toStdString();
    // Still the two from the first send, which shows that the refused send added nothing.
    EXPECT_EQ(QJsonDocument::fromJson(orthanc.get("/instances")).array().size(), 2);
}
