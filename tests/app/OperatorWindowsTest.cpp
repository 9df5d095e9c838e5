// The windows an operator meets on the first day, walked as they show themselves in German,
// English and Swedish: no caption left in English, nothing cut off; pictures of them for a person
// to look at (TORVELLE_SCREENSHOT_DIR).
#include "acquisition/HotFolder.h"
#include "acquisition/capture/SyntheticScanner.h"
#include "app/AboutForm.h"
#include "app/Composition.h"
#include "app/InterfaceTranslations.h"
#include "app/MainForm.h"
#include "app/SplashForm.h"
#include "app/ViewerWiring.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"
#include "database/ui/DatabaseTab.h"
#include "database/ui/FieldEditForm.h"
#include "database/ui/ImagesForm.h"
#include "dicomnet/DicomFiles.h"
#include "study/ui/StripWidget.h"
#include "support/LanguageDbFixture.h"
#include "support/StoredImages.h"
#include "support/TestProgramFolder.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace torvelle;
using namespace torvelle::test;

namespace {

QString Plain(QString text) {
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

// One text as the operator sees it, and where it is.
struct ShownText {
    QString where;
    QString text;
    bool data = false; // patient data, numbers, the caption: alike in every language
};

// What an operator reads on a window's shown widgets and in its menus.
class TextWalk {
public:
    void widget(QWidget* top, const QString& name) {
        walkWidget(top, name);
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->isVisibleTo(top) && !w->objectName().startsWith(QLatin1String("qt_")))
                walkWidget(w, name + QLatin1Char('/') + w->objectName());
        }
    }
    void menu(QMenu* menu, const QString& where) {
        text(where + QStringLiteral("/title"), menu->title());
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QString at = where + QLatin1Char('/') + a->objectName();
            if (a->menu()) {
                this->menu(a->menu(), at);
                continue;
            }
            text(at, a->text());
            // Qt's own tooltip of an entry is its text without "&" and a trailing "...".
            QString own = Plain(a->text());
            if (own.endsWith(QLatin1String("...")))
                own = own.chopped(3).trimmed();
            if (Plain(a->toolTip()) != own && Plain(a->toolTip()) != Plain(a->text()))
                text(at + QStringLiteral("/tooltip"), a->toolTip());
        }
    }
    void text(const QString& where, const QString& shown, bool data = false) {
        // A widget seen on several tabs of the tool pane counts once.
        if (!Plain(shown).isEmpty() && places_.insert(where).second)
            texts_.push_back({where, Plain(shown), data});
    }
    const std::vector<ShownText>& texts() const { return texts_; }

private:
    void walkWidget(QWidget* w, const QString& at) {
        if (w->isWindow())
            text(at + QStringLiteral("/caption"), w->windowTitle(), true);
        text(at + QStringLiteral("/tooltip"), w->toolTip());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text(at, b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text(at, l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text(at, g->title());
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                text(at + QStringLiteral("/tab%1").arg(i), t->tabText(i));
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                text(at + QStringLiteral("/entry%1").arg(i), c->itemText(i));
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text(at + QStringLiteral("/placeholder"), e->placeholderText());
            text(at + QStringLiteral("/value"), e->text(), true);
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w);
                   v && !qobject_cast<QHeaderView*>(w)) {
            walkView(v, at);
        }
    }
    void walkView(QAbstractItemView* v, const QString& at) {
        QAbstractItemModel* model = v->model();
        auto* tree = qobject_cast<QTreeView*>(v);
        auto* table = qobject_cast<QTableView*>(v);
        if (!model)
            return;
        for (int c = 0; c < model->columnCount(); ++c) {
            if ((tree && tree->isColumnHidden(c)) || (table && table->isColumnHidden(c)))
                continue;
            if (tree ? !tree->isHeaderHidden() : table && !table->horizontalHeader()->isHidden())
                text(at + QStringLiteral("/header%1").arg(c),
                     model->headerData(c, Qt::Horizontal).toString());
            // The patient field list's titles are texts of the window; every other cell is data.
            const bool titles = v->objectName() == QLatin1String("ListView1") && c == 1;
            for (int r = 0; r < model->rowCount(); ++r)
                text(at + QStringLiteral("/cell%1.%2").arg(r).arg(c),
                     model->index(r, c).data().toString(), !titles);
        }
    }

    std::vector<ShownText> texts_;
    std::set<QString> places_;
};

