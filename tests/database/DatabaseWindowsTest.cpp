/*
 * Drives the database tab and its image list window through their widgets and slots, and checks
 * what they show against what is left in files and rows. Tests build a WindowFixture, store
 * patients and images through it, then click, press keys or call a slot directly. The fixture's
 * hooks answer questions and collect error texts instead of showing boxes, and watch() records the
 * signals meant for the strip, so requests can be compared with their effect on disk. The fixture
 * has to outlive the windows, since both hold its address. The screenshot test only saves
 * pictures, and only when asked to.
 */
#include "DatabaseFixture.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "core/WindowTexts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "database/ImageListModel.h"
#include "database/SearchResultModel.h"
#include "database/ThumbnailLoader.h"
#include "database/ui/DatabaseTab.h"
#include "database/ui/DatabaseTabTexts.h"
#include "database/ui/FieldEditForm.h"
#include "database/ui/ImagesForm.h"
#include "support/Immutable.h"
#include "support/Wait.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;

namespace {

const QString kWhere = QStringLiteral("test");

struct WindowFixture : DatabaseFixture {
    // The messages are loaded from the language database object in the initializer list, so
    // language must stay declared before messages. Language 1 is English, which is why captions
    // are compared with English words.
    WindowFixture()
        : store(folder.file("Quarnel.ini")), language(paths.languageDb(), 1, log),
          messages(LoadMessages(language)) {
        language.OpenLanguageDatabase();
        session.fields().LoadTitles(language);
        language.CloseLanguageDatabase();
    }
    // The answer is read when the question comes up, not when the hooks are made, so a test can
    // say No first and Yes later with the same window.
    DatabaseTab::Hooks hooks() {
        DatabaseTab::Hooks h;
        h.images.confirmDelete = [this](QWidget*, const QString& text) {
            questions.append(text);
            return answer;
        };
        h.showError = [this](QWidget*, const QString& text) { errors.append(text); };
        // Period searches count back from this fixed day, so the stored image dates keep their
        // distance from it whenever the tests run.
        h.today = [] { return QDate(2009, 3, 31); };
        return h;
    }
    // What the tab or its image list asks of the strip, as the strip would receive it.
    template <typename Window> void watch(Window* window) {
        // Only the file name is kept, so expectations need not know the temporary folder.
        QObject::connect(window, &Window::imageOpenRequested, [this](const QString& path) {
            opened.append(QFileInfo(path).fileName());
        });
        // The lambda runs inside the emit, so it sees the disk as it is at that moment. A plain
        // "u3" in the list proves the file was still there; "u3 (already gone)" would show that
        // files went first.
        QObject::connect(window, &Window::imageToBeDeleted, [this](const QString& uid) {
            // The strip lets go while every file of the image is still there.
            removedFromStrip.append(uid + (QFileInfo::exists(paths.dcmImg() + "/" + uid + ".dcm")
                                               ? ""
                                               : " (already gone)"));
        });
    }
    // The tab is shown because isVisible() on its child widgets is false as long as their window
    // is hidden.
    std::unique_ptr<DatabaseTab> tab() {
        auto t = std::make_unique<DatabaseTab>(
            DatabaseTab::Parts{session, paths, store, settings, language, messages, log}, hooks());
        watch(t.get());
        t->resize(300, 600);
        t->show();
        return t;
    }
    // A stored image: its files (a real thumbnail) and its row.
    void storeImage(const QString& id, const QString& uid, const QDate& day, const QTime& time,
                    bool archived = false) {
        // The .dcm and .raw bodies are placeholders whose names and presence are what count; the
        // thumbnail has to be a picture that can be decoded, because the preview shows it.
        folder.write("dcmImg/" + uid + ".dcm", "DICM");
        QImage thumb(64, 48, QImage::Format_RGB32);
        thumb.fill(Qt::darkCyan);
        thumb.save(paths.dcmImg() + "/" + uid + ".jpg");
        folder.write("RAW/" + uid + ".raw", "raw");
        db.open();
        InsertImage(db, {id, "", "Heart", uid, day, time}, kWhere);
        if (archived)
            MarkImageArchived(db, uid, kWhere);
        db.close();
    }
    QStringList files() const {
        // Hidden files are listed too, so a leftover under a hidden name makes a comparison fail.
        // Sorting by name gives a fixed order to compare with.
        QStringList names = QDir(paths.dcmImg()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        return names;
    }

    SettingsStore store;
    LanguageDatabase language;
    MessageTable messages;
    QStringList opened, removedFromStrip, questions, errors;
    bool answer = true;
};

using test::Immutable;

// Adds whole rows to the selection in the order given, which may differ from the grid's order.
// Without the Rows flag only the cell in column 0 would be selected.
void Select(QTableView* grid, std::initializer_list<int> rows) {
    grid->clearSelection();
    for (int r : rows)
        grid->selectionModel()->select(grid->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

TEST(DatabaseTab, AnEmptySearchListsEveryPatientInOrderAndShowsTheStar) {
    WindowFixture f;
    StorePatient(f, {"2", "Rex", "miller", "01.02.2005", "M"});
    StorePatient(f, {"1", "Bella", "Gill", "12.05.2004", "f"});
    StorePatient(f, {"3", "Kitty", "Müller", "01.01.2001", "F"});
    auto tab = f.tab();
    tab->LoadSearchMode();
    ASSERT_TRUE(tab->modeButton(1)->isChecked()); // the default mode: by study
    QTest::mouseClick(tab->modeButton(0), Qt::LeftButton);
    // The choice is written to the settings store by the click itself, before any search.
    EXPECT_EQ(f.store.read("Query", "SearchByPatient"), "1");
    EXPECT_FALSE(tab->periodList()->isVisible());
    QTest::mouseClick(tab->searchButton(), Qt::LeftButton);
    // The search fills the empty box with the star it stands for.
    EXPECT_EQ(tab->searchBox(0)->text(), "*");
    const SearchResultModel& m = tab->results();
    // The order ignores case and is not the order of storing. Comparing character codes would give
    // Gill, Müller, miller, because capitals come before small letters.
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.row(0).ownerName, "Gill");
    EXPECT_EQ(m.row(1).ownerName, "miller");
    EXPECT_EQ(m.row(2).ownerName, "Müller");
    // The heading of this column follows the search mode: by patient it is the birth date, by
    // study the examination date.
    EXPECT_EQ(m.headerData(3, Qt::Horizontal).toString(), "Date of Birth");
    // Set as patient data: the sex of the tag in upper case; the study ends.
    f.session.CurrentStudyUID = "1.2.3";
    tab->list()->setCurrentIndex(m.index(0, 0));
    tab->PopDBSet_Click();
    const PatientFieldModel& fields = f.session.fields();
    EXPECT_EQ(fields.value(PatientField::OwnerName), "Gill");
    EXPECT_EQ(fields.value(PatientField::PatientId), "1");
    EXPECT_EQ(fields.value(PatientField::PatientName), "Bella");
    EXPECT_EQ(fields.value(PatientField::BirthDate), "12.05.2004");
    EXPECT_EQ(fields.value(PatientField::Sex), "F");
    EXPECT_EQ(f.session.CurrentStudyUID, "");
}

// Taking an old patient and opening his images are buttons in sight, not only the list's
// pop-up menu; they can be pressed once a row is chosen, and a new search lets the choice go.
TEST(DatabaseTab, TheListsCommandsAreButtonsThatWaitForAChosenRow) {
    WindowFixture f;
    StorePatient(f, {"1", "Bella", "Gill", "12.05.2004", "f"});
    auto tab = f.tab();
    auto* set = tab->findChild<QPushButton*>("cmdDbSet");
    auto* images = tab->findChild<QPushButton*>("cmdDbImages");
    ASSERT_TRUE(set && images);
    EXPECT_TRUE(set->isVisible());
    EXPECT_FALSE(set->isEnabled());
    tab->LoadSearchMode();
    QTest::mouseClick(tab->modeButton(0), Qt::LeftButton); // by patient
    QTest::mouseClick(tab->searchButton(), Qt::LeftButton);
    ASSERT_EQ(tab->results().rowCount(), 1);
    // Rows in the list are not enough; one of them has to be chosen.
    EXPECT_FALSE(set->isEnabled());
    tab->list()->setCurrentIndex(tab->results().index(0, 0));
    EXPECT_TRUE(set->isEnabled());
    EXPECT_TRUE(images->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);
    EXPECT_EQ(f.session.fields().value(PatientField::OwnerName), "Gill");
    QTest::mouseClick(images, Qt::LeftButton);
    ASSERT_TRUE(tab->imagesForm());
    EXPECT_EQ(tab->imagesForm()->windowTitle(), "Gill, Bella - 1");
    tab->imagesForm()->close();
    QTest::mouseClick(tab->searchButton(), Qt::LeftButton);
    // The button may go off only after further events have run, so its state is polled instead of
    // being checked once.
    ASSERT_TRUE(test::WaitFor([&] { return !set->isEnabled(); }));
}

// The list reads about what it shows: a search, a sort and painting them read the first page and
// the one the view's layout asks for; scrolling to the end reads the next one.
TEST(DatabaseTab, TheListReadsOnlyTheFirstPageUntilItIsScrolledToItsEnd) {
    WindowFixture f;
    ASSERT_TRUE(f.db.open());
    // One transaction holds all the inserts; otherwise SQLite would commit each of the 2000 rows
    // separately, which is slow.
    ASSERT_TRUE(f.db.Begin(kWhere));
    for (int i = 0; i < 2000; ++i)
        InsertPatient(f.db, {QString::number(i), "Rex", QString("Owner%1").arg(i), "", "M"},
                      kWhere);
    ASSERT_TRUE(f.db.Commit(kWhere));
    f.db.close();
    auto tab = f.tab();
    tab->LoadSearchMode();
    QTest::mouseClick(tab->modeButton(0), Qt::LeftButton);
    QTest::mouseClick(tab->searchButton(), Qt::LeftButton);
    constexpr int kShown = SearchResultModel::kFirstPage + SearchResultModel::kLaterPage;
    // Grabbing paints the viewport at once, and the event round lets a delayed layout run. Both
    // may ask the model for more rows, so the count is only meaningful after them.
    tab->list()->viewport()->grab();
    QCoreApplication::processEvents();
    EXPECT_LE(tab->results().rowCount(), kShown);
    tab->ColumnHeaderClick(SearchResultModel::OwnerColumn);
    tab->list()->viewport()->grab();
    QCoreApplication::processEvents();
    // Sorting must not pull all 2000 rows into the model: the limit is the same as after the
    // search, although the first row has to be right for the whole table.
    EXPECT_LE(tab->results().rowCount(), kShown);
    EXPECT_EQ(tab->results().row(0).ownerName, "Owner0");
    const int before = tab->results().rowCount();
    tab->list()->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_GT(tab->results().rowCount(), before);
}

TEST(DatabaseTab, AStudySearchByPeriodListsOneRowPerDayAndOpensThatDaysImages) {
    WindowFixture f;
    StorePatient(f, {"7", "Rex", "Miller", "01.02.2005", "M"});
    StorePatient(f, {"8", "Bo", "Milton", "01.02.2005", "M"});
    f.storeImage("7", "u1", QDate(2009, 3, 31), QTime(9, 0));
    f.storeImage("7", "u2", QDate(2009, 3, 31), QTime(10, 0), true);
    f.storeImage("7", "u3", QDate(2009, 3, 8), QTime(9, 0));
    f.storeImage("7", "u4", QDate(2009, 3, 7), QTime(9, 0)); // 24 days ago: outside
    f.storeImage("8", "u5", QDate(2009, 3, 20), QTime(9, 0));
    auto tab = f.tab();
    tab->modeButton(1)->click();
    EXPECT_TRUE(tab->periodList()->isVisible());
    // Typing into the period box is ignored.
    QTest::keyClicks(tab->periodList(), "T");
    EXPECT_EQ(tab->periodList()->currentIndex(), 0);
    // With this period 8 March, 23 days before the fixed day, is still inside and 7 March is not.
    tab->periodList()->setCurrentIndex(3);
    tab->searchBox(0)->setText("mil*");
    // Return in a search box starts the search, as the button does. The pattern is in small
    // letters and still finds Miller and Milton.
    QTest::keyClick(tab->searchBox(0), Qt::Key_Return);
    const SearchResultModel& m = tab->results();
    // Five images make three rows: u1 and u2 share a day, u3 has its own, u4 is too old and u5
    // belongs to the other patient.
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.headerData(3, Qt::Horizontal).toString(), "Exam.Date");
    // Rows are ordered by owner first and by day within an owner. By day alone, Milton's 20 March
    // would stand between Miller's two days.
    EXPECT_EQ(m.row(0).date, "2009-03-08");
    EXPECT_EQ(m.row(1).date, "2009-03-31");

    // A double click with nothing selected opens nothing and is logged.
    tab->list()->clearSelection();
    tab->lvDatabase_DblClick();
    EXPECT_FALSE(tab->imagesForm());
    EXPECT_TRUE(f.errorLines().join("\n").contains("MainForm lvDatabase_DblClick"));

    tab->list()->setCurrentIndex(m.index(1, 0));
    tab->lvDatabase_DblClick();
    ImagesForm* form = tab->imagesForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(form->windowTitle(), "Miller, Rex - 7");
    const ImageListModel& images = form->rows();
    // The window is narrowed to the day of the chosen row, so u3 and u4 of the same patient are
    // not listed.
    ASSERT_EQ(images.rowCount(), 2);
    EXPECT_EQ(images.uid(0), "u2"); // newest first
    EXPECT_EQ(images.data(images.index(0, 0)).toString(), "1");
    // The study day as the interface language writes it (the settings' default is German).
    EXPECT_EQ(images.data(images.index(0, 1)).toString(), "31.03.2009 - 10:00:00");
    EXPECT_TRUE(images.data(images.index(0, 3), ImageListModel::ArchivedRole).toBool());
    EXPECT_FALSE(images.data(images.index(1, 3), ImageListModel::ArchivedRole).toBool());
    // The UID stays in the model, where uid() reads it, but the user does not see its column.
    EXPECT_TRUE(form->grid()->isColumnHidden(ImageListModel::UidColumn));

    // Opening another patient while the window is open shows that patient's images in it.
    tab->list()->setCurrentIndex(m.index(2, 0));
    tab->lvDatabase_DblClick();
    EXPECT_EQ(tab->imagesForm(), form);
    EXPECT_EQ(form->windowTitle(), "Milton, Bo - 8");
    EXPECT_EQ(form->rows().rowCount(), 1);
}

TEST(DatabaseTab, AHeaderClickSortsByItsTypeAndARightPressOnARowShowsThePopup) {
    WindowFixture f;
    for (const char* id : {"100", "9", "10"})
        StorePatient(f, {id, "Rex", "Miller", "01.02.2005", "M"});
    auto tab = f.tab();
    tab->modeButton(0)->click();
    tab->cmdSearch_click();
    const SearchResultModel& m = tab->results();
    // The click lands five pixels inside the first column's heading, away from the edge where a
    // press would resize the column.
    QTest::mouseClick(tab->list()->header()->viewport(), Qt::LeftButton, {},
                      QPoint(tab->list()->header()->sectionViewportPosition(0) + 5, 5));
    // The IDs sort as numbers: 9, 10, 100. Sorted as text they would run 10, 100, 9.
    EXPECT_EQ(m.row(0).patientId, "9");
    EXPECT_EQ(m.row(2).patientId, "100");
    // A second click on the same column turns the order round.
    tab->ColumnHeaderClick(0);
    EXPECT_EQ(m.row(0).patientId, "100");

    const QRect second = tab->list()->visualRect(m.index(1, 1));
    // The signal is emitted by hand with a point in the viewport, in place of a real right press.
    // The row under the point has to become current, because the popup's commands work on the
    // current row.
    emit tab->list()->customContextMenuRequested(second.center());
    EXPECT_TRUE(tab->popup()->isVisible());
    EXPECT_EQ(tab->list()->currentIndex().row(), 1);
    tab->popup()->hide();
    // Two pixels above the lower edge lies below the three rows, so the point hits no row.
    emit tab->list()->customContextMenuRequested(QPoint(5, tab->list()->viewport()->height() - 2));
    EXPECT_FALSE(tab->popup()->isVisible());
}

TEST(ImagesForm, OpenBringsTheSelectedImagesInGridOrderAndAStagedCopyBack) {
    WindowFixture f;
    StorePatient(f, {"7", "Rex", "Miller", "", "M"});
    for (int i = 0; i < 3; ++i)
        f.storeImage("7", QString("u%1").arg(i), QDate(2009, 3, 1 + i), QTime(9, 0));
    // u0's stored file is missing, its staged save lies in the staging folder.
    QFile::remove(f.paths.dcmImg() + "/u0.dcm");
    f.folder.write("Export/u0.dcm", "DICM");
    ImagesForm form({f.db, f.paths, f.store, f.language, f.messages, f.log}, f.hooks().images,
                    nullptr);
    f.watch(&form);
    form.Load({"7", "Miller", "Rex", {}}, "Miller, Rex - 7");
    form.show();
    ASSERT_EQ(form.rows().rowCount(), 3);
    // The newest image comes first, so row 0 is u2 and row 2 is u0. They are selected in reverse
    // to show that opening follows the grid and not the order of selecting.
    Select(form.grid(), {2, 0});
    form.cmdOpen_Click();
    EXPECT_EQ(f.opened, (QStringList{"u2.dcm", "u0.dcm"}));
    EXPECT_TRUE(QFileInfo::exists(f.paths.dcmImg() + "/u0.dcm"));
    // The staged file is moved, not copied: it is back among the images and gone from the staging
    // folder.
    EXPECT_FALSE(QFileInfo::exists(f.paths.exportDir() + "/u0.dcm"));
    // A double click opens the row it is given, whatever else is selected; rows 0 and 2 still are.
    form.lvImgList_DblClick(1);
    EXPECT_EQ(f.opened.last(), "u1.dcm");
    // The preview shows the selected row's thumbnail, and nothing for one without.
    form.grid()->setCurrentIndex(form.rows().index(1, 0));
    EXPECT_FALSE(form.preview()->pixmap().isNull());
    // The thumbnail goes after the grid was filled, so the preview has to follow the file as it is
    // when the row is chosen.
    QFile::remove(f.paths.dcmImg() + "/u2.jpg");
    form.grid()->setCurrentIndex(form.rows().index(0, 0));
    EXPECT_TRUE(form.preview()->pixmap().isNull());
}

TEST(ImagesForm, DeleteRemovesTheStripSlotFirstThenFilesAndRowsButKeepsTheRawFrame) {
    WindowFixture f;
    StorePatient(f, {"7", "Rex", "Miller", "", "M"});
    f.storeImage("7", "u1", QDate(2009, 3, 1), QTime(9, 0));
    f.storeImage("7", "u2", QDate(2009, 3, 2), QTime(9, 0));
    f.storeImage("7", "u3", QDate(2009, 3, 3), QTime(9, 0));
    ImagesForm form({f.db, f.paths, f.store, f.language, f.messages, f.log}, f.hooks().images,
                    nullptr);
    f.watch(&form);
    form.Load({"7", "Miller", "Rex", {}}, "x");
    form.show();
    // Rows 0 and 2 are u3 and u1, with u2 between them, so removing one row must not shift the
    // other choice onto u2.
    Select(form.grid(), {0, 2});
    f.answer = false;
    QTest::keyClick(form.grid(), Qt::Key_Delete);
    // Two selected images lead to a single question.
    EXPECT_EQ(f.questions, QStringList{f.messages.message(44)});
    EXPECT_EQ(form.rows().rowCount(), 3); // No changes nothing
    // Three images with a .dcm and a .jpg each; the raw frames lie in another folder and are not
    // counted.
    EXPECT_EQ(f.files().size(), 6);
    f.answer = true;
    QTest::keyClick(form.grid(), Qt::Key_Delete);
    // This has to be checked before the first call of rows(), which opens the connection and
    // leaves it open.
    EXPECT_FALSE(f.db.isOpen());
    EXPECT_EQ(f.removedFromStrip, (QStringList{"u3", "u1"}));
    EXPECT_EQ(f.files(), (QStringList{"u2.dcm", "u2.jpg"}));
    EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images"), QStringList{"u2"});
    EXPECT_EQ(form.rows().rowCount(), 1);
    EXPECT_EQ(form.rows().uid(0), "u2");
    EXPECT_TRUE(QFileInfo::exists(f.paths.raw() + "/u1.raw"));
    EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"1"});
}

