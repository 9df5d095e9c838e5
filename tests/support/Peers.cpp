// Whether a test's outside programs are there, and what a missing one makes of the test.
#include "Peers.h"

#include <QStandardPaths>
#include <QtGlobal>

namespace torvelle::test {

bool PeersRequired() {
    return qEnvironmentVariableIntValue("TORVELLE_REQUIRE_PEERS") != 0;
}

QStringList MissingPrograms(const QStringList& programs) {
    QStringList missing;
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing << program;
    return missing;
}

std::string MissingProgramsMessage(const QStringList& missing) {
    return (QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))).toStdString();
}

::testing::TestPartResult::Type MissingProgramsResult() {
    return PeersRequired() ? ::testing::TestPartResult::kFatalFailure
                           : ::testing::TestPartResult::kSkip;
}

} // namespace torvelle::test
