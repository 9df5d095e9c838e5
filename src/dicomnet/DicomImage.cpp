// The image object: attributes by tag, named properties, display attributes, decoded frames.
#include "dicomnet/DicomImage.h"

#include "DicomImageData.h"
#include "PixelOps.h"
#include "dicomnet/MovieSyntax.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include <cstring>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrsl.h>
#include <dcmtk/dcmdata/dcvrss.h>

namespace torvelle {

namespace {

DcmTagKey Key(Tag tag) {
    return DcmTagKey(tag.group, tag.element);
}

// A private tag counts even when it carries a VR. The Put functions therefore choose the VR of
// such tags themselves, and use the dictionary's VR for the rest.
bool IsPrivateOrUnknown(const DcmTag& tag) {
    const DcmEVR vr = tag.getEVR();
    return tag.isPrivate() || vr == EVR_UNKNOWN || vr == EVR_UN || vr == EVR_UNKNOWN2B;
}

// Declared ahead because ToItems and ToAttribute call each other, once per nesting level of a
// sequence.
DicomAttribute ToAttribute(DcmElement& element, bool withBytes);

// Copies each item with its bytes, nested sequences included. A null item still adds an empty
// DicomItem, so positions in the result match those in the sequence.
std::vector<DicomItem> ToItems(DcmSequenceOfItems& sequence) {
    std::vector<DicomItem> items;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* item = sequence.getItem(i);
        DicomItem out;
        for (unsigned long k = 0; item && k < item->card(); ++k)
            out.attributes.push_back(ToAttribute(*item->getElement(k), true));
        items.push_back(std::move(out));
    }
    return items;
}

// Makes a detached copy of an element by trying four forms in turn: sequence, compressed pixel
// data, binary, and text for whatever is left. Uncompressed pixel data passes the second test and
// is read as plain binary. With withBytes false the kind and the encapsulated mark are still set,
// but bytes stays empty.
DicomAttribute ToAttribute(DcmElement& element, bool withBytes) {
    DicomAttribute attribute;
    DcmTag tag = element.getTag();
    attribute.tag = Tag{tag.getGTag(), tag.getETag()};
    // getValidVRName turns the toolkit's internal VRs into a name that may stand in a file, so the
    // attribute can be handed back to PutIntoItem.
    attribute.vr = QString::fromLatin1(DcmVR(element.getVR()).getValidVRName());
    if (!tag.isPrivate())
        attribute.name = QString::fromLatin1(tag.getTagName());
    // This is the toolkit's placeholder for a tag its dictionary lacks. It is cleared so that an
    // empty name means no known name, as for private tags.
    if (attribute.name == QLatin1String("Unknown Tag & Data"))
        attribute.name.clear();
    const DcmEVR vr = element.getVR();
    // The cast alone is not enough: the fragment sequence of compressed pixel data derives from
    // the same class but is no list of data set items. The VR test keeps it out.
    if (auto* sequence = dynamic_cast<DcmSequenceOfItems*>(&element); sequence && vr == EVR_SQ) {
        attribute.value = DicomValue::fromItems(ToItems(*sequence));
        return attribute;
    }
    // A damaged file may give the pixel data tag another VR and so another element class.
    if (auto* pixelData = dynamic_cast<DcmPixelData*>(&element)) {
        auto& pixel = *pixelData;
        DcmPixelSequence* fragments = nullptr;
        E_TransferSyntax xfer = EXS_Unknown;
        const DcmRepresentationParameter* parameter = nullptr;
        pixel.getCurrentRepresentationKey(xfer, parameter);
        if (DcmXfer(xfer).isEncapsulated() &&
            pixel.getEncapsulatedRepresentation(xfer, parameter, fragments).good() && fragments) {
            attribute.value.kind = DicomValue::Kind::Bytes;
            attribute.value.encapsulated = true;
            DcmPixelItem* item = nullptr;
            // Item 0 of an encapsulated sequence is the offset table, so the data starts at item 1
            // and at least two items are needed. Just that first fragment is copied: complete for
            // a movie kept in one fragment, but only a part where the stream is split over
            // several.
            if (withBytes && fragments->card() > 1 && fragments->getItem(item, 1).good() && item) {
                Uint8* data = nullptr;
                if (item->getUint8Array(data).good() && data)
                    attribute.value.bytes = QByteArray(reinterpret_cast<const char*>(data),
                                                       static_cast<qsizetype>(item->getLength()));
            }
            return attribute;
        }
    }
    if (vr == EVR_OB || vr == EVR_OW || vr == EVR_UN || vr == EVR_OF || vr == EVR_OD ||
        vr == EVR_OL || vr == EVR_ox || vr == EVR_px || vr == EVR_UNKNOWN || vr == EVR_UNKNOWN2B ||
        vr == EVR_pixelItem) {
        attribute.value.kind = DicomValue::Kind::Bytes;
        if (withBytes) {
            // Word data is held as words; its bytes are those words in the host's order.
            Uint8* data = nullptr;
            Uint16* words = nullptr;
            if (element.getUint8Array(data).good() && data)
                attribute.value.bytes = QByteArray(reinterpret_cast<const char*>(data),
                                                   static_cast<qsizetype>(element.getLength()));
            else if (element.getUint16Array(words).good() && words)
                attribute.value.bytes = QByteArray(reinterpret_cast<const char*>(words),
                                                   static_cast<qsizetype>(element.getLength()));
        }
        return attribute;
    }
    // Numbers come out as text too, and several values are joined by backslashes, for example
    // 40\80. If the toolkit cannot give a text, the value stays as a new DicomAttribute has it.
    OFString value;
    if (element.getOFStringArray(value).good())
        attribute.value = DicomValue::fromText(QString::fromUtf8(value.c_str(), value.length()));
    return attribute;
}

DcmEVR ParseVr(const QString& vr) {
    const QByteArray name = vr.toLatin1();
    DcmVR parsed(name.constData());
    return parsed.getEVR();
}

// Declared ahead because PutSequence and PutIntoItem call each other for nested sequences.
bool PutIntoItem(DcmItem& item, const DicomAttribute& attribute, DicomError* error);

// Builds the whole sequence on the side and inserts it last, so a failure in any item or nested
// attribute leaves target as it was. An existing element of the same tag is replaced. No items
// gives an empty sequence, which is a legal value.
bool PutSequence(DcmItem& target, const DcmTag& tag, const std::vector<DicomItem>& items,
                 DicomError* error) {
    auto sequence = std::make_unique<DcmSequenceOfItems>(tag);
    for (const DicomItem& source : items) {
        auto item = std::make_unique<DcmItem>();
        for (const DicomAttribute& attribute : source.attributes)
            if (!PutIntoItem(*item, attribute, error))
                return false;
        if (sequence->append(item.get()).bad()) {
            SetError(error, -1, QStringLiteral("cannot add an item to the sequence"));
            return false;
        }
        // The sequence owns the item only once append has succeeded. Released earlier, a refused
        // item would leak; not released at all, it would be deleted twice.
        item.release();
    }
    const OFCondition status = target.insert(sequence.get(), true);
    if (status.bad()) {
        SetError(error, status, QStringLiteral("cannot insert the sequence"));
        return false;
    }
    sequence.release();
    return true;
}

// Puts a value given as text into an element of the tag's VR (dictionary VR for public tags,
// fallbackVr for private and unknown ones).
bool PutText(DcmItem& item, Tag tag, const QString& value, DcmEVR fallbackVr, DicomError* error) {
    // The tag is built from its key alone, so a public tag gets the dictionary's VR whatever the
    // caller had in mind. fallbackVr has no effect on it.
    DcmTag dcmTag(Key(tag));
    if (IsPrivateOrUnknown(dcmTag))
        dcmTag.setVR(DcmVR(fallbackVr));
    if (dcmTag.getEVR() == EVR_SQ) {
        SetError(error, -1, QStringLiteral("a sequence takes items, not a text"));
        return false;
    }
    // With the VR given: a private element its creator's dictionary does not know would
    // otherwise become bytes of unknown meaning.
    DcmElement* element = nullptr;
    DcmItem::newDicomElementWithVR(element, dcmTag);
    if (!element) {
        SetError(error, -1, QStringLiteral("no element for this tag"));
        return false;
    }
    const QByteArray utf8 = value.toUtf8();
    // The element parses the text according to its VR. If it refuses, the insert below is skipped
    // and an element already in the item keeps its old value.
    OFCondition status = element->putString(utf8.constData(), static_cast<Uint32>(utf8.size()));
    if (status.good())
        status = item.insert(element, true);
    // Until insert succeeds the element belongs to this function, hence the delete on either
    // failure. After success the item owns it.
    if (status.bad()) {
        delete element;
        SetError(error, status, QStringLiteral("cannot set the value"));
        return false;
    }
    return true;
}

// Private and unknown tags are stored as OB unless the tag already says OB or OW. For a public tag
// the dictionary decides, and one whose element takes no byte array fails with the toolkit's
// status.
bool PutBytes(DcmItem& item, const DcmTag& dcmTag, const QByteArray& value, DicomError* error) {
    DcmTag tag = dcmTag;
    if (IsPrivateOrUnknown(tag) && tag.getEVR() != EVR_OB && tag.getEVR() != EVR_OW)
        tag.setVR(DcmVR(EVR_OB));
    DcmElement* element = nullptr;
    DcmItem::newDicomElementWithVR(element, tag);
    if (!element) {
        SetError(error, -1, QStringLiteral("no element for this tag"));
        return false;
    }
    OFCondition status;
    if (element->getVR() == EVR_OW) {
        // Words in the host's order, as the bytes of a little-endian machine hold them.
        std::vector<Uint16> words(static_cast<size_t>(value.size() + 1) / 2, 0);
        // An odd length is rounded up to whole words: 5 bytes take (5 + 1) / 2 = 3 words, and the
        // zero-filled vector leaves the sixth byte 0.
        std::memcpy(words.data(), value.constData(), static_cast<size_t>(value.size()));
        status = element->putUint16Array(words.data(), static_cast<unsigned long>(words.size()));
    } else {
        status = element->putUint8Array(reinterpret_cast<const Uint8*>(value.constData()),
                                        static_cast<unsigned long>(value.size()));
    }
    if (status.good())
        status = item.insert(element, true);
    if (status.bad()) {
        delete element;
        SetError(error, status, QStringLiteral("cannot set the bytes"));
        return false;
    }
    return true;
}

// Sends an attribute to the Put function that suits the kind of its value. This is the way back
// from ToAttribute, and what setAttribute and the items of a sequence go through.
bool PutIntoItem(DcmItem& item, const DicomAttribute& attribute, DicomError* error) {
    DcmTag tag(Key(attribute.tag));
    // The attribute's own VR counts only where the dictionary has none to rely on. For a public
    // tag it is ignored, so a wrong vr there cannot change how the value is stored.
    if (IsPrivateOrUnknown(tag) && !attribute.vr.isEmpty()) {
        const DcmEVR vr = ParseVr(attribute.vr);
        if (vr != EVR_UNKNOWN)
            tag.setVR(DcmVR(vr));
    }
    switch (attribute.value.kind) {
    case DicomValue::Kind::Sequence:
        return PutSequence(item, tag, attribute.value.items, error);
    case DicomValue::Kind::Bytes:
        // ToAttribute keeps only the first fragment and not the transfer syntax, so compressed
        // pixels rebuilt from such a value could be incomplete and undecodable. Refusing is the
        // only correct answer here.
        if (attribute.value.encapsulated) {
            SetError(error, -1, QStringLiteral("compressed pixel data cannot be copied by value"));
            return false;
        }
        return PutBytes(item, tag, attribute.value.bytes, error);
    case DicomValue::Kind::Text:
    case DicomValue::Kind::Empty:
        break;
    }
    // An empty value of a sequence tag has to become an empty sequence here, because PutText
    // refuses the VR SQ.
    if (tag.getEVR() == EVR_SQ)
        return PutSequence(item, tag, {}, error);
    // PutText builds its tag anew from the key and would lose the VR found above, so it is passed
    // along as the fallback. Where none was found, LO takes the text as it is.
    return PutText(item, attribute.tag, attribute.value.text,
                   tag.getEVR() == EVR_UNKNOWN ? EVR_LO : tag.getEVR(), error);
}

// Numbers go in as text: the element of the tag's VR parses it (binary VRs of private tags too).
bool PutNumber(DcmItem& item, Tag tag, DcmEVR privateVr, const QString& asText, DicomError* error) {
    return PutText(item, tag, asText, privateVr, error);
}

QString FromDcm(const OFString& text) {
    return QString::fromUtf8(text.c_str(), text.length());
}

} // namespace

