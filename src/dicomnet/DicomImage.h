// A DICOM image object: the data set of one image (with its file meta information) and the
// display state the viewer keeps with it. DCMTK stays behind the implementation.
#pragma once

#include "dicomnet/DicomTypes.h"
#include "dicomnet/ImageDisplay.h"
#include "dicomnet/PixelData.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace torvelle {

class DicomImageData; // the DCMTK side, defined in the implementation

// What a DICOM object holds, so that one without pixels gets a thumbnail that names it.
enum class DicomObjectKind {
    Image,        // pixels (a picture or a movie)
    Report,       // a structured report or key object selection
    Plan,         // a radiotherapy plan or structure set
    Waveform,     // an ECG or another waveform
    Presentation, // a presentation state
    Document,     // an encapsulated PDF or CDA document
    Other,        // any other object without pixels
};

class DicomImage {
public:
    // An empty image: no attributes, no pixels.
    DicomImage();
    ~DicomImage();
    DicomImage(DicomImage&&) noexcept;
    DicomImage& operator=(DicomImage&&) noexcept;
    DicomImage(const DicomImage&) = delete;
    DicomImage& operator=(const DicomImage&) = delete;
    // A deep copy of the data set and the display state (the label list is copied too).
    std::unique_ptr<DicomImage> clone() const;

    // Attributes of the main data set, by tag.
    bool exists(Tag tag) const;
    // Nothing when the attribute is absent.
    std::optional<DicomAttribute> attribute(Tag tag) const;
    // The value as text ("" when absent or not a text); numbers of binary VRs as decimal text.
    QString text(Tag tag) const;
    // Every attribute in file order. Pixel data comes as bytes unless withPixelData is false, in
    // which case it is left out.
    std::vector<DicomAttribute> attributes(bool withPixelData = true) const;

    // Add, or replace when present. Public attributes take their dictionary VR and the value is
    // converted to it (an integer given to a DS attribute is written as its decimal text); a
    // private or unknown attribute takes the VR the setter implies (LO for text, SS, SL, FL, FD).
    // False when the value does not fit the VR (error tells why).
    bool setText(Tag tag, const QString& value, DicomError* error = nullptr);
    bool setInt16(Tag tag, qint16 value, DicomError* error = nullptr);
    bool setInt32(Tag tag, qint32 value, DicomError* error = nullptr);
    bool setFloat32(Tag tag, float value, DicomError* error = nullptr);
    bool setFloat64(Tag tag, double value, DicomError* error = nullptr);
    bool setBytes(Tag tag, const QByteArray& value, DicomError* error = nullptr);
    // A list of data sets makes a sequence; items may hold sequences again.
    bool setSequence(Tag tag, const std::vector<DicomItem>& items, DicomError* error = nullptr);
    // Add any value as it came from attribute() of another image (vr decides for unknown tags).
    bool setAttribute(const DicomAttribute& attribute, DicomError* error = nullptr);
    // Absent attributes are no failure.
    void remove(Tag tag);