// The shipped text table, by language column.
struct TextTable {
    std::map<int, std::map<QString, QString>> fromEnglish; // language -> English -> its text
    std::map<int, std::set<QString>> values;               // language -> every text it has

    static TextTable Read() {
        TextTable table;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "operator-windows-table");
            db.setDatabaseName(BuiltLanguageDb());
            EXPECT_TRUE(db.open());
            for (const char* t : {"tblComponents", "tblTitles"}) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT DeutschValue, EnglishValue, SvenskaValue FROM %1")
                           .arg(QLatin1String(t)));
                while (q.next()) {
                    const QString en = Plain(q.value(1).toString());
                    for (const auto& [language, column] : {std::pair{0, 0}, std::pair{2, 2}}) {
                        const QString text = Plain(q.value(column).toString());
                        table.values[language].insert(text);
                        if (text != en)
                            table.fromEnglish[language][en] = text;
                    }
                }
            }
        }
        QSqlDatabase::removeDatabase("operator-windows-table");
        return table;
    }
};

const char* LanguageName(int language) {
    return language == 0 ? "de" : language == 2 ? "sv" : "en";
}

// The workstation as main() builds it, in a language, with a patient and grabbed frames.
class Operator {
public:
    explicit Operator(int language) : language_(language) {
        folder.write("Quarnel.ini", "[GUI]\nLanguage=" + QByteArray::number(language) + "\n");
        ws = std::make_unique<Workstation>(
            folder.path(), std::make_unique<SettingsStore>(folder.file("Quarnel.ini")));
        ws->program = ReadProgramInfo(ws->paths, &ws->language);
        ws->settings.serialPort = folder.file("no-serial-port");
        // Qt's own words (buttons, shortcut keys, month names) in the language, as main() has.
        translations = std::make_unique<InterfaceTranslations>(ws->language, language);
        parts = std::make_unique<Composition>(*ws);
        parts->LoadMainWindow();
        // Kept out of the way of the screen: without a window manager the window is placed
        // as the test says.
        form().setWindowState(Qt::WindowNoState);
    }
    ~Operator() {
        form().close();
        parts.reset();
        translations.reset();
    }
    MainForm& form() { return parts->form(); }
    StudyStrip& strip() { return parts->viewer().strip(); }

