// The Verify buttons beside the archive nodes, the worklist node and the selected printer: a
// C-ECHO off the user-interface thread against storescp and our own test peer, with the result
// shown beside the node.
#include "NetFixtures.h"
#include "OptionFormFixture.h"
#include "TestScp.h"
#include "Wait.h"
#include "core/PrinterSettings.h"
#include "support/Peers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

namespace torvelle::test {
namespace {

// Drives the Verify buttons of an open OptionForm by typing node data into its fields and reading
// the result labels. Each test starts its own peers, fills in a node, clicks, and then compares
// the label with the text of the same key in VerifyTexts. Since the echoes finish later on a
// runner, results are read only after a wait, except those that are known at the click itself.
class OptionFormVerifyTest : public OptionFormFixture {
protected:
    void node(OptionForm& form, int archive, const QString& aet, unsigned short port) {
        const QString i = QString::number(archive);
        child<QLineEdit>(form, "txtRemoteAET_" + i)->setText(aet);
        child<QLineEdit>(form, "txtRemoteIP_" + i)->setText("127.0.0.1");
        child<QLineEdit>(form, "txtRemotePort_" + i)->setText(QString::number(port));
    }
    QString shown(OptionForm& form, const QString& label) {
        return child<QLabel>(form, label)->text();
    }
};

TEST_F(OptionFormVerifyTest, EachNodeShowsWhetherItAnsweredAndWhyNot) {
    TORVELLE_NEEDS_PROGRAMS("storescp");
    Storescp storescp;
    ASSERT_TRUE(storescp.running());
    // In the DICOM standard 1, 1, 7 is a permanent rejection by the service user because the
    // called AE title is not recognized, which is why the label must name "WRONG".
    TestScp refusing({.reject = TestScp::Rejection{1, 1, 7}});
    TestScp silent({.silentAssociation = true});
    // The silent peer can end its echo only through this time-out, so a short one keeps the test
    // quick.
    settings_.acseTimeout = 1;
    WritePrinterEntry(
        *store_, {"Film A", "127.0.0.1", QString::number(storescp.port()), "STORESCP", 0, 0, 0});
    WritePrinterNames(*store_, {"Film A"});

    auto form = open(0); // German
    const VerifyTexts texts = VerifyTexts::Load(*languages_[0]);
    child<QLineEdit>(*form, "txtLocalAET")->setText("TORVELLE");
    node(*form, 0, "STORESCP", storescp.port());
    node(*form, 1, "WRONG", refusing.port());
    child<QLineEdit>(*form, "txtRemoteAET_2")->setText("HALF"); // no address, no port
    child<QLineEdit>(*form, "txtWorklist_0")->setText("TORVELLE");
    child<QLineEdit>(*form, "txtWorklist_1")->setText("RIS");
    child<QLineEdit>(*form, "txtWorklist_2")->setText("127.0.0.1");
    child<QLineEdit>(*form, "txtWorklist_3")->setText(QString::number(silent.port()));
    auto* printers = child<QTreeView>(*form, "lvPrinter");
    // The printer button verifies the selected row, and the entry was stored before the form
    // opened so that row 0 exists.
    printers->setCurrentIndex(printers->model()->index(0, 0));

    // The spy has to exist before the first click, or an early result would not be counted.
    QSignalSpy finished(form.get(), &OptionForm::verifyFinished);
    for (const char* button : {"cmdVerifyArchive_0", "cmdVerifyArchive_1", "cmdVerifyArchive_2",
                               "cmdVerifyWorklist", "cmdVerifyPrinter"})
        child<QPushButton>(*form, button)->click();

    // The clicks came back before any node answered: the echoes run elsewhere.
    EXPECT_EQ(shown(*form, "lblVerifyWorklist"), texts.text("Verify.Running"));
    EXPECT_FALSE(child<QPushButton>(*form, "cmdVerifyWorklist")->isEnabled());
    EXPECT_EQ(shown(*form, "lblVerifyArchive_2"), texts.text("Verify.Incomplete"))
        << "an incomplete node is told at once";

    // Five clicks give four signals: both complete archives, the worklist and the printer. The
    // node without address and port never starts an echo.
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 4; }, 20000));
    EXPECT_EQ(shown(*form, "lblVerifyArchive_0"), texts.text("Verify.Accepted"));
    EXPECT_EQ(shown(*form, "lblVerifyArchive_1"),
              texts.text("Verify.RejectedCalledAet").arg("WRONG"));
    EXPECT_EQ(shown(*form, "lblVerifyWorklist"), texts.text("Verify.Timeout"));
    // storescp answers the echo, but it prints no films.
    EXPECT_EQ(shown(*form, "lblVerifyPrinter"), "Film A: " + texts.text("Verify.NoPrint"));
    EXPECT_TRUE(child<QPushButton>(*form, "cmdVerifyWorklist")->isEnabled());
    EXPECT_EQ(settings_.archives[0].aet, "") << "verifying saves nothing";
}

TEST_F(OptionFormVerifyTest, ClosingTheDialogDoesNotWaitForASilentNodesTimeOut) {
    TestScp silent({.silentAssociation = true});
    // The time-out lies far beyond the wait at the end, so a job that is gone by then was ended by
    // closing the form.
    settings_.acseTimeout = 60;
    auto form = open();
    child<QLineEdit>(*form, "txtLocalAET")->setText("TORVELLE");
    node(*form, 0, "SILENT", silent.port());
    child<QPushButton>(*form, "cmdVerifyArchive_0")->click();
    // Without this check the final wait for zero jobs would also pass if no echo had ever started.
    ASSERT_EQ(runner_.activeJobs(), 1);
    form.reset();
    EXPECT_TRUE(WaitFor([this] { return runner_.activeJobs() == 0; }, 10000));
}

TEST_F(OptionFormVerifyTest, WithoutAnOwnAeTitleNothingIsSent) {
    TestScp peer({});
    auto form = open();
    node(*form, 0, "TESTSCP", peer.port());
    child<QPushButton>(*form, "cmdVerifyArchive_0")->click();
    EXPECT_EQ(shown(*form, "lblVerifyArchive_0"), VerifyTexts::English().text("Verify.NoOwnAet"));
    // The refusal is already on the label when click() returns, so no wait is needed before
    // counting associations.
    EXPECT_EQ(peer.associations(), 0);
}

} // namespace
} // namespace torvelle::test
