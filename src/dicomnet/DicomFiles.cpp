// Reading and writing Part 10 files through DCMTK, with the structure checked before parsing
// and texts held as UTF-8 in memory.
#include "dicomnet/DicomFiles.h"

#include "DicomImageData.h"
#include "FileAccess.h"
#include "PixelOps.h"
#include "core/AtomicFile.h"
#include "dicomnet/DicomStructure.h"
#include "dicomnet/MovieSyntax.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcspchrs.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <iconv.h>
#include <optional>
#include <string>
#include <sys/mman.h>

namespace torvelle {

void SetError(DicomError* error, const OFCondition& condition, const QString& context) {
    if (!error)
        return;
    error->set(static_cast<int>(condition.code()),
               context + QStringLiteral(": ") + QString::fromLatin1(condition.text()));
}

namespace {

bool IsCharsetVr(DcmEVR vr) {
    return vr == EVR_SH || vr == EVR_LO || vr == EVR_ST || vr == EVR_LT || vr == EVR_UT ||
           vr == EVR_UC || vr == EVR_PN;
}

// Japanese in ISO 2022 (JIS X 0208 and JIS X 0212 designated by escape sequences): the
// toolkit's converter gives up on it, which would leave the escapes in the names.
bool IsJapaneseIso2022(const QString& charset) {
    return charset.contains(QLatin1String("ISO 2022 IR 87")) ||
           charset.contains(QLatin1String("ISO 2022 IR 159"));
}

// One run of ISO 2022 bytes as UTF-8; nullopt when it does not decode. Each run starts in
// ASCII, as every component group and value does.
std::optional<std::string> JapaneseToUtf8(const std::string& bytes) {
    iconv_t converter = iconv_open("UTF-8", "ISO-2022-JP-2");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(bytes.size() * 3 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* target = out.data();
    size_t outLeft = out.size();
    const bool ok = iconv(converter, &in, &inLeft, &target, &outLeft) != size_t(-1) &&
                    iconv(converter, nullptr, nullptr, &target, &outLeft) != size_t(-1);
    iconv_close(converter);
    if (!ok)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// A person name decodes one component group at a time: each group designates its own sets.
std::optional<std::string> JapaneseValueToUtf8(const std::string& bytes, bool personName) {
    if (!personName)
        return JapaneseToUtf8(bytes);
    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t end = bytes.find('=', start);
        const std::optional<std::string> group =
            JapaneseToUtf8(bytes.substr(start, end == std::string::npos ? end : end - start));
        if (!group)
            return std::nullopt;
        result += *group;
        if (end == std::string::npos)
            return result;
        result += '=';
        start = end + 1;
    }
}

// Every text of item that leaves ASCII, decoded from Japanese ISO 2022; a value that does not
// decode is left out rather than kept as escape bytes.
void ConvertJapaneseItem(DcmItem& item) {
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        const DcmEVR vr = element->getVR();
        if (vr == EVR_SQ) {
            auto* sequence = dynamic_cast<DcmSequenceOfItems*>(element);
            for (unsigned long k = 0; sequence && k < sequence->card(); ++k)
                if (sequence->getItem(k))
                    ConvertJapaneseItem(*sequence->getItem(k));
            continue;
        }
        if (!IsCharsetVr(vr))
            continue;
        char* value = nullptr;
        if (element->getString(value).bad() || !value)
            continue;
        const std::string bytes(value, element->getLength());
        if (std::all_of(bytes.begin(), bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != 0x1b; }))
            continue;
        const std::optional<std::string> text = JapaneseValueToUtf8(bytes, vr == EVR_PN);
        element->putString(text ? text->c_str() : "");
    }
}

} // namespace

