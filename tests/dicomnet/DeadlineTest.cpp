// A peer that trickles its answer a byte at a time: each read succeeds within its time-out, so
// only the deadline of the whole call ends the echo, the send and the worklist query.
#include "NetFixtures.h"
#include "TricklingPeer.h"
#include "dicomnet/net/NetTexts.h"
#include "dicomnet/net/StoreScu.h"
#include "dicomnet/net/Verify.h"
#include "dicomnet/net/WorklistQuery.h"
#include "support/QtPrint.h"

#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

TEST(CallDeadline, ATricklingPeerIsToldTooSlowOnceTheWholeCallPassesItsDeadline) {
    TricklingPeer peer(200);
    AssociationTarget target = LocalTarget(QStringLiteral("TRICKLE"), peer.port(), 5);
    target.timeouts.acseSeconds = 5;
    target.timeouts.callSeconds = 2;
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::function<NetResult()> call;
    } cases[] = {
        {"echo", [&] { return Echo(target); }},
        {"send",
         [&] {
             return StoreImages(target, {StoreItem::Memory(MakeImage(dir.path()))})
                 .outcomes.front()
                 .result;
         }},
        {"worklist query",
         [&] {
             return QueryWorklist(
                        {target, QStringLiteral("TORVELLE"), {}, {}, QDate::currentDate()})
                 .result;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const NetResult result = c.call();
        // Without the deadline the answer of 4,000 bytes would take over 13 minutes.
        EXPECT_LT(timer.elapsed(), 20000);
        EXPECT_EQ(result.failure, NetFailure::TooSlow) << DescribeNetResult(result).toStdString();
        EXPECT_EQ(
            DescribeStoreOutcome({.result = result}, target, NetTexts::English()),
            QStringLiteral("The archive answers too slowly (the call took longer than 2 s)."));
    }
}

TEST(CallDeadline, ByDefaultAWholeCallMayTakeTwiceTheDimseTimeOut) {
    Settings settings;
    settings.dimseTimeout = 30;
    EXPECT_EQ(TimeoutsFrom(settings).callSeconds, 60);
    settings.callDeadline = 45;
    EXPECT_EQ(TimeoutsFrom(settings).callSeconds, 45);
}
