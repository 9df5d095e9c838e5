// The worklist in the main window against real worklist servers on 127.0.0.1 (DCMTK's wlmscpfs,
// Orthanc's worklist plugin): the applied answer becomes the patient and the study of the next
// image, which carries the order as two toolkits read it; images of other studies carry none.
#include "NetFixtures.h"
#include "TestScp.h"
#include "app/Commands.h"
#include "app/ImportWiring.h"
#include "app/ViewerWiring.h"
#include "dicomnet/ui/WorklistForm.h"
#include "support/ImageFixtures.h"
#include "support/MainWindowFixture.h"
#include "support/Peers.h"
#include "support/QtPrint.h"
#include "support/StoredImages.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;
namespace fx = torvelle::fixtures;

namespace {

// One scheduled examination as a worklist file holds it; name and responsible are bytes of
// charset.
struct Entry {
    QByteArray charset;
    QByteArray name;
    QByteArray id;
    QByteArray studyUid;
    QByteArray extra; // further lines of the dump
};

QByteArray Dump(const Entry& e) {
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
    return "(0008,0005) CS [" + e.charset + "]\n" + "(0008,0050) SH [A-" + e.id + "]\n" +
           "(0008,0090) PN [Nowak^Zofia]\n" + "(0010,0010) PN [" + e.name + "]\n" +
           "(0010,0020) LO [" + e.id + "]\n" + "(0010,0030) DA [20150304]\n" +
           "(0010,0040) CS [F]\n" + "(0010,2297) PN [Brien^Mary]\n" + "(0020,000d) UI [" +
           e.studyUid + "]\n" + "(0032,1060) LO [Abdomen]\n" + "(0040,0100) SQ\n" +
           "(fffe,e000) -\n" + "(0008,0060) CS [US]\n" + "(0040,0001) AE [TORVELLE]\n" +
           "(0040,0002) DA [" + today + "]\n" + "(0040,0003) TM [080000]\n" +
           "(0040,0006) PN [Perf^Doc]\n" + "(0040,0007) LO [Abdomen scan]\n" +
           "(0040,0009) SH [S-" + e.id + "]\n" + "(fffe,e00d) -\n" + "(fffe,e0dd) -\n" +
           "(0040,1001) SH [R-" + e.id + "]\n" + e.extra;
}

bool WriteEntries(const QString& folder, const std::vector<Entry>& entries) {
    QDir().mkpath(folder);
    // wlmscpfs locks this file while it reads the folder.
    QFile lock(QDir(folder).filePath(QStringLiteral("lockfile")));
    if (!lock.open(QIODevice::WriteOnly))
        return false;
    for (const Entry& entry : entries)
        if (!WriteWorklistFile(QDir(folder).filePath(QString::fromLatin1(entry.id) + ".wl"),
                               Dump(entry)))
            return false;
    return true;
}

// The value in brackets of the first line of a dump (dcmdump's or gdcmdump's) that starts,
// after its indentation, with tag ("(0040,1001)"), without the padding of an odd length; empty
// when there is none.
QString DumpValue(const QString& dump, const QString& tag) {
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(tag))
            continue;
        const qsizetype open = trimmed.indexOf(QLatin1Char('['));
        const qsizetype close = trimmed.lastIndexOf(QLatin1Char(']'));
        return open >= 0 && close > open ? trimmed.mid(open + 1, close - open - 1).trimmed()
                                         : QString();
    }
    return {};
}

// The patient name as gdcm reads the file's bytes, in the file's own character set.
QString GdcmPatientName(const QString& path, const QString& dir) {
    const QString raw = QDir(dir).filePath(QStringLiteral("name.raw"));
    fx::RunTool(QStringLiteral("gdcmraw"), {QStringLiteral("-t"), QStringLiteral("10,10"),
                                            QStringLiteral("-i"), path, QStringLiteral("-o"), raw});
    const QByteArray bytes = fx::ReadFileBytes(raw).trimmed();
    const QString charset =
        DumpValue(fx::RunTool(QStringLiteral("gdcmdump"), {path}), QStringLiteral("(0008,0005)"))
            .trimmed();
    return charset == QLatin1String("ISO_IR 100") ? QString::fromLatin1(bytes)
                                                  : QString::fromUtf8(bytes);
}

