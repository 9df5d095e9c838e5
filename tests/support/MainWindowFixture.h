// A main window on a temporary program folder with its folders and an empty database.
#pragma once

#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"
#include "support/TestProgramFolder.h"

#include <gtest/gtest.h>
#include <memory>

namespace torvelle::test {

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("Quarnel.ini", {});
        ws = std::make_unique<Workstation>(
            folder.path(), std::make_unique<SettingsStore>(folder.file("Quarnel.ini")));
        ASSERT_TRUE(CreateStartupFolders(ws->paths));
        ASSERT_TRUE(CopyTemplateDatabaseIfMissing(ws->paths));
        form = std::make_unique<MainForm>(*ws);
        form->resize(1280, 1000);
        form->show();
    }

    TestProgramFolder folder;
    std::unique_ptr<Workstation> ws;
    std::unique_ptr<MainForm> form;
};

} // namespace torvelle::test
