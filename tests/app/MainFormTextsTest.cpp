/*
 * Checks that the main window takes its captions from the language database in the language set in
 * the settings file, and what it shows when that database is gone or one of its texts is null. The
 * window tests write a program folder, build a workstation on it, put a database tab into a main
 * form, apply the texts and then read the widgets back by object name. One test goes without a
 * window and looks up the keys of the text plans directly in the database. The last two use a
 * ready test window for Qt's own translated words and for tooltips.
 */
#include "app/MainFormTexts.h"

#include "app/InterfaceTranslations.h"
#include "app/MainForm.h"
#include "app/Workstation.h"
#include "core/ui/ApplyWindowTexts.h"
#include "database/ui/DatabaseTab.h"
#include "database/ui/DatabaseTabTexts.h"
#include "support/LanguageDbFixture.h"
#include "support/MainWindowFixture.h"
#include "support/TestProgramFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// The settings file is written before the store is built on it, so the language is already there
// when the workstation starts. Language 2, for example, gives a [GUI] section with Language=2.
std::unique_ptr<Workstation> MakeWorkstation(const TestProgramFolder& folder, int language) {
    folder.write("Quarnel.ini", "[GUI]\nLanguage=" + QByteArray::number(language) + "\n");
    return std::make_unique<Workstation>(
        folder.path(), std::make_unique<SettingsStore>(folder.file("Quarnel.ini")));
}

// The main window with its database tab, as the composition makes it.
std::unique_ptr<MainForm> MakeMainForm(Workstation& ws) {
    // The tab is handed over as a raw pointer and nothing here deletes it, so the window has to
    // take it over. Callers declare the window after the workstation; locals go in reverse order,
    // so the window is gone before the parts it was built from.
    auto* tab = new DatabaseTab(
        {ws.patient, ws.paths, *ws.store, ws.settings, ws.language, ws.messages, ws.log}, {});
    return std::make_unique<MainForm>(ws.program, ws.patient.fields(), tab);
}

// findChild searches the whole tree below the form by object name. Callers use the result
// directly, so they rely on a combo box with exactly this name.
QComboBox* PeriodList(const MainForm& form) {
    return form.findChild<QComboBox*>("cboPeriod");
}
// Columns count from 0 while the title keys count from 1: column 2 shows the title stored under
// ListView1.Item(3).
QString DatabaseHeader(const MainForm& form, int column) {
    return form.findChild<QTreeView*>("lvDatabase")
        ->model()
        ->headerData(column, Qt::Horizontal)
        .toString();
}
QString SearchCaption(const MainForm& form) {
    return form.findChild<QPushButton*>("cmdSearch")->text();
}

// Every caption the window shows, by component (and tab, column, entry, row where it has
// several). Qt's own unnamed helpers (separators, tab scroll buttons) and the status bar are not
// captions.
QStringList Captions(const MainForm& form) {
    // Each entry is name=caption, so an empty caption is an entry that ends with '='. Two lists
    // taken from the same window can be compared as a whole to show that no caption changed.
    QStringList all;
    // An unnamed separator would add a bare '=' and fail the test that looks for empty captions.
    for (QAction* a : form.findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !a->objectName().startsWith("qt_"))
            all << a->objectName() + "=" + a->text();
    // Push buttons are all taken; other kinds of button count only when their name starts with
    // opt, which keeps out the tool buttons Qt makes for tab scrolling.
    for (QAbstractButton* b : form.findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(b) || b->objectName().startsWith("opt"))
            all << b->objectName() + "=" + b->text();
    for (QLabel* l : form.findChildren<QLabel*>())
        if (l->objectName().startsWith("lbl"))
            all << l->objectName() + "=" + l->text();
    // Group boxes are not filtered by name, so one without a title counts as an empty caption.
    for (QGroupBox* g : form.findChildren<QGroupBox*>())
        all << g->objectName() + "=" + g->title();
    for (QMenu* m : form.findChildren<QMenu*>())
        if (m->objectName().startsWith("mnu")) // pop-up menus have no title
            all << m->objectName() + "=" + m->title();
    for (int i = 0; i < form.toolPane()->count(); ++i)
        all << "tab=" + form.toolPane()->tabText(i);
    for (int i = 0; i < PeriodList(form)->count(); ++i)
        all << "period=" + PeriodList(form)->itemText(i);
    const QTreeView* results = form.findChild<QTreeView*>("lvDatabase");
    for (int i = 0; i < results->model()->columnCount(); ++i)
        all << "column=" + DatabaseHeader(form, i);
    // Column 1 holds the title of each patient field. The value caption is the header of column 0.
    const QAbstractItemModel* fields = form.patientFieldList()->model();
    for (int i = 0; i < fields->rowCount(); ++i)
        all << "row=" + fields->index(i, 1).data().toString();
    return all;
}