bool DatasetNeedsUtf8(DcmItem& item) {
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        const DcmEVR vr = element->getVR();
        if (vr == EVR_SQ) {
            auto* sequence = dynamic_cast<DcmSequenceOfItems*>(element);
            if (!sequence)
                continue;
            for (unsigned long k = 0; k < sequence->card(); ++k)
                if (sequence->getItem(k) && DatasetNeedsUtf8(*sequence->getItem(k)))
                    return true;
            continue;
        }
        if (!IsCharsetVr(vr))
            continue;
        char* value = nullptr;
        if (element->getString(value).bad() || !value)
            continue;
        const Uint32 length = element->getLength();
        bool ascii = true;
        for (Uint32 k = 0; k < length && ascii; ++k)
            ascii = static_cast<unsigned char>(value[k]) < 0x80;
        if (ascii)
            continue;
        const QString text = QString::fromUtf8(value, static_cast<qsizetype>(length));
        for (const QChar c : text)
            if (c.unicode() > 0xFF)
                return true;
    }
    return false;
}

void ConvertDatasetToUtf8(DcmDataset& dataset) {
    OFString declared;
    dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, declared);
    QString charset = QString::fromLatin1(declared.c_str()).trimmed();
    if (charset == QLatin1String("ISO_IR 192"))
        return;
    if (IsJapaneseIso2022(charset)) {
        ConvertJapaneseItem(dataset);
        dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        return;
    }
    if (charset.isEmpty() || charset == QLatin1String("ISO_IR 6")) {
        // No declared set but perhaps bytes above ASCII: the common habit is Latin-1, a
        // superset of ASCII.
        dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    }
    if (dataset.convertToUTF8().bad()) {
        // Characters the declared set does not know are dropped rather than losing the image.
        dataset.convertCharacterSet("ISO_IR 192", DCMTypes::CF_discardIllegal);
    }
    dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}

namespace {

// A file without the Part 10 header must at least open with an element of the first groups,
// as a bare data set does; anything else is no DICOM file at all.
bool LooksLikeDicom(const std::uint8_t* data, std::size_t size) {
    if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0)
        return true;
    const unsigned group = data[0] | data[1] << 8;
    return group <= 0x0008;
}

// The file's bytes for the structure walk: mapped, or read when the file system cannot map.
class FileBytes {
public:
    bool load(const RegularFile& file, const QString& path, DicomError& error) {
        size_ = static_cast<std::size_t>(file.size());
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd(), 0);
        if (mapped != MAP_FAILED) {
            mapped_ = mapped;
            data_ = static_cast<const std::uint8_t*>(mapped);
            return true;
        }
        return ReadRegularFile(path, file.size(), copy_, error) &&
               (data_ = reinterpret_cast<const std::uint8_t*>(copy_.constData()), true);
    }
    ~FileBytes() {
        if (mapped_)
            ::munmap(mapped_, size_);
    }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* mapped_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    QByteArray copy_;
};

OFCondition ParseFileBytes(DcmFileFormat& format, const FileBytes& bytes) {
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    format.clear();
    format.setReadMode(ERM_autoDetect);
    format.transferInit();
    OFCondition status = format.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    format.transferEnd();
    stream.releaseBuffer();
    // A stream that ends inside an element leaves the parser waiting for more.
    if (status == EC_StreamNotifyClient)
        status = makeOFCondition(OFM_dcmdata, 1, OF_error, "the file ends inside an element");
    return status;
}

