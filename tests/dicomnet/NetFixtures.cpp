// Test images and the real peers of the network tests.
#include "NetFixtures.h"

#include "ImageFixtures.h"
#include "Ports.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torvelle::test {

// Makes the images, association targets and server processes that the network tests work with. An
// image starts as a picture or clip on disk, is imported, and then gets the identifiers and
// patient data it needs to be sent. Each server class picks a free port, builds its arguments or
// configuration, and leaves starting, waiting and stopping to PeerProcess. Failures come back as a
// null pointer, an empty string, false, or running() being false, so callers have to check before
// they go on.
std::shared_ptr<DicomImage> MakeImage(const QString& dir, const ImageRecipe& recipe) {
    // Shared by all calls in the process, so two images in the same folder never overwrite each
    // other's source file: source1, then source2.
    static int counter = 0;
    const QString stem = QDir(dir).filePath(QStringLiteral("source%1").arg(++counter));
    auto image = std::make_shared<DicomImage>();
    DicomError error;
    bool made = false;
    switch (recipe.kind) {
    case ImageRecipe::Rgb:
    case ImageRecipe::Grey8:
        // The import runs only if the fixture file was written; either failure leaves made false
        // and ends in a null image.
        made = fixtures::WriteJpeg(stem + QStringLiteral(".jpg"), recipe.width, recipe.height,
                                   recipe.kind == ImageRecipe::Grey8) &&
               ImportFile(*image, stem + QStringLiteral(".jpg"), ImportFormat::Jpeg, error);
        break;
    case ImageRecipe::Grey16:
        made = fixtures::WriteTiff(stem + QStringLiteral(".tif"), recipe.width, recipe.height,
                                   fixtures::TiffKind::Grey16) &&
               ImportFile(*image, stem + QStringLiteral(".tif"), ImportFormat::Tiff, error);
        break;
    case ImageRecipe::Movie:
        made = fixtures::WriteMpeg2(stem + QStringLiteral(".mpg"), recipe.width, recipe.height, 10,
                                    25) &&
               ImportFile(*image, stem + QStringLiteral(".mpg"), ImportFormat::Movie, error);
        break;
    case ImageRecipe::H264Movie:
        made = fixtures::WriteH264Mp4(stem + QStringLiteral(".mp4"), recipe.width, recipe.height,
                                      10, 25) &&
               ImportFile(*image, stem + QStringLiteral(".mp4"), ImportFormat::Movie, error);
        break;
    }
    if (!made)
        return nullptr;
    const UidGenerator uids;
    const bool movie = recipe.kind == ImageRecipe::Movie || recipe.kind == ImageRecipe::H264Movie;
    // Both movie kinds need the multi-frame class; the same flag chooses the modality below, so
    // the two values stay in step.
    image->setText(tags::SopClassUid, QLatin1String(movie ? uids::UltrasoundMultiFrameImageStorage
                                                          : uids::UltrasoundImageStorage));
    // Each image gets its own study and series as well, so two calls never share a study. A test
    // that needs several images in one series has to set these UIDs itself afterwards.
    image->setSopInstanceUid(uids.newUid());
    image->setStudyInstanceUid(uids.newUid());
    image->setSeriesInstanceUid(uids.newUid());
    image->setText(tags::Modality, movie ? QStringLiteral("PV") : QStringLiteral("US"));
    image->setPatientName(recipe.patientName);
    image->setPatientId(recipe.patientId);
    image->setText(tags::StudyDate, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    image->setText(tags::SeriesNumber, QStringLiteral("1"));
    // Follows the source file's number: the image made from source2 has instance number 2, even
    // though it is alone in its series.
    image->setText(tags::InstanceNumber, QStringLiteral("%1").arg(counter));
    return image;
}

// Hands the path back so that a call can stand directly as an argument; an empty string means the
// write failed, and the error's details are dropped.
QString WriteImage(const DicomImage& image, const QString& path, const QString& syntax) {
    DicomError error;
    return WriteDicomFile(image, path, syntax, error) ? path : QString();
}

AssociationTarget LocalTarget(const QString& aet, unsigned short port, int dimseSeconds,
                              const QString& callingAet) {
    AssociationTarget target;
    target.node = {aet, QStringLiteral("127.0.0.1"), QString::number(port)};
    target.callingAet = callingAet;
    // Only the last value follows the caller, so a test can shorten the wait for a silent peer
    // without changing the other two.
    target.timeouts = {5, 10, dimseSeconds};
    return target;
}

UnansweredPort::UnansweredPort() {
    listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the kernel chooses a free one. getsockname then writes that
    // choice back into address, which the connects below use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening_, 0);
    ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Nobody accepts: these fill the queue, and the kernel drops further attempts unanswered.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a connect to a full queue would otherwise hang this constructor,
        // just as it is meant to hang the code under test.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // These sockets stay open until the destructor, so that their connections go on occupying
        // the queue for as long as the object lives.
        queued_.push_back(s);
    }
    // Gives the pending handshakes time to take their places in the queue before a test tries the
    // port.
    QThread::msleep(50);
}