DicomImage::DicomImage() : data_(std::make_unique<DicomImageData>()) {
    // Texts are held as UTF-8 in memory; the writer picks the set a file gets.
    data_->dataset().putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}
// The destructor and the moves are defaulted here, where DicomImageData is a complete type. A
// moved-from image has no data_, and nearly every method dereferences it, so it may only be
// destroyed or assigned to.
DicomImage::~DicomImage() = default;
DicomImage::DicomImage(DicomImage&&) noexcept = default;
DicomImage& DicomImage::operator=(DicomImage&&) noexcept = default;

// Copies the file object with its data set, so changes to one image do not reach the other.
// Copying display_ alone would leave both images sharing one label list, hence the new list;
// labels must not be null.
std::unique_ptr<DicomImage> DicomImage::clone() const {
    auto copy = std::make_unique<DicomImage>();
    copy->data_->file = std::make_unique<DcmFileFormat>(*data_->file);
    copy->display_ = display_;
    copy->display_.labels = std::make_shared<ImageLabelList>(*display_.labels);
    copy->userTag = userTag;
    return copy;
}

bool DicomImage::exists(Tag tag) const {
    return data_->datasetPtr()->tagExists(Key(tag));
}

// Returns a copy that stays valid when the image changes. For compressed pixel data it holds the
// first fragment only.
std::optional<DicomAttribute> DicomImage::attribute(Tag tag) const {
    DcmElement* element = nullptr;
    if (data_->datasetPtr()->findAndGetElement(Key(tag), element).bad() || !element)
        return std::nullopt;
    return ToAttribute(*element, true);
}

