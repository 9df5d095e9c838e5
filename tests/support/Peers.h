// Tests that need an outside program (a DICOM peer, a checker, ffmpeg): without it they skip,
// unless the run requires every peer (TORVELLE_REQUIRE_PEERS=1, as CI sets it), where a missing
// program fails the test instead of letting it pass unseen.
#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace torvelle::test {

bool PeersRequired();
// The names of the programs that are not on the PATH, empty when every one is there.
QStringList MissingPrograms(const QStringList& programs);
// The message and result of a test whose programs are missing: a skip, or a failure where
// every peer is required.
std::string MissingProgramsMessage(const QStringList& missing);
::testing::TestPartResult::Type MissingProgramsResult();

} // namespace torvelle::test

// First thing in a test body or fixture set-up: ends the test when a program is missing.
#define TORVELLE_NEEDS_PROGRAMS(...)                                                               \
    if (const QStringList torvelleMissing = ::torvelle::test::MissingPrograms({__VA_ARGS__});      \
        torvelleMissing.isEmpty()) {                                                               \
    } else                                                                                         \
        return GTEST_MESSAGE_(::torvelle::test::MissingProgramsMessage(torvelleMissing).c_str(),   \
                              ::torvelle::test::MissingProgramsResult())