UnansweredPort::~UnansweredPort() {
    for (int s : queued_)
        ::close(s);
    ::close(listening_);
}

// Returns with running_ still false when the program does not start within 5 s, exits early, or
// has not opened its port after another 15 s. The flag records that the start succeeded; it is not
// cleared if the program ends later.
PeerProcess::PeerProcess(const QString& program, const QStringList& arguments, unsigned short port,
                         const QString& workingDir) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The temporary file has a name only once it is open, so the redirection has to come after
    // this.
    if (output_.open())
        process_.setStandardOutputFile(output_.fileName());
    // DCMTK's servers leave Nagle's algorithm on unless told; each answer would then wait for
    // a delayed acknowledgement.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    // This replaces the child's whole environment, hence the copy of the system's with one
    // variable added.
    process_.setProcessEnvironment(environment);
    if (!workingDir.isEmpty())
        process_.setWorkingDirectory(workingDir);
    process_.start(program, arguments);
    if (!process_.waitForStarted(5000))
        return;
    QDeadlineTimer deadline(15000);
    // Checking the process state too ends the wait at once when the server quits, for instance
    // over a bad argument, instead of using up the 15 s.
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (Accepts(port)) {
            running_ = true;
            return;
        }
        QThread::msleep(20);
    }
}

// Asks the program to end and gives it 5 s before killing it. The second wait lets the killed
// process be collected before the QProcess goes. The output file is declared before the process
// and so is removed after it.
PeerProcess::~PeerProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Reads through a second handle by name, so it works while the server is still writing and does
// not move any position in output_.
QString PeerProcess::output() const {
    QFile file(output_.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

namespace {

// A storescp negotiation profile that accepts syntaxes only, for the classes we send.
QString WriteSyntaxProfile(const QString& path, const QStringList& syntaxes) {
    // The three sections refer to each other by name: the profile Restricted lists the contexts
    // Classes, and each of those points to the syntax list Restricted. The keys count from 1, so
    // two syntaxes give TransferSyntax1 and TransferSyntax2.
    QString text = QStringLiteral("[[TransferSyntaxes]]\n[Restricted]\n");
    for (qsizetype i = 0; i < syntaxes.size(); ++i)
        text += QStringLiteral("TransferSyntax%1 = %2\n").arg(i + 1).arg(syntaxes[i]);
    text += QStringLiteral("\n[[PresentationContexts]]\n[Classes]\n");
    // The last UID is the verification class, so an echo still succeeds against a peer with
    // restricted syntaxes.
    const QStringList classes = {QLatin1String(uids::UltrasoundImageStorage),
                                 QLatin1String(uids::UltrasoundMultiFrameImageStorage),
                                 QLatin1String(uids::SecondaryCaptureImageStorage),
                                 QStringLiteral("1.2.840.10008.1.1")};
    for (qsizetype i = 0; i < classes.size(); ++i)
        text +=
            QStringLiteral("PresentationContext%1 = %2\\Restricted\n").arg(i + 1).arg(classes[i]);
    text += QStringLiteral("\n[[Profiles]]\n[Restricted]\nPresentationContexts = Classes\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text.toLatin1());
    return path;
}

} // namespace

// folder_ reads dir_, which works because dir_ is declared, and so built, before it. peer_ is
// declared last, so the server has stopped before its temporary folders are removed.
Storescp::Storescp(const QString& aet, const QString& folder, const QStringList& onlySyntaxes)
    : folder_(folder.isEmpty() ? dir_.path() : folder), port_(FreePort()) {
    QStringList arguments{QStringLiteral("--aetitle"), aet, QStringLiteral("--output-directory"),
                          folder_};
    if (onlySyntaxes.isEmpty())
        arguments << QStringLiteral("+xa");
    else
        arguments << QStringLiteral("-xf")
                  << WriteSyntaxProfile(profileDir_.filePath(QStringLiteral("profile.cfg")),
                                        onlySyntaxes)
                  << QStringLiteral("Restricted");
    arguments << QString::number(port_);
    peer_ = std::make_unique<PeerProcess>(QStringLiteral("storescp"), arguments, port_);
}

// Lists the folder afresh on each call, sorted by file name, which need not be the order of
// arrival.
QStringList Storescp::files() const {
    QStringList files;
    for (const QString& name : QDir(folder_).entryList(QDir::Files, QDir::Name))
        files << QDir(folder_).filePath(name);
    return files;
}

Wlmscpfs::Wlmscpfs(const QString& root, bool keepCharacterSets) : port_(FreePort()) {
    // Keeps the server in a single process, so that stopping that process leaves no forked
    // children behind.
    QStringList arguments{QStringLiteral("-s")};
    if (keepCharacterSets)
        arguments << QStringLiteral("-csk");
    arguments << QStringLiteral("-dfp") << root << QString::number(port_);
    peer_ = std::make_unique<PeerProcess>(QStringLiteral("wlmscpfs"), arguments, port_);
}

Orthanc::Orthanc(bool keepFirstCopy, const QString& extraConfig) {
    dicomPort_ = FreePort();
    httpPort_ = FreePort();
    // Both folders exist before the server starts, since the configuration names them by full
    // path.
    QDir(dir_.path()).mkpath(QStringLiteral("worklists"));
    QDir(dir_.path()).mkpath(QStringLiteral("storage"));
    const QString config = dir_.filePath(QStringLiteral("orthanc.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Each arg fills the lowest marker left, so the order of the calls matters; %1 occurs twice
    // and both get the storage folder. %5 is the reverse of keepFirstCopy: true writes
    // OverwriteInstances false. The extra members bring their own leading comma, so an empty
    // extraConfig still leaves valid JSON. They go in last, so a percent sign in them is not taken
    // for a marker.
    file.write(QStringLiteral(R"({
  "Name": "TorvelleTest",
  "StorageDirectory": "%1",
  "IndexDirectory": "%1",
  "HttpPort": %2,
  "DicomPort": %3,
  "DicomAet": "ORTHANC",
  "RemoteAccessAllowed": false,
  "AuthenticationEnabled": false,
  "DicomCheckCalledAet": false,
  "StorageCompression": false,
  "OverwriteInstances": %5,
  "DicomAlwaysAllowFind": true,
  "DicomAlwaysAllowFindWorklist": true,
  "DefaultEncoding": "Utf8",
  "Plugins": ["/usr/share/orthanc/plugins/libModalityWorklists.so"],
  "Worklists": {"Enable": true, "Database": "%4"}%6
})")
                   .arg(dir_.filePath(QStringLiteral("storage")))
                   .arg(httpPort_)
                   .arg(dicomPort_)
                   .arg(worklistFolder())
                   .arg(keepFirstCopy ? QStringLiteral("false") : QStringLiteral("true"))
                   .arg(extraConfig.isEmpty() ? QString() : QStringLiteral(",\n  ") + extraConfig)
                   .toUtf8());
    // Puts the buffered text on disk before Orthanc is started to read it.
    file.close();
    peer_ =
        std::make_unique<PeerProcess>(QStringLiteral("Orthanc"), QStringList{config}, dicomPort_);
    // The REST API comes up beside the DICOM port; wait for it too.
    QDeadlineTimer deadline(15000);
    // Skipped when the DICOM port never came up, so a failed start does not cost a second 15 s.
    while (running() && !deadline.hasExpired() && !Accepts(httpPort_))
        QThread::msleep(20);
}

// The -f option makes curl print no body for an HTTP error, so such an answer is empty like a
// failed connection. The process gets 5 s more than curl's own limit: by default curl gives up
// after 10 s and is killed only after 15 s.
QByteArray Orthanc::get(const QString& path, int seconds) const {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--max-time"),
                QString::number(seconds),
                QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort_).arg(path)});
    if (!curl.waitForFinished((seconds + 5) * 1000)) {
        curl.kill();
        curl.waitForFinished(5000);
        return {};
    }
    return curl.readAllStandardOutput();
}

bool Orthanc::store(const QString& file, const QString& syntax, QString* output) const {
    QStringList arguments{QStringLiteral("-aec"), QStringLiteral("ORTHANC")};
    // Video syntaxes have to be proposed explicitly. For any other syntax no option is added and
    // storescu proposes its defaults.
    if (syntax == QLatin1String(uids::Mpeg2MainLevel))
        arguments << QStringLiteral("-xm");
    else if (syntax == QLatin1String(uids::Mpeg2HighLevel))
        arguments << QStringLiteral("-xh");
    else if (syntax == QLatin1String(uids::H264HighLevel41))
        arguments << QStringLiteral("-xn");
    arguments << QStringLiteral("127.0.0.1") << QString::number(dicomPort_) << file;
    QProcess storescu;
    storescu.setProcessChannelMode(QProcess::MergedChannels);
    storescu.start(QStringLiteral("storescu"), arguments);
    // Success needs all three: finished within 60 s, no crash, and exit code 0. The output is
    // filled only on failure, and may be null.
    const bool done = storescu.waitForFinished(60000) &&
                      storescu.exitStatus() == QProcess::NormalExit && storescu.exitCode() == 0;
    if (!done && output)
        *output = QString::fromLocal8Bit(storescu.readAll());
    return done;
}

// The dump goes unconverted into a file beside the target, because dump2dcm reads from a file; it
// is removed whether or not the conversion worked.
bool WriteWorklistFile(const QString& path, const QByteArray& dump) {
    const QString dumpPath = path + QStringLiteral(".dump");
    QFile file(dumpPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(dump);
    // The tool reads the dump by name, so the bytes must be written out first.
    file.close();
    QProcess tool;
    tool.start(QStringLiteral("dump2dcm"), {QStringLiteral("--write-xfer-little"), dumpPath, path});
    const bool ok = tool.waitForFinished(30000) && tool.exitCode() == 0 && QFile::exists(path);
    QFile::remove(dumpPath);
    return ok;
}

} // namespace torvelle::test
