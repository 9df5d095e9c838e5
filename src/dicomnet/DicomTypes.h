// Plain value types of the DICOM layer: tags, attribute values, errors. No DCMTK types here.
#pragma once

#include <QByteArray>
#include <QString>
#include <compare>
#include <cstdint>
#include <vector>

namespace torvelle {

struct Tag {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    auto operator<=>(const Tag&) const = default;
};

// Why an operation on a file failed, so that an importer can tell a file that will never go in
// from one that may go in later. A lasting failure lies in the file itself: it fails the same way
// until the file changes (the hot folder sets it aside in scans/failed). A passing failure lies
// outside the file (the disk, the memory, a file still locked or gone): the same file may go in
// later as it is.
enum class DicomFailure {
    None, // no failure, or one of an operation that does not classify its failures
    // Lasting.
    NotAnImage,     // no picture, movie or DICOM file of a kind this layer reads
    Damaged,        // truncated, corrupt, elements out of order or absurdly many, too deep
    PixelsDoNotFit, // pixel data that does not fit the image's own header
    Unsupported,    // valid, but in a pixel layout or coding this layer cannot decode
    TooLarge,       // beyond the bound of a picture's side or of one image's memory
    // Passing.
    CannotRead,  // cannot be opened or read now: gone, locked, no permission, an I/O error
    CannotWrite, // cannot be written now: a full disk, no permission, an I/O error
    OutOfMemory, // an allocation failed
};

// True for the failures of the file itself (see DicomFailure).
constexpr bool IsLastingFailure(DicomFailure failure) {
    return failure == DicomFailure::NotAnImage || failure == DicomFailure::Damaged ||
           failure == DicomFailure::PixelsDoNotFit || failure == DicomFailure::Unsupported ||
           failure == DicomFailure::TooLarge;
}

// The failure of a DICOM operation: the toolkit's condition code (or errno, or -1 when there is
// none), its text and its reason. Callers log it under their own location.
struct DicomError {
    int number = 0;
    QString description;
    DicomFailure reason = DicomFailure::None;
    bool failed() const { return !description.isEmpty() || number != 0; }
    bool lasting() const { return IsLastingFailure(reason); }
    void set(int n, const QString& text) {
        number = n;
        description = text;
    }
    void set(int n, const QString& text, DicomFailure why) {
        set(n, text);
        reason = why;
    }
};

struct DicomItem;

// The value of one attribute as the caller sees it. Texts are Unicode whatever the file's
// character set; numbers of binary VRs (US, SS, UL, SL, FL, FD, AT) come as their decimal text,
// several values separated by "\"; OB, OW, UN and the like as bytes; a sequence as its items.
struct DicomValue {
    enum class Kind { Empty, Text, Bytes, Sequence };
    Kind kind = Kind::Empty;
    QString text;
    QByteArray bytes;
    std::vector<DicomItem> items;
    // Pixel data stored as fragments (compressed transfer syntaxes): bytes holds the first
    // fragment of the first frame only.
    bool encapsulated = false;

