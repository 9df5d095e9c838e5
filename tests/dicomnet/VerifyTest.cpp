// Verification: one C-ECHO per configured node, and the service command line's report.
#include "dicomnet/net/Verify.h"

#include "NetFixtures.h"
#include "PrintPeers.h"
#include "TestScp.h"
#include "core/SettingsStore.h"
#include "support/Peers.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <dcmtk/dcmdata/dcuid.h>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

// Covers one success and four failures: a rejected association, a port where nobody listens and
// two targets that are invalid as entered.
TEST(Echo, IsAnsweredByStorescpAndTellsWhyOtherNodesFail) {
    TORVELLE_NEEDS_PROGRAMS("storescp");
    Storescp storescp;
    ASSERT_TRUE(storescp.running());
    TestScp refusing({.reject = TestScp::Rejection{1, 1, 7}});
    AssociationTarget badPort = LocalTarget(QStringLiteral("X"), 104);
    // The port is kept as text, so a setting that is not a number can reach Echo and has to be
    // turned down there.
    badPort.node.port = QStringLiteral("one-o-four");
    AssociationTarget noCaller = LocalTarget(QStringLiteral("STORESCP"), storescp.port());
    // Everything else in this target is right and its server is running, so the missing calling
    // title is the only possible cause of the failure.
    noCaller.callingAet.clear();

    struct Case {
        AssociationTarget target;
        NetFailure failure;
        bool succeeded;
    };
    const Case cases[] = {
        {LocalTarget(QStringLiteral("STORESCP"), storescp.port()), NetFailure::None, true},
        {LocalTarget(QStringLiteral("TESTSCP"), refusing.port()), NetFailure::Rejected, false},
        {LocalTarget(QStringLiteral("NOBODY"), FreePort()), NetFailure::ConnectFailed, false},
        {badPort, NetFailure::InvalidNode, false},
        {noCaller, NetFailure::InvalidNode, false},
    };
    for (const Case& c : cases) {
        const NetResult result = Echo(c.target);
        EXPECT_EQ(result.failure, c.failure) << DescribeNetResult(result).toStdString();
        // Checked apart from the failure kind, so that succeeded() is held to agree with it: true
        // for None, false for the other rows.
        EXPECT_EQ(result.succeeded(), c.succeeded) << c.target.node.port.toStdString();
    }
}

// Each real server checked for the work it would be entered for: only the right server for the
// right work passes, and each part it turned down is named.
TEST(VerifyService, ChecksTheWorkTheNodeIsEnteredForOnRealServers) {
    TORVELLE_NEEDS_PROGRAMS("storescp", "wlmscpfs", "dcmprscp");
    Storescp storescp;
    // An archive that takes only a syntax a send never offers.
    Storescp bigEndianOnly(QStringLiteral("STORESCP"), {},
                           {QString::fromLatin1(uids::ExplicitVrBigEndian)});
    QTemporaryDir worklists;
    // wlmscpfs looks for a subfolder named after the called AE title, so WLSCP must exist before
    // the worklist target can use that title.
    QDir(worklists.path()).mkpath(QStringLiteral("WLSCP"));
    Wlmscpfs wlmscpfs(worklists.path());
    DcmprscpPrinter printer(PermissivePrinter());
    // All four servers must be up, or a row would fail for lack of a peer and say nothing about
    // the service check.
    ASSERT_TRUE(storescp.running() && bigEndianOnly.running() && wlmscpfs.running() &&
                printer.started());
    const AssociationTarget archive = LocalTarget(QStringLiteral("STORESCP"), storescp.port());
    const AssociationTarget restricted =
        LocalTarget(QStringLiteral("STORESCP"), bigEndianOnly.port());
    const AssociationTarget worklist = LocalTarget(QStringLiteral("WLSCP"), wlmscpfs.port());
    const AssociationTarget film = LocalTarget(QLatin1String(DcmprscpPrinter::kAet),
                                               static_cast<unsigned short>(printer.port()));
    using R = RefusedService;
    // What a node that takes no images at all is expected to refuse. The vectors are compared
    // element by element, so the order counts too.
    const std::vector<R> notAnArchive = {R::UltrasoundImages, R::UltrasoundMovies,
                                         R::SecondaryCapture};
    // The first three rows pair each server with its own work and expect no refusals. The others
    // enter a server for work it does not do, or, with the big-endian-only archive, for the right
    // work in a transfer syntax that is not offered.
    const struct {
        const char* name;
        AssociationTarget target;
        NodeService service;
        std::vector<R> refused;
    } cases[] = {
        {"storescp as the archive", archive, NodeService::Archive, {}},
        {"wlmscpfs as the worklist node", worklist, NodeService::Worklist, {}},
        {"dcmprscp as a printer", film, NodeService::Printer, {}},
        {"wlmscpfs as an archive", worklist, NodeService::Archive, notAnArchive},
        {"dcmprscp as an archive", film, NodeService::Archive, notAnArchive},
        {"a big-endian-only archive",
         restricted,
         NodeService::Archive,
         {R::UltrasoundImages, R::UltrasoundMovies, R::SecondaryCapture}},
        {"storescp as the worklist node", archive, NodeService::Worklist, {R::Worklist}},
        {"storescp as a printer", archive, NodeService::Printer, {R::Print}},
    };
    for (const auto& c : cases) {
        const ServiceCheck check = VerifyService(c.target, c.service);
        // A refused service is not a failed connection: result must succeed in every row, even
        // where something is refused.
        EXPECT_TRUE(check.result.succeeded())
            << c.name << ": " << DescribeNetResult(check.result).toStdString();
        EXPECT_EQ(check.refused, c.refused) << c.name;
        // The overall verdict needs an empty list as well. For storescp as a printer, result
        // succeeds, refused holds Print and check.succeeded() is false.
        EXPECT_EQ(check.succeeded(), c.refused.empty()) << c.name;
    }
}

