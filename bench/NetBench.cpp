// The network layer beside DCMTK's own tools in the same run: C-STORE of 200 640 x 480 RGB and
// of 20 2304 x 3200 16-bit images over one association into storescp (and storescu with
// TCP_NODELAY=1 sending the same files), one C-ECHO, a worklist of 1,000 entries from wlmscpfs
// from the request to the filled list (and findscu -W on the same files), and the Send command
// of the window (the image data update included) for studies of 20 2304 x 3200 16-bit and of
// 200 and 1,000 640 x 480 RGB images from the command to the send's end (and storescu sending
// the same files), with the process's peak memory during the send.
#include "NetFixtures.h"
#include "Ports.h"
#include "app/Commands.h"
#include "app/Composition.h"
#include "app/LibrarySetUp.h"
#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/ViewerWiring.h"
#include "app/Workstation.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/net/StoreScu.h"
#include "dicomnet/net/Verify.h"
#include "dicomnet/ui/WorklistForm.h"
#include "study/SendImages.h"
#include "study/StudyService.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

using namespace torvelle;

namespace {

AssociationTarget Target(const QString& aet, unsigned short port) {
    return test::LocalTarget(aet, port, 30);
}

// Stored images as the workstation keeps them (Explicit VR Little Endian files): one made from
// a picture, written count times with instance UIDs of their own, named <SOP instance UID>.dcm
// as in dcmImg when namedByUid is set.
QStringList MakeImages(const QString& dir, int count, int width, int height, bool grey16,
                       bool namedByUid = false) {
    // The picture is made once and only its instance UID changes from file to file, so all files
    // of a set carry the same pixels and cost the same to send.
    test::ImageRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.kind = grey16 ? test::ImageRecipe::Grey16 : test::ImageRecipe::Rgb;
    recipe.patientId = QStringLiteral("BENCH-1");
    const std::shared_ptr<DicomImage> image = test::MakeImage(dir, recipe);
    if (!image)
        return {};
    const UidGenerator uids;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString uid = uids.newUid();
        // Without a UID of its own for each file, the receiver would be sent one and the same
        // instance count times.
        image->setSopInstanceUid(uid);
        const QString path = test::WriteImage(
            *image, QDir(dir).filePath(namedByUid ? uid + QStringLiteral(".dcm")
                                                  : QStringLiteral("image%1.dcm").arg(i)));
        // A failure part way gives back an empty list, not a short one; main compares the sizes
        // and stops.
        if (path.isEmpty())
            return {};
        files << path;
    }
    return files;
}

// Removes the files directly in the folder and leaves subfolders alone. Run between sends, it
// keeps received images from piling up, which matters when the folder lies in memory.
void ClearFolder(const QString& folder) {
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
}

// A thousand received images would fill the memory of a shared machine: they go to disk.
QString ReceivedFolderTemplate(bool inMemory) {
    // /dev/shm is a file system held in memory, so the receiver's disk does not slow the send. 200
    // RGB images of 640 * 480 * 3 bytes take about 184 MB there, and a thousand would take 922 MB.
    // QTemporaryDir replaces the XXXXXX with a unique ending.
    return inMemory ? QStringLiteral("/dev/shm/torvelle-bench-XXXXXX")
                    : QDir::tempPath() + QStringLiteral("/torvelle-bench-XXXXXX");
}

// The images to send and the folder storescp receives into. The files need not lie in sources:
// main also fills the list with the paths of a study, whose corpus must then outlive this one,
// because its folder is deleted with it.
struct StoreCorpus {
    explicit StoreCorpus(bool receiveInMemory = true)
        : received(ReceivedFolderTemplate(receiveInMemory)) {}
    QTemporaryDir sources;
    QTemporaryDir received;
    QStringList files;
};

