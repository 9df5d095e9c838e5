// Records audit events without end until it is killed: the audit trail's test kills it in the
// middle of its writes.
#include "core/AuditTrail.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    torvelle::AuditTrail audit(QString::fromLocal8Bit(argv[1]), 64 * 1024);
    // Long lines, so that a batch crosses the pages of the file and a kill can fall inside it.
    const QStringList uids(40, QStringLiteral("2.25.123456789012345678901234567890123456"));
    std::puts("ready");
    std::fflush(stdout);
    for (qint64 n = 0;; ++n)
        audit.Record({.action = QStringLiteral("ImagesSent"),
                      .patientId = QString::number(n),
                      .instanceUids = uids,
                      .detail = QStringLiteral("ARCHIVE1 at 127.0.0.1:104")});
}