// Returns an empty text for an absent element as well as for sequences, binary VRs and pixel data,
// so use exists() to tell these apart. Several values stay joined by backslashes, which
// applyStoredDisplayAttributes and pixelAspect split themselves.
QString DicomImage::text(Tag tag) const {
    DcmElement* element = nullptr;
    if (data_->datasetPtr()->findAndGetElement(Key(tag), element).bad() || !element)
        return {};
    const DcmEVR vr = element->getVR();
    if (vr == EVR_SQ || vr == EVR_OB || vr == EVR_OW || vr == EVR_UN || vr == EVR_ox ||
        vr == EVR_px || element->getTag() == DCM_PixelData)
        return {};
    OFString value;
    if (element->getOFStringArray(value).bad())
        return {};
    return FromDcm(value).trimmed();
}

std::vector<DicomAttribute> DicomImage::attributes(bool withPixelData) const {
    std::vector<DicomAttribute> list;
    DcmDataset* dataset = data_->datasetPtr();
    for (unsigned long i = 0; i < dataset->card(); ++i) {
        DcmElement* element = dataset->getElement(i);
        // ToAttribute copies the bytes, so leaving the pixel data out spares a copy of what is
        // usually the largest element by far.
        if (!withPixelData && element->getTag() == DCM_PixelData)
            continue;
        list.push_back(ToAttribute(*element, true));
    }
    return list;
}