// A file whose header declares explicit VR (JPEG, say) while its data set is implicit VR: the
// header is read as it stands, the data set as implicit VR, and compressed pixels are given
// back the syntax the header names, so the image reads and is written again correctly.
OFCondition ParseImplicitDataset(DcmFileFormat& format, const FileBytes& bytes,
                                 const DicomStructureFacts& facts) {
    format.clear();
    const auto read = [&](DcmObject& object, std::size_t from, std::size_t to,
                          E_TransferSyntax xfer) {
        DcmInputBufferStream stream;
        stream.setBuffer(bytes.data() + from, static_cast<offile_off_t>(to - from));
        stream.setEos();
        object.transferInit();
        OFCondition status = object.read(stream, xfer, EGL_noChange, DCM_MaxReadLength);
        object.transferEnd();
        stream.releaseBuffer();
        return status == EC_StreamNotifyClient
                   ? makeOFCondition(OFM_dcmdata, 1, OF_error, "the file ends inside an element")
                   : status;
    };
    if (facts.datasetOffset > 0) {
        const OFCondition meta =
            read(*format.getMetaInfo(), std::size_t(0), facts.datasetOffset, EXS_Unknown);
        if (meta.bad())
            return meta;
    }
    DcmDataset& dataset = *format.getDataset();
    const OFCondition status =
        read(dataset, facts.datasetOffset, bytes.size(), EXS_LittleEndianImplicit);
    if (status.bad())
        return status;
    OFString declared;
    format.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, declared);
    const E_TransferSyntax xfer = DcmXfer(declared.c_str()).getXfer();
    DcmElement* element = nullptr;
    auto* pixelData = dataset.findAndGetElement(DCM_PixelData, element).good()
                          ? dynamic_cast<DcmPixelData*>(element)
                          : nullptr;
    if (!pixelData || !DcmXfer(xfer).isEncapsulated())
        return EC_Normal;
    E_TransferSyntax current = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixelData->getCurrentRepresentationKey(current, parameter);
    DcmPixelSequence* fragments = nullptr;
    if (pixelData->getEncapsulatedRepresentation(current, parameter, fragments).bad() || !fragments)
        return EC_Normal; // uncompressed pixels: nothing to give back
    // The fragments are built anew: the ones parsed under the wrong syntax do not write.
    auto fresh = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
    for (unsigned long i = 0; i < fragments->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* value = nullptr;
        if (fragments->getItem(item, i).bad() || !item || item->getUint8Array(value).bad())
            return makeOFCondition(OFM_dcmdata, 2, OF_error, "a pixel fragment cannot be read");
        auto copy = std::make_unique<DcmPixelItem>(DCM_PixelItemTag);
        if ((value && copy->putUint8Array(value, item->getLength()).bad()) ||
            fresh->insert(copy.get()).bad())
            return EC_MemoryExhausted;
        copy.release();
    }
    pixelData->putOriginalRepresentation(xfer, nullptr, fresh.release());
    dataset.updateOriginalXfer();
    return EC_Normal;
}

// Files of older versions hold the private values at (0019,0020)-(0019,0025), below the block
// their creator reserves: they are moved to (0019,1020)-(0019,1025) with their value
// representations, so the rest of the program and the next save know one layout.
void MoveOldPrivateLayout(DcmDataset& dataset) {
    OFString creator;
    if (dataset
            .findAndGetOFString(DcmTagKey(tags::PrivateCreator.group, tags::PrivateCreator.element),
                                creator)
            .bad() ||
        QString::fromLatin1(creator.c_str()).trimmed() != QLatin1String(kPrivateCreatorName))
        return;
    for (const Tag now : {tags::EdgeStrength, tags::EdgeLength, tags::RotationState,
                          tags::FlipState, tags::OriginalMark, tags::InversionState}) {
        const DcmTagKey before(now.group, static_cast<Uint16>(now.element - 0x1000));
        const DcmTagKey after(now.group, now.element);
        std::unique_ptr<DcmElement> old(dataset.remove(before));
        if (!old || dataset.tagExists(after))
            continue;
        DcmElement* moved = nullptr;
        DcmItem::newDicomElementWithVR(moved, DcmTag(after, old->getVR()));
        if (!moved)
            continue;
        OFCondition status;
        if (old->getVR() == EVR_UN || old->getVR() == EVR_OB) {
            Uint8* bytes = nullptr;
            status = old->getUint8Array(bytes);
            if (status.good())
                status = moved->putUint8Array(bytes, old->getLength());
        } else {
            OFString value;
            status = old->getOFStringArray(value);
            if (status.good())
                status = moved->putOFStringArray(value);
        }
        if (status.bad() || dataset.insert(moved, true).bad())
            delete moved;
    }
}