QStringList ValidatorErrors(const QString& path) {
    QStringList errors;
    for (const QString& line : fx::RunTool(QStringLiteral("dciodvfy"), {path}).split('\n'))
        if (line.startsWith(QLatin1String("Error")))
            errors << line;
    return errors;
}

// The attributes an order gives its images.
const QStringList kOrderTags = {QStringLiteral("(0008,0090)"), QStringLiteral("(0010,2201)"),
                                QStringLiteral("(0010,2292)"), QStringLiteral("(0010,2297)"),
                                QStringLiteral("(0010,2298)"), QStringLiteral("(0040,0275)"),
                                QStringLiteral("(0040,0009)"), QStringLiteral("(0040,1001)")};

// wlmscpfs (AE title WLSCP) on a free port, serving entries from files below dir, each answer
// in its file's character set; nothing when the files cannot be made.
std::unique_ptr<PeerProcess>
ServeFromWlmscpfs(const QString& dir, const std::vector<Entry>& entries, unsigned short& port) {
    if (!WriteEntries(QDir(dir).filePath(QStringLiteral("WLSCP")), entries))
        return nullptr;
    port = FreePort();
    return std::make_unique<PeerProcess>(QStringLiteral("wlmscpfs"),
                                         QStringList{QStringLiteral("-s"), QStringLiteral("-csk"),
                                                     QStringLiteral("-dfp"), dir,
                                                     QString::number(port)},
                                         port);
}

// Opens the worklist of the window through the command and, once the answers are listed,
// applies the row of patientId (Cancel when there is none within the time); beforeApply sees
// the dialog first. What message boxes said on the way is returned, and they are closed.
QStringList OpenAndApply(MainForm& form, Command command, const QString& patientId,
                         const std::function<void(WorklistForm&)>& beforeApply = {}) {
    QStringList told;
    QDeadlineTimer deadline(20000);
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            told << box->text();
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<WorklistForm*>(modal);
        if (!dialog || dialog->queryRunning())
            return;
        QTreeWidget* list = dialog->list();
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (list->topLevelItem(row)->text(5) == patientId) {
                list->setCurrentItem(list->topLevelItem(row));
                if (beforeApply)
                    beforeApply(*dialog);
                dialog->applyButton()->click();
                return;
            }
        if (deadline.hasExpired())
            dialog->cancelButton()->click();
    });
    driver.start(20);
    if (QAction* entry = form.action(command))
        entry->trigger();
    else
        form.commands().button(command)->click();
    return told;
}

class WorklistWindow : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Studies started now are dated by this clock.
        ws->patient.now = [] { return QDateTime(QDate(2024, 3, 7), QTime(9, 30, 5)); };
        ws->settings.worklistLocalAet = QStringLiteral("TORVELLE");
    }
    void useNode(const QString& aet, unsigned short port) {
        ws->settings.worklist = {aet, QStringLiteral("127.0.0.1"), QString::number(port)};
    }
    // wlmscpfs serving entries as the worklist node.
    std::unique_ptr<PeerProcess> serveFromWlmscpfs(const std::vector<Entry>& entries) {
        unsigned short port = 0;
        auto peer = ServeFromWlmscpfs(scratch.path(), entries, port);
        useNode(QStringLiteral("WLSCP"), port);
        return peer;
    }

    QStringList openAndApply(Command command, const QString& patientId) {
        return OpenAndApply(*form, command, patientId);
    }

    // A JPEG dropped into the watched folder, as a grab lands there; the stored image it became.
    QString dropJpeg() {
        const QStringList before = QDir(ws->paths.dcmImg()).entryList({"*.dcm"}, QDir::Files);
        const QString name = QStringLiteral("drop%1.jpg").arg(++drops_);
        EXPECT_TRUE(fx::WriteJpeg(QDir(ws->paths.scans()).filePath(name), 64, 48));
        pollTwice();
        for (const QString& file : QDir(ws->paths.dcmImg()).entryList({"*.dcm"}, QDir::Files))
            if (!before.contains(file))
                return QDir(ws->paths.dcmImg()).filePath(file);
        ADD_FAILURE() << "the dropped picture was not stored";
        return {};
    }
    // The first tick sees the files, the second finds them settled and takes them.
    void pollTwice() {
        parts->import().Timer1_Timer();
        parts->import().Timer1_Timer();
    }
    QString field(PatientField row) const { return ws->patient.fields().value(row); }

    int drops_ = 0;
    QTemporaryDir scratch;
};

} // namespace