bool DicomImage::setText(Tag tag, const QString& value, DicomError* error) {
    return PutText(data_->dataset(), tag, value, EVR_LO, error);
}

// The VR named in this and the next three setters serves private and unknown tags only. A public
// tag keeps its dictionary VR: setInt32 on the window center, a decimal string, stores the digits
// as text.
bool DicomImage::setInt16(Tag tag, qint16 value, DicomError* error) {
    return PutNumber(data_->dataset(), tag, EVR_SS, QString::number(value), error);
}

bool DicomImage::setInt32(Tag tag, qint32 value, DicomError* error) {
    return PutNumber(data_->dataset(), tag, EVR_SL, QString::number(value), error);
}

bool DicomImage::setFloat32(Tag tag, float value, DicomError* error) {
    // Seven significant digits keep the noise of the widening to double out of the text: 0.1f goes
    // in as 0.1, not as 0.100000001.
    return PutNumber(data_->dataset(), tag, EVR_FL, QString::number(value, 'g', 7), error);
}

bool DicomImage::setFloat64(Tag tag, double value, DicomError* error) {
    return PutNumber(data_->dataset(), tag, EVR_FD, QString::number(value, 'g', 15), error);
}

bool DicomImage::setBytes(Tag tag, const QByteArray& value, DicomError* error) {
    return PutBytes(data_->dataset(), DcmTag(Key(tag)), value, error);
}

