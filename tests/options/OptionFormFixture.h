// What the options dialog tests share: a settings file in a temporary folder, the built language
// database in each language, the synthetic-scanner capture, and the dialog opened on them with
// answers instead of the font dialog, the printer editor's own loop and message boxes.
#pragma once

#include "acquisition/capture/GstVideoCapture.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "options/OptionFields.h"
#include "options/ui/OptionForm.h"
#include "support/QtPrint.h"

#include <QTemporaryDir>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace torvelle::test {

class OptionFormFixture : public ::testing::Test {
protected:
    OptionFormFixture();
    ~OptionFormFixture() override;

    QString ini() const { return dir_.filePath(QStringLiteral("Quarnel.ini")); }
    // The dialog on the current settings and store, its texts in language, shown.
    std::unique_ptr<OptionForm> open(int language = 1);
    // What a new run of the program starts with: the settings file read afresh.
    void restart();
    QStringList errorLog() const;

    template <typename T> static T* child(QWidget& window, const QString& name) {
        T* found = window.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    QTemporaryDir dir_;
    Log log_{dir_.filePath(QStringLiteral("Logs"))};
    std::unique_ptr<SettingsStore> store_;
    Settings settings_;
    std::unique_ptr<GstVideoCapture> capture_;
    std::array<std::unique_ptr<LanguageDatabase>, 3> languages_;
    JobRunner runner_;

    // How the printer editor is answered (it is not run modally); cancelled when empty.
    std::function<int(EditPrinterForm&)> editor_;
    // The font dialog's answer; cancelled when empty.
    std::optional<QFont> chosenFont_;
    QStringList warnings_;
    OptionForm::Hooks hooks();
};

// The captions of the main window's tool pane tabs, as the main window shows them.
QStringList ToolTabCaptions(LanguageDatabase& language);

// Every field as "name=value", for comparisons that say which field differs.
QStringList Describe(const OptionFields& fields);

} // namespace torvelle::test