// Each answer in its own character set, applied by the menu entry and by the file button in
// turn: the next image has the patient's name intact and carries the order (wlmscpfs sends no
// species or breed: it does not support them as return keys).
TEST_F(WorklistWindow, AnOrderFromWlmscpfsReachesTheNextImageWithTheNameIntact) {
    TORVELLE_NEEDS_PROGRAMS("wlmscpfs", "dump2dcm", "dcmdump", "gdcmdump", "gdcmraw", "dciodvfy");
    struct Case {
        Entry entry;
        QString owner, animal;
        Command command;
        QString studyDate, studyTime; // the order's, or the Apply's
    };
    const Case cases[] = {
        {{"ISO_IR 100", "M\xFCller^\xC5sa", "V-LATIN", "1.2.826.0.1.3680043.9.7433.1.1",
          "(0008,0020) DA [20240105]\n(0008,0030) TM [101500]\n"},
         QStringLiteral("Müller"),
         QStringLiteral("Åsa"),
         Command::ViewWorklist,
         "20240105",
         "101500"},
        {{"ISO_IR 192", "Wąsowski^Żółć", "V-POLISH", "1.2.826.0.1.3680043.9.7433.1.2", ""},
         QStringLiteral("Wąsowski"),
         QStringLiteral("Żółć"),
         Command::GeneralWorklist,
         "20240307",
         "093005"},
        // Greek in ISO 2022: the escape sequence designates ISO-IR 126 into G1.
        {{"ISO 2022 IR 6\\ISO 2022 IR 126",
          "\x1b\x2d\x46\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2^\x1b\x2d\x46\xC1\xF1\xE7\xF2",
          "V-GREEK", "1.2.826.0.1.3680043.9.7433.1.3", ""},
         QStringLiteral("Διονυσιος"),
         QStringLiteral("Αρης"),
         Command::ViewWorklist,
         "20240307",
         "093005"},
    };
    std::vector<Entry> entries;
    for (const Case& c : cases)
        entries.push_back(c.entry);
    const auto wlmscpfs = serveFromWlmscpfs(entries);
    ASSERT_TRUE(wlmscpfs && wlmscpfs->running());

    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.entry.id);
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(openAndApply(c.command, id), QStringList());
        EXPECT_EQ(field(PatientField::PatientId), id);
        EXPECT_EQ(field(PatientField::OwnerName), c.owner);
        EXPECT_EQ(field(PatientField::PatientName), c.animal);
        EXPECT_EQ(field(PatientField::BodyPart), QString());

        const QString stored = dropJpeg();
        ASSERT_FALSE(stored.isEmpty());
        const QString name = c.owner + QLatin1Char('^') + c.animal;
        const QString dcmtk =
            fx::RunTool(QStringLiteral("dcmdump"), {QStringLiteral("+U8"), stored});
        const QString gdcm = fx::RunTool(QStringLiteral("gdcmdump"), {stored});
        EXPECT_EQ(DumpValue(dcmtk, "(0010,0010)"), name);
        EXPECT_EQ(DumpValue(dcmtk, "(0018,0015)"), QString()) << "no invented body part";
        EXPECT_EQ(GdcmPatientName(stored, scratch.path()), name);
        for (const QString& dump : {dcmtk, gdcm}) {
            EXPECT_EQ(DumpValue(dump, "(0020,000d)"), QString::fromLatin1(c.entry.studyUid));
            EXPECT_EQ(DumpValue(dump, "(0008,0020)"), c.studyDate);
            EXPECT_EQ(DumpValue(dump, "(0008,0030)"), c.studyTime);
            EXPECT_EQ(DumpValue(dump, "(0008,0050)"), "A-" + id);
            EXPECT_EQ(DumpValue(dump, "(0008,0090)"), QStringLiteral("Nowak^Zofia"));
            EXPECT_TRUE(dump.contains(QStringLiteral("(0040,0275) SQ")));
            EXPECT_EQ(DumpValue(dump, "(0040,0009)"), "S-" + id);
            EXPECT_EQ(DumpValue(dump, "(0040,1001)"), "R-" + id);
            EXPECT_EQ(DumpValue(dump, "(0010,2297)"), QStringLiteral("Brien^Mary"));
            EXPECT_EQ(DumpValue(dump, "(0010,2298)"), QStringLiteral("OWNER"));
        }
        EXPECT_EQ(ValidatorErrors(stored), QStringList());
    }
}