bool DicomImage::setSequence(Tag tag, const std::vector<DicomItem>& items, DicomError* error) {
    DcmTag dcmTag(Key(tag));
    // SQ is forced here, so private tags can take a sequence too.
    dcmTag.setVR(DcmVR(EVR_SQ));
    return PutSequence(data_->dataset(), dcmTag, items, error);
}

bool DicomImage::setAttribute(const DicomAttribute& attribute, DicomError* error) {
    return PutIntoItem(data_->dataset(), attribute, error);
}

void DicomImage::remove(Tag tag) {
    // The result is ignored on purpose of the interface: removing an absent element is no error.
    data_->dataset().findAndDeleteElement(Key(tag));
}

void DicomImage::setPatientBirthDate(const QString& text) {
    // A text that DicomDateFromText cannot read comes back empty, so it replaces a stored birth
    // date with an empty one.
    setText(tags::PatientBirthDate, DicomDateFromText(text));
}

// Gives 0 when the attribute is absent, as columns() does, so check before dividing by it.
int DicomImage::rows() const {
    Uint16 value = 0;
    data_->datasetPtr()->findAndGetUint16(DCM_Rows, value);
    return value;
}

int DicomImage::columns() const {
    Uint16 value = 0;
    data_->datasetPtr()->findAndGetUint16(DCM_Columns, value);
    return value;
}

// The header's number is taken when it is positive and is not compared with the pixel data. When
// it is missing, unreadable or 0, an image with pixel data counts as one frame and one without as
// none.
int DicomImage::frameCount() const {
    const QString frames = text(tags::NumberOfFrames);
    bool ok = false;
    const int count = frames.toInt(&ok);
    if (ok && count > 0)
        return count;
    return exists(tags::PixelData) ? 1 : 0;
}