TEST(ImagesForm, ADeletionThatFailsLeavesEveryImageWholeAndTheListShowsWhatIsThere) {
    WindowFixture f;
    StorePatient(f, {"7", "Rex", "Miller", "", "M"});
    f.storeImage("7", "u1", QDate(2009, 3, 1), QTime(9, 0));
    f.storeImage("7", "u2", QDate(2009, 3, 2), QTime(9, 0));
    ImagesForm form({f.db, f.paths, f.store, f.language, f.messages, f.log}, f.hooks().images,
                    nullptr);
    f.watch(&form);
    form.Load({"7", "Miller", "Rex", {}}, "x");
    form.show();
    {
        // The thumbnail of u2 cannot be removed: its image stays whole, u1 goes.
        Immutable locked(f.paths.dcmImg() + "/u2.jpg");
        // GTEST_SKIP returns from the whole test, so the second half does not run either.
        if (!locked.ok())
            GTEST_SKIP() << "chattr is not available here";
        Select(form.grid(), {0, 1});
        form.DeleteSelectedImages();
        // Only the .jpg was locked, yet the .dcm is still there as well: an image goes completely
        // or not at all. The failure of u2 does not hold back u1.
        EXPECT_EQ(f.files(), (QStringList{"u2.dcm", "u2.jpg"}));
        EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images"), QStringList{"u2"});
        ASSERT_EQ(form.rows().rowCount(), 1);
        EXPECT_EQ(form.rows().uid(0), "u2");
        EXPECT_TRUE(f.errorLines().join("\n").contains("u2.jpg"));
        EXPECT_TRUE(f.errorLines().last().endsWith("\tImagesForm lvImgList_KeyDown"));
    }
    // Another program holds the database: the commit fails and the files come back.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "reader");
    // The connection has a name of its own, because adding one without a name would replace the
    // default connection.
    other.setDatabaseName(f.paths.localDb());
    ASSERT_TRUE(other.open());
    {
        // The query lives in its own block because it must be gone before its connection is closed
        // and removed.
        QSqlQuery read(other);
        // BEGIN alone takes no lock in SQLite. Reading the first row does, and the open
        // transaction keeps that lock, which stops the other connection's commit.
        ASSERT_TRUE(read.exec("BEGIN"));
        ASSERT_TRUE(read.exec("SELECT count(*) FROM Images"));
        ASSERT_TRUE(read.next());
        Select(form.grid(), {0});
        form.DeleteSelectedImages();
        EXPECT_EQ(f.files(), (QStringList{"u2.dcm", "u2.jpg"}));
        read.exec("ROLLBACK");
    }
    other.close();
    // This handle also counts as a user of the connection, so it is emptied before removeDatabase.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("reader");
    EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images"), QStringList{"u2"});
    EXPECT_EQ(form.rows().rowCount(), 1);
}

