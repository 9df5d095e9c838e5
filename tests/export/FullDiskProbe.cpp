// Prepares a mail folder while no file may grow beyond a given size, as on a disk that is full:
//
//   export_full_disk_probe <program folder> <largest file in bytes> <stored file>...
//
// Prints "progress <value>/<maximum>", "zip <code>", "texts <0|1>", "pictures <n>" and
// "ready <0|1>", one a line. The limit is set only after the stored files were made.
#include "core/AppPaths.h"
#include "core/Log.h"
#include "export/MailExport.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const torvelle::AppPaths paths(arguments[1]);
    torvelle::Log log(paths.logs());
    // Opens the log before the limit: an entry must still get out once the disk is "full".
    log.LogError(0, QStringLiteral("probe started"), QStringLiteral("probe"));
    // Beyond the limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = arguments[2].toULongLong();
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        return 3;
    const torvelle::MailJob job{arguments.mid(3), {}, paths.exportDir()};
    int lastValue = -1, lastMaximum = -1;
    const torvelle::MailOutcome outcome = torvelle::PrepareMail(
        job, {QStringLiteral("Subject"), QStringLiteral("Message")},
        QDateTime(QDate(2009, 1, 8), QTime(14, 30, 5)), log, [&](int value, int maximum) {
            lastValue = value;
            lastMaximum = maximum;
        });
    std::printf("progress %d/%d\nzip %d\ntexts %d\npictures %d\nready %d\n", lastValue, lastMaximum,
                int(outcome.zip), outcome.textsWritten ? 1 : 0,
                int(outcome.pictures.pictures.size()), outcome.complete() ? 1 : 0);
    return 0;
}