    void setSize(QSize size) {
        form().setGeometry(QRect(QPoint(0, 0), size));
        QApplication::processEvents();
    }
    void enterPatient() {
        PatientFieldModel& fields = ws->patient.fields();
        fields.setValue(PatientField::OwnerName, "Lindqvist");
        fields.setValue(PatientField::PatientId, "4711");
        fields.setValue(PatientField::PatientName, "Bella");
        fields.setValue(PatientField::BirthDate, "03.04.2019");
        fields.setValue(PatientField::Sex, "F");
        fields.setValue(PatientField::BodyPart, "Abdomen");
        ws->patient.ShowPatientInCaption("4711", "Lindqvist", "Bella");
    }
    // Scanner frames written into the watched folder the way a grab writes them, taken at once.
    bool grabFrames(int count) {
        const int before = strip().thumbnailCount();
        SyntheticScanner scanner(QSize(704, 576));
        for (int i = 0; i < count; ++i) {
            const QString path = ws->paths.scans() + QStringLiteral("/frame%1.jpg").arg(before + i);
            const QImage frame =
                scanner.render(i * 0.4, QDateTime(QDate(2026, 12, 18), QTime(11, 58, 14)));
            if (!frame.save(path + ".part", "JPEG", 92) || !QFile::rename(path + ".part", path))
                return false;
            parts->importPoll().markComplete(path);
            parts->importPoll().pollSoon();
            // One at a time, as the foot switch gives them.
            if (!WaitFor([&] { return strip().thumbnailCount() == before + i + 1; }, 60000))
                return false;
        }
        return true;
    }
    void showThumbnail(int slot) {
        parts->viewer().study().ImgPrev_MouseDown(slot, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The overlay texts of the images in the viewer's panels.
    void walkOverlays(TextWalk& walk) {
        // Patient and image data, the zoom and window values read alike in every language.
        static const std::set<int> kDataSlots{1, 2, 4, 5, 8, 9, 10, 13, 14};
        int n = 0;
        for (const ViewerImagePtr& image : parts->viewer().viewer().mainViewer().images()) {
            ++n;
            if (!image || image->isEmpty())
                continue;
            const ImageLabelList& labels = image->labels();
            for (int slot = 1; slot <= int(labels.size()); ++slot)
                walk.text(QStringLiteral("overlay%1/slot%2").arg(n).arg(slot),
                          labels[std::size_t(slot - 1)].text, kDataSlots.count(slot) > 0);
        }
    }
    // The main window with each tab of its tool pane, its menus and pop-up menus, the overlay.
    TextWalk walkMainWindow() {
        TextWalk walk;
        QTabWidget* pane = form().toolPane();
        const int shownTab = pane->currentIndex();
        for (int i = 0; i < pane->count(); ++i) {
            pane->setCurrentIndex(i);
            walk.widget(&form(), QStringLiteral("MainForm"));
        }
        pane->setCurrentIndex(shownTab);
        for (QAction* a : form().menuBar()->actions())
            if (a->menu())
                walk.menu(a->menu(), QStringLiteral("menu/") + a->menu()->objectName());
        // The pop-up menus: those no menu or menu bar holds.
        for (QMenu* popup : form().findChildren<QMenu*>())
            if (popup->menuAction()->associatedObjects().isEmpty())
                walk.menu(popup, QStringLiteral("popup/") + popup->objectName());
        walkOverlays(walk);
        return walk;
    }
    std::unique_ptr<FieldEditForm> patientDialog(int editMode) {
        ws->patient.PatientEditMode = editMode;
        auto dialog = std::make_unique<FieldEditForm>(
            ws->patient, ws->paths.patIdFile(), ws->language, ws->messages,
            form().toolPane()->tabText(2), FieldEditForm::Prompts{}, &form());
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }
    std::unique_ptr<AboutForm> aboutBox() {
        auto about = std::make_unique<AboutForm>(ws->program, ws->language, ws->log, &form());
        about->show();
        QApplication::processEvents();
        return about;
    }

    // Saves a picture of widget as <language>-<name>.png when pictures are asked for.
    void picture(QWidget& widget, const QString& name) const {
        const QString dir = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        widget.grab().save(QStringLiteral("%1/%2-%3.png").arg(dir, LanguageName(language_), name));
    }
    void menuPictures(const QString& size) {
        int n = 0;
        for (QAction* a : form().menuBar()->actions()) {
            QMenu* menu = a->menu();
            if (!menu)
                continue;
            menu->popup(form().mapToGlobal(QPoint(0, 0)));
            QApplication::processEvents();
            picture(*menu,
                    QStringLiteral("%1-menu%2-%3").arg(size).arg(++n).arg(menu->objectName()));
            for (QAction* entry : menu->actions())
                if (QMenu* sub = entry->menu()) {
                    sub->popup(form().mapToGlobal(QPoint(0, 0)));
                    QApplication::processEvents();
                    picture(*sub,
                            QStringLiteral("%1-menu%2-%3").arg(size).arg(n).arg(sub->objectName()));
                    sub->hide();
                }
            menu->hide();
        }
    }

    TestProgramFolder folder;
    std::unique_ptr<Workstation> ws;
    std::unique_ptr<InterfaceTranslations> translations;
    std::unique_ptr<Composition> parts;

private:
    int language_;
};

// A German or Swedish text that is its English one, where the text table has a translation for
// it (a caption the window's text plan forgot), or that is the same as in the English window
// without being a text of the table at all (a text built into the window).
QStringList ForgottenEnglish(const std::vector<ShownText>& shown,
                             const std::vector<ShownText>& english, const TextTable& table,
                             int language, const QString& productName) {
    std::map<QString, QString> englishByPlace;
    for (const ShownText& t : english)
        englishByPlace[t.where] = t.text;
    const std::map<QString, QString>& translations = table.fromEnglish.at(language);
    const std::set<QString>& values = table.values.at(language);
    // Marks shown as they stand in every language: the product's name, the original-image mark
    // of the strip and the version, by which the help program finds the product in the caption.
    auto ownMark = [&productName](const QString& text) {
        return text == productName || text == QLatin1String("OI") ||
               text.startsWith(QLatin1String("Version "));
    };
    QStringList forgotten;
    for (const ShownText& t : shown) {
        if (t.data || ownMark(t.text))
            continue;
        if (auto it = translations.find(t.text); it != translations.end() && !values.count(t.text))
            forgotten << QStringLiteral("%1 \"%2\" (the table has \"%3\")")
                             .arg(t.where, t.text, it->second);
        else if (auto en = englishByPlace.find(t.where);
                 en != englishByPlace.end() && en->second == t.text && !values.count(t.text) &&
                 t.text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))))
            forgotten << QStringLiteral("%1 \"%2\" (no row in the table)").arg(t.where, t.text);
    }
    return forgotten;
}