TEST(ImagesForm, TwoThousandImagesOpenAtOnceAndOnlyTheThumbnailsInViewAreRead) {
    WindowFixture f;
    StorePatient(f, {"7", "Rex", "Miller", "", "M"});
    QImage thumb(64, 48, QImage::Format_RGB32);
    thumb.fill(Qt::darkCyan);
    f.db.open();
    f.db.Begin(kWhere);
    for (int i = 0; i < 2000; ++i) {
        // Four digits with leading zeros, so 7 becomes u0007 and the names sort like the numbers.
        const QString uid = QString("u%1").arg(i, 4, 10, QChar('0'));
        thumb.save(f.paths.dcmImg() + "/" + uid + ".jpg");
        // Each image is one second later than the one before, so the order by time is unambiguous;
        // 2000 seconds stay well within the day.
        InsertImage(f.db, {"7", "", "Heart", uid, QDate(2009, 3, 1), QTime(0, 0).addSecs(i)},
                    kWhere);
    }
    f.db.Commit(kWhere);
    f.db.close();
    ImagesForm form({f.db, f.paths, f.store, f.language, f.messages, f.log}, f.hooks().images,
                    nullptr);
    f.watch(&form);
    // The low window limits how many rows are in view, and with them how many thumbnails may be
    // read.
    form.resize(600, 300);
    form.show();
    form.Load({"7", "Miller", "Rex", {}}, "x");
    // Events first, so that painting asks for the thumbnails in view; only then is there something
    // to wait for.
    QApplication::processEvents();
    form.thumbnails().waitForDone();
    ASSERT_EQ(form.rows().rowCount(), 2000);
    const int inView = form.thumbnails().filesRead();
    EXPECT_GT(inView, 0);
    EXPECT_LT(inView, 100);
    // Another round of events lets the finished thumbnails reach the model before it is asked for
    // one.
    QApplication::processEvents();
    EXPECT_TRUE(form.rows().data(form.rows().index(0, 0), Qt::DecorationRole).isValid());
    form.grid()->scrollToBottom();
    QApplication::processEvents();
    form.thumbnails().waitForDone();
    EXPECT_GT(form.thumbnails().filesRead(), inView);
    // Jumping to the end reads the thumbnails there and not those of the rows passed over.
    EXPECT_LT(form.thumbnails().filesRead(), 200);
}