// Names the syntax the pixels are in now, which may differ from the one the file was read in. A
// compressed current representation wins. If the file was compressed but its pixels are no longer,
// the original syntax would be untrue and explicit little endian is given instead. The same stands
// for a data set that was never read from a file.
QString DicomImage::transferSyntax() const {
    DcmDataset* dataset = data_->datasetPtr();
    E_TransferSyntax xfer = dataset->getOriginalXfer();
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).good() &&
        dynamic_cast<DcmPixelData*>(element)) {
        E_TransferSyntax current = EXS_Unknown;
        const DcmRepresentationParameter* parameter = nullptr;
        dynamic_cast<DcmPixelData*>(element)->getCurrentRepresentationKey(current, parameter);
        if (DcmXfer(current).isEncapsulated())
            xfer = current;
        else if (DcmXfer(xfer).isEncapsulated())
            xfer = EXS_LittleEndianExplicit;
    }
    if (xfer == EXS_Unknown)
        xfer = EXS_LittleEndianExplicit;
    return QString::fromLatin1(DcmXfer(xfer).getXferID());
}

// Either sign suffices, so an image of modality PV counts as a movie even when its transfer syntax
// is not one of a movie.
bool DicomImage::isMovie() const {
    return IsMovieTransferSyntax(transferSyntax()) || modality() == QLatin1String("PV");
}

// Relies on the stream lying in a single fragment, as ImportFile stores it. It does not ask
// isMovie(): for another compressed image it returns that image's first fragment.
QByteArray DicomImage::movieStream() const {
    const auto pixels = attribute(tags::PixelData);
    if (!pixels || !pixels->value.encapsulated)
        return {};
    return pixels->value.bytes;
}

// Takes over edge, rotation and flip values; an absent or unreadable attribute leaves its display
// field as it was. The window and the inversion are not touched here.
void DicomImage::applyStoredDisplayAttributes() {
    auto number = [this](Tag tag, double& out) {
        bool ok = false;
        // Only the first of several values counts: 2\3 reads as 2.
        const double value = text(tag).section(QLatin1Char('\\'), 0, 0).toDouble(&ok);
        if (ok && std::isfinite(value))
            out = value;
        return ok;
    };
    double value = 0;
    if (number(tags::EdgeStrength, value))
        display_.edgeStrength = static_cast<float>(value);
    // The bound keeps the value within the range of a 32-bit integer; converting a larger double
    // would be undefined.
    if (number(tags::EdgeLength, value) && std::abs(value) < 1e9)
        display_.edgeLength = static_cast<qint32>(value);
    // Brings any whole number into 0 to 3, negative ones too: 5 gives 1, and -1 gives -1 % 4 = -1,
    // then (-1 + 4) % 4 = 3. Without the added 4 a negative remainder would be kept.
    if (number(tags::RotationState, value) && std::abs(value) < 1e9)
        display_.rotationState = static_cast<qint16>(((static_cast<int>(value) % 4) + 4) % 4);
    if (number(tags::FlipState, value) && std::abs(value) < 1e9)
        display_.flipState = static_cast<qint16>(((static_cast<int>(value) % 4) + 4) % 4);
}

// Writes display_ back into the data set. The window comes first because it is stored whoever owns
// the private block, while the other values depend on the creator check. A width of 0 means no
// window, so stored window attributes are removed.
void DicomImage::storeDisplayAttributes() {
    const qint32 width = display_.windowWidth;
    if (width != 0) {
        setInt32(tags::WindowCenter, display_.windowLevel);
        // A negative width means an inverted window in memory, but it is stored as a positive one;
        // its sign goes into the inversion state below.
        setInt32(tags::WindowWidth, width < 0 ? -width : width);
    } else {
        remove(tags::WindowCenter);
        remove(tags::WindowWidth);
    }
    // Another maker's block at (0019,0010) is not ours to write into.
    const QString creator = text(tags::PrivateCreator).trimmed();
    if (!creator.isEmpty() && creator != QLatin1String(kPrivateCreatorName))
        return;
    // An image without a creator gets ours here, which claims the block before the values are
    // written into it.
    setText(tags::PrivateCreator, QString::fromLatin1(kPrivateCreatorName));
    setFloat32(tags::EdgeStrength, display_.edgeStrength);
    setInt16(tags::EdgeLength, static_cast<qint16>(display_.edgeLength));
    setInt32(tags::RotationState, display_.rotationState);
    setInt32(tags::FlipState, display_.flipState);
    // Two inversions cancel out. Width -400 with inverted false stores 1, while width -400 with
    // inverted true stores 0.
    setInt16(tags::InversionState, display_.inverted != (width < 0) ? 1 : 0);
}