// Texts the shown widget cannot hold at its size.
QStringList CutOffTexts(QWidget& top) {
    QStringList cut;
    for (QWidget* w : top.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&top))
            continue;
        const QFontMetrics fm(w->font());
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            if (b->sizeHint().width() > b->width())
                cut << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                           .arg(b->objectName(), b->text())
                           .arg(b->sizeHint().width())
                           .arg(b->width());
        } else if (auto* l = qobject_cast<QLabel*>(w);
                   l && !l->wordWrap() && l->pixmap().isNull()) {
            if (l->minimumSizeHint().width() > l->width())
                cut << QStringLiteral("%1 \"%2\"").arg(l->objectName(), l->text());
        } else if (auto* tree = qobject_cast<QTreeView*>(w); tree && !tree->isHeaderHidden()) {
            QHeaderView* header = tree->header();
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c))
                    continue;
                const QString text = tree->model()->headerData(c, Qt::Horizontal).toString();
                const int needs = header->fontMetrics().horizontalAdvance(text) + 8;
                const int left = header->sectionViewportPosition(c);
                const int right =
                    std::min(left + header->sectionSize(c), header->viewport()->width());
                if (right - left < needs)
                    cut << QStringLiteral("%1 column \"%2\" shows %3 of %4 px")
                               .arg(tree->objectName(), text)
                               .arg(right - left)
                               .arg(needs);
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabRect(i).width() < fm.horizontalAdvance(tabs->tabText(i)))
                    cut << QStringLiteral("tab \"%1\"").arg(tabs->tabText(i));
        }
    }
    return cut;
}

const QSize kScreens[] = {{1280, 1024}, {1920, 1080}};

} // namespace

TEST(OperatorWindows, NoTextOfTheWindowsTheirMenusOrDialogsIsLeftInEnglish) {
    const TextTable table = TextTable::Read();
    std::map<int, std::vector<ShownText>> shown;
    for (int language : {1, 0, 2}) {
        Operator op(language);
        op.setSize(kScreens[0]);
        op.enterPatient();
        ASSERT_TRUE(op.grabFrames(3));
        op.showThumbnail(3);
        // The product's name once, then its version and the patient.
        EXPECT_EQ(op.form().windowTitle(),
                  "Torvelle " + VersionText() + " - 4711, Lindqvist, Bella");
        TextWalk walk = op.walkMainWindow();
        auto dialog = op.patientDialog(1);
        walk.widget(dialog.get(), QStringLiteral("FieldEditForm"));
        dialog->close();
        auto about = op.aboutBox();
        walk.widget(about.get(), QStringLiteral("AboutForm"));
        about->close();
        SplashForm splash(op.ws->program, op.ws->paths);
        splash.show();
        walk.widget(&splash, QStringLiteral("SplashForm"));
        // The image list of the patient found on the database tab.
        DatabaseTab& tab = op.parts->databaseTab();
        tab.findChild<QPushButton*>("cmdSearch")->click();
        tab.list()->setCurrentIndex(tab.list()->model()->index(0, 0));
        tab.lvDatabase_DblClick();
        ASSERT_TRUE(tab.imagesForm());
        walk.widget(tab.imagesForm(), QStringLiteral("ImagesForm"));
        op.picture(*tab.imagesForm(), "7-image-list");
        op.picture(splash, "8-splash");
        tab.imagesForm()->close();
        shown[language] = walk.texts();
    }
    for (int language : {0, 2}) {
        const QStringList forgotten =
            ForgottenEnglish(shown[language], shown[1], table, language, "Torvelle");
        EXPECT_TRUE(forgotten.isEmpty()) << LanguageName(language) << ":\n"
                                         << forgotten.join("\n").toStdString();
    }
}