TEST(ImagesForm, CloseStoresTheRectangleAndTheNextWindowTakesIt) {
    WindowFixture f;
    {
        // Created with new because closing makes the window delete itself; an object on the stack
        // would be destroyed twice.
        auto* form = new ImagesForm({f.db, f.paths, f.store, f.language, f.messages, f.log},
                                    f.hooks().images, nullptr);
        QPointer<ImagesForm> alive(form);
        form->show();
        form->resize(700, 400);
        form->cmdClose_Click();
        // A plain processEvents() does not carry out deferred deletions, so they are sent
        // explicitly. The QPointer turns null once the window is gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(alive);
    }
    const std::optional<QString> stored = f.store.read("Position", "ImageListForm");
    ASSERT_TRUE(stored);
    const QStringList parts = stored->split(',');
    ASSERT_EQ(parts.size(), 4);
    // The size is stored at fifteen units to a pixel: 700 * 15 = 10500 and 400 * 15 = 6000. The
    // position in the first two parts is left unchecked, since the window system may choose it.
    EXPECT_EQ(parts[2], "10500");
    EXPECT_EQ(parts[3], "6000");
    ImagesForm again({f.db, f.paths, f.store, f.language, f.messages, f.log}, f.hooks().images,
                     nullptr);
    // The stored size is applied by the constructor, before the window is shown.
    EXPECT_EQ(again.size(), QSize(700, 400));
    // The captions come from the text table.
    EXPECT_EQ(again.findChild<QPushButton*>("cmdClose")->text(), "Close");
    EXPECT_EQ(again.rows().headerData(3, Qt::Horizontal).toString(), "Archived");
}

