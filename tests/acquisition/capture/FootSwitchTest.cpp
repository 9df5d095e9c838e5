#include "acquisition/capture/FootSwitch.h"

#include <gtest/gtest.h>

using namespace torvelle;

namespace {

// The serial line this machine lacks: its clear-to-send state and availability set by the test.
struct FakeLine : SerialLine {
    bool present = true;
    bool opened = false;
    bool cts = false;
    int openAttempts = 0;
    bool open() override {
        ++openAttempts;
        opened = present;
        return opened;
    }
    bool isOpen() const override { return opened; }
    bool clearToSend() override { return cts; }
};

struct Rig {
    FakeLine* line = new FakeLine;
    qint64 now = 0;
    int grabs = 0;
    FootSwitch footSwitch{std::unique_ptr<SerialLine>(line), [this] { return now; }};
    Rig() {
        QObject::connect(&footSwitch, &FootSwitch::triggered, [this] { ++grabs; });
        footSwitch.start();
        footSwitch.stop(); // the test polls by hand
        footSwitch.poll();
    }
    void at(qint64 ms, bool cts) {
        now = ms;
        line->cts = cts;
        footSwitch.poll();
    }
};

} // namespace

TEST(FootSwitch, PressAndReleaseWithinASecondGrabOnceAndAHeldSwitchGrabsAgainOnRelease) {
    struct Step {
        qint64 ms;
        bool cts;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int grabs;
    } cases[] = {
        {"press and release quickly", {{100, true}, {400, false}}, 1},
        {"held for longer than a second", {{100, true}, {1500, false}}, 2},
        {"no change of the line", {{100, false}, {2000, false}}, 0},
        {"chattering contact", {{100, true}, {120, false}, {140, true}, {160, false}}, 1},
        {"two presses two seconds apart",
         {{100, true}, {300, false}, {2300, true}, {2500, false}},
         2},
    };
    for (const Case& c : cases) {
        Rig rig;
        for (const Step& s : c.steps)
            rig.at(s.ms, s.cts);
        EXPECT_EQ(rig.grabs, c.grabs) << c.what;
    }
}

TEST(FootSwitch, AClosedPortIsOpenedAgainWhenFoundClosedWithoutGrabbing) {
    Rig rig;
    rig.line->opened = false; // the adapter was pulled
    rig.line->present = false;
    rig.at(1100, true);  // found closed: opening is tried and fails
    rig.at(1150, false); // within the pause between attempts: not tried again
    EXPECT_EQ(rig.line->openAttempts, 2);
    rig.line->present = true;
    rig.at(2200, true); // reopened; the state seen on opening is no change
    EXPECT_TRUE(rig.footSwitch.lineOpen());
    EXPECT_EQ(rig.line->openAttempts, 3);
    EXPECT_EQ(rig.grabs, 0);
    rig.at(2300, false);
    EXPECT_EQ(rig.grabs, 1);
}

TEST(FootSwitch, AMissingSerialDeviceIsNoError) {
    QtSerialLine line(QStringLiteral("/dev/torvelle-no-such-port"));
    EXPECT_FALSE(line.open());
    EXPECT_FALSE(line.isOpen());
}