// Holds no state: the tests make their own folder, so none depends on what another has left
// behind.
class MainFormTexts : public ::testing::Test {};

} // namespace

// A renamed or forgotten component would leave its caption in the built-in language.
TEST_F(MainFormTexts, EveryComponentTheTextsNameExists) {
    TestProgramFolder folder;
    auto ws = MakeWorkstation(folder, 1);
    std::unique_ptr<MainForm> window = MakeMainForm(*ws);
    MainForm& form = *window;
    // Opened by hand because ApplyTexts is called directly here; the tests that go through
    // SetupMainWindowTexts do not open it first.
    ASSERT_TRUE(ws->language.OpenLanguageDatabase());
    // The tables differ in length, so they are wrapped as spans to fit one list. Applying them one
    // by one ties a missing component or a failed key to its own table.
    for (std::span<const TextItem> items :
         {std::span<const TextItem>(kMainFormTexts), std::span<const TextItem>(kDatabaseTabTexts),
          std::span<const TextItem>(kDatabaseTabHeaders),
          std::span<const TextItem>(kDatabaseTabOwnTexts)}) {
        const TextSetupResult result =
            ApplyTexts(form, ws->language, items, ws->log, QStringLiteral("MainForm Form_Load"));
        EXPECT_TRUE(result.finished) << result.failedKey.toStdString();
        EXPECT_TRUE(result.missingObjects.isEmpty())
            << result.missingObjects.join(", ").toStdString();
    }
    EXPECT_TRUE(ErrorLogLines(ws->log.errorLogPath()).isEmpty());
}

// Languages 0, 1 and 2 each expect their own words. Language 7 expects the same words as 1, so a
// number without texts of its own must end up in English.
TEST_F(MainFormTexts, TheWindowShowsTheChosenLanguage) {
    struct Case {
        int language;
        const char* search;
        const char* newStudy;
        const char* ownerTitle;
        const char* lastPeriod;
        const char* fullScreen;
        const char* valueHeader;
    };
    const Case cases[] = {
        {0, "Suchen", "Neue Untersuchung", "Besitzer", "Letzte 23 Tage", "Vollbild", "Wert"},
        {1, "Search", "New Study", "Owner Name", "Last 23 days", "Full Screen", "Value"},
        {2, "Sök", "Ny undersökning", "Ägare", "Senaste 23 dagarna", "Helskärm", "Värde"},
        {7, "Search", "New Study", "Owner Name", "Last 23 days", "Full Screen", "Value"}};
    for (const Case& c : cases) {
        TestProgramFolder folder;
        auto ws = MakeWorkstation(folder, c.language);
        std::unique_ptr<MainForm> window = MakeMainForm(*ws);
        MainForm& form = *window;
        form.SetupMainWindowTexts(ws->language, ws->log);
        const QString newStudy = QString::fromUtf8(c.newStudy);
        EXPECT_EQ(SearchCaption(form), QString::fromUtf8(c.search)) << c.language;
        EXPECT_EQ(form.button(Command::PatientNewStudy)->text(), newStudy) << c.language;
        // The menu entry shares the button's text.
        EXPECT_EQ(form.action(Command::FileNewStudy)->text(), newStudy) << c.language;
        EXPECT_EQ(form.button(Command::SonoFullScreen)->text(), QString::fromUtf8(c.fullScreen))
            << c.language;
        EXPECT_EQ(form.patientFieldList()->model()->headerData(0, Qt::Horizontal).toString(),
                  QString::fromUtf8(c.valueHeader));
        // The first patient field and column 1 of the search list must show the same owner title,
        // though they belong to different models.
        EXPECT_EQ(form.patientFieldList()->model()->index(0, 1).data().toString(),
                  QString::fromUtf8(c.ownerTitle));
        EXPECT_EQ(DatabaseHeader(form, 1), QString::fromUtf8(c.ownerTitle));
        // The texts must replace the entries, not add to them: there are still four, and the last,
        // at index 3, is the one with the day count.
        EXPECT_EQ(PeriodList(form)->count(), 4);
        EXPECT_EQ(PeriodList(form)->itemText(3), QString::fromUtf8(c.lastPeriod));
        // Applying the texts must also close the database again.
        EXPECT_FALSE(ws->language.isOpen());
        EXPECT_TRUE(ErrorLogLines(ws->log.errorLogPath()).isEmpty()) << c.language;
        for (const QString& caption : Captions(form))
            EXPECT_FALSE(caption.endsWith('=')) << caption.toStdString();
    }
}