TEST(OperatorWindows, AtEitherScreenSizeNothingIsCutOffAndTheStripShowsTheNewestThumbnail) {
    for (int language : {0, 1, 2}) {
        Operator op(language);
        op.enterPatient();
        for (const QSize& screen : kScreens) {
            const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
            op.setSize(screen);
            const int wanted = screen == kScreens[0] ? 12 : 2;
            ASSERT_TRUE(op.grabFrames(wanted)) << size.toStdString();
            // The live video shows what the scanner sends; the last grab is in the strip.
            op.form().toolPane()->setCurrentIndex(0);
            op.picture(op.form(), size + "-1-live");
            StripWidget* strip = op.parts->viewer().stripWidget();
            const int newest = op.strip().thumbnailCount();
            EXPECT_TRUE(strip->viewportRect().contains(strip->thumbnailRect(newest)))
                << size.toStdString() << " newest " << newest;
            for (int n = 1; n <= newest; ++n) {
                QLabel* mark = strip->originalMark(n);
                ASSERT_TRUE(mark);
                EXPECT_FALSE(mark->geometry().intersects(strip->thumbnailRect(n))) << n;
                EXPECT_FALSE(strip->sendBox(n)->geometry().intersects(strip->thumbnailRect(n)))
                    << n;
            }
            op.showThumbnail(newest);
            op.picture(op.form(), size + "-2-image");
            // Four panels from the fourth newest on: the last four grabs.
            op.showThumbnail(newest - 3);
            op.form().button(Command::LayoutFourPanels)->click();
            QApplication::processEvents();
            op.picture(op.form(), size + "-3-four-panels");
            op.form().button(Command::LayoutTwoPanels)->click();
            QApplication::processEvents();
            op.picture(op.form(), size + "-3-two-panels");
            op.form().button(Command::LayoutOnePanel)->click();
            for (int tab = 0; tab < 3; ++tab) {
                op.form().toolPane()->setCurrentIndex(tab);
                if (tab == 1)
                    op.form().findChild<QPushButton*>("cmdSearch")->click();
                QApplication::processEvents();
                op.picture(op.form(), size + QStringLiteral("-4-tab%1").arg(tab));
                const QStringList cut = CutOffTexts(op.form());
                EXPECT_TRUE(cut.isEmpty()) << LanguageName(language) << " " << size.toStdString()
                                           << " tab " << tab << ":\n"
                                           << cut.join("\n").toStdString();
            }
            op.menuPictures(size);
            auto dialog = op.patientDialog(1);
            op.picture(*dialog, size + "-5-patient-dialog");
            EXPECT_TRUE(CutOffTexts(*dialog).isEmpty())
                << CutOffTexts(*dialog).join("\n").toStdString();
            dialog->close();
            auto about = op.aboutBox();
            op.picture(*about, size + "-6-about");
            EXPECT_TRUE(CutOffTexts(*about).isEmpty())
                << CutOffTexts(*about).join("\n").toStdString();
            about->close();
        }
    }
}

