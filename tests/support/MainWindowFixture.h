// A main window with all its parts on a temporary program folder with its folders and an empty
// database; the live video only where a test asks for it.
#pragma once

#include "app/Composition.h"
#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"
#include "support/TestProgramFolder.h"

#include <gtest/gtest.h>
#include <memory>

namespace torvelle::test {

// The parts of a workstation on folder, the window shown at a usual size.
struct MainWindow {
    explicit MainWindow(const TestProgramFolder& folder, bool liveVideo = false,
                        const QByteArray& ini = {}) {
        folder.write("Quarnel.ini", ini);
        ws = std::make_unique<Workstation>(
            folder.path(), std::make_unique<SettingsStore>(folder.file("Quarnel.ini")));
        // No foot switch on the test machine's serial port.
        ws->settings.serialPort = folder.file("no-serial-port");
        prepared = CreateStartupFolders(ws->paths) && CopyTemplateDatabaseIfMissing(ws->paths);
        parts = std::make_unique<Composition>(*ws, Composition::Options{.liveVideo = liveVideo});
    }
    MainForm& form() { return parts->form(); }
    void show(QSize size = {1280, 1000}) {
        form().resize(size);
        form().show();
    }

    std::unique_ptr<Workstation> ws;
    std::unique_ptr<Composition> parts;
    bool prepared = false;
};

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>(folder);
        ASSERT_TRUE(window->prepared);
        ws = window->ws.get();
        parts = window->parts.get();
        form = &parts->form();
        window->show();
    }
    void TearDown() override { window.reset(); }

    TestProgramFolder folder;
    std::unique_ptr<MainWindow> window;
    Workstation* ws = nullptr;
    Composition* parts = nullptr;
    MainForm* form = nullptr;
};

} // namespace torvelle::test
