// dcmprscp as the film printer of the tests, and reading back the films it stored.
#include "PrintPeers.h"

#include "dicomnet/DicomFiles.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <filesystem>

namespace torvelle::test {

namespace {

// Looks through the item's own attributes, not into nested sequences, and gives an empty string
// when the tag is absent.
QString Text(const DicomItem& item, Tag tag) {
    for (const DicomAttribute& a : item.attributes)
        if (a.tag == tag)
            return a.value.text;
    return {};
}

// The pointer leads into the caller's vector, so that vector must stay alive and unchanged while
// the items are used. Null means the tag is absent or is not a sequence; a sequence that is
// present may still be empty.
const std::vector<DicomItem>* Items(const std::vector<DicomAttribute>& attributes, Tag tag) {
    for (const DicomAttribute& a : attributes)
        if (a.tag == tag && a.value.kind == DicomValue::Kind::Sequence)
            return &a.value.items;
    return nullptr;
}

constexpr Tag kFilmBoxContentSequence{0x2130, 0x0030};
constexpr Tag kImageBoxContentSequence{0x2130, 0x0040};
constexpr Tag kReferencedImageSequence{0x0008, 0x1140};
constexpr Tag kReferencedSopInstanceUid{0x0008, 0x1155};
constexpr Tag kImageBoxPosition{0x2020, 0x0010};

} // namespace

// Several values of one key are separated by a single backslash in the configuration file, written
// here as an escaped pair: "1,1\\1,2" offers the formats 1,1 and 1,2. The map keeps the keys
// sorted, so the file lists them alphabetically whatever their order here.
PrinterConfig PermissivePrinter() {
    return {
        {QStringLiteral("Type"), QStringLiteral("LOCALPRINTER")},
        {QStringLiteral("Description"), QStringLiteral("Full print SCP")},
        {QStringLiteral("BorderDensity"), QStringLiteral("150\\20\\BLACK\\WHITE")},
        {QStringLiteral("DisableNewVRs"), QStringLiteral("false")},
        {QStringLiteral("DisplayFormat"),
         QStringLiteral("1,1\\1,2\\2,1\\2,2\\2,3\\3,3\\3,4\\3,5\\4,4\\4,5")},
        {QStringLiteral("EmptyImageDensity"), QStringLiteral("20\\BLACK\\WHITE")},
        {QStringLiteral("FilmDestination"), QStringLiteral("MAGAZINE\\PROCESSOR\\BIN_1\\BIN_2")},
        {QStringLiteral("FilmSizeID"),
         QStringLiteral("8INX10IN\\10INX12IN\\10INX14IN\\11INX14IN\\14INX14IN\\14INX17IN\\"
                        "24CMX24CM\\24CMX30CM\\A4")},
        {QStringLiteral("ImplicitOnly"), QStringLiteral("false")},
        {QStringLiteral("MagnificationType"), QStringLiteral("REPLICATE\\BILINEAR\\CUBIC\\NONE")},
        {QStringLiteral("MaxDensity"), QStringLiteral("320")},
        {QStringLiteral("MaxPDU"), QStringLiteral("32768")},
        {QStringLiteral("MediumType"), QStringLiteral("PAPER\\CLEAR FILM\\BLUE FILM")},
        {QStringLiteral("MinDensity"), QStringLiteral("20")},
        {QStringLiteral("OmitSOPClassUIDFromCreateResponse"), QStringLiteral("false")},
        {QStringLiteral("PresentationLUTMatchRequired"), QStringLiteral("false")},
        {QStringLiteral("PresentationLUTinFilmSession"), QStringLiteral("false")},
        {QStringLiteral("ResolutionID"), QStringLiteral("STANDARD\\HIGH")},
        {QStringLiteral("SmoothingType"), QStringLiteral("NONE")},
        {QStringLiteral("Supports12Bit"), QStringLiteral("true")},
        {QStringLiteral("SupportsDecimateCrop"), QStringLiteral("true")},
        {QStringLiteral("SupportsImageSize"), QStringLiteral("true")},
        {QStringLiteral("SupportsPresentationLUT"), QStringLiteral("true")},
        {QStringLiteral("SupportsTrim"), QStringLiteral("true")},
    };
}

// Differs from the permissive printer in the limits that a print client has to respect: one
// display format, implicit VR, a PDU of 16384 instead of 32768 and a presentation LUT that must
// match. It has no entries for borders, minimum density, smoothing, trimming or image size.
PrinterConfig RestrictivePrinter() {
    return {
        {QStringLiteral("Type"), QStringLiteral("LOCALPRINTER")},
        {QStringLiteral("Description"), QStringLiteral("Restricted print SCP")},
        {QStringLiteral("DisableNewVRs"), QStringLiteral("true")},
        {QStringLiteral("DisplayFormat"), QStringLiteral("1,1")},
        {QStringLiteral("FilmDestination"), QStringLiteral("STOREDPRINT")},
        {QStringLiteral("FilmSizeID"), QStringLiteral("8INX10IN\\11INX14IN\\14INX17IN")},
        {QStringLiteral("ImplicitOnly"), QStringLiteral("true")},
        {QStringLiteral("MagnificationType"), QStringLiteral("REPLICATE\\BILINEAR\\CUBIC\\NONE")},
        {QStringLiteral("MaxDensity"), QStringLiteral("320")},
        {QStringLiteral("MaxPDU"), QStringLiteral("16384")},
        {QStringLiteral("MediumType"), QStringLiteral("STOREDPRINT")},
        {QStringLiteral("OmitSOPClassUIDFromCreateResponse"), QStringLiteral("true")},
        {QStringLiteral("PresentationLUTMatchRequired"), QStringLiteral("true")},
        {QStringLiteral("PresentationLUTinFilmSession"), QStringLiteral("false")},
        {QStringLiteral("Supports12Bit"), QStringLiteral("true")},
        {QStringLiteral("SupportsPresentationLUT"), QStringLiteral("true")},
    };
}

// Sets up a private directory, writes the configuration there, starts the program and waits for
// its port. An early return leaves started_ false, so callers have to ask started() before they
// print.
DcmprscpPrinter::DcmprscpPrinter(const PrinterConfig& printer) {
    port_ = FreePort();
    if (!dir_.isValid() || port_ == 0)
        return;
    const QDir root(dir_.path());
    // These are the directories that the configuration below names, all inside the temporary
    // directory, so they go away with the object.
    for (const char* sub : {"db", "spool", "log", "lut"})
        root.mkpath(QLatin1String(sub));
    QFile config(root.filePath(QStringLiteral("dcmpstat.cfg")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&config);
    // The PRINTER section comes last and is left open, because the loop below appends the caller's
    // keys to it. A further section would have to be written before it.
    out << "[[GENERAL]]\n[APPLICATION]\nLogDirectory = " << root.filePath(QStringLiteral("log"))
        << "\nLogFile = general.log\nLogLevel = ERROR\n"
        << "[PRINT]\nDirectory = " << root.filePath(QStringLiteral("spool"))
        << "\nDetailedLog = false\nBinaryLog = false\n"
        << "[DATABASE]\nDirectory = " << root.filePath(QStringLiteral("db")) << "\n"
        << "[LUT]\nDirectory = " << root.filePath(QStringLiteral("lut")) << "\n"
        << "[[COMMUNICATION]]\n[PRINTER]\nAetitle = " << kAet << "\nHostname = localhost\n"
        << "Port = " << port_ << "\n";
    for (const auto& [key, value] : printer)
        out << key << " = " << value << "\n";
    // The text stream buffers what it is given, and dcmprscp reads the file as soon as it starts,
    // so the text must be on disk before that.
    out.flush();
    config.close();

    // Standard error is merged in so that it too ends up in the output file that output() returns.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Into a file: a pipe nobody reads would fill up with the printer's log and stop it.
    process_.setStandardOutputFile(root.filePath(QStringLiteral("output.log")));
    process_.setWorkingDirectory(dir_.path());
    // The argument of -p is the name of the section written above; the two have to stay the same.
    process_.start(QStringLiteral("dcmprscp"),
                   {QStringLiteral("-c"), config.fileName(), QStringLiteral("-p"),
                    QStringLiteral("PRINTER"), QStringLiteral("-ll"), QStringLiteral("info")});
    // A started process is not yet a listening one, hence the second wait. If the start fails the
    // port is not polled; otherwise the two waits can take up to 20 seconds together.
    started_ = process_.waitForStarted(10000) && WaitUntilListening(port_, 10000);
}

DcmprscpPrinter::~DcmprscpPrinter() {
    // The process must be gone before the members are destroyed, since dir_ then removes the
    // directory it writes to. It gets five seconds to end by itself and is killed after that; the
    // second wait collects the killed process.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

// Can be called while the printer still runs, and then gives what has been written so far. It is
// empty when the file cannot be opened.
QString DcmprscpPrinter::output() const {
    QFile file(QDir(dir_.path()).filePath(QStringLiteral("output.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Works in two passes over the database directory: first the images are read and indexed by their
// UID, then the stored prints are read and their references looked up in that index. Nothing is
// cached, so a later call sees films that arrived in the meantime.
std::vector<ReceivedFilm> DcmprscpPrinter::films() const {
    const QDir db(QDir(dir_.path()).filePath(QStringLiteral("db")));
    // The hard-copy images by instance UID, to resolve the film's references.
    std::map<QString, ReceivedImage> images;
    for (const QString& name : db.entryList({QStringLiteral("HG_*.dcm")}, QDir::Files)) {
        DicomError error;
        std::unique_ptr<DicomImage> image = ReadDicomFile(db.filePath(name), error);
        // A file that does not read is passed over without a message, so it shows up in a test as
        // a missing image.
        if (!image)
            continue;
        ReceivedImage received;
        received.columns = image->columns();
        received.rows = image->rows();
        received.photometric = image->text(tags::PhotometricInterpretation);
        // If decoding fails, the image is still kept with its size and photometric interpretation,
        // and its pixels stay empty.
        if (std::optional<PixelData> pixels = image->decodeFrame(0))
            received.pixels = pixels->bytes;
        images[image->sopInstanceUid()] = std::move(received);
    }

    std::vector<ReceivedFilm> films;
    // Oldest first, by the file times to the nanosecond: two film boxes of one session are
    // written within the same millisecond.
    QStringList prints = db.entryList({QStringLiteral("SP_*.dcm")}, QDir::Files);
    const auto written = [&db](const QString& name) {
        return std::filesystem::last_write_time(db.filePath(name).toStdString());
    };
    // Modification times decide the order, since the list from the directory is sorted by name.
    std::sort(prints.begin(), prints.end(),
              [&](const QString& a, const QString& b) { return written(a) < written(b); });
    for (const QString& name : prints) {
        DicomError error;
        std::unique_ptr<DicomImage> print = ReadDicomFile(db.filePath(name), error);
        if (!print)
            continue;
        // Held in a local because the pointers from Items below lead into it.
        const std::vector<DicomAttribute> attributes = print->attributes(false);
        ReceivedFilm film;
        // The display format and the other film settings come from the first film box item.
        // Without one the film is still reported, with these texts empty.
        if (const auto* boxes = Items(attributes, kFilmBoxContentSequence);
            boxes && !boxes->empty()) {
            const DicomItem& box = boxes->front();
            film.imageDisplayFormat = Text(box, {0x2010, 0x0010});
            film.filmOrientation = Text(box, {0x2010, 0x0040});
            film.filmSizeId = Text(box, {0x2010, 0x0050});
            film.magnificationType = Text(box, {0x2010, 0x0060});
        }
        if (const auto* boxes = Items(attributes, kImageBoxContentSequence)) {
            for (const DicomItem& box : *boxes) {
                const auto* refs = Items(box.attributes, kReferencedImageSequence);
                // An image box without a reference, or with one to an image that was not found,
                // adds nothing to the film; the number of images is thus the number of boxes that
                // were resolved.
                if (!refs || refs->empty())
                    continue;
                auto found = images.find(Text(refs->front(), kReferencedSopInstanceUid));
                if (found == images.end())
                    continue;
                // Copied, not moved out of the index, because another box or film may refer to the
                // same image. The position belongs to the box and is set on the copy.
                ReceivedImage image = found->second;
                // A missing or unreadable position becomes 0 and so sorts before the boxes
                // numbered from 1.
                image.position = Text(box, kImageBoxPosition).toInt();
                film.images.push_back(std::move(image));
            }
        }
        // Sorted so that tests can index images by box position without relying on the order of
        // the sequence.
        std::sort(
            film.images.begin(), film.images.end(),
            [](const ReceivedImage& a, const ReceivedImage& b) { return a.position < b.position; });
        films.push_back(std::move(film));
    }
    return films;
}

} // namespace torvelle::test