// Showing another animal's image (opened from the image list, or its thumbnail pressed) never
// changes whose the next grab is; the patient panel says whose image is shown until the operator
// takes that patient with the panel's own button.
TEST(OperatorWindows, AnImageOfAnotherPatientIsShownWithoutTakingItsPatient) {
    struct Case {
        int language;
        const char* shownText; // a piece of the panel's text in that language
    };
    const Case cases[] = {
        {0, "einem anderen Patienten"}, {1, "another patient"}, {2, "en annan patient"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Operator op(c.language);
        op.setSize(kScreens[0]);
        op.enterPatient();
        ASSERT_TRUE(op.grabFrames(1));
        const QString study = op.ws->patient.CurrentStudyUID;
        test::StoredImageOptions other;
        other.patientName = "Gill^Rex";
        other.patientId = "0815";
        other.studyUid = "1.2.826.0.1.2024";
        const QString stored = test::WriteStoredImage(op.ws->paths.dcmImg(), other);
        ASSERT_FALSE(stored.isEmpty());
        QWidget* panel = op.form().shownPatientPanel();
        auto expectCurrentPatientKept = [&] {
            EXPECT_EQ(op.ws->patient.fields().value(PatientField::PatientId), "4711");
            EXPECT_EQ(op.ws->patient.fields().value(PatientField::OwnerName), "Lindqvist");
            EXPECT_EQ(op.ws->patient.CurrentStudyUID, study);
            EXPECT_TRUE(op.form().windowTitle().endsWith("4711, Lindqvist, Bella"));
        };
        // Opened as the image list opens an image, then its thumbnail pressed: shown, its
        // patient not taken.
        ASSERT_TRUE(op.parts->viewer().study().CreateThumbnailImage(stored));
        QApplication::processEvents();
        expectCurrentPatientKept();
        op.showThumbnail(2);
        expectCurrentPatientKept();
        op.form().toolPane()->setCurrentIndex(2);
        ASSERT_TRUE(panel->isVisible());
        const QString said = panel->findChild<QLabel*>("ShownPatient_Text")->text();
        EXPECT_TRUE(said.contains("0815, Gill, Rex")) << said.toStdString();
        EXPECT_TRUE(said.contains("4711, Lindqvist, Bella")) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.shownText))) << said.toStdString();
        {
            // The audit trail says once whose image was shown beside whose study.
            QFile audit(op.ws->audit.path());
            ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
            const QString trail = QString::fromUtf8(audit.readAll());
            EXPECT_EQ(trail.count("\tImageShownOfAnotherPatient\t"), 1) << trail.toStdString();
            EXPECT_TRUE(trail.contains("\t0815\t")) << trail.toStdString();
            EXPECT_TRUE(trail.contains("while the current patient is 4711"));
        }
        op.picture(op.form(), "9-another-patients-image");
        EXPECT_TRUE(CutOffTexts(op.form()).isEmpty())
            << CutOffTexts(op.form()).join("\n").toStdString();

        // The animal's own thumbnail: the panel goes; the other one's again: it comes back.
        op.showThumbnail(1);
        EXPECT_FALSE(panel->isVisible());
        op.showThumbnail(2);
        EXPECT_TRUE(panel->isVisible());
        expectCurrentPatientKept();

        // The next grab is the animal's on the table, in its study.
        ASSERT_TRUE(op.grabFrames(1));
        DicomError error;
        auto grabbed = ReadDicomFile(op.strip().slot(3).filePath, error);
        ASSERT_TRUE(grabbed) << error.description.toStdString();
        EXPECT_EQ(grabbed->patientId(), "4711");
        EXPECT_EQ(grabbed->studyInstanceUid(), study);
        EXPECT_FALSE(panel->isVisible()); // the grab is shown, and it is the animal's

        // Taking the other patient is the operator's own step.
        op.showThumbnail(2);
        ASSERT_TRUE(panel->isVisible());
        op.form().button(Command::PatientTakeShown)->click();
        QApplication::processEvents();
        EXPECT_EQ(op.ws->patient.fields().value(PatientField::PatientId), "0815");
        EXPECT_EQ(op.ws->patient.fields().value(PatientField::OwnerName), "Gill");
        EXPECT_EQ(op.ws->patient.CurrentStudyUID, "1.2.826.0.1.2024");
        EXPECT_FALSE(panel->isVisible());
    }
}