bool DicomImage::hasPixels() const {
    return exists(tags::PixelData);
}

// The first match wins, so the order matters: anything with pixel data is an Image, whatever its
// class or modality. After that, class or modality alone is enough.
DicomObjectKind DicomImage::kind() const {
    if (hasPixels())
        return DicomObjectKind::Image;
    const QString sopClass = sopClassUid();
    const QString modality = this->modality();
    // The prefixes end in a dot so that they match whole UID components: one ending in 11. does
    // not take in a UID that goes on with 110.
    const auto classIn = [&](const char* prefix) {
        return sopClass.startsWith(QLatin1String(prefix));
    };
    if (classIn("1.2.840.10008.5.1.4.1.1.88.") || modality == QLatin1String("SR") ||
        modality == QLatin1String("KO"))
        return DicomObjectKind::Report;
    if (classIn("1.2.840.10008.5.1.4.1.1.481.") || modality.startsWith(QLatin1String("RT")))
        return DicomObjectKind::Plan;
    if (classIn("1.2.840.10008.5.1.4.1.1.9.") || modality == QLatin1String("ECG") ||
        modality == QLatin1String("HD") || modality == QLatin1String("EPS"))
        return DicomObjectKind::Waveform;
    if (classIn("1.2.840.10008.5.1.4.1.1.11.") || modality == QLatin1String("PR"))
        return DicomObjectKind::Presentation;
    if (classIn("1.2.840.10008.5.1.4.1.1.104.") || modality == QLatin1String("DOC"))
        return DicomObjectKind::Document;
    return DicomObjectKind::Other;
}

// Returns the width of a pixel divided by its height, and 1.0 when nothing usable is stored.
double DicomImage::pixelAspect() const {
    // Two positive numbers a and b of an attribute, or nothing.
    const auto pair = [this](Tag tag) -> std::optional<std::pair<double, double>> {
        const QStringList parts = text(tag).split(QLatin1Char('\\'));
        bool okFirst = false, okSecond = false;
        const double first = parts.value(0).trimmed().toDouble(&okFirst);
        const double second = parts.value(1).trimmed().toDouble(&okSecond);
        // Written as !(x > 0) so that a NaN is refused along with zero and negative numbers.
        if (parts.size() != 2 || !okFirst || !okSecond || !(first > 0) || !(second > 0))
            return std::nullopt;
        return std::pair{first, second};
    };
    // Pixel Spacing is row spacing\column spacing; where it stands, it alone gives the shape.
    auto sizes = pair(tags::PixelSpacing);
    if (!sizes)
        sizes = pair(tags::PixelAspectRatio); // vertical\horizontal
    if (!sizes)
        return 1.0;
    // Spacing 0.2\0.3 gives 0.3 / 0.2 = 1.5, a pixel one and a half times as wide as high. An
    // infinite or NaN quotient fails the range test below and also ends as 1.0.
    const double aspect = sizes->second / sizes->first;
    // A ratio beyond any real pixel is a damaged value, not a shape to draw.
    return aspect >= 0.1 && aspect <= 10 ? aspect : 1.0;
}

std::optional<PixelData> DicomImage::decodeFrame(int frame, DicomError* error) const {
    return DecodeFrame(*data_->datasetPtr(), frame, error);
}