// The window a file was stored with into the display: the width positive, the inversion from
// our private block, or from the negative width older versions wrote.
void ApplyStoredWindow(DicomImage& image) {
    bool okCentre = false, okWidth = false;
    const double centre =
        image.text(tags::WindowCenter).section(QLatin1Char('\\'), 0, 0).toDouble(&okCentre);
    const double width =
        image.text(tags::WindowWidth).section(QLatin1Char('\\'), 0, 0).toDouble(&okWidth);
    bool inverted = false;
    if (okCentre && okWidth && std::abs(centre) < 2e9 && std::abs(width) < 2e9) {
        image.display().windowLevel = static_cast<qint32>(std::lround(centre));
        image.display().windowWidth = static_cast<qint32>(std::lround(std::abs(width)));
        inverted = width < 0;
    }
    if (image.text(tags::PrivateCreator) == QLatin1String(kPrivateCreatorName) &&
        image.exists(tags::InversionState)) {
        bool ok = false;
        const int state = image.text(tags::InversionState).toInt(&ok);
        if (ok)
            inverted = state != 0;
    }
    image.display().inverted = inverted;
}

} // namespace

std::unique_ptr<DicomImage> ReadDicomFile(const QString& path, DicomError& error) {
    RegularFile file;
    if (!file.open(path, error))
        return nullptr;
    const qint64 size = file.size();
    if (size > kMaxImageBytes + 64LL * 1024 * 1024) {
        error.set(-1, QStringLiteral("%1 is too big (%2 bytes)").arg(path).arg(size),
                  DicomFailure::TooLarge);
        return nullptr;
    }
    if (size < 8) {
        error.set(-1, QStringLiteral("%1 is no DICOM file").arg(path), DicomFailure::NotAnImage);
        return nullptr;
    }
    FileBytes bytes;
    if (!bytes.load(file, path, error))
        return nullptr;
    if (!LooksLikeDicom(bytes.data(), bytes.size())) {
        error.set(-1, QStringLiteral("%1 is no DICOM file").arg(path), DicomFailure::NotAnImage);
        return nullptr;
    }
    // The walk measures what the file holds: every element inside the file and its item, in
    // whichever length form its sequences come. So the toolkit never allocates a length the
    // file does not have.
    DicomStructureFacts facts;
    const QString problem = CheckDicomStructure(bytes.data(), bytes.size(), facts);
    if (!problem.isEmpty()) {
        error.set(-1, QStringLiteral("%1 is damaged: %2").arg(path, problem),
                  DicomFailure::Damaged);
        return nullptr;
    }
    auto image = std::make_unique<DicomImage>();
    // Parsed from the bytes in memory: every value is read at once and none stays tied to the
    // file, which a codec would otherwise read again (and find gone) after it let the value go.
    const OFCondition status = facts.implicitDespiteHeader
                                   ? ParseImplicitDataset(*image->data().file, bytes, facts)
                                   : ParseFileBytes(*image->data().file, bytes);
    if (status.bad()) {
        SetError(&error, status, QStringLiteral("cannot read %1").arg(path));
        error.reason =
            status == EC_MemoryExhausted ? DicomFailure::OutOfMemory : DicomFailure::Damaged;
        return nullptr;
    }
    DcmDataset& dataset = image->data().dataset();
    if (const QString misfit = PixelDataMisfit(dataset); !misfit.isEmpty()) {
        error.set(-1, QStringLiteral("%1: %2").arg(path, misfit), DicomFailure::PixelsDoNotFit);
        return nullptr;
    }
    ConvertDatasetToUtf8(dataset);
    MoveOldPrivateLayout(dataset);
    ApplyStoredWindow(*image);
    return image;
}

bool ReadDicomFile(const QString& path, DicomImageList& list, DicomError& error) {
    std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
    if (!image)
        return false;
    list.add(std::shared_ptr<DicomImage>(std::move(image)));
    return true;
}

ImportFormat ImportFormatFromName(const QString& name) {
    const QString upper = name.trimmed().toUpper();
    if (upper == QLatin1String("TIF"))
        return ImportFormat::Tiff;
    if (upper == QLatin1String("JPG"))
        return ImportFormat::Jpeg;
    if (upper == QLatin1String("BMP"))
        return ImportFormat::Bmp;
    if (upper == QLatin1String("DSHOW"))
        return ImportFormat::Movie;
    return ImportFormat::Auto;
}