namespace {

// Settings and a store in a temporary folder, so no test touches real settings. dir must stay
// above store, because members are built in order and the store's path comes from dir.
struct Configured {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("settings.ini"))};
    Settings settings;
};

} // namespace

// Fills some slots fully, some partly and leaves others empty, to show which of them become nodes
// and which calling title each one gets.
TEST(ConfiguredNodes, AreTheArchivesWorklistAndPrintersWithAnythingSet) {
    Configured c;
    c.settings.localAet = QStringLiteral("TORVELLE");
    c.settings.worklistLocalAet = QStringLiteral("TORVELLE-WL");
    c.settings.archives[0] = {QStringLiteral("PACS"), QStringLiteral("10.0.0.1"),
                              QStringLiteral("104")};
    // Only the title is set, yet the node is listed, so a half-filled entry shows up in the report
    // instead of vanishing. Slot 1 is left empty and is skipped.
    c.settings.archives[2] = {QStringLiteral("HALF"), QString(), QString()};
    c.settings.worklist = {QStringLiteral("RIS"), QStringLiteral("10.0.0.2"),
                           QStringLiteral("107")};
    // Two printers are named, but only Film gets a section with values below; Empty has none and
    // must not appear.
    c.store.write(QStringLiteral("Printers"), QStringLiteral("KeyNames"),
                  QStringLiteral("Film;Empty"));
    c.store.write(QStringLiteral("Printers/Film"), QStringLiteral("AET"),
                  QStringLiteral("PRINTSCP"));
    c.store.write(QStringLiteral("Printers/Film"), QStringLiteral("IP"),
                  QStringLiteral("10.0.0.3"));
    c.store.write(QStringLiteral("Printers/Film"), QStringLiteral("Port"), QStringLiteral("105"));

    const std::vector<VerifyTarget> nodes = ConfiguredNodes(c.settings, c.store);

    QStringList kinds, callers;
    for (const VerifyTarget& node : nodes) {
        kinds << node.kind;
        callers << node.target.callingAet;
    }
    // Archive numbers come from the slot, not from the place in the list: index 2 gives "Archive
    // 3" even though it is the second node.
    EXPECT_EQ(kinds, (QStringList{"Archive 1", "Archive 3", "Worklist", "Printer Film"}));
    // The worklist node calls with worklistLocalAet; the archives and the printer call with
    // localAet.
    EXPECT_EQ(callers, (QStringList{"TORVELLE", "TORVELLE", "TORVELLE-WL", "TORVELLE"}));
    EXPECT_EQ(nodes[3].target.node.port, QStringLiteral("105"));
}