// Pictures of the three windows in every language for a person to look at:
// TORVELLE_SCREENSHOT_DIR=/tmp/shots build/tests/database/database_tests
//     --gtest_filter='*Screenshots*'
TEST(DatabaseScreenshots, TheTabTheImageListAndThePatientDialogInEveryLanguage) {
    const QString out = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR is not set";
    QDir().mkpath(out);
    const char* names[] = {"de", "en", "sv"};
    // The number is both the language and the index into names. Each round has a fresh fixture, so
    // patients and images do not pile up.
    for (int language : {0, 1, 2}) {
        WindowFixture f;
        f.settings.language = language;
        LanguageDatabase texts(f.paths.languageDb(), language, f.log);
        // Stays open until the end of the round, because the captions of the tab, the image list
        // and the dialog are read through it.
        texts.OpenLanguageDatabase();
        f.session.fields().LoadTitles(texts);
        StorePatient(f, {"4711", "Rex", "Müller", "12.05.2004", "M"});
        StorePatient(f, {"12", "Åke", "Åström", "01.02.2015", "F"});
        StorePatient(f, {"9", "Bella", "O'Brien", "03.04.2019", "F"});
        // Images 0 to 4 fall on 31 March, 5 to 9 on the 30th, 10 and 11 on the 29th; every third
        // one is archived, so both states are in the picture.
        for (int i = 0; i < 12; ++i)
            f.storeImage("4711", QString("u%1").arg(i), QDate(2009, 3, 31 - i / 5),
                         QTime(9, 0).addSecs(600 * i), i % 3 == 0);
        // Built directly instead of through f.tab(), which would pass the fixture's English texts.
        DatabaseTab tab({f.session, f.paths, f.store, f.settings, texts, f.messages, f.log},
                        f.hooks());
        ApplyTexts(tab, texts, kDatabaseTabTexts, f.log, "screenshot");
        ApplyTexts(tab, texts, kDatabaseTabHeaders, f.log, "screenshot");
        tab.resize(300, 520);
        tab.show();
        tab.modeButton(1)->click();
        tab.periodList()->setCurrentIndex(3);
        tab.cmdSearch_click();
        // A row has to be current before the double click below, which opens nothing without one.
        tab.list()->setCurrentIndex(tab.results().index(0, 0));
        QApplication::processEvents();
        tab.grab().save(out + QString("/database_tab_%1.png").arg(names[language]));
        tab.lvDatabase_DblClick();
        ImagesForm* form = tab.imagesForm();
        form->grid()->setCurrentIndex(form->rows().index(0, 0));
        QApplication::processEvents();
        form->thumbnails().waitForDone();
        QApplication::processEvents();
        form->grab().save(out + QString("/image_list_%1.png").arg(names[language]));

        FieldEditForm::Prompts none;
        FieldEditForm dialog(f.session, f.paths.patIdFile(), texts, f.messages,
                             texts.GetComponentText("SSTab1_2"), none);
        dialog.show();
        dialog.input(0)->setText("Müller");
        dialog.input(2)->setText("Rex");
        dialog.input(3)->setText("31.2.2019");
        // The focus event is sent by hand, so the dialog handles leaving the date box even if it
        // never had the focus. 31.2.2019 has the form of a date but names no day.
        QFocusEvent leave(QEvent::FocusOut);
        QApplication::sendEvent(dialog.input(3), &leave);
        QApplication::processEvents();
        dialog.grab().save(out + QString("/patient_dialog_%1.png").arg(names[language]));
        texts.CloseLanguageDatabase();
    }
}