    // Named properties.
    QString sopInstanceUid() const { return text(tags::SopInstanceUid); }
    QString seriesInstanceUid() const { return text(tags::SeriesInstanceUid); }
    QString studyInstanceUid() const { return text(tags::StudyInstanceUid); }
    QString sopClassUid() const { return text(tags::SopClassUid); }
    void setSopInstanceUid(const QString& uid) { setText(tags::SopInstanceUid, uid); }
    void setSeriesInstanceUid(const QString& uid) { setText(tags::SeriesInstanceUid, uid); }
    void setStudyInstanceUid(const QString& uid) { setText(tags::StudyInstanceUid, uid); }
    // Components separated by "^", Unicode.
    QString patientName() const { return text(tags::PatientName); }
    void setPatientName(const QString& name) { setText(tags::PatientName, name); }
    QString patientId() const { return text(tags::PatientId); }
    void setPatientId(const QString& id) { setText(tags::PatientId, id); }
    // The DICOM date "yyyyMMdd".
    QString patientBirthDate() const { return text(tags::PatientBirthDate); }
    // Takes the text as the operator typed it: "dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd",
    // "yyyyMMdd" or the system's short date; a text that is no date leaves the attribute empty.
    void setPatientBirthDate(const QString& text);
    QString patientSex() const { return text(tags::PatientSex); }
    void setPatientSex(const QString& sex) { setText(tags::PatientSex, sex); }
    QString modality() const { return text(tags::Modality); }
    // A movie: its pixels are an MPEG-2 stream (or an older file marks it with Modality "PV").
    // Callers ask this rather than comparing the modality.
    bool isMovie() const;
    int rows() const;
    int columns() const;
    int frameCount() const; // 1 when (0028,0008) is absent but pixels are present
    // Pixel data (7FE0,0010) present. A report, a plan or a waveform has none.
    bool hasPixels() const;
    // Image for any object with pixels, otherwise what its SOP class (or modality) says.
    DicomObjectKind kind() const;
    // The width of a pixel as shown, its height taken as 1: from Pixel Spacing (0028,0030)
    // (row\column spacing) where it stands, else from Pixel Aspect Ratio (0028,0034)
    // (vertical\horizontal); 1 when both are absent or unusable. Analogue video digitised at
    // 704 x 576 has pixels 12/11 as wide as high.
    double pixelAspect() const;
    // The transfer syntax the pixels are held in: the file's, or Explicit VR Little Endian for
    // an image built in memory.
    QString transferSyntax() const;

    // The first frame (or frame index, from 0) decoded into plain pixels, whatever the transfer
    // syntax. Nothing, with error set, when the pixels are missing, short, too big or corrupt.
    std::optional<PixelData> decodeFrame(int frame = 0, DicomError* error = nullptr) const;
    // The MPEG-2 stream of a movie (the first fragment of its pixel data); empty when none.
    QByteArray movieStream() const;

    // A new image of the rectangle (x, y, width, height in this image's pixels, clipped to the
    // image) of one frame, resampled at scale (1.0: pixel for pixel; the new image has
    // round(width * scale) columns), stored uncompressed. Every other attribute is copied;
    // grey stays grey, colour becomes RGB. A still cut from a movie becomes a single-frame
    // ultrasound image without the movie's cine attributes. Nothing, with error set, when the
    // pixels cannot be decoded or the rectangle is empty.
    std::unique_ptr<DicomImage> subImage(int x, int y, int width, int height, double scale,
                                         int frame = 0, DicomError* error = nullptr) const;

    // The viewer's state of this image and a free integer for its users.
    ImageDisplay& display() { return display_; }
    const ImageDisplay& display() const { return display_; }
    qint64 userTag = 0;
    // Copies the stored private display attributes (0019,1020) to (0019,1023) into display()
    // where present and not empty (edge strength, edge length, rotation, flip).
    void applyStoredDisplayAttributes();
    // Writes the display state into the data set: window centre and width as whole numbers, the
    // width positive (none when it is 0), (0019,1020) edge strength, (0019,1021) edge length,
    // (0019,1022) rotation, (0019,1023) flip and (0019,1025) inversion state, with the private
    // creator. The inversion is display().inverted, or a negative width of callers that still
    // invert by the sign; ReadDicomFile gives it back in display().inverted.
    void storeDisplayAttributes();

    // For the implementation.
    DicomImageData& data() { return *data_; }
    const DicomImageData& data() const { return *data_; }

private:
    std::unique_ptr<DicomImageData> data_;
    ImageDisplay display_;
};

// An operator's date text ("dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "yyyyMMdd" or the system's
// short date) as a DICOM date "yyyyMMdd"; empty when the text is no date.
QString DicomDateFromText(const QString& text);

} // namespace torvelle
