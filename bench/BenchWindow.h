// The whole main window on a program folder of its own, for the benchmarks that measure a path
// through the running workstation: the built installation's database and texts copied in, the
// start-up folders made, every part composed and the window shown.
#pragma once

#include "app/Composition.h"
#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace torvelle::bench {

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<Workstation> ws;
    std::unique_ptr<Composition> parts;

    // Without live video unless asked, as the import runs whatever the video does.
    explicit Window(bool liveVideo = false) {
        for (const char* entry : {"defaultlocal.mdb", "GUI/guilang.dat"}) {
            QDir().mkpath(QFileInfo(dir.filePath(entry)).path());
            QFile::copy(QStringLiteral(TORVELLE_BUILT_APP_DIR "/") + entry, dir.filePath(entry));
        }
        ws = std::make_unique<Workstation>(dir.path(),
                                           std::make_unique<SettingsStore>(dir.filePath("q.ini")));
        CreateStartupFolders(ws->paths);
        CopyTemplateDatabaseIfMissing(ws->paths);
        // No foot switch on a benchmark machine's serial port.
        ws->settings.serialPort = dir.filePath("no-serial-port");
        parts = std::make_unique<Composition>(*ws, Composition::Options{.liveVideo = liveVideo});
        parts->form().resize(1600, 1000);
        parts->form().show();
    }
};

} // namespace torvelle::bench