// Decodes and cuts first, so a bad frame or rectangle fails before anything is copied. The new
// image then gets the source's attributes and, last, the cut pixels. The source's display_ and
// userTag are not carried over. Null means failure.
std::unique_ptr<DicomImage> DicomImage::subImage(int x, int y, int width, int height, double scale,
                                                 int frame, DicomError* error) const {
    const std::optional<FrameView> source = DecodeFrameView(*data_->datasetPtr(), frame, error);
    if (!source)
        return nullptr;
    std::optional<PixelData> cut =
        CutAndScale(source->layout, source->data, x, y, width, height, scale, error);
    if (!cut)
        return nullptr;
    auto result = std::make_unique<DicomImage>();
    DcmDataset& target = result->data_->dataset();
    DcmDataset* dataset = data_->datasetPtr();
    for (unsigned long i = 0; i < dataset->card(); ++i) {
        DcmElement* element = dataset->getElement(i);
        if (element->getTag() == DCM_PixelData)
            continue;
        // The clone is needed because the target takes ownership of what it inserts. Replacing is
        // allowed since the new image already holds the character set its constructor put in.
        target.insert(static_cast<DcmElement*>(element->clone()), true);
    }
    // Decoding may have moved the values (32-bit grey into 16 bits); the cut says so.
    if (cut->rescaleSlope != 1.0 || cut->rescaleIntercept != 0.0 ||
        target.tagExists(DCM_RescaleSlope)) {
        // Written even as 1 and 0 when the source had a slope, because the copied pair may not fit
        // the cut values. Ten digits with sign, point and a two-digit exponent make 16 characters,
        // the limit of a decimal string.
        target.putAndInsertString(DCM_RescaleSlope,
                                  QByteArray::number(cut->rescaleSlope, 'g', 10).constData());
        target.putAndInsertString(DCM_RescaleIntercept,
                                  QByteArray::number(cut->rescaleIntercept, 'g', 10).constData());
    }
    if (isMovie()) {
        // One still of the movie: a single-frame image, its class and attributes those of one.
        for (const DcmTagKey& key : {DCM_CineRate, DCM_RecommendedDisplayFrameRate, DCM_FrameTime,
                                     DCM_FrameIncrementPointer})
            target.findAndDeleteElement(key);
        target.putAndInsertString(DCM_SOPClassUID, uids::UltrasoundImageStorage);
    }
    // Comes after the copying, so no attribute of the source can overwrite what is set along with
    // the pixels.
    if (!StorePixels(target, std::move(*cut), error))
        return nullptr;
    return result;
}

// Returns the DICOM form yyyyMMdd, or an empty text when the input is empty or fits no format.
QString DicomDateFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The first format that fits wins, so the order settles ambiguous texts. Unless the system's
    // short format takes it first, 03/04/1980 is read day first as 19800403; 12/25/1980 has no
    // month 25 and so falls to the last format as 19801225.
    const QStringList formats{QStringLiteral("yyyyMMdd"),
                              QStringLiteral("dd.MM.yyyy"),
                              QStringLiteral("d.M.yyyy"),
                              QStringLiteral("yyyy-MM-dd"),
                              QLocale::system().dateFormat(QLocale::ShortFormat),
                              QStringLiteral("dd/MM/yyyy"),
                              QStringLiteral("MM/dd/yyyy")};
    for (const QString& format : formats) {
        // For a two-digit year, on a day in 2030: 05 reads as 1905 and moves to 2005, which is
        // past, while 80 stays 1980 because 2080 lies ahead.
        QDate date = QDate::fromString(trimmed, format);
        if (!date.isValid())
            continue;
        // A two-digit year of a short format reads as 19yy; a birth date lies in the past, so
        // it is the latest century that keeps it there.
        if (!format.contains(QLatin1String("yyyy")) && date.addYears(100) <= QDate::currentDate())
            date = date.addYears(100);
        return date.toString(QStringLiteral("yyyyMMdd"));
    }
    return {};
}

} // namespace torvelle