// The workstation must stay usable without its texts: the built-in captions stay, the failure
// is logged once, and message boxes fall back to the English texts.
TEST_F(MainFormTexts, WithoutALanguageDatabaseTheBuiltInCaptionsStay) {
    TestProgramFolder folder;
    // The test folder comes with a language database, so it is removed before the workstation is
    // made and can open it.
    QFile::remove(folder.file("GUI/guilang.dat"));
    auto ws = MakeWorkstation(folder, 0);
    std::unique_ptr<MainForm> window = MakeMainForm(*ws);
    MainForm& form = *window;
    const QStringList before = Captions(form);
    form.SetupMainWindowTexts(ws->language, ws->log);
    EXPECT_EQ(Captions(form), before);
    // Language 0 would give "Suchen", so the English word shows that the caption is the built-in
    // one.
    EXPECT_EQ(SearchCaption(form), "Search");
    // One line for the whole attempt, not one for each caption that found no text.
    EXPECT_EQ(ErrorLogLines(ws->log.errorLogPath()).size(), 1);
    EXPECT_EQ(ws->messages.message(6), BuiltinEnglishMessages().message(6));
    // The failed attempt must not create a new file in place of the missing one.
    EXPECT_FALSE(QFile::exists(folder.file("GUI/guilang.dat")));
}

// Texts are applied in order up to the first failure. cmdNewStudy comes before the null text of
// cmdEditPatient and is taken; the edit button, the File menu entry and the search button keep
// their built-in captions.
TEST_F(MainFormTexts, AFailingCaptionLeavesTheRestBuiltInAndIsLoggedUnderTheWindow) {
    TestProgramFolder folder;
    std::vector<LanguageRow> rows;
    // The rows are made from the plans themselves, so every key a window asks for exists and the
    // null text is the one planned cause of failure.
    const WindowTextPlans plans = AllWindowTextPlans();
    for (const WindowTexts& window : plans.all()) {
        for (const TextItem& item : window.items) {
            const QString key = QString::fromLatin1(item.key);
            const QString table = item.source == TextSource::Title ? "tblTitles" : "tblComponents";
            // The prefix tells a stored text from a built-in one: "T cmdNewStudy" can only come
            // from this database. The null goes into the English column, the one language 1 reads;
            // the "x" beside it would reveal a read from the wrong column.
            const QVariant english = key == "cmdEditPatient" ? QVariant() : QVariant("T " + key);
            rows.push_back({table, key, "x", english, "x"});
        }
    }
    ASSERT_TRUE(WriteLanguageDb(folder.file("GUI/guilang.dat"), rows));
    auto ws = MakeWorkstation(folder, 1);
    std::unique_ptr<MainForm> window = MakeMainForm(*ws);
    MainForm& form = *window;
    form.SetupMainWindowTexts(ws->language, ws->log);
    EXPECT_EQ(form.button(Command::PatientNewStudy)->text(), "T cmdNewStudy");
    EXPECT_EQ(form.button(Command::PatientEdit)->text(), "Edit Patient");
    // The entry takes the same text as the button, but only after the failing key, so it still has
    // its built-in caption with the ampersand.
    EXPECT_EQ(form.action(Command::FileNewStudy)->text(), "&New Study");
    EXPECT_EQ(SearchCaption(form), "Search");
    // The search list's headers are a step of their own and still take the titles.
    EXPECT_EQ(DatabaseHeader(form, 2), "T ListView1.Item(3)");
    const QStringList lines = ErrorLogLines(ws->log.errorLogPath());
    // Exactly one line shows that the failure is reported once, with both the key and the window
    // in it.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("cmdEditPatient") && lines[0].contains("MainForm Form_Load"))
        << lines[0].toStdString();
}

// A text a window asks for without a row in every language would show as an empty caption: the
// plans of every window, and the tooltip of the commands not there yet, are checked against the
// database the build ships.
TEST_F(MainFormTexts, EveryTextAWindowAsksForIsStoredInAllThreeLanguages) {
    TestProgramFolder folder;
    Log log(folder.file("Logs"));
    const WindowTextPlans plans = AllWindowTextPlans();
    for (int language : {0, 1, 2}) {
        LanguageDatabase languageDb(BuiltLanguageDb(), language, log);
        ASSERT_TRUE(languageDb.OpenLanguageDatabase());
        QStringList missing;
        for (const WindowTexts& window : plans.all()) {
            for (const TextItem& item : window.items) {
                const QString key = QString::fromLatin1(item.key);
                // Only the component lookup reports through this flag. For a title it stays true,
                // and a missing one is seen by its empty text.
                bool ok = true;
                const QString text = item.source == TextSource::Component
                                         ? languageDb.GetComponentText(key, &ok)
                                         : languageDb.GetTitleText(key);
                // A text of blanks alone counts as missing too, since it would look empty on
                // screen.
                if (!ok || text.trimmed().isEmpty())
                    missing << QStringLiteral("%1 %2").arg(QLatin1String(window.window), key);
            }
        }
        if (languageDb.GetTitleText(QLatin1String(kNotAvailableYetKey)).trimmed().isEmpty())
            missing << QLatin1String(kNotAvailableYetKey);
        // Checked once per language after all lookups, so a failure lists every missing key
        // together with the language column.
        EXPECT_TRUE(missing.isEmpty()) << GetLanguageColumn(language).toStdString() << ": "
                                       << missing.join(QStringLiteral(", ")).toStdString();
    }
}