TEST(RunVerifyCommand, PrintsOneLinePerNodeAndFailsWhenOneFails) {
    // With no syntaxes listed, the peer accepts all that are proposed, so it passes as an archive
    // and the other one as a worklist server.
    TestScp answering({.aet = "ARCHIVE"});
    TestScp worklist({.aet = "RIS"});
    Configured c;
    c.settings.localAet = QStringLiteral("TORVELLE");
    c.settings.worklistLocalAet = QStringLiteral("TORVELLE");
    c.settings.archives[0] = {QStringLiteral("ARCHIVE"), QStringLiteral("127.0.0.1"),
                              QString::number(answering.port())};
    c.settings.worklist = {QStringLiteral("RIS"), QStringLiteral("127.0.0.1"),
                           QString::number(worklist.port())};
    QString all;
    QTextStream allOut(&all);
    // The first run has only working nodes and must return 0; the streamed text is shown if it
    // does not.
    EXPECT_EQ(RunVerifyCommand(c.settings, c.store, allOut), 0) << all.toStdString();

    // A port with no listener, so the second archive cannot be reached.
    const unsigned short down = FreePort();
    c.settings.archives[1] = {QStringLiteral("DOWN"), QStringLiteral("127.0.0.1"),
                              QString::number(down)};
    // A new string, so the lines counted below come from the second run alone.
    QString text;
    QTextStream out(&text);
    // One node that fails is enough for 1, although the other two answer.
    EXPECT_EQ(RunVerifyCommand(c.settings, c.store, out), 1);

    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Archive 1, Archive 2 and Worklist, in that order. An ASSERT, because the lines are indexed
    // below.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    const QStringList first = lines[0].split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 7);
    // The first four fields say which node it is: kind, AE title, host and port. Then come the
    // outcome, the time taken and the kind of connection.
    EXPECT_EQ(first.mid(0, 4), (QStringList{"Archive 1", "ARCHIVE", "127.0.0.1",
                                            QString::number(answering.port())}));
    EXPECT_EQ(first[4], QStringLiteral("Success"));
    // The time differs from run to run, so only its unit is checked.
    EXPECT_TRUE(first[5].endsWith(QLatin1String(" ms")));
    EXPECT_EQ(first[6], QStringLiteral("plain TCP"));
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("Archive 2\tDOWN\t127.0.0.1\t%1\tCannot connect").arg(down)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Worklist\tRIS\t"))) << lines[2].toStdString();
    // Two peers, each echoed once in each of the two runs, make 4. The worklist comes after the
    // unreachable archive, so this also shows that a failure does not stop the run.
    EXPECT_EQ(answering.echoes() + worklist.echoes(), 4);
}

// A worklist server entered as the archive answers the echo, but the command says it is no
// archive and fails.
TEST(RunVerifyCommand, FailsForAServerEnteredForWorkItDoesNotDo) {
    // Accepts just verification and worklist queries: the echo gets through, while the
    // presentation contexts for images are refused.
    TestScp onlyWorklist(
        {.aet = "RIS",
         .sopClasses = {UID_VerificationSOPClass, UID_FINDModalityWorklistInformationModel}});
    Configured c;
    c.settings.localAet = QStringLiteral("TORVELLE");
    c.settings.worklistLocalAet = QStringLiteral("TORVELLE");
    c.settings.archives[0] = {QStringLiteral("RIS"), QStringLiteral("127.0.0.1"),
                              QString::number(onlyWorklist.port())};
    // The same node is entered twice, so the two lines can differ only through the work each entry
    // stands for.
    c.settings.worklist = c.settings.archives[0];
    QString text;
    QTextStream out(&text);

    EXPECT_EQ(RunVerifyCommand(c.settings, c.store, out), 1);

    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    // The text names the first refused part, ultrasound images, which is enough to tell a refusal
    // from a connection error.
    EXPECT_TRUE(lines[0].contains(QLatin1String("\tRefused: does not accept ultrasound images")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QLatin1String("\tSuccess\t"))) << lines[1].toStdString();
}

// Having nothing to check is no failure: the command returns 0 and prints one sentence in place of
// the table.
TEST(RunVerifyCommand, SaysSoWhenNothingIsConfigured) {
    Configured c;
    QString text;
    QTextStream out(&text);
    EXPECT_EQ(RunVerifyCommand(c.settings, c.store, out), 0);
    EXPECT_EQ(text, QStringLiteral("No DICOM node is configured.\n"));
}
