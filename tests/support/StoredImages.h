// Stored DICOM images made at test time from real pictures: what the viewer and the strip load.
#pragma once

#include <QString>

namespace torvelle::test {

struct StoredImageOptions {
    enum class Kind { Grey8, Grey16, Colour, Movie, H264Movie };
    Kind kind = Kind::Grey8;
    int width = 64;
    int height = 48;
    QString patientName = QStringLiteral("Miller^Rex");
    QString patientId = QStringLiteral("4711");
    QString original = QStringLiteral("Original"); // (0019,1024); empty for a cut image
    QString rotation;                              // (0019,1022) as text, empty: absent
    QString flip;                                  // (0019,1023)
    QString instanceNumber = QStringLiteral("7");
    QString studyUid = QStringLiteral("1.2.3.4");
    QString windowCenter; // (0028,1050), empty: the importer's
    QString windowWidth;
    QString sopInstanceUid; // empty: a new one, which also names the file
    QString seriesNumber;   // (0020,0011), empty: absent
};

// Writes <dir>/<new SOP instance UID>.dcm and returns its path; empty on failure.
QString WriteStoredImage(const QString& dir, const StoredImageOptions& options = {});

// Writes <dir>/<UID>.dcm of a valid secondary capture in a layout the viewer does not show
// (16-bit 4:2:2 colour) and returns its path; empty on failure.
QString WriteImageTheViewerCannotShow(const QString& dir);

} // namespace torvelle::test