// Orthanc sends the animal's species and breed too; they reach the image beside the order.
TEST_F(WorklistWindow, TheAnimalOfAnOrderFromOrthancReachesTheImage) {
    TORVELLE_NEEDS_PROGRAMS("Orthanc", "dump2dcm", "dcmdump", "gdcmdump", "dciodvfy");
    Orthanc orthanc;
    ASSERT_TRUE(orthanc.running());
    ASSERT_TRUE(WriteEntries(
        orthanc.worklistFolder(),
        {{"ISO_IR 192", "Papadopoulou^Ήρα", "V-ORTHANC", "1.2.826.0.1.3680043.9.7433.2.1",
          "(0010,2201) LO [Canine]\n(0010,2292) LO [Beagle]\n(0010,2298) CS [OWNER]\n"}}));
    useNode(QStringLiteral("ORTHANC"), orthanc.dicomPort());

    EXPECT_EQ(openAndApply(Command::GeneralWorklist, QStringLiteral("V-ORTHANC")), QStringList());
    const QString stored = dropJpeg();
    ASSERT_FALSE(stored.isEmpty());

    const QString dcmtk = fx::RunTool(QStringLiteral("dcmdump"), {QStringLiteral("+U8"), stored});
    EXPECT_EQ(DumpValue(dcmtk, "(0010,0010)"), QStringLiteral("Papadopoulou^Ήρα"));
    for (const QString& dump : {dcmtk, fx::RunTool(QStringLiteral("gdcmdump"), {stored})}) {
        EXPECT_EQ(DumpValue(dump, "(0020,000d)"), QStringLiteral("1.2.826.0.1.3680043.9.7433.2.1"));
        EXPECT_EQ(DumpValue(dump, "(0010,2201)"), QStringLiteral("Canine"));
        EXPECT_EQ(DumpValue(dump, "(0010,2292)"), QStringLiteral("Beagle"));
        EXPECT_EQ(DumpValue(dump, "(0010,2297)"), QStringLiteral("Brien^Mary"));
        EXPECT_EQ(DumpValue(dump, "(0040,1001)"), QStringLiteral("R-V-ORTHANC"));
    }
    EXPECT_EQ(ValidatorErrors(stored), QStringList());
}