// The items are built once before the timed loop and sent again in each iteration. With fromMemory
// the files are read and parsed here, so the time leaves that out; otherwise an item is made from
// the path alone.
void StoreOurs(benchmark::State& state, StoreCorpus& corpus, bool fromMemory) {
    const test::Storescp storescp(QStringLiteral("STORESCP"), corpus.received.path());
    std::vector<StoreItem> items;
    for (const QString& file : corpus.files) {
        if (!fromMemory) {
            items.push_back(StoreItem::File(file));
            continue;
        }
        DicomError error;
        items.push_back(StoreItem::Memory(ReadDicomFile(file, error)));
    }
    for (auto _ : state) {
        const StoreReport report =
            StoreImages(Target(QStringLiteral("STORESCP"), storescp.port()), items);
        // The number stored is compared with the number sent, so a send that ends early cannot
        // pass as a fast one.
        if (report.storedCount() != int(items.size()))
            state.SkipWithError(DescribeNetResult(report.association).toStdString().c_str());
        // Emptying the receiver's folder is kept off the clock, as it is no part of a send.
        state.PauseTiming();
        ClearFolder(corpus.received.path());
        state.ResumeTiming();
    }
    // The rate is images in one iteration over the mean time of one: 200 images in 0.5 s show as
    // 400.
    state.counters["images_per_second"] =
        benchmark::Counter(double(items.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// extra: more storescu options; "-xi" proposes Implicit VR Little Endian only, the syntax the
// workstation's sends travel in, where plain storescu sends the files' Explicit VR Little
// Endian.
void StoreWithStorescu(benchmark::State& state, StoreCorpus& corpus, const QStringList& extra) {
    const test::Storescp storescp(QStringLiteral("STORESCP"), corpus.received.path());
    // Setting an environment on a QProcess replaces the whole of it, so the variable is added to a
    // copy of the system's; otherwise storescu would lose all the other settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess storescu;
        storescu.setProcessEnvironment(environment);
        storescu.setProcessChannelMode(QProcess::ForwardedChannels);
        // One call carries all the files, so the start of the process is spread over the whole
        // set. The extra options go first, ahead of the peer, the port and the file names.
        storescu.start(QStringLiteral("storescu"),
                       extra +
                           QStringList{QStringLiteral("-aec"), QStringLiteral("STORESCP"),
                                       QStringLiteral("127.0.0.1"),
                                       QString::number(storescp.port())} +
                           corpus.files);
        // An ended process is not yet a successful one, so both the end, within ten minutes, and
        // the exit code are checked.
        if (!storescu.waitForFinished(600000) || storescu.exitCode() != 0)
            state.SkipWithError("storescu failed");
        state.PauseTiming();
        ClearFolder(corpus.received.path());
        state.ResumeTiming();
    }
    state.counters["images_per_second"] = benchmark::Counter(
        double(corpus.files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The echo is given a target, not an open connection, so the time covers more than the bare
// exchange. storescp is started once, outside the loop.
void EchoOurs(benchmark::State& state) {
    const test::Storescp storescp;
    for (auto _ : state)
        if (!Echo(Target(QStringLiteral("STORESCP"), storescp.port())).succeeded())
            state.SkipWithError("C-ECHO failed");
}

// The worklist files: one written by dump2dcm, the others copies of it with their own patient.
struct WorklistCorpus {
    QTemporaryDir dir;
    QString request;
    // Set by the last step of the constructor. Any early return leaves it false, and main looks at
    // this flag alone to tell whether the worklist can be used.
    bool made = false;

    explicit WorklistCorpus(int count) {
        // wlmscpfs looks for the entries in a subfolder named after the called AE title, so this
        // name has to match the WLSCP that both query benchmarks call.
        const QString folder = dir.filePath(QStringLiteral("WLSCP"));
        QDir().mkpath(folder);
        // wlmscpfs wants a file of this name in the folder, which it locks while reading. Opening
        // for writing creates it empty.
        QFile(QDir(folder).filePath(QStringLiteral("lockfile"))).open(QIODevice::WriteOnly);
        // The entries are scheduled for today and the findscu query below asks for the same day,
        // taken from this one variable, so the two agree even if midnight passes during the run.
        const QByteArray today =
            QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
        // Text in the form dump2dcm reads. The byte FC is a u umlaut in Latin-1, the character set
        // that ISO_IR 100 declares in the first line; the escape ends before the l because that is
        // no hexadecimal digit. The scheduled step is a sequence item, opened by (fffe,e000) and
        // closed by (fffe,e00d).
        const QByteArray entry =
            "(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [ACC]\n(0008,0080) LO [Tierklinik]\n"
            "(0008,0090) PN [Vet^Anna]\n(0010,0010) PN [M\xFCller^Bello]\n(0010,0020) LO [ID]\n"
            "(0010,0030) DA [20150304]\n(0010,0040) CS [M]\n(0020,000d) UI [1.2.3.4]\n"
            "(0032,1060) LO [Abdomen]\n(0040,0100) SQ\n(fffe,e000) -\n(0008,0060) CS [US]\n"
            "(0040,0001) AE [TORVELLE]\n(0040,0002) DA [" +
            today +
            "]\n"
            "(0040,0003) TM [090000]\n(0040,0006) PN [Perf^Doc]\n(0040,0007) LO [Scan]\n"
            "(0040,0009) SH [SPS]\n(fffe,e00d) -\n(fffe,e0dd) -\n(0040,1001) SH [RP]\n";
        const QString dump = dir.filePath(QStringLiteral("entry.dump"));
        const QString first = dir.filePath(QStringLiteral("entry.wl"));
        QFile file(dump);
        file.open(QIODevice::WriteOnly);
        file.write(entry);
        // Closed at once, because dump2dcm opens the file by name and would miss bytes still in
        // the buffer.
        file.close();
        if (QProcess::execute(QStringLiteral("dump2dcm"),
                              {QStringLiteral("--write-xfer-little"), dump, first}) != 0)
            return;
        // The converted entry is loaded once; the loop changes it in place and saves it again, so
        // the files differ only in patient ID, accession number and start time.
        DcmFileFormat format;
        if (format.loadFile(QFile::encodeName(first).constData()).bad())
            return;
        for (int i = 0; i < count; ++i) {
            DcmDataset& dataset = *format.getDataset();
            const std::string id = "PID-" + std::to_string(i);
            dataset.putAndInsertString(DCM_PatientID, id.c_str());
            dataset.putAndInsertString(DCM_AccessionNumber, ("ACC-" + std::to_string(i)).c_str());
            // Steps start 30 seconds apart from 08:00: entry 1 at 080030, entry 999 at 161930.
            // From entry 1920 on the time would pass midnight and begin again at 000000.
            const std::string time = QTime(8, 0).addSecs(i * 30).toString("HHmmss").toStdString();
            // The pointer leads to the item inside the dataset, not to a copy, so the time put
            // into it is saved with the file.
            DcmItem* step = nullptr;
            dataset.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
            if (step)
                step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, time.c_str());
            const QString path = QDir(folder).filePath(QStringLiteral("e%1.wl").arg(i));
            if (format.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit)
                    .bad())
                return;
        }
        // The same keys the worklist dialog asks with, for findscu.
        const QByteArray query =
            "(0008,0005) CS []\n(0008,0020) DA []\n(0008,0030) TM []\n(0008,0050) SH []\n"
            "(0008,0080) LO []\n(0008,0090) PN []\n"
            "(0008,1110) SQ\n(fffe,e000) -\n(0008,1150) UI []\n(0008,1155) UI []\n(fffe,e00d) -\n"
            "(fffe,e0dd) -\n(0010,0010) PN []\n(0010,0020) LO []\n(0010,0030) DA []\n"
            "(0010,0040) CS []\n(0010,1020) DS []\n(0010,1030) DS []\n(0010,1040) LO []\n"
            "(0010,2000) LO []\n(0010,2110) LO []\n(0010,21c0) US []\n(0010,2201) LO []\n"
            "(0010,2292) LO []\n(0010,2297) PN []\n(0010,2298) CS []\n(0018,0015) CS []\n"
            "(0020,000d) UI []\n"
            "(0032,1032) PN []\n(0032,1033) LO []\n(0032,1060) LO []\n(0032,1064) SQ\n"
            "(fffe,e000) -\n(0008,0100) SH []\n(0008,0102) SH []\n(0008,0104) LO []\n"
            "(fffe,e00d) -\n(fffe,e0dd) -\n(0038,0010) LO []\n(0038,0050) LO []\n"
            "(0038,0300) LO []\n(0038,0400) LO []\n(0038,0500) LO []\n(0040,0100) SQ\n"
            "(fffe,e000) -\n(0008,0060) CS []\n(0032,1070) LO []\n(0040,0001) AE [TORVELLE]\n"
            "(0040,0002) DA [" +
            today + "-" + today +
            "]\n(0040,0003) TM [000000-235959]\n"
            "(0040,0006) PN []\n(0040,0007) LO []\n(0040,0008) SQ\n(fffe,e000) -\n"
            "(0008,0100) SH []\n(fffe,e00d) -\n(fffe,e0dd) -\n(0040,0009) SH []\n"
            "(0040,0010) SH []\n(0040,0011) SH []\n(0040,0012) LO []\n(fffe,e00d) -\n"
            "(fffe,e0dd) -\n(0040,1001) SH []\n(0040,1003) SH []\n(0040,1004) LO []\n"
            "(0040,3001) LO []\n";
        // In the query an empty value asks for the attribute without narrowing the search. Only
        // the AE title TORVELLE, today's date range and the time range over the whole day restrict
        // it, and the entries made above meet all three, so the full list should come back.
        const QString queryDump = dir.filePath(QStringLiteral("query.dump"));
        request = dir.filePath(QStringLiteral("query.dcm"));
        QFile q(queryDump);
        q.open(QIODevice::WriteOnly);
        q.write(query);
        q.close();
        made = QProcess::execute(QStringLiteral("dump2dcm"), {queryDump, request}) == 0;
    }
};

// Runs the worklist window itself against wlmscpfs. Settings and logs go into a temporary folder,
// so the user's own are neither read nor changed.
void WorklistOurs(benchmark::State& state, WorklistCorpus& corpus) {
    const test::Wlmscpfs wlmscpfs(corpus.dir.path(), false);
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.ini")));
    Log log(dir.filePath(QStringLiteral("Logs")));
    LanguageDatabase language(QStringLiteral(TORVELLE_BUILT_APP_DIR "/GUI/guilang.dat"), 1, log);
    const MessageTable messages = BuiltinEnglishMessages();
    NetworkLog networkLog;
    Settings settings;
    // The port comes from the server started above, so the settings are completed here, before a
    // form is built from them.
    settings.worklist = {QStringLiteral("WLSCP"), QStringLiteral("127.0.0.1"),
                         QString::number(wlmscpfs.port())};
    settings.worklistLocalAet = QStringLiteral("TORVELLE");
    // From the request to the filled list, as the operator waits for it: the query on the job
    // runner, the list filled when its answer is back.
    JobRunner runner;
    int rows = 0;
    for (auto _ : state) {
        // A new form for each iteration, so no round starts with a filled list. Building it and
        // taking it down both fall within the timed span.
        WorklistForm form({settings, store, log, language, messages, networkLog, dir.path(),
                           QStringLiteral("Torvelle"), QStringLiteral("Worklist")},
                          {}, runner);
        // The connection is made before Activate, so the signal cannot be missed. queryFinished
        // has to arrive through the event loop, because a quit that comes before exec has no
        // effect.
        QEventLoop answered;
        QObject::connect(&form, &WorklistForm::queryFinished, &answered, &QEventLoop::quit);
        form.Activate();
        answered.exec();
        rows = form.list()->topLevelItemCount();
        state.PauseTiming();
        QCoreApplication::processEvents(); // the log lines the view has not taken yet
        state.ResumeTiming();
    }
    // The row count of the last round is shown beside the time, so a fast run with a short list
    // can be told from a full one of 1000.
    state.counters["rows"] = rows;
}

void WorklistWithFindscu(benchmark::State& state, WorklistCorpus& corpus) {
    const test::Wlmscpfs wlmscpfs(corpus.dir.path(), false);
    for (auto _ : state) {
        QProcess findscu;
        findscu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // findscu's standard output is discarded, so the time does not hang on a terminal or pipe
        // taking it; its errors still reach the console.
        findscu.setStandardOutputFile(QProcess::nullDevice());
        findscu.start(QStringLiteral("findscu"),
                      {QStringLiteral("-W"), QStringLiteral("-aec"), QStringLiteral("WLSCP"),
                       QStringLiteral("127.0.0.1"), QString::number(wlmscpfs.port()),
                       corpus.request});
        if (!findscu.waitForFinished(600000) || findscu.exitCode() != 0)
            state.SkipWithError("findscu failed");
    }
}

// A workstation on a program folder of its own whose study holds the images, every one checked,
// with storescp as archive node 1.
struct SendStudyCorpus {
    // The order of the members matters, as they are destroyed in reverse: parts, built on *ws,
    // goes first, then ws, and last the folders with the files they use.
    QTemporaryDir folder;
    QTemporaryDir received;
    QStringList files;
    std::unique_ptr<Workstation> ws;
    std::unique_ptr<Composition> parts;

    SendStudyCorpus(int count, int width, int height, bool grey16, bool receiveInMemory = true)
        : received(ReceivedFolderTemplate(receiveInMemory)) {
        // QFile::copy does not create folders, so GUI has to exist before the language file is
        // copied into it.
        QDir(folder.path()).mkpath(QStringLiteral("GUI"));
        QFile::copy(QStringLiteral(TORVELLE_BUILT_APP_DIR "/GUI/guilang.dat"),
                    folder.filePath(QStringLiteral("GUI/guilang.dat")));
        QFile::copy(QStringLiteral(TORVELLE_BUILT_APP_DIR "/defaultlocal.mdb"),
                    folder.filePath(QStringLiteral("defaultlocal.mdb")));
        ws = std::make_unique<Workstation>(
            folder.path(),
            std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("Quarnel.ini"))));
        // A path inside the temporary folder where nothing lies, so that no real serial port of
        // the machine is used. It is set before the Composition is built from the workstation.
        ws->settings.serialPort = folder.filePath(QStringLiteral("no-serial-port"));
        // On failure parts stays null and files empty. main sees the wrong number of files and
        // ends before a benchmark touches parts.
        if (!CreateStartupFolders(ws->paths) || !CopyTemplateDatabaseIfMissing(ws->paths))
            return;
        parts = std::make_unique<Composition>(*ws, Composition::Options{.liveVideo = false});
        parts->form().resize(1280, 1000);
        parts->form().show();
        // The message boxes are replaced by functions that do nothing, since a box waiting for an
        // answer would hold up a run with nobody at the screen.
        parts->sender().setMessageBoxes([](const QString&) {},
                                        [](const QString&, const QString&) {});
        ws->settings.localAet = QStringLiteral("TORVELLE");
        // Named by UID, because the loop below takes the UID back from the file name.
        files = MakeImages(ws->paths.dcmImg(), count, width, height, grey16, true);
        // completeBaseName drops only the last suffix, so 1.2.3.dcm gives 1.2.3; baseName would
        // stop at the first dot and give 1.
        for (const QString& file : files)
            parts->study().AddStoredImage(file, QFileInfo(file).completeBaseName(),
                                          QStringLiteral("bench"));
    }
    // Slots are numbered from 1 up to and including the count. SendStudyOurs calls this before
    // each send, so a round does not depend on the marks the one before it left.
    void checkAll() {
        StudyStrip& strip = parts->viewer().strip();
        for (int n = 1; n <= strip.thumbnailCount(); ++n)
            strip.slot(n).send = true;
    }
};

// The highest resident memory of the process since the last reset, in MB; the reset makes the
// kernel count from the present again.
void ResetPeakMemory() {
    // Writing 5 sets the kernel's peak back to the present resident size. The write is flushed
    // when the file object goes out of scope, so the reset has happened when the function returns.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
double PeakMemoryMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line holds a number in kB: from VmHWM: 123456 kB the label of six characters is cut, the
    // blanks are trimmed and the first word taken, which gives 120.6 MB. If the line is not found
    // the result is 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// From the command to the send's end: it runs in the background, and is over when the sender
// says so and the status bar is emptied.
void SendStudyOurs(benchmark::State& state, SendStudyCorpus& corpus) {
    test::Storescp storescp(QStringLiteral("STORESCP"), corpus.received.path());
    // The port is known only once storescp runs, so the archive node is filled in here for each
    // call, not when the corpus is built.
    corpus.ws->settings.archives[0] = {QStringLiteral("STORESCP"), QStringLiteral("127.0.0.1"),
                                       QString::number(storescp.port())};
    // The send is started through the window's own action, so the time includes what the command
    // does before the first image leaves.
    QAction* send = corpus.parts->form().action(Command::FileSendImage);
    ImageSender& sender = corpus.parts->sender();
    double peak = 0;
    double start = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corpus.checkAll();
        ClearFolder(corpus.received.path());
        // Reset after the preparations, so the reading on the next line is the resident memory
        // just before the send, and later growth belongs to the send.
        ResetPeakMemory();
        start = std::max(start, PeakMemoryMb());
        state.ResumeTiming();
        send->trigger();
        QDeadlineTimer deadline(600000);
        // The send needs this thread's event loop to move on and to report its end, so events are
        // handled here until sending is over. Waiting for events lets the thread sleep in between
        // instead of using up a processor the send could have.
        while (sender.sending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        peak = std::max(peak, PeakMemoryMb());
        state.ResumeTiming();
        // Four signs of a complete send: it is over, the status bar is empty, the summary counts
        // every image as archived, and as many files lie in the receiver's folder. The last one
        // works only because the folder was emptied before the send.
        if (sender.sending() || corpus.parts->form().statusText() != QString() ||
            sender.lastSummary().archived != int(corpus.files.size()) ||
            QDir(corpus.received.path()).entryList(QDir::Files).size() != corpus.files.size())
            state.SkipWithError("the send did not store every image");
    }
    state.counters["images_per_second"] = benchmark::Counter(
        double(corpus.files.size()), benchmark::Counter::kIsIterationInvariantRate);
    // The whole process, the study's thumbnails and the window included; what the send adds is
    // the difference to the resident memory when it started.
    state.counters["peak_memory_MB"] = peak;
    // This and the peak are each the highest value over the iterations, taken separately, so they
    // may come from different rounds.
    state.counters["resident_at_start_MB"] = start;
}

} // namespace

// The machine is shared: each figure is run three times, and the median is the one to read.
void Measured(benchmark::internal::Benchmark* benchmark) {
    // A repetition gives the mean of five sends, and only the statistics over the three
    // repetitions are printed, not each repetition.
    benchmark->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

int main(int argc, char** argv) {
    // Has to be set before the application object, which loads the platform plugin; offscreen lets
    // the windows be built and shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetUpLibraries();
    // Made only when asked for by name: a thousand images take a while and a gigabyte of disk.
    bool large = false;
    // Done before Initialize, which takes the options it knows out of argv. A filter such as
    // --benchmark_filter=SendStudy/1000x sets the flag; one for Worklist/1000entries does not, as
    // it lacks the x.
    for (int i = 1; i < argc; ++i)
        large = large || QByteArray(argv[i]).contains("1000x");
    benchmark::Initialize(&argc, argv);

    // Everything from here to the size check is built before the first measurement, whichever
    // benchmarks the filter picks. The registered functions hold references to these objects, so
    // they have to stay alive until the benchmarks have run.
    StoreCorpus rgb;
    rgb.files = MakeImages(rgb.sources.path(), 200, 640, 480, false);
    StoreCorpus grey;
    grey.files = MakeImages(grey.sources.path(), 20, 2304, 3200, true);
    WorklistCorpus worklist(1000);
    // The study corpora live side by side in this process, each with its own workstation and
    // window, so the memory figures of one send include the others as well.
    SendStudyCorpus usStudy(20, 640, 480, false);
    SendStudyCorpus xrayStudy(20, 2304, 3200, true);
    SendStudyCorpus rgbStudy(200, 640, 480, false);
    // The last false sends the received images to disk. Without the flag the pointer stays null
    // and the benchmarks for it are not registered.
    std::unique_ptr<SendStudyCorpus> largeStudy =
        large ? std::make_unique<SendStudyCorpus>(1000, 640, 480, false, false) : nullptr;
    // storescu gets the very files of the study but a receiving folder of its own.
    StoreCorpus usStudyFiles;
    usStudyFiles.files = usStudy.files;
    StoreCorpus xrayStudyFiles;
    xrayStudyFiles.files = xrayStudy.files;
    StoreCorpus rgbStudyFiles;
    rgbStudyFiles.files = rgbStudy.files;
    // Receives on disk as the large study does, so the two figures compare.
    StoreCorpus largeStudyFiles(false);
    if (largeStudy)
        largeStudyFiles.files = largeStudy->files;
    // Every way of building a corpus reports failure as a short list or as made left false, so
    // this one check covers them all before anything is timed.
    if (rgb.files.size() != 200 || grey.files.size() != 20 || !worklist.made ||
        usStudy.files.size() != 20 || xrayStudy.files.size() != 20 ||
        rgbStudy.files.size() != 200 || (largeStudy && largeStudy->files.size() != 1000)) {
        std::fprintf(stderr, "cannot make the benchmark's files\n");
        return 1;
    }

    benchmark::RegisterBenchmark("Store/200xRGB640x480/ours_from_files", [&](benchmark::State& s) {
        StoreOurs(s, rgb, false);
    })->Apply(Measured);
    benchmark::RegisterBenchmark("Store/200xRGB640x480/ours_from_memory", [&](benchmark::State& s) {
        StoreOurs(s, rgb, true);
    })->Apply(Measured);
    benchmark::RegisterBenchmark("Store/200xRGB640x480/storescu_TCP_NODELAY",
                                 [&](benchmark::State& s) { StoreWithStorescu(s, rgb, {}); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark(
        "Store/200xRGB640x480/storescu_TCP_NODELAY_implicit",
        [&](benchmark::State& s) { StoreWithStorescu(s, rgb, {QStringLiteral("-xi")}); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark("Store/20xGrey16_2304x3200/ours_from_files",
                                 [&](benchmark::State& s) { StoreOurs(s, grey, false); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark("Store/20xGrey16_2304x3200/ours_from_memory",
                                 [&](benchmark::State& s) { StoreOurs(s, grey, true); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark("Store/20xGrey16_2304x3200/storescu_TCP_NODELAY",
                                 [&](benchmark::State& s) { StoreWithStorescu(s, grey, {}); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark(
        "Store/20xGrey16_2304x3200/storescu_TCP_NODELAY_implicit",
        [&](benchmark::State& s) { StoreWithStorescu(s, grey, {QStringLiteral("-xi")}); })
        ->Apply(Measured);
    // Left without Measured: no iteration count is set, so the library repeats the short echo
    // until the time is long enough to trust.
    benchmark::RegisterBenchmark("Echo/ours", EchoOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Worklist/1000entries/ours_request_to_filled_list",
                                 [&](benchmark::State& s) { WorklistOurs(s, worklist); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark("Worklist/1000entries/findscu_W", [&](benchmark::State& s) {
        WorklistWithFindscu(s, worklist);
    })->Apply(Measured);
    benchmark::RegisterBenchmark("SendStudy/20xRGB640x480/ours_command_to_last_status",
                                 [&](benchmark::State& s) { SendStudyOurs(s, usStudy); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark(
        "SendStudy/20xRGB640x480/storescu_TCP_NODELAY",
        [&](benchmark::State& s) { StoreWithStorescu(s, usStudyFiles, {}); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark("SendStudy/20xGrey16_2304x3200/ours_command_to_last_status",
                                 [&](benchmark::State& s) { SendStudyOurs(s, xrayStudy); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark(
        "SendStudy/20xGrey16_2304x3200/storescu_TCP_NODELAY",
        [&](benchmark::State& s) { StoreWithStorescu(s, xrayStudyFiles, {}); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark("SendStudy/200xRGB640x480/ours_command_to_last_status",
                                 [&](benchmark::State& s) { SendStudyOurs(s, rgbStudy); })
        ->Apply(Measured);
    benchmark::RegisterBenchmark(
        "SendStudy/200xRGB640x480/storescu_TCP_NODELAY",
        [&](benchmark::State& s) { StoreWithStorescu(s, rgbStudyFiles, {}); })
        ->Apply(Measured);
    // One send of a thousand images is long enough for an iteration, so there is one in each of
    // three repetitions. Aggregates are not asked for alone here, so each of the three is printed
    // as well.
    if (largeStudy) {
        auto once = [](benchmark::internal::Benchmark* b) {
            b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
        };
        benchmark::RegisterBenchmark("SendStudy/1000xRGB640x480/ours_command_to_last_status",
                                     [&](benchmark::State& s) { SendStudyOurs(s, *largeStudy); })
            ->Apply(once);
        benchmark::RegisterBenchmark(
            "SendStudy/1000xRGB640x480/storescu_TCP_NODELAY",
            [&](benchmark::State& s) { StoreWithStorescu(s, largeStudyFiles, {}); })
            ->Apply(once);
    }
    // The registered functions are called here, while the corpora they refer to are still in
    // scope.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