    // Declared here, defined below DicomItem: the vector of items needs the complete type.
    DicomValue();
    ~DicomValue();
    DicomValue(const DicomValue&);
    DicomValue(DicomValue&&) noexcept;
    DicomValue& operator=(const DicomValue&);
    DicomValue& operator=(DicomValue&&) noexcept;
    static DicomValue fromText(QString t);
    static DicomValue fromBytes(QByteArray b);
    static DicomValue fromItems(std::vector<DicomItem> list);
};

// One attribute of a data set in file order. vr is the two-letter value representation, name
// the dictionary's name (for example "PixelData"; empty for private and unknown attributes).
struct DicomAttribute {
    Tag tag;
    QString vr;
    QString name;
    DicomValue value;
};

// One item of a sequence: attributes in ascending tag order.
struct DicomItem {
    std::vector<DicomAttribute> attributes;
};

inline DicomValue::DicomValue() = default;
inline DicomValue::~DicomValue() = default;
inline DicomValue::DicomValue(const DicomValue&) = default;
inline DicomValue::DicomValue(DicomValue&&) noexcept = default;
inline DicomValue& DicomValue::operator=(const DicomValue&) = default;
inline DicomValue& DicomValue::operator=(DicomValue&&) noexcept = default;

inline DicomValue DicomValue::fromText(QString t) {
    DicomValue v;
    v.kind = Kind::Text;
    v.text = std::move(t);
    return v;
}

inline DicomValue DicomValue::fromBytes(QByteArray b) {
    DicomValue v;
    v.kind = Kind::Bytes;
    v.bytes = std::move(b);
    return v;
}

inline DicomValue DicomValue::fromItems(std::vector<DicomItem> list) {
    DicomValue v;
    v.kind = Kind::Sequence;
    v.items = std::move(list);
    return v;
}

namespace tags {
inline constexpr Tag SpecificCharacterSet{0x0008, 0x0005};
inline constexpr Tag ImageType{0x0008, 0x0008};
inline constexpr Tag SopClassUid{0x0008, 0x0016};
inline constexpr Tag SopInstanceUid{0x0008, 0x0018};
inline constexpr Tag StudyDate{0x0008, 0x0020};
inline constexpr Tag SeriesDate{0x0008, 0x0021};
inline constexpr Tag AcquisitionDate{0x0008, 0x0022};
inline constexpr Tag ContentDate{0x0008, 0x0023};
inline constexpr Tag StudyTime{0x0008, 0x0030};
inline constexpr Tag SeriesTime{0x0008, 0x0031};
inline constexpr Tag AcquisitionTime{0x0008, 0x0032};
inline constexpr Tag ContentTime{0x0008, 0x0033};
inline constexpr Tag AccessionNumber{0x0008, 0x0050};
inline constexpr Tag Modality{0x0008, 0x0060};
inline constexpr Tag InstitutionName{0x0008, 0x0080};
inline constexpr Tag StudyDescription{0x0008, 0x1030};
inline constexpr Tag PatientName{0x0010, 0x0010};
inline constexpr Tag PatientId{0x0010, 0x0020};
inline constexpr Tag PatientBirthDate{0x0010, 0x0030};
inline constexpr Tag PatientSex{0x0010, 0x0040};
inline constexpr Tag RecommendedDisplayFrameRate{0x0008, 0x2144};
inline constexpr Tag BodyPartExamined{0x0018, 0x0015};
inline constexpr Tag CineRate{0x0018, 0x0040};
inline constexpr Tag FrameTime{0x0018, 0x1063};
inline constexpr Tag StudyInstanceUid{0x0020, 0x000D};
inline constexpr Tag SeriesInstanceUid{0x0020, 0x000E};
inline constexpr Tag SeriesNumber{0x0020, 0x0011};
inline constexpr Tag AcquisitionNumber{0x0020, 0x0012};
inline constexpr Tag InstanceNumber{0x0020, 0x0013};
inline constexpr Tag Laterality{0x0020, 0x0060};
inline constexpr Tag ImageComments{0x0020, 0x4000};
inline constexpr Tag SamplesPerPixel{0x0028, 0x0002};
inline constexpr Tag PhotometricInterpretation{0x0028, 0x0004};
inline constexpr Tag NumberOfFrames{0x0028, 0x0008};
inline constexpr Tag Rows{0x0028, 0x0010};
inline constexpr Tag Columns{0x0028, 0x0011};
inline constexpr Tag PixelSpacing{0x0028, 0x0030};
inline constexpr Tag PixelAspectRatio{0x0028, 0x0034};
inline constexpr Tag BitsAllocated{0x0028, 0x0100};
inline constexpr Tag BitsStored{0x0028, 0x0101};
inline constexpr Tag WindowCenter{0x0028, 0x1050};
inline constexpr Tag WindowWidth{0x0028, 0x1051};
inline constexpr Tag LossyImageCompression{0x0028, 0x2110};
inline constexpr Tag PixelData{0x7FE0, 0x0010};
// The workstation's private block in group 0019: the creator at (0019,0010) reserves the
// elements (0019,1000)-(0019,10FF). Files of older versions hold the values at (0019,0020)-
// (0019,0025), where other toolkits see more private creators; reading moves them here.
inline constexpr Tag PrivateCreator{0x0019, 0x0010};
inline constexpr Tag EdgeStrength{0x0019, 0x1020};
inline constexpr Tag EdgeLength{0x0019, 0x1021};
inline constexpr Tag RotationState{0x0019, 0x1022};
inline constexpr Tag FlipState{0x0019, 0x1023};
inline constexpr Tag OriginalMark{0x0019, 0x1024};
// 1 when the image is shown inverted: the window width itself stays positive, as DICOM wants.
inline constexpr Tag InversionState{0x0019, 0x1025};
} // namespace tags

inline constexpr const char* kPrivateCreatorName = "Quarnel";
inline constexpr const char* kOriginalMarkValue = "Original";

namespace uids {
inline constexpr const char* ExplicitVrLittleEndian = "1.2.840.10008.1.2.1";
inline constexpr const char* ImplicitVrLittleEndian = "1.2.840.10008.1.2";
inline constexpr const char* ExplicitVrBigEndian = "1.2.840.10008.1.2.2";
inline constexpr const char* JpegBaseline = "1.2.840.10008.1.2.4.50";
inline constexpr const char* JpegLossless = "1.2.840.10008.1.2.4.70";
inline constexpr const char* Rle = "1.2.840.10008.1.2.5";
inline constexpr const char* Mpeg2MainLevel = "1.2.840.10008.1.2.4.100";
inline constexpr const char* Mpeg2HighLevel = "1.2.840.10008.1.2.4.101";
inline constexpr const char* H264HighLevel41 = "1.2.840.10008.1.2.4.102";
inline constexpr const char* H264BdHighLevel41 = "1.2.840.10008.1.2.4.103";
inline constexpr const char* H264HighLevel42For2d = "1.2.840.10008.1.2.4.104";
inline constexpr const char* H264HighLevel42For3d = "1.2.840.10008.1.2.4.105";
inline constexpr const char* H264StereoHighLevel42 = "1.2.840.10008.1.2.4.106";
inline constexpr const char* UltrasoundImageStorage = "1.2.840.10008.5.1.4.1.1.6.1";
inline constexpr const char* UltrasoundMultiFrameImageStorage = "1.2.840.10008.5.1.4.1.1.3.1";
inline constexpr const char* SecondaryCaptureImageStorage = "1.2.840.10008.5.1.4.1.1.7";
inline constexpr const char* Jpeg2000Lossless = "1.2.840.10008.1.2.4.90";
inline constexpr const char* Jpeg2000 = "1.2.840.10008.1.2.4.91";
} // namespace uids

} // namespace torvelle