// After an applied order: New Study, and an image of another study that becomes the displayed
// one, start studies whose images carry none of the order; taking the ordered study up again
// by its thumbnail brings the order back with it, also in a run that never saw the order.
TEST_F(WorklistWindow, ImagesOfAStudyNotStartedFromTheWorklistCarryNoneOfTheOrder) {
    TORVELLE_NEEDS_PROGRAMS("wlmscpfs", "dump2dcm", "dcmdump");
    const QByteArray orderedUid = "1.2.826.0.1.3680043.9.7433.3.1";
    const auto wlmscpfs =
        serveFromWlmscpfs({{"ISO_IR 100", "M\xFCller^\xC5sa", "V-1", orderedUid, ""}});
    ASSERT_TRUE(wlmscpfs && wlmscpfs->running());
    auto dumpOf = [](const QString& stored) {
        return fx::RunTool(QStringLiteral("dcmdump"), {QStringLiteral("+U8"), stored});
    };
    auto expectNoOrder = [](const QString& dump) {
        for (const QString& tag : kOrderTags)
            EXPECT_EQ(DumpValue(dump, tag), QString()) << tag.toStdString();
        EXPECT_FALSE(dump.contains(QStringLiteral("(0040,0275)")));
    };

    // Before any order: the images are as they always were.
    ws->patient.fields().setValue(PatientField::OwnerName, QStringLiteral("Miller"));
    ws->patient.fields().setValue(PatientField::PatientId, QStringLiteral("4711"));
    const QString beforeOrder = dumpOf(dropJpeg());
    expectNoOrder(beforeOrder);
    EXPECT_EQ(DumpValue(beforeOrder, "(0008,0050)"), QString());

    ASSERT_EQ(openAndApply(Command::ViewWorklist, QStringLiteral("V-1")), QStringList());
    const QString ordered = dropJpeg();
    EXPECT_EQ(DumpValue(dumpOf(ordered), "(0040,1001)"), QStringLiteral("R-V-1"));

    form->action(Command::FileNewStudy)->trigger();
    const QString afterNewStudy = dumpOf(dropJpeg());
    expectNoOrder(afterNewStudy);
    EXPECT_NE(DumpValue(afterNewStudy, "(0020,000d)"), QString::fromLatin1(orderedUid));
    // New Study keeps the patient, the accession of its field list among it.
    EXPECT_EQ(DumpValue(afterNewStudy, "(0010,0010)"), QStringLiteral("Müller^Åsa"));
    EXPECT_EQ(DumpValue(afterNewStudy, "(0008,0050)"), QStringLiteral("A-V-1"));

    // Back into the ordered study by the thumbnail of its image, as after a restart, when the
    // run knows no order and the image alone brings it back; then a DICOM file of another study
    // dropped from outside is stored as its own and leaves the ordered study as it is.
    ws->patient.StartOrderedStudy(QString(), QString(), QString(), StudyOrder{});
    StudyController& strip = parts->viewer().study();
    strip.clearStudy();
    ASSERT_TRUE(strip.CreateThumbnailImage(ordered));
    ASSERT_EQ(parts->viewer().strip().thumbnailCount(), 1);
    strip.ImgPrev_MouseDown(1, Qt::LeftButton);
    ASSERT_EQ(ws->patient.CurrentStudyUID, QString::fromLatin1(orderedUid));
    const QString backInOrderedStudy = dumpOf(dropJpeg());
    EXPECT_EQ(DumpValue(backInOrderedStudy, "(0040,0009)"), QStringLiteral("S-V-1"));
    EXPECT_EQ(DumpValue(backInOrderedStudy, "(0040,1001)"), QStringLiteral("R-V-1"));
    EXPECT_EQ(DumpValue(backInOrderedStudy, "(0008,0090)"), QStringLiteral("Nowak^Zofia"));
    EXPECT_EQ(DumpValue(backInOrderedStudy, "(0010,2297)"), QStringLiteral("Brien^Mary"));

    StoredImageOptions outside;
    outside.studyUid = QStringLiteral("1.2.826.0.1.3680043.9.7433.3.2");
    const QString written = WriteStoredImage(scratch.path(), outside);
    ASSERT_FALSE(written.isEmpty());
    ASSERT_TRUE(QFile::copy(written, QDir(ws->paths.scans()).filePath("outside.dcm")));
    pollTwice();
    ASSERT_EQ(ws->patient.CurrentStudyUID, QString::fromLatin1(orderedUid));
    const QString afterOtherStudy = dumpOf(dropJpeg());
    EXPECT_EQ(DumpValue(afterOtherStudy, "(0020,000d)"), QString::fromLatin1(orderedUid));
    EXPECT_EQ(DumpValue(afterOtherStudy, "(0040,1001)"), QStringLiteral("R-V-1"));
}

