// The options dialog and the printer editor as the operator sees them: every caption whole,
// nothing on top of anything else, the dialog within the smaller screen, in each language; and
// pictures of every tab for a person to look at.
#include "NetFixtures.h"
#include "OptionFormFixture.h"
#include "TestScp.h"
#include "Wait.h"
#include "app/Theme.h"
#include "core/PrinterSettings.h"
#include "options/PrinterList.h"
#include "options/ui/EditPrinterForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace torvelle::test {
namespace {

// The controls that show something: captions, fields, lists, sliders.
QList<QWidget*> ShownControls(QWidget& area) {
    QList<QWidget*> shown;
    for (QWidget* w : area.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QSlider*>(w) || qobject_cast<QTreeView*>(w);
        // Parts of a control (a combo's line, the list's header) belong to it.
        const bool part =
            w->parentWidget() && (qobject_cast<QComboBox*>(w->parentWidget()) ||
                                  qobject_cast<QTreeView*>(w->parentWidget()) ||
                                  qobject_cast<QAbstractScrollArea*>(w->parentWidget()));
        if (control && !part && w->isVisibleTo(&area))
            shown << w;
    }
    return shown;
}

QRect InArea(QWidget* w, QWidget& area) {
    return QRect(w->mapTo(&area, QPoint(0, 0)), w->size());
}

// What a screen shows of area: every caption whole (a control at least as large as the size
// it asks for), and no two controls on top of each other.
void ExpectLaidOutCleanly(QWidget& area, const std::string& where) {
    const QList<QWidget*> controls = ShownControls(area);
    for (QWidget* w : controls) {
        const auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap())
            continue; // wraps instead of being cut
        const QSize wanted = w->minimumSizeHint();
        EXPECT_GE(w->width(), wanted.width())
            << where << ": " << w->objectName().toStdString() << " is cut off";
        EXPECT_GE(w->height(), wanted.height())
            << where << ": " << w->objectName().toStdString() << " is cut off";
    }
    for (int a = 0; a < controls.size(); ++a)
        for (int b = a + 1; b < controls.size(); ++b) {
            if (controls[a]->isAncestorOf(controls[b]) || controls[b]->isAncestorOf(controls[a]))
                continue;
            EXPECT_FALSE(InArea(controls[a], area).intersects(InArea(controls[b], area)))
                << where << ": " << controls[a]->objectName().toStdString() << " overlaps "
                << controls[b]->objectName().toStdString();
        }
}

class OptionFormLayoutTest : public OptionFormFixture {
protected:
    void SetUp() override {
        WritePrinterEntry(*store_,
                          {"Dry film 14x17", "192.168.100.200", "10400", "DRYVIEW8900", 1, 2, 1});
        WritePrinterEntry(*store_, {"Paper", "10.0.0.8", "104", "PAPER", 2, 0, 0});
        WritePrinterNames(*store_, {"Dry film 14x17", "Paper"});
        settings_.institution = QStringLiteral("Tierklinik am Stadtpark");
        settings_.localAet = QStringLiteral("TORVELLE");
        settings_.archives[0] = {QStringLiteral("PACS"), QStringLiteral("192.168.100.10"),
                                 QStringLiteral("104")};
    }
    // The editor for the first printer, as Edit opens it.
    std::unique_ptr<EditPrinterForm> editor(OptionForm& form, int language) {
        form.printerList().PrinterEditMode = PrinterList::EditPrinter;
        auto editor = std::make_unique<EditPrinterForm>(
            form.printerList(), 0, *store_, *languages_[size_t(language)], log_,
            [](QWidget*, const QString&) {}, &form);
        editor->show();
        return editor;
    }
};

TEST_F(OptionFormLayoutTest, EveryCaptionIsWholeNothingOverlapsAndTheDialogFitsTheSmallerScreen) {
    for (int language : {0, 1, 2}) {
        const std::string name = GetLanguageColumn(language).toStdString();
        auto form = open(language);
        auto* tabs = child<QTabWidget>(*form, "SSTabOptions");
        EXPECT_LE(form->width(), 1280 - 40) << name;
        EXPECT_LE(form->height(), 1024 - 80) << name;
        for (int t = 0; t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            QApplication::processEvents();
            ExpectLaidOutCleanly(*tabs->currentWidget(),
                                 name + " " + tabs->tabText(t).toStdString());
        }
        auto edit = editor(*form, language);
        ExpectLaidOutCleanly(*edit, name + " printer editor");
    }
}

// Pictures of every tab and the printer editor in each language, on the screen they are run
// on, for a person to look at:
// TORVELLE_SCREENSHOT_DIR=/tmp/shots xvfb-run -a -s "-screen 0 1280x1024x24" env
// QT_QPA_PLATFORM=xcb
//   build/tests/options/options_tests --gtest_filter='*Screenshots*'    (one command)
TEST_F(OptionFormLayoutTest, Screenshots) {
    const QString target = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    if (target.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR is not set";
    QDir().mkpath(target);
    ApplyTheme(*qApp);
    // Nodes that answer, refuse and cannot be reached, so the Verify results are in the pictures.
    Storescp storescp;
    TestScp unknownCaller({.reject = TestScp::Rejection{1, 1, 3}});
    TestScp busy({.reject = TestScp::Rejection{2, 3, 1}});
    WritePrinterEntry(*store_, {"Dry film 14x17", "127.0.0.1", QString::number(storescp.port()),
                                "STORESCP", 1, 2, 1});
    settings_.archives = {DicomNode{"STORESCP", "127.0.0.1", QString::number(storescp.port())},
                          DicomNode{"PACS", "127.0.0.1", QString::number(unknownCaller.port())},
                          DicomNode{"NOBODY", "127.0.0.1", QString::number(FreePort())}};
    settings_.worklistLocalAet = "TORVELLE";
    settings_.worklist = {"RIS", "127.0.0.1", QString::number(busy.port())};

    QScreen* screen = QGuiApplication::primaryScreen();
    const QString size =
        QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
    auto save = [&](const QString& language, const QString& what) {
        QTest::qWait(100);
        screen->grabWindow(0).save(
            QStringLiteral("%1/options_%2_%3_%4.png").arg(target, size, language, what));
    };
    for (int language : {0, 1, 2}) {
        const QString lang = GetLanguageColumn(language);
        auto form = open(language);
        auto* printers = child<QTreeView>(*form, "lvPrinter");
        printers->setCurrentIndex(printers->model()->index(0, 0));
        QSignalSpy verified(form.get(), &OptionForm::verifyFinished);
        for (const char* button : {"cmdVerifyArchive_0", "cmdVerifyArchive_1", "cmdVerifyArchive_2",
                                   "cmdVerifyWorklist", "cmdVerifyPrinter"})
            child<QPushButton>(*form, button)->click();
        EXPECT_TRUE(WaitFor([&] { return verified.count() == 5; }, 20000));
        auto* tabs = child<QTabWidget>(*form, "SSTabOptions");
        for (int t = 0; t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            save(lang, QStringLiteral("tab%1").arg(t + 1));
        }
        auto edit = editor(*form, language);
        save(lang, QStringLiteral("printer"));
        edit->field(EditPrinterForm::PortField)->clear();
        edit->okButton()->click();
        save(lang, QStringLiteral("printer_empty_port"));
    }
}

} // namespace
} // namespace torvelle::test