// Qt's own words follow the interface language: the keys of the menus' shortcuts and the month
// names of its windows (the file dialog's dates).
TEST(QtTexts, ShortcutKeysAndMonthNamesSpeakTheInterfaceLanguage) {
    const struct {
        int language;
        const char* remove;
        const char* december;
    } cases[] = {
        {0, "Umschalt+Entf", "Dez."}, {2, "Skift+Delete", "dec."}, {1, "Shift+Del", "Dec"}};
    // A default-constructed QLocale is a copy of the current default, kept here to compare with
    // after the last round.
    const QLocale before;
    for (const auto& c : cases) {
        test::TestProgramFolder folder;
        test::MainWindow window(folder, false,
                                "[GUI]\nLanguage=" + QByteArray::number(c.language) + "\n");
        ASSERT_TRUE(window.prepared);
        // Lives until the end of the round, so the next language starts from the restored default.
        // It is declared after the window and therefore goes first.
        const InterfaceTranslations translations(window.ws->language, c.language);
        const QKeySequence keys = window.form().action(Command::ImageRemove)->shortcut();
        // Only the native form of a key sequence is translated; the portable form, the default of
        // toString, would read the same in all languages.
        EXPECT_EQ(keys.toString(QKeySequence::NativeText), QString::fromUtf8(c.remove))
            << c.language;
        EXPECT_EQ(QLocale().toString(QDate(2026, 12, 18), QStringLiteral("MMM")),
                  QString::fromUtf8(c.december))
            << c.language;
    }
    EXPECT_EQ(QLocale(), before) << "the default goes back with the translations";
}

// Every button of the main window and the body-part list explain themselves in the interface
// language, the capture buttons with their keys; recording has its keys in the File menu.
TEST(MainFormToolTips, EveryButtonHasATooltipWithItsKeyInEveryLanguage) {
    const struct {
        int language;
        const char* grab;
        const char* startRecording;
    } cases[] = {{0, "Standbild aufnehmen (F2)", "Aufnahme starten"},
                 {1, "Grab a still image (F2)", "Start Recording"},
                 {2, "Ta en stillbild (F2)", "Starta inspelning"}};
    for (const auto& c : cases) {
        test::TestProgramFolder folder;
        test::MainWindow window(folder, true,
                                "[GUI]\nLanguage=" + QByteArray::number(c.language) + "\n");
        ASSERT_TRUE(window.prepared);
        window.parts->LoadMainWindow();
        MainForm& form = window.form();
        // Collected afresh for each language: a tooltip that is already in the list means two
        // buttons explain themselves with the same words.
        QStringList tips;
        for (const CommandInfo& info : kCommands) {
            // A command without a button gives null here and is skipped.
            if (QPushButton* b = form.button(info.command)) {
                EXPECT_FALSE(b->toolTip().isEmpty()) << info.objectName << " " << c.language;
                EXPECT_FALSE(tips.contains(b->toolTip())) << info.objectName;
                tips << b->toolTip();
            }
        }
        EXPECT_FALSE(form.bodypartList()->toolTip().isEmpty());
        EXPECT_EQ(form.button(Command::SonoGrabFrame)->toolTip(), QString::fromUtf8(c.grab));
        // The key at the end is the same in every language, so it is checked apart from the words.
        // It must agree with the shortcut of the matching File menu entry below.
        EXPECT_TRUE(form.button(Command::SonoStartRecording)->toolTip().endsWith("(F7)"));
        EXPECT_TRUE(form.button(Command::SonoStopRecording)->toolTip().endsWith("(F8)"));
        QAction* start = form.action(Command::FileStartRecording);
        EXPECT_EQ(start->text(), QString::fromUtf8(c.startRecording));
        EXPECT_EQ(start->shortcut(), QKeySequence(Qt::Key_F7));
        // Qt does not trigger a disabled action by its shortcut, so F7 works only while this entry
        // is enabled.
        EXPECT_TRUE(start->isEnabled());
        EXPECT_EQ(form.action(Command::FileStopRecording)->shortcut(), QKeySequence(Qt::Key_F8));
        form.close();
    }
}