// The file button wants the node set up first (message 6); the menu entry opens at any time and
// tells a node that cannot be asked as a failed query (message 23). Neither changes the patient.
TEST_F(WorklistWindow, WithoutAReachableNodeTheOperatorIsToldAndNothingChanges) {
    ws->patient.fields().setValue(PatientField::PatientId, QStringLiteral("4711"));
    const QStringList toldByButton = openAndApply(Command::GeneralWorklist, QStringLiteral("X"));
    ASSERT_EQ(toldByButton.size(), 1);
    EXPECT_EQ(toldByButton[0], ws->messages.message(6));
    // The menu opens the window without a node: the operator reads, in his language (German
    // here), what to mend rather than the toolkit's English.
    const QStringList toldWithoutNode = openAndApply(Command::ViewWorklist, QStringLiteral("X"));
    ASSERT_EQ(toldWithoutNode.size(), 1);
    EXPECT_TRUE(toldWithoutNode[0].startsWith(
        QString::fromUtf8("Für den Arbeitslisten-Server sind keine gültige Adresse")))
        << toldWithoutNode[0].toStdString();

    useNode(QStringLiteral("NOBODY"), FreePort());
    const QStringList toldByMenu = openAndApply(Command::ViewWorklist, QStringLiteral("X"));
    ASSERT_EQ(toldByMenu.size(), 1);
    EXPECT_TRUE(toldByMenu[0].startsWith("Der Arbeitslisten-Server ist nicht erreichbar."))
        << toldByMenu[0].toStdString();
    EXPECT_TRUE(toldByMenu[0].endsWith(ws->messages.message(23))) << toldByMenu[0].toStdString();
    EXPECT_EQ(field(PatientField::PatientId), QStringLiteral("4711"));
    EXPECT_TRUE(ws->patient.CurrentStudyOrder().isEmpty());
}

// Pictures for a person to look at, in each language: the worklist over the main window, and
// the patient tab after Apply.
// TORVELLE_SCREENSHOT_DIR=/tmp/shots build/tests/app/app_tests --gtest_filter='*WorklistScreen*'
TEST(WorklistWindowScreenshots, InEveryLanguage) {
    const QString target = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    if (target.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR is not set";
    TORVELLE_NEEDS_PROGRAMS("wlmscpfs", "dump2dcm");
    QDir().mkpath(target);
    QTemporaryDir scratch;
    unsigned short port = 0;
    const auto wlmscpfs = ServeFromWlmscpfs(
        scratch.path(),
        {{"ISO_IR 100", "M\xFCller^\xC5sa", "V-1001", "1.2.826.0.1.3680043.9.7433.4.1", ""},
         {"ISO_IR 192", "Wąsowski^Żółć", "V-1002", "1.2.826.0.1.3680043.9.7433.4.2", ""}},
        port);
    ASSERT_TRUE(wlmscpfs && wlmscpfs->running());
    for (const int language : {0, 1, 2}) {
        TestProgramFolder folder;
        MainWindow window(folder, false,
                          QStringLiteral("[GUI]\nLanguage=%1\n[Worklist]\nLocalAET=TORVELLE\n"
                                         "RemoteAET=WLSCP\nRemoteIP=127.0.0.1\nRemotePort=%2\n")
                              .arg(language)
                              .arg(port)
                              .toUtf8());
        ASSERT_TRUE(window.prepared);
        window.parts->LoadMainWindow();
        MainForm& form = window.form();
        form.resize(1280, 900);
        EXPECT_EQ(OpenAndApply(form, Command::ViewWorklist, QStringLiteral("V-1001"),
                               [&](WorklistForm& dialog) {
                                   QWidget* frame = dialog.window();
                                   frame->grab().save(QDir(target).filePath(
                                       QStringLiteral("worklist_over_main_%1.png").arg(language)));
                                   EXPECT_FALSE(dialog.windowTitle().contains('&'));
                                   EXPECT_FALSE(dialog.windowTitle().endsWith('.'));
                               }),
                  QStringList());
        form.toolPane()->setCurrentIndex(2);
        QApplication::processEvents();
        form.grab().save(
            QDir(target).filePath(QStringLiteral("patient_after_apply_%1.png").arg(language)));
    }
}