bool WriteDicomFile(const DicomImage& image, const QString& path, const QString& transferSyntax,
                    DicomError& error) {
    // The data set is changed for the write (character set) and put back to its in-memory form
    // after; the image stays the same to its users.
    auto& data = const_cast<DicomImage&>(image).data();
    const E_TransferSyntax own = DcmXfer(image.transferSyntax().toLatin1().constData()).getXfer();
    E_TransferSyntax target =
        transferSyntax.isEmpty() ? own : DcmXfer(transferSyntax.toLatin1().constData()).getXfer();
    if (target == EXS_Unknown) {
        error.set(-1, QStringLiteral("unknown transfer syntax ") + transferSyntax,
                  DicomFailure::Unsupported);
        return false;
    }
    // A movie cannot be recoded: it keeps the MPEG-2 or H.264 syntax it came with.
    if (IsMovieTransferSyntax(image.transferSyntax()))
        target = own;
    DcmFileFormat* file = data.file.get();
    std::unique_ptr<DcmFileFormat> recoded;
    if (image.exists(tags::PixelData) && target != own) {
        // Coded in a copy: a codec adds to the data set it codes (derivation, lossy marks).
        recoded = std::make_unique<DcmFileFormat>(*data.file);
        file = recoded.get();
        const OFCondition status = file->getDataset()->chooseRepresentation(target, nullptr);
        if (status.bad() || !file->getDataset()->canWriteXfer(target)) {
            SetError(&error, status.bad() ? status : EC_CannotChangeRepresentation,
                     QStringLiteral("cannot write the pixels as %1").arg(transferSyntax));
            error.reason = DicomFailure::Unsupported;
            return false;
        }
    }
    DcmDataset& dataset = *file->getDataset();
    const bool utf8 = DatasetNeedsUtf8(dataset);
    if (!utf8 && dataset.convertCharacterSet("ISO_IR 100", 0).bad()) {
        error.set(-1, QStringLiteral("cannot convert the texts to Latin-1"),
                  DicomFailure::Unsupported);
        return false;
    }
    dataset.putAndInsertString(DCM_SpecificCharacterSet, utf8 ? "ISO_IR 192" : "ISO_IR 100");
    const auto save = [&](const QString& temporary) {
        const OFCondition status =
            file->saveFile(OFFilename(QFile::encodeName(temporary).constData()), target,
                           EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0, EWM_createNewMeta);
        // A deflated data set is shorter than its length: only the others can be measured.
        const Uint32 length = target == EXS_DeflatedLittleEndianExplicit
                                  ? DCM_UndefinedLength
                                  : file->calcElementLength(target, EET_ExplicitLength);
        const qint64 expectedLength = length == DCM_UndefinedLength ? 0 : qint64(length);
        if (!utf8 && !recoded)
            ConvertDatasetToUtf8(dataset);
        if (status.bad()) {
            SetError(&error, status, QStringLiteral("cannot write %1").arg(path));
            error.reason = DicomFailure::CannotWrite;
            return false;
        }
        // The toolkit does not check the close of its file, so the last buffered bytes can fail
        // to reach a full disk unnoticed; the file's length shows it.
        if (const qint64 written = QFileInfo(temporary).size(); written < expectedLength) {
            error.set(ENOSPC,
                      QStringLiteral("cannot write %1: only %2 of %3 bytes reached the disk")
                          .arg(path)
                          .arg(written)
                          .arg(expectedLength),
                      DicomFailure::CannotWrite);
            return false;
        }
        return true;
    };
    QString renameError;
    int renameNumber = 0;
    if (WriteFileAtomically(path, save, &renameError, &renameNumber))
        return true;
    if (!error.failed())
        error.set(renameNumber, QStringLiteral("cannot write %1: %2").arg(path, renameError),
                  DicomFailure::CannotWrite);
    return false;
}

bool ExportJpeg(const DicomImage& image, const QString& path, int quality, DicomError& error) {
    std::optional<PixelData> pixels = image.decodeFrame(0, &error);
    if (!pixels)
        return false;
    double centre = 0, width = 0;
    ExportWindow(image.display(), *pixels, centre, width);
    const PixelData eight = WindowTo8Bit(*pixels, centre, width);
    return WriteJpegFile(eight, path, quality, &error);
}

} // namespace torvelle
